#include "http/UploadReply.h"

#include <cstring>

#include "compress/Gzip.h"
#include "core/LogBase.h"
#include "httpengine/HttpResponseHeader.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

namespace {

// A chunk-size line is a few hex digits and maybe extensions.
constexpr unsigned kMaxLine = 4096;

bool firstLineStatus(const StringBuffer& header, int& status) {
    const char* s = header.getString();
    if (std::strncmp(s, "HTTP/", 5) != 0) return false;
    const char* sp = std::strchr(s, ' ');
    if (!sp) return false;
    status = 0;
    int digits = 0;
    for (const char* p = sp + 1; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits) status = status * 10 + (*p - '0');
    return digits == 3;
}

}  // namespace

bool uploadIsInterimReply(const StringBuffer& header) {
    int status = 0;
    return firstLineStatus(header, status) && status >= 100 && status < 200 && status != 101;
}

bool UploadReply::receive(LogBase& log) {
    if (m_used) {
        m_pending.removeHead(m_used);
        m_used = 0;
    }
    bool closed = false;
    return m_source.receiveMore(m_pending, closed, log);
}

bool UploadReply::readHeaderBlock(StringBuffer& header, const char* failMessage, LogBase& log) {
    header.clear();
    for (;;) {
        const unsigned avail = m_pending.getSize() - m_used;
        const unsigned char* data = m_pending.getData2() + m_used;
        for (unsigned i = 0; i + 3 < avail; ++i) {
            if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
                header.appendN(reinterpret_cast<const char*>(data), i + 4);
                m_used += i + 4;
                return true;
            }
        }
        if (avail > kMaxHeaderBlock) {
            log.LogError("The response header block is too large.");
            log.LogError(failMessage);
            return false;
        }
        if (!receive(log)) {
            log.LogError(failMessage);
            return false;
        }
    }
}

bool UploadReply::take(uint64_t n, DataBuffer& out, LogBase& log) {
    while (n) {
        const unsigned avail = m_pending.getSize() - m_used;
        if (avail) {
            const unsigned part = n < avail ? static_cast<unsigned>(n) : avail;
            if (!out.append(m_pending.getData2() + m_used, part)) {
                log.LogError("Out of memory for the response.");
                return false;
            }
            m_used += part;
            n -= part;
            continue;
        }
        if (!receive(log)) return false;
    }
    return true;
}

bool UploadReply::takeLine(StringBuffer& line, LogBase& log) {
    line.clear();
    for (;;) {
        const unsigned avail = m_pending.getSize() - m_used;
        const unsigned char* data = m_pending.getData2() + m_used;
        for (unsigned i = 0; i + 1 < avail; ++i) {
            if (data[i] == '\r' && data[i + 1] == '\n') {
                line.appendN(reinterpret_cast<const char*>(data), i);
                m_used += i + 2;
                return true;
            }
        }
        if (avail > kMaxLine) {
            log.LogError("A line of the response is too long.");
            return false;
        }
        if (!receive(log)) return false;
    }
}

bool UploadReply::readReply(LogBase& log) {
    LogContextExitor ctx(log, "fetchHttpResponse");
    m_status = 0;
    m_header.clear();
    m_body.clear();
    m_charset.clear();
    if (!readHeaderBlock(m_header, "Failed to receive until double-CRLF", log)) return false;
    if (log.m_verboseLogging) {
        StringBuffer shown(m_header);
        shown.trim2();
        log.LogDataSb("responseHeader", shown);
    }
    while (uploadIsInterimReply(m_header)) {
        log.LogInfo("Processing 100 CONTINUE response..");
        if (!readHeaderBlock(m_header, "Failed to receive after 100 Continue", log)) return false;
    }
    HttpResponseHeader parsed;
    if (!parsed.setRhFromStr(m_header.getString(), log) || parsed.get_StatusCode() == 0) {
        log.LogError("Received unexpected HTTP response");
        return false;
    }
    parsed.getCharset(m_charset);
    m_status = parsed.get_StatusCode();
    log.LogDataLong("responseStatusCode", m_status);
    const bool chunked = parsed.hasFieldWithValueIgnoreCaseUtf8("Transfer-Encoding", "chunked");
    // A 204, a 304 and a reply to nothing else carry no body.
    const bool noBody = m_status == 204 || m_status == 304;
    if (!noBody && !readBody(chunked, parsed.get_HasContentLength(), parsed.get_ContentLength(), log)) {
        log.LogError("Failed to fetch response data.");
        return false;
    }
    gunzipBody(log);
    return true;
}

bool UploadReply::readBody(bool chunked, bool hasLength, int64_t length, LogBase& log) {
    LogContextExitor ctx(log, "fetchResponseData");
    if (chunked) {
        if (log.m_verboseLogging) log.LogInfo("Reading chunked response...");
        return readChunked(log);
    }
    if (hasLength && length > 0) {
        log.LogDataInt64("contentLength", length);
        if (static_cast<uint64_t>(length) > kMaxBody) {
            log.LogError("The response body is too large.");
            return false;
        }
        if (!take(static_cast<uint64_t>(length), m_body, log)) {
            log.LogDataSb("responseHeader", m_header);
            log.LogError("Failed to read response data.");
            return false;
        }
        return true;
    }
    if (hasLength) return true;
    return readUntilClose(log);
}

bool UploadReply::readChunked(LogBase& log) {
    StringBuffer line;
    for (;;) {
        if (!takeLine(line, log)) {
            log.LogError("Failed to response chunk size");
            return false;
        }
        line.trim2();
        if (line.getSize() == 0) return true;
        line.chopAtFirstChar(';');
        line.trim2();
        uint64_t size = 0;
        const char* p = line.getString();
        for (; *p; ++p) {
            const char c = *p;
            const int v = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0 || size > (kMaxBody >> 4)) break;
            size = size * 16 + static_cast<unsigned>(v);
        }
        if (*p || line.getSize() == 0 || m_body.getSize() + size > kMaxBody) {
            log.LogError("Failed to response chunk size");
            return false;
        }
        if (size == 0) {
            // The trailer, if any, ends with an empty line.
            do {
                if (!takeLine(line, log)) return true;
            } while (line.getSize() != 0);
            return true;
        }
        if (!take(size, m_body, log)) {
            log.LogError("Failed to get chunked response data");
            return false;
        }
        DataBuffer crlf;
        if (!take(2, crlf, log)) {
            log.LogError("Failed to get CRLF in chunked response data");
            return false;
        }
    }
}

bool UploadReply::readUntilClose(LogBase& log) {
    if (!take(m_pending.getSize() - m_used, m_body, log)) return false;
    m_pending.clear();
    m_used = 0;
    for (;;) {
        bool closed = false;
        if (!m_source.receiveMore(m_body, closed, log)) {
            if (closed) return true;
            log.LogError("Failed to read response data");
            return false;
        }
        if (m_body.getSize() > kMaxBody) {
            log.LogError("The response body is too large.");
            return false;
        }
    }
}

void UploadReply::gunzipBody(LogBase& log) {
    if (m_body.getSize() <= 10 || m_body.byteAt(0) != 0x1F || m_body.byteAt(1) != 0x8B) return;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(m_body.getData2()), m_body.getSize());
    DataBuffer plain;
    OutputDataBuffer out(&plain);
    _lvIoParams io(nullptr);
    LogNull quiet;
    if (Gzip::unGzipSourceLimited(src, out, kMaxBody, io, 0, quiet)) {
        m_body.swapData(plain);
    } else if (log.m_verboseLogging) {
        log.LogInfo("The body begins like gzip but does not decompress; kept as received.");
    }
}
