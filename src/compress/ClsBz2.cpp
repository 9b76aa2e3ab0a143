/*
 * Runs bzip2 compression and decompression between files and memory in any pairing. The public
 * methods are thin: each hands run() a direction, a log name, one input and one output, with null
 * for the unused choices. run() takes the object's lock, wraps the input in a data source and the
 * output in a sink, and lets a LumvekBzip2 codec move the data from one to the other. The codec is
 * a local, so no stream state outlives a call.
 */
#include "compress/ClsBz2.h"

#include <memory>
#include <new>

#include "compress/CodecSink.h"
#include "compress/LumvekBzip2.h"
#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvMemoryDataSource.h"

ClsBz2* ClsBz2::createNewCls() { return new (std::nothrow) ClsBz2(); }

// inPath and outPath win when set; otherwise the matching buffer is used, so each side needs one
// non-null argument.
bool ClsBz2::run(bool compress, const char* method, XString* inPath, DataBuffer* inBytes, XString* outPath,
                 DataBuffer* outBytes, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    _lvFileDataSource file;
    _lvMemoryDataSource memory;
    _lvDataSource* src = &memory;
    // Stays 0 for memory input: only a file gives the progress monitor a total.
    int64_t total = 0;
    if (inPath) {
        if (!file.openDataSourceFile(*inPath, m_log)) return false;
        total = file.getFileSize64(&m_log);
        file.m_consumeProgress = true;
        src = &file;
    } else {
        memory.initializeMemSource(reinterpret_cast<const char*>(inBytes->getData2()), inBytes->getSize());
    }
    std::unique_ptr<_lvOutput> sink;
    if (outPath) {
        // The output is created after the input has opened, so a missing input file returns before
        // any output file is made.
        sink.reset(OutputFile::createFileUtf8(outPath->getUtf8(), m_log));
        if (!sink) return false;
    } else {
        sink.reset(new OutputDataBuffer(outBytes));
    }
    // A negative file size counts as 0, the same total that memory input passes.
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), total < 0 ? 0 : total);
    LumvekBzip2 codec;
    // Decoding into memory stops at the process-wide memory limit.
    if (!compress) codec.setOutputLimit(outPath ? 0 : CodecSink::defaultMemoryLimit());
    const bool ok = compress ? codec.CompressStream(*src, *sink, m_log, pmp.getPm())
                             : codec.DecompressStream(*src, *sink, m_log, pmp.getPm());
    // Called on success only; a failed run leaves the progress where it stopped.
    if (ok) pmp.consumeRemaining(m_log);
    return ok;
}

bool ClsBz2::CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    return run(true, "CompressFile", &inPath, nullptr, &outPath, nullptr, progress);
}
bool ClsBz2::UncompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    return run(false, "UncompressFile", &inPath, nullptr, &outPath, nullptr, progress);
}
bool ClsBz2::CompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out) {
    return run(true, "CompressFileToMem", &inPath, nullptr, nullptr, &out, progress);
}
bool ClsBz2::UncompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out) {
    return run(false, "UncompressFileToMem", &inPath, nullptr, nullptr, &out, progress);
}
bool ClsBz2::CompressMemToFile(DataBuffer& in, XString& outPath, ProgressEvent* progress) {
    return run(true, "CompressMemToFile", nullptr, &in, &outPath, nullptr, progress);
}
bool ClsBz2::UncompressMemToFile(DataBuffer& in, XString& outPath, ProgressEvent* progress) {
    return run(false, "UncompressMemToFile", nullptr, &in, &outPath, nullptr, progress);
}
bool ClsBz2::CompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    return run(true, "CompressMemory", nullptr, &in, nullptr, &out, progress);
}
bool ClsBz2::UncompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    return run(false, "UncompressMemory", nullptr, &in, nullptr, &out, progress);
}
