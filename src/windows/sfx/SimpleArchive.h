// The archive stream a self-extracting executable carries behind its program
// image, and its writer and reader. All integers are little-endian:
//
//   marker (8) | version (4) | encrypted (1) | key-size code (1)
//   arguments: { name length (2) | name | value length (2) | value } ... 0 (2)
//   password check: length (1) | record          (encrypted archives only)
//   entries: { entry marker (4) | type (1) | name length (2) | name |
//              FILETIME, local (8) | attributes (4) | chunks (files only) }
//   end: entry marker (4) | 0 (1)
//
// A chunk is a 4-byte header, bit 31 set for stored data, the low 31 bits
// the payload length, then the payload (raw deflate when not stored); a zero
// header ends the file. Each chunk holds at most kMaxChunkData bytes of file
// data and deflates on its own. Encrypted archives seal every name and
// chunk payload (SfxChunkCipher): version 2 marks the sealed form, any other
// version the legacy form, which is read but never written.
//
// The reader never lets an entry leave its extraction directory: names with
// a ".." segment, a backslash, a drive or stream colon or a leading "/" are
// refused, and no chunk inflates past kMaxChunkData bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "windows/sfx/SfxChunkCipher.h"

class LogBase;
class ProgressMonitor;
class XString;
class _lvDataSource;
class _lvOutput;

class SimpleArchive {
public:
    static constexpr uint32_t kEntryMarker = 0x6D27E59B;
    static constexpr uint32_t kStoredBit = 0x80000000u;
    static constexpr unsigned kMaxChunkData = 1048576;
    static constexpr unsigned kSmallPiece = 90000;
    static constexpr unsigned kSmallPieces = 4;
    static constexpr unsigned kMaxPayload = 2048575;
    static constexpr unsigned kMaxArgs = 200;
    static constexpr uint32_t kSealedVersion = 2;
    static constexpr uint32_t kPlainVersion = 1;
    enum EntryType : unsigned char { kEnd = 0, kDirectory = 1, kFile = 2 };
    static constexpr uint32_t kAttrDirectory = 0x10;
    static constexpr uint32_t kAttrArchive = 0x20;
    static constexpr uint32_t kAttrHidden = 0x2;

    SimpleArchive();
    ~SimpleArchive();
    SimpleArchive(const SimpleArchive&) = delete;
    SimpleArchive& operator=(const SimpleArchive&) = delete;

    // The two words of the start marker, put together at run time so that
    // neither occurs in the library's own bytes.
    static uint32_t markerWord1();
    static uint32_t markerWord2();
    // The FILETIME (100 ns since 1601) of a time in seconds since 1970, and
    // the shift between UTC and the machine's local time.
    static uint64_t fileTimeFromUnix(int64_t seconds);
    static uint64_t utcToLocal(uint64_t fileTime);
    static uint64_t localToUtc(uint64_t fileTime);
    // Whether a name read from an archive stays below its directory.
    static bool isSafeEntryName(const char* name, unsigned n);

    // ---- Writer, called in this order ----
    void setOutput(_lvOutput* out) { m_output = out; }
    // keyBits 129 to 255 becomes 192, anything else 256.
    void setEncryption(bool encrypted, int keyBits, const StringBuffer& passwordUtf8);
    bool writeMarker(LogBase& log);
    bool hasNeededPassword() const { return !m_encrypted || m_password.getSize() != 0; }
    bool writeHeader(LogBase& log);
    bool writeArg(const char* name, const StringBuffer& value, LogBase& log);
    bool endArgs(LogBase& log);
    bool writePasswordCheck(LogBase& log);
    bool appendFile(XString& localPath, const char* name, ProgressMonitor* pm, LogBase& log);
    bool appendDirectory(const char* name, LogBase& log);
    bool appendDirectoryEntry(const char* name, uint64_t fileTime, uint32_t attributes, LogBase& log);
    bool appendMemory(const char* name, const unsigned char* data, unsigned size, LogBase& log);
    bool appendMemoryEntry(const char* name, const unsigned char* data, unsigned size, uint64_t fileTime,
                           uint32_t attributes, ProgressMonitor* pm, LogBase& log);
    bool appendFromSource(const char* name, _lvDataSource& src, uint64_t fileTime, uint32_t attributes,
                          ProgressMonitor* pm, LogBase& log);
    bool writeEnd(LogBase& log);

    // ---- Reader, called in this order ----
    void setSource(_lvDataSource* src) { m_source = src; }
    bool findMarker(ProgressMonitor* pm, LogBase& log);
    bool readHeader(StringBuffer& errorText, LogBase& log);
    bool readArgs(LogBase& log);
    // The value of an argument read by readArgs; false when there is none.
    bool getArg(const char* name, StringBuffer& value) const;
    bool isEncrypted() const { return m_encrypted; }
    int keyLength() const { return m_keyBits; }
    bool isSealed() const { return m_sealed; }
    void setPassword(const StringBuffer& passwordBytes);
    // The check record comes from cache when it holds one, else from the
    // source (and is kept in cache).
    bool checkPassword(DataBuffer& cache, LogBase& log);
    struct Entry {
        unsigned char type = kEnd;
        StringBuffer name;  // as stored: not yet checked by isSafeEntryName
        uint64_t fileTimeUtc = 0;
        uint32_t attributes = 0;
    };
    // The next entry's record up to its data; type kEnd at the end record.
    bool readEntryHeader(Entry& entry, LogBase& log);
    // A file entry's data into out (discarded when null).
    bool readEntryData(_lvOutput* out, ProgressMonitor* pm, LogBase& log);
    // One entry below directory (the current directory when empty).
    // archiveEnded stays true only when the end record was read.
    bool extractSaToFile(bool& archiveEnded, XString& directory, XString& entryPath, bool& wasDirectory, bool& skipped,
                         ProgressMonitor* pm, LogBase& log);

private:
    bool writeBytes(const void* data, unsigned n, LogBase& log);
    bool writeU16(uint16_t v, LogBase& log);
    bool writeU32(uint32_t v, LogBase& log);
    bool writeEntryHead(EntryType type, const char* name, uint64_t fileTime, uint32_t attributes, LogBase& log);
    bool writeChunks(_lvDataSource& src, bool compress, bool stopOnEmptyRead, ProgressMonitor* pm, LogBase& log);
    bool readExact(void* into, unsigned n, LogBase& log);
    bool readU16(uint16_t& v, LogBase& log);
    bool readU32(uint32_t& v, LogBase& log);
    SfxChunkCipher::Form cipherForm() const;

    _lvOutput* m_output;
    _lvDataSource* m_source;
    bool m_encrypted;
    bool m_sealed;
    int m_keyBits;
    DataBuffer m_password;
    SfxChunkCipher m_cipher;
    std::map<std::string, std::string> m_args;
    DataBuffer m_work;
    bool m_haveWork;
};
