// The uncompressed bytes of one entry into a byte sink, and the password
// checks of mapped entries. A mapped entry streams its stored bytes from the
// archive data through its cipher and its method's decoder; what comes out
// is capped at the size the central record declares and its CRC-32 is
// compared with the stored one (AE-2 entries store none: their
// authentication code is the check).
#include <memory>

#include "compress/Implode.h"
#include "compress/LumvekBzip2.h"
#include "compress/LumvekDeflate.h"
#include "compress/LzmaFraming.h"
#include "compress/PpmdI1Platform.h"
#include "compress/Unshrink.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/ZipCRC.h"
#include "platform/MemDataObjSource.h"
#include "platform/MemoryData.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "zip/PwdProtect.h"
#include "zip/WinZipAes.h"
#include "zip/ZipEntry.h"
#include "zip/ZipIo.h"
#include "zip/ZipSystem.h"

using namespace lvzip;

namespace {

constexpr unsigned kAesVerifyBytes = 2000;

// Passes what an entry decodes to on to the target, keeping its CRC-32 and
// count, and fails the first write that would pass the declared size.
class CheckedSink : public _lvOutput {
public:
    CheckedSink(_lvOutput& target, int64_t limit) : m_target(target), m_limit(limit), m_written(0) {}

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override {
        if (int64_t(n) > m_limit - m_written) {
            log.LogError("Entry data decodes past its declared size.");
            return false;
        }
        m_crc.moreData(reinterpret_cast<const unsigned char*>(data), n);
        m_written += n;
        return m_target.writeBytes(data, n, p, log);
    }
    int64_t ftell64() override { return m_target.ftell64(); }

    uint32_t crc() const { return m_crc.endStream(); }

private:
    _lvOutput& m_target;
    int64_t m_limit;
    int64_t m_written;
    ZipCRC m_crc;
};

// Unplugs a decoder the caller owns when the scope ends.
struct DecoderUnplug {
    _lvDataSource& src;
    ~DecoderUnplug() { src.dropDecoder(); }
};

const char* methodName(int method) {
    switch (method) {
        case 10: return "10 - PKWARE Data Compression Library Imploding (old IBM TERSE)";
        case 97: return "97 - WavPack compressed data";
        case 18: return "18 - File is compressed using IBM TERSE (new)";
        case 19: return "19 - IBM LZ77 z Architecture (PFS)";
        case 96: return "96 - JPG Compression";
        default: return nullptr;
    }
}

// The whole window (decrypted) into memory, for the decoders that work on
// a block: shrunk and imploded entries.
bool readWhole(_lvDataSource& src, DataBuffer& into, ProgressMonitor* pm, LogBase& log) {
    OutputDataBuffer out(&into);
    int64_t copied = 0;
    return src.copyToOutputPM(out, copied, pm, log);
}

bool decodeMethod(int method, const LVZ_DirectoryEntry2& d, _lvDataSource& src, _lvOutput& sink, ProgressMonitor* pm,
                  LogBase& log) {
    _lvIoParams io(pm);
    const uint64_t limit = uint64_t(d.m_uncompressedSize) + 1;
    switch (method) {
        case kMethodStored: {
            LogContextExitor ctx(log, "fromUncompressed");
            int64_t copied = 0;
            return src.copyToOutputPM(sink, copied, pm, log);
        }
        case kMethodDeflated:
        case 9: {
            LogContextExitor ctx(log, method == 9 ? "fromEnhDeflated" : "fromDeflated");
            return LumvekDeflate::inflateFromSourcePM(false, src, sink, method == 9, pm, log);
        }
        case 98: {
            LogContextExitor ctx(log, "fromPpmd");
            unsigned char word[2];
            if (!zipReadExactly(src, word, 2, pm, log)) {
                log.LogError("Failed to get 1st two bytes of PPMD compressed data.");
                return false;
            }
            const unsigned params = getLe16(word);
            const int order = int(params & 0xF) + 1, megabytes = int((params >> 4) & 0xFF) + 1,
                      restoration = int(params >> 12);
            if (log.m_verboseLogging) {
                log.LogDataLong("maxModelOrder", order);
                log.LogDataLong("subAllocatorSize", megabytes);
                log.LogDataLong("modelRestorationMethod", restoration);
            }
            return PpmdI1Platform::DecodeSourceToOutput(restoration, order, megabytes, src, sink, io, log, limit);
        }
        case 14: {
            LogContextExitor ctx(log, "fromLzma");
            unsigned char prefix[4];
            if (!zipReadExactly(src, prefix, 4, pm, log)) {
                log.LogError("Failed to read initial 4 bytes of LZMA entry.");
                return false;
            }
            return LzmaDecodeSrcOut(sink, src, false, d.m_uncompressedSize, io, log, limit);
        }
        case 12: {
            LogContextExitor ctx(log, "fromBzip2");
            LumvekBzip2 bz;
            return bz.DecompressStream(src, sink, log, pm);
        }
        case 6:
        case 1: {
            LogContextExitor ctx(log, method == 6 ? "fromImploded" : "fromShrunk");
            DataBuffer stored, plain;
            if (!readWhole(src, stored, pm, log)) return false;
            bool ok;
            if (method == 6) {
                Implode implode;
                implode.SetCompressedData(stored.getData2(), stored.getSize());
                ok = implode.UnImplode2((d.m_flags & 0x2) != 0, (d.m_flags & 0x4) != 0, log, plain);
            } else {
                Unshrink unshrink;
                ok = unshrink.unshrink(stored.getData2(), stored.getSize(), plain);
            }
            return ok && sink.writeDbPM(plain, pm, log);
        }
        default:
            log.LogError("Unsupported compression method.");
            log.LogDataLong("_cMethod", method);
            if (const char* name = methodName(method)) log.LogInfo(name);
            return false;
    }
}

}  // namespace

bool ZipEntryMapped::_inflateToOutput(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) {
    LogContextExitor ctx(log, "mappedInflateToOutput");
    out.m_consumeProgress = true;
    if (!ensureLocalFileInfo(log)) return false;
    MemoryData* data = archiveData();
    if (!data) return false;
    const ZipEntryInfo& info = *m_info;
    const LVZ_DirectoryEntry2& d = info.m_centralDir;
    const int64_t compressedSize = d.m_compressedSize;
    if (compressedSize == 0) return true;

    std::unique_ptr<PwdProtect> pkware;
    std::unique_ptr<WinZipAes> aes;
    int64_t windowStart = info.m_dataOffset, windowLength = compressedSize;
    if (_isPasswordProtected(log)) {
        if (verbose) log.LogInfo("This entry is password protected.");
        pkware.reset(PwdProtect::createNewObject());
        bool wrong = false;
        if (!pkware || !checkPwdProtPasswordA(*pkware, m_zipSystem->m_decryptPassword, wrong, log)) {
            log.LogError("Password for password-protected entry is invalid.");
            return false;
        }
        windowStart += PwdProtect::kHeaderSize;
        windowLength -= PwdProtect::kHeaderSize;
    } else if (info.m_encryption == ZipSystem::kEncryptWinZipAes) {
        if (compressedSize < WinZipAes::kAuthCodeSize) {
            log.LogError("Compressed data size too small for WZ AES.");
            return false;
        }
        aes.reset(WinZipAes::createNewObject());
        if (!aes) return false;
        windowLength -= WinZipAes::kAuthCodeSize;
    }

    MemDataObjSource src;
    src.setSource64(*data, windowStart, windowLength);
    DecoderUnplug unplug{src};
    if (aes) {
        bool badPassword = false;
        if (!aes->wzDecryptInit(src, m_zipSystem->m_decryptPassword, info.m_keyLength, pm, log, badPassword))
            return false;
        src.setDecoder(aes.get());
    } else if (pkware) {
        src.setDecoder(pkware.get());
    }

    const int method = d.m_method == kMethodWinZipAes ? info.m_actualMethod : d.m_method;
    CheckedSink sink(out, d.m_uncompressedSize);
    if (!decodeMethod(method, d, src, sink, pm, log)) return false;
    src.dropDecoder();

    if (aes) {
        const unsigned char* code = data->getMemData64(info.m_dataOffset + compressedSize - WinZipAes::kAuthCodeSize,
                                                       WinZipAes::kAuthCodeSize, log);
        if (!code) {
            log.LogError("Failed to read WZ AES MAC.");
            return false;
        }
        unsigned char stored[WinZipAes::kAuthCodeSize];
        memcpy(stored, code, sizeof stored);
        if (!aes->wzDecryptFinalize(stored, log, verbose)) return false;
        if (d.m_crc32 == 0) return true;  // AE-2: the code is the check
    }
    if (sink.crc() != d.m_crc32) {
        log.LogError("CRC-32 of the extracted data does not match the entry.");
        log.LogHex("storedCrc", d.m_crc32);
        log.LogHex("computedCrc", sink.crc());
        return false;
    }
    return true;
}

bool ZipEntryFile::_inflateToOutput(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool) {
    out.m_consumeProgress = true;
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(m_path.getString(), log)) return false;
    int64_t copied = 0;
    return src.copyToOutputPM(out, copied, pm, log);
}

bool ZipEntryData::_inflateToOutput(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool) {
    out.m_consumeProgress = true;
    return out.writeDbPM(m_data, pm, log);
}

// ---- Password checks ----

bool ZipEntryMapped::checkPwdProtPassword(PwdProtect& pkware, XString& password, const char* charset, bool& wrong,
                                          LogBase& log) {
    LogContextExitor ctx(log, "checkPwdProtPassword");
    wrong = false;
    if (!ensureLocalFileInfo(log)) return false;
    MemoryData* data = archiveData();
    if (!data) return false;
    const LVZ_DirectoryEntry2& d = m_info->m_centralDir;
    // The header is part of the entry's data: a shorter entry has none.
    if (d.m_compressedSize < PwdProtect::kHeaderSize) {
        log.LogError("Compressed data size too small for password-protected.");
        return false;
    }
    if (!pkware.initKeys(charset, password, log)) return false;
    const unsigned char* header = data->getMemData64(m_info->m_dataOffset, PwdProtect::kHeaderSize, log);
    if (!header) return false;
    if (pkware.checkPassword(header, d.m_modTime, d.m_crc32, (d.m_flags & kFlagDataDescriptor) != 0, log)) return true;
    wrong = true;
    return false;
}

bool ZipEntryMapped::checkPwdProtPasswordA(PwdProtect& pkware, XString& password, bool& wrong, LogBase& log) {
    const char* charset = m_zipSystem ? m_zipSystem->m_pwdProtCharset.getString() : "ansi";
    return checkPwdProtPassword(pkware, password, charset, wrong, log);
}

bool ZipEntryMapped::verifyWinZipAes(bool& wrong, LogBase& log) {
    wrong = false;
    if (!ensureLocalFileInfo(log)) return false;
    MemoryData* data = archiveData();
    if (!data) return false;
    const int64_t size = m_info->m_centralDir.m_compressedSize;
    const unsigned n = size < kAesVerifyBytes ? unsigned(size) : kAesVerifyBytes;
    const unsigned char* p = n ? data->getMemData64(m_info->m_dataOffset, n, log) : nullptr;
    if (n && !p) return false;
    DataBuffer head;
    head.append(p, n);
    WinZipAes aes;
    return aes.VerifyPassword(head.getData2(), n, m_zipSystem->m_decryptPassword,
                              WinZipAes::modeForKeyLength(m_info->m_keyLength), log, wrong);
}

bool ZipEntryMapped::verifyPassword(bool& nothingToCheck, LogBase& log) {
    if (!ensureLocalFileInfo(log)) {
        log.LogError("Failed to ensure local file info.");
        return false;
    }
    if (!m_zipSystem) {
        log.LogError("No zipsys.");
        return false;
    }
    nothingToCheck = true;
    if (m_info->m_encryption == ZipSystem::kEncryptWinZipAes) {
        if (log.m_verboseLogging) log.LogInfo("Checking WinZip AES entry...");
        bool wrong = false;
        const bool ok = verifyWinZipAes(wrong, log);
        if (ok || wrong) nothingToCheck = false;
        return ok;
    }
    if (_isPasswordProtected(log)) {
        if (log.m_verboseLogging) log.LogInfo("Checking password-protected entry...");
        nothingToCheck = false;
        PwdProtect pkware;
        bool wrong = false;
        return checkPwdProtPasswordA(pkware, m_zipSystem->m_decryptPassword, wrong, log);
    }
    return false;
}
