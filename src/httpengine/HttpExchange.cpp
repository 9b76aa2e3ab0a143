// One exchange on a connection: open, send the header (and the body after a
// 100 Continue, or at once), read the final response and its body.
#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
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

bool HttpConnectionRc::fullHttpRequest(bool authOnly, int rqdType, const StringBuffer& host, int port, bool tls,
                                       bool ipv6Literal, HttpControl& control, _clsTcp& settings,
                                       const StringBuffer& startLine, const StringBuffer& requestTarget,
                                       const StringBuffer& headerLines, HttpRequestData* requestData,
                                       HttpResult& result, DataBuffer& responseBody, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "fullHttpRequest");
    (void)authOnly;
    ProgressMonitor* pm = sp.m_progressMonitor;
    result.clearHttpResult();
    responseBody.clear();
    if (host.getSize() == 0) {
        log.LogError("No domain");
        return false;
    }
    if (port == 0) port = 80;
    log.LogDataSb("domain", host);
    log.LogDataLong("port", port);
    log.LogDataBool("ssl", tls);
    sp.m_proxyResponse.clear();
    const uint32_t connectStart = Psdk::getTickCount();
    if (!openHttpConnection(control, settings, host, port, tls, ipv6Literal, sp, log)) {
        if (sp.m_connectFailReason == 50 && sp.m_proxyResponse.getSize())
            result.m_responseHeader.setRhFromStr(sp.m_proxyResponse.getString(), log);
        return false;
    }
    log.LogDataLong("connectTime", (int32_t)(Psdk::getTickCount() - connectStart));
    if (abortRequested(sp, log)) return false;

    m_readHeaderFailed = false;
    m_sendFailed = false;
    StringBuffer verb(startLine);
    verb.chopAtFirstChar(' ');
    const bool getOrHead = verb.equalsIgnoreCase("GET") || verb.equalsIgnoreCase("HEAD");
    const bool head = verb.equalsIgnoreCase("HEAD");
    StringBuffer header(startLine);
    header.append(headerLines);
    if (pm) {
        StringBuffer begin(verb);
        begin.append(",");
        begin.append(requestTarget);
        pm->progressInfo("HttpRequestBegin", begin.getString());
        pm->progressInfo("RequestHeader", header.getString());
        const int64_t size =
            header.getSize() + (requestData ? requestData->computeApproxRequestDataSize(rqdType, log) : 0);
        pm->progressInfoInt64("StartSendingRequest", size);
        if (!control.m_progressOnResponse) pm->progressReset(size + 512, log);
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("startLine", startLine);
        LogContextExitor hctx(log, "fullRequestHeader");
        log.LogDataSb("requestHeader", header);
    }
    result.setLastRequestHeader(header);

    const unsigned timeoutMs = (unsigned)control.m_readTimeoutMs;
    fireHttpBeginSend(pm);
    if (!sendRequestHeader(header, timeoutMs, sp, settings, log)) {
        fireHttpEndSend(false, pm);
        m_sendFailed = true;
        return false;
    }

    bool sendBody = !getOrHead;
    bool finalHeaderRead = false;
    if (sendBody && expectsContinue(headerLines)) {
        LogContextExitor ectx(log, "expect100Continue");
        if (pm) pm->progressInfo("HttpInfo", "Begin reading 100-continue response.");
        if (abortRequested(sp, log)) return false;
        fireHttpEndSend(true, pm);
        fireHttpBeginReceive(pm);
        DataBuffer interim;
        HttpResponseReader reader(*this, m_pending);
        const HttpResponseReader::Outcome o = reader.readHeader(interim, timeoutMs, sp, log);
        fireHttpEndReceive(o == HttpResponseReader::kOk, pm);
        HttpResult first;
        if (o == HttpResponseReader::kOk && first.m_responseHeader.setRhFromDb(interim, log)) {
            checkSaveCookies(first, control, log, pm);
            reportStatus(first, pm, log);
            if (first.m_responseHeader.get_StatusCode() != 100) {
                // The server answered before the body: that is the answer.
                result.m_responseHeader.copyFrom(first.m_responseHeader);
                sendBody = false;
                finalHeaderRead = true;
            }
        } else if (o == HttpResponseReader::kTimedOut) {
            log.LogInfo("Failed to receive the 100-continue response, continuing anyway...");
        } else {
            log.LogError("Failed to read the 100-continue response.");
            quickCloseHttpConnection(pm, log, false);
            return false;
        }
        if (sendBody) fireHttpBeginSend(pm);
    }

    m_receivedWhileSending.clear();
    if (sendBody) {
        sp.m_dataReceiver = this;
        const bool sent = sendRequestBody(false, rqdType, requestData, timeoutMs, sp, settings, log);
        sp.m_dataReceiver = nullptr;
        if (!sent) {
            LogContextExitor fctx(log, "sendRequestBody failed.");
            log.LogDataLong("numBytesReceivedWhileSending", (int32_t)m_receivedWhileSending.getSize());
            fireHttpEndSend(false, pm);
            if (m_receivedWhileSending.getSize() == 0) {
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            log.LogDataQP2("responseReceivedWhileSending", m_receivedWhileSending.getData2(),
                           m_receivedWhileSending.getSize() < 4096 ? m_receivedWhileSending.getSize() : 4096);
            // The early answer (and what of its body arrived) is the result.
            m_pending.clear();
            m_pending.append(m_receivedWhileSending);
            m_receivedWhileSending.clear();
            DataBuffer early;
            HttpResponseReader reader(*this, m_pending);
            if (reader.readHeader(early, timeoutMs, sp, log) != HttpResponseReader::kOk ||
                !result.m_responseHeader.setRhFromDb(early, log)) {
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            checkSaveCookies(result, control, log, pm);
            reportStatus(result, pm, log);
            OutputDataBuffer sink(&responseBody);
            uint64_t got = 0;
            const HttpBodyFraming f =
                HttpResponseReader::framing(result.m_responseHeader.get_StatusCode(), head, result.m_responseHeader);
            reader.readBody(f, &sink, 0xFFFFFFF0ull, timeoutMs, sp, got, log);
            quickCloseHttpConnection(pm, log, false);
            const int status = result.m_responseHeader.get_StatusCode();
            if (status < 300) return checkRequiredContentType(control, result, pm, log);
            if (status == 407) {
                log.LogError("Proxy authentication failed or not satisfied.");
                return false;
            }
            return true;
        }
    }

    if (!finalHeaderRead) {
        if (pm) {
            fireHttpEndSend(true, pm);
            pm->progressInfo("HttpInfo", "Begin reading response");
            if (abortRequested(sp, log)) return false;
        }
        fireHttpBeginReceive(pm);
        if (m_receivedWhileSending.getSize()) {
            m_receivedWhileSending.append(m_pending);
            m_pending.clear();
            m_pending.append(m_receivedWhileSending);
            m_receivedWhileSending.clear();
        }
        bool cookiesSaved = false;
        if (!receiveFinalHeader(control, result, cookiesSaved, pm, sp, log)) {
            fireHttpEndReceive(false, pm);
            return false;
        }
    }

    const int status = result.m_responseHeader.get_StatusCode();
    if (status <= 299 && !checkRequiredContentType(control, result, pm, log)) return false;
    if (!head) {
        std::unique_ptr<OutputFile> file;
        OutputDataBuffer memory(&responseBody);
        _lvOutput* out = &memory;
        if (control.m_streamResponseBodyPath.getSize()) {
            log.LogDataSb("streamResponseBodyPath", control.m_streamResponseBodyPath);
            file.reset(OutputFile::createFileUtf8(control.m_streamResponseBodyPath.getString(), log));
            if (!file) {
                quickCloseHttpConnection(pm, log, false);
                return false;
            }
            out = file.get();
        }
        if (!readResponseBody(control, result, head, out, !file, false, sp, log)) {
            fireHttpEndReceive(false, pm);
            return false;
        }
        if (status > 399 && responseBody.getSize() && (log.m_verboseLogging || responseBody.getSize() <= 8192)) {
            StringBuffer text;
            text.appendN((const char*)responseBody.getData2(), responseBody.getSize());
            log.LogDataSb("errResponseBody3", text);
        }
    } else {
        readResponseBody(control, result, true, nullptr, true, true, sp, log);
    }
    fireHttpEndReceive(true, pm);
    checkCloseConnection(false, control, result, pm, log);
    if (!checkUngzipResponse(control, responseBody, result, pm, log)) {
        log.LogError("Failed to ungzip response body.");
        return false;
    }
    if (status == 407) {
        log.LogError("Proxy authentication failed or not satisfied.");
        return false;
    }
    return true;
}
