// The REST component's response reading: the header, the body to memory, to
// text, to a stream, and event streams to a stream or the TextData callback.
#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "files/ClsStream.h"
#include "files/OutputStream.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/ClsUrl.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "rest/ClsRest.h"
#include "rest/RestBodySinks.h"
#include "rest/RestResponseReader.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// The connection as the response reader's byte source.
class ConnectionSource : public HttpByteSource {
public:
    explicit ConnectionSource(Socket2& conn) : m_conn(conn) {}
    bool receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed, SocketParams& sp,
                     LogBase& log) override {
        closed = false;
        const unsigned before = into.getSize();
        bool eos = false;
        sp.initFlags();
        const bool ok = m_conn.rumReceiveBytes(into, maxBytes, timeoutMs, eos, sp, log);
        if (into.getSize() > before) return true;
        if (!ok || eos) closed = sp.m_connClosed || sp.m_tlsCloseNotify || !m_conn.isSock2Connected(true, log);
        return false;
    }

private:
    Socket2& m_conn;
};

class StreamEventSink : public EventSink {
public:
    StreamEventSink(ClsStream& stream, _lvOutput& out, SocketParams& sp) : m_stream(stream), m_out(out), m_sp(sp) {}
    Verdict deliverEvent(const StringBuffer& event, LogBase& log) override {
        if (m_stream.get_IsWriteClosed()) {
            log.LogInfo("Stream is closed.");
            return kStop;
        }
        if (!m_out.writeSb(event, m_sp, log)) {
            log.LogError("Unable to write event to output stream.");
            return kFail;
        }
        return kContinue;
    }

private:
    ClsStream& m_stream;
    _lvOutput& m_out;
    SocketParams& m_sp;
};

class CallbackEventSink : public EventSink {
public:
    explicit CallbackEventSink(ProgressMonitor& pm) : m_pm(pm) {}
    Verdict deliverEvent(const StringBuffer& event, LogBase& log) override {
        (void)log;
        m_pm.textData(event.getString());
        return kContinue;
    }

private:
    ProgressMonitor& m_pm;
};

// The event-stream loops check for an abort at least this often.
class HeartbeatAtMost {
public:
    HeartbeatAtMost(ProgressMonitor& pm, uint32_t ms) : m_pm(pm), m_saved(pm.getHeartbeatMs()) {
        if (m_saved == 0 || m_saved > ms) pm.setHeartbeatMs(ms);
    }
    ~HeartbeatAtMost() { m_pm.setHeartbeatMs(m_saved); }
    HeartbeatAtMost(const HeartbeatAtMost&) = delete;
    HeartbeatAtMost& operator=(const HeartbeatAtMost&) = delete;

private:
    ProgressMonitor& m_pm;
    uint32_t m_saved;
};

// The encoding an XML declaration names, or empty.
void xmlDeclaredEncoding(const DataBuffer& bytes, StringBuffer& out) {
    StringBuffer head;
    head.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize() < 200 ? bytes.getSize() : 200);
    const char* s = head.getString();
    const char* decl = std::strstr(s, "<?xml");
    const char* end = decl ? std::strstr(decl, "?>") : nullptr;
    const char* enc = decl ? std::strstr(decl, "encoding") : nullptr;
    if (!enc || !end || enc > end) return;
    const char* q = enc + 8;
    while (*q == ' ' || *q == '=') ++q;
    if (*q != '"' && *q != '\'') return;
    const char quote = *q++;
    const char* close = std::strchr(q, quote);
    if (close && close < end) out.appendN(q, static_cast<unsigned>(close - q));
}

}  // namespace

// ---- Properties ----

void ClsRest::get_ResponseStatusText(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_responseStatusText.getString());
}

void ClsRest::get_ResponseHeader(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!m_responseHeader) return;
    StringBuffer text;
    LogNull quiet;
    m_responseHeader->getHeaderUtf8(text, quiet);
    while (text.endsWith("\r\n")) text.shorten(2);
    out.setFromUtf8(text.getString());
}

int ClsRest::get_NumResponseHeaders() {
    CritSecExitor cs(this);
    return m_responseHeader ? m_responseHeader->get_NumHeaderFields() : 0;
}

bool ClsRest::ResponseHdrByName(XString& name, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ResponseHdrByName");
    StringBuffer v;
    const bool ok = responseHdrByName(name.getUtf8(), v, m_log);
    out.setFromUtf8(v.getString());
    return ok;
}

bool ClsRest::responseHdrByName(const char* name, StringBuffer& out, LogBase& log) {
    (void)log;
    CritSecExitor cs(this);
    out.clear();
    return m_responseHeader && m_responseHeader->getHeaderFieldUtf8(name, out);
}

bool ClsRest::ResponseHdrName(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ResponseHdrName");
    StringBuffer v;
    const bool ok = m_responseHeader && m_responseHeader->GetHeaderName(index, v);
    out.setFromUtf8(v.getString());
    return ok;
}

bool ClsRest::ResponseHdrValue(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ResponseHdrValue");
    StringBuffer v;
    const bool ok = m_responseHeader && m_responseHeader->GetHeaderValue(index, v);
    out.setFromUtf8(v.getString());
    return ok;
}

bool ClsRest::hasConnectionClose(LogBase& log) {
    (void)log;
    if (!m_responseHeader) return false;
    StringBuffer v;
    if (!m_responseHeader->getHeaderFieldUtf8("Connection", v)) return false;
    v.trim2();
    return v.equalsIgnoreCase("close");
}

void ClsRest::checkToCloseConnection(SocketParams& sp, LogBase& log) {
    if (!m_connection || !hasConnectionClose(log)) return;
    m_connection->sockClose(true, true, m_idleTimeoutMs, log, sp.m_progressMonitor, false);
    m_readAhead.clear();
    releaseConnection();
}

int64_t ClsRest::getContentLength(LogBase& log) {
    (void)log;
    return m_responseHeader && m_responseHeader->get_HasContentLength() ? m_responseHeader->get_ContentLength() : 0;
}

// ---- The header ----

int ClsRest::ReadResponseHeader(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadResponseHeader");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    const int status = readResponseHeader(sp, m_log);
    if (status < 0) logSuccessFailure(false);
    return status;
}

int ClsRest::readResponseHeader(SocketParams& sp, LogBase& log) {
    m_responseStatusCode = -1;
    m_responseBytesArrived = false;
    m_responseStatusText.clear();
    if (!m_connection) {
        log.LogError("No socket connection object.");
        return -1;
    }
    std::unique_ptr<HttpResponseHeader> header(new (std::nothrow) HttpResponseHeader());
    if (!header) return -1;
    // A time-out before the first TLS record is the answer's absence here,
    // told below in this component's words.
    const bool savedTimeoutLogging = sp.m_logTimeoutAsError;
    sp.m_logTimeoutAsError = false;
    ConnectionSource source(*m_connection);
    RestResponseReader reader(source, m_readAhead, m_idleTimeoutMs);
    StringBuffer statusText;
    const int status = reader.readHead(*header, statusText, sp, log);
    sp.m_logTimeoutAsError = savedTimeoutLogging;
    if (sp.m_tlsRenegotiated) {
        m_tlsSession.reset();
        sp.m_tlsRenegotiated = false;
    }
    if (status < 0) {
        m_responseBytesArrived = m_readAhead.getSize() > 0;
        // A server that ignores "Expect: 100-continue" stays silent until
        // it has the body.
        if (m_awaitingContinue && reader.timedOut() && !m_responseBytesArrived) return 0;
        if (reader.timedOut()) {
            StringBuffer msg;
            msg.append("The server did not respond in ");
            msg.append(static_cast<int>(m_idleTimeoutMs));
            msg.append(" milliseconds.");
            log.LogError(msg.getString());
            log.LogError("Try increasing the value of your Rest.IdleTimeoutMs property.");
        }
        if (!reader.connectionUsable()) releaseConnection();
        return -1;
    }
    m_responseBytesArrived = true;
    m_responseHeader = std::move(header);
    m_responseStatusText.setString(statusText);
    m_responseStatusCode = status;
    return status;
}

// ---- The body ----

bool ClsRest::readResponseBody(DataBuffer& out, ClsStream* stream, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readResponseBody");
    out.clear();
    if (!m_responseHeader) {
        log.LogError("No response header has been previously received.");
        return false;
    }
    const RestBodyPlan plan = RestResponseReader::plan(m_responseStatusCode, m_headRequest, *m_responseHeader, log);
    if (plan.framing.kind == HttpBodyFraming::kNone) {
        checkToCloseConnection(sp, log);
        return true;
    }
    if (!m_connection) {
        log.LogError("No connection.");
        return false;
    }
    if (plan.events && (stream || sp.m_progressMonitor)) return readEventsTo(stream, sp, log);
    if (plan.framing.kind == HttpBodyFraming::kUntilClose && log.m_verboseLogging)
        log.LogInfo("Reading response body until connection is closed..");
    ConnectionSource source(*m_connection);
    RestResponseReader reader(source, m_readAhead, m_idleTimeoutMs);
    bool ok;
    if (stream) {
        OutputStream sink(*stream);
        ok = reader.readToOutput(plan, sink, sp, log);
    } else {
        ok = reader.readToMemory(plan, out, sp, log);
    }
    if (sp.m_tlsRenegotiated) m_tlsSession.reset();
    if (!ok) {
        if (!reader.connectionUsable()) releaseConnection();
        return false;
    }
    // A body that lasts until the close, or one whose framing the connection
    // cannot be trusted after, ends the connection.
    if (plan.framing.closeAfter || plan.framing.kind == HttpBodyFraming::kUntilClose) {
        if (m_connection) m_connection->sockClose(true, true, m_idleTimeoutMs, log, sp.m_progressMonitor, false);
        m_readAhead.clear();
        releaseConnection();
        return true;
    }
    checkToCloseConnection(sp, log);
    return true;
}

bool ClsRest::readEventsTo(ClsStream* stream, SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (!pm) {
        log.LogError(
            "Internal error: reading an HTTP event stream requires a progress callback for abort/cancellation.");
        return false;
    }
    HeartbeatAtMost heartbeat(*pm, 250);
    ConnectionSource source(*m_connection);
    RestResponseReader reader(source, m_readAhead, m_idleTimeoutMs);
    const RestBodyPlan plan = RestResponseReader::plan(m_responseStatusCode, m_headRequest, *m_responseHeader, log);
    bool ok;
    if (stream) {
        OutputStream out(*stream);
        StreamEventSink sink(*stream, out, sp);
        ok = reader.readEvents(plan, sink, sp, log);
    } else {
        CallbackEventSink sink(*pm);
        ok = reader.readEvents(plan, sink, sp, log);
    }
    if (!reader.connectionUsable()) releaseConnection();
    return ok;
}

bool ClsRest::readEventStream(ClsStream& stream, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readEventStream");
    if (!m_connection) {
        log.LogError("No connection.");
        return false;
    }
    if (!m_responseHeader) {
        log.LogError("No response header.");
        return false;
    }
    return readEventsTo(&stream, sp, log);
}

bool ClsRest::readEventStreamToCallbacks(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readEventStreamToCallbacks");
    if (!m_connection) {
        log.LogError("No connection.");
        return false;
    }
    if (!m_responseHeader) {
        log.LogError("No response header.");
        return false;
    }
    return readEventsTo(nullptr, sp, log);
}

// ---- Text ----

bool ClsRest::getResponseCharset(StringBuffer& out, LogBase& log) {
    out.clear();
    if (!m_responseHeader) return true;
    StringBuffer type;
    m_responseHeader->getHeaderFieldUtf8("Content-Type", type);
    type.toLowerCase();
    type.trim2();
    if (type.beginsWith("image/")) return false;
    if (type.containsSubstring("json")) {
        out.append("utf-8");
        return true;
    }
    m_responseHeader->getHeaderSubFieldUtf8("Content-Type", "charset", out);
    if (out.getSize() && log.m_verboseLogging) log.LogDataSb("contentType_charset", out);
    return true;
}

bool ClsRest::responseBytesToString(DataBuffer& bytes, XString& out, LogBase& log) {
    auto takeUtf8 = [&]() {
        out.appendUtf8N(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
        return true;
    };
    if (!m_responseHeader) return takeUtf8();
    StringBuffer type;
    m_responseHeader->getHeaderFieldUtf8("Content-Type", type);
    type.toLowerCase();
    type.trim2();
    if (type.beginsWith("image/")) {
        log.LogError("Non-text response cannot be returned as a string.");
        log.LogDataSb("ContentType", type);
        return false;
    }
    if (type.containsSubstring("text/xml") || type.containsSubstring("application/xml")) {
        StringBuffer encoding;
        xmlDeclaredEncoding(bytes, encoding);
        if (encoding.getSize() == 0 || encoding.equalsIgnoreCase("utf-8")) return takeUtf8();
        XString decoded;
        if (!dbToXString(encoding.getString(), bytes, decoded, log)) return false;
        out.appendUtf8(decoded.getUtf8());
        return true;
    }
    if (type.containsSubstring("json")) return takeUtf8();
    StringBuffer charset;
    m_responseHeader->getHeaderSubFieldUtf8("Content-Type", "charset", charset);
    if (charset.getSize()) {
        if (log.m_verboseLogging) log.LogDataSb("contentType_charset", charset);
        XString decoded;
        if (!dbToXString(charset.getString(), bytes, decoded, log)) return false;
        out.appendUtf8(decoded.getUtf8());
        return true;
    }
    if (log.m_verboseLogging) log.LogInfo("Assuming a utf-8 response..");
    return takeUtf8();
}

bool ClsRest::readRespBodyString(XString& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "readRespBodyString");
    out.clear();
    SocketParams sp(pm);
    DataBuffer body;
    return readResponseBody(body, nullptr, sp, log) && responseBytesToString(body, out, log);
}

bool ClsRest::readResponseToStream(ClsStream& stream, bool autoSetStreamCharset, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readResponseToStream");
    if (autoSetStreamCharset) {
        StringBuffer charset;
        if (getResponseCharset(charset, log) && charset.getSize()) {
            log.LogDataSb("settingStreamCharset", charset);
            XString cs;
            cs.setFromUtf8(charset.getString());
            stream.put_StringCharset(cs);
        }
    }
    // Without a sink of its own the stream's reader gets what is written.
    if (!stream.setupForOutputDriven(false, log)) return false;
    DataBuffer unused;
    bool ok = readResponseBody(unused, &stream, sp, log);
    ok = stream.finalizeOutputDriven(log) && ok;
    stream.WriteClose();
    return ok;
}

// ---- Public body methods ----

#define LV_REST_BODY_CALL(name)                                                                     \
    CritSecExitor cs(this);                                                                         \
    LogContextExitor ctx(*this, name);                                                              \
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),                      \
                           static_cast<uint32_t>(get_PercentDoneScale()), getContentLength(m_log)); \
    SocketParams sp(pmp.getPm())

namespace {

void finishBodyCall(bool ok, ProgressMonitorPtr& pmp, LogBase& log) {
    if (ok && pmp.getPm()) pmp.getPm()->consumeRemaining(log);
}

}  // namespace

bool ClsRest::ReadRespBodyBinary(ProgressEvent* progress, DataBuffer& out) {
    LV_REST_BODY_CALL("ReadRespBodyBinary");
    const bool ok = readResponseBody(out, nullptr, sp, m_log);
    finishBodyCall(ok, pmp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::ReadRespBd(ClsBinData& binData, ProgressEvent* progress) {
    LV_REST_BODY_CALL("ReadRespBd");
    DataBuffer body;
    const bool ok = readResponseBody(body, nullptr, sp, m_log);
    if (ok) {
        CritSecExitor bd(&binData);
        binData.m_data.takeData(body);
    }
    finishBodyCall(ok, pmp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::ReadRespBodyString(ProgressEvent* progress, XString& out) {
    LV_REST_BODY_CALL("ReadRespBodyString");
    out.clear();
    DataBuffer body;
    const bool ok = readResponseBody(body, nullptr, sp, m_log) && responseBytesToString(body, out, m_log);
    finishBodyCall(ok, pmp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::ReadRespSb(ClsStringBuilder& sb, ProgressEvent* progress) {
    LV_REST_BODY_CALL("ReadRespSb");
    m_log.LogDataInt64("contentLength", getContentLength(m_log));
    DataBuffer body;
    bool ok = readResponseBody(body, nullptr, sp, m_log);
    if (ok) {
        CritSecExitor b(&sb);
        ok = responseBytesToString(body, sb.m_str, m_log);
    }
    finishBodyCall(ok, pmp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::ReadRespBodyStream(ClsStream& stream, bool autoSetStreamCharset, ProgressEvent* progress) {
    LV_REST_BODY_CALL("ReadRespBodyStream");
    stream.incRefCount();
    const bool ok = readResponseToStream(stream, autoSetStreamCharset, sp, m_log);
    stream.decRefCount();
    finishBodyCall(ok, pmp, m_log);
    logSuccessFailure(ok);
    return ok;
}

#undef LV_REST_BODY_CALL

// ---- Redirects ----

ClsUrl* ClsRest::RedirectUrl() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RedirectUrl");
    if (!m_responseHeader) {
        m_log.LogError("No response header.");
        return nullptr;
    }
    StringBuffer location;
    if (!m_responseHeader->getHeaderFieldUtf8("Location", location)) {
        m_log.LogError("No Location header.");
        return nullptr;
    }
    StringBuffer url;
    if (location.beginsWith("//")) {
        url.append(m_connectTls ? "https:" : "http:");
    } else if (location.beginsWith("/")) {
        url.append(m_connectTls ? "https://" : "http://");
        const char* h = m_connectHost.getString();
        const bool v6 = std::strchr(h, ':') != nullptr;
        if (v6) url.appendChar('[');
        url.append(m_connectHost);
        if (v6) url.appendChar(']');
        if (m_connectPort != (m_connectTls ? 443u : 80u)) {
            url.appendChar(':');
            url.append(static_cast<int>(m_connectPort));
        }
    }
    url.append(location);
    ClsUrl* result = ClsUrl::createNewCls();
    if (!result) return nullptr;
    XString text;
    text.setFromUtf8(url.getString());
    if (!result->ParseUrl(text)) {
        m_log.LogError("Failed to load URL object.");
        m_log.LogDataSb("url", url);
        result->decRefCount();
        logSuccessFailure(false);
        return nullptr;
    }
    if (m_log.m_verboseLogging) m_log.LogDataSb("url", url);
    logSuccessFailure(true);
    return result;
}
