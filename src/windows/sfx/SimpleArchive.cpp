#include "windows/sfx/SimpleArchive.h"

#include <cstring>
#include <memory>

#include "compress/InflateState.h"
#include "compress/LumvekDeflate.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFileInfo.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"
#include "platform/lvTimeZone.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Kept apart from their low bytes (see markerWord1); volatile so that the
// compiler cannot fold the words back into one constant.
volatile unsigned char g_markerHigh1 = 0xBF;
volatile unsigned char g_markerHigh2 = 0xAA;
constexpr uint32_t kMarkerLow1 = 0x6CD207;
constexpr uint32_t kMarkerLow2 = 0xAB5921;
constexpr unsigned kWorkSize = 2048576;

// A sink that refuses to grow past its cap: a chunk is never allowed to
// inflate beyond what the writer could have put into it.
class CappedBuffer : public _lvOutput {
public:
    CappedBuffer(DataBuffer& target, unsigned cap) : m_target(target), m_cap(cap) {}
    bool _writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase& log) override {
        if (n > m_cap - m_target.getSize()) {
            log.LogError("Inflated chunk is larger than any chunk the writer makes.");
            return false;
        }
        return m_target.append(data, n);
    }

private:
    DataBuffer& m_target;
    unsigned m_cap;
};

bool inflateChunk(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log) {
    out.clear();
    InflateState inflater;
    inflater.setWindowSize(32768);
    inflater.setState(1);
    CappedBuffer sink(out, SimpleArchive::kMaxChunkData);
    unsigned unused = 0;
    if (!inflater.inflateBlock(in, n, unused, sink, nullptr, log) || !inflater.streamEnded()) {
        log.LogError("Chunk does not inflate.");
        return false;
    }
    return true;
}

bool endsWithNoCase(const char* s, const char* suffix) {
    const size_t n = strlen(s), m = strlen(suffix);
    if (m > n) return false;
    for (size_t i = 0; i < m; ++i) {
        char c = s[n - m + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool worthCompressing(const char* path) {
    return !endsWithNoCase(path, ".zip") && !endsWithNoCase(path, ".gz") && !endsWithNoCase(path, ".gif") &&
           !endsWithNoCase(path, ".jpg");
}

LumvekFileTime unixTimeOf(uint64_t fileTime) {
    LumvekFileTime t;
    t.fromUnixTime64(static_cast<int64_t>(fileTime / LumvekFileTime::kHundredNsPerSecond) -
                     LumvekFileTime::kFileTimeEpochOffset / LumvekFileTime::kHundredNsPerSecond);
    return t;
}

#ifdef _WIN32
void applyAttributes(const char* path, uint32_t attributes) {
    XString wide;
    wide.setFromUtf8(path);
    SetFileAttributesW(wide.getWideStr(), attributes);
}
#else
// POSIX files carry no such bits.
void applyAttributes(const char*, uint32_t) {}
#endif

}  // namespace

SimpleArchive::SimpleArchive()
    : m_output(nullptr), m_source(nullptr), m_encrypted(false), m_sealed(true), m_keyBits(128), m_haveWork(false) {
    m_password.setSecure(true);
    m_haveWork = m_work.ensureBuffer(kWorkSize);
}

SimpleArchive::~SimpleArchive() { m_password.secureClear(); }

uint32_t SimpleArchive::markerWord1() { return (static_cast<uint32_t>(g_markerHigh1) << 24) | kMarkerLow1; }
uint32_t SimpleArchive::markerWord2() { return (static_cast<uint32_t>(g_markerHigh2) << 24) | kMarkerLow2; }

uint64_t SimpleArchive::fileTimeFromUnix(int64_t seconds) {
    return static_cast<uint64_t>(seconds) * LumvekFileTime::kHundredNsPerSecond +
           static_cast<uint64_t>(LumvekFileTime::kFileTimeEpochOffset);
}

uint64_t SimpleArchive::utcToLocal(uint64_t fileTime) {
    const int64_t seconds = unixTimeOf(fileTime).toUnixTime64();
    return fileTime +
           static_cast<uint64_t>(static_cast<int64_t>(lvZoneOffsetAt(seconds)) * LumvekFileTime::kHundredNsPerSecond);
}

uint64_t SimpleArchive::localToUtc(uint64_t fileTime) {
    // The offset is that of the UTC moment, found from a first guess.
    const int64_t local = unixTimeOf(fileTime).toUnixTime64();
    const int32_t offset = lvZoneOffsetAt(local - lvZoneOffsetAt(local));
    return fileTime - static_cast<uint64_t>(static_cast<int64_t>(offset) * LumvekFileTime::kHundredNsPerSecond);
}

bool SimpleArchive::isSafeEntryName(const char* name, unsigned n) {
    if (n == 0 || name[0] == '/') return false;
    unsigned segmentStart = 0;
    for (unsigned i = 0; i <= n; ++i) {
        if (i < n) {
            const char c = name[i];
            if (c == '\0' || c == '\\' || c == ':') return false;
            if (c != '/') continue;
        }
        if (i - segmentStart == 2 && name[segmentStart] == '.' && name[segmentStart + 1] == '.') return false;
        segmentStart = i + 1;
    }
    return true;
}

SfxChunkCipher::Form SimpleArchive::cipherForm() const {
    return m_sealed ? SfxChunkCipher::Form::Sealed : SfxChunkCipher::Form::Legacy;
}

// ---- Writer ----

void SimpleArchive::setEncryption(bool encrypted, int keyBits, const StringBuffer& passwordUtf8) {
    m_encrypted = encrypted;
    m_sealed = true;
    m_keyBits = keyBits > 128 && keyBits < 256 ? 192 : 256;
    m_password.secureClear();
    m_password.append(passwordUtf8.getString(), passwordUtf8.getSize());
}

bool SimpleArchive::writeBytes(const void* data, unsigned n, LogBase& log) {
    if (!m_output) {
        log.LogError("No output.");
        return false;
    }
    return m_output->writeBytesPM(static_cast<const char*>(data), n, nullptr, log);
}

bool SimpleArchive::writeU16(uint16_t v, LogBase& log) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return writeBytes(b, 2, log);
}

bool SimpleArchive::writeU32(uint32_t v, LogBase& log) {
    unsigned char b[4];
    lvhash::storeLe32(b, v);
    return writeBytes(b, 4, log);
}

bool SimpleArchive::writeMarker(LogBase& log) { return writeU32(markerWord1(), log) && writeU32(markerWord2(), log); }

bool SimpleArchive::writeHeader(LogBase& log) {
    if (!m_output) {
        log.LogError("No output.");
        return false;
    }
    if (!hasNeededPassword()) {
        log.LogError("Need password to write encrypted EXE");
        return false;
    }
    const unsigned char flags[2] = {static_cast<unsigned char>(m_encrypted ? 1 : 0),
                                    static_cast<unsigned char>(m_keyBits == 192 ? 1 : 2)};
    if (m_encrypted)
        m_cipher.setup(SfxChunkCipher::Form::Sealed, m_keyBits, m_password.getData2(), m_password.getSize());
    return writeU32(m_encrypted ? kSealedVersion : kPlainVersion, log) && writeBytes(flags, 2, log);
}

bool SimpleArchive::writeArg(const char* name, const StringBuffer& value, LogBase& log) {
    const size_t nameLen = strlen(name);
    if (nameLen == 0 || nameLen > 0xFFFF || value.getSize() > 0xFFFF) {
        log.LogError("Archive argument is empty or too long.");
        log.LogDataUint32("valueLength", value.getSize());
        return false;
    }
    return writeU16(static_cast<uint16_t>(nameLen), log) && writeBytes(name, static_cast<unsigned>(nameLen), log) &&
           writeU16(static_cast<uint16_t>(value.getSize()), log) && writeBytes(value.getString(), value.getSize(), log);
}

bool SimpleArchive::endArgs(LogBase& log) { return writeU16(0, log); }

bool SimpleArchive::writePasswordCheck(LogBase& log) {
    if (!m_encrypted) return true;
    DataBuffer check;
    if (!m_cipher.makeCheck(check, log)) return false;
    const unsigned char len = static_cast<unsigned char>(check.getSize());
    return writeBytes(&len, 1, log) && writeBytes(check.getData2(), check.getSize(), log);
}

bool SimpleArchive::writeEntryHead(EntryType type, const char* name, uint64_t fileTime, uint32_t attributes,
                                   LogBase& log) {
    const unsigned nameLen = static_cast<unsigned>(strlen(name));
    DataBuffer sealed;
    const unsigned char* nameBytes = reinterpret_cast<const unsigned char*>(name);
    unsigned storedLen = nameLen;
    if (m_encrypted) {
        if (!m_cipher.seal(SfxChunkCipher::PieceKind::Name, nameBytes, nameLen, sealed, log)) return false;
        nameBytes = sealed.getData2();
        storedLen = sealed.getSize();
    }
    if (storedLen > 0xFFFF) {
        log.LogError("Entry name is too long.");
        log.LogDataUint32("nameLength", nameLen);
        return false;
    }
    unsigned char tail[12];
    lvhash::storeLe64(tail, fileTime);
    lvhash::storeLe32(tail + 8, attributes);
    const unsigned char typeByte = type;
    return writeU32(kEntryMarker, log) && writeBytes(&typeByte, 1, log) &&
           writeU16(static_cast<uint16_t>(storedLen), log) && writeBytes(nameBytes, storedLen, log) &&
           writeBytes(tail, sizeof tail, log);
}

bool SimpleArchive::writeChunks(_lvDataSource& src, bool compress, bool stopOnEmptyRead, ProgressMonitor* pm,
                                LogBase& log) {
    if (!m_haveWork) {
        log.LogError("Internal memory error.");
        return false;
    }
    char* buf = reinterpret_cast<char*>(m_work.getData2());
    DataBuffer deflated;
    DataBuffer sealed;
    for (unsigned piece = 0;; ++piece) {
        if (src.endOfStream()) return writeU32(0, log);
        const unsigned want = compress && piece < kSmallPieces ? kSmallPiece : kMaxChunkData;
        unsigned got = 0;
        bool ended = false;
        _lvIoParams io(nullptr);
        while (got < want && !ended) {
            unsigned n = 0;
            if (!src._readSource(buf + got, want - got, n, ended, io, 0, log)) {
                log.LogError("Failed to read file data.");
                return false;
            }
            got += n;
            if (n == 0 && !ended) ended = src.endOfStream();
            if (n == 0 && !ended) {
                log.LogError("File data stopped short.");
                return false;
            }
        }
        if (got == 0) {
            if (stopOnEmptyRead || ended) return writeU32(0, log);
        }
        if (pm && pm->consumeProgress(got, log)) {
            log.LogError("Aborted by application.");
            return false;
        }
        const unsigned char* payload = reinterpret_cast<const unsigned char*>(buf);
        unsigned payloadLen = got;
        bool stored = true;
        if (compress) {
            DataBuffer raw;
            raw.borrowData(buf, got);
            deflated.clear();
            if (!LumvekDeflate::deflateDb(false, raw, deflated, 6, nullptr, log)) return false;
            if (static_cast<uint64_t>(deflated.getSize()) * 10 >= static_cast<uint64_t>(got) * 9) {
                compress = false;
            } else {
                payload = deflated.getData2();
                payloadLen = deflated.getSize();
                stored = false;
            }
        }
        if (m_encrypted) {
            const auto kind =
                stored ? SfxChunkCipher::PieceKind::StoredChunk : SfxChunkCipher::PieceKind::DeflatedChunk;
            if (!m_cipher.seal(kind, payload, payloadLen, sealed, log)) return false;
            payload = sealed.getData2();
            payloadLen = sealed.getSize();
        }
        if (!writeU32(payloadLen | (stored ? kStoredBit : 0), log) || !writeBytes(payload, payloadLen, log))
            return false;
        if (ended) return writeU32(0, log);
    }
}

bool SimpleArchive::appendFile(XString& localPath, const char* name, ProgressMonitor* pm, LogBase& log) {
    const char* path = localPath.getUtf8();
    lvFileInfo info;
    if (!info.loadFileInfoUtf8(path, &log) || info.m_notFound) {
        log.LogError("File to append does not exist.");
        log.LogDataX("path", localPath);
        return false;
    }
    _lvFileDataSource file;
    if (!info.m_isDirectory && !file.openDataSourceFileUtf8(path, log)) return false;
    uint32_t attributes = info.m_attributes;
    // A POSIX file has no attribute bits: it travels as a normal file.
    if (attributes == 0) attributes = info.m_isDirectory ? kAttrDirectory : kAttrArchive;
    const uint64_t when = utcToLocal(fileTimeFromUnix(info.m_lastModified.toUnixTime64()));
    if (!writeEntryHead(info.m_isDirectory ? kDirectory : kFile, name, when, attributes, log)) return false;
    if (info.m_isDirectory) return true;
    return writeChunks(file, worthCompressing(path), false, pm, log);
}

bool SimpleArchive::appendDirectory(const char* name, LogBase& log) {
    LumvekFileTime now;
    now.getCurrentGmt();
    return appendDirectoryEntry(name, fileTimeFromUnix(now.toUnixTime64()), kAttrDirectory, log);
}

bool SimpleArchive::appendDirectoryEntry(const char* name, uint64_t fileTime, uint32_t attributes, LogBase& log) {
    return writeEntryHead(kDirectory, name, fileTime, attributes, log);
}

bool SimpleArchive::appendMemory(const char* name, const unsigned char* data, unsigned size, LogBase& log) {
    LumvekFileTime now;
    now.getCurrentGmt();
    return appendMemoryEntry(name, data, size, fileTimeFromUnix(now.toUnixTime64()), kAttrArchive, nullptr, log);
}

bool SimpleArchive::appendMemoryEntry(const char* name, const unsigned char* data, unsigned size, uint64_t fileTime,
                                      uint32_t attributes, ProgressMonitor* pm, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? size : 0);
    return appendFromSource(name, src, fileTime, attributes, pm, log);
}

bool SimpleArchive::appendFromSource(const char* name, _lvDataSource& src, uint64_t fileTime, uint32_t attributes,
                                     ProgressMonitor* pm, LogBase& log) {
    return writeEntryHead(kFile, name, fileTime, attributes, log) &&
           writeChunks(src, worthCompressing(name), true, pm, log);
}

bool SimpleArchive::writeEnd(LogBase& log) {
    const unsigned char end = kEnd;
    return writeU32(kEntryMarker, log) && writeBytes(&end, 1, log);
}

// ---- Reader ----

bool SimpleArchive::readExact(void* into, unsigned n, LogBase& log) {
    if (!m_source) return false;
    char* p = static_cast<char*>(into);
    unsigned got = 0;
    _lvIoParams io(nullptr);
    while (got < n) {
        unsigned k = 0;
        bool ended = false;
        if (!m_source->_readSource(p + got, n - got, k, ended, io, 0, log)) return false;
        got += k;
        // A source that gives nothing is at its end, whatever it says.
        if (k == 0) return false;
    }
    return true;
}

bool SimpleArchive::readU16(uint16_t& v, LogBase& log) {
    unsigned char b[2];
    if (!readExact(b, 2, log)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool SimpleArchive::readU32(uint32_t& v, LogBase& log) {
    unsigned char b[4];
    if (!readExact(b, 4, log)) return false;
    v = lvhash::loadLe32(b);
    return true;
}

bool SimpleArchive::findMarker(ProgressMonitor* pm, LogBase& log) {
    if (!m_source) {
        log.LogError("No source.");
        return false;
    }
    const uint32_t first = markerWord1();
    const uint32_t second = markerWord2();
    while (m_source->scanForLong(first, log)) {
        if (pm && pm->abortCheck(log)) return false;
        uint32_t next = 0;
        if (!readU32(next, log)) return false;
        if (next == second) return true;
        // The four bytes read may begin the real marker.
        if (!m_source->fseekRelative64(-4, log)) return false;
    }
    return false;
}

bool SimpleArchive::readHeader(StringBuffer& errorText, LogBase& log) {
    if (!m_source) {
        errorText.append("No source");
        return false;
    }
    unsigned char header[6];
    if (!readExact(header, 6, log)) {
        errorText.append("Failed to get 1st 6 bytes.");
        return false;
    }
    const uint32_t version = lvhash::loadLe32(header);
    m_encrypted = header[4] != 0;
    m_sealed = version == kSealedVersion;
    m_keyBits = header[5] == 0 ? 128 : header[5] == 1 ? 192 : 256;
    if (log.m_verboseLogging) {
        log.LogDataBool("aes", m_encrypted);
        if (m_encrypted) log.LogDataLong("keyLength", m_keyBits);
    }
    return true;
}

bool SimpleArchive::readArgs(LogBase& log) {
    if (!m_source) {
        log.LogError("no source");
        return false;
    }
    std::string name, value;
    for (unsigned i = 0; i < kMaxArgs; ++i) {
        uint16_t nameLen = 0, valueLen = 0;
        if (!readU16(nameLen, log)) {
            log.LogError("Failed to read arg name len");
            return false;
        }
        if (nameLen == 0) return true;
        name.resize(nameLen);
        if (!readExact(&name[0], nameLen, log)) {
            log.LogError("Failed to read arg name");
            return false;
        }
        if (!readU16(valueLen, log)) {
            log.LogError("Failed to read arg value len");
            return false;
        }
        value.resize(valueLen);
        if (valueLen && !readExact(&value[0], valueLen, log)) {
            log.LogError("Failed to read arg value");
            return false;
        }
        if (log.m_verboseLogging) {
            log.LogData("argName", name.c_str());
            log.LogData("argValue", value.c_str());
        }
        m_args[name] = value;
    }
    return true;
}

bool SimpleArchive::getArg(const char* name, StringBuffer& value) const {
    value.clear();
    auto it = m_args.find(name);
    if (it == m_args.end()) return false;
    return value.appendN(it->second.data(), static_cast<unsigned>(it->second.size()));
}

void SimpleArchive::setPassword(const StringBuffer& passwordBytes) {
    m_password.secureClear();
    m_password.append(passwordBytes.getString(), passwordBytes.getSize());
}

bool SimpleArchive::checkPassword(DataBuffer& cache, LogBase& log) {
    LogContextExitor ctx(log, "checkPassword");
    m_cipher.setup(cipherForm(), m_keyBits, m_password.getData2(), m_password.getSize());
    if (cache.getSize() == 0) {
        unsigned char len = 0;
        unsigned char record[255];
        if (!readExact(&len, 1, log) || !readExact(record, len, log)) {
            log.LogError("Failed to read the password check.");
            return false;
        }
        cache.append(record, len);
    }
    return m_cipher.verifyCheck(cache.getData2(), cache.getSize(), log);
}

bool SimpleArchive::readEntryData(_lvOutput* out, ProgressMonitor* pm, LogBase& log) {
    if (!m_haveWork) {
        log.LogError("Internal memory error.");
        return false;
    }
    unsigned char* buf = m_work.getData2();
    DataBuffer opened, inflated;
    for (;;) {
        uint32_t header = 0;
        if (!readU32(header, log)) {
            log.LogError("Failed to read compressed size.");
            return false;
        }
        if (header == 0) return true;
        const bool stored = (header & kStoredBit) != 0;
        const uint32_t len = header & ~kStoredBit;
        if (len > kMaxPayload) {
            log.LogError("Too much data.");
            log.LogDataUint32("chunkSize", len);
            return false;
        }
        if (!readExact(buf, len, log)) {
            log.LogError("Failed to read compressed data.");
            return false;
        }
        if (pm && pm->consumeProgress(len + 4, log)) {
            log.LogError("Aborted by application.");
            return false;
        }
        const unsigned char* data = buf;
        unsigned dataLen = len;
        if (m_encrypted) {
            const auto kind =
                stored ? SfxChunkCipher::PieceKind::StoredChunk : SfxChunkCipher::PieceKind::DeflatedChunk;
            if (!m_cipher.open(kind, data, dataLen, opened, log)) {
                log.LogError("Failed to decrypt file data.");
                return false;
            }
            data = opened.getData2();
            dataLen = opened.getSize();
        }
        if (!stored) {
            if (!inflateChunk(data, dataLen, inflated, log)) return false;
            data = inflated.getData2();
            dataLen = inflated.getSize();
        }
        if (out && !out->writeBytesPM(reinterpret_cast<const char*>(data), dataLen, nullptr, log)) {
            log.LogError("Failed to write file data.");
            return false;
        }
    }
}

bool SimpleArchive::readEntryHeader(Entry& entry, LogBase& log) {
    entry.type = kEnd;
    entry.name.clear();
    if (!m_source) {
        log.LogError("No source.");
        return false;
    }
    uint32_t marker = 0;
    if (!readU32(marker, log)) {
        log.LogError("Failed to find file marker");
        if (m_source->endOfStream()) log.LogError("End of stream.");
        return false;
    }
    if (marker != kEntryMarker) {
        log.LogError("File marker is invalid.");
        log.LogHex("marker", marker);
        return false;
    }
    if (!readExact(&entry.type, 1, log)) {
        log.LogError("Failed to get entry type.");
        return false;
    }
    if (entry.type == kEnd) {
        log.LogInfo("Found end of archive.");
        return true;
    }
    uint16_t nameLen = 0;
    if (!readU16(nameLen, log)) {
        log.LogError("Failed to get filename length");
        return false;
    }
    DataBuffer name;
    if (!name.ensureBuffer(nameLen + 1u) || (nameLen && !readExact(name.getData2(), nameLen, log))) {
        log.LogError("Failed to get filename");
        return false;
    }
    name.setDataSize_CAUTION(nameLen);
    if (m_encrypted) {
        DataBuffer plain;
        if (!m_cipher.open(SfxChunkCipher::PieceKind::Name, name.getData2(), nameLen, plain, log)) {
            log.LogError("Failed to decrypt filename.");
            return false;
        }
        name.clear();
        name.append(plain);
    }
    entry.name.append(name);
    unsigned char tail[12];
    if (!readExact(tail, 8, log)) {
        log.LogError("Failed to get filetime");
        return false;
    }
    if (!readExact(tail + 8, 4, log)) {
        log.LogError("Failed to get file attributes");
        return false;
    }
    entry.fileTimeUtc = localToUtc(lvhash::loadLe64(tail));
    entry.attributes = lvhash::loadLe32(tail + 8);
    return true;
}

bool SimpleArchive::extractSaToFile(bool& archiveEnded, XString& directory, XString& entryPath, bool& wasDirectory,
                                    bool& skipped, ProgressMonitor* pm, LogBase& log) {
    archiveEnded = true;
    wasDirectory = false;
    skipped = false;
    entryPath.clear();
    Entry entry;
    if (!readEntryHeader(entry, log)) return false;
    if (entry.type == kEnd) return true;
    if (entry.type != kDirectory && entry.type != kFile) {
        archiveEnded = false;
        return true;
    }
    const char* nameText = entry.name.getString();
    if (!isSafeEntryName(nameText, entry.name.getSize())) {
        log.LogError("Entry name would leave the extraction directory.");
        log.LogDataSb("filename", entry.name);
        return false;
    }
    StringBuffer path;
    if (!directory.isEmpty()) {
        path.append(directory.getUtf8());
        while (path.getSize() && (path.lastChar() == '/' || path.lastChar() == '\\')) path.shorten(1);
        path.appendChar('/');
    }
    path.append(entry.name);
    entryPath.setFromUtf8(path.getString());
    const uint32_t attributes = entry.attributes;
    const LumvekFileTime when = unixTimeOf(entry.fileTimeUtc);

    if (entry.type == kDirectory) {
        wasDirectory = true;
        if (!DirAutoCreate::ensureDirUtf8(path.getString(), log)) {
            log.LogError("Failed to ensure directory exists.");
            return false;
        }
        LogNull quiet;
        FileSys::setFileTimeGmt(entryPath, when, quiet);
        archiveEnded = false;
        return true;
    }

    StringBuffer parent;
    if (!DirAutoCreate::ensureFileUtf8(path.getString(), parent, log)) {
        log.LogError("Failed to ensure file can be created.");
        log.LogDataSb("filename", path);
        return false;
    }
    int errorCode = 0;
    std::unique_ptr<OutputFile> file(
        OutputFile::openForWriteUtf8(path.getString(), (attributes & kAttrHidden) != 0, errorCode, log));
    if (!file) {
        if (!path.endsWith("Thumbs.db")) {
            log.LogError("Failed to open file.");
            return false;
        }
        skipped = true;
    }
    if (!readEntryData(file.get(), pm, log)) {
        // What was written so far is not the entry: it goes.
        if (file) {
            file->closeHandle();
            file.reset();
            LogNull quiet;
            FileSys::deleteFileUtf8(path.getString(), quiet);
        }
        return false;
    }
    if (file) {
        file->closeHandle();
        file->setFileTimeUtc(when, &log);
        file.reset();
        if (attributes != kAttrArchive) applyAttributes(path.getString(), attributes);
    }
    archiveEnded = false;
    return true;
}
