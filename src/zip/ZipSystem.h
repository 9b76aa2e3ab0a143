// The shared state of one archive in memory: its entries, the random-access
// data of the archive files opened into it, and the archive-wide settings
// that entries need while they are written or extracted. The zip component
// holds one reference and every entry handle another; handles name entries
// by id (with a list-position hint), never by pointer, so an entry handle
// stays usable after the component is gone.
//
// Every operation takes the object's recursive lock. The component's lock
// is always taken before this one.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "zip/ArchiveSpans.h"

class LogBase;
class MemoryData;
class ZipEntryBase;

class ZipSystem : public RefCountedObject {
public:
    // Encryption kinds: none, the library's own marks (no cipher), WinZip
    // AES, traditional PKWARE.
    enum { kEncryptNone = 0, kEncryptWinZipAes = 4, kEncryptPkware = 5 };

    ZipSystem();
    ~ZipSystem() override;
    ZipSystem(const ZipSystem&) = delete;
    ZipSystem& operator=(const ZipSystem&) = delete;

    // A new state with one reference for the caller; null when memory runs
    // out.
    static ZipSystem* createNewZipSystem();
    // The next archive id of the process: 1, 2, 3, ... (never 0).
    static uint32_t nextArchiveId();

    // ---- The entry list ----
    int numZipEntries();
    // The entry at index when it is live, else null.
    ZipEntryBase* zipEntryAt(int index);
    // The entry with that id, tried at the hint first; the hint becomes its
    // index.
    ZipEntryBase* getZipEntry2(uint32_t entryId, int& indexHint);
    // The first non-empty entry after index.
    bool getNextEntry2(int index, uint32_t& nextId, int& nextIndex);
    bool getNextEntry(uint32_t entryId, int& indexHint, uint32_t& nextId, int& nextIndex);
    // Takes the entry; on failure it is deleted.
    bool insertZipEntry2(ZipEntryBase* entry);
    // newEntry copies oldEntry and takes its place; oldEntry goes back to the
    // caller.
    bool replaceEntry(ZipEntryBase* oldEntry, ZipEntryBase* newEntry);
    bool removeZipEntry2(uint32_t entryId, int indexHint);
    void cleanBadEntries(LogBase& log);
    // The index of the first entry (not of the empty kind) whose UTF-8 name,
    // without trailing '/', equals name (ASCII case folded unless
    // caseSensitive); -1 when none. badSlots tells whether slots without an
    // entry were met. Served from an index kept with the list.
    int findByName(const char* name, bool caseSensitive, bool& badSlots);
    // An entry was renamed in place: the name index is rebuilt on next use.
    void entryRenamed();

    // ---- Archive data ----
    // Takes data opened into the state beside the current archive.
    void appendMemData(MemoryData* data);
    // Replaces the current archive data by an empty one tagged archiveId.
    MemoryData* newMemoryData(uint32_t archiveId);
    // The data tagged archiveId: the current archive's first, then the list.
    MemoryData* getMappedZipMemory(uint32_t archiveId);
    // Called as the archive of archiveId is opened: where its central
    // directory lies. Its entries are added to the spans on first use.
    void noteCentralDir(uint32_t archiveId, int64_t offset, int64_t size);
    // The parts of the archive of archiveId, or null for an archive not
    // opened from records. Call under the lock and use under it.
    const ArchiveSpans* spansOf(uint32_t archiveId);

    // ---- Settings ----
    bool isNoCompressExtension(const char* extension);
    void addNoCompressExtension(const char* extension);
    // "*" empties the set.
    void removeNoCompressExtension(const char* extension);
    // The encryption kind from the first non-directory entry.
    void initializeEncryptionProp(LogBase& log);
    // Deletes every entry and all archive data; the settings stay.
    bool clearZipSystem(LogBase& log);

    // The archive's settings, read and set directly under the lock by the
    // component and the entries.
    bool m_ignoreAccessDenied;
    bool m_caseSensitive;
    bool m_overwriteExisting;
    bool m_clearArchiveAttribute;
    bool m_discardPaths;
    bool m_zipx;
    bool m_textFlag;
    bool m_clearReadOnlyAttr;
    int32_t m_encryption;
    int32_t m_encryptKeyLength;
    int m_oemCodePage;
    int m_compressionLevel;
    StringBuffer m_pwdProtCharset;
    XString m_decryptPassword;  // secure: wiped when replaced and at the end
    XString m_encryptPassword;
    StringBuffer m_tempDir;
    StringBuffer m_pathPrefix;
    StringBuffer m_zipxDefaultAlg;
    int m_zipxDefaultMethod;

private:
    static void normalizeExtension(const char* extension, StringBuffer& key);
    int findEntry(uint32_t entryId, int indexHint, bool nonEmptyOnly);
    void deleteAllData();
    void dropIndex();
    // The id index needs nothing but the list; the name index reads every
    // entry's name (a mapped entry's from the archive).
    void buildIdIndex();
    void buildNameIndex();

    ExtPtrArray m_archiveData;  // owned MemoryData
    ExtPtrArray m_entries;      // owned ZipEntryBase, in archive order
    MemoryData* m_currentData;  // owned
    _lvHashMap m_noCompress;

    // Lookup indexes over m_entries: folded name -> slots in list order, and
    // id -> slot. Valid while their flags are set; every change of the list
    // drops both.
    bool m_idIndexed;
    bool m_nameIndexed;
    bool m_indexBadSlots;
    std::unordered_map<std::string, std::vector<int>> m_nameIndex;
    std::unordered_map<uint32_t, int> m_idIndex;
    std::unordered_map<uint32_t, ArchiveSpans> m_spans;
};
