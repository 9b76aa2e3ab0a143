// The SSH parameters of one call that reads from, or waits on, a channel:
// which channel, how long to wait, where the data goes, and what happened
// to the channel and the connection meanwhile.
#pragma once

#include <cstdint>

class DataBuffer;
class SshChannel;

class SshReadParams {
public:
    uint32_t m_channelNum = 0xFFFFFFFF;
    // The wait the caller gave (ms; 0 means the transport's idle timeout),
    // and the one in force.
    unsigned m_maxWaitMs = 0;
    unsigned m_effectiveWaitMs = 0;
    DataBuffer* m_output = nullptr;          // not owned
    SshChannel* m_openingChannel = nullptr;  // not owned
    // A caller's message handler, when the caller requires one; unused by
    // the direct-tcpip road.
    void* m_messageHandler = nullptr;
    bool m_handlerRequired = false;

    bool m_eofReceived = false;
    bool m_closeReceived = false;
    bool m_disconnected = false;
    bool m_channelGone = false;

    void clearResults() { m_eofReceived = m_closeReceived = m_disconnected = m_channelGone = false; }
};
