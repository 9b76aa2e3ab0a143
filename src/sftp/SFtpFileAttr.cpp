#include "sftp/SFtpFileAttr.h"

#include <cstdio>
#include <new>

#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshWire.h"

using namespace sftpattr;

namespace {

bool readString(const DataBuffer& in, uint32_t& idx, DataBuffer& out) {
    return sftp::readBoundedString(in, idx, kMaxString, out);
}

void packString(const DataBuffer* s, DataBuffer& out) {
    if (s)
        SshMessage::pack_db(*s, out);
    else
        SshMessage::pack_uint32(0, out);
}

void packTime(bool present, bool subsecond, int64_t t, uint32_t nsec, DataBuffer& out) {
    if (!present) return;
    SshMessage::pack_int64(t, out);
    if (subsecond) SshMessage::pack_uint32(nsec, out);
}

bool readTime(bool present, bool subsecond, const DataBuffer& in, uint32_t& idx, int64_t& t, uint32_t& nsec) {
    if (!present) return true;
    if (!SshMessage::parseInt64(in, idx, t)) return false;
    return !subsecond || SshMessage::parseUint32(in, idx, nsec);
}

void logHex(LogBase& log, const char* name, uint32_t v) { log.LogHex(name, v); }

uint8_t typeFromMode(uint32_t mode) {
    switch (mode & 0xF000) {
        case 0x4000: return kDirectory;
        case 0xA000: return kSymlink;
        case 0x6000: return kBlockDevice;
        case 0x2000: return kCharDevice;
        case 0x1000: return kFifo;
        case 0xC000: return kSocket;
        case 0x9000: return kUnknown;
        default: return kRegular;
    }
}

}  // namespace

SFtpFileAttr4* SFtpFileAttr4::createNewObject() { return new (std::nothrow) SFtpFileAttr4(); }

void SFtpFileAttr4::copyAttrs4(const SFtpFileAttr4& src) {
    m_acl.copy(src.m_acl);
    m_owner.copy(src.m_owner);
    m_group.copy(src.m_group);
    m_mimeType.copy(src.m_mimeType);
    m_untranslatedName.copy(src.m_untranslatedName);
    m_atime = src.m_atime;
    m_atimeNsec = src.m_atimeNsec;
    m_createTime = src.m_createTime;
    m_createTimeNsec = src.m_createTimeNsec;
    m_mtime = src.m_mtime;
    m_mtimeNsec = src.m_mtimeNsec;
    m_attrTime = src.m_attrTime;
    m_attrTimeNsec = src.m_attrTimeNsec;
    m_attribBits = src.m_attribBits;
    m_attribBitsValid = src.m_attribBitsValid;
    m_textHint = src.m_textHint;
    m_linkCount = src.m_linkCount;
    m_allocSize = src.m_allocSize;
}

SFtpFileAttr* SFtpFileAttr::createNewObject() { return new (std::nothrow) SFtpFileAttr(); }

SFtpFileAttr::~SFtpFileAttr() {
    delete m_attr4;
    dropExtended();
}

void SFtpFileAttr::dropExtended() {
    delete m_extAttrNames;
    delete m_extAttrData;
    m_extAttrNames = m_extAttrData = nullptr;
}

bool SFtpFileAttr::checkCreateAttr4() {
    if (!m_attr4) m_attr4 = SFtpFileAttr4::createNewObject();
    return m_attr4 != nullptr;
}

// ---- packing ----

void SFtpFileAttr::packFileAttr(uint32_t version, DataBuffer& out, LogBase& log) {
    if (version < 4) {
        LogContextExitor ctx(log, "FileAttr_v3");
        packFileAttr_v3(out, log);
    } else if (version == 4) {
        LogContextExitor ctx(log, "FileAttr_v4");
        packFileAttr_v4(out, log);
    } else if (version == 5) {
        LogContextExitor ctx(log, "FileAttr_v5");
        packFileAttr_v5(out, log);
    } else {
        LogContextExitor ctx(log, "FileAttr_v6");
        packFileAttr_v6(out, log);
    }
}

void SFtpFileAttr::packFileAttr_v3(DataBuffer& out, LogBase& log) {
    const uint32_t f = m_validFlags;
    SshMessage::pack_uint32(f, out);
    if (f & kSize) {
        SshMessage::pack_int64(int64_t(m_size), out);
        m_hasSize = true;
        log.LogDataInt64("size", int64_t(m_size));
    }
    if (f & kUidGid) {
        SshMessage::pack_uint32(m_uid, out);
        SshMessage::pack_uint32(m_gid, out);
        log.LogDataUint32("uid", m_uid);
        log.LogDataUint32("gid", m_gid);
    }
    if (f & kPermissions) {
        SshMessage::pack_uint32(m_permissions, out);
        logHex(log, "permissionsHex", m_permissions);
    }
    if (f & kAcModTime) {
        SshMessage::pack_uint32(m_atime32, out);
        SshMessage::pack_uint32(m_mtime32, out);
        logHex(log, "lastAccessTime", m_atime32);
        logHex(log, "lastModTime", m_mtime32);
    }
    if (f & kExtended) packExtendedAttrs(out, log);
}

// The version 4 and 5 forms differ only in the BITS word after the ACL.
void SFtpFileAttr::packV4Common(bool withBits, DataBuffer& out) {
    const uint32_t f = m_validFlags;
    const SFtpFileAttr4* a = m_attr4;
    const bool sub = (f & kSubsecondTimes) != 0;
    SshMessage::pack_uint32(f, out);
    out.appendChar(m_type);
    if (f & kSize) {
        SshMessage::pack_int64(int64_t(m_size), out);
        m_hasSize = true;
    }
    if (f & kOwnerGroup) {
        packString(a ? &a->m_owner : nullptr, out);
        packString(a ? &a->m_group : nullptr, out);
    }
    if (f & kPermissions) SshMessage::pack_uint32(m_permissions, out);
    packTime(f & kAccessTime, sub, get_atime(), get_atimeNsec(), out);
    packTime(f & kCreateTime, sub, get_createTime(), get_createTimeNsec(), out);
    packTime(f & kModifyTime, sub, get_mtime(), get_mtimeNsec(), out);
    if (f & kAcl) packString(a ? &a->m_acl : nullptr, out);
    if (withBits && (f & kBits)) SshMessage::pack_uint32(get_attribBits(), out);
}

void SFtpFileAttr::packFileAttr_v4(DataBuffer& out, LogBase& log) {
    packV4Common(false, out);
    if (m_validFlags & kExtended) packExtendedAttrs(out, log);
}

void SFtpFileAttr::packFileAttr_v5(DataBuffer& out, LogBase& log) {
    packV4Common(true, out);
    if (m_validFlags & kExtended) packExtendedAttrs(out, log);
}

void SFtpFileAttr::packFileAttr_v6(DataBuffer& out, LogBase& log) {
    const uint32_t f = m_validFlags;
    const SFtpFileAttr4* a = m_attr4;
    const bool sub = (f & kSubsecondTimes) != 0;
    SshMessage::pack_uint32(f, out);
    out.appendChar(m_type);
    if (f & kSize) {
        SshMessage::pack_int64(int64_t(m_size), out);
        m_hasSize = true;
    }
    if (f & kAllocationSize) SshMessage::pack_int64(int64_t(get_allocSize()), out);
    if (f & kOwnerGroup) {
        packString(a ? &a->m_owner : nullptr, out);
        packString(a ? &a->m_group : nullptr, out);
    }
    if (f & kPermissions) SshMessage::pack_uint32(m_permissions, out);
    packTime(f & kAccessTime, sub, get_atime(), get_atimeNsec(), out);
    packTime(f & kCreateTime, sub, get_createTime(), get_createTimeNsec(), out);
    packTime(f & kModifyTime, sub, get_mtime(), get_mtimeNsec(), out);
    packTime(f & kCtime, sub, get_attrTime(), get_attrTimeNsec(), out);
    if (f & kAcl) packString(a ? &a->m_acl : nullptr, out);
    if (f & kBits) {
        SshMessage::pack_uint32(get_attribBits(), out);
        SshMessage::pack_uint32(get_attribBitsValid(), out);
    }
    if (f & kTextHint) out.appendChar(get_textHint());
    if (f & kMimeType) packString(a ? &a->m_mimeType : nullptr, out);
    if (f & kLinkCount) SshMessage::pack_uint32(get_linkCount(), out);
    if (f & kUntranslatedName) packString(a ? &a->m_untranslatedName : nullptr, out);
    if (f & kExtended) packExtendedAttrs(out, log);
}

void SFtpFileAttr::packExtendedAttrs(DataBuffer& out, LogBase&) {
    const int n = m_extAttrNames && m_extAttrData ? m_extAttrNames->getSize() : 0;
    SshMessage::pack_uint32(uint32_t(n), out);
    for (int i = 0; i < n; ++i) {
        const StringBuffer* name = m_extAttrNames->sbAt(i);
        const StringBuffer* data = m_extAttrData->sbAt(i);
        if (name)
            SshMessage::pack_sb(*name, out);
        else
            SshMessage::pack_uint32(0, out);
        if (data)
            SshMessage::pack_sb(*data, out);
        else
            SshMessage::pack_uint32(0, out);
    }
}

// ---- unpacking ----

bool SFtpFileAttr::unpackFileAttr(uint32_t version, uint32_t& index, const DataBuffer& in, LogBase& log) {
    if (version < 4) return unpackFileAttr_v3(index, in, log);
    if (version == 4) return unpackFileAttr_v4(index, in, log);
    if (version == 5) return unpackFileAttr_v5(index, in, log);
    return unpackFileAttr_v6(index, in, log);
}

bool SFtpFileAttr::parsePermissions(int version, const DataBuffer& in, uint32_t& index, LogBase& log) {
    if (!SshMessage::parseUint32(in, index, m_permissions)) return false;
    if (log.m_verboseLogging) {
        logHex(log, "permissions", m_permissions);
        StringBuffer octal;
        char buf[16];
        snprintf(buf, sizeof buf, "%o", m_permissions);
        octal.append(buf);
        log.LogDataSb("octalPermissions", octal);
    }
    if (version == 3) {
        m_type = typeFromMode(m_permissions);
        if (log.m_verboseLogging) log.LogDataLong("type_from_permissions", m_type);
    }
    return true;
}

bool SFtpFileAttr::parseExtendedAttrs(const DataBuffer& in, uint32_t& index, LogBase& log) {
    LogContextExitor ctx(log, "extendedAttrs");
    uint32_t count = 0;
    if (!SshMessage::parseUint32(in, index, count)) {
        log.LogError("Failed to parse extended attr count.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("extendedAttrCount", count);
    if (count > kMaxExtendedPairs) {
        log.LogError("invalid extended attribute count.");
        return false;
    }
    if (count == 0) return true;
    // Two length fields a pair at the least.
    if (count > (in.getSize() - index) / 8) {
        log.LogError("Failed to parse extended attribute type.");
        return false;
    }
    if (!m_extAttrNames) {
        m_extAttrNames = ExtPtrArraySb::createNewObject();
        if (m_extAttrNames) m_extAttrNames->setOwnsObjects(true);
    }
    if (!m_extAttrData) {
        m_extAttrData = ExtPtrArraySb::createNewObject();
        if (m_extAttrData) m_extAttrData->setOwnsObjects(true);
    }
    if (!m_extAttrNames || !m_extAttrData) return false;
    DataBuffer bytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readString(in, index, bytes)) {
            log.LogError("Failed to parse extended attribute type.");
            return false;
        }
        StringBuffer* name = StringBuffer::createNewSB();
        if (!name || !name->append(bytes) || !m_extAttrNames->appendSb(name)) {
            delete name;
            return false;
        }
        if (log.m_verboseLogging) log.LogDataSb("extAttrType", *name);
        if (!readString(in, index, bytes)) {
            log.LogError("Failed to parse extended attribute data.");
            m_extAttrNames->removeAt(m_extAttrNames->getSize() - 1);
            delete name;
            return false;
        }
        StringBuffer* data = StringBuffer::createNewSB();
        if (!data || !data->append(bytes) || !m_extAttrData->appendSb(data)) {
            delete data;
            m_extAttrNames->removeAt(m_extAttrNames->getSize() - 1);
            delete name;
            return false;
        }
        if (log.m_verboseLogging) log.LogDataSb("extAttrData", *data);
    }
    return true;
}

bool SFtpFileAttr::unpackFileAttr_v3(uint32_t& index, const DataBuffer& in, LogBase& log) {
    LogContextExitor ctx(log, "unpackFileAttr_v3");
    m_size = 0;
    m_hasSize = false;
    if (!SshMessage::parseUint32(in, index, m_validFlags)) return false;
    const uint32_t f = m_validFlags;
    const bool verbose = log.m_verboseLogging;
    if (verbose) logHex(log, "validFlags", f);
    if (f & kSize) {
        int64_t size = 0;
        if (!SshMessage::parseInt64(in, index, size)) return false;
        m_size = uint64_t(size);
        m_hasSize = true;
        if (verbose) log.LogDataInt64("size", size);
    }
    if (f & kUidGid) {
        if (!SshMessage::parseUint32(in, index, m_uid) || !SshMessage::parseUint32(in, index, m_gid)) return false;
        if (verbose) {
            log.LogDataUint32("uid", m_uid);
            log.LogDataUint32("gid", m_gid);
        }
    }
    if ((f & kPermissions) && !parsePermissions(3, in, index, log)) return false;
    if (f & kAcModTime) {
        if (!SshMessage::parseUint32(in, index, m_atime32) || !SshMessage::parseUint32(in, index, m_mtime32))
            return false;
        m_createTime32 = m_mtime32;
        if (verbose) {
            logHex(log, "lastAccessTime32", m_atime32);
            logHex(log, "lastModifiedTime32", m_mtime32);
        }
    }
    return !(f & kExtended) || parseExtendedAttrs(in, index, log);
}

bool SFtpFileAttr::unpackV4Common(bool withBits, uint32_t& index, const DataBuffer& in, LogBase& log) {
    if (!checkCreateAttr4()) return false;
    m_size = 0;
    m_hasSize = false;
    if (!SshMessage::parseUint32(in, index, m_validFlags)) return false;
    if (!SshMessage::parseByte(in, index, m_type)) return false;
    const uint32_t f = m_validFlags;
    const bool sub = (f & kSubsecondTimes) != 0;
    SFtpFileAttr4& a = *m_attr4;
    if (f & kSize) {
        int64_t size = 0;
        if (!SshMessage::parseInt64(in, index, size)) return false;
        m_size = uint64_t(size);
        m_hasSize = true;
    }
    if ((f & kOwnerGroup) && (!readString(in, index, a.m_owner) || !readString(in, index, a.m_group))) return false;
    if ((f & kPermissions) && !parsePermissions(4, in, index, log)) return false;
    if (!readTime(f & kAccessTime, sub, in, index, a.m_atime, a.m_atimeNsec)) return false;
    if (!readTime(f & kCreateTime, sub, in, index, a.m_createTime, a.m_createTimeNsec)) return false;
    if (!readTime(f & kModifyTime, sub, in, index, a.m_mtime, a.m_mtimeNsec)) return false;
    if ((f & kAcl) && !readString(in, index, a.m_acl)) return false;
    if (withBits && (f & kBits)) {
        if (!SshMessage::parseUint32(in, index, a.m_attribBits)) return false;
        a.m_attribBitsValid = 0xFFFFFFFFu;
    }
    return !(f & kExtended) || parseExtendedAttrs(in, index, log);
}

bool SFtpFileAttr::unpackFileAttr_v4(uint32_t& index, const DataBuffer& in, LogBase& log) {
    LogContextExitor ctx(log, "unpackFileAttr_v4");
    return unpackV4Common(false, index, in, log);
}

bool SFtpFileAttr::unpackFileAttr_v5(uint32_t& index, const DataBuffer& in, LogBase& log) {
    LogContextExitor ctx(log, "unpackFileAttr_v5");
    return unpackV4Common(true, index, in, log);
}

bool SFtpFileAttr::unpackFileAttr_v6(uint32_t& index, const DataBuffer& in, LogBase& log) {
    LogContextExitor ctx(log, "unpackFileAttr_v6");
    if (!checkCreateAttr4()) return false;
    m_size = 0;
    m_hasSize = false;
    const bool verbose = log.m_verboseLogging;
    if (!SshMessage::parseUint32(in, index, m_validFlags)) return false;
    if (!SshMessage::parseByte(in, index, m_type)) return false;
    const uint32_t f = m_validFlags;
    const bool sub = (f & kSubsecondTimes) != 0;
    SFtpFileAttr4& a = *m_attr4;
    if (verbose) {
        logHex(log, "validFlags", f);
        log.LogDataLong("type", m_type);
    }
    if (f & kSize) {
        int64_t size = 0;
        if (!SshMessage::parseInt64(in, index, size)) return false;
        m_size = uint64_t(size);
        m_hasSize = true;
        if (verbose) log.LogDataInt64("size", size);
    }
    if (f & kAllocationSize) {
        int64_t alloc = 0;
        if (!SshMessage::parseInt64(in, index, alloc)) return false;
        a.m_allocSize = uint64_t(alloc);
        if (verbose) log.LogDataInt64("allocSize", alloc);
    }
    if (f & kOwnerGroup) {
        if (!readString(in, index, a.m_owner) || !readString(in, index, a.m_group)) return false;
        if (verbose) {
            StringBuffer owner, group;
            owner.append(a.m_owner);
            group.append(a.m_group);
            log.LogDataSb("owner", owner);
            log.LogDataSb("group", group);
        }
    }
    if ((f & kPermissions) && !parsePermissions(6, in, index, log)) return false;
    if (!readTime(f & kAccessTime, sub, in, index, a.m_atime, a.m_atimeNsec)) return false;
    if (!readTime(f & kCreateTime, sub, in, index, a.m_createTime, a.m_createTimeNsec)) return false;
    if (!readTime(f & kModifyTime, sub, in, index, a.m_mtime, a.m_mtimeNsec)) return false;
    if (!readTime(f & kCtime, sub, in, index, a.m_attrTime, a.m_attrTimeNsec)) return false;
    if (verbose) {
        log.LogDataInt64("lastAccessTime64", a.m_atime);
        log.LogDataInt64("createTime64", a.m_createTime);
        log.LogDataInt64("lastModifiedTime64", a.m_mtime);
    }
    if ((f & kAcl) && !readString(in, index, a.m_acl)) return false;
    if ((f & kBits) && (!SshMessage::parseUint32(in, index, a.m_attribBits) ||
                        !SshMessage::parseUint32(in, index, a.m_attribBitsValid)))
        return false;
    if ((f & kTextHint) && !SshMessage::parseByte(in, index, a.m_textHint)) return false;
    if ((f & kMimeType) && !readString(in, index, a.m_mimeType)) return false;
    if ((f & kLinkCount) && !SshMessage::parseUint32(in, index, a.m_linkCount)) return false;
    if ((f & kUntranslatedName) && !readString(in, index, a.m_untranslatedName)) return false;
    return !(f & kExtended) || parseExtendedAttrs(in, index, log);
}

// ---- copy ----

void SFtpFileAttr::copyAttrs(const SFtpFileAttr& src) {
    m_isHandle = src.m_isHandle;
    m_hasSize = src.m_hasSize;
    m_type = src.m_type;
    m_validFlags = src.m_validFlags;
    m_size = src.m_size;
    m_uid = src.m_uid;
    m_gid = src.m_gid;
    m_permissions = src.m_permissions;
    m_atime32 = src.m_atime32;
    m_mtime32 = src.m_mtime32;
    m_createTime32 = src.m_createTime32;
    if (src.m_attr4) {
        delete m_attr4;
        m_attr4 = SFtpFileAttr4::createNewObject();
        if (m_attr4) m_attr4->copyAttrs4(*src.m_attr4);
    }
    dropExtended();
    if (!src.m_extAttrNames || !src.m_extAttrData) return;
    m_extAttrNames = ExtPtrArraySb::createNewObject();
    m_extAttrData = ExtPtrArraySb::createNewObject();
    if (!m_extAttrNames || !m_extAttrData) {
        dropExtended();
        return;
    }
    m_extAttrNames->setOwnsObjects(true);
    m_extAttrData->setOwnsObjects(true);
    const int n = src.m_extAttrNames->getSize();
    for (int i = 0; i < n && i < src.m_extAttrData->getSize(); ++i) {
        const char* name = src.m_extAttrNames->strAt(i);
        const char* data = src.m_extAttrData->strAt(i);
        if (!m_extAttrNames->appendString(name ? name : "") || !m_extAttrData->appendString(data ? data : "")) {
            dropExtended();
            return;
        }
    }
}

// ---- owner and group ----

void SFtpFileAttr::getOwner(XString& out) const {
    out.clear();
    if (m_attr4)
        out.appendUtf8N(reinterpret_cast<const char*>(m_attr4->m_owner.getData2()), m_attr4->m_owner.getSize());
}

void SFtpFileAttr::getGroup(XString& out) const {
    out.clear();
    if (m_attr4)
        out.appendUtf8N(reinterpret_cast<const char*>(m_attr4->m_group.getData2()), m_attr4->m_group.getSize());
}

void SFtpFileAttr::setOwner(const char* utf8) {
    if (!checkCreateAttr4()) return;
    m_attr4->m_owner.clear();
    m_attr4->m_owner.appendStr(utf8 ? utf8 : "");
}

void SFtpFileAttr::setGroup(const char* utf8) {
    if (!checkCreateAttr4()) return;
    m_attr4->m_group.clear();
    m_attr4->m_group.appendStr(utf8 ? utf8 : "");
}

bool SFtpFileAttr::setIdV3(const char* text, uint32_t& target, const char* what, LogBase& log) {
    const bool isOwner = what[0] == 'o';
    if (!text) {
        log.LogError(isOwner ? "null owner" : "null group");
        return false;
    }
    StringBuffer trimmed(text);
    trimmed.trim2();
    const char* s = trimmed.getString();
    bool ok = trimmed.getSize() == 0 || (s[0] >= '0' && s[0] <= '9');
    for (unsigned i = 1; ok && i < 15 && i < trimmed.getSize(); ++i) ok = s[i] >= '0' && s[i] <= '9';
    if (!ok) {
        log.LogError(isOwner ? "Owner is not a decimal string" : "Group is not a decimal string");
        log.LogData(what, text);
        return false;
    }
    // Leading blanks skipped, digits up to the first other byte, modulo 2^32.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + uint32_t(*p - '0');
    target = v;
    return true;
}

bool SFtpFileAttr::setOwner_v3(const char* text, LogBase& log) { return setIdV3(text, m_uid, "owner", log); }
bool SFtpFileAttr::setGroup_v3(const char* text, LogBase& log) { return setIdV3(text, m_gid, "group", log); }

// ---- times ----

void SFtpFileAttr::setFromSysTime(int flagBit, const LumvekSysTime& when) {
    if (flagBit != kAccessTime && flagBit != kCreateTime && flagBit != kModifyTime) return;
    if (!checkCreateAttr4()) return;
    // The fields are read in the zone they are marked with.
    const int64_t seconds = when.toUnixTime_gmt64();
    if (flagBit == kAccessTime) {
        m_attr4->m_atime = seconds;
        m_attr4->m_atimeNsec = 0;
    } else if (flagBit == kCreateTime) {
        m_attr4->m_createTime = seconds;
        m_attr4->m_createTimeNsec = 0;
    } else {
        m_attr4->m_mtime = seconds;
        m_attr4->m_mtimeNsec = 0;
    }
}

void SFtpFileAttr::getSysTimeUTC(int64_t seconds, uint32_t, LumvekSysTime& out) { out.fromUnixTime64(false, seconds); }

void SFtpFileAttr::getSysTimeUTC32(uint32_t seconds, LumvekSysTime& out) {
    out.fromUnixTime64(false, int64_t(seconds));
}

void SFtpFileAttr::fromFileTime(const LumvekFileTime& when, int64_t& seconds, uint32_t& nsec) {
    seconds = when.toUnixTime64();
    nsec = 0;
}

bool SFtpFileAttr::bestTime(int64_t t64, uint32_t t32, LumvekSysTime& out) {
    if (t64 != 0) {
        getSysTimeUTC(t64, 0, out);
        return true;
    }
    if (t32 != 0) {
        getSysTimeUTC32(t32, out);
        return true;
    }
    out.getCurrentGmt();
    return false;
}

bool SFtpFileAttr::get_LastAccessTime(LumvekSysTime& out) const { return bestTime(get_atime(), m_atime32, out); }
bool SFtpFileAttr::get_CreateTime(LumvekSysTime& out) const { return bestTime(get_createTime(), m_createTime32, out); }
bool SFtpFileAttr::get_LastModifiedTime(LumvekSysTime& out) const { return bestTime(get_mtime(), m_mtime32, out); }
