// The zip component's fields and settings, its exclusion and stored-only
// lists, and entry lookup, deletion and counting.
#include "zip/ClsZip.h"

#include <new>

#include "core/ExtPtrArrayXs.h"
#include "core/LumvekCritSec.h"
#include "core/lvStr.h"
#include "util/ClsStringArray.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace {

// Comments the component's own encryption marks leave in an archive; a new
// encryption setting drops them.
const char kEncryptedNotice[] = "This Zip has been encrypted with Lumvek Zip (lumvek.invalid).";
const char kEncryptedMark[] = ";*.AZ-\r\n-#_#;";

// Applied to patterns and to the paths or names they are compared with, so "src\a.txt" and
// "src/a.txt" are treated alike.
void toSlashes(std::string& s) {
    for (char& c : s)
        if (c == '\\') c = '/';
}

}  // namespace

// The new state arrives with one reference, which passes to the component. If the component cannot
// be allocated, nobody else would drop that reference, so it is dropped here.
ClsZip* ClsZip::createNewCls() {
    ZipSystem* state = ZipSystem::createNewZipSystem();
    if (!state) return nullptr;
    ClsZip* zip = new (std::nothrow) ClsZip(state);
    if (!zip) state->decRefCount();
    return zip;
}

// Takes over the caller's reference to state without adding one; the destructor or a later change
// of state gives it back.
ClsZip::ClsZip(ZipSystem* state)
    : m_endOfDirOffset(0), m_zip64LocatorOffset(0), m_zip64EndOfDirOffset(0), m_centralDirOffset(0),
      m_numCentralDirEntries(0), m_centralDirSize(0), m_zip64Seen(false), m_hasFormatErrors(false), m_zipSystem(state),
      m_archiveId(ZipSystem::nextArchiveId()) {
    setClassNumber(kClassNumber);
    m_fileName.setFromUtf8("unnamed.zip");
    m_appendFromDir.setString(".");
}

ClsZip::~ClsZip() {
    // An object that fails its validity check is left alone: neither its lists nor its state
    // pointer can be relied on.
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    LogNull quiet;
    clearZip(quiet);
    m_exclusions.clear();
    m_excludedDirs.clear();
    releaseSfxConfig();
    // Drops just this component's reference; entry handles with their own references keep the
    // state alive.
    if (m_zipSystem) m_zipSystem->decRefCount();
    m_zipSystem = nullptr;
}

// On a null or invalid state the current one stays in place. Passing the state already in use
// succeeds without changing its reference count.
bool ClsZip::useZipSystem(ZipSystem* state) {
    CritSecExitor cs(this);
    if (!state) return false;
    if (state == m_zipSystem) return true;
    if (!state->isValidRefCounted()) return false;
    // The reference is taken before the old state is let go, and the caller keeps its own
    // reference to the new one.
    state->incRefCount();
    if (m_zipSystem) m_zipSystem->decRefCount();
    m_zipSystem = state;
    return true;
}

void ClsZip::fixZipSystem() {
    CritSecExitor cs(this);
    // The replacement is made first, so when memory runs out the component keeps its present state
    // and m_zipSystem does not become null.
    ZipSystem* fresh = ZipSystem::createNewZipSystem();
    if (!fresh) return;
    // A state that failed its validity check is not touched again.
    if (m_zipSystem && m_zipSystem->isValidRefCounted()) m_zipSystem->decRefCount();
    m_zipSystem = fresh;
}

// ---- Settings ----

#define LV_ZIP_BOOL_SETTING(Name, field) \
    bool ClsZip::get_##Name() {          \
        CritSecExitor cs(this);          \
        return m_zipSystem->field;       \
    }                                    \
    void ClsZip::put_##Name(bool b) {    \
        CritSecExitor cs(this);          \
        m_zipSystem->field = b;          \
    }

// Each use defines a getter and a setter for one ZipSystem field under the component lock. The
// values belong to the state, not the component, so useZipSystem and fixZipSystem change what the
// getters return. The pointer is used unchecked: m_zipSystem must not be null while the component
// lives.
LV_ZIP_BOOL_SETTING(CaseSensitive, m_caseSensitive)
LV_ZIP_BOOL_SETTING(ClearArchiveAttribute, m_clearArchiveAttribute)
LV_ZIP_BOOL_SETTING(ClearReadOnlyAttr, m_clearReadOnlyAttr)
LV_ZIP_BOOL_SETTING(DiscardPaths, m_discardPaths)
LV_ZIP_BOOL_SETTING(IgnoreAccessDenied, m_ignoreAccessDenied)
LV_ZIP_BOOL_SETTING(OverwriteExisting, m_overwriteExisting)
LV_ZIP_BOOL_SETTING(TextFlag, m_textFlag)
LV_ZIP_BOOL_SETTING(Zipx, m_zipx)

#undef LV_ZIP_BOOL_SETTING

void ClsZip::get_AppendFromDir(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_appendFromDir.getString());
}
void ClsZip::put_AppendFromDir(XString& v) {
    CritSecExitor cs(this);
    m_appendFromDir.setString(v.getUtf8());
}
void ClsZip::get_Comment(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_comment.getString());
}
void ClsZip::put_Comment(XString& v) {
    CritSecExitor cs(this);
    m_comment.setString(v.getUtf8());
}
void ClsZip::get_FileName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_fileName);
}
void ClsZip::put_FileName(XString& v) {
    CritSecExitor cs(this);
    m_fileName.copyFromX(v);
}
int ClsZip::get_OemCodePage() {
    CritSecExitor cs(this);
    return m_zipSystem->m_oemCodePage;
}
void ClsZip::put_OemCodePage(int cp) {
    CritSecExitor cs(this);
    m_zipSystem->m_oemCodePage = cp;
}
void ClsZip::get_PathPrefix(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_pathPrefix.getString());
}
// Leading slashes of either kind are dropped so the prefix stays relative: "/\data/" is stored as
// "data/". Slashes further in are kept as given.
void ClsZip::put_PathPrefix(XString& v) {
    CritSecExitor cs(this);
    const char* s = v.getUtf8();
    while (*s == '/' || *s == '\\') ++s;
    m_zipSystem->m_pathPrefix.setString(s);
}
void ClsZip::get_TempDir(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_tempDir.getString());
}
void ClsZip::put_TempDir(XString& v) {
    CritSecExitor cs(this);
    m_zipSystem->m_tempDir.setString(v.getUtf8());
}
void ClsZip::get_ZipxDefaultAlg(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_zipxDefaultAlg.getString());
}
// The name is lower-cased before it is stored and looked up, so "LZMA" is kept as "lzma" and sets
// method 14. A name outside the table is still stored, but m_zipxDefaultMethod keeps its earlier
// value.
void ClsZip::put_ZipxDefaultAlg(XString& v) {
    CritSecExitor cs(this);
    StringBuffer& alg = m_zipSystem->m_zipxDefaultAlg;
    alg.setString(v.getUtf8());
    alg.trim2();
    alg.toLowerCase();
    static const struct {
        const char* name;
        int method;
    } kMethods[] = {{"deflate", 8}, {"deflate64", 8}, {"ppmd", 98}, {"lzma", 14}, {"bzip2", 12}};
    for (const auto& m : kMethods)
        if (alg.equals(m.name)) m_zipSystem->m_zipxDefaultMethod = m.method;
}

int ClsZip::get_NumEntries() {
    CritSecExitor cs(this);
    return m_zipSystem->numZipEntries();
}

// Counts by walking the entries, passing over null slots and directories, so the result can be
// lower than get_NumEntries: three files and one directory give 3 here.
int ClsZip::get_FileCount() {
    CritSecExitor cs(this);
    int count = 0;
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (e && !e->_get_IsDirectory()) ++count;
    }
    return count;
}

// ---- Encryption settings ----

int ClsZip::get_Encryption() {
    CritSecExitor cs(this);
    const int kind = m_zipSystem->m_encryption;
    // PKWARE encryption is reported as 0 here and shows up through get_PasswordProtect instead.
    return kind == ZipSystem::kEncryptPkware ? 0 : kind;
}
void ClsZip::put_Encryption(int kind) {
    CritSecExitor cs(this);
    // Only a comment that starts with one of the marks is dropped; one that merely contains a mark
    // further in is kept.
    if (m_comment.beginsWith(kEncryptedNotice) || m_comment.beginsWith(kEncryptedMark)) m_comment.clear();
    m_zipSystem->m_encryption = kind;
    // The self-extractor configuration holds its own copy of the choice as a flag, "1" for every
    // nonzero kind.
    putSfxParam("Encryption", kind != 0 ? "1" : "0");
}
int ClsZip::get_EncryptKeyLength() {
    CritSecExitor cs(this);
    return m_zipSystem->m_encryptKeyLength;
}
void ClsZip::put_EncryptKeyLength(int bits) {
    CritSecExitor cs(this);
    m_zipSystem->m_encryptKeyLength = bits;
    StringBuffer text;
    // Mirrored into the self-extractor configuration as decimal text, so 256 becomes "256".
    text.appendInt64(bits);
    putSfxParam("KeyLength", text.getString());
}
bool ClsZip::get_PasswordProtect() {
    CritSecExitor cs(this);
    return m_zipSystem->m_encryption == ZipSystem::kEncryptPkware;
}
// Switching on replaces whatever kind of encryption was set. Switching off acts only when the kind
// is PKWARE, so put_PasswordProtect(false) does not cancel another kind chosen through
// put_Encryption.
void ClsZip::put_PasswordProtect(bool b) {
    CritSecExitor cs(this);
    if (b)
        m_zipSystem->m_encryption = ZipSystem::kEncryptPkware;
    else if (m_zipSystem->m_encryption == ZipSystem::kEncryptPkware)
        m_zipSystem->m_encryption = ZipSystem::kEncryptNone;
}
void ClsZip::get_PwdProtCharset(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_zipSystem->m_pwdProtCharset.getString());
}
void ClsZip::put_PwdProtCharset(XString& v) {
    CritSecExitor cs(this);
    m_zipSystem->m_pwdProtCharset.setString(v.getUtf8());
}
void ClsZip::get_EncryptPassword(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_zipSystem->m_encryptPassword);
}
void ClsZip::put_EncryptPassword(XString& v) {
    CritSecExitor cs(this);
    // The old password is cleared with secureClear first, not just overwritten by the copy.
    m_zipSystem->m_encryptPassword.secureClear();
    m_zipSystem->m_encryptPassword.copyFromX(v);
}
void ClsZip::get_DecryptPassword(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_zipSystem->m_decryptPassword);
}
// The decryption password is held twice, in the shared state and in this component's
// m_cryptParams, and both copies must change together.
void ClsZip::put_DecryptPassword(XString& v) {
    CritSecExitor cs(this);
    m_zipSystem->m_decryptPassword.secureClear();
    m_zipSystem->m_decryptPassword.copyFromX(v);
    m_cryptParams.m_password.secureClear();
    m_cryptParams.m_password.copyFromX(v);
}
void ClsZip::SetPassword(XString& password) {
    // The two setters take the same lock again, so it has to be re-entrant. Holding it across both
    // calls keeps other callers of this component from seeing one password changed without the
    // other.
    CritSecExitor cs(this);
    put_EncryptPassword(password);
    put_DecryptPassword(password);
}

void ClsZip::SetCompressionLevel(int level) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetCompressionLevel");
    m_log.LogDataLong("level", level);
    // Clamped to 0..9: -3 becomes 0 and 12 becomes 9. The line logged above shows the value as the
    // caller gave it.
    level = level < 0 ? 0 : level > 9 ? 9 : level;
    m_zipSystem->m_compressionLevel = level;
    // The state's level alone would not change entries already in the archive, so it is also set
    // on each of them.
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e) continue;
        e->_put_CompressionLevel(level);
        // Level 0 means no compression, so the entry's method is changed to stored as well.
        if (level == 0) e->_put_CompressionMethod(lvzip::kMethodStored);
    }
}

// ---- Exclusions and stored-only extensions ----

void ClsZip::ExcludeDir(XString& name) {
    CritSecExitor cs(this);
    std::string s(name.getUtf8());
    StringBuffer trimmed;
    trimmed.setString(s.c_str());
    trimmed.trim2();
    s = trimmed.getString();
    const size_t cut = s.find_last_of("/\\");
    // Only the last path component is kept: "src/obj" is remembered as "obj", and a name without a
    // slash is kept whole.
    m_excludedDirs.push_back(cut == std::string::npos ? s : s.substr(cut + 1));
}

// Replaces the whole list instead of adding to it, so an empty array removes all exclusions.
void ClsZip::SetExclusions(ClsStringArray& patterns) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetExclusions");
    m_exclusions.clear();
    const int n = patterns.get_Count();
    for (int i = 0; i < n; ++i) {
        const char* p = patterns.getStringUtf8(i);
        // std::string must not be built from a null pointer, so a null item becomes an empty
        // pattern.
        std::string s(p ? p : "");
        toSlashes(s);
        m_log.LogData("exclusion", s.c_str());
        m_exclusions.push_back(s);
    }
}

ClsStringArray* ClsZip::GetExclusions() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExclusions");
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out) return nullptr;
    m_log.LogDataLong("numExclusions", long(m_exclusions.size()));
    for (const std::string& p : m_exclusions) {
        m_log.LogData("exclusion", p.c_str());
        out->appendUtf8(p.c_str());
    }
    return out;
}

// Returns true at the first pattern that matches, so their order affects the logged pattern but
// not the result. The path is converted to forward slashes as SetExclusions did with the patterns.
// No lock is taken here, although m_exclusions is read throughout.
bool ClsZip::exclude2(XString& relativePath, LogBase& log) {
    if (m_exclusions.empty()) return false;
    std::string path(relativePath.getUtf8());
    toSlashes(path);
    if (log.m_verboseLogging) log.LogData("filepathExcludeCheck", path.c_str());
    for (const std::string& pattern : m_exclusions) {
        if (!wildcardMatch(path.c_str(), pattern.c_str(), false)) continue;
        if (log.m_verboseLogging) {
            LogContextExitor ctx(log, "excluded");
            log.LogData("filename", path.c_str());
            log.LogData("excludePattern", pattern.c_str());
        }
        return true;
    }
    return false;
}

void ClsZip::logExclusions(LogBase& log) {
    if (m_exclusions.empty()) {
        log.LogInfo("No exclusion patterns.");
        return;
    }
    LogContextExitor ctx(log, "Exclusions");
    for (const std::string& p : m_exclusions) log.LogData("exclusionPattern", p.c_str());
}

void ClsZip::AddNoCompressExtension(XString& ext) {
    CritSecExitor cs(this);
    // The list is part of the ZipSystem, so it is shared by everything that holds the same state.
    m_zipSystem->addNoCompressExtension(ext.getUtf8());
}

void ClsZip::RemoveNoCompressExtension(XString& ext) {
    CritSecExitor cs(this);
    m_zipSystem->removeNoCompressExtension(ext.getUtf8());
}

bool ClsZip::IsNoCompressExtension(XString& ext) {
    CritSecExitor cs(this);
    return m_zipSystem->isNoCompressExtension(ext.getUtf8());
}

// ---- Lookup ----

ClsZipEntry* ClsZip::handleOn(ZipEntryBase* entry) {
    // The handle is given the state and the entry's id, not its pointer or index, since an index
    // can change when bad slots are cleaned out.
    return ClsZipEntry::createNewZipEntry(m_zipSystem, entry->getEntryId(), 0);
}

ClsZipEntry* ClsZip::FirstEntry() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FirstEntry");
    // There is no count check here: an empty archive depends on zipEntryAt(0) returning null.
    ZipEntryBase* e = m_zipSystem->zipEntryAt(0);
    return e ? handleOn(e) : nullptr;
}

ClsZipEntry* ClsZip::GetEntryByIndex(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEntryByIndex");
    const int n = m_zipSystem->numZipEntries();
    // Valid indexes run from 0 to n - 1, so an empty archive rejects every index. A null slot
    // within the range is reported separately below.
    if (index < 0 || index >= n) {
        m_log.LogError("Index out of range");
        m_log.LogDataLong("index", index);
        m_log.LogDataLong("numEntries", n);
        return nullptr;
    }
    ZipEntryBase* e = m_zipSystem->zipEntryAt(index);
    if (!e) {
        m_log.LogError("NULL entry returned.");
        return nullptr;
    }
    m_log.LogDataLong("entryType", e->getKind());
    m_log.LogDataUint32("entryId", e->getEntryId());
    return handleOn(e);
}

ClsZipEntry* ClsZip::GetEntryByID(unsigned id) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEntryByID");
    // Id 0 stands for no entry, as it also does in getMemberByName and DeleteEntry.
    if (id == 0) return nullptr;
    int hint = 0;
    ZipEntryBase* e = m_zipSystem->getZipEntry2(id, hint);
    return e ? handleOn(e) : nullptr;
}

// Returns the entry itself, not a handle, or null. It takes no component lock, so a caller such as
// GetEntryByName holds it during the search and while using the result. Trailing slashes are cut
// from the wanted name, so "docs/" is searched for as "docs".
ZipEntryBase* ClsZip::getMemberByName(XString& name, LogBase& log) {
    std::string wanted(name.getUtf8());
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    log.LogData("entryToFind", wanted.c_str());
    const bool caseSensitive = m_zipSystem->m_caseSensitive;
    log.LogDataBool("caseSensitive", caseSensitive);
    bool badSlots = false;
    // A negative index means no match. The search sets badSlots separately, so cleaning may be
    // needed whether or not the name was found.
    const int i = m_zipSystem->findByName(wanted.c_str(), caseSensitive, badSlots);
    ZipEntryBase* found = i >= 0 ? m_zipSystem->zipEntryAt(i) : nullptr;
    if (!found && log.m_verboseLogging) log.LogInfo("No matching entry found.");
    if (badSlots) {
        // Cleaning moves later entries: find the match again by its id.
        const uint32_t id = found ? found->getEntryId() : 0;
        // The id has to be read before this call. With a bad slot at 2 and the match at 5, closing
        // the gap puts the match at 4, while its id still finds it.
        m_zipSystem->cleanBadEntries(log);
        int hint = 0;
        found = id ? m_zipSystem->getZipEntry2(id, hint) : nullptr;
    }
    return found;
}

ClsZipEntry* ClsZip::GetEntryByName(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEntryByName");
    if (name.isEmpty()) {
        m_log.LogError("null parameter");
        return nullptr;
    }
    ZipEntryBase* e = getMemberByName(name, m_log);
    if (!e) {
        m_log.LogDataX("filename", name);
        m_log.LogError("File not found in zip archive");
        return nullptr;
    }
    m_log.LogInfo("Found entry and returning ZipEntry object...");
    return handleOn(e);
}

// Scans in archive order and returns a handle on the first match only. Backslashes are converted
// in both pattern and names before comparing. Unlike GetEntryByName, it does not consult the
// CaseSensitive setting.
ClsZipEntry* ClsZip::FirstMatchingEntry(XString& pattern) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FirstMatchingEntry");
    if (pattern.isEmpty()) {
        m_log.LogError("null parameter");
        return nullptr;
    }
    std::string pat(pattern.getUtf8());
    toSlashes(pat);
    m_log.LogData("pattern", pat.c_str());
    const int n = m_zipSystem->numZipEntries();
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e) continue;
        // One buffer serves the whole scan, so it is emptied to keep the previous name out of the
        // next comparison.
        name.clear();
        e->_get_FileNameUtf8(name);
        name.replaceCharUtf8('\\', '/');
        if (!wildcardMatch(name.getString(), pat.c_str(), false)) continue;
        m_log.LogDataSb("match", name);
        return handleOn(e);
    }
    m_log.LogData("pattern", pat.c_str());
    m_log.LogError("Matching file not found in zip archive.");
    return nullptr;
}

// Removes the entry by the id its handle carries; the handle object itself is not released here.
// False means that nothing was removed, either because the id is 0 or because the state did not
// remove such an entry.
bool ClsZip::DeleteEntry(ClsZipEntry& entry) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteEntry");
    const uint32_t id = uint32_t(entry.get_EntryID());
    m_log.LogDataUint32("entryId", id);
    if (id && m_zipSystem && m_zipSystem->removeZipEntry2(id, 0)) {
        m_log.LogInfo("Deleted entry.");
        return true;
    }
    m_log.LogInfo("Nothing deleted.");
    return false;
}
