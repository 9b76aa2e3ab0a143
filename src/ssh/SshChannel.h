// One channel of an SSH connection (RFC 4254 section 5) as the client keeps
// it: what was asked for when it was opened, the peer's numbers and limits,
// both windows, and the data and end markers that came in.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class SshChannel {
public:
    enum Kind { kSession = 1, kDirectTcpip = 4 };
    static constexpr uint32_t kDefaultWindow = 2 * 1024 * 1024;
    static constexpr uint32_t kDefaultMaxPacket = 32768;

    // Null when memory runs out.
    static SshChannel* createNewObject();

    // ---- set before opening ----
    int m_kind = kDirectTcpip;
    StringBuffer m_typeName{"direct-tcpip"};
    uint32_t m_initialWindow = kDefaultWindow;
    uint32_t m_maxPacket = kDefaultMaxPacket;
    StringBuffer m_host;
    uint32_t m_port = 0;

    // ---- kept by the transport ----
    uint32_t m_clientNum = 0;
    uint32_t m_serverNum = 0;
    uint32_t m_peerWindow = 0;  // bytes the peer still accepts
    uint32_t m_peerMaxPacket = 0;
    uint32_t m_localWindow = 0;     // bytes the peer may still send
    uint32_t m_unacknowledged = 0;  // consumed since the last WINDOW_ADJUST
    DataBuffer m_received;
    bool m_confirmed = false;
    bool m_openFailed = false;
    uint32_t m_openFailCode = 0;
    StringBuffer m_openFailText;
    bool m_eofReceived = false;
    bool m_closeReceived = false;
    bool m_closeSent = false;
    bool m_closed = false;
};
