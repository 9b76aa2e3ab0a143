// Writing a new entry (file or data kind): its local header with
// provisional values, its data compressed and enciphered on the way out,
// then the header again with the final CRC and sizes; and later its central
// record from what the write recorded. The output must report its position
// and seek back (a file or a memory buffer).
#include <initializer_list>
#include <memory>

#include "compress/LumvekBzip2.h"
#include "compress/LumvekDeflate.h"
#include "compress/LzmaFraming.h"
#include "compress/PpmdI1Platform.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "platform/MemDataObjSource.h"
#include "platform/MemoryData.h"
#include "platform/lvDataSource.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "zip/PwdProtect.h"
#include "zip/WinZipAes.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

using namespace lvzip;

namespace {

// Unplugs an encoder the caller owns when the scope ends.
struct EncoderUnplug {
    // The referenced output has to outlive this guard, which uses it in its destructor.
    _lvOutput& out;
    // Runs on every way out of the scope, failed returns included. After a successful write the
    // encoder has already been dropped by hand, so this is then a second call.
    ~EncoderUnplug() { out.dropEncoder(); }
};

// Compares endings without regard to case, so "README.TXT" counts as text. The answer sets bit 0
// of the internal attributes in the central record.
bool isTextName(const StringBuffer& name) {
    for (const char* ext : {".txt", ".xml", ".html", ".htm"})
        if (name.endsWithIgnoreCase(ext)) return true;
    return false;
}

// Sends the whole source to the output in the form the method needs, parameter bytes included.
// Sizes are not returned: the caller takes them from the byte counters of source and output. The
// local header is already out when this runs, so a false return leaves an incomplete entry in the
// output.
bool compressData(int method, int level, int64_t announced, _lvDataSource& src, _lvOutput& out, ProgressMonitor* pm,
                  LogBase& log) {
    _lvIoParams io(pm);
    switch (method) {
        case kMethodStored: {
            int64_t copied = 0;
            if (src.copyToOutputPM(out, copied, pm, log)) return true;
            log.LogError("Failed to copy uncompressed file data to zip.");
            return false;
        }
        case kMethodDeflated:
            if (LumvekDeflate::deflateFromSource(false, src, out, level, io, log)) return true;
            log.LogError("Deflate source to output failed.");
            return false;
        case 98:
            // The parameter word must agree with the encoder call below: the low four bits hold
            // the order less one (8 - 1 = 7), the next eight the megabytes of memory less one (16
            // - 1 = 0x0F), the top four the restore method 0. Together that is 0x00F7.
            if (!out.writeLittleEndianUInt16PM(0x00F7, pm, log)) {
                log.LogError("Failed to write PPMD params.");
                return false;
            }
            if (PpmdI1Platform::EncodeSourceToOutput(0, 8, 16, src, out, io, log)) return true;
            log.LogError("Failed to PPMD compress to output.");
            return false;
        case 14: {
            // Zip's LZMA layout begins with two version bytes and then the length of the LZMA
            // properties as a little-endian 16-bit number, here 05 00 for 5 bytes.
            const unsigned char prefix[4] = {0x17, 0x01, 0x05, 0x00};
            if (!out.writeUBytesPM(prefix, 4, pm, log)) {
                log.LogError("Failed to write LZMA params.");
                return false;
            }
            if (_lvLzmaEncode(src, out, announced, log)) return true;
            log.LogError("Failed to write LZMA compressed data.");
            return false;
        }
        case 12: {
            LumvekBzip2 bz;
            if (bz.CompressStream(src, out, log, pm)) return true;
            log.LogError("Failed to write BZIP2 compressed data.");
            return false;
        }
        default:
            log.LogError("Invalid compression method.");
            log.LogDataLong("compressionMethod", method);
            return false;
    }
}

}  // namespace

// Gives the name in the bytes the archive will hold. The local header and the central record both
// get their name here, so the code page must stay the same between the two writes or the names
// will differ. An entry with no zip system or an empty name fails.
bool ZipEntryBase::_getOutputFilename(StringBuffer& out, bool& namesUtf8, bool& needsUnicodePath, LogBase& log) {
    out.clear();
    namesUtf8 = needsUnicodePath = false;
    if (!m_zipSystem) return false;
    StringBuffer utf8;
    _get_FileNameUtf8(utf8);
    if (utf8.getSize() == 0) return false;
    const int codePage = m_zipSystem->m_oemCodePage;
    // With 65001 (UTF-8) the bytes go in unchanged and the caller marks the entry with the UTF-8
    // flag, so no separate Unicode Path field is asked for.
    if (codePage == 65001) {
        out.append(utf8);
        namesUtf8 = true;
        return true;
    }
    EncodingConvert conv;
    DataBuffer converted;
    conv.EncConvert(65001, codePage, reinterpret_cast<const unsigned char*>(utf8.getString()), utf8.getSize(),
                    converted, log);
    out.append(converted);
    // A code page may lack some of the characters, so a name beyond 7-bit ASCII is also to be
    // stored in a Unicode Path field. A plain "a.txt" needs none.
    needsUnicodePath = !utf8.is7bit(0);
    return true;
}

// Writes one complete entry at the output's current position. The announced size settles the zip64
// field and the provisional header; the sizes finally stored are counted while the data passes
// through. After a false return the output may hold part of an entry and its position may be
// anywhere within it.
bool ZipEntryBase::zipSourceEntry64(_lvDataSource& src, int64_t announced, _lvOutput& out, ProgressMonitor* pm,
                                    LogBase& log) {
    if (!isFilenameNonNull(log) || !m_zipSystem) return false;
    ZipSystem& zs = *m_zipSystem;
    const bool verbose = log.m_verboseLogging;
    if (pm) src.m_consumeProgress = true;
    // Stays false through every early return and becomes true only once the entry is complete.
    setAccessibleFlag(false);

    const bool isDir = _get_IsDirectory();
    // With paths discarded a directory has nothing to record, so this succeeds without writing a
    // header or filling the write record.
    if (isDir && zs.m_discardPaths) return true;
    int encryption = isDir ? 0 : zs.m_encryption;
    if (encryption >= 1 && encryption <= 3) {
        // These kinds only mark the entry as encrypted and leave the data in
        // the clear: writing them would pretend a protection that is not there.
        log.LogError("Encryption kinds 1 to 3 do not encipher the data and are not written.");
        return false;
    }
    if (encryption != ZipSystem::kEncryptWinZipAes && encryption != ZipSystem::kEncryptPkware) encryption = 0;
    // Directories and sources announced as empty are stored, since a compressor would emit some
    // bytes even for no input.
    int method = isDir || announced == 0 ? kMethodStored : _get_CompressionMethod();
    int level = _get_CompressionLevel();

    StringBuffer storedName;
    bool namesUtf8 = false, needsUnicodePath = false;
    if (!_getOutputFilename(storedName, namesUtf8, needsUnicodePath, log)) return false;
    if (verbose) log.LogDataQP_sb("pathUtf8_qp", storedName);
    if (!isDir) {
        // Finds the last dot, so "photos.tar.gz" is looked up as "gz". A listed extension
        // overrides the chosen method and level with plain storing.
        const char* dot = nullptr;
        for (const char* p = storedName.getString(); *p; ++p)
            if (*p == '.') dot = p;
        if (dot && zs.isNoCompressExtension(dot + 1)) method = level = 0;
    }
    // The trailing slash is what marks a directory in a zip. It is added before the length check
    // because it counts towards the 16-bit name length, and _zipCentralDirEntry adds it too so
    // that both names match.
    if (isDir && storedName.lastChar() != '/') storedName.appendChar('/');
    if (storedName.getSize() > 0xFFFF) {
        log.LogError("Entry name too long for a zip record.");
        return false;
    }

    LVZ_FileHeader2 lh;
    lh.m_versionNeeded = isDir ? 10 : 20;
    lh.m_flags = uint16_t((encryption ? kFlagEncrypted : 0) | (namesUtf8 ? kFlagUtf8 : 0));
    // With WinZip AES the header's method only says that the data is enciphered; the real
    // compression method travels in the AES extra field.
    lh.m_method = uint16_t(encryption == ZipSystem::kEncryptWinZipAes ? kMethodWinZipAes : method);
    LumvekSysTime when;
    _get_LocalFileDateTime(when);
    when.toDosDateTime(true, lh.m_modDate, lh.m_modTime, &log);
    lh.m_uncompressedSize = announced;
    lh.m_nameLen = uint16_t(storedName.getSize());
    // Settled before any data is written, from the announced size, because the header cannot grow
    // once data follows it. The size therefore has to be in the header struct before this call.
    const bool zip64 = lh.needsZip64();
    if (zip64 && lh.m_versionNeeded < 45) lh.m_versionNeeded = 45;

    ZipWriteInfo* wi = _getZipWriteInfo();
    if (!wi) {
        log.LogError("Internal error: No ZipWriteInfo record.");
        return false;
    }
    // Old values go first; the Unicode Path field made next is kept in this record, used for the
    // local header and again for the central one.
    wi->clearWriteInfo();
    if (needsUnicodePath) _genInfoZipUPathExtra(storedName, wi->m_unicodePathExtra, log);
    // Has to equal the bytes of the extra fields written further down, or a reader would look for
    // the data in the wrong place. The AES field takes 11: 4 for its id and size, 7 for its
    // content.
    lh.m_extraLen = uint16_t((encryption == ZipSystem::kEncryptWinZipAes ? 11 : 0) +
                             (zip64 ? LVZ_FileHeader2::kZip64FieldSize : 0) + wi->m_unicodePathExtra.getSize());
    // Taken before the first header byte. It is both the place to seek back to and the offset the
    // central record will point at.
    wi->m_localHeaderOffset = out.ftell64();
    wi->m_encryption = encryption;
    wi->m_dosDate = lh.m_modDate;
    wi->m_dosTime = lh.m_modTime;
    wi->m_headerMethod = lh.m_method;
    wi->m_actualMethod = uint16_t(method);
    wi->m_uncompressedSize = announced;
    wi->m_flags = lh.m_flags;

    DataBuffer header;
    lh.PackToDb(header);
    if (!out.writeDbPM(header, pm, log) || !out.writeSbPM(storedName, pm, log)) return false;
    // Start of the zip64 field if one is written; its two sizes are filled in later through this
    // position.
    const int64_t zip64Pos = out.ftell64();
    uint32_t zip64Len = 0;
    bool failed = false;
    lh.addZip64(out, zip64Len, failed, pm, log);
    if (failed) return false;
    if (wi->m_unicodePathExtra.getSize() && !out.writeDbPM(wi->m_unicodePathExtra, pm, log)) return false;
    if (encryption == ZipSystem::kEncryptWinZipAes &&
        !writeWzAesExtraHeader(out, zs.m_encryptKeyLength, uint16_t(method), announced, pm, log))
        return false;

    // Both counters are read after the header and extra fields but before any encryption header,
    // so salt, password check and MAC count as compressed data. With a 256-bit AES key, 100 stored
    // bytes give 16 + 2 + 100 + 10 = 128; with the PKWARE kind they give 12 + 100 = 112.
    const uint64_t srcStart = src.getByteCount64(), outStart = out.getByteCount64();
    // Has to be set before the source is read, as the CRC is gathered while the data goes by.
    src.m_computeCrc = true;
    // An empty encryption password falls back to the decryption password.
    XString& password = zs.m_encryptPassword.isEmpty() ? zs.m_decryptPassword : zs.m_encryptPassword;
    std::unique_ptr<WinZipAes> aes;
    std::unique_ptr<PwdProtect> pkware;
    // Declared after both encoder owners, so it is destroyed before them and the output never
    // keeps a pointer to a deleted encoder.
    EncoderUnplug unplug{out};
    if (encryption == ZipSystem::kEncryptWinZipAes) {
        aes.reset(WinZipAes::createNewObject());
        if (!aes || !aes->wzEncryptInit(password, uint32_t(zs.m_encryptKeyLength), out, pm, log)) {
            log.LogError("Failed to write WZ AES salt and pwd verification value.");
            return false;
        }
        out.setEncoder(aes.get());
    } else if (encryption == ZipSystem::kEncryptPkware) {
        pkware.reset(PwdProtect::createNewObject());
        unsigned crc = 0;
        int64_t count = 0;
        // The 12-byte PKWARE header is made with the CRC of the plain data, which is not known
        // until the source has been read. The source is thus read twice: once here, then again for
        // compression after the rewind.
        if (!pkware || !src.scanForCrc(crc, count, pm, log)) {
            log.LogError("Failed to scan for source's CRC.");
            return false;
        }
        _lvCharset charset;
        charset.setByCodePage(zs.m_oemCodePage);
        char cryptHeader[PwdProtect::kHeaderSize];
        if (!pkware->cryptHeader(charset.getName(), password, crc, cryptHeader, log) ||
            !out.writeBytesPM(cryptHeader, PwdProtect::kHeaderSize, pm, log)) {
            log.LogError("Failed to write password protection 12-byte header.");
            return false;
        }
        // Plugged in only after the 12-byte header has gone out, so the output does not encipher
        // that header a second time.
        out.setEncoder(pkware.get());
        src.rewindDataSource();
    }
    // A directory has no data, so the header already written stands and there is nothing to seek
    // back for.
    if (isDir) {
        if (verbose) log.LogInfo("This is a directory entry.");
        setAccessibleFlag(true);
        return true;
    }

    // These only raise the version: with a zip64 field, 45 becomes 46 for BZIP2 or 63 for LZMA.
    // The first header went out with the lower number; the rewrite at the end carries the new one.
    if (method == 14 && lh.m_versionNeeded < 63) lh.m_versionNeeded = 63;
    if (method == 12 && lh.m_versionNeeded < 46) lh.m_versionNeeded = 46;
    if (!compressData(method, level, announced, src, out, pm, log)) return false;
    // The encoder must be off before the MAC is written, as the MAC follows the enciphered data
    // and is not enciphered itself.
    out.dropEncoder();
    if (aes && !aes->wzEncryptFinalize(out, pm, log, verbose)) {
        log.LogError("Failed to write WZ AES MAC.");
        return false;
    }

    // Differences are used because the counters may already stand above zero, for instance when
    // earlier entries went to the same output.
    const int64_t uncompressed = int64_t(src.getByteCount64() - srcStart);
    const int64_t compressed = int64_t(out.getByteCount64() - outStart);
    // The 32-bit marker value sends a reader to the zip64 field. No room was reserved for one, so
    // a size that needs it cannot be recorded and the entry fails.
    if (!zip64 && (field32(uncompressed) == kMax32 || field32(compressed) == kMax32)) {
        log.LogError("The entry reached 4 GiB without a zip64 field; write it with zip64 forced.");
        return false;
    }
    // A WinZip AES entry gets a zero CRC and relies on its MAC to check the data. The central
    // record does the same.
    lh.m_crc32 = aes ? 0 : src.getFinalCrc();
    lh.m_uncompressedSize = uncompressed;
    lh.m_compressedSize = compressed;
    // From here the write record holds counted sizes in place of the announced one;
    // _zipCentralDirEntry copies them unchanged.
    wi->m_uncompressedSize = uncompressed;
    wi->m_compressedSize = compressed;
    wi->m_crc32 = lh.m_crc32;
    wi->m_versionNeeded = lh.m_versionNeeded;
    if (verbose) {
        log.LogDataInt64("inputUncompressedSize", uncompressed);
        log.LogDataInt64("outputCompressedSize", compressed);
    }

    // Remembered before seeking back, so that the next entry starts after this one and does not
    // overwrite its data.
    const int64_t end = out.ftell64();
    header.clear();
    lh.PackToDb(header);
    // Only the fixed part is written again. The name and extra lengths in it have not changed, so
    // it covers exactly the provisional bytes.
    if (!out.fseekAbsolute64(wi->m_localHeaderOffset, log) || !out.writeDbPM(header, pm, log)) return false;
    // Skips the field's 2-byte id and 2-byte size. In a zip64 field the uncompressed size comes
    // first, then the compressed one.
    if (zip64Len && (!out.fseekAbsolute64(zip64Pos + 4, log) || !out.writeLittleEndianInt64PM(uncompressed, pm, log) ||
                     !out.writeLittleEndianInt64PM(compressed, pm, log)))
        return false;
    if (!out.fseekAbsolute64(end, log)) return false;
    setAccessibleFlag(true);
    return true;
}

// Builds the central record from the write record, so the entry's data must have been written
// first. Success clears the write record, which means a second call needs a new write before it; a
// failure leaves it as it was.
bool ZipEntryBase::_zipCentralDirEntry(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool) {
    LogContextExitor ctx(log, "base_writeCentralDirEntry");
    ZipWriteInfo* wi = _getZipWriteInfo();
    if (!wi) {
        log.LogError("Internal error: No ZipWriteInfo record.");
        return false;
    }
    if (!m_zipSystem) return false;
    StringBuffer storedName;
    bool namesUtf8 = false, needsUnicodePath = false;
    if (!_getOutputFilename(storedName, namesUtf8, needsUnicodePath, log)) return false;
    const bool isDir = _get_IsDirectory();
    // Has to repeat what was done for the local header, so that both names are the same.
    if (isDir && storedName.lastChar() != '/') storedName.appendChar('/');
    StringBuffer comment;
    _get_Comment(comment);
    if (comment.getSize() > 0xFFFF) {
        log.LogError("Entry comment too long for a zip record.");
        return false;
    }

    LVZ_DirectoryEntry2 d;
    d.m_versionNeeded = wi->m_versionNeeded;
    // The UTF-8 argument is true only when the name really holds bytes beyond ASCII; a plain name
    // in a UTF-8 archive passes false.
    d.m_versionMadeBy = versionMadeBy(wi->m_versionNeeded, namesUtf8 && !storedName.is7bit(0));
    d.m_flags = uint16_t(wi->m_flags & ~kFlagDataDescriptor);
    d.m_method = wi->m_headerMethod;
    d.m_modTime = wi->m_dosTime;
    d.m_modDate = wi->m_dosDate;
    d.m_crc32 = isDir || wi->m_encryption == ZipSystem::kEncryptWinZipAes ? 0 : wi->m_crc32;
    d.m_compressedSize = wi->m_compressedSize;
    d.m_uncompressedSize = wi->m_uncompressedSize;
    d.m_localHeaderOffset = wi->m_localHeaderOffset;
    // The condition covers both tests: a text-like extension or the entry's own text flag sets bit
    // 0.
    d.m_internalAttr = uint16_t(isTextName(storedName) || m_textFlag ? 1 : 0);
    d.m_externalAttr = _get_FileAttr();
    d.m_nameLen = uint16_t(storedName.getSize());
    d.m_commentLen = uint16_t(comment.getSize());
    DataBuffer extra;
    // Runs after both sizes and the header offset are set, since these are the values a zip64
    // field can carry.
    d.packZip64(extra);
    extra.append(wi->m_unicodePathExtra);
    // The header method hides the real one, so the AES field supplies it. An empty entry gives 0,
    // in line with the stored method used for a source announced as empty.
    if (wi->m_encryption == ZipSystem::kEncryptWinZipAes)
        packWinZipAesExtra(m_zipSystem->m_encryptKeyLength, d.m_uncompressedSize ? wi->m_actualMethod : 0, extra);
    d.m_extraLen = uint16_t(extra.getSize());

    DataBuffer record;
    d.PackToDb(record);
    // The format fixes the order after the fixed part: name, extra fields, comment. The three
    // lengths set above are all a reader has to tell them apart.
    record.append(storedName);
    record.append(extra);
    record.append(comment);
    if (!out.writeDbPM(record, pm, log)) return false;
    wi->clearWriteInfo();
    return true;
}

// Turns a file on disk into a source for zipSourceEntry64. The two flags tell the caller why a
// file could not be opened; for other failures both stay false. An empty entry succeeds without
// writing.
bool ZipEntryFile::_zipFileHeaderAndData(_lvOutput& out, bool& notFound, bool& accessDenied, ProgressMonitor* pm,
                                         LogBase& log, bool) {
    LogContextExitor ctx(log, "file_writeLfhAndData");
    notFound = accessDenied = false;
    if (isEmpty()) return true;
    if (!m_zipSystem) return false;
    // 0x10 is the DOS directory attribute. The flag set here is also what this class's
    // _inflateToBaseDir goes by.
    if (m_attributes & 0x10) {
        m_isDirectory = true;
        if (m_zipSystem->m_discardPaths) return true;
        _lvMemoryDataSource empty;
        return zipSourceEntry64(empty, 0, out, pm, log);
    }
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(m_path.getString(), log)) {
        notFound = src.m_notFound;
        accessDenied = src.m_accessDenied;
        setAccessibleFlag(false);
        return false;
    }
    LogContextExitor inner(log, "zipSourceEntry");
    // m_fileSize is only the announced size. If the file yields another number of bytes, the
    // header is corrected from the count, within what the zip64 choice allows.
    return zipSourceEntry64(src, m_fileSize, out, pm, log);
}

bool ZipEntryData::_zipFileHeaderAndData(_lvOutput& out, bool& notFound, bool& accessDenied, ProgressMonitor* pm,
                                         LogBase& log, bool) {
    LogContextExitor ctx(log, "data_writeLfhAndData");
    notFound = accessDenied = false;
    if (isEmpty()) return true;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(m_data.getData2()), m_data.getSize());
    // The announced size is the buffer's exact length, so the zip64 choice rests on the true
    // uncompressed size.
    return zipSourceEntry64(src, m_data.getSize(), out, pm, log);
}

// Carries an entry over from its archive without decompressing it: the local header is copied or
// rebuilt, the compressed bytes follow as they are, then a data descriptor if one is kept. No
// password is needed, as enciphered data is moved unread.
bool ZipEntryMapped::_zipFileHeaderAndData(_lvOutput& out, bool& notFound, bool& accessDenied, ProgressMonitor* pm,
                                           LogBase& log, bool verbose) {
    LogContextExitor ctx(log, "mapped_writeLfhAndData");
    notFound = accessDenied = false;
    if (isEmpty()) {
        if (verbose) log.LogInfo("Entry is null.");
        return true;
    }
    if (!ensureLocalFileInfo(log)) {
        log.LogError("Failed to ensure the local file header is loaded.");
        return false;
    }
    MemoryData* data = archiveData();
    if (!m_zipSystem || !data) return false;
    setAccessibleFlag(false);
    ZipEntryInfo& info = *m_info;
    // Kept for _zipCentralDirEntry, since the entry will usually sit at another offset than in its
    // source archive.
    info.m_copiedLocalHeaderOffset = out.ftell64();
    const LVZ_FileHeader2& stored = info.m_localHeader;
    const bool descriptor = (stored.m_flags & kFlagDataDescriptor) != 0;
    // When the password check byte was made from the time, the descriptor flag has to stay, as it
    // tells readers to check against the time and not the CRC. The date then has to stay too, or
    // the right password would be refused.
    const bool keepDescriptor = info.checkByteIsTime();
    const bool newTime = m_dateTimeSet && !keepDescriptor;
    if (m_dateTimeSet && keepDescriptor)
        log.LogInfo("The date of an encrypted entry whose password check is keyed to it is kept.");
    // The extra area follows the fixed header and the name. With a header at 1000, a fixed size of
    // 30 and an 8-byte name it starts at 1038.
    const int64_t extraPos = info.m_localHeaderOffset + LVZ_FileHeader2::kFixedSize + stored.m_nameLen;

    // Nothing in the header changes, so everything from its start up to the data is copied in one
    // piece: fixed part, name and extra fields.
    if (descriptor == keepDescriptor && !m_name && !newTime) {
        const unsigned n = unsigned(info.m_dataOffset - info.m_localHeaderOffset);
        const unsigned char* p = data->getMemData64(info.m_localHeaderOffset, n, log);
        if (!p || !out.writeUBytesPM(p, n, pm, log)) {
            log.LogError("Failed to write local file header to output.");
            return false;
        }
    } else {
        if (verbose && descriptor) log.LogInfo("Not a simple LFH rewrite because a data descriptor is present.");
        if (verbose && m_name) log.LogInfo("Not a simple LFH rewrite because the filename changed.");
        if (verbose && newTime) log.LogInfo("Not a simple LFH rewrite because the last-mod date/time changed.");
        LVZ_FileHeader2 h = stored;
        // With a descriptor the local header may hold zeros for these three, so the central record
        // supplies them. They are needed here once the descriptor is dropped.
        if (descriptor) {
            h.m_crc32 = info.m_centralDir.m_crc32;
            h.m_compressedSize = info.m_centralDir.m_compressedSize;
            h.m_uncompressedSize = info.m_centralDir.m_uncompressedSize;
        }
        h.m_flags = uint16_t(keepDescriptor ? h.m_flags | kFlagDataDescriptor : h.m_flags & ~kFlagDataDescriptor);
        if (keepDescriptor) {
            // The check byte was made from the time the central record holds.
            h.m_modDate = info.m_centralDir.m_modDate;
            h.m_modTime = info.m_centralDir.m_modTime;
        } else if (newTime) {
            h.m_modDate = m_dosDate;
            h.m_modTime = m_dosTime;
        }
        StringBuffer name;
        DataBuffer extra;
        const unsigned char* p = stored.m_extraLen ? data->getMemData64(extraPos, stored.m_extraLen, log) : nullptr;
        if (stored.m_extraLen && !p) return false;
        // A new name makes a stored Unicode Path field stale: it goes.
        if (m_name)
            removeExtraField(p, stored.m_extraLen, kExtraUnicodePath, extra);
        else
            extra.append(p, stored.m_extraLen);
        if (m_name) {
            // A new name is written as UTF-8 and flagged so; the stored bytes of an unchanged name
            // keep whatever flag they had.
            name.append(*m_name);
            h.m_flags |= kFlagUtf8;
        } else {
            // The stored name lies directly before the extra area, hence the step back from
            // extraPos.
            const unsigned char* q = data->getMemData64(extraPos - stored.m_nameLen, stored.m_nameLen, log);
            if (stored.m_nameLen && !q) return false;
            name.appendN(reinterpret_cast<const char*>(q), stored.m_nameLen);
        }
        if (name.getSize() > 0xFFFF) {
            log.LogError("Entry name too long for a zip record.");
            return false;
        }
        // Both lengths must be in the struct before it is packed, because either may differ from
        // the stored header after a rename.
        h.m_nameLen = uint16_t(name.getSize());
        h.m_extraLen = uint16_t(extra.getSize());
        DataBuffer header;
        h.PackToDb(header);
        if (!out.writeDbPM(header, pm, log)) {
            log.LogError("Failed to write local file header struct.");
            return false;
        }
        if (!out.writeSbPM(name, pm, log)) {
            log.LogError(m_name ? "Failed to write modified filename." : "Failed to write unmodified filename.");
            return false;
        }
        if (!out.writeDbPM(extra, pm, log)) {
            log.LogError("Failed to write unmodified lfh extra field.");
            return false;
        }
    }
    MemDataObjSource src;
    src.setSource64(*data, info.m_dataOffset, info.m_centralDir.m_compressedSize);
    int64_t copied = 0;
    // A short copy counts as failure even if the copy itself reports success, since the headers
    // promise the full compressed size.
    if (!src.copyToOutputPM(out, copied, pm, log) || copied != info.m_centralDir.m_compressedSize) {
        log.LogError("Failed to write compressed data to output.");
        return false;
    }
    // The flag left in the header promises a descriptor right after the data, so it must be
    // written here, before the next entry begins.
    if (keepDescriptor && !writeDataDescriptor(out, pm, log)) {
        log.LogError("Failed to write the data descriptor.");
        return false;
    }
    setAccessibleFlag(true);
    return true;
}

// Sizes of 8 bytes when the local header written before it has a zip64
// field (APPNOTE 4.3.9.2), else of 4.
bool ZipEntryMapped::writeDataDescriptor(_lvOutput& out, ProgressMonitor* pm, LogBase& log) {
    const ZipEntryInfo& info = *m_info;
    const LVZ_DirectoryEntry2& d = info.m_centralDir;
    bool zip64 = false;
    // Looking at the stored extra area is enough: a header rebuilt for a new name loses only its
    // Unicode Path field, so a zip64 field there is also in the copy.
    if (info.m_localHeader.m_extraLen) {
        MemoryData* data = archiveData();
        const int64_t extraPos = info.m_localHeaderOffset + LVZ_FileHeader2::kFixedSize + info.m_localHeader.m_nameLen;
        const unsigned char* p = data ? data->getMemData64(extraPos, info.m_localHeader.m_extraLen, log) : nullptr;
        if (!p) return false;
        ExtraFieldWalker walker(p, info.m_localHeader.m_extraLen);
        uint16_t id = 0, size = 0;
        const unsigned char* field = nullptr;
        while (!zip64 && walker.next(id, field, size)) zip64 = id == kExtraZip64;
    }
    // Signature, CRC, compressed size, uncompressed size: 16 bytes with 4-byte sizes, 24 with
    // 8-byte ones. The sizes stand in the opposite order to those of a zip64 field.
    DataBuffer record;
    putLe32(record, kDataDescriptorSig);
    putLe32(record, d.m_crc32);
    if (zip64) {
        putLe64(record, uint64_t(d.m_compressedSize));
        putLe64(record, uint64_t(d.m_uncompressedSize));
    } else {
        putLe32(record, uint32_t(d.m_compressedSize));
        putLe32(record, uint32_t(d.m_uncompressedSize));
    }
    return out.writeDbPM(record, pm, log);
}

// Must follow _zipFileHeaderAndData, which records the new header offset. Changes are made to a
// copy of the stored record, so the mapped entry's own information stays as read.
bool ZipEntryMapped::_zipCentralDirEntry(_lvOutput& out, ProgressMonitor* pm, LogBase& log, bool verbose) {
    LogContextExitor ctx(log, "mapped_writeCentralDirEntry");
    if (!ensureCentralDirInfo(log)) return false;
    MemoryData* data = archiveData();
    if (!data) return false;
    const ZipEntryInfo& info = *m_info;
    LVZ_DirectoryEntry2 d = info.m_centralDir;
    d.m_localHeaderOffset = info.m_copiedLocalHeaderOffset;
    const bool keepDescriptor = info.checkByteIsTime();
    if (verbose && (d.m_flags & kFlagDataDescriptor) && !keepDescriptor)
        log.LogInfo("Not a simple central dir rewrite because a data descriptor is present.");
    // Flag and date follow the same checkByteIsTime test as the local header, so that the two
    // records agree.
    if (!keepDescriptor) d.m_flags = uint16_t(d.m_flags & ~kFlagDataDescriptor);
    if (m_dateTimeSet && !keepDescriptor) {
        d.m_modDate = m_dosDate;
        d.m_modTime = m_dosTime;
    }
    StringBuffer name, comment;
    if (m_name) {
        name.append(*m_name);
        d.m_flags |= kFlagUtf8;
        // The high byte names the host system: 0x0314 gives 3. Only DOS and OS/2 records with a
        // name beyond ASCII get a new value; other hosts keep theirs, since the external
        // attributes are read according to it.
        const uint16_t host = uint16_t(d.m_versionMadeBy >> 8);
        if ((host == kHostMsDos || host == kHostOs2) && !name.is7bit(0))
            d.m_versionMadeBy = versionMadeBy(d.m_versionMadeBy, true);
    } else {
        name.append(info.m_storedName);
    }
    // A comment set on the entry wins over the stored one, even when it is empty, which is how a
    // comment gets removed.
    if (m_comment)
        comment.append(*m_comment);
    else if (info.m_hasStoredComment)
        comment.append(info.m_storedComment);

    // The stored fields in their order, the zip64 field rebuilt for the new
    // offset in its place (or added after them), a stale Unicode Path field
    // dropped after a rename.
    const int64_t extraPos = info.m_centralDirOffset + LVZ_DirectoryEntry2::kFixedSize + info.m_centralDir.m_nameLen;
    const unsigned char* p =
        info.m_centralDir.m_extraLen ? data->getMemData64(extraPos, info.m_centralDir.m_extraLen, log) : nullptr;
    if (info.m_centralDir.m_extraLen && !p) {
        log.LogError("Unable to get Zip64 extra header data.");
        return false;
    }
    DataBuffer stored, extra, zip64;
    stored.append(p, info.m_centralDir.m_extraLen);
    // Packed after the new offset is set, since an entry can move across the 4 GiB limit in either
    // direction. If this yields nothing, a stored zip64 field simply disappears in the loop below.
    d.packZip64(zip64);
    ExtraFieldWalker walker(stored.getData2(), stored.getSize());
    uint16_t id = 0, size = 0;
    const unsigned char* field = nullptr;
    // Offset where the current field begins, its 4-byte id and size included. If the first field
    // has 5 bytes of content, it takes bytes 0 to 8 and the next one starts at 9.
    uint32_t start = 0;
    bool zip64Placed = false;
    while (walker.next(id, field, size)) {
        if (id == kExtraZip64) {
            extra.append(zip64);
            zip64Placed = true;
        } else if (!(m_name && id == kExtraUnicodePath)) {
            extra.append(stored.getData2() + start, 4u + size);
        }
        start = walker.position();
    }
    // Bytes left at the end that do not form a whole field are carried over unchanged.
    if (start < stored.getSize()) extra.append(stored.getData2() + start, stored.getSize() - start);
    if (!zip64Placed) extra.append(zip64);
    // Checked after the extra area is rebuilt, as a longer name or an added zip64 field can push a
    // length past 16 bits; the casts below would then cut it off.
    if (name.getSize() > 0xFFFF || extra.getSize() > 0xFFFF || comment.getSize() > 0xFFFF) {
        log.LogError("Entry name, extra area or comment too long for a zip record.");
        return false;
    }
    d.m_nameLen = uint16_t(name.getSize());
    d.m_extraLen = uint16_t(extra.getSize());
    d.m_commentLen = uint16_t(comment.getSize());
    DataBuffer record;
    d.PackToDb(record);
    record.append(name);
    record.append(extra);
    record.append(comment);
    if (!out.writeDbPM(record, pm, log)) {
        log.LogError("Failed to write local file header struct.");
        return false;
    }
    return true;
}
