// Quick requests (a verb and a URL, no body) and downloads to a file, on
// pooled connections: the web cache before and after, 401 answers, one
// retry with the method a 407 names, redirects, one retry after a lost
// keep-alive connection, and the local file's append, resume and repair.
#include <functional>
#include <memory>

#include "core/LogBase.h"
#include "httpengine/HttpCacheStore.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpExchange.h"
#include "httpengine/HttpOriginCredentials.h"
#include "httpengine/HttpRedirectRules.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpRequestLoop.h"
#include "httpengine/HttpResult.h"
#include "net/LumvekUrl.h"
#include "net/_clsTcp.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

using namespace HttpLoopRules;

namespace {

constexpr int kQuickMaxRedirects = 16;
constexpr int kDownloadMaxRedirects = 9;
constexpr uint32_t kMaxErrorBody = 8191;

bool abortRequested(SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    return pm && pm->abortCheck(log);
}

bool hasAuthorizationLine(const StringBuffer& header) { return header.containsSubstringNoCase("\nAuthorization:"); }

// Up to max bytes of the file's start.
bool readFileStart(const char* path, uint32_t max, DataBuffer& out) {
    LogNull quiet;
    XString p;
    p.setFromUtf8(path);
    int err = 0;
    std::unique_ptr<LumvekHandle> h(FileSys::openForReadOnly(p, 0, err, &quiet));
    return h && FileSys::ReadBytes(*h, max, out, quiet);
}

int64_t fileSize(const char* path, bool& ok) {
    LogNull quiet;
    return FileSys::fileSizeUtf8_64(path, &quiet, ok);
}

// One exchange of a pass, on the connection and URL of that pass.
using PassExchange = std::function<bool(HttpConnectionRc& conn, UrlObject& url)>;

HttpRequestLoop::Style quickStyle(int maxRedirects, const char* authFailText) {
    return HttpRequestLoop::Style{
        maxRedirects,
        /*authFailIsAnswer=*/true,
        /*closeWhenAsked=*/false,
        /*dropUnknownAnswer=*/true,
        /*logRedirectUrl=*/false,
        authFailText,
        "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections..",
        "Set the BasicAuth property to explicitly request Basic authentication",
        "Failed to get redirect URL.",
        "Redirect count is greater than the limit, no longer following redirects.",
    };
}

const HttpRequestLoop::Style kQuickStyle = quickStyle(kQuickMaxRedirects, "computeAuthorization failed (3).");
const HttpRequestLoop::Style kDownloadStyle = quickStyle(kDownloadMaxRedirects, "computeAuthorization failed (1).");

// The passes of one quick request or download, each on the connection the
// source gives for the pass's URL.
class QuickRequestLoop : public HttpRequestLoop {
public:
    QuickRequestLoop(HttpConnectionRc* first, HttpConnectionSource& source, UrlObject& url, const char* verb,
                     bool headNeverRedirected, HttpControl& control, HttpResult& result, const Style& style,
                     const PassExchange& exchange, ProgressMonitor* pm, LogBase& log)
        : HttpRequestLoop(first, control, nullptr, url.m_host, url.m_tls, result, style, pm, log), m_source(source),
          m_url(url), m_verb(verb), m_headNeverRedirected(headNeverRedirected), m_exchange(exchange) {
        if (url.m_login.getSize()) m_creds.enterHop(url.m_host, url.m_tls, url.m_login, url.m_password, log);
    }

protected:
    bool exchange(HttpConnectionRc& conn, bool, LogBase&) override {
        const bool ok = m_exchange(conn, m_url);
        conn.m_lastUsedTicks = Psdk::getTickCount();
        if (!ok) {
            if (m_redirectCount) m_result.m_failed = true;
            return false;
        }
        if (inHandshake()) conn.m_pendingAuth.secureClear();
        return true;
    }
    void challengeTarget(StringBuffer& verb, StringBuffer& uri, LogBase&) override {
        verb.setString(m_verb);
        uri.setString(m_url.m_path);
        if (m_url.m_query.getSize()) {
            uri.appendChar('?');
            uri.append(m_url.m_query);
        }
    }
    bool tlsNow() const override { return m_url.m_tls; }
    void currentUrl(StringBuffer& url, LogBase&) override { url.setString(m_url.m_fullUrl); }
    bool headNeverRedirected() override {
        return m_headNeverRedirected && StringBuffer(m_verb).equalsIgnoreCase("HEAD");
    }
    bool moveTo(const StringBuffer& newUrl, int, LogBase& log) override {
        m_result.clearHttpResult();
        StringBuffer formerHost(m_url.m_host);
        m_url.clearUrlObj();
        if (!m_url.loadUrlUtf8(newUrl.getString(), log) || m_url.m_host.getSize() == 0)
            return failRedirect("Redirect URL is invalid.", log);
        replaceConnection(nullptr);
        UrlObject scratch;
        HttpConnectionRc* next = m_source.getHttpConnectionRcByUrl(newUrl.getString(), scratch, true, log);
        if (!next) return failRedirect("Unable to get a new HTTP connection object for redirection.", log);
        replaceConnection(next);
        if (!m_url.m_host.equalsIgnoreCase(formerHost)) {
            log.LogInfo("Redirecting to a different host...");
            log.LogDataSb("formerHost", formerHost);
            log.LogDataSb("newHost", m_url.m_host);
        }
        m_creds.enterHop(m_url.m_host, m_url.m_tls, m_url.m_login, m_url.m_password, log);
        return true;
    }

private:
    HttpConnectionSource& m_source;
    UrlObject& m_url;
    const char* m_verb;
    bool m_headNeverRedirected;
    const PassExchange& m_exchange;
};

// The download's file, which looks at the answer before its first byte
// lands: a success replaces an existing file that is not appended to (it
// stays as it was until then, so an error answer loses nothing), a whole
// file (200) to a resumed download replaces what was there, and a partial
// one must start where the local file ends.
class DownloadSink : public _lvOutput {
public:
    DownloadSink(OutputFile& file, HttpResult& result, bool replace, bool resume, int64_t& initialSize)
        : m_file(file), m_result(result), m_replace(replace), m_resume(resume), m_initialSize(initialSize) {}
    bool rangeMismatch() const { return m_rangeMismatch; }
    // A success with no body still replaces the file.
    bool settle(LogBase& log) { return m_decided || !m_replace || decide(log); }

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override {
        if (!m_decided && !decide(log)) return false;
        return m_file.writeBytes(data, n, p, log);
    }
    bool resetOutput(LogBase& log) override {
        m_decided = false;
        return m_file.truncate(m_initialSize, log) && m_file.fseekAbsolute64(m_initialSize, log);
    }

private:
    bool decide(LogBase& log) {
        m_decided = true;
        const int status = m_result.m_responseHeader.get_StatusCode();
        if (m_replace) {
            if (status < 200 || status >= 300 || m_initialSize == 0) return true;
            m_initialSize = 0;
            return m_file.truncate(0, log) && m_file.fseekAbsolute64(0, log);
        }
        if (!m_resume || m_initialSize == 0) return true;
        if (status == 206) {
            StringBuffer range, expected("bytes ");
            m_result.m_responseHeader.getHeaderFieldUtf8("Content-Range", range);
            range.trim2();
            expected.appendInt64(m_initialSize);
            expected.appendChar('-');
            if (range.beginsWithIgnoreCase(expected.getString())) return true;
            log.LogError("The partial answer does not start where the local file ends.");
            log.LogDataSb("contentRange", range);
            m_rangeMismatch = true;
            return false;
        }
        if (status >= 200 && status < 300) {
            log.LogInfo("The server sent the whole file; it replaces the local one.");
            m_initialSize = 0;
            return m_file.truncate(0, log) && m_file.fseekAbsolute64(0, log);
        }
        return true;
    }

    OutputFile& m_file;
    HttpResult& m_result;
    bool m_replace;
    bool m_resume;
    int64_t& m_initialSize;
    bool m_decided = false;
    bool m_rangeMismatch = false;
};

}  // namespace

// The web cache's copy of a GET's answer: served as it is while fresh,
// revalidated with its ETag and date once stale.
struct HttpExchange::CachedCopy {
    StringBuffer header;
    StringBuffer etag;
    DataBuffer body;
    LumvekSysTime expiry;
    bool stale = false;
    bool revalidate = false;

    bool look(const char* url, HttpControl& control, LogBase& log) {
        return HttpConnectionRc::checkHttpCache(url, control, header, body, stale, etag, expiry, log);
    }
    bool serve(HttpControl& control, HttpResult& result, _lvOutput& out, SocketParams& sp, LogBase& log) {
        ProgressMonitor* pm = sp.m_progressMonitor;
        if (pm) pm->progressInfo("HttpCacheHit", "Returning page from cache.");
        result.m_fromCache = true;
        result.setLastRequestHeader(header);
        result.m_responseHeader.setRhFromCachedResponseHeader(header.getString(), log);
        HttpConnectionRc::checkUngzipResponse(control, body, result, pm, log);
        if (!out.writeDb(body, sp, log)) {
            log.LogError("Failed to write cached response body to output.");
            return false;
        }
        return true;
    }
    // A 304 to the revalidation: the stored body is the answer, with a new
    // expiry.
    bool refresh(const char* url, HttpControl& control, HttpResult& result, _lvOutput& out, SocketParams& sp,
                 LogBase& log) {
        LogContextExitor bctx(log, "bodyFromCache");
        log.LogInfo("Updating cache entry with new expiration.");
        result.m_responseHeader.setRhFromCachedResponseHeader(header.getString(), log);
        if (!out.resetOutput(log) || !out.writeDb(body, sp, log)) {
            log.LogError("Failed to write cached response body to output.");
            return false;
        }
        LumvekSysTime newExpiry;
        HttpConnectionRc::calcExpireDateTime(control, result, newExpiry, log);
        if (control.m_cache) control.m_cache->updateExpiration(url, newExpiry, log);
        StringBuffer when;
        newExpiry.getRfc822String(when);
        log.LogDataSb("newExpiration", when);
        result.m_fromCache = true;
        return true;
    }
};

bool HttpExchange::runQuick(HttpConnectionRc& conn, UrlObject& url, const char* verb, _lvOutput& out,
                            DataBuffer* memoryBody, LogBase& log) {
    LogContextExitor ctx(log, "quickHttpRequest");
    ProgressMonitor* pm = monitor();
    sp.initFlags();
    result.clearHttpResult();
    conn.m_readHeaderFailed = false;
    conn.m_sendFailed = false;
    control.m_renderedRequest.clear();
    log.LogData("httpVerb", verb);
    log.LogDataSb("url", url.m_fullUrl);
    if (pm) {
        StringBuffer begin(verb);
        begin.append(",");
        begin.append(url.m_fullUrl);
        pm->progressInfo("HttpRequestBegin", begin.getString());
    }
    const bool isGet = StringBuffer(verb).equalsIgnoreCase("GET");
    StringBuffer lowerUrl(url.m_fullUrl);
    lowerUrl.toLowerCase();
    if (lowerUrl.containsSubstring("about:blank")) {
        log.LogInfo("Skipping about:blank");
        return true;
    }
    if (control.m_maxUrlLen > 0 && url.m_fullUrl.getSize() > (unsigned)control.m_maxUrlLen) {
        log.LogError("URL is longer than the maximum allowed length.");
        log.LogDataLong("maxUrlLen", control.m_maxUrlLen);
        return false;
    }

    CachedCopy cached;
    if (isGet && control.m_cacheControl.m_fetchFromCache && !control.m_renderOnly &&
        cached.look(url.m_fullUrl.getString(), control, log)) {
        if (!cached.stale) return cached.serve(control, result, out, sp, log);
        cached.revalidate = true;
    }

    setTarget(url.m_host, url.m_port, url.m_tls, url.m_ipv6);
    bool cookiesSaved = false;
    StringBuffer header;
    bool rendered = false;
    if (!quickPasses(conn, url, verb, cached, out, memoryBody, header, cookiesSaved, rendered, log)) return false;
    if (rendered) return true;

    const int status = result.m_responseHeader.get_StatusCode();
    if (isGet && control.m_cacheControl.m_updateCache && (!cookiesSaved || control.m_allowCookieResponseCaching) &&
        (status == 200 || status == 204)) {
        if (memoryBody)
            HttpConnectionRc::updateNewCache(control, result, *memoryBody, url.m_fullUrl.getString(),
                                             hasAuthorizationLine(header), log);
    }
    conn.checkCloseConnection(false, control, result, pm, log);
    if (cached.revalidate && status == 304)
        return cached.refresh(url.m_fullUrl.getString(), control, result, out, sp, log);
    return true;
}

bool HttpExchange::quickPasses(HttpConnectionRc& conn, UrlObject& url, const char* verb, const CachedCopy& cached,
                               _lvOutput& out, DataBuffer* memoryBody, StringBuffer& header, bool& cookiesSaved,
                               bool& rendered, LogBase& log) {
    ProgressMonitor* pm = monitor();
    const bool isHead = StringBuffer(verb).equalsIgnoreCase("HEAD");
    bool proxyRetried = false;
    auto retryWithProxyMethod = [&]() {
        HttpLoopRules::learnProxyAuthMethod(result, conn, settings, "proxyAuthMethodRequired2", log);
        log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method.");
        proxyRetried = true;
        result.clearHttpResult();
    };
    for (;;) {
        if (!control.m_renderOnly) {
            sp.m_proxyResponse.clear();
            if (!conn.openHttpConnection(control, settings, host, port, tls, ipv6Literal, sp, log)) {
                if (sp.m_connectFailReason == 50 && sp.m_proxyResponse.getSize())
                    result.m_responseHeader.setRhFromStr(sp.m_proxyResponse.getString(), log);
                if (result.m_responseHeader.get_StatusCode() != 407 || proxyRetried) return false;
                retryWithProxyMethod();
                continue;
            }
            if (abortRequested(sp, log)) return false;
        }
        header.clear();
        const bool revalidate = cached.revalidate;
        if (!HttpRequestBuilder::buildQuickRequest(
                url.m_fullUrl.getString(), url.m_host, url.m_ipv6, url.m_tls, url.m_port, verb, url.m_path.getString(),
                url.m_query.getSize() ? url.m_query.getString() : nullptr, control, settings,
                conn.m_pendingAuth.getSize() ? conn.m_pendingAuth.getString() : nullptr, result, revalidate,
                revalidate ? cached.etag.getString() : nullptr, revalidate ? &cached.expiry : nullptr, header, log,
                pm)) {
            log.LogError("Failed to build request header.");
            return false;
        }
        if (log.m_verboseLogging) {
            LogContextExitor hctx(log, "quickRequestHeader");
            log.LogDataSb("requestHeader", header);
        }
        if (pm) pm->progressInfo("RequestHeader", header.getString());
        if (control.m_renderOnly) {
            control.m_renderedRequest.setString(header);
            rendered = true;
            return true;
        }
        result.setLastRequestHeader(header);
        if (!sendHeader(conn, header, log) || !receiveHeader(conn, cookiesSaved, log)) return false;
        const int status = result.m_responseHeader.get_StatusCode();
        if (status <= 299 && !conn.checkRequiredContentType(control, result, pm, log)) return false;
        if (!conn.readResponseBody(control, result, isHead, &out, memoryBody != nullptr, false, sp, log)) {
            HttpConnectionRc::fireHttpEndReceive(false, pm);
            log.LogError("Failed to read response body.");
            conn.quickCloseHttpConnection(pm, log, false);
            return false;
        }
        HttpConnectionRc::fireHttpEndReceive(true, pm);
        if (status != 407 || proxyRetried) return true;
        retryWithProxyMethod();
        if (!out.resetOutput(log)) return false;
        conn.quickCloseHttpConnection(pm, log, false);
    }
}

bool HttpConnectionRc::a_quickReq(HttpConnectionSource& source, const char* urlText, const char* verb,
                                  HttpControl& control, _clsTcp& settings, DataBuffer& body, HttpResult& result,
                                  SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm && control.m_resumePoint > 0) pm->progressReset(control.m_resumePoint, log);
    // Made before a connection is taken: making it may throw, and the loop
    // owns the connection's reference only once it is made.
    const PassExchange exchange = [&](HttpConnectionRc& c, UrlObject& u) {
        body.clear();
        OutputDataBuffer out(&body);
        HttpExchange quick(control, settings, result, body, sp);
        return quick.runQuick(c, u, verb, out, &body, log);
    };
    auto passes = [&](HttpConnectionRc* conn, UrlObject& url, bool& lost) {
        LogContextExitor ctx(log, "a_quickReq");
        QuickRequestLoop loop(conn, source, url, verb, true, control, result, kQuickStyle, exchange, pm, log);
        if (!loop.run(lost, log)) return false;
        return checkUngzipResponse(control, body, result, pm, log);
    };
    UrlObject url;
    HttpConnectionRc* conn = source.getHttpConnectionRcByUrl(urlText, url, false, log);
    if (!conn) return false;
    bool lost = false;
    const bool ok = passes(conn, url, lost);
    if (ok || !lost) return ok;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered3");
    url.clearUrlObj();
    conn = source.getHttpConnectionRcByUrl(urlText, url, true, log);
    if (!conn) return false;
    return passes(conn, url, lost);
}

bool HttpConnectionRc::a_quickReqToUtf8(HttpConnectionSource& source, const char* url, const char* verb,
                                        HttpControl& control, _clsTcp& settings, StringBuffer& text, HttpResult& result,
                                        SocketParams& sp, LogBase& log) {
    DataBuffer body;
    const bool ok = a_quickReq(source, url, verb, control, settings, body, result, sp, log);
    cvRespBodyToUf8_careful(body, result, text, log);
    return ok;
}

bool HttpConnectionRc::checkUngzipDownloadedFile(const char* localPath, int64_t initialSize, uint64_t maxSize,
                                                 HttpResult& result, ProgressMonitor* monitor, LogBase& log) {
    StringBuffer coding;
    result.m_responseHeader.getHeaderFieldUtf8("content-encoding", coding);
    coding.trim2();
    if (!coding.equalsIgnoreCase("gzip")) return true;
    StringBuffer path(localPath);
    if (path.endsWithIgnoreCase(".gz") || path.endsWithIgnoreCase(".tgz")) {
        log.LogInfo("Skipped ungzip because the file downloaded is a .gz/.tgz");
        return true;
    }
    LogContextExitor ctx(log, "ungzipDownloadedFile");
    if (!fileBeginsGzip(localPath, initialSize)) return true;
    return unGzipFileInPlace(localPath, initialSize, maxSize, monitor, log);
}

bool HttpConnectionRc::httpDownloadFile(UrlObject& url, HttpControl& control, _clsTcp& settings, const char* localPath,
                                        bool append, bool resume, HttpResult& result, DataBuffer& errorBody,
                                        int64_t& bytesReceived, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "httpDownloadFile");
    ProgressMonitor* pm = sp.m_progressMonitor;
    log.LogData("localFilePath", localPath);
    errorBody.clear();
    bytesReceived = 0;
    result.clearHttpResult();
    LogNull quiet;
    const bool existed = FileSys::fileExistsUtf8(localPath, &quiet, nullptr);
    log.LogDataBool("localFileAlreadyExists", existed);
    control.m_resumePoint = 0;
    int64_t initialSize = 0;
    std::unique_ptr<OutputFile> file;
    // An existing file is opened as it is: a download that replaces it
    // empties it only once a success arrives.
    const bool replace = existed && !append && !resume;
    if (!existed) {
        file.reset(append ? OutputFile::openForAppendUtf8(localPath, log) : OutputFile::createFileUtf8(localPath, log));
        if (append) log.LogInfo("opening for append.");
    } else {
        bool sized = false;
        initialSize = fileSize(localPath, sized);
        if (!sized) initialSize = 0;
        log.LogDataInt64("initialLocalFileSize", initialSize);
        if (!replace) log.LogInfo("opening for append.");
        file.reset(OutputFile::openForAppendUtf8(localPath, log));
        if (file && resume) {
            if (!sized) {
                log.LogError("Cannot resume because unable to get size of existing local file.");
                return false;
            }
            control.m_resumePoint = initialSize;
            log.LogDataInt64("resumePoint", initialSize);
            if (pm) pm->progressReset(initialSize, log);
        }
    }
    if (!file) {
        log.LogError("Failed to create or open the local file.");
        return false;
    }

    const bool savedFetch = control.m_cacheControl.m_fetchFromCache;
    const bool savedUpdate = control.m_cacheControl.m_updateCache;
    control.m_cacheControl.m_fetchFromCache = false;
    control.m_cacheControl.m_updateCache = false;
    DownloadSink sink(*file, result, replace, resume, initialSize);
    HttpExchange quick(control, settings, result, sp);
    bool ok = quick.runQuick(*this, url, "GET", sink, nullptr, log);
    if (ok && !sink.settle(log)) ok = false;
    control.m_cacheControl.m_fetchFromCache = savedFetch;
    control.m_cacheControl.m_updateCache = savedUpdate;
    // The Range belongs to this download, not to the next request.
    control.m_resumePoint = 0;
    const int status = result.m_responseHeader.get_StatusCode();
    if (sink.rangeMismatch()) {
        file->truncate(initialSize, quiet);
        file->closeHandle();
        log.LogError("httpDownloadFile failed.");
        return false;
    }
    if (status > 0 && status < 300) {
        // Closed first: the size on disk counts only what the handle has
        // written out.
        file->closeHandle();
        bool sized = false;
        const int64_t size = fileSize(localPath, sized);
        log.LogDataInt64("outputLocalFileSize", size);
        bytesReceived = initialSize ? size - initialSize : size;
        if (initialSize) log.LogDataInt64("outputLocalFileSizeIncrease", bytesReceived);
        if (ok && bytesReceived &&
            !checkUngzipDownloadedFile(localPath, initialSize, control.m_maxResponseSize, result, pm, log))
            ok = false;
    } else if (existed) {
        if (file->fileSizeViaHandle64(&quiet) > initialSize) {
            log.LogInfo("Truncating file back to original size after 3xx/4xx response.");
            if (!file->truncate(initialSize, log)) log.LogError("truncate failed.");
        }
        file->closeHandle();
    } else {
        file->closeHandle();
        bool sized = false;
        const int64_t size = fileSize(localPath, sized);
        if (size > 0) {
            log.LogDataInt64("errResponseBodySize", size);
            if (size <= kMaxErrorBody && readFileStart(localPath, (uint32_t)size, errorBody)) {
                StringBuffer text;
                text.appendN((const char*)errorBody.getData2(), errorBody.getSize());
                log.LogDataSb("errResponseBody2", text);
            }
        }
        FileSys::deleteFileUtf8(localPath, quiet);
    }
    if (!ok) log.LogError("httpDownloadFile failed.");
    return ok;
}

bool HttpConnectionRc::a_httpDownload(HttpConnectionSource& source, const char* urlText, HttpControl& control,
                                      _clsTcp& settings, const char* localPath, bool append, bool resume,
                                      HttpResult& result, DataBuffer& errorBody, int64_t& bytesReceived,
                                      SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    // Made before a connection is taken, as in a_quickReq.
    const PassExchange exchange = [&](HttpConnectionRc& c, UrlObject& u) {
        errorBody.clear();
        return c.httpDownloadFile(u, control, settings, localPath, append, resume, result, errorBody, bytesReceived, sp,
                                  log);
    };
    auto passes = [&](HttpConnectionRc* conn, UrlObject& url, bool& lost) {
        LogContextExitor ctx(log, "a_httpDownload");
        sp.initFlags();
        QuickRequestLoop loop(conn, source, url, "GET", false, control, result, kDownloadStyle, exchange, pm, log);
        const bool ok = loop.run(lost, log);
        if (!ok) log.LogError("a_httpDownload failed.");
        return ok;
    };
    UrlObject url;
    HttpConnectionRc* conn = source.getHttpConnectionRcByUrl(urlText, url, false, log);
    if (!conn) return false;
    bool lost = false;
    const bool ok = passes(conn, url, lost);
    if (ok || !lost) return ok;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered1");
    url.clearUrlObj();
    conn = source.getHttpConnectionRcByUrl(urlText, url, true, log);
    if (!conn) return false;
    return passes(conn, url, lost);
}
