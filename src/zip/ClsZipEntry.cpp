/*
 * Reads, extracts and changes one zip entry through a handle that stores an entry id and a
 * position hint rather than a pointer. Entry points such as the properties, Inflate or ReplaceData
 * lock the handle, then the shared ZipSystem, and then call lookupEntry to turn the id into an
 * entry. Decompression runs through inflateTo into a sink for memory, a binary-data object or a
 * stream. Content changes go through replaceData, which swaps in a new data entry, or append to
 * the buffer the entry already has. Entry pointers are used only while the state's lock is held.
 */
#include "zip/ClsZipEntry.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "core/lvStr.h"
#include "files/ClsStream.h"
#include "files/OutputStream.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDateParser.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsStringBuilder.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace {

// Shared by the two lookup failures in lookupEntry: a state that is no longer valid, and an id the
// state does not find.
const char kEntryGone[] =
    "The zip entry no longer exists: it was deleted or replaced, or its archive was closed or reopened.";

// The shared state's lock, taken after the handle's own (null: nothing).
class StateLock {
public:
    // A state that fails its validity check is treated like null, so its lock is not touched. The
    // pointer is kept in m_zs because lookupEntry may put a new state into the handle while this
    // guard lives; the destructor must unlock the state that was locked here.
    explicit StateLock(ZipSystem* zs) : m_zs(zs && zs->isValidRefCounted() ? zs : nullptr) {
        if (m_zs) m_zs->enterCriticalSection();
    }
    ~StateLock() {
        if (m_zs) m_zs->leaveCriticalSection();
    }
    // A copy would leave the critical section a second time for a single enter.
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    ZipSystem* m_zs;
};

// Saturates instead of truncating: 4294967294 passes through, while 4294967295, anything larger
// and negative values give 0xFFFFFFFF.
uint32_t size32(int64_t v) { return v >= 0 && v < int64_t(0xFFFFFFFFu) ? uint32_t(v) : 0xFFFFFFFFu; }

}  // namespace

ClsZipEntry* ClsZipEntry::createNewCls() { return new (std::nothrow) ClsZipEntry(nullptr, 0, 0); }

ClsZipEntry* ClsZipEntry::createNewZipEntry(ZipSystem* state, uint32_t entryId, uint32_t indexHint) {
    if (!state) return nullptr;
    return new (std::nothrow) ClsZipEntry(state, entryId, indexHint);
}

ClsZipEntry::ClsZipEntry(ZipSystem* state, uint32_t entryId, uint32_t indexHint)
    : m_entryId(entryId), m_indexHint(indexHint), m_zipSystem(state) {
    setClassNumber(kClassNumber);
    // This reference is paired with the decRefCount in the destructor and keeps the state alive
    // for as long as the handle uses it.
    if (m_zipSystem) m_zipSystem->incRefCount();
}

ClsZipEntry::~ClsZipEntry() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    // The reference is given back only to a state that still passes its check; a broken one is
    // just forgotten.
    if (m_zipSystem && m_zipSystem->isValidRefCounted()) m_zipSystem->decRefCount();
    m_zipSystem = nullptr;
}

// Puts a new state in place of a broken one, so that later calls on this handle search a valid
// object and do not find the entry there.
void ClsZipEntry::fixZipSystem() {
    // The broken state is not touched again.
    m_zipSystem = ZipSystem::createNewZipSystem();
}

// Resolves the id to an entry on each call, so a deleted entry shows up as null and not as a
// dangling pointer. The caller should hold the state's lock for as long as it uses the result,
// since another handle on the same state may replace or delete the entry.
ZipEntryBase* ClsZipEntry::lookupEntry(LogBase* log) {
    if (!m_zipSystem) {
        if (log) log->LogError("This entry handle is on no archive.");
        return nullptr;
    }
    if (!m_zipSystem->isValidRefCounted()) {
        fixZipSystem();
        if (log) log->LogError(kEntryGone);
        return nullptr;
    }
    // The hint goes in as the last known position and comes back updated by getZipEntry2; it is
    // stored only when the entry was found. An id of 0 names no entry and skips the search.
    int hint = int(m_indexHint);
    ZipEntryBase* e = m_entryId ? m_zipSystem->getZipEntry2(m_entryId, hint) : nullptr;
    if (!e) {
        if (log) log->LogError(kEntryGone);
        return nullptr;
    }
    m_indexHint = uint32_t(hint);
    return e;
}

// ---- Properties ----

#define LV_ENTRY_LOOKUP(fail)        \
    CritSecExitor cs(this);          \
    StateLock sl(m_zipSystem);       \
    ZipEntryBase* e = lookupEntry(); \
    if (!e) return fail

// The lookup macro locks the handle, then the state, finds the entry as e, and returns the given
// value if there is none. Here that return leaves out as the caller passed it. The locks are
// released in reverse order when the method ends.
void ClsZipEntry::get_FileName(XString& out) {
    LV_ENTRY_LOOKUP();
    StringBuffer sb;
    e->_get_FileNameUtf8(sb);
    out.setFromUtf8(sb.getString());
}
void ClsZipEntry::put_FileName(XString& v) {
    LV_ENTRY_LOOKUP();
    e->put_FileName(v);
    // The state is told after the new name is in place, so whatever it does in response sees the
    // new name.
    m_zipSystem->entryRenamed();
}
void ClsZipEntry::get_FileNameHex(XString& out) {
    LV_ENTRY_LOOKUP();
    StringBuffer sb;
    e->_get_FileNameHex(sb);
    out.setFromUtf8(sb.getString());
}
void ClsZipEntry::get_Comment(XString& out) {
    LV_ENTRY_LOOKUP();
    StringBuffer sb;
    e->_get_Comment(sb);
    out.setFromUtf8(sb.getString());
}
void ClsZipEntry::put_Comment(XString& v) {
    LV_ENTRY_LOOKUP();
    e->_put_Comment(v.getUtf8());
}
// The 64-bit getter does the locking and lookup. A missing entry gives 0, which differs from the
// 0xFFFFFFFF of a length that does not fit.
uint32_t ClsZipEntry::get_CompressedLength() { return size32(get_CompressedLength64()); }
int64_t ClsZipEntry::get_CompressedLength64() {
    LV_ENTRY_LOOKUP(0);
    return e->_get_CompressedLength64();
}
void ClsZipEntry::get_CompressedLengthStr(XString& out) {
    // Cleared before the lookup, so a missing entry gives an empty string and not the caller's old
    // text.
    out.clear();
    LV_ENTRY_LOOKUP();
    out.appendInt64(e->_get_CompressedLength64());
}
uint32_t ClsZipEntry::get_UncompressedLength() { return size32(get_UncompressedLength64()); }
int64_t ClsZipEntry::get_UncompressedLength64() {
    LV_ENTRY_LOOKUP(0);
    return e->_get_UncompressedLength64();
}
void ClsZipEntry::get_UncompressedLengthStr(XString& out) {
    out.clear();
    LV_ENTRY_LOOKUP();
    out.appendInt64(e->_get_UncompressedLength64());
}
int ClsZipEntry::get_CompressionLevel() {
    LV_ENTRY_LOOKUP(0);
    return e->_get_CompressionLevel();
}
void ClsZipEntry::put_CompressionLevel(int level) {
    LV_ENTRY_LOOKUP();
    e->_put_CompressionLevel(level);
}
int ClsZipEntry::get_CompressionMethod() {
    LV_ENTRY_LOOKUP(0);
    return e->_get_CompressionMethod();
}
void ClsZipEntry::put_CompressionMethod(int method) {
    LV_ENTRY_LOOKUP();
    // Method 9 is passed on as 8, which in the zip format's numbering turns Deflate64 into plain
    // deflate; other values go through unchanged.
    e->_put_CompressionMethod(method == 9 ? 8 : method);
}
int ClsZipEntry::get_Crc() {
    LV_ENTRY_LOOKUP(0);
    // The cast keeps the bits but not the sign: a CRC of 0xFFFFFFFF is returned as -1.
    return int(e->_get_Crc());
}
int ClsZipEntry::get_EntryType() {
    LV_ENTRY_LOOKUP(0);
    return e->getKind();
}
int ClsZipEntry::get_EntryID() {
    // Asks the entry and not m_entryId, so the result is 0 once the entry is gone even though the
    // handle still holds its id.
    LV_ENTRY_LOOKUP(0);
    return int(e->getEntryId());
}
bool ClsZipEntry::get_IsDirectory() {
    LV_ENTRY_LOOKUP(false);
    return e->_get_IsDirectory();
}
bool ClsZipEntry::get_IsAesEncrypted() {
    LV_ENTRY_LOOKUP(false);
    return e->_get_IsAesEncrypted();
}
int ClsZipEntry::get_EncryptionKeyLen() {
    LV_ENTRY_LOOKUP(0);
    return e->_get_EncryptionKeyLen();
}
bool ClsZipEntry::get_TextFlag() {
    LV_ENTRY_LOOKUP(false);
    return e->getTextFlag();
}
void ClsZipEntry::put_TextFlag(bool b) {
    LV_ENTRY_LOOKUP();
    e->setTextFlag(b);
}
void ClsZipEntry::get_FileDateTime(LumvekSysTime& out) {
    LV_ENTRY_LOOKUP();
    e->_get_LocalFileDateTime(out);
}
void ClsZipEntry::put_FileDateTime(const LumvekSysTime& t) {
    LV_ENTRY_LOOKUP();
    e->_put_LocalFileDateTime(t);
}
void ClsZipEntry::get_FileDateTime(SYSTEMTIME& out) {
    LumvekSysTime t;
    // Calls the LumvekSysTime overload, which does the locking and lookup. If the entry is
    // missing, t keeps its default value and that is what gets converted.
    get_FileDateTime(t);
    if (!t.m_isLocal) t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}
void ClsZipEntry::put_FileDateTime(const SYSTEMTIME& in) {
    // The caller's record is taken as UTC; the entry keeps local time.
    LumvekSysTime t;
    t.fromSYSTEMTIME(in, false);
    put_FileDateTime(t);
}
void ClsZipEntry::get_FileDateTimeStr(XString& out) {
    out.clear();
    LV_ENTRY_LOOKUP();
    LumvekSysTime t;
    e->_get_LocalFileDateTime(t);
    StringBuffer sb;
    _lvDateParser::generateDateRFC822(t, sb);
    out.setFromUtf8(sb.getString());
}
void ClsZipEntry::put_FileDateTimeStr(XString& v) {
    LV_ENTRY_LOOKUP();
    LogContextExitor ctx(*this, "put_FileDateTimeStr");
    LumvekSysTime t;
    // Text that does not parse leaves the entry's time as it was.
    if (_lvDateParser::parseRFC822Date(v.getUtf8(), t, m_log)) e->_put_LocalFileDateTime(t);
}

ClsDateTime* ClsZipEntry::GetDt() {
    LV_ENTRY_LOOKUP(nullptr);
    // Each call makes a separate object and the handle keeps no pointer to it, so later changes to
    // it reach the entry only through SetDt.
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (!dt) return nullptr;
    LumvekSysTime t;
    e->_get_LocalFileDateTime(t);
    dt->SetFromDateTime(true, t);
    return dt;
}
void ClsZipEntry::SetDt(ClsDateTime& dt) {
    LV_ENTRY_LOOKUP();
    LumvekSysTime t;
    dt.GetAsDateTime(true, t);
    e->_put_LocalFileDateTime(t);
}

#undef LV_ENTRY_LOOKUP

// ---- Iteration ----

ClsZipEntry* ClsZipEntry::nextMatching(const char* pattern) {
    CritSecExitor cs(this);
    if (!m_zipSystem) return nullptr;
    if (!m_zipSystem->isValidRefCounted()) {
        // The broken state is replaced before StateLock is built, so the code below does not reach
        // it.
        fixZipSystem();
        return nullptr;
    }
    StateLock sl(m_zipSystem);
    int hint = int(m_indexHint), next = 0;
    uint32_t nextId = 0;
    if (!m_zipSystem->getNextEntry(m_entryId, hint, nextId, next)) return nullptr;
    // Only the position of this handle's own entry is refreshed here; the successor's position is
    // in next.
    m_indexHint = uint32_t(hint);
    StringBuffer name;
    while (pattern) {
        name.clear();
        m_zipSystem->zipEntryAt(next)->_get_FileNameUtf8(name);
        // Only this copy of the name is changed, so an entry stored as docs\a.txt is compared as
        // docs/a.txt. The pattern is not converted and should use forward slashes.
        name.replaceCharUtf8('\\', '/');
        if (wildcardMatch(name.getString(), pattern, false)) break;
        // Goes on by list position, updating nextId and next together so that they describe the
        // same entry when the loop ends.
        if (!m_zipSystem->getNextEntry2(next, nextId, next)) return nullptr;
    }
    // The new handle takes its own reference to the state while the state's lock is still held.
    return createNewZipEntry(m_zipSystem, nextId, uint32_t(next));
}

ClsZipEntry* ClsZipEntry::NextEntry() { return nextMatching(nullptr); }
ClsZipEntry* ClsZipEntry::NextMatchingEntry(XString& pattern) { return nextMatching(pattern.getUtf8()); }

// ---- Extraction and decompression ----

bool ClsZipEntry::extract(bool withoutStoredDirs, XString& dir, ProgressMonitor* pm, LogBase& log) {
    ZipEntryBase* e = lookupEntry(&log);
    if (!e) return false;
    // The archive data of the component that made the entry must be open.
    if (!m_zipSystem->getMappedZipMemory(e->getArchiveId())) {
        log.LogError("The zip component that made this entry has no archive open.");
        return false;
    }
    LogContextExitor ctx(log, "inflateToBaseDir");
    int count = 0;
    return e->_inflateToBaseDir(dir, withoutStoredDirs, false, nullptr, count, pm, log, log.m_verboseLogging);
}

bool ClsZipEntry::extractNamed(const char* method, bool withoutStoredDirs, XString& dir, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, method);
    // This first lookup supplies the uncompressed length, which is the progress total; extract
    // then looks the entry up again for itself.
    ZipEntryBase* e = lookupEntry(&m_log);
    bool ok = false;
    if (e) {
        ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()),
                              e->_get_UncompressedLength64());
        ok = extract(withoutStoredDirs, dir, pm.getPm(), m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::Extract(XString& dir, ProgressEvent* progress) {
    return extractNamed("Extract", false, dir, progress);
}
bool ClsZipEntry::ExtractInto(XString& dir, ProgressEvent* progress) {
    return extractNamed("ExtractInto", true, dir, progress);
}

// Common path of the methods that decompress into a sink. It takes an entry that was already
// looked up, so the caller must hold the state's lock throughout. The monitor counts against the
// uncompressed length.
bool ClsZipEntry::inflateTo(_lvOutput& out, ZipEntryBase& entry, ProgressEvent* progress, LogBase& log) {
    ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()),
                          entry._get_UncompressedLength64());
    LogContextExitor ctx(log, "inflateToOutput");
    return entry._inflateToOutput(out, pm.getPm(), log, log.m_verboseLogging);
}

// Variant for callers that already have a progress monitor. It neither locks nor clears out, and
// it leaves reporting the final result to the caller.
bool ClsZipEntry::inflate(DataBuffer& out, ProgressMonitor* pm, LogBase& log) {
    ZipEntryBase* e = lookupEntry(&log);
    if (!e) return false;
    LogContextExitor ctx(log, "inflateToOutput");
    OutputDataBuffer sink(&out);
    return e->_inflateToOutput(sink, pm, log, log.m_verboseLogging);
}

bool ClsZipEntry::Inflate(ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    // Cleared before the lookup, so a missing entry leaves no old bytes behind.
    out.clear();
    LogContextExitor ctx(*this, "Inflate");
    ZipEntryBase* e = lookupEntry(&m_log);
    bool ok = false;
    if (e) {
        OutputDataBuffer sink(&out);
        ok = inflateTo(sink, *e, progress, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::UnzipToBd(ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "UnzipToBd");
    ZipEntryBase* e = lookupEntry(&m_log);
    bool ok = false;
    if (e) {
        // The sink writes straight into the object's own buffer, which is not cleared here, unlike
        // the output of Inflate.
        OutputDataBuffer sink(&bd.m_data);
        ok = inflateTo(sink, *e, progress, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::UnzipToStream(ClsStream& stream, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "UnzipToStream");
    ZipEntryBase* e = lookupEntry(&m_log);
    bool ok = false;
    // The stream is set up only once the entry is found, so a failed lookup leaves it untouched.
    if (e && stream.setupForOutputDriven(false, m_log)) {
        {
            OutputStream sink(stream);
            ok = inflateTo(sink, *e, progress, m_log);
        }
        // The finalize call stands on the left of && so that it runs even after a failed inflate;
        // the result is true only if both succeed.
        ok = stream.finalizeOutputDriven(m_log) && ok;
    }
    logSuccessFailure(ok);
    return ok;
}

// Decompresses into a temporary buffer, converts the whole content to text and only then appends
// it to out. A failed inflate or conversion therefore leaves out unchanged.
bool ClsZipEntry::unzipToXs(int lineEndings, XString& charset, XString& out, LogBase& log, ProgressEvent* progress) {
    ZipEntryBase* e = lookupEntry(&log);
    if (!e) return false;
    DataBuffer bytes;
    OutputDataBuffer sink(&bytes);
    if (!inflateTo(sink, *e, progress, log)) return false;
    if (log.m_verboseLogging) log.LogDataLong("numBytesUnzipped", long(bytes.getSize()));
    _lvCharset cs;
    cs.setByName(charset.getUtf8());
    XString text;
    // Code page 65001 is UTF-8, whose bytes are appended without conversion; code page 0 is
    // handled the same way.
    if (cs.getCodePage() == 65001 || cs.getCodePage() == 0) {
        text.appendUtf8N(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    } else if (!text.setFromDb_cp(cs.getCodePage(), bytes, &log)) {
        log.LogError("Character encoding conversion failed.");
        return false;
    }
    out.appendX(text);
    // Works on all of out, not just the added text: with UnzipToSb, the line endings already in
    // the builder change too. 1 gives LF, 2 gives CRLF, and other values leave the text alone.
    if (lineEndings == 1)
        out.toLF();
    else if (lineEndings == 2)
        out.toCRLF();
    return true;
}

bool ClsZipEntry::UnzipToString(int lineEndings, XString& charset, ProgressEvent* progress, XString& out) {
    // unzipToXs appends, so clearing here makes the result the entry's text alone.
    out.clear();
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "UnzipToString");
    const bool ok = unzipToXs(lineEndings, charset, out, m_log, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::UnzipToSb(int lineEndings, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "UnzipToSb");
    // The builder is not cleared, so the text is added after what it already holds.
    const bool ok = unzipToXs(lineEndings, charset, sb.m_str, m_log, progress);
    logSuccessFailure(ok);
    return ok;
}

// ---- Changing the content ----

bool ClsZipEntry::replaceData(bool takeBytes, DataBuffer& bytes, LogBase& log) {
    ZipEntryBase* old = lookupEntry(&log);
    if (!old) return false;
    StringBuffer name;
    old->_get_FileNameUtf8(name);
    log.LogDataSb("filePath", name);
    ZipEntryData* fresh =
        takeBytes ? ZipEntryData::createDataZipEntryUtf8(m_zipSystem, old->getArchiveId(), name.getString(), bytes, log)
                  : ZipEntryData::createDataZipEntryUtf8(m_zipSystem, old->getArchiveId(), name.getString(),
                                                         bytes.getData2(), bytes.getSize(), log);
    if (!fresh) return false;
    // Ownership depends on the result: after a failed replace the new entry is still ours to
    // delete and the old one stays in the list. After a successful one the state holds the new
    // entry and the old one is deleted here, so a caller's earlier entry pointer must not be used
    // again.
    if (!m_zipSystem->replaceEntry(old, fresh)) {
        delete fresh;
        return false;
    }
    delete old;
    return true;
}

namespace {

// Converts text to the bytes of the named charset, logging the name and the code page it resolved
// to, so a failed conversion can be traced.
bool textToCharset(XString& text, XString& charset, DataBuffer& out, LogBase& log) {
    _lvCharset cs;
    cs.setByName(charset.getUtf8());
    log.LogDataX("charset", charset);
    log.LogDataLong("codePage", cs.getCodePage());
    return ClsBase::prepInputString(cs, text, out, false, true, false, log);
}

}  // namespace

bool ClsZipEntry::ReplaceData(DataBuffer& bytes) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "ReplaceData");
    // false, because bytes belongs to the caller.
    const bool ok = replaceData(false, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::ReplaceString(XString& text, XString& charset) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "ReplaceString");
    DataBuffer bytes;
    if (!textToCharset(text, charset, bytes, m_log)) return false;
    const bool ok = replaceData(true, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::AppendData(DataBuffer& bytes, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "AppendData");
    ZipEntryBase* e = lookupEntry(&m_log);
    bool ok = false;
    if (e) {
        // An entry with its own data buffer grows in place. Otherwise the content is decompressed,
        // extended in memory and put back as a new data entry.
        if (DataBuffer* own = e->getEntryDataBuffer()) {
            ok = own->append(bytes);
        } else {
            DataBuffer content;
            OutputDataBuffer sink(&content);
            // The && chain stops at the first failure, so the entry is replaced only when the old
            // content was read in full and the new bytes were added.
            ok = inflateTo(sink, *e, progress, m_log) && content.append(bytes) && replaceData(true, content, m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::AppendString(XString& text, XString& charset, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "AppendString");
    ZipEntryBase* e = lookupEntry(&m_log);
    if (!e) return false;
    DataBuffer extra;
    // The text is converted before the entry is decompressed, so a failed conversion ends the call
    // before that work and with the entry unchanged.
    if (!textToCharset(text, charset, extra, m_log)) return false;
    DataBuffer content;
    OutputDataBuffer sink(&content);
    // Same steps as the second branch of AppendData, but used for entries with their own buffer as
    // well.
    const bool ok = inflateTo(sink, *e, progress, m_log) && content.append(extra) && replaceData(true, content, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Stored bytes ----

bool ClsZipEntry::getCompressedData(DataBuffer& out, LogBase& log) {
    ZipEntryBase* e = lookupEntry(&log);
    if (!e) return false;
    // The kind check makes the downcast below valid: only a kMapped entry is treated as
    // ZipEntryMapped. Entries made from data in memory are refused with a logged reason.
    if (e->getKind() != ZipEntryBase::kMapped) {
        log.LogError("Must be an entry within an opened zip archive.");
        return false;
    }
    return static_cast<ZipEntryMapped*>(e)->copyCompressed(out, log);
}

bool ClsZipEntry::Copy(DataBuffer& out) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "Copy");
    // Cleared first, so a missing entry or one of another kind leaves out empty.
    out.clear();
    const bool ok = getCompressedData(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::CopyToBase64(XString& out) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "CopyToBase64");
    out.clear();
    DataBuffer bytes;
    const bool ok = getCompressedData(bytes, m_log);
    // An entry with no stored bytes still counts as success; out then stays empty.
    if (ok && bytes.getSize()) {
        StringBuffer sb;
        sb.appendBase64(bytes.getData2(), bytes.getSize());
        out.setFromUtf8(sb.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZipEntry::CopyToHex(XString& out) {
    CritSecExitor cs(this);
    StateLock sl(m_zipSystem);
    LogContextExitor ctx(*this, "CopyToHex");
    out.clear();
    DataBuffer bytes;
    const bool ok = getCompressedData(bytes, m_log);
    // As in CopyToBase64, success with no bytes gives an empty string, so the return value is what
    // tells it from a failure.
    if (ok && bytes.getSize()) {
        StringBuffer sb;
        sb.appendHexDataNoWS(bytes.getData2(), bytes.getSize(), false);
        out.setFromUtf8(sb.getString());
    }
    logSuccessFailure(ok);
    return ok;
}
