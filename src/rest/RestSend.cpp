// Sending REST requests: the frame of every send method, the one resend on
// a new connection, "Expect: 100-continue", and bodies held in memory
// (bytes, text, form-URL-encoded, multipart).
#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "rest/ClsRest.h"
#include "rest/RestRequestFrame.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// A server that ignores "Expect: 100-continue" gets the body after this
// wait (RFC 9110 section 10.1.1 lets a client stop waiting).
constexpr unsigned kContinueWaitMs = 1000;
// Bodies go to the connection in pieces of this size: at 2048 bytes a
// 1 GiB upload took 4.8 times curl's time, at 64 KiB 1.8 times.
constexpr unsigned kSendPiece = 65536;
// Cap for the part of a JSON or XML body that goes to the verbose log.
constexpr unsigned kLoggedBodyMax = 8192;

// Clears first, because sendHeadForBody uses one buffer for several tags in a row.
void retryName(int number, StringBuffer& out) {
    out.clear();
    out.append(number);
}

}  // namespace

// ---- The frame of a request method ----

void ClsRest::beginRequest(XString& path, StringBuffer& pathOut, bool fullRequest, LogBase& log) {
    // Works on a copy, so the application's path keeps its form. The path is checked and logged
    // before applyPathParams works on the copy. The two log buffers are emptied because sending
    // only ever appends to them.
    pathOut.setString(path.getUtf8());
    checkPathWarning(pathOut, log);
    logMaskedPath("uriPath", pathOut, log);
    m_debugRequest.clear();
    m_requestLogText.clear();
    m_fullRequestInProgress = fullRequest;
    applyPathParams(pathOut);
}

// p_ and sp come from LV_REST_REQUEST and the return from LV_REST_END, so each public send method
// below needs the pair around its call.
bool ClsRest::SendReqNoBody(XString& verb, XString& path, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqNoBody", false);
    const bool ok = sendReqNoBody(verb.getUtf8(), p_, sp, m_log);
    LV_REST_END(ok);
}

// The two false arguments mean that a Content-Transfer-Encoding field is not held back and that
// the bytes still have to be encoded if the header asks for it.
bool ClsRest::SendReqBinaryBody(XString& verb, XString& path, DataBuffer& body, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqBinaryBody", false);
    const bool ok = sendReqBody(verb.getUtf8(), p_, false, false, body, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SendReqBd(XString& verb, XString& path, ClsBinData& body, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqBd", false);
    // Held until the method returns, since sendReqBody reads m_data in place through a reference.
    // A change from another thread in the middle could make the bytes differ from the announced
    // length.
    CritSecExitor bd(&body);
    const bool ok = sendReqBody(verb.getUtf8(), p_, false, false, body.m_data, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SendReqStringBody(XString& verb, XString& path, XString& body, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqStringBody", false);
    const bool ok = sendReqStringBody(verb.getUtf8(), p_, body, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SendReqSb(XString& verb, XString& path, ClsStringBuilder& body, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqSb", false);
    // The builder stays locked for the whole send, as its text is passed by reference.
    CritSecExitor b(&body);
    const bool ok = sendReqStringBody(verb.getUtf8(), p_, body.m_str, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SendReqFormUrlEncoded(XString& verb, XString& path, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqFormUrlEncoded", false);
    const bool ok = sendReqFormUrlEncoded(verb.getUtf8(), p_, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SendReqMultipart(XString& verb, XString& path, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqMultipart", false);
    const bool ok = sendReqMultipart(verb.getUtf8(), p_, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SendReqStreamBody(XString& verb, XString& path, ClsStream& stream, ProgressEvent* progress) {
    LV_REST_REQUEST("SendReqStreamBody", false);
    const bool ok = sendReqStreamBody(verb.getUtf8(), p_, stream, sp, m_log);
    LV_REST_END(ok);
}

// ---- Repeating a step on a new connection ----

bool ClsRest::shouldRetry(SocketParams& sp, bool reusedCounts, LogBase& log) {
    // With reusedCounts, any failure on a reused connection is taken as a lost connection, since a
    // server may drop an idle one without the client having noticed. Otherwise a close must
    // actually have been seen.
    const bool lost = sp.m_connClosed || sp.m_tlsCloseNotify || (reusedCounts && m_connectionReused);
    // A plain time-out does not lead to a repeat: the server may still be working on the request,
    // and a second copy could be carried out twice.
    return lost && m_autoReconnect && !sp.m_aborted && !sp.spAbortCheck(log) && !sp.hasOnlyTimeout();
}

void ClsRest::retryDisconnect(const char* tag, SocketParams& sp, LogBase& log) {
    StringBuffer name("retryWithNewConnection");
    name.append(tag);
    LogContextExitor ctx(log, name.getString());
    // The application's Host field stays: the next head reconnects to the
    // same place.
    if (m_connection) m_connection->sockClose(true, true, 100, log, sp.m_progressMonitor, false);
    releaseConnection();
    // Clears the flags of the failed attempt; otherwise the second one would be judged by the
    // first one's close or error.
    sp.initFlags();
}

// Runs the step at most twice, and the second result is final. The step must therefore be
// repeatable as a whole, which is why the callers here pass only the sending of a head, never a
// body.
bool ClsRest::sendWithRetry(const std::function<bool()>& step, const char* tag, SocketParams& sp, LogBase& log) {
    if (step()) return true;
    if (!shouldRetry(sp, true, log)) return false;
    retryDisconnect(tag, sp, log);
    return step();
}

bool ClsRest::sendBytes(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log) {
    // Debug mode collects the request instead of sending it and needs no connection, so this test
    // comes first.
    if (m_debugMode) return m_debugRequest.append(data, n);
    if (!m_connection) {
        log.LogError("No REST connection.");
        return false;
    }
    // Tested after the connection, so even an empty body fails when there is none.
    if (n == 0) return true;
    if (m_connection->s2_sendManyBytes(data, n, kSendPiece, m_idleTimeoutMs, log, sp)) return true;
    // Part of the data may already be out, so nothing else may follow on this connection.
    releaseConnection();
    return false;
}

// ---- The head ----

bool ClsRest::sendReqHeader(const char* verb, const char* path, const char* bodyDigest, SocketParams& sp,
                            int64_t contentLength, bool resetProgress, LogBase& log) {
    log.LogDataBool("omitContentType", m_omit.contentType);
    m_headRequest = strcasecmp(verb, "HEAD") == 0;
    if (!m_omit.contentType) return sendReqHeader2(verb, path, bodyDigest, sp, contentLength, resetProgress, log);
    // Neither signed nor sent, and back in the header afterwards.
    StringBuffer type;
    m_requestHeader.getMimeFieldUtf8("Content-Type", type);
    m_requestHeader.removeMimeField("Content-Type", true);
    const bool ok = sendReqHeader2(verb, path, bodyDigest, sp, contentLength, resetProgress, log);
    // Put back after a failure too: a repeated head starts here again and must find the same
    // header.
    if (type.getSize()) m_requestHeader.addMimeField("Content-Type", type.getString(), false, log);
    return ok;
}

// True means that the body may now be sent. Up to three different steps can reconnect, tagged
// retryNum, retryNum + 1 and retryNum + 2 in the log: for 12 these are 12, 13 and 14. Callers here
// use numbers at least three apart, so a tag names one place.
bool ClsRest::sendHeadForBody(const char* verb, const char* path, const char* bodyDigest, SocketParams& sp,
                              int64_t contentLength, bool resetProgress, int retryNum, LogBase& log) {
    StringBuffer tag;
    auto head = [&]() { return sendReqHeader(verb, path, bodyDigest, sp, contentLength, resetProgress, log); };
    retryName(retryNum, tag);
    if (!sendWithRetry(head, tag.getString(), sp, log)) {
        log.LogError("Failed to send request header.");
        return false;
    }
    // Only a head that carried the field waits for the interim answer.
    if (m_debugMode || m_omit.expect || !requestHasExpect(log)) {
        // A head can be written to a connection that the peer has already closed. It is checked
        // now because the body that follows is not repeated, while a head alone can be.
        if (m_connection && !m_connection->isSock2Connected(true, log)) {
            retryName(retryNum + 2, tag);
            retryDisconnect(tag.getString(), sp, log);
            if (!head()) {
                log.LogError("Failed to send request header..");
                return false;
            }
        }
        return true;
    }
    LogContextExitor ctx(log, "readExpect100Continue");
    // The wait is shortened through the member itself: 30000 becomes 1000, while 500 stays 500.
    // Each way out must restore it, since sendBytes uses the same member for the body.
    const unsigned savedTimeout = m_idleTimeoutMs;
    m_idleTimeoutMs = savedTimeout < kContinueWaitMs ? savedTimeout : kContinueWaitMs;
    m_awaitingContinue = true;
    int status = readResponseHeader(sp, log);
    // Passes false, unlike the sending of the head: the head is already out, so a reused
    // connection alone is no reason to send it again. The connection must really be gone.
    if (status < 0 && shouldRetry(sp, false, log)) {
        retryName(retryNum + 1, tag);
        retryDisconnect(tag.getString(), sp, log);
        if (!head()) {
            m_idleTimeoutMs = savedTimeout;
            m_awaitingContinue = false;
            log.LogError("Failed to send request header.");
            return false;
        }
        status = readResponseHeader(sp, log);
    }
    m_idleTimeoutMs = savedTimeout;
    m_awaitingContinue = false;
    // Nothing came within the wait, which is no error. The flags left by that wait are cleared so
    // that they do not count against sending the body.
    if (status == 0) {
        log.LogInfo("No interim response; sending the body.");
        sp.initFlags();
        return true;
    }
    if (status == 100) return true;
    // Any other positive status is the server's final answer, for instance 417 or 401. It is read
    // and logged, and false keeps the caller from sending the body.
    if (status > 0) readExpect100ResponseBody(sp, log);
    return false;
}

// Reading the answer also takes its bytes off the connection; the content goes only to the log.
void ClsRest::readExpect100ResponseBody(SocketParams& sp, LogBase& log) {
    DataBuffer body;
    if (readResponseBody(body, nullptr, sp, log))
        log.LogDataQP2("expect100responseBody", body.getData2(), body.getSize());
}

// ---- Senders ----

bool ClsRest::sendReqNoBody(const char* verb, const char* path, SocketParams& sp, LogBase& log) {
    // Starts from omitting everything and lets single fields through again, so a Content-Length
    // left in m_requestHeader by an earlier request does not go out with a GET.
    m_omit.setAll(true);
    m_omit.contentType = false;
    StringBuffer upper(verb);
    upper.toUpperCase();
    // These two methods normally carry a body, so an explicit zero tells the server that none
    // follows. The verb is upper-cased first, so "post" is covered and goes out as "POST".
    if (upper.equals("POST") || upper.equals("PUT")) {
        setHeaderField("Content-Length", "0", log);
        m_omit.contentLength = false;
    }
    auto head = [&]() { return sendReqHeader(upper.getString(), path, "", sp, 0, true, log); };
    return sendWithRetry(head, "40", sp, log);
}

// Encodes the body if needed, announces its length, sends the head and then the bytes. bodyFinal
// says that the bytes already have their final form and must not be encoded a second time.
bool ClsRest::sendReqBody(const char* verb, const char* path, bool omitCteField, bool bodyFinal, DataBuffer& body,
                          SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqBody");
    // The caller's bytes stay as given: a repeated request encodes anew.
    DataBuffer encoded;
    const DataBuffer* toSend = &body;
    if (!bodyFinal &&
        (m_requestHeader.hasField("Content-Encoding") || m_requestHeader.hasField("Content-Transfer-Encoding"))) {
        // encodeBody changes the buffer in place, hence the copy.
        if (!encoded.append(body) || !RestBodyCoding::encodeBody(m_requestHeader, encoded, sp, log)) return false;
        toSend = &encoded;
    }
    m_omit.setAll(false);
    // The body goes out under a Content-Length, and HTTP does not allow Transfer-Encoding beside
    // it.
    m_omit.transferEncoding = true;
    m_omit.contentTransferEncoding = omitCteField;
    // Taken after encoding: 1000 bytes compressed to 300 are announced as 300. The digest below
    // covers the same encoded bytes.
    const unsigned size = toSend->getSize();
    StringBuffer length;
    length.append(size);
    setHeaderField("Content-Length", length.getString(), log);
    StringBuffer host;
    m_requestHeader.getMimeFieldUtf8("Host", host);
    log.LogDataSb("host_header", host);

    ProgressMonitor* pm = sp.m_progressMonitor;
    // Within a full request, which also reads a response, sending drives the percentage only if
    // m_percentDoneOnSend is set.
    const bool tracksSend = pm && (!m_fullRequestInProgress || m_percentDoneOnSend);
    if (tracksSend) pm->progressReset(size, log);
    StringBuffer digest;
    awsBodyDigest(toSend->getData2(), size, digest);
    if (!sendHeadForBody(verb, path, digest.getString(), sp, size, true, 12, log)) return false;
    log.LogDataLong("responseStatusCode", m_responseStatusCode);

    if (log.m_verboseLogging) {
        StringBuffer type;
        m_requestHeader.getMimeFieldUtf8("Content-Type", type);
        type.toLowerCase();
        if (type.containsSubstring("json") || type.containsSubstring("xml")) {
            if (size > kLoggedBodyMax) log.LogInfo("Logging 1st 8K of request body in QP encoding...");
            log.LogDataQP2("requestBody", toSend->getData2(), size > kLoggedBodyMax ? kLoggedBodyMax : size);
        }
    }
    if (!sendBytes(toSend->getData2(), size, sp, log)) return false;
    if (tracksSend) pm->consumeRemaining(log);
    return true;
}

// The header decides how the text becomes bytes; from there it is an ordinary body, including any
// content encoding.
bool ClsRest::sendReqStringBody(const char* verb, const char* path, XString& body, SocketParams& sp, LogBase& log) {
    DataBuffer bytes;
    if (!RestBodyCoding::textBodyToBinary(m_requestHeader, body, bytes, log)) return false;
    return sendReqBody(verb, path, false, false, bytes, sp, log);
}

bool ClsRest::sendReqFormUrlEncoded(const char* verb, const char* path, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqFormUrlEncoded");
    setHeaderField("Content-Type", "application/x-www-form-urlencoded", log);
    m_omit.setAll(true);
    m_omit.contentLength = m_omit.contentType = false;
    StringBuffer body;
    // The parameters travel in the body rather than in the path, and it is built before the head
    // because its size is announced there: "a=1&b=2" gives a Content-Length of 7.
    RestBodyCoding::formUrlEncodedBody(m_requestHeader, m_queryParams, body, log);
    StringBuffer length;
    length.append(body.getSize());
    setHeaderField("Content-Length", length.getString(), log);
    if (!sendHeadForBody(verb, path, "", sp, body.getSize(), true, 15, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("requestBody", body);
    return sendBytes(reinterpret_cast<const unsigned char*>(body.getString()), body.getSize(), sp, log);
}

// Picks one of three ways: without streams the body is rendered in memory, with streams of known
// size it is counted first and then sent, and with a stream of unknown size it goes out in chunks.
bool ClsRest::sendReqMultipart(const char* verb, const char* path, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqMultipart");
    if (!isRequestMultipart()) setHeaderField("Content-Type", "multipart/form-data", log);
    if (hasStreamingBody()) {
        if (log.m_verboseLogging) log.LogInfo("Has streaming body...");
        if (!hasIndeterminateStreamSizes()) return sendMultipartNonChunked(verb, path, sp, log);
        StringBuffer saved;
        // The application's own field is remembered, because "chunked" applies to this one send.
        // Afterwards it is removed if there was none before, or set back if it held another value,
        // whether or not the send succeeded.
        const bool had = m_requestHeader.getMimeFieldUtf8("Transfer-Encoding", saved);
        setHeaderField("Transfer-Encoding", "chunked", log);
        const bool ok = sendMultipartChunked(verb, path, sp, log);
        if (!had)
            m_requestHeader.removeMimeField("Transfer-Encoding", true);
        else if (!saved.equalsIgnoreCase("chunked"))
            setHeaderField("Transfer-Encoding", saved.getString(), log);
        return ok;
    }
    DataBuffer body;
    if (!renderMultipartBody(body, sp, log)) {
        log.LogError("Failed to render multipart body.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("szMultipartBody", body.getSize());
    // The first flag holds back a Content-Transfer-Encoding of the whole message; the second
    // leaves sendReqBody free to apply a coding named in the header.
    return sendReqBody(verb, path, true, false, body, sp, log);
}
