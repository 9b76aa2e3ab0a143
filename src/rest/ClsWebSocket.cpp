/*
 * Runs the client side of the WebSocket protocol over a connection borrowed from a REST object.
 * UseConnection comes first, then AddClientHeaders, then the REST request itself, and
 * ValidateServerHandshake checks the response. After that the public send methods all end in
 * sendFrame, which masks and writes one frame, while ReadFrame loops over readFrame, which answers
 * control frames and gathers data payloads in m_frameData until a GetFrameData method takes them.
 * Connection, close state and payload buffers are shared by both directions and guarded by the
 * object's lock, which must be re-entrant because locked methods call each other.
 */
#include "rest/ClsWebSocket.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "rest/ClsRest.h"
#include "rest/WebSocketFrame.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Every send and receive goes in pieces of this size.
constexpr unsigned kSendPiece = 2048;
// A payload up to this size goes out as one piece; a longer one is cut into pieces of kSendPiece.
constexpr unsigned kStackMaskLimit = 1024;

// The frame reader's source: bytes the connection already holds first, then
// the connection; what a read brings beyond the count stays buffered there.
class ConnectionSource : public websocket::FrameSource {
public:
    // Holds references only, so it must not outlive the readFrame call that builds it on its
    // stack.
    ConnectionSource(ClsWebSocket& ws, SocketParams& sp) : m_ws(ws), m_sp(sp) {}
    bool receiveN(unsigned n, DataBuffer& out, LogBase& log) override { return m_ws.receiveN(n, out, m_sp, log); }

private:
    ClsWebSocket& m_ws;
    SocketParams& m_sp;
};

// Trims a copy, so the caller's header value stays as received; " WebSocket " matches "websocket".
bool sameTrimmed(const StringBuffer& value, const char* expected) {
    StringBuffer v;
    v.append(value);
    v.trim2();
    return v.equalsIgnoreCase(expected);
}

}  // namespace

ClsWebSocket* ClsWebSocket::createNewCls() { return new (std::nothrow) ClsWebSocket(); }

ClsWebSocket::ClsWebSocket() { setClassNumber(kClassNumber); }

// Gives back the references to the connection and to the REST object that UseConnection stored.
ClsWebSocket::~ClsWebSocket() {
    CritSecExitor cs(this);
    releaseConnection();
    if (m_restOwner) m_restOwner->decRefCount();
    m_restOwner = nullptr;
}

// Clearing the pointer makes a second call harmless and lets the other methods see that no
// connection is left.
void ClsWebSocket::releaseConnection() {
    if (m_connection) m_connection->decRefCount();
    m_connection = nullptr;
}

// ---- properties under the lock ----

void ClsWebSocket::get_CloseReason(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_closeReason.getString());
}

void ClsWebSocket::get_FrameOpcode(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_frameOpcode.getString());
}

// Counts the bytes gathered since the data was last taken, which can span several fragments.
int ClsWebSocket::get_FrameDataLen() {
    CritSecExitor cs(this);
    return static_cast<int>(m_frameData.getSize());
}

bool ClsWebSocket::get_FinalFrame() {
    CritSecExitor cs(this);
    return m_finalFrame;
}

bool ClsWebSocket::get_IsConnected() {
    CritSecExitor cs(this);
    // Reading the property leaves the object's log untouched.
    LogNull quiet;
    return m_connection && m_connection->isSock2Connected(true, quiet);
}

// ---- the opening handshake ----

bool ClsWebSocket::UseConnection(ClsRest& rest) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseConnection");
    // State of an earlier session is dropped first. A leftover m_closeSent, for instance, would
    // make SendClose refuse on the new connection.
    m_finalFrame = false;
    m_frameOpcode.clear();
    m_frameData.clear();
    m_closePayload.clear();
    m_pingPayload.clear();
    m_pongPayload.clear();
    m_closeReceived = false;
    m_closeSent = false;
    m_closeStatusCode = 0;
    m_closeReason.clear();
    m_needSendPong = false;
    if (m_restOwner) m_restOwner->decRefCount();
    m_restOwner = nullptr;
    // The pointer is kept as an owned reference, which releaseConnection gives back later.
    Socket2* conn = rest.getSocket2(m_log);
    releaseConnection();
    m_connection = conn;
    if (conn) {
        // The REST object is held because the handshake methods add headers to it and read the
        // response from it. Without a connection m_restOwner stays null, and those methods then
        // fail early.
        rest.incRefCount();
        m_restOwner = &rest;
    } else {
        m_log.LogError("The REST object is not connected.");
    }
    logSuccessFailure(conn != nullptr);
    return conn != nullptr;
}

bool ClsWebSocket::AddClientHeaders() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddClientHeaders");
    if (!m_restOwner) {
        m_log.LogError("No REST object has yet been provided.");
        m_log.LogError("Must first call UseConnection to provide a REST object...");
        logSuccessFailure(false);
        return false;
    }
    bool ok = m_restOwner->addHeader("Upgrade", "websocket", false, m_log) &&
              m_restOwner->addHeader("Connection", "Upgrade", false, m_log);
    // The key is 16 random bytes, 24 characters in base64. It is kept because
    // ValidateServerHandshake derives the expected answer from it; a second call replaces it, so
    // only a response to the latest headers can match.
    m_secWebSocketKey.clear();
    LumvekRand::randomEncoded(16, "base64", m_secWebSocketKey);
    ok = ok && m_restOwner->addHeader("Sec-WebSocket-Key", m_secWebSocketKey.getString(), false, m_log) &&
         m_restOwner->addHeader("Sec-WebSocket-Version", "13", false, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Checks the status, the accept value and the two upgrade headers in turn and stops at the first
// mismatch. The request made with the headers from AddClientHeaders must have been answered before
// this is called.
bool ClsWebSocket::ValidateServerHandshake() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ValidateServerHandshake");
    if (!m_restOwner) {
        m_log.LogError("No REST object has been set.");
        return false;
    }
    const int status = m_restOwner->get_ResponseStatusCode();
    if (status != 101) {
        m_log.LogError("Expected a response status code equal to 101.");
        m_log.LogDataLong("responseStatusCode", status);
        return false;
    }
    StringBuffer received;
    if (!m_restOwner->responseHdrByName("Sec-WebSocket-Accept", received, m_log)) {
        m_log.LogError("No Sec-WebSocket-Accept header in server's response.");
        return false;
    }
    StringBuffer expected;
    // The accept value is a hash of the key sent, which shows that the server understood this very
    // request. It is compared as it stands, while the Upgrade and Connection values below are
    // trimmed and matched without regard to case.
    websocket::acceptValue(m_secWebSocketKey, expected);
    m_log.LogDataSb("expectedAccept", expected);
    m_log.LogDataSb("receivedAccept", received);
    if (!expected.equals(received)) {
        m_log.LogError("The Sec-WebSocket-Accept header did not contain the expected response.");
        return false;
    }
    StringBuffer upgrade, connection;
    if (!m_restOwner->responseHdrByName("Upgrade", upgrade, m_log) || !sameTrimmed(upgrade, "websocket")) {
        m_log.LogError(
            "The server response Upgrade header must be present and equal to \"websocket\" (case-insensitive).");
        logSuccessFailure(false);
        return false;
    }
    if (!m_restOwner->responseHdrByName("Connection", connection, m_log) || !sameTrimmed(connection, "Upgrade")) {
        m_log.LogError(
            "The server response Connection header must be present and equal to \"Upgrade\" (case-insensitive).");
        logSuccessFailure(false);
        return false;
    }
    // The server may send frames right behind its response headers, and the REST object may have
    // read some of those bytes already. They have to move to the connection before the first frame
    // is read, or the reader would start in the middle of the stream.
    takeRestReadAhead();
    // With an old count left over, the first text or binary frame of the new session would go out
    // as a continuation.
    m_fragmentCount = 0;
    logSuccessFailure(true);
    return true;
}

// Does nothing until both objects exist. It is repeated before each frame read and each poll, so
// bytes held by the REST object are used ahead of newer ones from the socket.
void ClsWebSocket::takeRestReadAhead() {
    if (m_restOwner && m_connection) m_restOwner->passReadAheadTo(*m_connection);
}

// ---- sending ----

bool ClsWebSocket::checkConnection(LogBase& log) {
    // Each frame passes these checks before its first byte is built, so a failure here leaves the
    // fragment count unchanged.
    if (!m_connection) {
        log.LogError("No connection exists.");
        return false;
    }
    if (!m_connection->isValidSocket2()) {
        log.LogError("Internal error: Not a valid socket2 object.");
        m_connection = nullptr;
        return false;
    }
    if (!m_connection->isSock2Connected(true, log)) {
        log.LogError("Socket not connected.");
        return false;
    }
    return true;
}

// Writes one frame: header first, then the payload in masked pieces. The caller must hold the
// lock, since two frames written at once would mix their bytes on the connection.
bool ClsWebSocket::sendFrame(bool finalFrame, int opcode, const unsigned char* payload, unsigned n, SocketParams& sp,
                             LogBase& log) {
    if (!checkConnection(log)) return false;
    unsigned char first;
    // Only the first frame of a message carries its real opcode. Three text frames with finalFrame
    // false, false, true start with the bytes 0x01, 0x00 and 0x80, and the last one sets the count
    // back to 0. Control frames leave the count alone, so a ping may go between two fragments.
    if (opcode == websocket::kText || opcode == websocket::kBinary) {
        first = static_cast<unsigned char>(m_fragmentCount > 0 ? websocket::kContinuation : opcode);
        if (finalFrame)
            m_fragmentCount = 0;
        else
            ++m_fragmentCount;
    } else {
        // The top bit is kept free here because it is the final flag, set just below.
        first = static_cast<unsigned char>(opcode & 0x7F);
    }
    if (finalFrame) first |= 0x80;
    // The protocol requires a client to mask its frames, with a new random key for each.
    const uint32_t keyValue = LumvekRand::randomUnsignedLong();
    unsigned char header[websocket::kMaxHeader];
    const unsigned headerLen = websocket::encodeHeader(first, n, keyValue, header);
    // The key forms the last four bytes of the header. A 5 byte payload has a 6 byte header, so
    // the key starts at offset 2.
    const unsigned char* key = header + headerLen - 4;
    if (log.m_verboseLogging) log.LogDataHex("frameHeader", header, headerLen);
    if (!m_connection->s2_sendFewBytes(header, headerLen, m_idleTimeoutMs, log, sp)) {
        log.LogError("Failed to send frame header.");
        sp.logSocketResults("frameHeader", log);
        return false;
    }
    // The header alone is a complete frame here, so a null payload is accepted when n is 0.
    if (n == 0) return true;
    if (!payload) {
        log.LogError("NULL payload");
        return false;
    }
    unsigned char buf[kSendPiece];
    const unsigned piece = n <= kStackMaskLimit ? kStackMaskLimit : kSendPiece;
    for (unsigned done = 0; done < n;) {
        const unsigned len = n - done < piece ? n - done : piece;
        // Masking works on a copy, because the payload belongs to the caller and must stay
        // readable.
        for (unsigned i = 0; i < len; ++i) buf[i] = payload[done + i];
        // The offset done keeps the four key bytes in step across pieces. A payload of 5000 bytes
        // goes out as 2048, 2048 and 904 bytes, masked from offsets 0, 2048 and 4096.
        websocket::mask(buf, len, key, done);
        unsigned sent = 0;
        if (!m_connection->s2_SendBytes2(buf, len, kSendPiece, false, m_idleTimeoutMs, sent, log, sp)) {
            log.LogError("Failed to send masked data.");
            return false;
        }
        done += len;
    }
    return true;
}

// Shared frame of the public send methods except SendClose: it sets up the log context, the
// progress monitor with n as its total, and the final success entry. It takes no lock, so the
// caller must already hold it.
bool ClsWebSocket::sendPublic(const char* name, bool finalFrame, int opcode, const unsigned char* payload, unsigned n,
                              ProgressEvent* progress) {
    LogContextExitor ctx(*this, name);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), n);
    SocketParams sp(pmp.getPm());
    const bool ok = sendFrame(finalFrame, opcode, payload, n, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsWebSocket::SendFrame(XString& text, bool finalFrame, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StringBuffer& utf8 = text.getUtf8Sb();
    if (m_log.m_verboseLogging) m_log.LogDataUint32("numUtf8Bytes", utf8.getSize());
    return sendPublic("SendFrame", finalFrame, websocket::kText,
                      reinterpret_cast<const unsigned char*>(utf8.getString()), utf8.getSize(), progress);
}

bool ClsWebSocket::SendFrameSb(ClsStringBuilder& sb, bool finalFrame, ProgressEvent* progress) {
    CritSecExitor cs(this);
    // The payload pointer leads into the builder's own buffer, so its lock is held until the whole
    // frame is sent. The object's own lock is taken first, as in SendFrameBd and the GetFrameData
    // methods; keep that order to avoid a deadlock.
    CritSecExitor csb(&sb);
    StringBuffer& utf8 = sb.m_str.getUtf8Sb();
    return sendPublic("SendFrameSb", finalFrame, websocket::kText,
                      reinterpret_cast<const unsigned char*>(utf8.getString()), utf8.getSize(), progress);
}

bool ClsWebSocket::SendFrameBd(ClsBinData& bd, bool finalFrame, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor csb(&bd);
    return sendPublic("SendFrameBd", finalFrame, websocket::kBinary, bd.m_data.getData2(), bd.m_data.getSize(),
                      progress);
}

bool ClsWebSocket::SendPing(XString& text, ProgressEvent* progress) {
    CritSecExitor cs(this);
    StringBuffer& utf8 = text.getUtf8Sb();
    // A control frame has a fixed payload limit, so a longer text is cut rather than refused.
    const unsigned n = utf8.getSize() < websocket::kMaxControlPayload ? utf8.getSize() : websocket::kMaxControlPayload;
    return sendPublic("SendPing", true, websocket::kPing, reinterpret_cast<const unsigned char*>(utf8.getString()), n,
                      progress);
}

// Sends back the payload of the last ping received, as the protocol asks of a pong; before any
// ping it is empty.
bool ClsWebSocket::SendPong(ProgressEvent* progress) {
    CritSecExitor cs(this);
    return sendPublic("SendPong", true, websocket::kPong, m_pingPayload.getData2(), m_pingPayload.getSize(), progress);
}

// The flag is set only after the frame went out, so a failed attempt can be repeated. SendClose,
// handleClose and failConnection test it to avoid a second Close frame.
bool ClsWebSocket::sendClose(const unsigned char* payload, unsigned n, SocketParams& sp, LogBase& log) {
    if (!sendFrame(true, websocket::kClose, payload, n, sp, log)) return false;
    m_closeSent = true;
    return true;
}

bool ClsWebSocket::SendClose(bool includeStatus, int statusCode, XString& reason, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendClose");
    if (m_closeSent) {
        m_log.LogError("Already sent the Close frame.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer payload;
    if (includeStatus) {
        // The status goes first, high byte before low: 1000 becomes 0x03 0xE8. Those two bytes
        // reduce the room for the reason, which is cut to fit. Without includeStatus the payload
        // is empty and the reason is ignored.
        payload.appendChar(static_cast<unsigned char>(statusCode >> 8));
        payload.appendChar(static_cast<unsigned char>(statusCode));
        StringBuffer& utf8 = reason.getUtf8Sb();
        const unsigned room = websocket::kMaxControlPayload - 2;
        payload.append(utf8.getString(), utf8.getSize() < room ? utf8.getSize() : room);
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), payload.getSize());
    SocketParams sp(pmp.getPm());
    const bool ok = sendClose(payload.getData2(), payload.getSize(), sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- receiving ----

bool ClsWebSocket::receiveN(unsigned n, DataBuffer& out, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    if (!m_connection) {
        log.LogError("No websocket connection.");
        return false;
    }
    // Everything buffered is taken out, topped up from the socket until n bytes are there, and the
    // surplus is put back. With n = 2 and a read of 10 bytes, 2 go to the caller and 8 wait for
    // the next call.
    DataBuffer pending;
    m_connection->takeRumBuffered(pending);
    while (pending.getSize() < n) {
        if (!m_connection->receiveBytes2a(pending, kSendPiece, m_idleTimeoutMs, sp, log) || sp.m_connClosed ||
            sp.m_sshChannelClosed) {
            // A read can deliver the last bytes needed and report the closing at the same time;
            // that still counts as success.
            if (pending.getSize() >= n) break;
            log.LogError("Failed status...");
            sp.logSocketResults("receiveN", log);
            // The bytes gathered so far return to the buffer, so a failed call such as a timeout
            // does not lose them.
            if (pending.getSize()) m_connection->addRumBuffered(pending.getData2(), pending.getSize());
            // With no error recorded, the failure counts as a closed connection, and setFailReason
            // then gives 3 instead of 99.
            if (!sp.hasAnyError()) sp.m_connClosed = true;
            return false;
        }
    }
    if (sp.m_progressMonitor) sp.m_progressMonitor->consumeProgressNoAbort(n, log);
    out.append(pending.getData2(), n);
    if (pending.getSize() > n) m_connection->addRumBuffered(pending.getData2() + n, pending.getSize() - n);
    return true;
}

void ClsWebSocket::progressInfo(SocketParams& sp, const char* name, const char* value) {
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo(name, value);
}

// Several flags can be set at once, so the order decides: an abort wins over a timeout, and both
// win over a lost connection. readFrame sets 4 itself for frames it refuses.
void ClsWebSocket::setFailReason(SocketParams& sp) {
    if (sp.m_aborted)
        m_readFrameFailReason = 2;
    else if (sp.m_timedOut)
        m_readFrameFailReason = 1;
    else if (sp.m_connClosed || sp.m_fatalError || sp.m_sshChannelClosed || sp.m_sshChannelEof)
        m_readFrameFailReason = 3;
    else
        m_readFrameFailReason = 99;
}

// Ends the session after a frame that was refused. The closing code is sent high byte first, 1002
// as 0x03 0xEA, unless a Close frame has already gone out. Afterwards m_connection is null, and
// further sends report that no connection exists.
void ClsWebSocket::failConnection(int closeCode, LogBase& log) {
    if (!m_connection) return;
    if (!m_closeSent) {
        const unsigned char payload[2] = {static_cast<unsigned char>(closeCode >> 8),
                                          static_cast<unsigned char>(closeCode)};
        // Separate parameters and a null log keep a failure of this last send out of the caller's
        // results; the connection is closed either way.
        SocketParams quiet(nullptr);
        LogNull none;
        sendClose(payload, 2, quiet, none);
    }
    m_connection->sockCloseNoLogging(true, true, 100, nullptr);
    releaseConnection();
    log.LogDataLong("sentCloseCode", closeCode);
}

// Takes apart the payload that readFrame has just stored. The bytes 0x03 0xE8 followed by "bye"
// give status 1000 and reason "bye"; with fewer than two bytes the status stays 0. The flag ok is
// only ever changed to false.
void ClsWebSocket::handleClose(SocketParams& sp, LogBase& log, bool& ok) {
    m_closeReceived = true;
    m_closeStatusCode = 0;
    m_closeReason.clear();
    const unsigned char* p = m_closePayload.getData2();
    const unsigned n = m_closePayload.getSize();
    progressInfo(sp, "ws-close-frame", "Received Close Frame");
    if (n >= 2) {
        m_closeStatusCode = (p[0] << 8) | p[1];
        log.LogDataLong("closeStatusCode", m_closeStatusCode);
        StringBuffer code;
        code.append(m_closeStatusCode);
        progressInfo(sp, "ws-close-status-code", code.getString());
    }
    if (n > 2) {
        m_closeReason.appendN(reinterpret_cast<const char*>(p + 2), n - 2);
        log.LogDataSb("closeReason", m_closeReason);
        progressInfo(sp, "ws-close-reason", m_closeReason.getString());
    }
    if (m_closeAutoRespond && !m_closeSent) {
        // The answer repeats the status without the reason, or is empty if no status came.
        if (!sendClose(p, n >= 2 ? 2 : 0, sp, log)) {
            log.LogError("Failed to send automatic Close response.");
            ok = false;
            return;
        }
        progressInfo(sp, "ws-sent-close", "Sent Automatic Close Response.");
    }
    // The closing handshake is complete only when both sides have sent a Close frame. This also
    // covers a peer answering an earlier SendClose. If automatic answers are off and none was
    // sent, the connection stays open.
    if (m_closeSent && m_connection) {
        log.LogInfo("Closing connection because Close frame was both received and sent.");
        m_connection->sockClose(true, true, m_idleTimeoutMs, log, sp.m_progressMonitor, false);
        progressInfo(sp, "ws-connection-closed",
                     "Closed the connection because the Close frame was both received and sent.");
    }
}

// Reads a single frame and acts on it: data is appended to the caller's buffer, and control
// payloads go to their own members. It returns false for a failed read, a refused frame or an
// automatic answer that could not be sent.
bool ClsWebSocket::readFrame(bool& fin, int& opcode, DataBuffer& data, bool resetProgress, SocketParams& sp,
                             LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "readFrame");
    takeRestReadAhead();
    ConnectionSource source(*this, sp);
    websocket::FrameHead head;
    DataBuffer control;
    // The limit applies to the whole collected message, not to one frame: with a maximum of 1000
    // and 700 bytes collected, 300 remain. The test before the subtraction prevents an unsigned
    // wrap if data is already larger.
    const uint64_t room = m_maxMessageSize > data.getSize() ? m_maxMessageSize - data.getSize() : 0;
    // Control payloads are read aside: only a good frame replaces the last.
    const websocket::ReadStatus status = websocket::readFrame(source, room, head, control, log);
    fin = head.fin;
    opcode = head.opcode;
    switch (status) {
        case websocket::ReadStatus::kOk: break;
        // A failed read keeps the connection object, while the refused frames below end the
        // session.
        case websocket::ReadStatus::kIoFailed: setFailReason(sp); return false;
        case websocket::ReadStatus::kOver4GB:
        case websocket::ReadStatus::kOverLimit:
            failConnection(websocket::kCloseMessageTooBig, log);
            m_readFrameFailReason = 4;
            return false;
        case websocket::ReadStatus::kBadControl:
        case websocket::ReadStatus::kInvalidOpcode:
            failConnection(websocket::kCloseProtocolError, log);
            m_readFrameFailReason = 4;
            return false;
    }
    if (resetProgress && sp.m_progressMonitor) sp.m_progressMonitor->progressReset(head.length, log);
    bool ok = true;
    switch (opcode) {
        case websocket::kClose:
            m_closePayload.takeData(control);
            handleClose(sp, log, ok);
            break;
        case websocket::kPing:
            m_pingPayload.takeData(control);
            progressInfo(sp, "ws-received-ping", "Received a Ping control frame.");
            if (m_pingAutoRespond) {
                if (!sendFrame(true, websocket::kPong, m_pingPayload.getData2(), m_pingPayload.getSize(), sp, log)) {
                    log.LogError("Failed to send automatic Pong.");
                    ok = false;
                } else {
                    progressInfo(sp, "ws-sent-pong", "Sent Automatic Pong.");
                }
            } else {
                // With automatic answers off, only a flag is set, and the pong is left to a call
                // of SendPong.
                m_needSendPong = true;
            }
            break;
        case websocket::kPong:
            m_pongPayload.takeData(control);
            progressInfo(sp, "ws-received-pong", "Received a Pong control frame.");
            break;
        // Text, binary and continuation payloads are joined here, so a fragmented message builds
        // up in order even with control frames in between.
        default: data.append(control); break;
    }
    // The received frame has been stored by now; only the automatic answer failed, and sp holds
    // the cause.
    if (!ok) setFailReason(sp);
    return ok;
}

// Returns at the first frame the caller should see. Pings answered automatically and pongs
// consumed automatically are passed over, so one call may read several frames and wait for more. A
// Close frame is returned like a data frame.
bool ClsWebSocket::ReadFrame(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFrame");
    m_readFrameFailReason = 0;
    m_pongConsumed = false;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    for (;;) {
        bool fin = false;
        int opcode = 0;
        if (!readFrame(fin, opcode, m_frameData, true, sp, m_log)) {
            if (m_readFrameFailReason == 0) m_readFrameFailReason = 99;
            logSuccessFailure(false);
            return false;
        }
        m_finalFrame = fin;
        if (opcode == websocket::kPong && m_pongAutoConsume) {
            // The flag is the caller's only sign from this call that a pong came in, as the loop
            // goes on to the next frame.
            m_pongConsumed = true;
            continue;
        }
        if (opcode == websocket::kPing && m_pingAutoRespond) continue;
        m_frameOpcodeInt = opcode;
        // The text form changes only when the opcode has a name; the numeric form is set for each
        // frame returned.
        if (const char* name = websocket::opcodeName(opcode)) m_frameOpcode.setString(name);
        logSuccessFailure(true);
        return true;
    }
}

// ---- the collected data ----

template <class Put>
bool ClsWebSocket::takeFrameData(const char* name, Put&& put) {
    // The data is cleared even if put fails, so it can be taken only once. Taking it also makes
    // room again under the message size limit.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    const bool ok = put(m_frameData);
    m_frameData.clear();
    return ok;
}

bool ClsWebSocket::GetFrameData(XString& out) {
    return takeFrameData("GetFrameData", [&](const DataBuffer& data) {
        // The text replaces what out held, while the builder and binary variants append to their
        // target.
        out.setFromUtf8N(reinterpret_cast<const char*>(data.getData2()), static_cast<int>(data.getSize()));
        return true;
    });
}

bool ClsWebSocket::GetFrameDataSb(ClsStringBuilder& sb) {
    return takeFrameData("GetFrameDataSb", [&](const DataBuffer& data) {
        CritSecExitor csb(&sb);
        return sb.m_str.appendUtf8N(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    });
}

bool ClsWebSocket::GetFrameDataBd(ClsBinData& bd) {
    return takeFrameData("GetFrameDataBd", [&](const DataBuffer& data) {
        CritSecExitor csb(&bd);
        return bd.m_data.append(data);
    });
}

// Looks at the buffered bytes before the socket, since a socket poll cannot see bytes that were
// already read. A true result means that some bytes are there, not a complete frame, so ReadFrame
// may still have to wait.
bool ClsWebSocket::PollDataAvailable() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PollDataAvailable");
    takeRestReadAhead();
    if (!m_connection) return false;
    const unsigned buffered = m_connection->getRumAlreadyBufferedSize();
    if (buffered) {
        if (m_log.m_verboseLogging) m_log.LogDataUint32("numBytesAlreadyBuffered", buffered);
        return true;
    }
    m_log.LogInfo("Checking to see if data is available on the socket...");
    SocketParams sp(nullptr);
    if (!m_connection->pollDataAvailable(sp, m_log)) {
        if (sp.hasNonTimeoutError()) sp.logSocketResults("pollSocketForReading", m_log);
        return false;
    }
    DataBuffer got;
    // A socket also polls as readable when the peer has closed it, so only bytes really read count
    // as data. They go back to the buffer, where receiveN finds them.
    if (!m_connection->receiveBytes2a(got, kSendPiece, m_idleTimeoutMs, sp, m_log) || got.getSize() == 0) return false;
    m_connection->addRumBuffered(got.getData2(), got.getSize());
    return true;
}

// Closes the socket without sending a Close frame; for an orderly end SendClose comes first. It
// returns true even with no connection, and m_restOwner is kept.
bool ClsWebSocket::CloseConnection() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseConnection");
    if (m_connection) {
        m_connection->sockClose(true, true, 200, m_log, nullptr, false);
        releaseConnection();
    }
    return true;
}
