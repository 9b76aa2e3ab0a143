// A connection holder that keeps a session log: every byte it sends or
// receives can be appended to a buffer and to a file, with a delimiter line
// at each change of direction. The HTTP engine's pooled connections and the
// POP3 client hold their connection through it. It also offers the HTTP
// engine's bulk reads and file sends.
//
// No lock of its own: its holders serialise their use of it.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvOutput.h"

class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTunnel;
class StringBuffer;
class _clsTcp;

class LoggedSocket2 : public _lvOutput, public ReadUntilMatchSrc {
public:
    enum Delimiter { kNone = 0, kSending = 1, kReceived = 2, kNotConnected = 3 };

    LoggedSocket2();
    ~LoggedSocket2() override;

    // The connection without a new reference; null when there is none.
    Socket2* getSock2_careful() { return m_conn; }
    bool isNullSocketPtr() const { return m_conn == nullptr; }
    void discardSock2();

    // Each replaces the connection with a new one, except one that holds an
    // SSH tunnel, which connects through a channel of it. A TLS handshake that
    // fails with reason 100 (or 128) is tried once more at TLS 1.2 (or 1.1)
    // alone, when the settings can be pinned (TlsProtocolPin) and admit
    // that version; the setting is restored afterwards.
    bool socket2Connect(const StringBuffer& host, int port, bool tls, _clsTcp& settings, unsigned idleTimeoutMs,
                        SocketParams& sp, LogBase& log);
    // Adopts the caller's reference to tunnel; nothing for null.
    bool takeSshTunnel(SshTunnel* tunnel, unsigned channel);
    bool convertToTls(const StringBuffer& host, _clsTcp& settings, unsigned waitMs, SocketParams& sp, LogBase& log);

    // ---- sending ----
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    bool s2_sendFewBytes(const unsigned char* data, unsigned n, unsigned waitMs, LogBase& log, SocketParams& sp);
    bool sendBytes(const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs, _clsTcp& settings,
                   LogBase& log, SocketParams& sp);
    bool sendString(const StringBuffer& text, unsigned maxPacket, unsigned waitMs, _clsTcp& settings, LogBase& log,
                    SocketParams& sp);
    // count 0: to the end of the file. The file's bytes bypass the session
    // log.
    bool sendFile(XString& path, int64_t start, int64_t count, unsigned waitMs, bool countAsProgress, _clsTcp& settings,
                  LogBase& log, SocketParams& sp);

    // ---- receiving ----
    bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream, _lvIoParams& p,
                         LogBase& log) override;
    DataBufferView* rumGetBuffer() override;
    bool rumIsConnected(LogBase& log) override;
    bool receiveUntilMatchSb(StringBuffer& match, StringBuffer& received, unsigned waitMs, SocketParams& sp,
                             LogBase& log);
    bool readUntilMatch(const char* match1, const char* match2, DataBuffer& received, unsigned waitMs, SocketParams& sp,
                        LogBase& log);
    // Exactly n bytes to the sink (none when discarding). With
    // endCompletes, a connection that ends first completes the read.
    bool readNToOutput(uint64_t n, _lvOutput& sink, bool discard, bool endCompletes, unsigned waitMs, SocketParams& sp,
                       LogBase& log);
    bool readNToDb(unsigned n, DataBuffer& out, unsigned waitMs, SocketParams& sp, LogBase& log);

    // ---- pass-through ----
    bool isSock2Connected(bool checkChannel, LogBase& log);
    bool isConnectedAndWriteable(LogBase& log);
    void put_IdleTimeoutMs(unsigned ms);
    bool SetTcpNoDelay(bool on, LogBase& log);
    void sockClose(bool forceClose, bool sendCloseNotify, unsigned maxWaitMs, LogBase& log, ProgressMonitor* pm,
                   bool abortive);

    // The session log's delimiter for bytes about to be received.
    void noteReceiving() { writeDelimiter(kReceived); }
    // Records bytes in the session log (nothing for none).
    void logSocketData(const unsigned char* data, unsigned n);

    bool m_logToFile;
    XString m_sessionLogFile;
    bool m_keepInMemory;
    DataBuffer m_sessionLog;

private:
    bool newConnection();
    bool connectOnce(const StringBuffer& host, int port, bool tls, _clsTcp& settings, unsigned idleTimeoutMs,
                     SocketParams& sp, LogBase& log);
    void writeDelimiter(Delimiter kind);
    void appendToLog(const void* data, unsigned n);
    // After a failed send or receive: a connection that is gone is released.
    void checkLost(LogBase& log);

    Socket2* m_conn;
    int m_lastDelimiter;
};
