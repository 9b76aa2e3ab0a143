// REST full requests: send, read the response header and body, and the one
// resend and reread on a new connection; the response stream.
#include <cstdint>
#include <cstring>

#include "files/ClsStream.h"
#include "httpengine/HttpResponseHeader.h"
#include "rest/ClsRest.h"
#include "rest/RestRequestFrame.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Counted in bytes as StringBuffer::getSize gives them. Error bodies can be whole HTML pages, and
// the log needs only the start of one.
constexpr unsigned kLoggedErrorChars = 4000;

// mayResend asks this once part of an answer has arrived. The comparison ignores case, so "get"
// counts as GET, while POST, PATCH and unlisted verbs give false and are held back from a second
// send in that case.
bool isIdempotent(const char* verb) {
    for (const char* v : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"})
        if (strcasecmp(verb, v) == 0) return true;
    return false;
}

void logErrorBody(XString& text, LogBase& log) {
    StringBuffer shown;
    shown.append(text.getUtf8());
    // shorten is given the surplus, not the target length: a body of 4500 is cut by 500 and 4000
    // remain.
    if (shown.getSize() > kLoggedErrorChars) shown.shorten(shown.getSize() - kLoggedErrorChars);
    log.LogDataSb("responseBody", shown);
}

}  // namespace

// ---- Reading the response ----

bool ClsRest::fullRequestGetResponse(bool isHead, XString& out, SocketParams& sp, LogBase& log) {
    out.clear();
    // Nothing was sent in debug mode, so a read would wait for an answer that cannot come. The
    // stored header is reset so that fields of an earlier response are not taken for this one's.
    if (m_debugMode) {
        log.LogInfo("In REST debug mode, not actually reading a response. Pretending we received a 201 response.");
        m_responseStatusCode = 201;
        m_responseStatusText.setString("OK");
        m_responseHeader.reset();
        return true;
    }
    log.LogInfo("Reading response header...");
    const int status = readResponseHeader(sp, log);
    // A status of zero or less means no usable header was read. Positive values go on, error
    // statuses included.
    if (status <= 0) {
        log.LogError("Failed to read response header.");
        return false;
    }
    // An answer to HEAD may carry a Content-Length but has no body, so reading on would wait for
    // bytes that are not sent.
    if (isHead) return true;
    log.LogInfo("Reading response body ...");
    ProgressMonitor* pm = sp.m_progressMonitor;
    // In a full request the progress percentage belongs to one direction. With m_percentDoneOnSend
    // set, sendReqHeader2 has sized the monitor for the request, and resetting it here would make
    // the percentage start again.
    const bool tracksBody = pm && !(m_fullRequestInProgress && m_percentDoneOnSend);
    if (tracksBody) pm->progressReset(getContentLength(log), log);
    // Both ends of the range are included. A status outside it falls through to the in-memory
    // read, so with a range of 200 to 299 the text of a 404 reaches out and not the stream.
    if (m_responseBodyStream && status >= m_responseStreamStatusLow && status <= m_responseStreamStatusHigh) {
        const bool ok = readResponseToStream(*m_responseBodyStream, m_responseStreamAutoCharset, sp, log);
        // The body went to the stream, so out carries only a marker of the outcome. Callers that
        // pass out on will show this word in place of a body.
        out.setFromUtf8(ok ? "OK" : "FAIL");
        return ok;
    }
    DataBuffer body;
    if (!readResponseBody(body, nullptr, sp, log)) {
        log.LogError("Failed to read response body.");
        return false;
    }
    if (!responseBytesToString(body, out, log)) return false;
    if (log.m_verboseLogging && status >= 400 && !out.isEmpty()) logErrorBody(out, log);
    // Moves the monitor to its end even if the body was shorter than announced or its length was
    // unknown.
    if (tracksBody) pm->consumeRemaining(log);
    return true;
}

// Follows the same steps as fullRequestGetResponse but leaves the body as raw bytes with no
// charset conversion. It has no HEAD case, and when the body goes to the response stream, out
// stays empty.
bool ClsRest::fullRequestGetBinaryResponse(DataBuffer& out, SocketParams& sp, LogBase& log) {
    out.clear();
    // Debug mode pretends an answer here as the text forms do.
    if (m_debugMode) {
        XString ignored;
        return fullRequestGetResponse(false, ignored, sp, log);
    }
    log.LogInfo("Reading response header..");
    const int status = readResponseHeader(sp, log);
    if (status <= 0) {
        log.LogError("Failed to read response header.");
        return false;
    }
    log.LogInfo("Reading response body...");
    ProgressMonitor* pm = sp.m_progressMonitor;
    const bool tracksBody = pm && !(m_fullRequestInProgress && m_percentDoneOnSend);
    if (tracksBody) pm->progressReset(getContentLength(log), log);
    if (m_responseBodyStream && status >= m_responseStreamStatusLow && status <= m_responseStreamStatusHigh)
        return readResponseToStream(*m_responseBodyStream, m_responseStreamAutoCharset, sp, log);
    if (!readResponseBody(out, nullptr, sp, log)) {
        log.LogError("Failed to read response body.");
        return false;
    }
    if (log.m_verboseLogging && status >= 400) {
        DataBuffer copy;
        XString text;
        LogNull quiet;
        // The conversion takes its bytes by non-const reference, so it gets a copy and out keeps
        // what the server sent. It serves the log alone: its errors go to a LogNull, and a failure
        // does not change the result.
        if (copy.append(out) && responseBytesToString(copy, text, quiet)) logErrorBody(text, log);
    }
    if (tracksBody) pm->consumeRemaining(log);
    return true;
}

// ---- The sequences ----

bool ClsRest::mayResend(const char* verb, SocketParams& sp, LogBase& log) {
    if (m_debugMode || !shouldRetry(sp, true, log)) return false;
    if (isIdempotent(verb) || !m_responseBytesArrived) return true;
    log.LogInfo("Not sent again: part of the answer arrived and the method is not idempotent.");
    return false;
}

// Runs one exchange for the text forms: send, read, and after a failed read at most one more send
// and read. The send callback must build the same request each time it is called. With repeatable
// false it is called exactly once, and neither tag is used.
bool ClsRest::fullRequestWith(const std::function<bool()>& send, const char* verb, bool repeatable, const char* sendTag,
                              const char* readTag, XString& out, SocketParams& sp, LogBase& log) {
    log.LogDataBool("autoReconnect", m_autoReconnect);
    const bool sent = repeatable ? sendWithRetry(send, sendTag, sp, log) : send();
    if (!sent) return false;
    log.LogInfo("Sent request.");
    const bool isHead = strcasecmp(verb, "HEAD") == 0;
    if (log.m_verboseLogging) {
        LogContextExitor sentCtx(log, "httpRequestSent");
        // sendReqHeader2 filled m_requestLogText during the send. logHeadForDebug masks secrets
        // before the text reaches the log.
        logHeadForDebug("httpRequest", m_requestLogText, log);
        log.LogInfo("Getting response...");
    }
    if (fullRequestGetResponse(isHead, out, sp, log)) return true;
    if (!repeatable || !mayResend(verb, sp, log)) return false;
    // The old connection may still hold the rest of a broken answer, which would be read as the
    // start of the next one. It is dropped first so that the send has to connect again.
    retryDisconnect(readTag, sp, log);
    // sendReqHeader2 appends to this text, so without the clear it would hold the heads of both
    // attempts.
    m_requestLogText.clear();
    // This send is called directly and not through sendWithRetry, and the read after it is final,
    // so a failing server cannot keep the method in a loop.
    if (!send()) return false;
    log.LogInfo("Sent request.");
    return fullRequestGetResponse(isHead, out, sp, log);
}

bool ClsRest::fullRequestBody(const char* verb, const char* path, DataBuffer& body, XString& out, SocketParams& sp,
                              LogBase& log) {
    out.clear();
    // The callback holds references to body, path and sp. The body must stay alive and unchanged
    // until fullRequestWith returns, because a resend reads it again.
    auto send = [&]() {
        // An empty body takes the no-body route, so an empty DataBuffer and no body at all send
        // the same request.
        if (body.getSize() == 0) {
            log.LogInfo("Sending request with no body...");
            return sendReqNoBody(verb, path, sp, log);
        }
        log.LogInfo("Sending request with body...");
        return sendReqBody(verb, path, false, false, body, sp, log);
    };
    return fullRequestWith(send, verb, true, "B", "A", out, sp, log);
}

// Makes a single attempt with no resend. A caller that wants a second one must arrange it, as
// FullRequestNoBodyBd does.
bool ClsRest::fullRequestBodyBinaryResponse(const char* verb, const char* path, DataBuffer& body, DataBuffer& out,
                                            SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "fullRequestBodyBinary");
    out.clear();
    const bool sent =
        body.getSize() ? sendReqBody(verb, path, false, false, body, sp, log) : sendReqNoBody(verb, path, sp, log);
    if (!sent) return false;
    log.LogInfo("Sent request.");
    return fullRequestGetBinaryResponse(out, sp, log);
}

// ---- Public members ----

bool ClsRest::FullRequestNoBody(XString& verb, XString& path, ProgressEvent* progress, XString& out) {
    // The macro takes the lock and declares sp and p_, among others. p_ points into a local buffer
    // of this frame, so it is valid only until the method returns.
    LV_REST_REQUEST("FullRequestNoBody", true);
    DataBuffer none;
    const bool ok = fullRequestBody(verb.getUtf8(), p_, none, out, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::FullRequestNoBodySb(XString& verb, XString& path, ClsStringBuilder& out, ProgressEvent* progress) {
    LV_REST_REQUEST("FullRequestNoBodySb", true);
    DataBuffer none;
    XString text;
    const bool ok = fullRequestBody(verb.getUtf8(), p_, none, text, sp, m_log);
    {
        // The lock on out is taken only after the exchange, so other threads can use the object
        // while the network is busy. The inner block frees it before the closing macro logs and
        // returns.
        CritSecExitor b(&out);
        out.m_str.copyFromX(text);
    }
    LV_REST_END(ok);
}

bool ClsRest::FullRequestNoBodyBd(XString& verb, XString& path, ClsBinData& out, ProgressEvent* progress) {
    LV_REST_REQUEST("FullRequestNoBodyBd", true);
    DataBuffer none, bytes;
    bool ok = fullRequestBodyBinaryResponse(verb.getUtf8(), p_, none, bytes, sp, m_log);
    // The one resend is decided here because fullRequestBodyBinaryResponse has none. It clears
    // bytes at its start, so nothing read by the first attempt is mixed with the second answer.
    if (!ok && mayResend(verb.getUtf8(), sp, m_log)) {
        retryDisconnect("5", sp, m_log);
        ok = fullRequestBodyBinaryResponse(verb.getUtf8(), p_, none, bytes, sp, m_log);
    }
    {
        CritSecExitor bd(&out);
        // Runs on failure too, so out does not keep the content it had before the call.
        out.m_data.clear();
        out.m_data.takeData(bytes);
    }
    LV_REST_END(ok);
}

bool ClsRest::FullRequestString(XString& verb, XString& path, XString& body, ProgressEvent* progress, XString& out) {
    LV_REST_REQUEST("FullRequestString", true);
    out.clear();
    DataBuffer bytes;
    // The && keeps a body that could not be converted from being sent: the method then fails
    // before any connection is tried.
    const bool ok = RestBodyCoding::textBodyToBinary(m_requestHeader, body, bytes, m_log) &&
                    fullRequestBody(verb.getUtf8(), p_, bytes, out, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::FullRequestSb(XString& verb, XString& path, ClsStringBuilder& body, ClsStringBuilder& out,
                            ProgressEvent* progress) {
    LV_REST_REQUEST("FullRequestSb", true);
    DataBuffer bytes;
    bool converted;
    {
        // The body is locked just for the conversion. After that bytes holds its own data, so body
        // may change during the exchange and may even be the same object as out.
        CritSecExitor b(&body);
        converted = RestBodyCoding::textBodyToBinary(m_requestHeader, body.m_str, bytes, m_log);
    }
    XString text;
    const bool ok = converted && fullRequestBody(verb.getUtf8(), p_, bytes, text, sp, m_log);
    {
        CritSecExitor b(&out);
        out.m_str.copyFromX(text);
    }
    LV_REST_END(ok);
}

bool ClsRest::FullRequestBinary(XString& verb, XString& path, DataBuffer& body, ProgressEvent* progress, XString& out) {
    LV_REST_REQUEST("FullRequestBinary", true);
    const bool ok = fullRequestBody(verb.getUtf8(), p_, body, out, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::FullRequestBd(XString& verb, XString& path, ClsBinData& body, ClsStringBuilder& out,
                            ProgressEvent* progress) {
    LV_REST_REQUEST("FullRequestBd", true);
    XString text;
    bool ok;
    {
        // Here the caller's own bytes are sent, without a copy, and a resend would read them
        // again. The lock is therefore held for the whole exchange, and other threads that want
        // body wait that long.
        CritSecExitor bd(&body);
        ok = fullRequestBody(verb.getUtf8(), p_, body.m_data, text, sp, m_log);
    }
    {
        CritSecExitor b(&out);
        out.m_str.copyFromX(text);
    }
    LV_REST_END(ok);
}

bool ClsRest::FullRequestFormUrlEncoded(XString& verb, XString& path, ProgressEvent* progress, XString& out) {
    LV_REST_REQUEST("FullRequestFormUrlEncoded", true);
    out.clear();
    const char* v = verb.getUtf8();
    // The callback calls the whole form send each time, so a resend goes through all its steps
    // again.
    auto send = [&]() { return sendReqFormUrlEncoded(v, p_, sp, m_log); };
    const bool ok = fullRequestWith(send, v, true, "1", "2", out, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::FullRequestMultipart(XString& verb, XString& path, ProgressEvent* progress, XString& out) {
    LV_REST_REQUEST("FullRequestMultipart", true);
    out.clear();
    const char* v = verb.getUtf8();
    auto send = [&]() { return sendReqMultipart(v, p_, sp, m_log); };
    // A stream read once cannot be sent again.
    const bool ok = fullRequestWith(send, v, !hasStreamingBody(), "3", "4", out, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::FullRequestStream(XString& verb, XString& path, ClsStream& stream, ProgressEvent* progress,
                                XString& out) {
    LV_REST_REQUEST("FullRequestStream", true);
    out.clear();
    const char* v = verb.getUtf8();
    auto send = [&]() { return sendReqStreamBody(v, p_, stream, sp, m_log); };
    // A stream cannot be rewound here, so there is one attempt. The tags are empty because they
    // are used only when repeatable is true.
    const bool ok = fullRequestWith(send, v, false, "", "", out, sp, m_log);
    LV_REST_END(ok);
}

bool ClsRest::SetResponseBodyStream(int expectedStatus, bool autoSetStreamCharset, ClsStream& stream) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetResponseBodyStream");
    // The new reference is taken before the old one is released. If the same stream is set twice,
    // the other order could drop its count to zero and destroy it while it is still needed.
    stream.incRefCount();
    if (m_responseBodyStream) m_responseBodyStream->decRefCount();
    m_responseBodyStream = &stream;
    m_responseStreamAutoCharset = autoSetStreamCharset;
    // A value of zero or more must match exactly. Zero matches no response, because the readers
    // reject a status of zero before they test the range.
    if (expectedStatus >= 0) {
        m_responseStreamStatusLow = m_responseStreamStatusHigh = expectedStatus;
    } else {
        // -200: 200 to 299; -220: 220 to 229; -201: 201 alone.
        const int64_t a = -static_cast<int64_t>(expectedStatus);
        const int64_t high = a % 100 == 0 ? a + 99 : a % 10 == 0 ? a + 9 : a;
        // The 64-bit value lets the lowest int be negated: -2147483648 becomes 2147483648, which
        // is then cut to 2147483647 for both ends.
        m_responseStreamStatusLow = static_cast<int>(a > INT32_MAX ? INT32_MAX : a);
        m_responseStreamStatusHigh = static_cast<int>(high > INT32_MAX ? INT32_MAX : high);
    }
    logSuccessFailure(true);
    return true;
}

bool ClsRest::ClearResponseBodyStream() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearResponseBodyStream");
    if (m_responseBodyStream) m_responseBodyStream->decRefCount();
    // The null pointer alone turns streaming off. The status range keeps its old values, but the
    // readers test the pointer first.
    m_responseBodyStream = nullptr;
    logSuccessFailure(true);
    return true;
}
