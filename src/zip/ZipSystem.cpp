#include "zip/ZipSystem.h"

#include <atomic>
#include <new>

#include "core/LogBase.h"
#include "platform/MemoryData.h"
#include "platform/Psdk.h"
#include "zip/ZipEntry.h"

namespace {

std::atomic<uint32_t> g_nextArchiveId{1};

// Extensions whose data is compressed already.
const char* const kNoCompressDefaults[] = {"zip", "gif", "jpg", "gz",  "rar", "jar",
                                           "tgz", "bz2", "z",   "rpm", "msi", "png"};

}  // namespace

ZipSystem::ZipSystem()
    : m_ignoreAccessDenied(true), m_caseSensitive(false), m_overwriteExisting(true), m_clearArchiveAttribute(false),
      m_discardPaths(false), m_zipx(false), m_textFlag(false), m_clearReadOnlyAttr(false), m_encryption(kEncryptNone),
      m_encryptKeyLength(128), m_oemCodePage(Psdk::getOemCodePage()), m_compressionLevel(6), m_zipxDefaultMethod(8),
      m_currentData(nullptr), m_noCompress(61), m_idIndexed(false), m_nameIndexed(false), m_indexBadSlots(false) {
    m_archiveData.setOwnsObjects(true);
    m_entries.setOwnsObjects(true);
    m_pwdProtCharset.setString("ansi");
    m_decryptPassword.setSecureX(true);
    m_encryptPassword.setSecureX(true);
    m_tempDir.setString(".");
    m_zipxDefaultAlg.setString("deflate");
    for (const char* ext : kNoCompressDefaults) m_noCompress.hashAddKey(ext);
}

ZipSystem::~ZipSystem() {
    m_decryptPassword.secureClear();
    m_encryptPassword.secureClear();
    deleteAllData();
}

ZipSystem* ZipSystem::createNewZipSystem() {
    ZipSystem* zs = new (std::nothrow) ZipSystem;
    if (zs) zs->incRefCount();
    return zs;
}

uint32_t ZipSystem::nextArchiveId() {
    uint32_t id = g_nextArchiveId.fetch_add(1, std::memory_order_relaxed);
    // Ids name archive data; 0 means none.
    return id ? id : g_nextArchiveId.fetch_add(1, std::memory_order_relaxed);
}

void ZipSystem::deleteAllData() {
    dropIndex();
    m_entries.removeAllObjects();
    m_archiveData.removeAllObjects();
    delete m_currentData;
    m_currentData = nullptr;
    m_spans.clear();
}

int ZipSystem::numZipEntries() {
    CritSecExitor lock(this);
    return m_entries.getSize();
}

ZipEntryBase* ZipSystem::zipEntryAt(int index) {
    CritSecExitor lock(this);
    if (!isValidRefCounted()) return nullptr;
    ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(index));
    return e && e->isValidEntry() && e->getEntryId() != 0 ? e : nullptr;
}

int ZipSystem::findEntry(uint32_t entryId, int indexHint, bool nonEmptyOnly) {
    auto matches = [&](int i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        return e && e->isValidEntry() && e->getEntryId() == entryId && !(nonEmptyOnly && e->isEmpty());
    };
    if (indexHint >= 0 && indexHint < m_entries.getSize() && matches(indexHint)) return indexHint;
    if (entryId == 0) return -1;
    buildIdIndex();
    auto it = m_idIndex.find(entryId);
    return it != m_idIndex.end() && matches(it->second) ? it->second : -1;
}

namespace {

// The key of a name in the index: trailing '/' removed, ASCII folded.
std::string nameKey(const char* name) {
    std::string key(name ? name : "");
    while (!key.empty() && key.back() == '/') key.pop_back();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

}  // namespace

void ZipSystem::dropIndex() {
    m_idIndexed = m_nameIndexed = false;
    m_nameIndex.clear();
    m_idIndex.clear();
}

void ZipSystem::buildIdIndex() {
    if (m_idIndexed) return;
    m_idIndex.clear();
    m_idIndex.reserve(size_t(m_entries.getSize()));
    for (int i = 0; i < m_entries.getSize(); ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (e && e->isValidEntry() && e->getEntryId() != 0) m_idIndex.emplace(e->getEntryId(), i);
    }
    m_idIndexed = true;
}

void ZipSystem::buildNameIndex() {
    if (m_nameIndexed) return;
    m_nameIndex.clear();
    m_nameIndex.reserve(size_t(m_entries.getSize()));
    m_indexBadSlots = false;
    StringBuffer name;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry() || e->getEntryId() == 0) {
            m_indexBadSlots = true;
            continue;
        }
        if (e->isEmpty()) continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        m_nameIndex[nameKey(name.getString())].push_back(i);
    }
    m_nameIndexed = true;
}

int ZipSystem::findByName(const char* name, bool caseSensitive, bool& badSlots) {
    CritSecExitor lock(this);
    buildNameIndex();
    badSlots = m_indexBadSlots;
    std::string wanted(name ? name : "");
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    auto it = m_nameIndex.find(nameKey(wanted.c_str()));
    if (it == m_nameIndex.end()) return -1;
    if (!caseSensitive) return it->second.front();
    StringBuffer stored;
    for (int i : it->second) {
        stored.clear();
        static_cast<ZipEntryBase*>(m_entries.elementAt(i))->_get_FileNameUtf8(stored);
        std::string s(stored.getString());
        while (!s.empty() && s.back() == '/') s.pop_back();
        if (s == wanted) return i;
    }
    return -1;
}

void ZipSystem::entryRenamed() {
    CritSecExitor lock(this);
    m_nameIndexed = false;
    m_nameIndex.clear();
}

ZipEntryBase* ZipSystem::getZipEntry2(uint32_t entryId, int& indexHint) {
    CritSecExitor lock(this);
    const int i = findEntry(entryId, indexHint, false);
    if (i < 0) return nullptr;
    indexHint = i;
    return static_cast<ZipEntryBase*>(m_entries.elementAt(i));
}

bool ZipSystem::getNextEntry2(int index, uint32_t& nextId, int& nextIndex) {
    CritSecExitor lock(this);
    for (int i = index < 0 ? 0 : index + 1; i < m_entries.getSize(); ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (e && e->isValidEntry() && !e->isEmpty()) {
            nextId = e->getEntryId();
            nextIndex = i;
            return true;
        }
    }
    return false;
}

bool ZipSystem::getNextEntry(uint32_t entryId, int& indexHint, uint32_t& nextId, int& nextIndex) {
    CritSecExitor lock(this);
    const int i = findEntry(entryId, indexHint, true);
    if (i < 0) return false;
    indexHint = i;
    return getNextEntry2(i, nextId, nextIndex);
}

bool ZipSystem::insertZipEntry2(ZipEntryBase* entry) {
    CritSecExitor lock(this);
    if (!entry) return false;
    if (!m_entries.appendPtr(entry)) {
        delete entry;
        return false;
    }
    // Entries made in memory know their names: keep the index current.
    // A mapped entry's name is read from the archive, so the index waits.
    const int i = m_entries.getSize() - 1;
    if (!entry->isValidEntry() || entry->getEntryId() == 0) {
        dropIndex();
        return true;
    }
    if (m_idIndexed) m_idIndex.emplace(entry->getEntryId(), i);
    if (m_nameIndexed) {
        if (entry->getKind() == ZipEntryBase::kMapped) {
            m_nameIndexed = false;
            m_nameIndex.clear();
        } else if (!entry->isEmpty()) {
            StringBuffer name;
            entry->_get_FileNameUtf8(name);
            m_nameIndex[nameKey(name.getString())].push_back(i);
        }
    }
    return true;
}

bool ZipSystem::replaceEntry(ZipEntryBase* oldEntry, ZipEntryBase* newEntry) {
    CritSecExitor lock(this);
    if (oldEntry == newEntry) return true;
    if (!oldEntry || !newEntry) return false;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        if (m_entries.elementAt(i) != oldEntry) continue;
        newEntry->copyFrom(*oldEntry);
        dropIndex();
        return m_entries.setAt(i, newEntry);
    }
    return false;
}

bool ZipSystem::removeZipEntry2(uint32_t entryId, int indexHint) {
    CritSecExitor lock(this);
    const int i = findEntry(entryId, indexHint, false);
    if (i < 0) return false;
    dropIndex();
    LumvekObject::deleteObject(m_entries.removeAt(i));
    return true;
}

void ZipSystem::cleanBadEntries(LogBase&) {
    CritSecExitor lock(this);
    dropIndex();
    // elementAt hides objects with a bad validity word; such slots come
    // back as null.
    for (int i = m_entries.getSize() - 1; i >= 0; --i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry()) {
            m_entries.removeAt(i);
        } else if (e->getEntryId() == 0) {
            LumvekObject::deleteObject(m_entries.removeAt(i));
        }
    }
}

void ZipSystem::appendMemData(MemoryData* data) {
    CritSecExitor lock(this);
    if (data && !m_archiveData.appendPtr(data)) delete data;
}

MemoryData* ZipSystem::newMemoryData(uint32_t archiveId) {
    CritSecExitor lock(this);
    delete m_currentData;
    m_currentData = MemoryData::createNewObject();
    if (m_currentData) m_currentData->m_archiveId = archiveId;
    return m_currentData;
}

MemoryData* ZipSystem::getMappedZipMemory(uint32_t archiveId) {
    CritSecExitor lock(this);
    if (m_currentData && m_currentData->m_archiveId == archiveId) return m_currentData;
    for (int i = 0; i < m_archiveData.getSize(); ++i) {
        MemoryData* d = static_cast<MemoryData*>(m_archiveData.elementAt(i));
        if (d && d->m_archiveId == archiveId) return d;
    }
    return nullptr;
}

void ZipSystem::normalizeExtension(const char* extension, StringBuffer& key) {
    key.setString(extension ? extension : "");
    key.trim2();
    key.removeCharOccurances('.');
    key.toLowerCase();
}

bool ZipSystem::isNoCompressExtension(const char* extension) {
    CritSecExitor lock(this);
    StringBuffer key;
    normalizeExtension(extension, key);
    return m_noCompress.hashContains(key.getString());
}

void ZipSystem::addNoCompressExtension(const char* extension) {
    CritSecExitor lock(this);
    StringBuffer key;
    normalizeExtension(extension, key);
    if (!m_noCompress.hashContains(key.getString())) m_noCompress.hashAddKey(key.getString());
}

void ZipSystem::removeNoCompressExtension(const char* extension) {
    CritSecExitor lock(this);
    StringBuffer key;
    normalizeExtension(extension, key);
    if (key.equals("*"))
        m_noCompress.hashClear();
    else
        m_noCompress.hashDelete(key.getString());
}

void ZipSystem::initializeEncryptionProp(LogBase& log) {
    CritSecExitor lock(this);
    m_encryption = kEncryptNone;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry()) return;
        if (e->_get_IsDirectory()) continue;
        if (e->_isWzAesEncrypted(log)) {
            m_encryption = kEncryptWinZipAes;
            if (log.m_verboseLogging) log.LogInfo("This zip is AES encrypted.");
        } else if (e->_isPasswordProtected(log)) {
            m_encryption = kEncryptPkware;
            if (log.m_verboseLogging) log.LogInfo("This zip is password protected.");
        } else if (log.m_verboseLogging) {
            log.LogInfo("The 1st non-directory entry in this zip is not encrypted.");
        }
        return;
    }
}

void ZipSystem::noteCentralDir(uint32_t archiveId, int64_t offset, int64_t size) {
    CritSecExitor lock(this);
    m_spans[archiveId].reset(offset, size);
}

const ArchiveSpans* ZipSystem::spansOf(uint32_t archiveId) {
    CritSecExitor lock(this);
    auto found = m_spans.find(archiveId);
    if (found == m_spans.end()) return nullptr;
    ArchiveSpans& spans = found->second;
    if (spans.sealed()) return &spans;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry() || e->getKind() != ZipEntryBase::kMapped || e->getArchiveId() != archiveId)
            continue;
        ZipEntryMapped* mapped = static_cast<ZipEntryMapped*>(e);
        if (!mapped->ensureCentralDirInfo2()) continue;
        const ZipEntryInfo& info = *mapped->getInfo();
        // The fixed local header at least, then the data (sizes from the
        // records can be anything: the sum saturates).
        const int64_t start = info.m_localHeaderOffset, size = info.m_centralDir.m_compressedSize;
        const int64_t headerEnd = start + int64_t(LVZ_FileHeader2::kFixedSize);
        spans.addEntry(start, size > INT64_MAX - headerEnd ? INT64_MAX : headerEnd + size, e->getEntryId());
    }
    spans.seal();
    return &spans;
}

bool ZipSystem::clearZipSystem(LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "clearZipSystem");
    if (!isValidRefCounted()) return false;
    deleteAllData();
    return true;
}
