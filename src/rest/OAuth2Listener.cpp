// The listener thread of one flow: it waits on the loopback port for the
// browser, answers a favicon request if one comes first, reads the
// redirect, answers with the allow or deny page and, for a grant, runs the
// code exchange. Its outcome reaches the application only through the
// component's state, FailureInfo, RedirectReqReceived and tokens.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/ConstTime.h"
#include "net/ClsSocket.h"
#include "platform/ProgressEvent.h"
#include "rest/ClsOAuth2.h"
#include "rest/OAuth2Parse.h"

namespace {

// An opaque white 16 x 16 icon (4 bits per pixel), in base64 lines.
constexpr const char* kFavicon =
    "AAABAAEAEBAQAAEABAAoAQAAFgAAACgAAAAQAAAAIAAAAAEABAAAAAAAgAAAAAAAAAAAAAAAEAAA\r\n"
    "AAAAAAD///8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
// Bodies the listener reads at most; longer ones are not read.
constexpr long long kMaxFormBody = 19999;
// A browser that stops sending is given up after this.
constexpr int kReadIdleMs = 60000;

// Reports an abort when the flow should stop: Cancel, a newer StartAuth,
// or the application having released the component.
class OAuth2ProgressEvent : public ProgressEvent {
public:
    OAuth2ProgressEvent(const ClsOAuth2& owner, uint32_t flow) : m_owner(owner), m_flow(flow) {}
    void pevAbortCheck(bool& abort) override { abort = m_owner.flowShouldStop(m_flow); }

private:
    const ClsOAuth2& m_owner;
    uint32_t m_flow;
};

// Reads the browser's requests through a buffer of its own, so that a line
// or a header block that never ends stops at a cap instead of growing.
class RequestReader {
public:
    RequestReader(ClsSocket& conn, ProgressEvent& progress) : m_conn(conn), m_progress(progress) {}

    // Through the first match (included). False on a read failure, or with
    // tooLong set once max bytes came without a match.
    bool readUntil(const char* match, unsigned max, StringBuffer& out, bool& tooLong) {
        tooLong = false;
        const unsigned m = static_cast<unsigned>(std::strlen(match));
        for (;;) {
            const unsigned char* at = m_pending.findBytes(match, m);
            if (at) {
                const unsigned n = static_cast<unsigned>(at - m_pending.getData2()) + m;
                out.appendN(reinterpret_cast<const char*>(m_pending.getData2()), n);
                m_pending.removeHead(n);
                return true;
            }
            if (m_pending.getSize() >= max) {
                tooLong = true;
                return false;
            }
            if (!fill()) return false;
        }
    }

    // The header block through its blank line; a request without fields
    // has the blank line alone.
    bool readHeaderBlock(unsigned max, StringBuffer& out, bool& tooLong) {
        tooLong = false;
        while (m_pending.getSize() < 2)
            if (!fill()) return false;
        if (std::memcmp(m_pending.getData2(), "\r\n", 2) == 0) {
            out.append("\r\n");
            m_pending.removeHead(2);
            return true;
        }
        return readUntil("\r\n\r\n", max, out, tooLong);
    }

    bool readExactly(unsigned n, DataBuffer& out) {
        while (m_pending.getSize() < n)
            if (!fill()) return false;
        out.append(m_pending.getData2(), n);
        m_pending.removeHead(n);
        return true;
    }

private:
    bool fill() {
        DataBuffer piece;
        if (!m_conn.ReceiveBytes(&m_progress, piece)) return false;
        return m_pending.append(piece);
    }

    ClsSocket& m_conn;
    ProgressEvent& m_progress;
    DataBuffer m_pending;
};

// The reply as the UTF-8 bytes it holds, whatever the socket's charset.
bool sendText(ClsSocket& conn, const StringBuffer& text, ProgressEvent& progress) {
    DataBuffer bytes;
    bytes.append(text);
    return conn.SendBytes(bytes, &progress);
}

}  // namespace

void* ClsOAuth2::OAuth2AcceptThreadProc(void* arg) {
    ListenerStart* start = static_cast<ListenerStart*>(arg);
    if (!start) return nullptr;
    ClsOAuth2* owner = start->owner;
    const uint32_t flow = start->flow;
    delete start;
    if (owner) {
        owner->acceptAndContinue(flow);
        owner->decRefCount();
    }
    return nullptr;
}

void ClsOAuth2::endListener(uint32_t flow, ClsSocket* listener, bool failed) {
    if (failed) setFlowState(flow, 5);
    if (listener) {
        LogNull quiet;
        listener->forceClose(10, quiet);
        CritSecExitor cs(this);
        // A newer flow may have its own listener there by now.
        if (m_listener == listener) clearListener();
        listener->decRefCount();
    }
    m_log.DbgLogInfo(
        ".. exiting the OAuth2 background thread that waits for the redirect request from the browser on "
        "this localhost ..");
}

void ClsOAuth2::acceptAndContinue(uint32_t flow) {
    if (!setFlowState(flow, 1)) return;
    ClsSocket* listener = nullptr;
    {
        CritSecExitor cs(this);
        m_redirectReqReceived.clear();
        m_failureInfo.clear();
        listener = m_listener;
        if (listener) listener->incRefCount();
    }
    m_log.DbgLogInfo(
        ".. start of the OAuth2 background thread to wait for the redirect request from the browser on "
        "this localhost ..");
    if (!listener) {
        appendFailureInfo(flow, "No listener socket exists.");
        endListener(flow, nullptr, true);
        return;
    }
    OAuth2ProgressEvent progress(*this, flow);
    listener->put_HeartbeatMs(100);

    ClsSocket* conn = nullptr;
    while (!conn) {
        conn = listener->AcceptNextConnection(500, &progress);
        if (conn) break;
        const int reason = listener->get_AcceptFailReason();
        if (reason != 5 && reason != 6) {
            m_log.DbgLogInfo(".. failed to accept the connection from the localhost browser ..");
            m_log.DbgLogInt("acceptFailReason", reason);
            StringBuffer text("Socket accept failed, reason = ");
            text.append(reason);
            appendFailureInfo(flow, text.getString());
            endListener(flow, listener, true);
            return;
        }
        if (!flowShouldStop(flow)) continue;
        if (m_cancelRequested.load() || m_flowNumber.load() != flow) {
            m_log.DbgLogInfo(".. application cancelled the OAuth2 authorization ..");
            appendFailureInfo(flow, "Application cancelled the OAuth2 authorization.");
        } else {
            m_log.DbgLogInfo(".. application reference is gone ..");
            appendFailureInfo(flow, "Application reference is gone.");
        }
        endListener(flow, listener, true);
        return;
    }
    m_log.DbgLogInfo(".. received the connection from the localhost browser ..");
    // One browser connection per flow: a second one is refused.
    LogNull quiet;
    listener->forceClose(100, quiet);

    const bool decided = serveBrowser(flow, *conn, progress);
    conn->decRefCount();
    endListener(flow, listener, !decided);
}

void ClsOAuth2::noteSocketFailure(uint32_t flow, const char* note, const char* text, int reason, int receiveReason) {
    m_log.DbgLogInfo(note);
    m_log.DbgLogInt("socketReceiveFailReason", receiveReason);
    StringBuffer line(text);
    if (reason >= 0) line.append(reason);
    appendFailureInfo(flow, line.getString());
}

void ClsOAuth2::noteSendFailure(uint32_t flow, ClsSocket& conn) {
    noteSocketFailure(flow, ".. failed to send the Response Header to the localhost browser ..",
                      "Socket send response header failed, reason = ", conn.get_SendFailReason(),
                      conn.get_ReceiveFailReason());
}

bool ClsOAuth2::serveBrowser(uint32_t flow, ClsSocket& conn, ProgressEvent& progress) {
    conn.put_MaxReadIdleMs(kReadIdleMs);
    RequestReader reader(conn, progress);
    StringBuffer text;
    for (;;) {
        setFlowState(flow, 2);
        conn.put_HeartbeatMs(100);
        StringBuffer startLine, header;
        bool tooLong = false;
        if (!reader.readUntil("\r\n", kMaxStartLine, startLine, tooLong)) {
            noteSocketFailure(
                flow, ".. failed to read the Start Line of the incoming HTTP request ..",
                tooLong ? "The start line of the request is too long." : "Socket read start line failed, reason = ",
                tooLong ? -1 : conn.get_ReceiveFailReason(), conn.get_ReceiveFailReason());
            return false;
        }
        m_log.DbgLogData("receivedStartLine", startLine.getString());
        appendRedirectReceived(flow, startLine.getString());
        if (!reader.readHeaderBlock(kMaxRequestHeader, header, tooLong)) {
            noteSocketFailure(
                flow, ".. failed to read the Request Header of the incoming HTTP request ..",
                tooLong ? "The request header is too long." : "Socket read request header failed, reason = ",
                tooLong ? -1 : conn.get_ReceiveFailReason(), conn.get_ReceiveFailReason());
            return false;
        }
        m_log.DbgLogData("receivedRequestHeader", header.getString());
        appendRedirectReceived(flow, header.getString());

        if (startLine.beginsWith("GET /favicon.ico")) {
            m_log.DbgLogInfo(
                "Received a GET /favicon.ico, will respond with 200 response and will read the next incoming "
                "request..");
            text.setString(
                "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nConnection: Keep-Alive\r\n"
                "Content-Transfer-Encoding: base64\r\nContent-Length: ");
            text.append(static_cast<int>(std::strlen(kFavicon)));
            text.append("\r\n\r\n");
            text.append(kFavicon);
            m_log.DbgLogData("sendingFavIconResponse", text.getString());
            if (!sendText(conn, text, progress)) {
                noteSendFailure(flow, conn);
                return false;
            }
            CritSecExitor cs(this);
            if (m_flowNumber.load() == flow) m_redirectReqReceived.clear();
            continue;
        }

        StringBuffer body;
        bool post = false;
        if (startLine.beginsWith("POST")) {
            post = true;
            const long long n = oauth2parse::contentLength(header.getString(), header.getSize());
            if (n < 0) {
                m_log.DbgLogInfo("No Content-Length header found.");
            } else {
                m_log.DbgLogInt("ContentLength", n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n));
                DataBuffer bytes;
                if (n >= 1 && n <= kMaxFormBody) {
                    if (!reader.readExactly(static_cast<unsigned>(n), bytes)) {
                        noteSocketFailure(flow, ".. failed to read the body of the incoming HTTP request ..",
                                          "Socket read request body failed, reason = ", conn.get_ReceiveFailReason(),
                                          conn.get_ReceiveFailReason());
                        return false;
                    }
                    body.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
                    m_log.DbgLogData("request_body", body.getString());
                    appendRedirectReceived(flow, body.getString());
                }
            }
        }

        bool grants = false;
        {
            CritSecExitor cs(this);
            if (m_flowNumber.load() != flow) return false;
            LogNull quiet;
            oauth2parse::parseRedirect(startLine.getString(), post ? body.getString() : nullptr, m_redirectRequest,
                                       quiet);
            XString code, state;
            const bool hasCode = m_redirectRequest.getParamUtf8("code", code, quiet);
            if (!hasCode) m_log.DbgLogInfo(".. did not find the \"code\" query parameter in the Start Line ..");
            grants = hasCode && m_redirectRequest.getParamUtf8("state", state, quiet) &&
                     state.getSizeUtf8() == m_stateParam.getSize() &&
                     lvConstTimeEquals(state.getUtf8(), m_stateParam.getString(), m_stateParam.getSize());
            XString& page = grants ? m_redirectAllowHtml : m_redirectDenyHtml;
            text.setString("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: ");
            text.append(static_cast<int>(page.getSizeUtf8()));
            text.append("\r\n\r\n");
            text.append(page.getUtf8());
        }
        m_log.DbgLogData("sendingResponseHeader", text.getString());
        if (!sendText(conn, text, progress)) {
            noteSendFailure(flow, conn);
            return false;
        }
        conn.Close(1, nullptr);
        if (!grants) {
            m_log.DbgLogInfo(".. the user denied authorization ..");
            setFlowState(flow, 4);
            return true;
        }
        m_log.DbgLogInfo(".. the user granted authorization, exchanging the \"code\" for an access token ..");
        if (!setFlowState(flow, 2)) return false;
        LogNull quiet;
        exchangeCodeForToken(flow, progress, quiet);
        return true;
    }
}
