// The connection layer (RFC 4254): direct-tcpip channels with flow control
// both ways, and the answers to the server's requests.
#include <algorithm>
#include <atomic>

#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {
// Client channel numbers are unique in the process, from 100 on.
std::atomic<uint32_t> g_nextClientChannel{100};
}  // namespace

SshChannel* SshTransport::findChannel(uint32_t clientNum) {
    for (SshChannel* ch : m_channels)
        if (ch->m_clientNum == clientNum) return ch;
    return nullptr;
}

unsigned SshTransport::numOpenChannels() {
    CritSecExitor lock(this);
    unsigned n = 0;
    for (SshChannel* ch : m_channels)
        if (ch->m_confirmed && !ch->m_closed) ++n;
    return n;
}

void SshTransport::releaseChannel(unsigned channel) {
    CritSecExitor lock(this);
    auto it = std::find_if(m_channels.begin(), m_channels.end(),
                           [channel](SshChannel* ch) { return ch->m_clientNum == channel; });
    if (it == m_channels.end()) return;
    delete *it;
    m_channels.erase(it);
}

unsigned SshTransport::effectiveWait(const SshReadParams& rp) const {
    if (rp.m_effectiveWaitMs) return rp.m_effectiveWaitMs;
    if (rp.m_maxWaitMs) return rp.m_maxWaitMs;
    return m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
}

bool SshTransport::acknowledgeConsumed(SshChannel& ch, uint32_t n, SocketParams& sp, LogBase& log) {
    ch.m_unacknowledged += n;
    // Adjust once half the window is used, so the peer never stalls while
    // small adjustments are avoided.
    if (ch.m_unacknowledged < ch.m_initialWindow / 2 || ch.m_closeSent || ch.m_closeReceived) return true;
    SshMessage adjust(sshmsg::kChannelWindowAdjust);
    adjust.u32(ch.m_serverNum).u32(ch.m_unacknowledged);
    if (!sendMessage(adjust, sp, log)) return false;
    ch.m_localWindow += ch.m_unacknowledged;
    ch.m_unacknowledged = 0;
    return true;
}

bool SshTransport::applyConnectionMessage(const DataBuffer& payload, SocketParams& sp, LogBase& log) {
    SshMessageReader r(payload);
    unsigned char type = 0;
    r.byte(type);
    if (type == sshmsg::kGlobalRequest) {
        StringBuffer name;
        bool wantReply = false;
        if (!(r.text(name) && r.boolean(wantReply)))
            return fatal(sshmsg::kReasonProtocolError, "Malformed global request.", sp, log);
        log.LogDataSb("globalRequest", name);
        return !wantReply || sendMessage(SshMessage(sshmsg::kRequestFailure), sp, log);
    }
    if (type == sshmsg::kRequestSuccess || type == sshmsg::kRequestFailure) return true;
    if (type == sshmsg::kChannelOpen) {
        // This client accepts no channels from the server.
        StringBuffer kind;
        uint32_t sender = 0;
        if (!(r.text(kind) && r.u32(sender)))
            return fatal(sshmsg::kReasonProtocolError, "Malformed channel open request.", sp, log);
        log.LogDataSb("refusedChannelType", kind);
        SshMessage refuse(sshmsg::kChannelOpenFailure);
        refuse.u32(sender)
            .u32(sshmsg::kOpenAdministrativelyProhibited)
            .string("Not accepted by this client.")
            .string("");
        return sendMessage(refuse, sp, log);
    }

    uint32_t recipient = 0;
    if (!r.u32(recipient)) return fatal(sshmsg::kReasonProtocolError, "Malformed channel message.", sp, log);
    SshChannel* ch = findChannel(recipient);
    if (!ch) {
        // A late message for a channel already released.
        log.LogDataUint32("unknownChannel", recipient);
        return true;
    }
    if (type != sshmsg::kChannelOpenConfirmation && type != sshmsg::kChannelOpenFailure && !ch->m_confirmed)
        return fatal(sshmsg::kReasonProtocolError, "Channel message before the channel was open.", sp, log);
    switch (type) {
        case sshmsg::kChannelOpenConfirmation: {
            uint32_t sender = 0, window = 0, maxPacket = 0;
            if (!(r.u32(sender) && r.u32(window) && r.u32(maxPacket)) || ch->m_confirmed || ch->m_openFailed)
                return fatal(sshmsg::kReasonProtocolError, "Malformed channel open confirmation.", sp, log);
            ch->m_serverNum = sender;
            ch->m_peerWindow = window;
            ch->m_peerMaxPacket = maxPacket;
            ch->m_confirmed = true;
            return true;
        }
        case sshmsg::kChannelOpenFailure: {
            if (!(r.u32(ch->m_openFailCode) && r.text(ch->m_openFailText)) || ch->m_confirmed)
                return fatal(sshmsg::kReasonProtocolError, "Malformed channel open failure.", sp, log);
            ch->m_openFailed = true;
            return true;
        }
        case sshmsg::kChannelWindowAdjust: {
            uint32_t add = 0;
            if (!r.u32(add)) return fatal(sshmsg::kReasonProtocolError, "Malformed window adjust.", sp, log);
            if (add > 0xFFFFFFFFu - ch->m_peerWindow)
                return fatal(sshmsg::kReasonProtocolError, "The server's window grew past 2^32 - 1 bytes.", sp, log);
            ch->m_peerWindow += add;
            return true;
        }
        case sshmsg::kChannelData:
        case sshmsg::kChannelExtendedData: {
            uint32_t code = 0;
            const unsigned char* data = nullptr;
            uint32_t n = 0;
            if (type == sshmsg::kChannelExtendedData) r.u32(code);
            if (!r.string(data, n)) return fatal(sshmsg::kReasonProtocolError, "Malformed channel data.", sp, log);
            if (n > ch->m_localWindow || n > ch->m_maxPacket)
                return fatal(sshmsg::kReasonProtocolError, "The server sent more than the channel's window.", sp, log);
            ch->m_localWindow -= n;
            if (type == sshmsg::kChannelData) return ch->m_received.append(data, n);
            // Error output has no reader on a tunnel channel: it is
            // consumed at once.
            log.LogDataUint32("extendedDataBytes", n);
            return acknowledgeConsumed(*ch, n, sp, log);
        }
        case sshmsg::kChannelEof: ch->m_eofReceived = true; return true;
        case sshmsg::kChannelClose:
            ch->m_closeReceived = true;
            if (!ch->m_closeSent) {
                ch->m_closeSent = true;
                SshMessage close(sshmsg::kChannelClose);
                close.u32(ch->m_serverNum);
                return sendMessage(close, sp, log);
            }
            return true;
        case sshmsg::kChannelRequest: {
            StringBuffer name;
            bool wantReply = false;
            if (!(r.text(name) && r.boolean(wantReply)))
                return fatal(sshmsg::kReasonProtocolError, "Malformed channel request.", sp, log);
            log.LogDataSb("channelRequest", name);
            if (!wantReply) return true;
            SshMessage no(sshmsg::kChannelFailure);
            no.u32(ch->m_serverNum);
            return sendMessage(no, sp, log);
        }
        default:  // CHANNEL_SUCCESS, CHANNEL_FAILURE: this client asks nothing.
            return true;
    }
}

bool SshTransport::openChannel(SshChannel* channel, int& status, unsigned& clientChannel, unsigned& failCode,
                               StringBuffer& failText, SshReadParams& rp, SocketParams& sp, LogBase& log,
                               bool& disconnected) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "openChannel");
    status = 2;
    failCode = 0;
    failText.clear();
    disconnected = false;
    if (!channel) return false;
    if (!m_connected) {
        delete channel;
        log.LogError("Not connected to an SSH server.");
        disconnected = true;
        return false;
    }
    channel->m_clientNum = g_nextClientChannel++;
    channel->m_localWindow = channel->m_initialWindow;
    clientChannel = channel->m_clientNum;
    m_channels.push_back(channel);
    log.LogDataUint32("clientChannel", clientChannel);

    SshMessage open(sshmsg::kChannelOpen);
    open.string(channel->m_typeName.getString())
        .u32(channel->m_clientNum)
        .u32(channel->m_initialWindow)
        .u32(channel->m_maxPacket);
    if (channel->m_kind == SshChannel::kDirectTcpip) {
        StringBuffer origin;
        int originPort = 0;
        if (!getSockName(origin, originPort, log)) origin.setString("127.0.0.1");
        log.LogDataSb("host", channel->m_host);
        log.LogDataUint32("port", channel->m_port);
        open.string(channel->m_host.getString())
            .u32(channel->m_port)
            .string(origin.getString())
            .u32(uint32_t(originPort));
    }
    bool ok = sendMessage(open, sp, log);
    DataBuffer msg;
    while (ok && !channel->m_confirmed && !channel->m_openFailed) ok = nextMessage(msg, effectiveWait(rp), sp, log);
    if (ok && channel->m_confirmed) {
        status = 0;
        return true;
    }
    if (channel->m_openFailed) {
        status = 1;
        failCode = channel->m_openFailCode;
        failText.setString(channel->m_openFailText);
        log.LogError("The server refused to open the channel.");
        log.LogDataUint32("reasonCode", failCode);
        log.LogDataSb("reason", failText);
    }
    disconnected = !m_connected;
    rp.m_disconnected = disconnected;
    releaseChannel(clientChannel);
    return false;
}

bool SshTransport::channelSendData2(unsigned clientChannel, const unsigned char* data, unsigned n, unsigned maxPacket,
                                    SshReadParams& rp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    rp.clearResults();
    DataBuffer msg;
    while (n > 0) {
        SshChannel* ch = findChannel(clientChannel);
        if (!ch) {
            rp.m_channelGone = true;
            log.LogError("The SSH channel no longer exists.");
            return false;
        }
        if (ch->m_closeReceived || ch->m_closeSent) {
            rp.m_closeReceived = ch->m_closeReceived;
            log.LogError("The SSH channel is closed.");
            return false;
        }
        if (!m_connected) {
            rp.m_disconnected = true;
            return false;
        }
        if (ch->m_peerWindow == 0) {
            // Wait for the server to open its window.
            if (!nextMessage(msg, effectiveWait(rp), sp, log)) {
                rp.m_disconnected = !m_connected;
                return false;
            }
            continue;
        }
        uint32_t chunk = std::min<uint32_t>(n, ch->m_peerWindow);
        if (ch->m_peerMaxPacket) chunk = std::min(chunk, ch->m_peerMaxPacket);
        if (maxPacket) chunk = std::min<uint32_t>(chunk, maxPacket);
        SshMessage out(sshmsg::kChannelData);
        out.u32(ch->m_serverNum).string(data, chunk);
        if (!sendMessage(out, sp, log)) {
            rp.m_disconnected = !m_connected;
            return false;
        }
        ch->m_peerWindow -= chunk;
        data += chunk;
        n -= chunk;
    }
    return true;
}

bool SshTransport::readChannelData(unsigned clientChannel, SshReadParams& rp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    rp.clearResults();
    DataBuffer msg;
    for (;;) {
        SshChannel* ch = findChannel(clientChannel);
        if (!ch) {
            rp.m_channelGone = true;
            return false;
        }
        rp.m_eofReceived = ch->m_eofReceived;
        rp.m_closeReceived = ch->m_closeReceived;
        if (!ch->m_received.empty()) {
            if (!rp.m_output) return false;
            const uint32_t n = ch->m_received.getSize();
            if (!rp.m_output->append(ch->m_received)) return false;
            ch->m_received.clear();
            return acknowledgeConsumed(*ch, n, sp, log);
        }
        if (ch->m_eofReceived || ch->m_closeReceived) return true;
        if (!m_connected) {
            rp.m_disconnected = true;
            return false;
        }
        if (!nextMessage(msg, effectiveWait(rp), sp, log)) {
            rp.m_disconnected = !m_connected;
            return false;
        }
    }
}

bool SshTransport::sendChannelEof(unsigned clientChannel, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    SshChannel* ch = findChannel(clientChannel);
    if (!ch || ch->m_closeSent) return false;
    SshMessage eof(sshmsg::kChannelEof);
    eof.u32(ch->m_serverNum);
    return sendMessage(eof, sp, log);
}

bool SshTransport::closeChannel(unsigned clientChannel, bool& disconnected, SshReadParams& rp, SocketParams& sp,
                                LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeChannel");
    disconnected = false;
    SshChannel* ch = findChannel(clientChannel);
    if (!ch) return true;
    if (!ch->m_closeSent && m_connected) {
        SshMessage close(sshmsg::kChannelClose);
        close.u32(ch->m_serverNum);
        if (!sendMessage(close, sp, log)) {
            disconnected = !m_connected;
            return false;
        }
        ch->m_closeSent = true;
    }
    DataBuffer msg;
    while (m_connected && (ch = findChannel(clientChannel)) && !ch->m_closeReceived) {
        if (!nextMessage(msg, effectiveWait(rp), sp, log)) break;
    }
    disconnected = !m_connected;
    rp.m_disconnected = disconnected;
    ch = findChannel(clientChannel);
    const bool ok = ch && ch->m_closeReceived;
    releaseChannel(clientChannel);
    return ok;
}

// ---- SshTunnel ----

bool SshTransport::openDirectTcpChannel(const StringBuffer& host, int port, unsigned maxPacket, unsigned& channelOut,
                                        bool& disconnected, SocketParams& sp, LogBase& log) {
    SshChannel* ch = SshChannel::createNewObject();
    if (!ch) return false;
    ch->m_host.setString(host);
    ch->m_port = uint32_t(port);
    if (maxPacket) ch->m_maxPacket = maxPacket;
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
    if (waitMs) rp.m_effectiveWaitMs = waitMs;
    return channelSendData2(channel, data, n, maxPacket, rp, sp, log);
}

bool SshTransport::readChannelData(unsigned channel, DataBuffer& out, unsigned waitMs, bool& eof, bool& closed,
                                   bool& disconnected, bool& vanished, SocketParams& sp, LogBase& log) {
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    if (waitMs) rp.m_effectiveWaitMs = waitMs;
    rp.m_channelNum = channel;
    rp.m_output = &out;
    const bool ok = readChannelData(channel, rp, sp, log);
    eof = rp.m_eofReceived;
    closed = rp.m_closeReceived;
    disconnected = rp.m_disconnected;
    vanished = rp.m_channelGone;
    return ok;
}
