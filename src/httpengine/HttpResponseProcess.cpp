// What happens to a response after its exchange: its cookies are saved, a
// required content type is enforced, a gzip content coding is undone, and a
// text body is turned into UTF-8 for string results.
#include <memory>

#include "compress/CodecSink.h"
#include "compress/Gzip.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieMgr.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpResult.h"
#include "mime/_lvContentType.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"

namespace {

// Whether the response's content coding is gzip; the media type never
// decides (a .gz file sent as application/gzip is the file itself).
bool gzipCoded(HttpResult& result) {
    StringBuffer coding;
    result.m_responseHeader.getHeaderFieldUtf8("content-encoding", coding);
    coding.trim2();
    return coding.equalsIgnoreCase("gzip") || coding.equalsIgnoreCase("x-gzip");
}

}  // namespace

bool HttpConnectionRc::fileBeginsGzip(const char* path, int64_t offset) {
    LogNull quiet;
    XString p;
    p.setFromUtf8(path);
    int err = 0;
    std::unique_ptr<LumvekHandle> h(FileSys::openForReadOnly(p, 0, err, &quiet));
    if (!h) return false;
    DataBuffer head;
    if (offset && !h->setFilePointerAbsolute(offset, &quiet)) return false;
    return FileSys::ReadBytes(*h, 2, head, quiet) && head.getSize() == 2 && head.getData2()[0] == 0x1F &&
           head.getData2()[1] == 0x8B;
}

namespace {

// Zero bytes cannot live in text: they become spaces.
void appendNoNul(const char* p, unsigned n, StringBuffer& out) {
    for (unsigned i = 0; i < n; ++i) out.appendChar(p[i] ? p[i] : ' ');
}

void mediaType(const StringBuffer& value, StringBuffer& out) {
    out.setString(value);
    out.chopAtFirstChar(';');
    out.trim2();
}

}  // namespace

bool HttpConnectionRc::checkSaveCookies(HttpResult& result, HttpControl& control, LogBase& log,
                                        ProgressMonitor* monitor) {
    if (control.m_cookieDir.getSize() == 0 || !control.m_saveCookies) return false;
    if (!result.m_responseHeader.hasHeaderField("Set-Cookie")) return false;
    LogContextExitor ctx(log, "checkSaveCookies");
    log.LogInfo("Saving cookies...");
    log.LogDataSb("defaultCookieDomain", m_host);
    ExtPtrArray cookies;
    cookies.setOwnsObjects(true);
    result.m_responseHeader.getCookies(cookies, m_host.getString(), log);
    CookieMgr store;
    for (int i = 0; i < cookies.getSize(); ++i) {
        _lvCookie* c = static_cast<_lvCookie*>(cookies.elementAt(i));
        if (!c) continue;
        c->LogCookie(log);
        store.SaveCookie(control.m_cookieDir.getString(), &control.m_memoryCookieJars, m_host, *c, log, monitor);
    }
    return true;
}

bool HttpConnectionRc::checkRequiredContentType(HttpControl& control, HttpResult& result, ProgressMonitor* monitor,
                                                LogBase& log) {
    if (control.m_requiredContentType.getSize() == 0) return true;
    StringBuffer required, received, value;
    mediaType(control.m_requiredContentType, required);
    result.m_responseHeader.getHeaderFieldUtf8("content-type", value);
    mediaType(value, received);
    if (required.equalsIgnoreCase(received.getString())) return true;
    if (required.endsWithIgnoreCase("/xml") && received.endsWithIgnoreCase("/xml")) return true;
    if (required.endsWithIgnoreCase("/json") && received.endsWithIgnoreCase("/json")) return true;
    log.LogError("Content-Type does not match the required content type");
    log.LogDataSb("requiredContentType", required);
    log.LogDataSb("receivedContentType", received);
    cleanCloseHttpConnection(true, (unsigned)control.m_readTimeoutMs, monitor, log);
    return false;
}

bool HttpConnectionRc::checkUngzipResponse(HttpControl& control, DataBuffer& body, HttpResult& result,
                                           ProgressMonitor* monitor, LogBase& log) {
    LogContextExitor ctx(log, "checkUngzipResponse");
    if (!gzipCoded(result)) return true;
    if (body.getSize() == 0 && control.m_streamResponseBodyPath.getSize()) {
        if (!fileBeginsGzip(control.m_streamResponseBodyPath.getString(), 0)) return true;
        return unGzipFileInPlace(control.m_streamResponseBodyPath.getString(), 0, control.m_maxResponseSize, monitor,
                                 log);
    }
    if (body.getSize() <= 10) return true;
    const unsigned char* p = body.getData2();
    if (p[0] != 0x1F || p[1] != 0x8B) return true;
    log.LogInfo("decompressing GZIP response...");
    if (monitor) monitor->progressInfo("HttpInfo", "UnGzipping response data");
    // MaxResponseSize bounds what the caller gets, so the decoded bytes
    // count against it: a small body may not expand past it.
    const uint64_t maxSize = control.m_maxResponseSize;
    DataBuffer plain;
    CodecSink sink(plain, maxSize ? maxSize : CodecSink::defaultMemoryLimit());
    _lvMemoryDataSource src;
    src.initializeMemSource((const char*)p, body.getSize());
    _lvIoParams io(monitor);
    if (!Gzip::unGzipSource(src, sink, io, 0, log)) {
        if (maxSize && sink.overLimit()) logOverMaxResponseSize(maxSize, log);
        log.LogError("Failed to ungzip response data.");
        return false;
    }
    if (monitor) monitor->progressInfoInt64("UnGzippedLength", plain.getSize());
    body.takeData(plain);
    return true;
}

bool HttpConnectionRc::unGzipFileInPlace(const char* path, int64_t offset, uint64_t maxSize, ProgressMonitor* monitor,
                                         LogBase& log) {
    bool overLimit = false;
    if (Gzip::inPlaceUnGzipFile(path, offset, maxSize, overLimit, monitor, log)) return true;
    if (overLimit) logOverMaxResponseSize(maxSize, log);
    return false;
}

void HttpConnectionRc::logOverMaxResponseSize(uint64_t maxSize, LogBase& log) {
    log.LogError("Response body larger than MaxResponseSize property set by application.");
    log.LogDataInt64("MaxResponseSize", (int64_t)maxSize);
}

void HttpConnectionRc::cvRespBodyToUf8_careful(DataBuffer& body, HttpResult& result, StringBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "convertResponseBodyToUtf8");
    text.clear();
    const unsigned n = body.getSize();
    if (n == 0) return;
    if (log.m_verboseLogging) log.LogDataLong("responseBodySize", (int32_t)n);
    const unsigned char* p = body.getData2();
    EncodingConvert conv;
    DataBuffer out;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        conv.EncConvert(p[0] == 0xFF ? 1200 : 1201, 65001, p + 2, n - 2, out, log);
        appendNoNul((const char*)out.getData2(), out.getSize(), text);
        body.clear();
        return;
    }
    if (log.m_verboseLogging) {
        log.LogInfo("Logging up to 2048 bytes of the response in quoted-printable format:");
        log.LogDataQP2("responseQP", p, n < 2048 ? n : 2048);
    }
    StringBuffer contentType;
    result.m_responseHeader.getHeaderFieldUtf8("Content-Type", contentType);
    log.LogDataSb("responseContentType", contentType);
    enum { kOther, kHtml, kXml, kJson } kind = kOther;
    bool isText = false;
    if (contentType.getSize()) {
        isText = lvIsTextContentType(contentType.getString());
        if (contentType.containsSubstringNoCase("html"))
            kind = kHtml;
        else if (contentType.containsSubstringNoCase("xml"))
            kind = kXml;
        else if (contentType.containsSubstringNoCase("json"))
            kind = kJson;
        if (kind != kOther) isText = true;
    } else {
        StringBuffer start;
        start.appendN((const char*)p, n < 1024 ? n : 1024);
        if (start.containsSubstring("<?xml"))
            kind = kXml;
        else if (start.containsSubstringNoCase("<!DOCTYPE HTML"))
            kind = kHtml;
        isText = kind != kOther;
    }
    StringBuffer charset;
    if (isText) {
        result.m_responseHeader.getCharset(charset);
        log.LogDataSb("responseHdrCharset", charset);
        if (charset.getSize() == 0 && kind == kJson) charset.setString("utf-8");
        if (charset.getSize() == 0 && (kind == kHtml || kind == kXml)) {
            bool high = false;
            for (unsigned i = 0; i < n && !high; ++i) high = p[i] > 127;
            if (high) {
                StringBuffer doc;
                doc.appendN((const char*)p, n < 4096 ? n : 4096);
                _lvHtmlHelp::getCharset(doc, charset, &log);
                if (kind == kHtml) log.LogDataSb("htmlCharset", charset);
            }
        }
        if (n > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            log.LogInfo("Response begins with utf-8 preamble.");
            charset.setString("utf-8");
        }
        if (charset.getSize() == 0) {
            log.LogInfo("No charset specified, assuming Windows-1252");
            charset.setString("windows-1252");
        }
        const int cp = CharsetNaming::GetCodePage_p(charset.getString());
        if (cp == 65001 || cp == 20127) {
            appendNoNul((const char*)p, n, text);
        } else {
            log.LogInfo("Converting to utf-8 charset.");
            log.LogDataLong("fromCodePage", cp);
            if (cp > 0 && conv.EncConvert(cp, 65001, p, n, out, log) && out.getSize())
                appendNoNul((const char*)out.getData2(), out.getSize(), text);
            else
                appendNoNul((const char*)p, n, text);
        }
    }
    if (text.getSize() == 0) {
        log.LogInfo("HTTP response body was binary (not text)");
        for (unsigned i = 0; i < n; ++i) text.appendChar(p[i] ? (char)p[i] : ' ');
        return;
    }
    body.clear();
}
