// The SSH component's channel steps for components that run a program on
// one of its channels and stream bytes through it (the SCP component): they
// take the caller's log and socket params, so the SSH component's own
// LastErrorText stays the application's.
#include <algorithm>
#include <memory>

#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/lvDataSource.h"
#include "platform/lvOutput.h"
#include "platform/ProgressMonitor.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

namespace {

// Bytes read from a source per send: several packets, so the transport
// fills the window without a read per packet.
constexpr unsigned kSendChunk = 256 * 1024;

bool aborted(SocketParams& sp, LogBase& log) {
    return sp.m_aborted || (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log));
}

}  // namespace

void ClsSsh::logServerInfo(LogBase& log) {
    CritSecExitor cs(this);
    if (m_transport)
        log.LogDataSb("serverVersion", m_transport->serverVersion());
    else
        log.LogError("No SSH connection.");
}

int ClsSsh::openSessionChannel(SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "openSessionChannel");
    return openChannel(kSessionChannel, "session", StringBuffer(), 0, sp, log);
}

bool ClsSsh::sendReqSetEnv(int channel, XString& name, XString& value, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sendReqSetEnv");
    log.LogDataX("envVarName", name);
    log.LogDataX("envVarValue", value);
    SshChannelInfo info;
    if (!requestInfo(channel, info, log)) return false;
    SshReadParams rp;
    initReadParams(rp, channel);
    bool disconnected = false;
    const bool ok = m_transport->sendReqSetEnv(info, name.getUtf8(), value.getUtf8(), rp, disconnected, sp, log);
    return afterRequest(ok, disconnected || rp.m_disconnected, sp, log);
}

bool ClsSsh::channelSendData(int channel, DataBuffer& bytes, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    SshChannelInfo info;
    bool ok = checkConnected2(log) && channel >= 0 && m_channelPool.getOpenChannelInfo2(uint32_t(channel), info);
    if (ok && info.receivedClose) {
        log.LogError("Already received CLOSE on this channel.");
        return false;
    }
    if (ok) {
        SshReadParams rp;
        initReadParams(rp, channel);
        ok = afterRequest(m_transport->channelSendData2(uint32_t(channel), bytes.getData2(), bytes.getSize(),
                                                        info.serverMaxPacketSize, rp, sp, log),
                          rp.m_disconnected, sp, log);
    }
    if (!ok) log.LogError("channelSendData failed.");
    return ok;
}

bool ClsSsh::channelSendNFromSource(int channel, _lvDataSource& source, int64_t n, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    if (n <= 0) return true;
    SshChannelInfo info;
    if (!checkConnected2(log) || channel < 0 || !m_channelPool.getOpenChannelInfo2(uint32_t(channel), info)) {
        log.LogError("channelSendNFromSource failed.");
        return false;
    }
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kSendChunk]);
    if (!buf) return false;
    while (n > 0) {
        const unsigned want = unsigned(std::min<int64_t>(n, kSendChunk));
        unsigned got = 0;
        bool end = false;
        if (!source.readSource(buf.get(), want, got, end, sp, m_idleTimeoutMs, log)) {
            log.LogError("Failed to read more bytes from the source.");
            return false;
        }
        if (got == 0) {
            if (end) {
                log.LogError("Reached end of file prematurely.");
                return false;
            }
            continue;
        }
        SshReadParams rp;
        initReadParams(rp, channel);
        const bool ok = m_transport->channelSendData2(uint32_t(channel), reinterpret_cast<unsigned char*>(buf.get()),
                                                      got, info.serverMaxPacketSize, rp, sp, log);
        if (!afterRequest(ok, rp.m_disconnected, sp, log)) {
            log.LogError("Failed to send channel data.");
            return false;
        }
        n -= got;
        if (n > 0 && end) {
            log.LogError("Reached end of file prematurely.");
            return false;
        }
        if (aborted(sp, log)) {
            log.LogError("channelSendNFromSource failed.");
            return false;
        }
    }
    return true;
}

int ClsSsh::channelRead(int channel, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    return channelReadWait(channel, waitFrom(m_idleTimeoutMs), sp, log);
}

bool ClsSsh::getReceivedData(int channel, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        log.LogError("Channel is no longer open.");
        return false;
    }
    const uint32_t n = held.ch->m_dataPickup.getSize();
    out.takeData(held.ch->m_dataPickup);
    held.ch->m_dataPickup.clear();
    tookData(*held.ch, n, log);
    return true;
}

bool ClsSsh::channelReadNToOutput(int channel, int64_t n, _lvOutput& out, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    SshChannelReturn2 held(m_channelPool, channel);
    SshChannel* ch = held.ch;
    if (!ch) {
        log.LogError("Channel is no longer open.");
        return false;
    }
    while (n > 0) {
        DataBuffer& buf = ch->m_dataPickup;
        const uint32_t take = uint32_t(std::min<int64_t>(n, buf.getSize()));
        if (take) {
            const bool wrote = out.writeBytes(reinterpret_cast<const char*>(buf.getData2()), take, sp, log);
            if (take == buf.getSize())
                buf.clear();
            else
                buf.removeChunk(0, int(take));
            tookData(*ch, take, log);
            if (!wrote) {
                log.LogError("Failed to write the channel data to the output.");
                return false;
            }
            n -= take;
            continue;
        }
        if (ch->m_receivedEof || ch->m_receivedClose || ch->m_disconnected) {
            log.LogError("The channel ended before all the bytes arrived.");
            log.LogDataInt64("numBytesMissing", n);
            return false;
        }
        if (!m_transport) return false;
        SshReadParams rp;
        const bool ok = readOnce(channel, waitFrom(m_idleTimeoutMs), rp, sp, log);
        sp.m_sshChannelEof = ch->m_receivedEof;
        sp.m_sshChannelClosed = ch->m_receivedClose;
        if (!ok || rp.m_channelGone) {
            log.LogError(sp.m_timedOut ? "Timed out waiting for channel data." : "Failed to read channel data.");
            afterRead(ok, rp, sp, log);
            return false;
        }
        if (aborted(sp, log)) {
            log.LogError("Aborted by application.");
            return false;
        }
    }
    return true;
}

bool ClsSsh::getReceivedStderrText(int channel, XString& charset, XString& out, LogBase& log) {
    CritSecExitor cs(this);
    log.LogDataLong("channel", channel);
    log.LogDataX("charset", charset);
    return pickUpText(channel, charset, false, true, true, out, log);
}

bool ClsSsh::channelReceivedClose(int channel, LogBase& log) {
    CritSecExitor cs(this);
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        log.LogError("Channel is no longer open.");
        return false;
    }
    // The owner now knows: once nothing is left unread the record may go.
    if (held.ch->m_receivedClose) held.ch->m_closeReported = true;
    return held.ch->m_receivedClose;
}

bool ClsSsh::channelReceivedEof(int channel, LogBase& log) {
    CritSecExitor cs(this);
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        log.LogError("Channel is no longer open.");
        return false;
    }
    return held.ch->m_receivedEof;
}

void ClsSsh::channelRelease(int channel) {
    CritSecExitor cs(this);
    if (channel >= 0) m_channelPool.releaseChannel(uint32_t(channel));
}
