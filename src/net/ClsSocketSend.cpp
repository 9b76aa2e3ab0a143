// Sending on the socket component, the guards and failure codes that
// sends and receives share, the session-log properties and the GET request
// builder.
#include "core/LumvekCritSec.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketInternal.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

// ---- Shared guards and codes ----

int ClsSocket::failReasonFrom(SocketParams& sp, int current) {
    if (sp.m_timedOut) return 5;
    if (sp.m_aborted) return 6;
    if (sp.m_sockErrClass == 1) return 7;
    if (sp.m_sockErrClass == 2) return 8;
    if (sp.m_fatalError) return 9;
    if (sp.m_connClosed) return 10;
    return current;
}

void ClsSocket::setSendFailReason(SocketParams& sp) { m_sendFailReason = failReasonFrom(sp, m_sendFailReason); }

void ClsSocket::setReceiveFailReason(SocketParams& sp) {
    m_receiveFailReason = failReasonFrom(sp, m_receiveFailReason);
}

bool ClsSocket::checkSyncSendInProgress(LogBase& log) {
    if (!m_sendBusy) return true;
    log.LogError("Another thread is already writing this socket.");
    m_lastMethodFailed = true;
    m_sendFailReason = 12;
    return false;
}

bool ClsSocket::checkSyncReadInProgress(LogBase& log) {
    if (!m_readBusy) return true;
    log.LogError("Another thread is already reading this socket.");
    m_lastMethodFailed = true;
    m_receiveFailReason = 12;
    return false;
}

bool ClsSocket::checkConnectedForSending(LogBase& log) {
    if (m_sock) return true;
    log.LogError("No connection is established");
    m_lastMethodFailed = true;
    m_sendFailReason = 2;
    return false;
}

bool ClsSocket::checkConnectedForReceiving(LogBase& log) {
    if (liveConnection()) return true;
    log.LogError("No connection is established");
    m_lastMethodFailed = true;
    m_receiveFailReason = 2;
    return false;
}

void ClsSocket::endSend(bool ok) {
    logSuccessFailure(ok);
    if (!ok) {
        m_lastMethodFailed = true;
        if (m_sendFailReason == 0) m_sendFailReason = 3;
    }
}

void ClsSocket::endReceive(bool ok) {
    logSuccessFailure(ok);
    if (!ok) {
        m_lastMethodFailed = true;
        if (m_receiveFailReason == 0) m_receiveFailReason = 3;
    }
}

// ---- Properties ----

bool ClsSocket::get_BigEndian() {
    LV_SOCKET_FORWARD(get_BigEndian());
    return m_bigEndian;
}
void ClsSocket::put_BigEndian(bool on) {
    LV_SOCKET_FORWARD(put_BigEndian(on));
    m_bigEndian = on;
}
bool ClsSocket::get_KeepSessionLog() {
    LV_SOCKET_FORWARD(get_KeepSessionLog());
    return m_keepSessionLog;
}
void ClsSocket::put_KeepSessionLog(bool on) {
    LV_SOCKET_FORWARD(put_KeepSessionLog(on));
    m_keepSessionLog = on;
}
int ClsSocket::get_MaxReadIdleMs() {
    LV_SOCKET_FORWARD(get_MaxReadIdleMs());
    return static_cast<int>(m_maxReadIdleMs);
}
void ClsSocket::put_MaxReadIdleMs(int ms) {
    LV_SOCKET_FORWARD(put_MaxReadIdleMs(ms));
    CritSecExitor cs(this);
    m_maxReadIdleMs = ms < 0 ? 0 : static_cast<unsigned>(ms);
    if (Socket2* s = liveConnection()) {
        InUse use(*this);
        s->put_IdleTimeoutMs(m_maxReadIdleMs);
    }
}
int ClsSocket::get_MaxSendIdleMs() {
    LV_SOCKET_FORWARD(get_MaxSendIdleMs());
    return static_cast<int>(m_maxSendIdleMs);
}
void ClsSocket::put_MaxSendIdleMs(int ms) {
    LV_SOCKET_FORWARD(put_MaxSendIdleMs(ms));
    m_maxSendIdleMs = ms < 0 ? 0 : static_cast<unsigned>(ms);
}
int ClsSocket::get_MaxToReceive() {
    LV_SOCKET_FORWARD(get_MaxToReceive());
    return static_cast<int>(m_maxToReceive);
}
void ClsSocket::put_MaxToReceive(int n) {
    LV_SOCKET_FORWARD(put_MaxToReceive(n));
    m_maxToReceive = static_cast<unsigned>(n);
}
int ClsSocket::get_ReceivedCount() {
    LV_SOCKET_FORWARD(get_ReceivedCount());
    CritSecExitor cs(this);
    Socket2* s = liveConnection();
    return s ? static_cast<int>(static_cast<uint32_t>(s->totalReceived())) : 0;
}
void ClsSocket::put_ReceivedCount(int n) {
    LV_SOCKET_FORWARD(put_ReceivedCount(n));
    CritSecExitor cs(this);
    if (Socket2* s = liveConnection()) s->setTotalReceived(n < 0 ? 0u : static_cast<uint64_t>(n));
}
int ClsSocket::get_ReceivedInt() {
    LV_SOCKET_FORWARD(get_ReceivedInt());
    return m_receivedInt;
}
void ClsSocket::put_ReceivedInt(int n) {
    LV_SOCKET_FORWARD(put_ReceivedInt(n));
    CritSecExitor cs(this);
    m_receivedInt = n;
}
int ClsSocket::get_ReceiveFailReason() {
    LV_SOCKET_FORWARD(get_ReceiveFailReason());
    return m_receiveFailReason;
}
int ClsSocket::get_ReceivePacketSize() {
    LV_SOCKET_FORWARD(get_ReceivePacketSize());
    return static_cast<int>(m_receivePacketSize);
}
void ClsSocket::put_ReceivePacketSize(int n) {
    LV_SOCKET_FORWARD(put_ReceivePacketSize(n));
    m_receivePacketSize = static_cast<unsigned>(n);
}
int ClsSocket::get_SendFailReason() {
    LV_SOCKET_FORWARD(get_SendFailReason());
    return m_sendFailReason;
}
int ClsSocket::get_SendPacketSize() {
    LV_SOCKET_FORWARD(get_SendPacketSize());
    return static_cast<int>(m_sendPacketSize);
}
void ClsSocket::put_SendPacketSize(int n) {
    LV_SOCKET_FORWARD(put_SendPacketSize(n));
    m_sendPacketSize = static_cast<unsigned>(n);
}
void ClsSocket::get_SessionLog(XString& out) {
    LV_SOCKET_FORWARD(get_SessionLog(out));
    CritSecExitor cs(this);
    out.clear();
    m_sessionLog.toString(m_sessionLogEncoding.getUtf8(), out);
}
void ClsSocket::get_SessionLogEncoding(XString& out) {
    LV_SOCKET_FORWARD(get_SessionLogEncoding(out));
    CritSecExitor cs(this);
    out.copyFromX(m_sessionLogEncoding);
}
void ClsSocket::put_SessionLogEncoding(XString& in) {
    LV_SOCKET_FORWARD(put_SessionLogEncoding(in));
    CritSecExitor cs(this);
    m_sessionLogEncoding.copyFromX(in);
}
void ClsSocket::get_StringCharset(XString& out) {
    LV_SOCKET_FORWARD(get_StringCharset(out));
    CritSecExitor cs(this);
    out.copyFromX(m_stringCharset);
}
void ClsSocket::put_StringCharset(XString& in) {
    LV_SOCKET_FORWARD(put_StringCharset(in));
    CritSecExitor cs(this);
    m_stringCharset.copyFromX(in);
}
void ClsSocket::ClearSessionLog() {
    LV_SOCKET_FORWARD(ClearSessionLog());
    m_lastMethodFailed = false;
    m_sessionLog.clear();
}

// ---- Sends ----

bool ClsSocket::clsSockSendBytes(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendBytes");
    sp.initFlags();
    m_sendFailReason = 0;
    m_lastMethodFailed = false;
    if (!checkConnectedForSending(log)) return false;
    if (n == 0 || !data) {
        log.LogError("Size of data to send is zero.");
        m_lastMethodFailed = true;
        m_sendFailReason = 4;
        return false;
    }
    if (m_keepSessionLog) m_sessionLog.append2("SendBytes", data, n, 0);
    log.LogDataUint32("numBytes", n);
    unsigned sent = 0;
    bool ok;
    {
        InUse use(*this);
        ok = m_sock->s2_SendBytes2(data, n, m_sendPacketSize, false, m_maxSendIdleMs, sent, log, sp);
    }
    if (!ok && sent > 0 && sp.hasOnlyTimeout()) {
        log.LogError("Timeout after partial send.");
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("numBytesUnsent", n - sent);
    }
    setSendFailReason(sp);
    if (ok) return true;
    checkDeleteDisconnected(sp, log);
    m_lastMethodFailed = true;
    return false;
}

bool ClsSocket::SendBytes(DataBuffer& data, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendBytes(data, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendBytes");
    if (!checkSyncSendInProgress(m_log)) return false;
    Busy busy(m_sendBusy);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), data.getSize());
    SocketParams sp(pmp.getPm());
    const bool ok = clsSockSendBytes(data.getData2(), data.getSize(), sp, m_log);
    endSend(ok);
    return ok;
}

bool ClsSocket::SendBytes2(DataBuffer& data) { return SendBytes(data, nullptr); }

bool ClsSocket::SendBd(ClsBinData& bd, int offset, int numBytes, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendBd(bd, offset, numBytes, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendBd");
    if (!checkSyncSendInProgress(m_log)) return false;
    Busy busy(m_sendBusy);
    CritSecExitor csBd(&bd);
    const uint32_t size = bd.m_data.getSize();
    const uint32_t off = static_cast<uint32_t>(offset);
    const uint32_t want = static_cast<uint32_t>(numBytes);
    uint32_t segment = 0;
    if (off < size) segment = (want != 0 && want <= size - off) ? want : size - off;
    if (segment == 0) m_log.LogInfo("Nothing to send.");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), segment);
    SocketParams sp(pmp.getPm());
    const bool ok = clsSockSendBytes(segment ? bd.m_data.getDataAt2(off) : nullptr, segment, sp, m_log);
    endSend(ok);
    return ok;
}

bool ClsSocket::SendBytesENC(XString& encoded, XString& encoding, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendBytesENC(encoded, encoding, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendBytesENC");
    if (!checkSyncSendInProgress(m_log)) return false;
    Busy busy(m_sendBusy);
    m_sendFailReason = 0;
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    if (!enc.decodeBinary(encoded, bytes, false, m_log)) {
        m_log.LogError("Failed to decode input string.");
        m_sendFailReason = 11;
        endSend(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), bytes.getSize());
    SocketParams sp(pmp.getPm());
    const bool ok = clsSockSendBytes(bytes.getData2(), bytes.getSize(), sp, m_log);
    endSend(ok);
    return ok;
}

bool ClsSocket::sendStringX(XString& text, ProgressEvent* progress, LogBase& log) {
    m_sendFailReason = 0;
    m_lastMethodFailed = false;
    if (!checkSyncSendInProgress(log)) return false;
    Busy busy(m_sendBusy);
    if (!checkConnectedForSending(log)) return false;
    if (text.isEmpty()) {
        log.LogError("Size of data to send is zero.");
        m_lastMethodFailed = true;
        m_sendFailReason = 4;
        return false;
    }
    _lvCharset charset;
    charset.setByName(m_stringCharset.getUtf8());
    DataBuffer bytes;
    text.getConverted(charset, bytes);
    if (log.m_verboseLogging) {
        log.LogDataLong("codePage", charset.getCodePage());
        log.LogDataUint32("sizeUtf8", text.getSizeUtf8());
        log.LogDataX("charset", m_stringCharset);
        log.LogDataUint32("numBytes", bytes.getSize());
        if (bytes.getSize() <= 256) log.LogDataHexDb("bytesToSend", bytes);
    }
    if (bytes.getSize() == 0) {
        log.LogError("Size of data to send is zero..");
        m_lastMethodFailed = true;
        m_sendFailReason = 11;
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), bytes.getSize());
    SocketParams sp(pmp.getPm());
    if (m_keepSessionLog) m_sessionLog.append("SendString", bytes);
    unsigned sent = 0;
    bool ok;
    {
        InUse use(*this);
        ok = m_sock->s2_SendBytes(bytes, m_sendPacketSize, false, m_maxSendIdleMs, sent, log, sp);
    }
    if (!ok && sent > 0 && sp.hasOnlyTimeout()) {
        log.LogError("Timeout after partial send.");
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("numBytesUnsent", bytes.getSize() - sent);
    }
    setSendFailReason(sp);
    if (!ok) checkDeleteDisconnected(sp, log);
    logSuccessFailure2(ok, log);
    m_lastMethodFailed = !ok;
    if (!ok && m_sendFailReason == 0) m_sendFailReason = 3;
    return ok;
}

bool ClsSocket::SendString(XString& text, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendString(text, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendString");
    return sendStringX(text, progress, m_log);
}

bool ClsSocket::SendSb(ClsStringBuilder& sb, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendSb(sb, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendSb");
    XString text;
    {
        CritSecExitor csSb(&sb);
        text.copyFromX(sb.m_str);
    }
    return sendStringX(text, progress, m_log);
}

bool ClsSocket::sendIntBytes(const char* tag, const unsigned char* bytes, unsigned n, ProgressEvent* progress) {
    m_sendFailReason = 0;
    m_lastMethodFailed = false;
    if (!checkSyncSendInProgress(m_log)) return false;
    Busy busy(m_sendBusy);
    if (!checkConnectedForSending(m_log)) return false;
    if (m_keepSessionLog) m_sessionLog.append2(tag, bytes, n, 0);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 4);
    SocketParams sp(pmp.getPm());
    bool ok;
    {
        InUse use(*this);
        ok = m_sock->s2_sendFewBytes(bytes, n, m_maxSendIdleMs, m_log, sp);
    }
    setSendFailReason(sp);
    if (!ok) checkDeleteDisconnected(sp, m_log);
    endSend(ok);
    return ok;
}

bool ClsSocket::SendByte(int value, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendByte(value, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendByte");
    const unsigned char b = static_cast<unsigned char>(value & 0xFF);
    return sendIntBytes("SendByte", &b, 1, progress);
}

bool ClsSocket::SendInt16(int value, bool bigEndian, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendInt16(value, bigEndian, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendInt16");
    const uint32_t v = static_cast<uint32_t>(value);
    unsigned char b[2];
    b[bigEndian ? 0 : 1] = static_cast<unsigned char>(v >> 8);
    b[bigEndian ? 1 : 0] = static_cast<unsigned char>(v);
    return sendIntBytes("SendInt16", b, 2, progress);
}

namespace {
void put32(uint32_t v, bool mostSignificantFirst, unsigned char out[4]) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char byte = static_cast<unsigned char>(v >> (8 * i));
        out[mostSignificantFirst ? 3 - i : i] = byte;
    }
}
}  // namespace

bool ClsSocket::SendInt32(int value, bool bigEndian, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendInt32(value, bigEndian, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendInt32");
    unsigned char b[4];
    put32(static_cast<uint32_t>(value), bigEndian, b);
    return sendIntBytes("SendInt32", b, 4, progress);
}

bool ClsSocket::SendCount(int count, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(SendCount(count, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SendCount");
    m_log.LogDataLong("BigEndian", m_bigEndian ? 1 : 0);
    // Counts travel least significant byte first while BigEndian is set.
    unsigned char b[4];
    put32(static_cast<uint32_t>(count), !m_bigEndian, b);
    return sendIntBytes("SendCount", b, 4, progress);
}

// ---- The GET request builder ----

bool ClsSocket::BuildHttpGetRequest(XString& url, XString& request) {
    LV_SOCKET_FORWARD(BuildHttpGetRequest(url, request));
    LightContextExitor ctx(*this, "BuildHttpGetRequest");
    m_lastMethodFailed = false;
    request.clear();
    UrlObject u;
    bool ok = u.loadUrlUtf8(url.getUtf8(), m_log);
    StringBuffer path;
    if (ok) {
        path.append(u.m_path.getSize() ? u.m_path.getString() : "/");
        if (u.m_query.getSize()) {
            path.appendChar('?');
            path.append(u.m_query);
        }
        // A control character in the path would end the request line and
        // let the URL inject headers of its own.
        for (unsigned i = 0; i < path.getSize(); ++i) {
            const unsigned char c = static_cast<unsigned char>(path.getString()[i]);
            if (c < 0x20 || c == 0x7F) {
                m_log.LogError("The URL's path holds a control character.");
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    StringBuffer host;
    if (u.m_ipv6) host.appendChar('[');
    host.append(u.m_host);
    if (u.m_ipv6) host.appendChar(']');
    const int defaultPort = u.m_tls ? 443 : 80;
    if (u.m_port > 0 && u.m_port != defaultPort) {
        host.appendChar(':');
        host.appendInt64(u.m_port);
    }
    StringBuffer req;
    req.append("GET ");
    req.append(path);
    req.append(
        " HTTP/1.1\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\nConnection: "
        "keep-alive\r\nUser-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:91.0) Gecko/20100101 "
        "Firefox/91.0\r\nAccept-Language: en-us,en;q=0.5\r\nHost: ");
    req.append(host);
    req.append("\r\n\r\n");
    request.setFromSbUtf8(req);
    logSuccessFailure(true);
    return true;
}
