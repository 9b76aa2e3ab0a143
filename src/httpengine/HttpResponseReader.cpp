#include "httpengine/HttpResponseReader.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/HttpConnectReply.h"
#include "net/SocketParams.h"
#include "platform/lvOutput.h"

namespace {

constexpr unsigned kReceiveSize = 65536;

// The offset just past the empty line that ends a header block: a line end
// (LF, perhaps after CR) followed by another. 0 when there is none yet.
uint32_t headerEnd(const unsigned char* p, uint32_t n, uint32_t from) {
    for (uint32_t i = from; i < n; ++i) {
        if (p[i] != '\n') continue;
        uint32_t j = i + 1;
        if (j < n && p[j] == '\r') ++j;
        if (j < n && p[j] == '\n') return j + 1;
    }
    return 0;
}

// The last coding of a Transfer-Encoding list, lower-cased.
void lastCoding(const StringBuffer& value, StringBuffer& out) {
    const char* s = value.getString();
    const char* comma = strrchr(s, ',');
    out.append(comma ? comma + 1 : s);
    out.chopAtFirstChar(';');
    out.trim2();
    out.toLowerCase();
}

}  // namespace

const char* HttpResponseReader::outcomeText(Outcome o) {
    switch (o) {
        case kOk: return "ok";
        case kTimedOut: return "The server stopped sending before the response ended.";
        case kClosed: return "The connection closed before the response ended.";
        case kTooLarge: return "The response passes a size limit.";
        case kMalformed: return "The response is malformed.";
        case kAborted: return "Aborted by the application.";
        default: return "Failed to receive the response.";
    }
}

HttpResponseReader::Outcome HttpResponseReader::fill(unsigned timeoutMs, SocketParams& sp, LogBase& log) {
    bool closed = false;
    if (m_src.receiveSome(m_pending, kReceiveSize, timeoutMs, closed, sp, log)) return kOk;
    if (sp.m_aborted) return kAborted;
    if (closed) return kClosed;
    return sp.m_timedOut ? kTimedOut : kFailed;
}

HttpResponseReader::Outcome HttpResponseReader::readHeader(DataBuffer& header, unsigned timeoutMs, SocketParams& sp,
                                                           LogBase& log) {
    header.clear();
    uint32_t searched = 0;
    for (;;) {
        const uint32_t end = headerEnd(m_pending.getData2(), m_pending.getSize(), searched);
        if (end) {
            if (end > HttpResponseHeader::kMaxHeaderBlock) return kTooLarge;
            header.append(m_pending.getData2(), end);
            m_pending.removeHead(end);
            return kOk;
        }
        if (m_pending.getSize() > HttpResponseHeader::kMaxHeaderBlock) return kTooLarge;
        // A terminator may straddle what is here and what comes next.
        searched = m_pending.getSize() > 3 ? m_pending.getSize() - 3 : 0;
        const Outcome o = fill(timeoutMs, sp, log);
        if (o != kOk) return o == kClosed && m_pending.getSize() ? kMalformed : o;
    }
}

HttpBodyFraming HttpResponseReader::framing(int status, bool headRequest, HttpResponseHeader& header) {
    HttpBodyFraming f;
    if (headRequest || (status >= 100 && status < 200) || status == 204 || status == 304) return f;
    StringBuffer te;
    if (header.getHeaderFieldUtf8("Transfer-Encoding", te)) {
        StringBuffer coding;
        lastCoding(te, coding);
        // A Content-Length beside a transfer coding is ignored, and the
        // connection is not trusted with another message.
        f.closeAfter = header.get_HasContentLength();
        if (coding.equals("chunked")) {
            f.kind = HttpBodyFraming::kChunked;
        } else {
            f.kind = HttpBodyFraming::kUntilClose;
            f.closeAfter = true;
        }
        return f;
    }
    if (header.get_HasContentLength()) {
        f.length = (uint64_t)header.get_ContentLength();
        f.kind = f.length ? HttpBodyFraming::kLength : HttpBodyFraming::kNone;
        return f;
    }
    f.kind = HttpBodyFraming::kUntilClose;
    f.closeAfter = true;
    return f;
}

HttpResponseReader::Outcome HttpResponseReader::emit(const unsigned char* p, unsigned n, _lvOutput* out,
                                                     SocketParams& sp, uint64_t& received, LogBase& log) {
    if (!n) return kOk;
    received += n;
    if (out && !out->writeUBytes(p, n, sp, log)) {
        log.LogError("Failed to write the response body to its output.");
        return kFailed;
    }
    return kOk;
}

HttpResponseReader::Outcome HttpResponseReader::readExact(uint64_t n, _lvOutput* out, unsigned timeoutMs,
                                                          SocketParams& sp, uint64_t& received, LogBase& log) {
    while (n) {
        if (m_pending.getSize() == 0) {
            const Outcome o = fill(timeoutMs, sp, log);
            if (o != kOk) return o;
        }
        const uint32_t take = (uint64_t)m_pending.getSize() < n ? m_pending.getSize() : (uint32_t)n;
        const Outcome o = emit(m_pending.getData2(), take, out, sp, received, log);
        if (o != kOk) return o;
        m_pending.removeHead(take);
        n -= take;
    }
    return kOk;
}

HttpResponseReader::Outcome HttpResponseReader::readLine(DataBuffer& line, unsigned timeoutMs, SocketParams& sp,
                                                         LogBase& log) {
    line.clear();
    for (;;) {
        const unsigned char* p = m_pending.getData2();
        const void* lf = m_pending.getSize() ? memchr(p, '\n', m_pending.getSize()) : nullptr;
        if (lf) {
            uint32_t len = (uint32_t)((const unsigned char*)lf - p);
            if (len > kMaxLine) return kTooLarge;
            const uint32_t consumed = len + 1;
            if (len && p[len - 1] == '\r') --len;
            line.append(p, len);
            m_pending.removeHead(consumed);
            return kOk;
        }
        if (m_pending.getSize() > kMaxLine) return kTooLarge;
        const Outcome o = fill(timeoutMs, sp, log);
        if (o != kOk) return o;
    }
}

HttpResponseReader::Outcome HttpResponseReader::readChunked(_lvOutput* out, uint64_t maxSize, unsigned timeoutMs,
                                                            SocketParams& sp, uint64_t& received, LogBase& log) {
    DataBuffer line;
    for (;;) {
        Outcome o = readLine(line, timeoutMs, sp, log);
        if (o != kOk) {
            log.LogError("Failed to get next chunk size.");
            return o;
        }
        uint32_t size = 0;
        if (!parseChunkSizeLine((const char*)line.getData2(), line.getSize(), 0xFFFFFFFFu, size)) {
            log.LogError("Invalid chunk size line.");
            return kMalformed;
        }
        if (size == 0) break;
        if (maxSize && received + size > maxSize) {
            log.LogError("Chunked response is too large.");
            log.LogDataInt64("maxContentLength", (int64_t)maxSize);
            log.LogDataInt64("receivedSoFar", (int64_t)received);
            return kTooLarge;
        }
        o = readExact(size, out, timeoutMs, sp, received, log);
        if (o != kOk) {
            log.LogError("Failed to read chunk data.");
            return o;
        }
        o = readLine(line, timeoutMs, sp, log);
        if (o != kOk) {
            log.LogError("Failed to read trailing CRLF after chunk.");
            return o;
        }
        if (line.getSize()) {
            log.LogError("A chunk does not end where its size says.");
            return kMalformed;
        }
    }
    // Trailer fields are read and dropped, up to the empty line.
    uint32_t trailer = 0;
    for (;;) {
        const Outcome o = readLine(line, timeoutMs, sp, log);
        if (o != kOk) {
            log.LogError("Failed to read the chunked trailer.");
            return o;
        }
        if (line.getSize() == 0) return kOk;
        trailer += line.getSize() + 2;
        if (trailer > kMaxTrailer) {
            log.LogError("The chunked trailer is too large.");
            return kTooLarge;
        }
    }
}

HttpResponseReader::Outcome HttpResponseReader::readToClose(_lvOutput* out, uint64_t maxSize, unsigned timeoutMs,
                                                            SocketParams& sp, uint64_t& received, LogBase& log) {
    const uint64_t limit = maxSize && maxSize < kMaxUntilClose ? maxSize : kMaxUntilClose;
    for (;;) {
        if (received + m_pending.getSize() > limit) return kTooLarge;
        Outcome o = emit(m_pending.getData2(), m_pending.getSize(), out, sp, received, log);
        m_pending.clear();
        if (o != kOk) return o;
        o = fill(timeoutMs, sp, log);
        // Only the peer's close ends such a body; a time-out truncates it.
        if (o == kClosed) return kOk;
        if (o != kOk) return o;
    }
}

HttpResponseReader::Outcome HttpResponseReader::readBody(const HttpBodyFraming& f, _lvOutput* out, uint64_t maxSize,
                                                         unsigned timeoutMs, SocketParams& sp, uint64_t& received,
                                                         LogBase& log) {
    received = 0;
    switch (f.kind) {
        case HttpBodyFraming::kNone: return kOk;
        case HttpBodyFraming::kLength:
            if (maxSize && f.length > maxSize) return kTooLarge;
            return readExact(f.length, out, timeoutMs, sp, received, log);
        case HttpBodyFraming::kChunked: return readChunked(out, maxSize, timeoutMs, sp, received, log);
        default: return readToClose(out, maxSize, timeoutMs, sp, received, log);
    }
}
