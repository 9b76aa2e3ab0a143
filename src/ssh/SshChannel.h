// One channel of an SSH connection (RFC 4254 section 5) as the client keeps
// it: what was asked for when it was opened, the peer's numbers and limits,
// both windows, the data and end facts that came in, and a snapshot of it
// that requests can use without holding the record.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class SshChannel {
public:
    // Who opened the channel.
    enum OwnerKind { kSftp = 1, kSshComponent = 2, kTunnel = 3, kSocketTunnel = 4 };
    static constexpr uint32_t kDefaultWindow = 2 * 1024 * 1024;
    static constexpr uint32_t kDefaultMaxPacket = 32768;
    static constexpr uint32_t kValidWord = 0xA611CBBC;

    // Null when memory runs out.
    static SshChannel* createNewObject();
    SshChannel() = default;
    ~SshChannel();
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;

    bool assertValid() const { return m_validWord == kValidWord; }
    // The server will send no more data on it.
    bool noMoreDataComing() const {
        return m_receivedClose || m_receivedEof || m_receivedExitSignal || m_receivedExitStatus || m_disconnected;
    }
    bool isDirectTcp() const { return m_channelType.equals("direct-tcpip"); }
    bool isX11() const { return m_channelType.equals("x11"); }
    void logSshChannelInfo(LogBase& log) const;

    // ---- kept by the pool (under its lock) ----
    int m_numCheckedOut = 0;
    bool m_pendingDelete = false;
    bool m_markedForRelease = false;
    // The owner has been told of the server's CLOSE; until then the channel
    // and its exit facts stay, whoever read the CLOSE off the wire.
    bool m_closeReported = false;

    // ---- set before opening ----
    int m_ownerKind = kSocketTunnel;
    StringBuffer m_channelType{"direct-tcpip"};
    uint32_t m_clientInitialWindowSize = kDefaultWindow;
    uint32_t m_clientMaxPacketSize = kDefaultMaxPacket;
    StringBuffer m_directTcpHost;
    uint32_t m_directTcpPort = 0;
    StringBuffer m_x11OriginatorAddress;
    uint32_t m_x11OriginatorPort = 0;
    // Error output is delivered with the data (true) or kept apart.
    bool m_stderrToStdout = true;

    // ---- kept by the transport ----
    uint32_t m_clientChannelNum = 0;
    uint32_t m_serverChannelNum = 0;
    uint32_t m_serverInitialWindowSize = 0;
    uint32_t m_serverMaxPacketSize = 0;
    uint32_t m_serverWinSize = 0;               // bytes the server still accepts
    uint32_t m_clientWinSize = kDefaultWindow;  // bytes the server may still send
    uint32_t m_unacknowledged = 0;              // delivered since the last WINDOW_ADJUST
    DataBuffer m_dataPickup;
    DataBuffer m_exDataPickup;
    bool m_confirmed = false;
    bool m_openFailed = false;
    uint32_t m_openFailCode = 0;
    StringBuffer m_openFailText;
    // Replies to our want-reply requests, which the server sends in order.
    unsigned m_repliesPending = 0;
    unsigned m_repliesSucceeded = 0;
    unsigned m_repliesFailed = 0;
    bool m_receivedEof = false;
    bool m_receivedClose = false;
    bool m_sentEof = false;
    bool m_sentClose = false;
    bool m_disconnected = false;
    bool m_receivedExitStatus = false;
    bool m_receivedExitSignal = false;
    uint32_t m_exitStatus = 0;
    StringBuffer m_exitSignalName;
    bool m_coreDumped = false;
    StringBuffer m_exitErrorMessage;

private:
    uint32_t m_validWord = kValidWord;
};

// A copy of a channel's numbers and facts taken under the pool lock.
class SshChannelInfo {
public:
    virtual ~SshChannelInfo() = default;
    void loadChannelInfo(const SshChannel& ch);

    uint32_t clientChannelNum = 0;
    uint32_t clientMaxPacketSize = SshChannel::kDefaultMaxPacket;
    uint32_t serverChannelNum = 0;
    uint32_t serverMaxPacketSize = 0;
    uint32_t serverInitialWindowSize = 0;
    uint32_t clientWinSize = SshChannel::kDefaultWindow;
    uint32_t serverWinSize = 0;
    bool receivedEof = false;
    bool receivedClose = false;
    bool sentEof = false;
    bool sentClose = false;
    bool disconnected = false;
    bool receivedExitStatus = false;
    bool receivedExitSignal = false;
};
