// The settings of one read on an SSH connection and what it found: which
// channel, how long to wait, where the data goes, and what happened to the
// channel and the connection meanwhile. Also the interface through which a
// component takes channel messages as they arrive.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class LogBase;
class SshChannel;
class SshReadParams;

class SshChannelMessageHandler {
public:
    virtual ~SshChannelMessageHandler() = default;
    // CHANNEL_DATA, EOF or CLOSE, in rp.m_dbReturnPayload, called on the
    // reading thread with the transport locked. Data counts as taken when
    // this returns: the server's window reopens by its length, except in
    // tunnel mode, where the handler calls channelDataTaken as it delivers.
    virtual void handleChannelMessage(SshReadParams& /*rp*/, SshChannel& /*ch*/, LogBase& /*log*/) {}
};

class SshReadParams {
public:
    virtual ~SshReadParams() {
        m_channel = nullptr;
        m_pHandler = nullptr;
    }

    uint64_t m_startTickMs = 0;  // monotonic; 0: set on first use
    bool m_bStderrToStdout = true;
    // The wait for each packet; 0 makes each packet read a poll.
    unsigned m_idleTimeoutMs = 0;
    // The limit on the whole read; 0 is none.
    unsigned m_totalTimeoutMs_wf = 60000;
    int m_channelNum = -1;               // the channel waited for; -1 any
    DataBuffer* m_dataOut = nullptr;     // not owned
    DataBuffer* m_extDataOut = nullptr;  // not owned
    SshChannel* m_channel = nullptr;     // the channel being opened; not owned
    bool m_tunnelMode = false;
    SshChannelMessageHandler* m_pHandler = nullptr;  // not owned

    bool m_receivedEof = false;
    bool m_receivedClose = false;
    bool m_channelGone = false;
    bool m_disconnected = false;
    bool m_receivedExitStatus = false;
    uint32_t m_exitStatus = 0;
    bool m_receivedExitSignal = false;
    unsigned m_msgType = 0;
    DataBuffer m_dbReturnPayload;
    int m_lastChannelNum = -1;
    int m_numMessagesRead = 0;

    void clearResults() { m_receivedEof = m_receivedClose = m_disconnected = m_channelGone = false; }
};
