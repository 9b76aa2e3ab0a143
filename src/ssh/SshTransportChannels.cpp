// The connection layer (RFC 4254): the server's messages filed into their
// channels, channel open and close, and data with flow control both ways.
#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "net/NetClock.h"
#include "platform/ProgressMonitor.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {
// Client channel numbers are unique in the process, from 100 on.
std::atomic<uint32_t> g_nextClientChannel{100};
// The server's window is topped up once no more than this is left.
constexpr uint32_t kWindowLowWater = 131072;
// Without a WINDOW_ADJUST for this long the send gives up.
constexpr unsigned kMaxWindowWaitMs = 60000;
}  // namespace

unsigned SshTransport::packetWait(const SshReadParams& rp) const { return rp.m_idleTimeoutMs; }

bool SshTransport::sshRead_TooMuchTime(SshReadParams& rp, SocketParams& sp) {
    if (rp.m_totalTimeoutMs_wf == 0) return false;
    const uint64_t now = lvMonotonicMs();
    if (rp.m_startTickMs == 0) rp.m_startTickMs = now;
    const unsigned total = rp.m_totalTimeoutMs_wf < 1000 ? 30000 : rp.m_totalTimeoutMs_wf;
    if (now - rp.m_startTickMs <= total) return false;
    sp.initFlags();
    sp.m_timedOut = true;
    return true;
}

bool SshTransport::sshReadMessage(SshReadParams& rp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    m_numSendsSinceRead = 0;
    sp.initFlags();
    rp.m_disconnected = rp.m_receivedClose = rp.m_receivedEof = false;
    rp.m_msgType = 0;
    rp.m_lastChannelNum = -1;
    rp.m_dbReturnPayload.clear();
    if (rp.m_startTickMs == 0) rp.m_startTickMs = lvMonotonicMs();
    if (!m_connected) {
        rp.m_disconnected = true;
        sp.m_connClosed = true;
        return false;
    }
    DataBuffer payload;
    for (;;) {
        if (!readPacket(payload, packetWait(rp), sp, log)) {
            rp.m_disconnected = !m_connected;
            return false;
        }
        if (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log)) {
            log.LogError("Aborted by app.");
            sp.m_aborted = true;
            return false;
        }
        ++rp.m_numMessagesRead;
        const unsigned char type = payload.firstByte();
        switch (type) {
            case sshmsg::kIgnore: continue;
            case sshmsg::kDebug:
                if (log.m_verboseLogging) log.LogInfo("[SSH] Received DEBUG message");
                continue;
            case sshmsg::kUnimplemented:
                log.LogInfo("The server did not implement a message this client sent.");
                continue;
            case sshmsg::kDisconnect:
                rp.m_disconnected = true;
                log.LogInfo("Received DISCONNECT message");
                handleDisconnectMsg(payload, log);
                m_endpoint.terminateEndpoint(m_idleTimeoutMs, nullptr, log, true);
                lostConnection(sp);
                return false;
            case sshmsg::kKexInit:
                log.LogInfo("Received KEXINIT from server...");
                if (!keyExchange(payload, sp, log)) {
                    rp.m_disconnected = !m_connected;
                    return false;
                }
                continue;
            case sshmsg::kUserauthBanner: {
                log.LogInfo("[SSH] Received USERAUTH_BANNER");
                StringBuffer language;
                if (parseBannerMsg(payload, m_authBanner, language, log) && sp.m_progressMonitor &&
                    m_authBanner.getSize())
                    sp.m_progressMonitor->progressInfo("authBanner", m_authBanner.getString());
                continue;
            }
            case sshmsg::kExtInfo: takeExtInfo(payload, log); continue;
            default: break;
        }
        rp.m_msgType = type;
        if (type < sshmsg::kGlobalRequest || type > sshmsg::kChannelFailure) {
            rp.m_dbReturnPayload.takeData(payload);
            return true;
        }
        if (!applyConnectionMessage(payload, &rp, sp, log)) {
            rp.m_disconnected = !m_connected;
            return false;
        }
        if (type == sshmsg::kGlobalRequest) continue;
        if (type < sshmsg::kChannelOpenConfirmation) {
            rp.m_dbReturnPayload.takeData(payload);
            return true;
        }
        SshMessageReader r(payload);
        unsigned char t;
        uint32_t num = 0;
        r.byte(t) && r.u32(num);
        rp.m_lastChannelNum = int(num);
        if (rp.m_dbReturnPayload.empty()) rp.m_dbReturnPayload.takeData(payload);
        return true;
    }
}

bool SshTransport::adjustClientWindowSize(SshChannel& ch, uint32_t consumed, SocketParams& sp, LogBase& log) {
    ch.m_unacknowledged += consumed;
    // The window reopens by what the reader took, not by what arrived, so
    // a channel nobody reads holds at most one window of data.
    if (ch.m_clientWinSize > kWindowLowWater || ch.m_unacknowledged == 0 || ch.m_receivedClose || ch.m_sentClose)
        return true;
    CritSecExitor lock(this);
    SshMessage adjust(sshmsg::kChannelWindowAdjust);
    adjust.u32(ch.m_serverChannelNum).u32(ch.m_unacknowledged);
    char detail[64];
    snprintf(detail, sizeof detail, "channel=%u amount=%u", ch.m_clientChannelNum, ch.m_unacknowledged);
    if (!sendMessage(adjust, sp, log, detail)) {
        log.LogError("Error sending window-adjust request");
        return false;
    }
    ch.m_clientWinSize += ch.m_unacknowledged;
    ch.m_unacknowledged = 0;
    return true;
}

bool SshTransport::channelDataTaken(SshChannel& ch, uint32_t n, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    if (!m_connected || ch.m_disconnected) return true;
    return adjustClientWindowSize(ch, n, sp, log);
}

bool SshTransport::applyConnectionMessage(const DataBuffer& payload, SshReadParams* rp, SocketParams& sp,
                                          LogBase& log) {
    struct Route {
        ConnectionHandler handler;  // null: nothing more to do
        bool perChannel;            // names a channel of ours first
    };
    // From GLOBAL_REQUEST (80) to CHANNEL_FAILURE (100). This client sends
    // no global requests, so their replies need nothing; the unassigned
    // numbers are still checked as channel messages.
    static const Route kRoutes[] = {
        {&SshTransport::onGlobalRequest, false},    // 80
        {nullptr, false},                           // 81 REQUEST_SUCCESS
        {nullptr, false},                           // 82 REQUEST_FAILURE
        {nullptr, true},                            // 83
        {nullptr, true},                            // 84
        {nullptr, true},                            // 85
        {nullptr, true},                            // 86
        {nullptr, true},                            // 87
        {nullptr, true},                            // 88
        {nullptr, true},                            // 89
        {&SshTransport::onChannelOpen, false},      // 90
        {&SshTransport::onOpenConfirmation, true},  // 91
        {&SshTransport::onOpenFailure, true},       // 92
        {&SshTransport::onWindowAdjust, true},      // 93
        {&SshTransport::onChannelData, true},       // 94
        {&SshTransport::onChannelData, true},       // 95 EXTENDED_DATA
        {&SshTransport::onChannelEof, true},        // 96
        {&SshTransport::onChannelClose, true},      // 97
        {&SshTransport::onChannelRequest, true},    // 98
        {&SshTransport::onChannelReply, true},      // 99 CHANNEL_SUCCESS
        {&SshTransport::onChannelReply, true},      // 100 CHANNEL_FAILURE
    };
    SshMessageReader r(payload);
    unsigned char type = 0;
    r.byte(type);
    const unsigned index = unsigned(type) - sshmsg::kGlobalRequest;
    const Route route = index < sizeof kRoutes / sizeof kRoutes[0] ? kRoutes[index] : Route{nullptr, true};
    ConnectionMessage m{payload, r, type, 0, nullptr, rp, sp, log};
    if (!route.perChannel) return !route.handler || (this->*route.handler)(m);

    if (!r.u32(m.recipient)) return fatal(sshmsg::kReasonProtocolError, "Malformed channel message.", sp, log);
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutChannel(m.recipient));
    m.ch = held.ch;
    if (!m.ch && rp && rp->m_channel && rp->m_channel->m_clientChannelNum == m.recipient) m.ch = rp->m_channel;
    if (!m.ch) {
        log.LogDataUint32("clientChannelNum", m.recipient);
        log.LogDataLong("messageType", type);
        return fatal(sshmsg::kReasonProtocolError, "Message for a channel that is not open.", sp, log);
    }
    if (type != sshmsg::kChannelOpenConfirmation && type != sshmsg::kChannelOpenFailure && !m.ch->m_confirmed)
        return fatal(sshmsg::kReasonProtocolError, "Channel message before the channel was open.", sp, log);
    if (m.ch->m_receivedClose)
        return fatal(sshmsg::kReasonProtocolError, "Channel message after the server's CLOSE.", sp, log);
    return !route.handler || (this->*route.handler)(m);
}

bool SshTransport::onGlobalRequest(ConnectionMessage& m) {
    StringBuffer name;
    bool wantReply = false;
    if (!(m.r.text(name) && m.r.boolean(wantReply)))
        return fatal(sshmsg::kReasonProtocolError, "Malformed global request.", m.sp, m.log);
    m.log.LogInfo("[SSH] Received GLOBAL_REQUEST");
    m.log.LogDataSb("GlobalRequestName", name);
    m.log.LogDataBool("WantReply", wantReply);
    if (wantReply && !sendMessage(SshMessage(sshmsg::kRequestFailure), m.sp, m.log)) {
        m.log.LogError("Error sending SSH2_MSG_REQUEST_FAILURE message to server");
        return false;
    }
    return true;
}

bool SshTransport::onChannelOpen(ConnectionMessage& m) {
    // This client accepts no channels from the server.
    StringBuffer kind;
    uint32_t sender = 0;
    if (!(m.r.text(kind) && m.r.u32(sender)))
        return fatal(sshmsg::kReasonProtocolError, "Malformed channel open request.", m.sp, m.log);
    m.log.LogDataSb("refusedChannelType", kind);
    SshMessage refuse(sshmsg::kChannelOpenFailure);
    refuse.u32(sender).u32(sshmsg::kOpenAdministrativelyProhibited).string("Not accepted by this client.").string("");
    return sendMessage(refuse, m.sp, m.log);
}

bool SshTransport::onOpenConfirmation(ConnectionMessage& m) {
    SshChannel& ch = *m.ch;
    uint32_t sender = 0, window = 0, maxPacket = 0;
    if (!(m.r.u32(sender) && m.r.u32(window) && m.r.u32(maxPacket)) || ch.m_confirmed || ch.m_openFailed)
        return fatal(sshmsg::kReasonProtocolError, "Malformed channel open confirmation.", m.sp, m.log);
    ch.m_serverChannelNum = sender;
    ch.m_serverInitialWindowSize = window;
    ch.m_serverWinSize = window;
    ch.m_serverMaxPacketSize = maxPacket;
    ch.m_confirmed = true;
    m.log.LogDataUint32("ServerChannelNum", sender);
    m.log.LogDataUint32("ServerInitialWindowSize", window);
    m.log.LogDataUint32("serverMaxPacketSize", maxPacket);
    return true;
}

bool SshTransport::onOpenFailure(ConnectionMessage& m) {
    SshChannel& ch = *m.ch;
    if (!(m.r.u32(ch.m_openFailCode) && m.r.text(ch.m_openFailText)) || ch.m_confirmed)
        return fatal(sshmsg::kReasonProtocolError, "Malformed channel open failure.", m.sp, m.log);
    ch.m_openFailed = true;
    return true;
}

bool SshTransport::onWindowAdjust(ConnectionMessage& m) {
    uint32_t add = 0;
    if (!m.r.u32(add)) return fatal(sshmsg::kReasonProtocolError, "Malformed window adjust.", m.sp, m.log);
    if (add > 0xFFFFFFFFu - m.ch->m_serverWinSize)
        return fatal(sshmsg::kReasonProtocolError, "The server's window grew past 2^32 - 1 bytes.", m.sp, m.log);
    m.ch->m_serverWinSize += add;
    return true;
}

bool SshTransport::onChannelData(ConnectionMessage& m) {
    SshChannel& ch = *m.ch;
    SshReadParams* rp = m.rp;
    uint32_t code = 0;
    const unsigned char* data = nullptr;
    uint32_t n = 0;
    if (m.type == sshmsg::kChannelExtendedData) m.r.u32(code);
    if (!m.r.string(data, n)) return fatal(sshmsg::kReasonProtocolError, "Malformed channel data.", m.sp, m.log);
    if (n > ch.m_clientWinSize || n > ch.m_clientMaxPacketSize) {
        m.log.LogDataUint32("numBytes", n);
        m.log.LogDataUint32("clientWinSize", ch.m_clientWinSize);
        return fatal(sshmsg::kReasonProtocolError, "The server sent more than the channel's window.", m.sp, m.log);
    }
    ch.m_clientWinSize -= n;
    // Data for a channel its owner gave up, or error output of any type
    // but stderr, has no reader: it counts as taken.
    if (ch.m_markedForRelease || (m.type == sshmsg::kChannelExtendedData && code != 1)) {
        if (code > 1) m.log.LogDataUint32("extendedDataType", code);
        return adjustClientWindowSize(ch, n, m.sp, m.log);
    }
    if (m.type == sshmsg::kChannelData && rp && rp->m_pHandler) {
        passToHandler(m);
        // In tunnel mode the handler reports the data taken as it delivers
        // it (channelDataTaken), so its queue stays bounded.
        return rp->m_tunnelMode || adjustClientWindowSize(ch, n, m.sp, m.log);
    }
    DataBuffer& into = m.type == sshmsg::kChannelData || ch.m_stderrToStdout ? ch.m_dataPickup : ch.m_exDataPickup;
    if (!into.append(data, n)) {
        m.log.LogError("Out of memory for channel data.");
        return false;
    }
    return true;
}

void SshTransport::passToHandler(ConnectionMessage& m) {
    if (!m.rp || !m.rp->m_pHandler) return;
    m.rp->m_dbReturnPayload.clear();
    m.rp->m_dbReturnPayload.append(m.payload);
    m.rp->m_pHandler->handleChannelMessage(*m.rp, *m.ch, m.log);
}

bool SshTransport::onChannelEof(ConnectionMessage& m) {
    m.ch->m_receivedEof = true;
    if (m.rp) m.rp->m_receivedEof = true;
    passToHandler(m);
    return true;
}

bool SshTransport::onChannelClose(ConnectionMessage& m) {
    SshChannel& ch = *m.ch;
    ch.m_receivedClose = true;
    if (m.rp) m.rp->m_receivedClose = true;
    passToHandler(m);
    if (!ch.m_sentClose) {
        char detail[32];
        snprintf(detail, sizeof detail, "channel=%u", m.recipient);
        SshMessage close(sshmsg::kChannelClose);
        close.u32(ch.m_serverChannelNum);
        if (!sendMessage(close, m.sp, m.log, detail)) return false;
        ch.m_sentClose = true;
    }
    // A channel its owner released goes now; others stay until the owner
    // has read what is left.
    if (ch.m_markedForRelease) m_channelPool.checkMoveClosed();
    return true;
}

bool SshTransport::onChannelReply(ConnectionMessage& m) {
    SshChannel& ch = *m.ch;
    if (ch.m_repliesPending == 0)
        return fatal(sshmsg::kReasonProtocolError, "A channel reply to no request.", m.sp, m.log);
    --ch.m_repliesPending;
    ++(m.type == sshmsg::kChannelSuccess ? ch.m_repliesSucceeded : ch.m_repliesFailed);
    return true;
}

bool SshTransport::onChannelRequest(ConnectionMessage& m) {
    SshChannel& ch = *m.ch;
    SshMessageReader& r = m.r;
    SocketParams& sp = m.sp;
    LogBase& log = m.log;
    StringBuffer name;
    bool wantReply = false;
    if (!(r.text(name) && r.boolean(wantReply))) {
        log.LogError("Failed to parse CHANNEL_REQUEST");
        return fatal(sshmsg::kReasonProtocolError, "Malformed channel request.", sp, log);
    }
    if (log.m_verboseLogging) {
        log.LogDataUint32("channelNum", ch.m_clientChannelNum);
        log.LogDataSb("requestType", name);
        log.LogDataBool("wantReply", wantReply);
    }
    if (name.equals("exit-status")) {
        uint32_t status = 0;
        if (r.u32(status)) {
            ch.m_receivedExitStatus = true;
            ch.m_exitStatus = status;
        }
    } else if (name.equals("exit-signal")) {
        StringBuffer signal, message;
        bool core = false;
        if (r.text(signal) && r.boolean(core) && r.text(message)) {
            ch.m_receivedExitSignal = true;
            ch.m_exitSignalName.setString(signal);
            ch.m_coreDumped = core;
            ch.m_exitErrorMessage.setString(message);
            LogContextExitor ctx(log, "parseExitSignal");
            log.LogDataSb("signalName", signal);
            log.LogDataBool("coreDumped", core);
            log.LogDataSb("errorMessage", message);
        }
    }
    StringBuffer lower(name);
    lower.toLowerCase();
    if (lower.containsSubstring("keepalive") || lower.containsSubstring("keep-alive")) {
        DataBuffer none;
        if (!sendIgnoreMsg(none, sp, log)) return false;
        if (!wantReply) return true;
        toSessionLog("TRAN* ", "(this is not actually a failure, it is normal)", "\r\n");
    }
    if (!wantReply) return true;
    SshMessage no(sshmsg::kChannelFailure);
    no.u32(ch.m_serverChannelNum);
    return sendMessage(no, sp, log);
}

bool SshTransport::openChannel(SshChannel* channel, int& status, unsigned& clientChannel, unsigned& failCode,
                               StringBuffer& failText, SshReadParams& rp, SocketParams& sp, LogBase& log,
                               bool& disconnected) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshTransportOpenChannel");
    std::unique_ptr<SshChannel> owned(channel);
    status = 2;
    failCode = 0;
    failText.clear();
    disconnected = false;
    clientChannel = 0xFFFFFFFF;
    if (!channel) return false;
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        disconnected = true;
        return false;
    }
    channel->m_clientChannelNum = g_nextClientChannel++;
    channel->m_clientWinSize = channel->m_clientInitialWindowSize;
    log.LogDataSb("channelType", channel->m_channelType);
    log.LogDataUint32("clientChannel", channel->m_clientChannelNum);

    SshMessage open(sshmsg::kChannelOpen);
    open.string(channel->m_channelType.getString())
        .u32(channel->m_clientChannelNum)
        .u32(channel->m_clientInitialWindowSize)
        .u32(channel->m_clientMaxPacketSize);
    StringBuffer detail(channel->m_channelType);
    detail.append(" channel=");
    detail.append(channel->m_clientChannelNum);
    if (channel->isDirectTcp()) {
        StringBuffer origin;
        int originPort = 0;
        if (!getSockName(origin, originPort, log)) origin.setString("127.0.0.1");
        log.LogDataSb("directTcpHost", channel->m_directTcpHost);
        log.LogDataUint32("directTcpPort", channel->m_directTcpPort);
        open.string(channel->m_directTcpHost.getString())
            .u32(channel->m_directTcpPort)
            .string(origin.getString())
            .u32(uint32_t(originPort));
    } else if (channel->isX11()) {
        open.string(channel->m_x11OriginatorAddress.getString()).u32(channel->m_x11OriginatorPort);
    }
    if (!sendMessage(open, sp, log, detail.getString())) {
        log.LogError("Error sending open channel request");
        disconnected = !m_connected;
        return false;
    }
    log.LogInfo("Sent open channel request");
    // The server may answer with more than one small message (a CLOSE
    // still due, then the confirmation); one that holds each behind the
    // ACK of the last would wait out our delayed-ACK timer.
    if (LumvekSocket* s = underlyingSocket()) s->ackPromptly();
    // Until it is confirmed the record is not in the pool: the read finds
    // it through rp.
    struct Opening {
        SshReadParams& rp;
        ~Opening() { rp.m_channel = nullptr; }
    } opening{rp};
    rp.m_channel = channel;
    rp.m_channelNum = int(channel->m_clientChannelNum);
    rp.m_startTickMs = 0;
    while (!channel->m_confirmed && !channel->m_openFailed) {
        if (sshRead_TooMuchTime(rp, sp) || !sshReadMessage(rp, sp, log)) {
            disconnected = !m_connected;
            log.LogError("Error reading channel response.");
            return false;
        }
    }
    if (channel->m_confirmed) {
        status = 0;
        clientChannel = channel->m_clientChannelNum;
        m_channelPool.insertNewChannel(owned.release());
        return true;
    }
    status = 1;
    log.LogError("The server refused to open the channel.");
    failCode = channel->m_openFailCode;
    failText.setString(channel->m_openFailText);
    log.LogDataUint32("reasonCode", failCode);
    log.LogDataSb("errorDescrip", failText);
    static const char* const kMeanings[] = {
        "Server says it is administratively prohibited.",
        "Server says the connect failed (no further details provided by the server).",
        "Server says it is an unknown channel type.", "Server says it has a resource shortage."};
    if (failCode >= 1 && failCode <= 4) log.LogData("reasonCodeMeaning", kMeanings[failCode - 1]);
    return false;
}

bool SshTransport::openSessionChannel(bool stderrToStdout, unsigned& clientChannel, SshReadParams& rp, SocketParams& sp,
                                      LogBase& log) {
    SshChannel* ch = SshChannel::createNewObject();
    if (!ch) return false;
    ch->m_ownerKind = SshChannel::kSshComponent;
    ch->m_channelType.setString("session");
    ch->m_stderrToStdout = stderrToStdout;
    int status = 0;
    unsigned failCode = 0;
    StringBuffer failText;
    bool disconnected = false;
    return openChannel(ch, status, clientChannel, failCode, failText, rp, sp, log, disconnected);
}

bool SshTransport::getChannelInfo(unsigned clientChannel, SshChannelInfo& info) {
    return m_channelPool.getOpenChannelInfo2(clientChannel, info);
}

bool SshTransport::getExitStatus(unsigned clientChannel, bool& received, uint32_t& status) {
    CritSecExitor lock(this);
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutChannel(clientChannel));
    if (!held.ch) return false;
    received = held.ch->m_receivedExitStatus;
    status = held.ch->m_exitStatus;
    return true;
}

bool SshTransport::getExitSignal(unsigned clientChannel, bool& received, StringBuffer& name, bool& coreDumped,
                                 StringBuffer& message) {
    CritSecExitor lock(this);
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutChannel(clientChannel));
    if (!held.ch) return false;
    received = held.ch->m_receivedExitSignal;
    name.setString(held.ch->m_exitSignalName);
    coreDumped = held.ch->m_coreDumped;
    message.setString(held.ch->m_exitErrorMessage);
    return true;
}

bool SshTransport::sendChannelData(unsigned clientChannel, const unsigned char* data, unsigned n, SshReadParams& rp,
                                   SocketParams& sp, LogBase& log) {
    // Never more than the server's window or packet: one message when it
    // fits, else as many as it takes.
    return channelSendData2(clientChannel, data, n, 0xFFFFFFFF, rp, sp, log);
}

bool SshTransport::readUntilRcvWindowAdjust(unsigned clientChannel, SshReadParams& rp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "readUntilRcvWindowAdjust");
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutOpenChannel2(clientChannel));
    if (!held.ch) {
        log.LogError("Channel not found.");
        return false;
    }
    const uint64_t start = lvMonotonicMs();
    const unsigned limit =
        rp.m_idleTimeoutMs && rp.m_idleTimeoutMs < kMaxWindowWaitMs ? rp.m_idleTimeoutMs : kMaxWindowWaitMs;
    SshReadParams one;
    one.m_idleTimeoutMs = limit;
    one.m_totalTimeoutMs_wf = 0;
    one.m_tunnelMode = rp.m_tunnelMode;
    one.m_pHandler = rp.m_pHandler;
    while (held.ch->m_serverWinSize == 0) {
        if (lvMonotonicMs() - start > limit) {
            log.LogError("No WINDOW_ADJUST seems to be coming...");
            sp.initFlags();
            sp.m_timedOut = true;
            return false;
        }
        if (!sshReadMessage(one, sp, log)) {
            rp.m_disconnected = one.m_disconnected;
            if (sp.hasOnlyTimeout()) log.LogError("No WINDOW_ADJUST seems to be coming...");
            return false;
        }
        if (one.m_receivedClose && held.ch->m_receivedClose) {
            log.LogError("Received CHANNEL_CLOSE");
            rp.m_receivedClose = true;
            held.ch->m_closeReported = true;
            return false;
        }
    }
    return true;
}

bool SshTransport::channelSendData2(unsigned clientChannel, const unsigned char* data, unsigned n, unsigned maxChunk,
                                    SshReadParams& rp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    rp.clearResults();
    if (clientChannel == 0xFFFFFFFF) {
        log.LogError("No SSH channel.");
        return false;
    }
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutOpenChannel2(clientChannel));
    SshChannel* ch = held.ch;
    if (!ch) {
        rp.m_channelGone = true;
        log.LogError("Channel not found.");
        log.LogDataUint32("clientChannelNum", clientChannel);
        return false;
    }
    rp.m_channelNum = int(clientChannel);
    if (n == 0) return true;
    if (ch->m_receivedClose || ch->m_sentClose) {
        rp.m_receivedClose = ch->m_receivedClose;
        ch->m_closeReported = ch->m_receivedClose;
        log.LogError("The SSH channel is closed.");
        return false;
    }
    // Data packets leave room for the message's own fields; a server that
    // accepts very small packets gets data of its maximum packet size, the
    // data length being what it checks.
    uint32_t limit = std::min<uint32_t>(ch->m_serverMaxPacketSize, std::max<uint32_t>(maxChunk, 1024));
    if (limit > 64) limit -= 64;
    if (limit == 0) {
        log.LogError("The server accepts no channel data (maximum packet size 0).");
        return false;
    }
    while (n > 0) {
        if (!m_connected) {
            rp.m_disconnected = true;
            return false;
        }
        if (ch->m_receivedClose) {
            rp.m_receivedClose = true;
            ch->m_closeReported = true;
            log.LogError("Received CHANNEL_CLOSE");
            return false;
        }
        // Now and then, and when the window runs low, take in what has
        // arrived: window adjustments, and data the peer needs us to read.
        if (ch->m_serverWinSize <= 8199) m_numSendsSinceRead = 17;
        if (m_numSendsSinceRead > 16) {
            SshReadParams poll;
            poll.m_idleTimeoutMs = 0;
            poll.m_totalTimeoutMs_wf = 0;
            poll.m_tunnelMode = rp.m_tunnelMode;
            poll.m_pHandler = rp.m_pHandler;
            while (sshReadMessage(poll, sp, log)) {}
            if (!sp.hasOnlyTimeout()) {
                rp.m_disconnected = !m_connected;
                sp.logSocketResults("lowWindowSizeCheck", log);
                return false;
            }
            sp.initFlags();
            m_numSendsSinceRead = 0;
            if (ch->m_receivedClose) continue;
        }
        const uint32_t chunk = std::min(std::min(n, ch->m_serverWinSize), limit);
        if (chunk == 0) {
            if (!readUntilRcvWindowAdjust(clientChannel, rp, sp, log)) return false;
            continue;
        }
        SshMessage out(sshmsg::kChannelData);
        out.u32(ch->m_serverChannelNum).string(data, chunk);
        if (!sendMessage(out, sp, log)) {
            log.LogError("Error sending data");
            rp.m_disconnected = !m_connected;
            return false;
        }
        ++m_numSendsSinceRead;
        ch->m_serverWinSize -= chunk;
        data += chunk;
        n -= chunk;
    }
    return true;
}

bool SshTransport::readChannelData2(unsigned clientChannel, bool stdoutOnly, SshReadParams& rp, SocketParams& sp,
                                    LogBase& log) {
    CritSecExitor lock(this);
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutChannel(clientChannel));
    SshChannel* ch = held.ch;
    if (!ch) {
        log.LogInfo("Channel no longer exists.");
        rp.m_channelGone = true;
        return true;
    }
    rp.m_channelGone = false;
    const auto copyFacts = [&]() {
        rp.m_receivedEof = ch->m_receivedEof;
        rp.m_receivedClose = ch->m_receivedClose;
        ch->m_closeReported = ch->m_receivedClose;
        rp.m_receivedExitStatus = ch->m_receivedExitStatus;
        rp.m_exitStatus = ch->m_exitStatus;
        rp.m_receivedExitSignal = ch->m_receivedExitSignal;
    };
    // Hands over what is buffered and reopens the window by as much.
    const auto deliver = [&](DataBuffer& from, DataBuffer* to) -> int {
        if (!to || from.empty()) return 0;
        const uint32_t n = from.getSize();
        if (to->empty()) {
            to->takeData(from);
        } else if (!to->append(from)) {
            log.LogError("Out of memory for channel data.");
            return -1;
        }
        from.clear();
        return adjustClientWindowSize(*ch, n, sp, log) ? 1 : -1;
    };
    int moved = deliver(ch->m_dataPickup, rp.m_dataOut);
    if (moved < 0) return false;
    if (!stdoutOnly) {
        const int ex = deliver(ch->m_exDataPickup, rp.m_extDataOut);
        if (ex < 0) return false;
        moved |= ex;
    }
    copyFacts();
    if (moved) return true;
    rp.m_msgType = 0;
    rp.m_lastChannelNum = -1;
    if (!checkSendIgnore(sp, log)) {
        log.LogError("checkSendIgnore failed.");
        return false;
    }
    if (ch->m_receivedClose || ch->m_disconnected) return true;
    const bool hadEof = ch->m_receivedEof, hadStatus = ch->m_receivedExitStatus, hadSignal = ch->m_receivedExitSignal;
    rp.m_startTickMs = 0;
    for (;;) {
        if (sshRead_TooMuchTime(rp, sp)) {
            log.LogError("SSH read channel timeout: Elapsed time greater than max total time allowed.");
            return false;
        }
        rp.m_channelNum = int(clientChannel);
        const bool ok = sshReadMessage(rp, sp, log);
        copyFacts();
        if (!ok) return false;
        if (ch->m_receivedClose || (ch->m_receivedEof && !hadEof) || (ch->m_receivedExitStatus && !hadStatus) ||
            (ch->m_receivedExitSignal && !hadSignal))
            break;
        if (!ch->m_dataPickup.empty() || (!stdoutOnly && !ch->m_exDataPickup.empty())) break;
    }
    moved = deliver(ch->m_dataPickup, rp.m_dataOut);
    if (moved >= 0 && !stdoutOnly) moved = deliver(ch->m_exDataPickup, rp.m_extDataOut);
    return moved >= 0;
}

int SshTransport::waitForChannelData(SshReadParams& rp, int& channelNum, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "waitForChannelData");
    rp.m_channelNum = -1;
    rp.m_lastChannelNum = -1;
    channelNum = -1;
    if (!sshReadMessage(rp, sp, log)) return sp.hasOnlyTimeout() ? 0 : -1;
    channelNum = rp.m_lastChannelNum;
    return 1;
}

bool SshTransport::channelSendEof(unsigned clientChannel, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "channelSendEof");
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutOpenChannel2(clientChannel));
    if (!held.ch) {
        log.LogError("Open channel not found");
        log.LogDataUint32("clientChannelNum", clientChannel);
        return false;
    }
    if (held.ch->m_sentEof) {
        log.LogInfo("Warning: Already sent EOF on this channel...");
        log.LogDataUint32("clientChannelNum", clientChannel);
    }
    SshMessage eof(sshmsg::kChannelEof);
    eof.u32(held.ch->m_serverChannelNum);
    char detail[32];
    snprintf(detail, sizeof detail, "channel=%u", clientChannel);
    if (!sendMessage(eof, sp, log, detail)) {
        log.LogError("Error sending EOF");
        return false;
    }
    held.ch->m_sentEof = true;
    log.LogInfo("Sent SSH Channel EOF");
    return true;
}

bool SshTransport::channelSendClose2(unsigned clientChannel, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "channelSendClose");
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutOpenChannel2(clientChannel));
    if (!held.ch) {
        log.LogInfo("Open channel not found");
        log.LogDataUint32("clientChannelNum", clientChannel);
        m_channelPool.logChannels(log);
        return true;
    }
    if (held.ch->m_sentClose) log.LogInfo("Warning: Already sent CLOSE on this channel...");
    SshMessage close(sshmsg::kChannelClose);
    close.u32(held.ch->m_serverChannelNum);
    char detail[32];
    snprintf(detail, sizeof detail, "channel=%u", clientChannel);
    if (!sendMessage(close, sp, log, detail)) {
        log.LogError("Error sending CLOSE");
        return false;
    }
    held.ch->m_sentClose = true;
    log.LogInfo("Sent SSH Channel CLOSE");
    return true;
}

bool SshTransport::readChannelToClose(unsigned clientChannel, SshReadParams& rp, bool& disconnected, SocketParams& sp,
                                      LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "readChannelToClose");
    disconnected = false;
    DataBuffer discard;
    rp.m_startTickMs = lvMonotonicMs();
    for (;;) {
        if (sshRead_TooMuchTime(rp, sp)) return false;
        discard.clear();
        rp.m_dataOut = rp.m_extDataOut = &discard;
        rp.m_receivedClose = rp.m_receivedEof = false;
        rp.m_lastChannelNum = -1;
        const uint64_t start = rp.m_startTickMs;
        const bool ok = readChannelData2(clientChannel, false, rp, sp, log);
        rp.m_startTickMs = start;
        rp.m_dataOut = rp.m_extDataOut = nullptr;
        disconnected = !m_connected;
        if (disconnected) {
            log.LogError("disconnected.");
            return false;
        }
        if (rp.m_channelGone) {
            log.LogError("Channel no longer exists.");
            return false;
        }
        if (!ok) {
            log.LogError("readChannelData failed.");
            return false;
        }
        if (rp.m_receivedClose) return true;
    }
}

bool SshTransport::closeChannel(unsigned clientChannel, bool& disconnected, SshReadParams& rp, SocketParams& sp,
                                LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeChannel");
    disconnected = false;
    bool ok = true;
    {
        CheckedOutChannel held(m_channelPool, m_channelPool.chkoutChannel(clientChannel));
        if (!held.ch) {
            log.LogError("Channel not found.");
            log.LogDataUint32("clientChannelNum", clientChannel);
            return false;
        }
        if (held.ch->m_sentClose) {
            log.LogInfo("CHANNEL_CLOSE already sent for this channel.");
            log.LogDataUint32("clientChannelNum", clientChannel);
        } else if (m_connected && !channelSendClose2(clientChannel, sp, log)) {
            log.LogError("Failed to send channel CLOSE.");
            disconnected = !m_connected;
            return false;
        }
        if (!held.ch->m_receivedClose && m_connected && !readChannelToClose(clientChannel, rp, disconnected, sp, log)) {
            log.LogError("Failed to readToClose.");
            ok = false;
        }
        if (!m_connected) held.ch->m_disconnected = true;
    }
    disconnected = !m_connected;
    rp.m_disconnected = disconnected;
    m_channelPool.releaseChannel(clientChannel);
    m_channelPool.checkMoveClosed();
    return ok;
}

// ---- SshTunnel ----

void SshTransport::releaseChannel(unsigned channel) {
    CritSecExitor lock(this);
    m_channelPool.releaseChannel(channel);
    m_channelPool.checkMoveClosed();
}

bool SshTransport::openDirectTcpChannel(const StringBuffer& host, int port, unsigned maxPacket, unsigned& channelOut,
                                        bool& disconnected, SocketParams& sp, LogBase& log) {
    SshChannel* ch = SshChannel::createNewObject();
    if (!ch) return false;
    ch->m_directTcpHost.setString(host);
    ch->m_directTcpHost.trim2();
    ch->m_directTcpPort = uint32_t(port);
    if (maxPacket) ch->m_clientMaxPacketSize = maxPacket;
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    int status = 0;
    unsigned failCode = 0;
    StringBuffer failText;
    return openChannel(ch, status, channelOut, failCode, failText, rp, sp, log, disconnected);
}

bool SshTransport::closeChannel(unsigned channel, bool& disconnected, SocketParams& sp, LogBase& log) {
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    return closeChannel(channel, disconnected, rp, sp, log);
}

bool SshTransport::channelSendData(unsigned channel, const unsigned char* data, unsigned n, unsigned maxPacket,
                                   unsigned waitMs, SocketParams& sp, LogBase& log) {
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    if (waitMs) rp.m_idleTimeoutMs = waitMs;
    return channelSendData2(channel, data, n, maxPacket ? maxPacket : 0xFFFFFFFF, rp, sp, log);
}

bool SshTransport::readChannelData(unsigned channel, DataBuffer& out, unsigned waitMs, bool& eof, bool& closed,
                                   bool& disconnected, bool& vanished, SocketParams& sp, LogBase& log) {
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    rp.m_idleTimeoutMs = waitMs;
    rp.m_totalTimeoutMs_wf = 0;
    rp.m_dataOut = &out;
    const unsigned before = out.getSize();
    bool ok = readChannelData2(channel, true, rp, sp, log);
    eof = rp.m_receivedEof;
    closed = rp.m_receivedClose;
    disconnected = rp.m_disconnected || !m_connected;
    vanished = rp.m_channelGone;
    // A stream reader keeps asking until bytes come: once the channel has
    // ended and nothing is left, that is the end of the stream, as a closed
    // TCP connection is.
    if (ok && out.getSize() == before && (eof || closed || vanished)) {
        sp.m_connClosed = true;
        ok = false;
    }
    return ok;
}
