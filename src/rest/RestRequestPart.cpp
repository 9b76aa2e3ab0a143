// The multipart part tree: selecting parts by number, and the one walk that
// writes a tree's boundaries, headers and bodies into an output.
#include "rest/RestRequestPart.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "files/ClsStream.h"
#include "rest/RestBodyCoding.h"

namespace {

// The decimal number at the start of text (0 when there is none), capped so
// that a long run of digits cannot overflow.
int leadingNumber(const char* text) {
    long n = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > 1000000) return -1;
    }
    return static_cast<int>(n);
}

bool isMultipart(const MimeHeader& header) {
    StringBuffer type;
    return header.getMimeFieldUtf8("Content-Type", type) && type.beginsWithIgnoreCase("multipart");
}

void boundaryLine(const StringBuffer& boundary, bool closing, StringBuffer& out) {
    out.clear();
    out.append("--");
    out.append(boundary);
    if (closing) out.append("--");
    out.append("\r\n");
}

}  // namespace

RestRequestPart::~RestRequestPart() { setStream(nullptr); }

void RestRequestPart::setStream(ClsStream* stream) {
    if (stream) stream->incRefCount();
    if (m_bodyStream) m_bodyStream->decRefCount();
    m_bodyStream = stream;
}

RestRequestPart* RestRequestPart::getCreatePart(std::vector<std::unique_ptr<RestRequestPart>>& list, int index) {
    if (index < 0 || index >= kMaxParts) return nullptr;
    if (static_cast<size_t>(index) >= list.size()) list.resize(static_cast<size_t>(index) + 1);
    if (!list[static_cast<size_t>(index)]) list[static_cast<size_t>(index)].reset(new (std::nothrow) RestRequestPart());
    return list[static_cast<size_t>(index)].get();
}

RestRequestPart* RestRequestPart::resolve(std::vector<std::unique_ptr<RestRequestPart>>& list, const char* selector) {
    std::vector<std::unique_ptr<RestRequestPart>>* level = &list;
    const char* s = selector;
    for (;;) {
        RestRequestPart* part = getCreatePart(*level, leadingNumber(s) - 1);
        const char* dot = std::strchr(s, '.');
        if (!part || !dot) return part;
        level = &part->m_subParts;
        s = dot + 1;
    }
}

bool RestRequestPart::hasStreamingBody() const {
    if (m_bodySource == kStream) return true;
    for (const auto& sub : m_subParts)
        if (sub && sub->hasStreamingBody()) return true;
    return false;
}

bool RestRequestPart::hasIndeterminateStreamSizes() const {
    if (m_bodySource == kStream && (!m_bodyStream || m_bodyStream->getStreamSize() < 0)) return true;
    for (const auto& sub : m_subParts)
        if (sub && sub->hasIndeterminateStreamSizes()) return true;
    return false;
}

bool RestRequestPart::writeParts(const std::vector<std::unique_ptr<RestRequestPart>>& list,
                                 const StringBuffer& boundary, const Style& style, RestPartOutput& out, _lvIoParams& p,
                                 LogBase& log, bool topLevel) {
    StringBuffer line;
    static const StringBuffer kCrlf("\r\n");
    int number = 0;
    for (const auto& part : list) {
        ++number;
        if (!part) continue;
        boundaryLine(boundary, false, line);
        if (!out.framing(line, log)) return false;
        if (!part->writePart(style, out, p, log)) {
            log.LogError(topLevel ? "Failed to render part." : "Failed to render sub-part");
            log.LogDataLong(topLevel ? "partNum" : "subPartNum", number);
            return false;
        }
        if (!out.framing(kCrlf, log)) return false;
    }
    boundaryLine(boundary, true, line);
    return out.framing(line, log);
}

bool RestRequestPart::writePart(const Style& style, RestPartOutput& out, _lvIoParams& p, LogBase& log) {
    const bool multipart = isMultipart(m_header);
    StringBuffer boundary;
    if (multipart && !m_header.getAddBoundary(boundary, log)) {
        log.LogError("Failed to add boundary.");
        return false;
    }
    RestOmitFields omit;
    omit.contentLength = omit.expect = omit.transferEncoding = true;
    const bool stream = !multipart && m_bodySource == kStream;
    if (stream) {
        // A stream is sent as read, or compressed where the output can: the
        // header must not claim a coding the bytes do not have.
        omit.contentTransferEncoding = true;
        omit.contentEncoding = !out.compressesStreams();
    }
    StringBuffer header;
    if (!RestBodyCoding::writeHeaderFields(m_header, omit, style.folding, style.httpStyle, header, log)) return false;
    header.append("\r\n");
    if (!out.framing(header, log)) return false;

    if (multipart) return writeParts(m_subParts, boundary, style, out, p, log, false);
    if (stream) {
        if (!m_bodyStream) {
            log.LogError("Body stream is null.");
            return false;
        }
        if (log.m_verboseLogging) log.LogInfo("using the stream body...");
        StringBuffer compression;
        if (out.compressesStreams()) RestBodyCoding::bodyCompression(m_header, compression, log);
        return out.streamBody(*m_bodyStream, compression, log);
    }
    DataBuffer body;
    if (m_bodySource == kText) {
        if (log.m_verboseLogging) {
            log.LogInfo("using the text body...");
            log.LogDataUint32("szTextBodyUTf8", m_textBody.getSizeUtf8());
        }
        if (!RestBodyCoding::textBodyToBinary(m_header, m_textBody, body, log)) return false;
    } else {
        if (log.m_verboseLogging) log.LogInfo("using the binary body...");
        if (!body.append(m_binaryBody)) return false;
    }
    return RestBodyCoding::encodeBody(m_header, body, p, log) && out.encodedBody(body, log);
}
