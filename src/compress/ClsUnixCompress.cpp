/*
 * Turns data into .Z form and back between files, memory buffers and text, and unpacks .tar.Z
 * archives. The compress, uncompress and untar methods take the object's lock, open a log context,
 * and connect a data source and an output to an LZW codec that lives only for the call. Methods
 * that read a file, apart from the untar one, hand their work as a callback to overInputFile,
 * which sets up progress and logs the verdict. Decompression, again apart from untar, goes through
 * uncompressZ, which can run twice over the same source and output.
 */
#include "compress/ClsUnixCompress.h"

#include <memory>
#include <new>
#include <sys/stat.h>

#include "compress/ClsTar.h"
#include "compress/CodecSink.h"
#include "compress/Gzip.h"
#include "compress/LumvekLzw.h"
#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

namespace {

// Gives the text after the last slash: "/data/a.txt" yields "a.txt", a path without a slash comes
// back whole, and one ending in a slash yields an empty string.
std::string finalPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a directory counts as one. A path that does not exist
// makes stat fail and gives false.
bool isDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether both paths name one existing file (so creating the output
// would destroy the input before it is read).
bool sameFile(const char* a, const char* b) {
    // Device and inode together identify a file, so hard links and symbolic links to the input are
    // caught even though the path texts differ. An output that does not exist yet makes stat fail,
    // which gives false and lets it be created.
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The output path of a file method: an existing directory gets the input's
// final name, changed by the caller's rule.
std::string outputPathFor(XString& inPath, XString& outPath, bool compress) {
    std::string out = outPath.getUtf8();
    // Any path that is not an existing directory is taken as the full output file name and used
    // unchanged.
    if (!isDirectory(out.c_str())) return out;
    std::string name = finalPart(inPath.getUtf8());
    if (compress) {
        // The suffix is added to the whole name: "/data/a.txt" compressed into "/out" becomes
        // "/out/a.txt.Z".
        name += ".Z";
    } else {
        const size_t dot = name.rfind('.');
        // Drops the last extension whatever it is, so "a.tar.Z" becomes "a.tar". A name without a
        // dot stays as it is, and so does one whose only dot comes first, such as ".Z", which
        // would otherwise become empty.
        if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    }
    return out + (out.empty() || out.back() == '/' ? "" : "/") + name;
}

}  // namespace

// Allocation failure gives null instead of an exception, so the result has to be tested before
// use.
ClsUnixCompress* ClsUnixCompress::createNewCls() { return new (std::nothrow) ClsUnixCompress(); }

// Tries LZW first and gzip second. The caller's message is logged as soon as LZW fails, so it
// stays in the log even when gzip then succeeds; the number in it differs per calling method and
// shows where the failure arose.
bool ClsUnixCompress::uncompressZ(_lvDataSource& src, _lvOutput& out, bool toMemory, const char* message,
                                  _lvIoParams& p, LogBase& log) {
    LumvekLzw lzw;
    // Only output held in memory gets the shared memory cap; output to a file passes 0. The same
    // value goes to both decoders, so the gzip attempt is bound like the LZW one.
    const uint64_t limit = toMemory ? CodecSink::defaultMemoryLimit() : 0;
    if (lzw.decompressLzwSource64(src, out, true, p, log, limit)) return true;
    log.LogError(message);
    // The failed attempt has already consumed input and may have written output. Both must go back
    // to the start, or gzip would miss its header and its data would follow leftover bytes. If the
    // output cannot be reset, gzip is not tried.
    src.rewindDataSource();
    if (!out.resetOutput(log)) return false;
    log.LogInfo("Checking to see if this is really GZip data..");
    if (!Gzip::unGzipSourceLimited(src, out, limit, p, 0, log)) return false;
    log.LogInfo("Successfully ungzipped data.");
    return true;
}

// Runs op only once the input is open, and logs the verdict itself, so callers return its result
// without logging again.
bool ClsUnixCompress::overInputFile(XString& inPath, ProgressEvent* progress,
                                    const std::function<bool(_lvFileDataSource&, _lvIoParams&)>& op) {
    _lvFileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) return false;
    // The progress total is the input's size, since the size of the output is not known
    // beforehand.
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    src.m_consumeProgress = true;
    _lvIoParams p(pmp.getPm());
    const bool ok = op(src, p);
    // Fills progress up to its end only on success; a failed run leaves it where it stopped.
    if (ok) pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

std::unique_ptr<OutputFile> ClsUnixCompress::createOutputFile(XString& inPath, const std::string& out,
                                                              const char* sameFileError) {
    if (sameFile(inPath.getUtf8(), out.c_str())) {
        m_log.LogError(sameFileError);
        return nullptr;
    }
    // The raw pointer gets an owner at once, and a failed creation passes through as null for the
    // caller to test.
    return std::unique_ptr<OutputFile>(OutputFile::createFileUtf8(out.c_str(), m_log));
}

bool ClsUnixCompress::CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    // The lock comes before the log context because m_log is shared by the object's methods.
    // Destruction runs in reverse, so the context closes while the lock is still held.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressFile");
    const std::string out = outputPathFor(inPath, outPath, true);
    m_log.LogDataX("inputFile", inPath);
    m_log.LogData("outputFile", out.c_str());
    return overInputFile(inPath, progress, [&](_lvFileDataSource& src, _lvIoParams& p) {
        // The output is created inside the callback, after the input has opened, so a missing
        // input leaves an existing output file untouched.
        std::unique_ptr<OutputFile> sink = createOutputFile(inPath, out, "The output file is the input file.");
        LumvekLzw lzw;
        return sink && lzw.compressLzwSource64(src, *sink, true, p, m_log);
    });
}

// The codec writes through the sink straight to the caller's buffer, with no second pass that
// would need a reset.
bool ClsUnixCompress::CompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressFileToMem");
    return overInputFile(inPath, progress, [&](_lvFileDataSource& src, _lvIoParams& p) {
        OutputDataBuffer sink(&out);
        LumvekLzw lzw;
        return lzw.compressLzwSource64(src, sink, true, p, m_log);
    });
}

bool ClsUnixCompress::CompressMemory(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressMemory");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    // No progress monitor is attached for in-memory input.
    _lvIoParams p;
    LumvekLzw lzw;
    const bool ok = lzw.compressLzwSource64(src, sink, true, p, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::CompressMemToFile(DataBuffer& in, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressMemToFile");
    // The output is opened first, so an unusable path fails before any compression is done.
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPath.getUtf8(), m_log));
    if (!sink) {
        logSuccessFailure(false);
        return false;
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    _lvIoParams p;
    LumvekLzw lzw;
    const bool ok = lzw.compressLzwSource64(src, *sink, true, p, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::CompressString(XString& text, XString& charset, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressString");
    DataBuffer bytes;
    // The text is turned into bytes of the given charset first, and it is those bytes that get
    // compressed. The same charset is needed to read the text back.
    if (!ClsBase::prepInputString2(charset.getUtf8(), text, bytes, true, false, m_log)) {
        m_log.LogError("Character encoding conversion failed.");
        m_log.LogDataX("Charset", charset);
        logSuccessFailure(false);
        return false;
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    OutputDataBuffer sink(&out);
    _lvIoParams p;
    LumvekLzw lzw;
    return lzw.compressLzwSource64(src, sink, true, p, m_log);
}

bool ClsUnixCompress::CompressStringToFile(XString& text, XString& charset, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressStringToFile");
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPath.getUtf8(), m_log));
    if (!sink) {
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    if (!ClsBase::prepInputString2(charset.getUtf8(), text, bytes, true, false, m_log)) {
        m_log.LogError("Character encoding conversion failed.");
        m_log.LogDataX("Charset", charset);
        logSuccessFailure(false);
        return false;
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    _lvIoParams p;
    LumvekLzw lzw;
    const bool ok = lzw.compressLzwSource64(src, *sink, true, p, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::UncompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressFile");
    const std::string out = outputPathFor(inPath, outPath, false);
    m_log.LogDataX("inPath", inPath);
    m_log.LogData("outPath", out.c_str());
    return overInputFile(inPath, progress, [&](_lvFileDataSource& src, _lvIoParams& p) {
        // Creating the output empties it: the input would be lost unread.
        std::unique_ptr<OutputFile> sink = createOutputFile(inPath, out, "Refusing to decompress a file onto itself.");
        return sink && uncompressZ(src, *sink, false, "Invalid compressed data (6)", p, m_log);
    });
}

bool ClsUnixCompress::UncompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressFileToMem");
    return overInputFile(inPath, progress, [&](_lvFileDataSource& src, _lvIoParams& p) {
        // Decompresses into a local buffer and appends to the caller's only on success. Resetting
        // the sink before the gzip attempt, or failing midway, therefore leaves the caller's
        // existing bytes alone.
        DataBuffer bytes;
        OutputDataBuffer sink(&bytes);
        return uncompressZ(src, sink, true, "Invalid compressed data (2)", p, m_log) && out.append(bytes);
    });
}

bool ClsUnixCompress::UncompressFileToString(XString& inPath, XString& charset, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressFileToString");
    m_log.LogDataX("inPath", inPath);
    m_log.LogDataX("charset", charset);
    return overInputFile(inPath, progress, [&](_lvFileDataSource& src, _lvIoParams& p) {
        DataBuffer bytes;
        OutputDataBuffer sink(&bytes);
        // Conversion to text runs only after the whole input is decompressed, and a failed
        // conversion fails the call.
        return uncompressZ(src, sink, true, "Invalid compressed data (1)", p, m_log) &&
               ClsBase::dbToXString(charset.getUtf8(), bytes, out, m_log);
    });
}

bool ClsUnixCompress::UncompressMemory(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressMemory");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    // Staged locally for the same reason as in UncompressFileToMem: out changes only after
    // decompression succeeds.
    DataBuffer bytes;
    OutputDataBuffer sink(&bytes);
    _lvIoParams p;
    const bool ok = uncompressZ(src, sink, true, "Invalid compressed data (5)", p, m_log) && out.append(bytes);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::UncompressMemToFile(DataBuffer& in, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressMemToFile");
    m_log.LogDataX("outPath", outPath);
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPath.getUtf8(), m_log));
    if (!sink) {
        logSuccessFailure(false);
        return false;
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    _lvIoParams p;
    const bool ok = uncompressZ(src, *sink, false, "Invalid compressed data (4)", p, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUnixCompress::UncompressString(DataBuffer& in, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressString");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    DataBuffer bytes;
    OutputDataBuffer sink(&bytes);
    _lvIoParams p;
    bool ok = uncompressZ(src, sink, true, "Invalid compressed data (3)", p, m_log);
    if (ok) ok = ClsBase::dbToXString(charset.getUtf8(), bytes, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Streams the decompressed bytes straight into the tar object, which serves as the codec's output,
// so no intermediate .tar file is written. It calls the LZW decoder directly and has no gzip
// fallback.
bool ClsUnixCompress::UnTarZ(XString& zPath, XString& untarDir, bool noAbsolute, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnTarZ");
    m_log.LogDataX("inPath", zPath);
    m_log.LogDataX("untarRoot", untarDir);
    m_log.LogDataBool("bNoAbsolute", noAbsolute);
    _lvFileDataSource src;
    // The short-circuit matters: the target directory is ensured only once the archive has opened.
    if (!src.openDataSourceFile(zPath, m_log) || !DirAutoCreate::ensureDirUtf8(untarDir.getUtf8(), m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    src.m_consumeProgress = true;
    _lvIoParams p(pmp.getPm());
    _clsOwner owner;
    ClsTar* tar = ClsTar::createNewCls();
    // Ownership is handed over before the null test, so the returns below need no release of their
    // own.
    owner.m_p = tar;
    if (tar == nullptr) {
        logSuccessFailure(false);
        return false;
    }
    // Both settings and the begin call must precede decompression, because entries are handled as
    // the bytes arrive.
    tar->put_NoAbsolutePaths(noAbsolute);
    tar->put_UntarFromDir(untarDir);
    tar->BeginStreamingUntar();
    LumvekLzw lzw;
    bool ok = lzw.decompressLzwSource64(src, *tar, true, p, m_log);
    if (!ok) m_log.LogError("Invalid compressed data (7)");
    // Finishing runs even after a decompression failure, to close the streaming session begun
    // above. Its error is logged only if decompression succeeded, so a bad .Z stream is not also
    // reported as an untar failure.
    if (!tar->FinishStreamingUntar(m_log)) {
        if (ok) m_log.LogError("Untar failed, possible corrupt .Z file.");
        ok = false;
    }
    if (ok) pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}
