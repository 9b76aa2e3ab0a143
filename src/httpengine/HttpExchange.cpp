// One exchange on a connection: open, send the header (and the body after a
// 100 Continue, or at once), read the final response and its body.
#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpExchange.h"
#include "httpengine/HttpRequestData.h"
#include "httpengine/HttpResult.h"
#include "net/_clsTcp.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

// Interim answers (1xx other than 101) skipped before the final one.
constexpr int kMaxInterim = 8;

bool expectsContinue(const StringBuffer& headerLines) {
    const char* p = headerLines.getString();
    const char* at = stristr(p, "\nExpect:");
    if (!at && lvStrNCompareNoCase(p, "Expect:", 7) == 0) at = p;
    if (!at) return false;
    const char* end = strchr(at + 1, '\n');
    StringBuffer line;
    line.appendN(at, end ? (unsigned)(end - at) : (unsigned)strlen(at));
    return line.containsSubstringNoCase("100-continue");
}

bool abortRequested(SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    return pm && pm->abortCheck(log);
}

}  // namespace

void HttpConnectionRc::reportStatus(HttpResult& result, ProgressMonitor* monitor, LogBase& log) {
    HttpResponseHeader& rh = result.m_responseHeader;
    if (monitor) monitor->progressInfoInt("HttpStatusCode", rh.get_StatusCode());
    log.LogDataLong("statusCode", rh.get_StatusCode());
    log.LogDataSb("statusText", rh.m_statusText);
}

bool HttpConnectionRc::receiveFinalHeader(HttpControl& control, HttpResult& result, bool& cookiesSaved,
                                          ProgressMonitor* monitor, SocketParams& sp, LogBase& log) {
    cookiesSaved = false;
    for (int interim = 0;; ++interim) {
        DataBuffer header;
        if (!readResponseHeader(control, nullptr, header, sp, log)) return false;
        if (!result.m_responseHeader.setRhFromDb(header, log)) {
            log.LogError("Failed to set response header.");
            quickCloseHttpConnection(monitor, log, false);
            return false;
        }
        if (checkSaveCookies(result, control, log, monitor)) cookiesSaved = true;
        reportStatus(result, monitor, log);
        const int status = result.m_responseHeader.get_StatusCode();
        if (status < 100 || status >= 200 || status == 101) return true;
        if (interim >= kMaxInterim) {
            log.LogError("Too many interim responses.");
            quickCloseHttpConnection(monitor, log, false);
            return false;
        }
        LogContextExitor ctx(log, "unexpected100Continue");
        if (monitor) monitor->progressInfo("HttpInfo", "Begin reading response again");
        if (abortRequested(sp, log)) return false;
        fireHttpBeginReceive(monitor);
    }
}

ProgressMonitor* HttpExchange::monitor() const { return sp.m_progressMonitor; }

bool HttpExchange::open(HttpConnectionRc& conn, int connectPort, LogBase& log) {
    sp.m_proxyResponse.clear();
    const uint32_t connectStart = Psdk::getTickCount();
    if (!conn.openHttpConnection(control, settings, host, connectPort, tls, ipv6Literal, sp, log)) {
        if (sp.m_connectFailReason == 50 && sp.m_proxyResponse.getSize())
            result.m_responseHeader.setRhFromStr(sp.m_proxyResponse.getString(), log);
        return false;
    }
    log.LogDataLong("connectTime", (int32_t)(Psdk::getTickCount() - connectStart));
    return true;
}

void HttpExchange::announce(const StringBuffer& verb, StringBuffer& header, LogBase& log) {
    ProgressMonitor* pm = monitor();
    header.setString(startLine);
    header.append(headerLines);
    if (pm) {
        StringBuffer begin(verb);
        begin.append(",");
        begin.append(target);
        pm->progressInfo("HttpRequestBegin", begin.getString());
        pm->progressInfo("RequestHeader", header.getString());
        const int64_t size =
            header.getSize() + (requestData ? requestData->computeApproxRequestDataSize(bodyKind, log) : 0);
        pm->progressInfoInt64("StartSendingRequest", size);
        if (!control.m_progressOnResponse) pm->progressReset(size + 512, log);
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("startLine", startLine);
        LogContextExitor hctx(log, "fullRequestHeader");
        log.LogDataSb("requestHeader", header);
    }
    result.setLastRequestHeader(header);
}

bool HttpExchange::awaitContinue(HttpConnectionRc& conn, bool& sendBodyNow, bool& finalHeaderRead, LogBase& log) {
    ProgressMonitor* pm = monitor();
    LogContextExitor ectx(log, "expect100Continue");
    if (pm) pm->progressInfo("HttpInfo", "Begin reading 100-continue response.");
    if (abortRequested(sp, log)) return false;
    HttpConnectionRc::fireHttpEndSend(true, pm);
    HttpConnectionRc::fireHttpBeginReceive(pm);
    DataBuffer interim;
    HttpResponseReader reader(conn, conn.m_pending);
    const HttpResponseReader::Outcome o = reader.readHeader(interim, (unsigned)control.m_readTimeoutMs, sp, log);
    HttpConnectionRc::fireHttpEndReceive(o == HttpResponseReader::kOk, pm);
    HttpResult first;
    if (o == HttpResponseReader::kOk && first.m_responseHeader.setRhFromDb(interim, log)) {
        conn.checkSaveCookies(first, control, log, pm);
        conn.reportStatus(first, pm, log);
        if (first.m_responseHeader.get_StatusCode() != 100) {
            // The server answered before the body: that is the answer.
            result.m_responseHeader.copyFrom(first.m_responseHeader);
            sendBodyNow = false;
            finalHeaderRead = true;
        }
    } else if (o == HttpResponseReader::kTimedOut) {
        log.LogInfo("Failed to receive the 100-continue response, continuing anyway...");
    } else {
        log.LogError("Failed to read the 100-continue response.");
        conn.quickCloseHttpConnection(pm, log, false);
        return false;
    }
    if (sendBodyNow) HttpConnectionRc::fireHttpBeginSend(pm);
    return true;
}

bool HttpExchange::sendBody(HttpConnectionRc& conn, bool head, bool& finished, LogBase& log) {
    ProgressMonitor* pm = monitor();
    finished = false;
    sp.m_dataReceiver = &conn;
    const bool sent =
        conn.sendRequestBody(false, bodyKind, requestData, (unsigned)control.m_readTimeoutMs, sp, settings, log);
    sp.m_dataReceiver = nullptr;
    if (sent) return true;
    finished = true;
    DataBuffer& early = conn.m_receivedWhileSending;
    LogContextExitor fctx(log, "sendRequestBody failed.");
    log.LogDataLong("numBytesReceivedWhileSending", (int32_t)early.getSize());
    HttpConnectionRc::fireHttpEndSend(false, pm);
    if (early.getSize() == 0) {
        conn.quickCloseHttpConnection(pm, log, false);
        return false;
    }
    log.LogDataQP2("responseReceivedWhileSending", early.getData2(), early.getSize() < 4096 ? early.getSize() : 4096);
    return finishEarlyAnswer(conn, head, log);
}

bool HttpExchange::finishEarlyAnswer(HttpConnectionRc& conn, bool head, LogBase& log) {
    ProgressMonitor* pm = monitor();
    const unsigned timeoutMs = (unsigned)control.m_readTimeoutMs;
    // The early answer (and what of its body arrived) is the result.
    conn.m_pending.clear();
    conn.m_pending.append(conn.m_receivedWhileSending);
    conn.m_receivedWhileSending.clear();
    DataBuffer early;
    HttpResponseReader reader(conn, conn.m_pending);
    if (reader.readHeader(early, timeoutMs, sp, log) != HttpResponseReader::kOk ||
        !result.m_responseHeader.setRhFromDb(early, log)) {
        conn.quickCloseHttpConnection(pm, log, false);
        return false;
    }
    conn.checkSaveCookies(result, control, log, pm);
    conn.reportStatus(result, pm, log);
    OutputDataBuffer sink(&responseBody);
    uint64_t got = 0;
    const HttpBodyFraming f =
        HttpResponseReader::framing(result.m_responseHeader.get_StatusCode(), head, result.m_responseHeader);
    reader.readBody(f, &sink, 0xFFFFFFF0ull, timeoutMs, sp, got, log);
    conn.quickCloseHttpConnection(pm, log, false);
    const int status = result.m_responseHeader.get_StatusCode();
    if (status < 300) return conn.checkRequiredContentType(control, result, pm, log);
    if (status == 407) {
        log.LogError("Proxy authentication failed or not satisfied.");
        return false;
    }
    return true;
}

bool HttpExchange::sendHeader(HttpConnectionRc& conn, const StringBuffer& header, LogBase& log) {
    ProgressMonitor* pm = monitor();
    HttpConnectionRc::fireHttpBeginSend(pm);
    if (conn.sendRequestHeader(header, (unsigned)control.m_readTimeoutMs, sp, settings, log)) return true;
    HttpConnectionRc::fireHttpEndSend(false, pm);
    conn.m_sendFailed = true;
    return false;
}

bool HttpExchange::receiveHeader(HttpConnectionRc& conn, bool& cookiesSaved, LogBase& log) {
    ProgressMonitor* pm = monitor();
    if (pm) {
        HttpConnectionRc::fireHttpEndSend(true, pm);
        pm->progressInfo("HttpInfo", "Begin reading response");
        if (abortRequested(sp, log)) return false;
    }
    HttpConnectionRc::fireHttpBeginReceive(pm);
    if (conn.m_receivedWhileSending.getSize()) {
        // What arrived while the body went out comes before what followed.
        conn.m_receivedWhileSending.append(conn.m_pending);
        conn.m_pending.clear();
        conn.m_pending.append(conn.m_receivedWhileSending);
        conn.m_receivedWhileSending.clear();
    }
    if (conn.receiveFinalHeader(control, result, cookiesSaved, pm, sp, log)) return true;
    HttpConnectionRc::fireHttpEndReceive(false, pm);
    return false;
}

bool HttpExchange::receiveBody(HttpConnectionRc& conn, bool head, int status, LogBase& log) {
    ProgressMonitor* pm = monitor();
    if (head) {
        // Whatever the header says, a HEAD answer has no body to keep.
        conn.readResponseBody(control, result, true, nullptr, true, true, sp, log);
        return true;
    }
    std::unique_ptr<OutputFile> file;
    OutputDataBuffer memory(&responseBody);
    _lvOutput* out = &memory;
    if (control.m_streamResponseBodyPath.getSize()) {
        log.LogDataSb("streamResponseBodyPath", control.m_streamResponseBodyPath);
        file.reset(OutputFile::createFileUtf8(control.m_streamResponseBodyPath.getString(), log));
        if (!file) {
            conn.quickCloseHttpConnection(pm, log, false);
            return false;
        }
        out = file.get();
    }
    if (!conn.readResponseBody(control, result, head, out, !file, false, sp, log)) {
        HttpConnectionRc::fireHttpEndReceive(false, pm);
        return false;
    }
    if (status > 399 && responseBody.getSize() && (log.m_verboseLogging || responseBody.getSize() <= 8192)) {
        StringBuffer text;
        text.appendN((const char*)responseBody.getData2(), responseBody.getSize());
        log.LogDataSb("errResponseBody3", text);
    }
    return true;
}

bool HttpExchange::run(HttpConnectionRc& conn, LogBase& log) {
    LogContextExitor ctx(log, "fullHttpRequest");
    ProgressMonitor* pm = monitor();
    result.clearHttpResult();
    responseBody.clear();
    if (host.getSize() == 0) {
        log.LogError("No domain");
        return false;
    }
    const int connectPort = port ? port : 80;
    log.LogDataSb("domain", host);
    log.LogDataLong("port", connectPort);
    log.LogDataBool("ssl", tls);
    if (!open(conn, connectPort, log)) return false;
    if (abortRequested(sp, log)) return false;

    conn.m_readHeaderFailed = false;
    conn.m_sendFailed = false;
    StringBuffer verb(startLine);
    verb.chopAtFirstChar(' ');
    const bool head = verb.equalsIgnoreCase("HEAD");
    StringBuffer header;
    header.setSecureBuf(true);
    announce(verb, header, log);

    if (!sendHeader(conn, header, log)) return false;

    bool sendBodyNow = !head && !verb.equalsIgnoreCase("GET");
    bool finalHeaderRead = false;
    if (sendBodyNow && expectsContinue(headerLines) && !awaitContinue(conn, sendBodyNow, finalHeaderRead, log))
        return false;

    conn.m_receivedWhileSending.clear();
    bool finished = false;
    if (sendBodyNow) {
        const bool ok = sendBody(conn, head, finished, log);
        if (finished) return ok;
    }

    bool cookiesSaved = false;
    if (!finalHeaderRead && !receiveHeader(conn, cookiesSaved, log)) return false;

    const int status = result.m_responseHeader.get_StatusCode();
    if (status <= 299 && !conn.checkRequiredContentType(control, result, pm, log)) return false;
    if (!receiveBody(conn, head, status, log)) return false;
    HttpConnectionRc::fireHttpEndReceive(true, pm);
    conn.checkCloseConnection(false, control, result, pm, log);
    if (!HttpConnectionRc::checkUngzipResponse(control, responseBody, result, pm, log)) {
        log.LogError("Failed to ungzip response body.");
        return false;
    }
    if (status == 407) {
        log.LogError("Proxy authentication failed or not satisfied.");
        return false;
    }
    return true;
}
