// Writing an email part tree as MIME: header fields in the email's charset,
// bodies in their transfer encodings (with SMTP dot-stuffing on request),
// sub-parts between boundary lines; and the estimates of size and cost.
#include "core/LogBase.h"
#include "core/lvStr.h"
#include "email/Email2.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeField.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"

namespace {

// The longest line of the bytes, line ends not counted.
unsigned longestLine(const DataBuffer& body) {
    unsigned longest = 0, run = 0;
    const unsigned char* p = body.getData2();
    for (unsigned i = 0, n = body.getSize(); i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r') {
            run = 0;
            continue;
        }
        if (++run > longest) longest = run;
    }
    return longest;
}

bool hasBareLineEnd(const DataBuffer& body) {
    const unsigned char* p = body.getData2();
    for (unsigned i = 0, n = body.getSize(); i < n; ++i) {
        if (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n')) return true;
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) return true;
    }
    return false;
}

void toCrLf(const DataBuffer& in, DataBuffer& out) {
    const unsigned char* p = in.getData2();
    for (unsigned i = 0, n = in.getSize(); i < n; ++i) {
        if (p[i] == '\r') {
            out.appendChar2('\r', '\n');
            if (i + 1 < n && p[i + 1] == '\n') ++i;
        } else if (p[i] == '\n') {
            out.appendChar2('\r', '\n');
        } else {
            out.appendChar(p[i]);
        }
    }
}

bool isEncodedForTransport(const StringBuffer& encoding) {
    return encoding.equalsIgnoreCase("base64") || encoding.equalsIgnoreCase("quoted-printable");
}

}  // namespace

bool Email2::writeText(const char* data, unsigned n, StringBuffer& out, _lvOutput* stream, _lvIoParams& io,
                       LogBase& log) {
    if (stream) return stream->writeBytes(data, n, io, log);
    return out.appendN(data, n);
}

bool Email2::isTextLeaf() {
    LogNull quiet;
    return m_subParts.getSize() == 0 && !isEmailAttachment(false, quiet) &&
           m_contentType.m_mediaType.beginsWithIgnoreCase("text/");
}

bool Email2::assembleMimeBody2(StringBuffer& out, _lvOutput* stream, bool dotStuff, const char* skipPrefix,
                               _lvIoParams& io, LogBase& log, int depth, bool onlyContentFields) {
    if (!isValid() || depth > kMaxDepth) return false;
    LogContextExitor ctx(log, "assembleMimeBody");
    if (log.m_verboseLogging) {
        log.LogDataSb("contentType", m_contentType.m_mediaType);
        log.LogDataSb("contentTransferEncoding", m_encoding);
    }
    const bool attachment = isEmailAttachment(false, log);
    const int emailCp = m_common ? m_common->m_charset.getCodePage() : 0;

    const StringBuffer& type = m_contentType.m_mediaType;
    if (!m_disposition.equalsIgnoreCase("attachment") && m_subParts.getSize() == 0 &&
        (type.getSize() == 0 || type.containsSubstringNoCase("text/")) && (type.getSize() == 0 || emailCp == 0) &&
        !m_body.is7bit(0) && !m_body.containsChar(0)) {
        if (type.getSize() == 0)
            setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        if (m_encoding.getSize() == 0) setContentEncodingNonRecursive("quoted-printable", log);
    }
    if (isMultipartAlternative()) m_header.removeMimeField("Content-Transfer-Encoding", true);
    // A sub-part list needs a boundary to be read back at all.
    if (m_subParts.getSize() && m_contentType.m_boundary.getSize() == 0) {
        BoundaryGen::generateBoundary(m_contentType.m_boundary);
        refreshContentTypeHeader(log);
    }
    // No line of a 7bit, 8bit or binary body may pass 998 octets
    // (RFC 5322 section 2.1.1); such a body travels encoded.
    if (m_subParts.getSize() == 0 && !isEncodedForTransport(m_encoding) &&
        longestLine(m_body) > MimeField::kMaxLineLength)
        setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text/") ? "quoted-printable" : "base64", log);

    const bool textLeaf = isTextLeaf();
    if (textLeaf) refreshContentTypeHeader(log);

    int cp = emailCp;
    DataBuffer converted;
    const DataBuffer* body = &m_body;
    // Text the email has no charset for is UTF-8 and is labelled so.
    bool relabel = textLeaf && cp == 0 && !m_body.is7bit(0);
    if (textLeaf && cp != 0 && cp != 65001 && m_body.getSize()) {
        const bool ok = convertFromUtf8Fully(cp, m_body, converted, log);
        // A password-encrypted body is base64 ciphertext, not HTML to repair.
        if (ok && type.beginsWithIgnoreCase("text/html") && cp != 1200 && cp != 1201 &&
            !m_header.hasField("x-original-encoding")) {
            LogContextExitor metaCtx(log, "processHtmlMeta");
            StringBuffer html;
            html.append(converted);
            _lvHtmlHelp::ensureStructure(html);
            StringBuffer metaCharset;
            _lvHtmlHelp::getCharset(html, metaCharset, nullptr);
            if (!metaCharset.equalsIgnoreCase(m_common->m_charset.getName())) {
                _lvHtmlHelp::removeCharsetMetaTag(html, log);
                _lvHtmlHelp::addCharsetMetaTag(html, m_common->m_charset.getName(), log);
            }
            converted.clear();
            converted.append(html);
        }
        // A body that does not fit is sent as UTF-8, never dropped.
        if (ok)
            body = &converted;
        else
            relabel = true;
    }
    if (relabel) {
        _lvCharset utf8;
        utf8.setByCodePage(65001);
        StringBuffer value;
        m_contentType.buildMimeHeaderValue(value, utf8, true, true, log);
        m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
        cp = 65001;
    }

    StringBuffer header;
    m_header.getMimeHeader(header, skipPrefix, cp, onlyContentFields && depth == 0, log);
    // An empty header is only the blank line; a second one would join the body.
    header.append(header.getSize() ? "\r\n\r\n" : "\r\n");
    if (stream) {
        LogContextExitor hctx(log, "writeMimeHeader", log.m_verboseLogging);
        if (!stream->writeSb(header, io, log)) return false;
    } else {
        out.append(header);
    }

    if (m_subParts.getSize()) {
        StringBuffer open("--"), close("--");
        open.append(m_contentType.m_boundary);
        open.append("\r\n");
        close.append(m_contentType.m_boundary);
        close.append("--\r\n");
        for (int i = 0; i < m_subParts.getSize(); ++i) {
            Email2* sub = getPart(i);
            if (!sub) continue;
            if (!writeText(open.getString(), open.getSize(), out, stream, io, log)) {
                if (log.m_verboseLogging) log.LogError("Failed to write boundary to output.");
                return false;
            }
            if (!sub->assembleMimeBody2(out, stream, dotStuff, skipPrefix, io, log, depth + 1, false) && stream)
                return false;
            if (!writeText("\r\n", 2, out, stream, io, log)) return false;
        }
        if (!writeText(close.getString(), close.getSize(), out, stream, io, log)) {
            if (log.m_verboseLogging) log.LogError("Failed to write boundary to output.");
            return false;
        }
        return true;
    }
    return getEncodedBody(*body, out, io, log, attachment, stream, dotStuff, textLeaf);
}

bool Email2::getEncodedBody(const DataBuffer& body, StringBuffer& out, _lvIoParams& io, LogBase& log, bool,
                            _lvOutput* stream, bool dotStuff, bool normaliseLineEnds) {
    LogContextExitor ctx(log, "getEncodedBody");
    if (body.getSize() == 0) return true;
    ContentCoding cc;
    if (m_encoding.equalsIgnoreCase("base64")) {
        if (stream) return cc.encodeBase64ToOutput(body.getData2(), body.getSize(), *stream, io, log);
        return cc.encodeBase64(body.getData2(), body.getSize(), out);
    }
    if (m_encoding.equalsIgnoreCase("quoted-printable")) {
        if (stream) return cc.encodeQpToOutput(body.getData2(), body.getSize(), *stream, io, log);
        return cc.encodeQuotedPrintable(body.getData2(), body.getSize(), out);
    }
    DataBuffer normalised;
    const DataBuffer* data = &body;
    if (normaliseLineEnds && hasBareLineEnd(body)) {
        toCrLf(body, normalised);
        data = &normalised;
    }
    if (!stream) return out.append(*data);
    if (!dotStuff) return stream->writeDb(*data, io, log);
    // SMTP dot-stuffing (RFC 5321 section 4.5.2): a line that begins with
    // '.' gets one more.
    const unsigned char* p = data->getData2();
    const unsigned n = data->getSize();
    unsigned start = 0;
    if (p[0] == '.' && !stream->writeBytes(".", 1, io, log)) return false;
    for (unsigned i = 0; i + 1 < n; ++i) {
        if (p[i] != '\n' || p[i + 1] != '.') continue;
        if (!stream->writeUBytes(p + start, i + 1 - start, io, log) || !stream->writeBytes(".", 1, io, log))
            return false;
        start = i + 1;
    }
    return stream->writeUBytes(p + start, n - start, io, log);
}

void Email2::getMimeBodyEncodedUtf8(StringBuffer& out, LogBase&) {
    out.clear();
    if (!isValid()) return;
    ContentCoding cc;
    if (m_encoding.equalsIgnoreCase("base64") ||
        (!m_encoding.equalsIgnoreCase("quoted-printable") && m_body.containsChar(0)))
        cc.encodeBase64(m_body.getData2(), m_body.getSize(), out);
    else if (m_encoding.equalsIgnoreCase("quoted-printable"))
        cc.encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), out);
    else
        out.append(m_body);
}

void Email2::getQBEncodedMimeHeader(StringBuffer& out, LogBase& log) {
    if (!isValid()) return;
    int cp = m_common ? m_common->m_charset.getCodePage() : 0;
    if (cp == 0) cp = m_header.getDetectedCP();
    m_header.getMimeHeader(out, nullptr, cp, false, log);
}

namespace {

// The bytes an encoded word carries: for utf-8 without a byte-order mark.
bool wordBytes(const unsigned char*& data, unsigned& n, const char* charset) {
    if (!data || n == 0 || !charset) return false;
    if ((!*charset || lvStrEqualsIgnoreCase(charset, "utf-8")) && n >= 3 && data[0] == 0xEF && data[1] == 0xBB &&
        data[2] == 0xBF) {
        data += 3;
        n -= 3;
    }
    return n > 0;
}

}  // namespace

void Email2::bEncodeData(const unsigned char* data, unsigned n, const char* charset, StringBuffer& out) {
    if (!wordBytes(data, n, charset)) return;
    ContentCoding cc;
    cc.bEncodeData2(data, n, *charset ? charset : "utf-8", out);
}

void Email2::qEncodeData(const unsigned char* data, unsigned n, const char* charset, StringBuffer& out) {
    if (!wordBytes(data, n, charset)) return;
    ContentCoding cc;
    cc.setQCommaToo(true);
    cc.qEncodeData2(data, n, *charset ? charset : "utf-8", out);
}

const char* Email2::encodingForCodePage(int codePage) {
    if (codePage == 20127) return "7bit";
    if ((codePage >= 932 && codePage <= 950) || (codePage >= 50220 && codePage <= 54936)) return "base64";
    return "quoted-printable";
}

void Email2::setEncodingViaCodePage(int codePage, int, LogBase& log) {
    setContentEncodingNonRecursive(encodingForCodePage(codePage), log);
}

unsigned Email2::getEmailSize(LogBase& log) {
    if (!isValid()) return 0;
    StringBuffer headerOnly;
    if (m_header.getMimeFieldUtf8("LVZ-HeaderOnly", headerOnly) && headerOnly.getSize()) {
        StringBuffer size;
        m_header.getMimeFieldUtf8("LVZ-Size", size);
        return size.uintValue();
    }
    unsigned size = m_encoding.equalsIgnoreCase("base64") ? ContentCoding::computeBase64Size(m_body.getSize(), 76)
                                                          : m_body.getSize();
    size += m_header.getMimeHeaderSize() + 4;
    if (m_subParts.getSize()) {
        const unsigned b = m_contentType.m_boundary.getSize();
        for (int i = 0; i < m_subParts.getSize(); ++i)
            if (Email2* sub = getPart(i)) size += b + 4 + sub->getEmailSize(log);
        size += b + 6;
    }
    return size;
}

unsigned Email2::getSendCost() const {
    if (!isValid() || !m_common) return 0;
    unsigned cost = m_body.getSize() + m_header.getSendCost();
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (const Email2* sub = getPart(i)) cost += sub->getSendCost();
    if (m_common->m_sendSigned) cost += 2000;
    if (m_common->m_sendEncrypted) cost = cost * 100 / 80;
    return cost;
}
