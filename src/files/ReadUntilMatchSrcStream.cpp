#include "files/ReadUntilMatchSrcStream.h"

#include "core/DataBuffer.h"
#include "core/DataBufferView.h"
#include "files/ClsStream.h"
#include "core/LogBase.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvIoParams.h"

bool rumRcvToStreamN(ReadUntilMatchSrc& src, int64_t n, ClsStream& stream, unsigned maxChunk, unsigned timeoutMs,
                     _lvIoParams& p, LogBase& log) {
    const unsigned timeout = ReadUntilMatchSrc::translateTimeout(timeoutMs);
    DataBufferView* view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    if (n < 0) {
        log.LogError("The number of bytes cannot be negative.");
        return false;
    }
    if (const uint32_t held = view->getViewSize()) {
        if (static_cast<int64_t>(held) >= n) {
            const uint32_t take = static_cast<uint32_t>(n);
            const bool ok = stream.cls_writeBytes(view->getViewData(), take, p, log);
            view->addToViewIdx(take);
            return ok;
        }
        const bool ok = stream.cls_writeBytes(view->getViewData(), held, p, log);
        view->clear();
        if (!ok) return false;
        n -= held;
    }
    if (n == 0) return true;

    DataBuffer piece;
    for (;;) {
        piece.clear();
        bool endOfStream = false;
        if (!src.rumReceiveBytes(piece, maxChunk, timeout, endOfStream, p, log)) return false;
        const uint32_t got = piece.getSize();
        if (got == 0) {
            log.LogError("num bytes received = 0");
            return false;
        }
        // Bytes beyond the count stay for the next read of the source.
        const uint32_t use = static_cast<int64_t>(got) > n ? static_cast<uint32_t>(n) : got;
        if (use < got) view->append(piece.getData2() + use, got - use);
        if (!stream.cls_writeBytes(piece.getData2(), use, p, log)) return false;
        n -= use;
        if (n == 0) return true;
        if (endOfStream) {
            log.LogError("The source ended before all bytes arrived.");
            log.LogDataInt64("numBytesMissing", n);
            return false;
        }
    }
}

bool rumRcvToStreamToEnd(ReadUntilMatchSrc& src, ClsStream& stream, unsigned maxChunk, unsigned timeoutMs,
                         _lvIoParams& p, LogBase& log) {
    const unsigned timeout = ReadUntilMatchSrc::translateTimeout(timeoutMs);
    DataBufferView* view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading stream to end.");
        return false;
    }
    if (const uint32_t held = view->getViewSize()) {
        const bool ok = stream.cls_writeBytes(view->getViewData(), held, p, log);
        view->clear();
        if (!ok) return false;
    }
    DataBuffer piece;
    for (;;) {
        piece.clear();
        bool endOfStream = false;
        if (!src.rumReceiveBytes(piece, maxChunk, timeout, endOfStream, p, log)) {
            // Only the end of the source completes the transfer; a time-out,
            // an abort or a lost connection does not.
            if (endOfStream && !p.iop_hasAnyError() && !p.iop_wasAborted(log) && !p.iop_timedOut()) return true;
            log.LogError("Failed to receive to the end of the stream.");
            return false;
        }
        if (piece.getSize() == 0) return true;
        if (!stream.cls_writeBytes(piece.getData2(), piece.getSize(), p, log)) return false;
        if (endOfStream) return true;
    }
}
