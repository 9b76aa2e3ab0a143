#include "sftp/ClsSFtpDir.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "core/lvStr.h"
#include "core/lvTextHelpers.h"
#include "platform/LumvekSysTime.h"
#include "sftp/SFtpFile.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshWire.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "text/lvUtf.h"

namespace {

enum SortKind {
    kNameAsc = 20,
    kSizeAsc = 21,
    kModAsc = 22,
    kAccAsc = 23,
    kCreateAsc = 24,
    kNoCaseAsc = 29,
    kNameDesc = 30,
    kSizeDesc = 31,
    kModDesc = 32,
    kAccDesc = 33,
    kCreateDesc = 34,
    kNoCaseDesc = 39,
};

// A name string of the reply, bounded like every string of the record.
bool readName(const DataBuffer& in, uint32_t& idx, DataBuffer& out) {
    return sftp::readBoundedString(in, idx, sftpattr::kMaxString, out);
}

int64_t entryTime(const _lvSFtpFile& e, int kind) {
    LumvekSysTime t;
    const int base = kind % 10;
    if (base == 2)
        e.m_attrs.get_LastModifiedTime(t);
    else if (base == 3)
        e.m_attrs.get_LastAccessTime(t);
    else
        e.m_attrs.get_CreateTime(t);
    return t.toUnixTime_gmt64();
}

}  // namespace

ClsSFtpDir* ClsSFtpDir::createNewCls() { return new (std::nothrow) ClsSFtpDir(); }

ClsSFtpDir::ClsSFtpDir() {
    setClassNumber(kClassNumber);
    m_entries.setOwnsObjects(true);
}

ClsSFtpDir::~ClsSFtpDir() {
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        m_entries.removeAllObjects();
    }
}

void ClsSFtpDir::setOriginalPath(const StringBuffer& path) {
    CritSecExitor cs(this);
    m_originalPath.setString(path);
}

_lvSFtpFile* ClsSFtpDir::entryAt(int index) const { return static_cast<_lvSFtpFile*>(m_entries.elementAt(index)); }

bool ClsSFtpDir::loadEntry(bool quiet, bool includeDotDirs, int version, int codePage, const DataBuffer& reply,
                           uint32_t& idx, uint32_t i, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                           LogBase& log) {
    LogContextExitor ctx(log, "dirEntry");
    const bool talk = log.m_verboseLogging || !quiet;
    const auto fail = [&](const char* what, bool withBytes) {
        StringBuffer msg("Failed to ");
        msg.append(what);
        log.LogError(msg.getString());
        log.LogDataUint32("index", i);
        if (withBytes) log.LogBinary("msgData", reply.getData2(), reply.getSize());
        return false;
    };
    DataBuffer raw;
    if (!readName(reply, idx, raw)) return fail("parse Nth filename in FXP Name message", true);
    StringBuffer name;
    name.append(raw);
    if (talk) {
        log.LogDataSb("filename", name);
        const uint32_t head = raw.getSize() < 100 ? raw.getSize() : 100;
        for (uint32_t k = 0; k < head; ++k)
            if (raw.byteAt(k) >= 0x80) {
                log.LogDataQP_sb("filenameQP", name);
                break;
            }
    }
    if (version <= 3) {
        DataBuffer longName;
        if (!readName(reply, idx, longName)) return fail("parse Nth long filename in FXP Name message.", true);
        if (log.m_verboseLogging) {
            StringBuffer text;
            text.append(longName);
            log.LogDataSb("longFilename", text);
        }
    }
    bool skip = false;
    if (mustMatch.getSize() > 0 && !lvMatchesAny(name, mustMatch, false)) {
        skip = true;
        if (log.m_verboseLogging) log.LogInfo("Skipping because of must-match pattern.");
    } else if (mustNotMatch.getSize() > 0 && lvMatchesAny(name, mustNotMatch, false)) {
        skip = true;
        if (log.m_verboseLogging) log.LogInfo("Skipping because of must-not-match pattern.");
    }
    _lvSFtpFile* entry = _lvSFtpFile::createNewObject();
    if (!entry) return false;
    if (!entry->m_attrs.unpackFileAttr(uint32_t(version), idx, reply, log)) {
        delete entry;
        return fail("unpack Nth ATTRS in FXP Name message.", false);
    }
    if (skip || (!includeDotDirs && (name.equals(".") || name.equals("..")))) {
        delete entry;
        return true;
    }
    // A NUL would cut the name short and so name another file.
    for (uint32_t k = 0; k < raw.getSize(); ++k)
        if (raw.byteAt(k) == 0) {
            delete entry;
            log.LogError("Dropping a listed name that holds a NUL byte.");
            log.LogDataUint32("index", i);
            return true;
        }
    // A name that does not decode is refused rather than kept garbled.
    StringBuffer utf8;
    if (codePage != 0 && codePage != 65001) {
        EncodingConvert conv;
        DataBuffer out;
        if (!conv.EncConvert(codePage, 65001, raw.getData2(), raw.getSize(), out, log) || conv.foundErrors()) {
            delete entry;
            return fail("convert Nth filename from the filename charset.", false);
        }
        utf8.append(out);
    } else if (!_lvUtf::isValidUtf8(raw.getData2(), raw.getSize(), 0)) {
        delete entry;
        return fail("decode Nth filename as UTF-8.", false);
    } else {
        utf8.append(raw);
    }
    entry->m_name.takeUtf8String(utf8);
    if (!m_entries.appendObject(entry)) {
        delete entry;
        return false;
    }
    return true;
}

bool ClsSFtpDir::loadSshFxpName(bool quiet, bool includeDotDirs, int version, const StringBuffer& charsetName,
                                const DataBuffer& reply, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                                uint32_t& count, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadSshFxpName");
    count = 0;
    uint32_t idx = 9;
    if (!SshMessage::parseUint32(reply, idx, count)) {
        log.LogError("Failed to parse count in FXP Name message.");
        return false;
    }
    if (log.m_verboseLogging || !quiet) log.LogDataUint32("count", count);
    // Each entry takes at least its name's length, the long name's length
    // (version 3) and the flags word (and type byte from version 4 on).
    const uint32_t minEntry = version <= 3 ? 12 : 9;
    if (count > (reply.getSize() - idx) / minEntry) {
        log.LogError("The count in the FXP Name message is larger than the message can hold.");
        log.LogDataUint32("count", count);
        return false;
    }
    int codePage = 0;
    if (charsetName.getSize() > 0) {
        _lvCharset cset;
        cset.setByName(charsetName.getString());
        codePage = cset.getCodePage();
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!loadEntry(quiet, includeDotDirs, version, codePage, reply, idx, i, mustMatch, mustNotMatch, log))
            return false;
    return true;
}

int ClsSFtpDir::get_NumFilesAndDirs() {
    CritSecExitor cs(this);
    return m_entries.getSize();
}

void ClsSFtpDir::get_OriginalPath(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_originalPath.getString());
}

bool ClsSFtpDir::GetFilename(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    const _lvSFtpFile* e = entryAt(index);
    if (!e) return false;
    out.appendUtf8(e->nameUtf8());
    return true;
}

ClsSFtpFile* ClsSFtpDir::GetFileObject(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileObject");
    m_log.LogDataLong("index", index);
    const _lvSFtpFile* e = entryAt(index);
    if (!e) {
        m_log.LogError("Index out of range");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsSFtpFile* f = ClsSFtpFile::createNewCls();
    if (f) f->loadSFtpFile(*e);
    logSuccessFailure(f != nullptr);
    return f;
}

void ClsSFtpDir::Sort(XString& field, bool ascending) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Sort");
    StringBuffer f(field.getUtf8());
    int kind = kNameAsc;
    if (f.containsSubstringNoCase("lastMod"))
        kind = kModAsc;
    else if (f.containsSubstringNoCase("nocase"))
        kind = kNoCaseAsc;
    else if (f.containsSubstringNoCase("size"))
        kind = kSizeAsc;
    else if (f.containsSubstringNoCase("lastAcc"))
        kind = kAccAsc;
    else if (f.containsSubstringNoCase("create"))
        kind = kCreateAsc;
    if (!ascending) kind += 10;
    m_entries.sortExtArray(kind, *this);
}

int ClsSFtpDir::qsortCompare(int kind, const void* a, const void* b) {
    if (!a || !b) return 0;
    const _lvSFtpFile* x = *static_cast<_lvSFtpFile* const*>(a);
    const _lvSFtpFile* y = *static_cast<_lvSFtpFile* const*>(b);
    if (!x || !y) return 0;
    const bool descending = kind == kNameDesc || kind == kSizeDesc || kind == kModDesc || kind == kAccDesc ||
                            kind == kCreateDesc || kind == kNoCaseDesc;
    if (descending) std::swap(x, y);
    switch (kind) {
        case kNoCaseAsc:
        case kNoCaseDesc: return lvStrICmp(x->nameUtf8(), y->nameUtf8());
        case kSizeAsc:
        case kSizeDesc: {
            const int64_t sx = int64_t(x->m_attrs.m_size), sy = int64_t(y->m_attrs.m_size);
            return sx < sy ? -1 : sx > sy ? 1 : 0;
        }
        case kModAsc:
        case kModDesc:
        case kAccAsc:
        case kAccDesc:
        case kCreateAsc:
        case kCreateDesc: {
            const int64_t tx = entryTime(*x, kind), ty = entryTime(*y, kind);
            return tx < ty ? -1 : tx > ty ? 1 : 0;
        }
        case kNameDesc:
        default: return lvStrCmp(x->nameUtf8(), y->nameUtf8());
    }
}
