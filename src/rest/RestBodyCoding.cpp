// Body bytes from text, the compression and transfer-encoding stages, form
// bodies, and the header-field writer shared by requests and parts.
#include "rest/RestBodyCoding.h"

#include <cstring>

#include "compress/Gzip.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "core/lvParamSet.h"
#include "httpengine/HttpFieldText.h"
#include "mime/MimeField.h"
#include "mime/MimeHeader.h"
#include "platform/lvIoParams.h"
#include "text/clsEncode.h"

namespace {

constexpr int kCompressionLevel = 6;
constexpr int kUtf8 = 65001;

// Form bodies to these hosts are escaped by RFC 3986 alone (a space is
// "%20"): the marketplace web service checks its signature over that form.
constexpr const char* kMarketplaceHostPrefixes[] = {"mws.amazonservices", "mws-eu.amazonservices"};

// Written first, in this order, when present.
constexpr const char* kLeadingFields[] = {
    "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Connection", "Upgrade-Insecure-Requests", "DNT"};

bool isLeadingField(const MimeField& f) {
    for (const char* name : kLeadingFields)
        if (f.nameEquals(name)) return true;
    return false;
}

void lowerTrimmedField(const MimeHeader& header, const char* name, StringBuffer& out) {
    out.clear();
    header.getMimeFieldUtf8(name, out);
    out.toLowerCase();
    out.trim2();
}

// The code page a charset name gives, 0 for UTF-8 or a name without one.
int codePageOf(const StringBuffer& charset) {
    if (charset.getSize() == 0 || charset.equalsIgnoreCase("utf-8")) return 0;
    bool known = false;
    const int cp = lvtext::charsetCodePage(charset.getString(), &known);
    return known && cp != kUtf8 ? cp : 0;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void appendPercent(unsigned char c, StringBuffer& out) {
    static const char kHex[] = "0123456789ABCDEF";
    out.appendChar('%');
    out.appendChar(kHex[c >> 4]);
    out.appendChar(kHex[c & 15]);
}

// The query-value rule: a few punctuation characters stay, a space is "+",
// an existing %XX escape passes.
void escapeFormText(const unsigned char* p, unsigned n, StringBuffer& out) {
    static const char kKept[] = "!$'()-./:<>?@_~";
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr(kKept, c)))
            out.appendChar(static_cast<char>(c));
        else if (c == ' ')
            out.appendChar('+');
        else if (c == '%' && i + 2 < n && isHex(static_cast<char>(p[i + 1])) && isHex(static_cast<char>(p[i + 2])))
            out.appendChar('%');
        else
            appendPercent(c, out);
    }
}

void escapeFormPiece(const StringBuffer& text, int codePage, bool marketplace, StringBuffer& out) {
    DataBuffer converted;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    unsigned n = text.getSize();
    if (codePage) {
        XString x;
        x.setFromUtf8(text.getString());
        if (x.getConverted_cp(codePage, converted)) {
            p = converted.getData2();
            n = converted.getSize();
        }
    }
    if (marketplace) {
        for (unsigned i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~')
                out.appendChar(static_cast<char>(c));
            else
                appendPercent(c, out);
        }
        return;
    }
    escapeFormText(p, n, out);
}

}  // namespace

void RestBodyCoding::xmlDeclaredEncoding(const char* text, unsigned n, StringBuffer& out) {
    StringBuffer head;
    head.appendN(text, n < 200 ? n : 200);
    const char* s = head.getString();
    const char* decl = std::strstr(s, "<?xml");
    const char* end = decl ? std::strstr(decl, "?>") : nullptr;
    if (!end) return;
    StringBuffer lowered;
    lowered.appendN(decl, static_cast<unsigned>(end - decl));
    lowered.toLowerCase();
    const char* enc = std::strstr(lowered.getString(), "encoding");
    if (!enc) return;
    const char* q = decl + (enc - lowered.getString()) + 8;
    while (*q == ' ' || *q == '=') ++q;
    if (*q != '"' && *q != '\'') return;
    const char quote = *q++;
    const char* close = std::strchr(q, quote);
    if (close && close < end) out.appendN(q, static_cast<unsigned>(close - q));
}

bool RestBodyCoding::textBodyToBinary(const MimeHeader& header, XString& text, DataBuffer& out, LogBase& log) {
    StringBuffer type, charset;
    lowerTrimmedField(header, "Content-Type", type);
    if (header.getSubFieldUtf8("Content-Type", "charset", charset)) {
        charset.trim2();
        if (log.m_verboseLogging) log.LogDataSb("charsetFromContentType", charset);
    } else if (type.containsSubstring("json")) {
        charset.append("utf-8");
    } else if (type.containsSubstring("xml")) {
        xmlDeclaredEncoding(text.getUtf8(), text.getSizeUtf8(), charset);
    }
    const int cp = codePageOf(charset);
    if (!cp) return out.append(text.getUtf8(), text.getSizeUtf8());
    const unsigned before = out.getSize();
    if (text.getConverted_cp(cp, out)) return true;
    out.shorten(out.getSize() - before);
    log.LogError("Failed to convert the text body to its charset.");
    log.LogDataSb("charset", charset);
    return false;
}

void RestBodyCoding::bodyCompression(const MimeHeader& header, StringBuffer& name, LogBase& log) {
    StringBuffer enc;
    lowerTrimmedField(header, "Content-Encoding", enc);
    name.clear();
    if (enc.equals("gzip") || enc.equals("deflate"))
        name.append(enc);
    else if (enc.getSize())
        log.LogDataSb("unhandledContentEncoding", enc);
}

bool RestBodyCoding::compressBody(const MimeHeader& header, DataBuffer& body, _lvIoParams& p, LogBase& log) {
    StringBuffer name;
    bodyCompression(header, name, log);
    if (name.getSize() == 0) return true;
    const bool gzip = name.equals("gzip");
    if (log.m_verboseLogging) {
        log.LogInfo(gzip ? "gzip compressing body..." : "deflate compressing body...");
        log.LogDataUint32("uncompressedSize", body.getSize());
    }
    DataBuffer out;
    const bool ok = gzip ? Gzip::gzipDb(body, kCompressionLevel, out, p.m_progressMonitor, log)
                         : LumvekDeflate::deflateDb(true, body, out, kCompressionLevel, p.m_progressMonitor, log);
    if (!ok) {
        log.LogError(gzip ? "Failed to gzip request body." : "Failed to deflate request body.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("compressedSize", out.getSize());
    if (out.getSize()) body.takeData(out);
    return true;
}

bool RestBodyCoding::transferEncodeBody(const MimeHeader& header, DataBuffer& body, LogBase& log) {
    StringBuffer enc;
    lowerTrimmedField(header, "Content-Transfer-Encoding", enc);
    if (!enc.equals("base64") && !enc.beginsWith("quot")) return true;
    if (log.m_verboseLogging) {
        log.LogInfo("encoding body...");
        log.LogDataSb("encoding", enc);
    }
    XString name, text;
    name.setFromUtf8(enc.getString());
    if (!_clsEncode::encodeBinary(name, body, text, false, log)) {
        log.LogError("Failed to encode request body.");
        log.LogDataSb("Content-Transfer-Encoding", enc);
        return false;
    }
    if (text.getSizeUtf8() == 0) return true;
    body.clear();
    return body.append(text.getUtf8(), text.getSizeUtf8());
}

bool RestBodyCoding::encodeBody(const MimeHeader& header, DataBuffer& body, _lvIoParams& p, LogBase& log) {
    return compressBody(header, body, p, log) && transferEncodeBody(header, body, log);
}

void RestBodyCoding::formUrlEncodedBody(const MimeHeader& header, const _lvParamSet& params, StringBuffer& out,
                                        LogBase& log) {
    StringBuffer host;
    header.getMimeFieldUtf8("Host", host);
    bool marketplace = false;
    for (const char* prefix : kMarketplaceHostPrefixes)
        if (host.beginsWithIgnoreCase(prefix)) marketplace = true;
    if (marketplace) log.LogInfo("This is an Amazon MWS request.");
    StringBuffer charset;
    if (header.getSubFieldUtf8("Content-Type", "charset", charset)) {
        charset.toLowerCase();
        charset.trim2();
        if (log.m_verboseLogging) log.LogDataSb("charsetFromContentType", charset);
    }
    const int cp = codePageOf(charset);
    StringBuffer name, value;
    bool first = true;
    for (int i = 0; i < params.getNumParams(); ++i) {
        name.clear();
        value.clear();
        if (!params.getParamByIndex(i, name, value) || name.getSize() == 0) continue;
        if (!first) out.appendChar('&');
        first = false;
        // Names are escaped like values: a name with "&" or "=" must not
        // make another pair.
        escapeFormPiece(name, cp, marketplace, out);
        out.appendChar('=');
        escapeFormPiece(value, cp, marketplace, out);
    }
}

void RestBodyCoding::logHeaderField(const char* name, unsigned nameLen, const StringBuffer& line, LogBase& log) {
    if (!HttpFieldText::isCredentialField(name, nameLen)) {
        log.LogDataSb("headerField", line);
        return;
    }
    StringBuffer masked;
    HttpFieldText::maskForLog(line, masked);
    log.LogDataSb("headerField", masked);
}

bool RestBodyCoding::writeHeaderFields(MimeHeader& header, const RestOmitFields& omit, bool folding, bool httpStyle,
                                       StringBuffer& out, LogBase& log) {
    MimeControl control;
    control.m_httpStyle = httpStyle;
    auto write = [&](MimeField& f) -> bool {
        if (!HttpFieldText::isSafeFieldName(f.m_mfName.getString()) ||
            !HttpFieldText::isSafeFieldText(f.m_value.getString())) {
            log.LogError("A header field name or value has a CR, LF or NUL, or the name is not a token.");
            log.LogDataSb("fieldName", f.m_mfName);
            return false;
        }
        f.m_allowFolding = folding;
        StringBuffer line;
        f.emitMfEncoded(line, kUtf8, control, log);
        if (log.m_verboseLogging) logHeaderField(f.m_mfName.getString(), f.m_mfName.getSize(), line, log);
        out.append(line);
        out.append("\r\n");
        return true;
    };
    for (const char* name : kLeadingFields) {
        MimeField* f = header.getMimeFieldByName(name);
        if (f && !write(*f)) return false;
    }
    for (int i = 0; i < header.getNumFields(); ++i) {
        MimeField* f = header.getMimeField(i);
        if (!f || isLeadingField(*f)) continue;
        if (f->nameEquals("Content-Disposition") && f->m_value.getSize() == 0) continue;
        if ((omit.contentType && f->nameEquals("Content-Type")) ||
            (omit.contentLength && f->nameEquals("Content-Length")) ||
            (omit.contentEncoding && f->nameEquals("Content-Encoding")) ||
            (omit.transferEncoding && f->nameEquals("Transfer-Encoding")) ||
            (omit.contentTransferEncoding && f->nameEquals("Content-Transfer-Encoding")) ||
            (omit.expect && f->nameEquals("Expect")))
            continue;
        if (!write(*f)) return false;
    }
    return true;
}
