// Byte input and output of one PPMd run over a source and a sink, in 64 KiB
// blocks.
#pragma once

#include <cstddef>
#include <vector>

#include "core/LogBase.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"

// The end of input is counted so that a stream cut short ends in bounded
// time.
struct PpmdIo {
    static constexpr unsigned kBlock = 65536;
    static constexpr unsigned kReadTimeoutMs = 30000;

    _lvDataSource* src = nullptr;
    _lvOutput* out = nullptr;
    _lvIoParams* p = nullptr;
    LogBase* log = nullptr;
    std::vector<unsigned char> in;
    size_t inPos = 0;
    size_t inLen = 0;
    bool srcEnd = false;
    bool readError = false;
    unsigned pastEnd = 0;
    std::vector<unsigned char> outBuf;
    bool writeError = false;

    // A read error gives -1 just as the end of input does; readError tells them apart.
    int getByte() {
        if (inPos == inLen) {
            if (!refill()) {
                ++pastEnd;
                return -1;
            }
        }
        return in[inPos++];
    }
    // Overwrites the buffer from its start, so it may run only once inPos has reached inLen.
    bool refill() {
        unsigned empty = 0;
        while (!srcEnd && !readError) {
            unsigned got = 0;
            bool eos = false;
            if (in.empty()) in.resize(kBlock);
            if (!src->readSource(reinterpret_cast<char*>(in.data()), kBlock, got, eos, *p, kReadTimeoutMs, *log)) {
                readError = true;
                return false;
            }
            // Bytes that arrive together with the end flag are still handed out; the flag only
            // stops the next call from reading.
            srcEnd = eos || src->endOfStream();
            if (got) {
                inPos = 0;
                inLen = got;
                return true;
            }
            // A source that succeeds without data is asked again until its empty reads pass
            // kMaxEmptyReads.
            if (!srcEnd && ++empty > _lvDataSource::kMaxEmptyReads) readError = true;
        }
        return false;
    }
    void putByte(unsigned b) {
        outBuf.push_back(static_cast<unsigned char>(b));
        if (outBuf.size() >= kBlock) flush();
    }
    // putByte calls this at a full block, so a last short block needs one more call. After a
    // failed write the buffer is still emptied, which bounds its memory.
    void flush() {
        if (!writeError && !outBuf.empty() &&
            !out->writeUBytes(outBuf.data(), static_cast<unsigned>(outBuf.size()), *p, *log))
            writeError = true;
        outBuf.clear();
    }
};
