// The client side of the WebSocket protocol (RFC 6455) over a REST
// component's connection, whether plain TCP, TLS or an SSH channel. The
// REST component sends the opening request with the headers this component
// adds and reads the answer; this component checks it, then writes masked
// frames and reads the server's, answering Ping and Close by itself.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class ClsBinData;
class ClsRest;
class ClsStringBuilder;
class LogBase;
class ProgressEvent;
class Socket2;
class SocketParams;
class XString;

class ClsWebSocket : public ClsBase {
public:
    static constexpr int kClassNumber = 30;
    // The largest frame, and message collected from frames, accepted by
    // default.
    static constexpr int kDefaultMaxMessageSize = 64 * 1024 * 1024;

    static ClsWebSocket* createNewCls();
    ~ClsWebSocket() override;

    // ---- Properties (the plain ones without the lock) ----
    bool get_CloseAutoRespond() const { return m_closeAutoRespond; }
    void put_CloseAutoRespond(bool on) { m_closeAutoRespond = on; }
    bool get_PingAutoRespond() const { return m_pingAutoRespond; }
    void put_PingAutoRespond(bool on) { m_pingAutoRespond = on; }
    bool get_PongAutoConsume() const { return m_pongAutoConsume; }
    void put_PongAutoConsume(bool on) { m_pongAutoConsume = on; }
    int get_IdleTimeoutMs() const { return static_cast<int>(m_idleTimeoutMs); }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = ms < 0 ? 0 : static_cast<unsigned>(ms); }
    int get_MaxMessageSize() const { return static_cast<int>(m_maxMessageSize); }
    void put_MaxMessageSize(int n) { m_maxMessageSize = n < 0 ? 0 : static_cast<unsigned>(n); }
    bool get_CloseReceived() const { return m_closeReceived; }
    int get_CloseStatusCode() const { return m_closeStatusCode; }
    int get_FrameOpcodeInt() const { return m_frameOpcodeInt; }
    bool get_NeedSendPong() const { return m_needSendPong; }
    bool get_PongConsumed() const { return m_pongConsumed; }
    int get_ReadFrameFailReason() const { return m_readFrameFailReason; }
    // ---- Properties under the lock ----
    void get_CloseReason(XString& out);
    void get_FrameOpcode(XString& out);
    int get_FrameDataLen();
    bool get_FinalFrame();
    bool get_IsConnected();

    // ---- Methods ----
    bool UseConnection(ClsRest& rest);
    bool AddClientHeaders();
    bool ValidateServerHandshake();
    bool SendFrame(XString& text, bool finalFrame, ProgressEvent* progress);
    bool SendFrameSb(ClsStringBuilder& sb, bool finalFrame, ProgressEvent* progress);
    bool SendFrameBd(ClsBinData& bd, bool finalFrame, ProgressEvent* progress);
    bool SendPing(XString& text, ProgressEvent* progress);
    bool SendPong(ProgressEvent* progress);
    bool SendClose(bool includeStatus, int statusCode, XString& reason, ProgressEvent* progress);
    bool ReadFrame(ProgressEvent* progress);
    bool GetFrameData(XString& out);
    bool GetFrameDataSb(ClsStringBuilder& sb);
    bool GetFrameDataBd(ClsBinData& bd);
    bool PollDataAvailable();
    bool CloseConnection();

    // ---- Internal ----
    bool sendFrame(bool finalFrame, int opcode, const unsigned char* payload, unsigned n, SocketParams& sp,
                   LogBase& log);
    bool readFrame(bool& fin, int& opcode, DataBuffer& data, bool resetProgress, SocketParams& sp, LogBase& log);
    bool receiveN(unsigned n, DataBuffer& out, SocketParams& sp, LogBase& log);

private:
    ClsWebSocket();
    void releaseConnection();
    // The connection, when held, valid and up; logs why not.
    bool checkConnection(LogBase& log);
    // One public send method: the monitor, the context and the result line.
    bool sendPublic(const char* name, bool finalFrame, int opcode, const unsigned char* payload, unsigned n,
                    ProgressEvent* progress);
    bool sendClose(const unsigned char* payload, unsigned n, SocketParams& sp, LogBase& log);
    // A protocol breach by the server: a Close with the code when none was
    // sent, then the connection closed and released.
    void failConnection(int closeCode, LogBase& log);
    void handleClose(SocketParams& sp, LogBase& log, bool& ok);
    void setFailReason(SocketParams& sp);
    void progressInfo(SocketParams& sp, const char* name, const char* value);
    // One of the GetFrameData methods: put receives the collected data,
    // which is emptied after.
    template <class Put>
    bool takeFrameData(const char* name, Put&& put);
    // Moves what the REST component read past the handshake answer to the
    // connection, where the frame reader takes it first.
    void takeRestReadAhead();

    ClsRest* m_restOwner = nullptr;   // one reference
    Socket2* m_connection = nullptr;  // one reference
    StringBuffer m_secWebSocketKey;
    int m_frameOpcodeInt = 0;
    StringBuffer m_frameOpcode;
    bool m_finalFrame = false;
    DataBuffer m_frameData;
    DataBuffer m_closePayload;
    DataBuffer m_pingPayload;
    DataBuffer m_pongPayload;
    unsigned m_idleTimeoutMs = 30000;
    unsigned m_maxMessageSize = kDefaultMaxMessageSize;
    int m_readFrameFailReason = 0;
    unsigned m_fragmentCount = 0;
    bool m_closeAutoRespond = true;
    bool m_pingAutoRespond = true;
    bool m_pongAutoConsume = true;
    bool m_pongConsumed = false;
    bool m_closeReceived = false;
    bool m_closeSent = false;
    int m_closeStatusCode = 0;
    StringBuffer m_closeReason;
    bool m_needSendPong = false;
};
