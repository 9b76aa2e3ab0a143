// The entries of an archive state. ZipEntryBase carries what every entry
// shares and declares the virtual interface; three kinds derive from it:
// ZipEntryMapped, an entry of an opened archive whose headers are read from
// the archive data only when first needed (ZipEntryInfo); ZipEntryFile, a
// file or directory on disk, read when the archive is written; and
// ZipEntryData, bytes held in memory. ZipWriteInfo records what writing a
// new entry produced, for its central record.
//
// Entries have no lock: they are used under the archive state's lock or the
// lock of the handle that found them.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "zip/ZipRecords.h"

class LogBase;
class LumvekSysTime;
class MemoryData;
class ProgressMonitor;
class PwdProtect;
class _lvDataSource;
class XString;
class ZipSystem;
class _lvOutput;
struct UnzipRun;

class ZipWriteInfo {
public:
    ZipWriteInfo() { clearWriteInfo(); }

    // Back to the state before a write (version 10, no Unicode Path field).
    void clearWriteInfo();

    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
    int64_t m_localHeaderOffset;
    uint32_t m_crc32;
    uint16_t m_dosDate;
    uint16_t m_dosTime;
    uint16_t m_headerMethod;  // 99 for WinZip AES
    uint16_t m_actualMethod;
    uint16_t m_flags;
    uint16_t m_versionNeeded;
    int32_t m_encryption;
    DataBuffer m_unicodePathExtra;  // empty when not used
};

// The parsed headers of one mapped entry, filled in two steps (central
// record, then local header), each at most once.
class ZipEntryInfo {
public:
    ZipEntryInfo();

    // The UTF-8 name when there is one, else the stored name.
    void getPathUtf8(StringBuffer& out) const;

    bool loadCentralDirInfo(MemoryData& data, int64_t centralOffset, int oemCodePage, LogBase& log);
    bool loadLocalFileHeader(MemoryData& data, int64_t centralOffset, int oemCodePage, LogBase& log);
    // The code page to read a stored name with, guessed from its bytes when
    // the archive's code page is 437 or 850.
    static int checkFixPathCodePage(int codePage, const StringBuffer& name, LogBase& log);
    // One pass over the central extra area (m_centralDir.m_extraLen bytes).
    // False when a zip64 value the record marks is missing or out of range.
    bool parseExtraCentralDirFields(const unsigned char* extra, LogBase& log);
    // Verbose mode: logs a data descriptor after the entry's data that is
    // missing or disagrees with the central record (which stays the one used).
    void checkDataDescriptor(MemoryData& data, LogBase& log) const;
    // Traditionally encrypted with bit 3 set: the check byte of the 12-byte
    // encryption header is then the high byte of the DOS time, not of the
    // CRC, so a copy keeps the bit, the time and a data descriptor.
    bool checkByteIsTime() const;

    bool m_centralLoaded;
    bool m_localLoaded;
    int64_t m_localHeaderOffset;
    int64_t m_centralDirOffset;
    LVZ_DirectoryEntry2 m_centralDir;
    StringBuffer m_storedName;
    bool m_hasUtf8Name;
    StringBuffer m_utf8Name;
    bool m_hasStoredComment;
    StringBuffer m_storedComment;
    int32_t m_encryption;  // 0; 4 from a WinZip AES field; 1 to 3 from the own mark
    int32_t m_keyLength;
    uint16_t m_actualMethod;
    LVZ_FileHeader2 m_localHeader;
    int64_t m_dataOffset;
    int64_t m_copiedLocalHeaderOffset;
    // The entry was found to share no bytes with the other parts.
    bool m_apart;

private:
    bool readZip64Values(const unsigned char* data, uint16_t size, unsigned& supplied, LogBase& log);
    void takeUnicodePath(const unsigned char* data, uint16_t size, LogBase& log);
    void convertStoredName(int oemCodePage, LogBase& log);
};

class ZipEntryBase : public LumvekObject {
public:
    static constexpr uint32_t kEntryValidWord = 0xAABBCCDD;
    enum Kind : uint8_t { kMapped = 0, kFile = 1, kData = 2, kEmpty = 3, kDirectory = 4 };
    enum : uint8_t { kFlagExcluded = 0x01, kFlagAccessible = 0x02 };

    // Zip64 records and fields forced for the write in progress: set by a
    // public write for its duration.
    static std::atomic<bool> m_forceZip64;

    ~ZipEntryBase() override;
    ZipEntryBase(const ZipEntryBase&) = delete;
    ZipEntryBase& operator=(const ZipEntryBase&) = delete;

    // ---- The virtual interface (a kind that does not override a slot
    // behaves as the base) ----
    virtual uint32_t _get_Crc() { return 0; }
    virtual void _get_FileNameUtf8(StringBuffer& out);
    virtual void _get_FileNameHex(StringBuffer& out);
    virtual int64_t _get_CompressedLength64() { return 0; }
    virtual int64_t _get_UncompressedLength64() { return 0; }
    virtual int _get_CompressionLevel() { return m_compressionLevel; }
    virtual void _put_CompressionLevel(int level);
    virtual int _get_CompressionMethod() { return lvzip::kMethodDeflated; }
    virtual void _put_CompressionMethod(int) {}
    virtual bool _get_IsDirectory() { return m_kind == kDirectory; }
    virtual bool _get_IsAesEncrypted() { return false; }
    virtual int _get_EncryptionKeyLen() { return 0; }
    virtual void _get_LocalFileDateTime2(LumvekSysTime& out);
    virtual void _get_LocalFileDateTime(LumvekSysTime& out);
    virtual void _put_LocalFileDateTime(const LumvekSysTime& t);
    virtual void _get_Comment(StringBuffer& out);
    virtual void _put_Comment(const char* utf8);
    virtual uint32_t _get_FileAttr() { return 0x20; }
    virtual ZipWriteInfo* _getZipWriteInfo() { return nullptr; }
    virtual DataBuffer* getEntryDataBuffer() { return nullptr; }
    virtual bool _isPasswordProtected(LogBase&) { return false; }
    virtual bool _isWzAesEncrypted(LogBase&) { return false; }
    // The entry's name as it goes into the records: UTF-8 (namesUtf8) when
    // the OEM code page is 65001, else in that code page, with
    // needsUnicodePath when the UTF-8 name is not 7-bit.
    virtual bool _getOutputFilename(StringBuffer& out, bool& namesUtf8, bool& needsUnicodePath, LogBase& log);
    // The Info-ZIP Unicode Path field (0x7075) for the entry's UTF-8 name,
    // with the CRC-32 of the name as stored; false (empty) without a name.
    virtual bool _genInfoZipUPathExtra(const StringBuffer& storedName, DataBuffer& out, LogBase& log);
    // The entry as a file or directory under baseDir; run (may be null) is
    // the extraction it belongs to, counter counts the files written.
    virtual bool _inflateToBaseDir(XString&, bool, bool, UnzipRun*, int&, ProgressMonitor*, LogBase&, bool) {
        return false;
    }
    // The entry's uncompressed bytes into out, each counted as progress.
    virtual bool _inflateToOutput(_lvOutput&, ProgressMonitor*, LogBase&, bool) { return false; }

    // The local header and data of the entry (nothing for a bare entry).
    virtual bool _zipFileHeaderAndData(_lvOutput&, bool& notFound, bool& accessDenied, ProgressMonitor*, LogBase&,
                                       bool) {
        notFound = accessDenied = false;
        return true;
    }
    // The central record from what the write of the entry recorded.
    virtual bool _zipCentralDirEntry(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose);
    // A new entry's local header, extra fields and (compressed, enciphered)
    // data from src, then the header rewritten with the final values.
    bool zipSourceEntry64(_lvDataSource& src, int64_t announced, _lvOutput& out, ProgressMonitor* pm, LogBase& log);

    // The path the entry extracts to below baseDir; false (no path) for a
    // name with a ".." part.
    bool buildFullUnzipPath(XString& baseDir, bool discardPaths, XString& out);
    bool existsOnDisk(XString& baseDir, LogBase& log);
    // The newer-only test of extraction: true for entries not read from an
    // archive, and for a mapped entry whose file under baseDir has no
    // readable time or is older (to the second) than the entry.
    bool isMappedEntryNewer(XString& baseDir, LogBase& log);

    // ---- Identity and flags ----
    uint32_t getEntryId() const { return m_entryId; }
    uint32_t getArchiveId() const { return m_archiveId; }
    Kind getKind() const { return Kind(m_kind); }
    bool isEmpty() const { return m_kind == kEmpty; }
    bool isValidEntry() const { return isValidLumvekObject() && m_entryMagic == kEntryValidWord; }
    ZipSystem* getZipSys() const { return m_zipSystem; }
    void setExcludedFlag(bool on) { setFlag(kFlagExcluded, on); }
    bool getExcludedFlag() const { return (m_flags & kFlagExcluded) != 0; }
    void setAccessibleFlag(bool on) { setFlag(kFlagAccessible, on); }
    bool getAccessibleFlag() const { return (m_flags & kFlagAccessible) != 0; }
    void setTextFlag(bool on) {
        m_textFlag = on;
        m_textFlagSet = true;
    }
    bool getTextFlag() const { return m_textFlag; }
    // The archive's text flag for an entry whose own was never set.
    void takeDefaultTextFlag(bool on) {
        if (!m_textFlagSet) m_textFlag = on;
    }
    bool textFlagWasSet() const { return m_textFlagSet; }

    // Sets the name from its UTF-8 form.
    void put_FileName(XString& name);
    bool hasName() const { return m_name != nullptr; }
    bool isFilenameNonNull(LogBase& log) const;
    // Takes the other entry's id, date, comment, name, text flag, flags and
    // level; the archive state, kind and archive id stay.
    void copyFrom(ZipEntryBase& other);

    // The 11-byte WinZip AES field.
    static bool writeWzAesExtraHeader(_lvOutput& out, int keyLengthBits, uint16_t actualMethod,
                                      int64_t uncompressedSize, ProgressMonitor* pm, LogBase& log);

protected:
    // Holds a reference to zs and takes a fresh entry id.
    ZipEntryBase(ZipSystem* zs, uint32_t archiveId, Kind kind);
    // Releases the state reference and returns the entry to the empty kind.
    void clearEntryBase();
    // The name set on the entry (invalid file-name characters removed), and
    // its hexadecimal form.
    void ownNameUtf8(StringBuffer& out) const;
    void ownNameHex(StringBuffer& out) const;
    void setFlag(uint8_t flag, bool on) { m_flags = on ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag); }
    static uint32_t newEntryId();

    ZipSystem* m_zipSystem;
    uint32_t m_entryMagic;
    uint8_t m_kind;
    uint32_t m_entryId;
    uint32_t m_archiveId;
    bool m_textFlag;
    bool m_textFlagSet;
    bool m_dateTimeSet;
    uint16_t m_dosTime;
    uint16_t m_dosDate;
    StringBuffer* m_comment;  // owned; null until set
    StringBuffer* m_name;     // owned; for a mapped entry only once renamed
    uint8_t m_flags;
    uint8_t m_compressionLevel;
};

class ZipEntryMapped : public ZipEntryBase {
public:
    ~ZipEntryMapped() override;

    static ZipEntryMapped* createNewMappedEntry(ZipSystem* zs, uint32_t archiveId, LogBase& log);

    uint32_t _get_Crc() override;
    void _get_FileNameUtf8(StringBuffer& out) override;
    void _get_FileNameHex(StringBuffer& out) override;
    int64_t _get_CompressedLength64() override;
    int64_t _get_UncompressedLength64() override;
    int _get_CompressionLevel() override;
    void _put_CompressionLevel(int) override {}
    int _get_CompressionMethod() override;
    bool _get_IsDirectory() override;
    bool _get_IsAesEncrypted() override;
    int _get_EncryptionKeyLen() override;
    void _get_LocalFileDateTime2(LumvekSysTime& out) override;
    void _get_Comment(StringBuffer& out) override;
    bool _isPasswordProtected(LogBase& log) override;
    bool _isWzAesEncrypted(LogBase& log) override;
    bool _inflateToOutput(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool clearReadOnly, UnzipRun* run, int& counter,
                           ProgressMonitor* pm, LogBase& log, bool verbose) override;

    // The entry copied as stored into a new archive: headers rebuilt only
    // for a new name, date or comment, a data descriptor, or zip64 values
    // the new offset needs. A data descriptor is dropped (its values go to
    // the local header) unless the password check is keyed to the time.
    bool _zipFileHeaderAndData(_lvOutput& out, bool& notFound, bool& accessDenied, ProgressMonitor* pm, LogBase& log,
                               bool verbose) override;
    bool _zipCentralDirEntry(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;

    // The password checks: the traditional header against a password in a
    // charset (the archive's password charset in the A form), and the
    // WinZip AES verifier against the decrypt password. wrong is set when
    // the check ran and failed.
    bool checkPwdProtPassword(PwdProtect& pkware, XString& password, const char* charset, bool& wrong, LogBase& log);
    bool checkPwdProtPasswordA(PwdProtect& pkware, XString& password, bool& wrong, LogBase& log);
    bool verifyWinZipAes(bool& wrong, LogBase& log);
    // The decrypt password against this entry; nothingToCheck stays set for
    // an entry that is not encrypted.
    bool verifyPassword(bool& nothingToCheck, LogBase& log);

    void setCentralDirOffset(int64_t offset) { m_centralDirOffset = offset; }
    int64_t getCentralDirOffset() const { return m_centralDirOffset; }
    // The headers, loaded on first need; null when they cannot be.
    bool ensureCentralDirInfo(LogBase& log);
    bool ensureCentralDirInfo2();
    // Also refuses an entry whose bytes overlap another entry's or the
    // central directory's (ArchiveSpans), with the reason logged.
    bool ensureLocalFileInfo(LogBase& log);
    const ZipEntryInfo* getInfo() const { return m_info; }
    // Appends the stored bytes (encryption headers included).
    bool copyCompressed(DataBuffer& out, LogBase& log);

private:
    ZipEntryMapped(ZipSystem* zs, uint32_t archiveId)
        : ZipEntryBase(zs, archiveId, kMapped), m_centralDirOffset(0), m_info(nullptr) {}
    MemoryData* archiveData();
    // The local header read, with no overlap check.
    bool loadLocalHeader(LogBase& log);
    bool checkApart(LogBase& log);
    // The descriptor after a copied entry's data, from the central values.
    bool writeDataDescriptor(_lvOutput& out, ProgressMonitor* pm, LogBase& log);

    int64_t m_centralDirOffset;
    ZipEntryInfo* m_info;  // owned
};

class ZipEntryFile : public ZipEntryBase {
public:
    ~ZipEntryFile() override;

    static ZipEntryFile* createFileZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, bool isDirectory, XString& entryName,
                                                XString& path, LogBase& log);
    static ZipEntryFile* createNewDirEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8, LogBase& log);

    uint32_t _get_Crc() override { return m_writeInfo.m_crc32; }
    void _get_FileNameUtf8(StringBuffer& out) override { ownNameUtf8(out); }
    void _get_FileNameHex(StringBuffer& out) override { ownNameHex(out); }
    int64_t _get_CompressedLength64() override { return m_fileSize; }
    int64_t _get_UncompressedLength64() override { return m_fileSize; }
    int _get_CompressionMethod() override { return m_method; }
    void _put_CompressionMethod(int method) override { m_method = uint8_t(method); }
    bool _get_IsDirectory() override { return m_isDirectory; }
    void _get_LocalFileDateTime2(LumvekSysTime& out) override;
    uint32_t _get_FileAttr() override { return m_attributes; }
    ZipWriteInfo* _getZipWriteInfo() override { return &m_writeInfo; }
    bool _zipFileHeaderAndData(_lvOutput& out, bool& notFound, bool& accessDenied, ProgressMonitor* pm, LogBase& log,
                               bool verbose) override;
    bool _inflateToOutput(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool clearReadOnly, UnzipRun* run, int& counter,
                           ProgressMonitor* pm, LogBase& log, bool verbose) override;

    // Records the path and loads the file's size, attributes and time.
    void setReferencedPath(XString& path, bool isDirectory);
    bool getRefFileInfo(bool& notFound, bool& accessDenied, LogBase& log, bool verbose);
    const StringBuffer& getReferencedPath() const { return m_path; }

private:
    ZipEntryFile(ZipSystem* zs, uint32_t archiveId, Kind kind);

    StringBuffer m_path;
    int64_t m_fileSize;
    uint16_t m_fileDosDate;
    uint16_t m_fileDosTime;
    uint32_t m_attributes;
    bool m_isDirectory;
    uint8_t m_method;
    ZipWriteInfo m_writeInfo;
};

class ZipEntryData : public ZipEntryBase {
public:
    ~ZipEntryData() override;

    // The bytes are copied.
    static ZipEntryData* createDataZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                const unsigned char* data, uint32_t n, LogBase& log);
    // The buffer's bytes are taken over.
    static ZipEntryData* createDataZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                DataBuffer& data, LogBase& log);
    // The bytes are raw deflate data, inflated into the entry; damaged data
    // makes no entry.
    static ZipEntryData* createCompressedZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                      const unsigned char* data, uint32_t n, LogBase& log);

    uint32_t _get_Crc() override { return m_writeInfo.m_crc32; }
    void _get_FileNameUtf8(StringBuffer& out) override { ownNameUtf8(out); }
    void _get_FileNameHex(StringBuffer& out) override { ownNameHex(out); }
    int64_t _get_CompressedLength64() override { return m_data.getSize(); }
    int64_t _get_UncompressedLength64() override { return m_data.getSize(); }
    int _get_CompressionMethod() override { return m_method; }
    void _put_CompressionMethod(int method) override { m_method = uint8_t(method); }
    bool _get_IsDirectory() override { return false; }
    ZipWriteInfo* _getZipWriteInfo() override { return &m_writeInfo; }
    bool _zipFileHeaderAndData(_lvOutput& out, bool& notFound, bool& accessDenied, ProgressMonitor* pm, LogBase& log,
                               bool verbose) override;
    DataBuffer* getEntryDataBuffer() override { return &m_data; }
    bool _inflateToOutput(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool clearReadOnly, UnzipRun* run, int& counter,
                           ProgressMonitor* pm, LogBase& log, bool verbose) override;

private:
    ZipEntryData(ZipSystem* zs, uint32_t archiveId);
    static ZipEntryData* createNamed(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8);

    DataBuffer m_data;
    uint8_t m_method;
    ZipWriteInfo m_writeInfo;
};
