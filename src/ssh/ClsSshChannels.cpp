// The SSH component's channels: opening them, their requests, sending data,
// EOF and CLOSE, their state, and the terminal modes of pty requests.
#include <memory>

#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

namespace {

struct CallParams {
    CallParams(ClsBase& c, ProgressEvent* progress)
        : pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()), static_cast<uint32_t>(c.get_PercentDoneScale()), 0),
          sp(pmp.getPm()) {}
    ProgressMonitorPtr pmp;
    SocketParams sp;
};

unsigned u32Arg(int v) { return v < 0 ? 0u : unsigned(v); }

}  // namespace

void ClsSsh::logChannelStatus(const SshChannel& ch, LogBase& log) {
    LogContextExitor ctx(log, "channelStatus");
    log.LogDataUint32("clientChannelNum", ch.m_clientChannelNum);
    log.LogDataUint32("currentWindowSize", ch.m_serverWinSize);
    log.LogDataUint32("initialWindowSize", ch.m_serverInitialWindowSize);
    if (ch.m_disconnected) log.LogDataLong("disconnected", 1);
    if (ch.m_receivedEof) log.LogDataLong("receivedEof", 1);
    if (ch.m_receivedClose) log.LogDataLong("receivedClose", 1);
    if (ch.m_sentEof) log.LogDataLong("sentEof", 1);
    if (ch.m_sentClose) log.LogDataLong("sentClose", 1);
    if (ch.m_receivedExitStatus) {
        log.LogDataLong("receivedExitStatus", 1);
        log.LogDataUint32("exitStatus", ch.m_exitStatus);
    }
    if (ch.m_receivedExitSignal) {
        log.LogDataLong("receivedExitSignal", 1);
        log.LogDataSb("signalName", ch.m_exitSignalName);
        log.LogDataBool("coreDumped", ch.m_coreDumped);
        log.LogDataSb("errorMsg", ch.m_exitErrorMessage);
    }
}

int ClsSsh::openChannel(ChannelKind kind, const char* type, const StringBuffer& host, int port, SocketParams& sp,
                        LogBase& log) {
    if (!checkConnected2(log)) {
        if (kind == kSessionChannel) log.LogError("Not connected.");
        return -1;
    }
    SshChannel* ch = SshChannel::createNewObject();
    if (!ch) return -1;
    ch->m_ownerKind = SshChannel::kSshComponent;
    ch->m_channelType.setString(type);
    ch->m_clientInitialWindowSize = SshChannel::kDefaultWindow;
    ch->m_clientWinSize = SshChannel::kDefaultWindow;
    ch->m_clientMaxPacketSize = m_maxPacketSize;
    ch->m_stderrToStdout = m_stderrToStdout;
    if (kind == kDirectTcpChannel) {
        ch->m_directTcpHost.setString(host);
        ch->m_directTcpPort = u32Arg(port);
        if (log.m_verboseLogging) log.LogDataUint32("readTimeoutMs", m_readTimeoutMs);
    }
    SshReadParams rp;
    initReadParams(rp, -1);
    int status = 0;
    unsigned num = 0, failCode = 0;
    StringBuffer failText;
    bool disconnected = false;
    if (!m_transport->openChannel(ch, status, num, failCode, failText, rp, sp, log, disconnected)) {
        if (status == 1) {
            m_channelOpenFailCode = failCode;
            m_channelOpenFailReason.setString(failText);
        }
        handleReadFailure(sp, disconnected || rp.m_disconnected, log);
        if (!m_transport) m_channelPool.moveAllToDisconnected();
        return -1;
    }
    static const char* const kOpened[] = {"Session channel successfully opened.",
                                          "Direct TCP/IP channel successfully opened.",
                                          "Custom channel successfully opened."};
    log.LogInfo(kOpened[kind]);
    log.LogDataUint32("channelNum", num);
    if (kind == kSessionChannel) {
        SshChannelReturn2 held(m_channelPool, m_channelPool.chkoutChannel(num));
        if (held.ch) logChannelStatus(*held.ch, log);
    }
    return int(num);
}

int ClsSsh::OpenSessionChannel(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenSessionChannel");
    CallParams cp(*this, progress);
    const int n = openChannel(kSessionChannel, "session", StringBuffer(), 0, cp.sp, m_log);
    m_log.LogDataLong("retval", n);
    put_LastMethodSuccess(n >= 0);
    return n;
}

int ClsSsh::OpenDirectTcpIpChannel(XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenDirectTcpIpChannel");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    m_log.LogDataX("hostname", hostname);
    m_log.LogDataLong("port", port);
    CallParams cp(*this, progress);
    const int n = openChannel(kDirectTcpChannel, "direct-tcpip", StringBuffer(hostname.getAnsi()), port, cp.sp, m_log);
    m_log.LogDataLong("retval", n);
    put_LastMethodSuccess(n >= 0);
    return n;
}

int ClsSsh::OpenCustomChannel(XString& channelType, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenCustomChannel");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    m_log.LogDataX("ChannelType", channelType);
    CallParams cp(*this, progress);
    const int n = openChannel(kCustomChannel, channelType.getUtf8(), StringBuffer(), 0, cp.sp, m_log);
    m_log.LogDataLong("retval", n);
    put_LastMethodSuccess(n >= 0);
    return n;
}

// ---- Requests ----

bool ClsSsh::requestInfo(int channel, SshChannelInfo& info, LogBase& log) {
    log.LogDataLong("channel", channel);
    if (!checkConnected2(log)) return false;
    if (channel < 0 || !m_channelPool.getOpenChannelInfo2(uint32_t(channel), info) || info.receivedClose) {
        log.LogError("The channel is not open.");
        return false;
    }
    return true;
}

bool ClsSsh::afterRequest(bool ok, bool disconnected, SocketParams& sp, LogBase& log) {
    if (!ok) {
        handleReadFailure(sp, disconnected, log);
        if (!m_transport) m_channelPool.moveAllToDisconnected();
    }
    return ok;
}

bool ClsSsh::sendPtyRequest(int channel, const char* termType, int widthChars, int heightRows, int widthPixels,
                            int heightPixels, SocketParams& sp, LogBase& log) {
    SshChannelInfo info;
    if (!requestInfo(channel, info, log)) return false;
    SshReadParams rp;
    initReadParams(rp, channel);
    bool disconnected = false;
    const bool ok =
        m_transport->sendReqPty(info, termType, u32Arg(widthChars), u32Arg(heightRows), u32Arg(widthPixels),
                                u32Arg(heightPixels), m_ttyModeNames, m_ttyModeValues, rp, disconnected, sp, log);
    return afterRequest(ok, disconnected || rp.m_disconnected, sp, log);
}

bool ClsSsh::SendReqPty(int channel, XString& termType, int widthChars, int heightRows, int widthPixels,
                        int heightPixels, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqPty");
    m_log.LogDataX("termEnvVar", termType);
    StringBuffer term(termType.getUtf8());
    if (m_transport && (term.getSize() == 0 || term.equalsIgnoreCase("dumb")) &&
        m_transport->serverVersion().containsSubstring("FlowSsh: WinSSHD")) {
        m_log.LogInfo("WinSSHD has a bug with 'dumb' or empty termEnvVar");
        m_log.LogInfo("The correct behavior is to NOT send the PTY request.");
        m_log.LogInfo("Returning SUCCESS because this was skipped.");
        logSuccessFailure(true);
        return true;
    }
    CallParams cp(*this, progress);
    const bool ok =
        sendPtyRequest(channel, term.getString(), widthChars, heightRows, widthPixels, heightPixels, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::translateCaretControl(DataBuffer& bytes) {
    const unsigned n = bytes.getSize();
    if (n < 2) return true;
    const unsigned char* p = bytes.getData2();
    DataBuffer out;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c == '^' && i + 1 < n) {
            const unsigned char next = p[i + 1];
            int control = -1;
            if (next >= 'A' && next <= 'Z')
                control = next - 'A' + 1;
            else if (next == '@')
                control = 0;
            else if (next == '[')
                control = 27;
            else if (next == '\\')
                control = 28;
            else if (next == ']')
                control = 29;
            else if (next == '^')
                control = 30;
            else if (next == '_')
                control = 31;
            else if (next == '?')
                control = 127;
            if (control >= 0) {
                c = static_cast<unsigned char>(control);
                ++i;
            }
        }
        if (!out.appendChar(c)) return false;
    }
    bytes.takeData(out);
    return true;
}

bool ClsSsh::sendReqExec(int channel, XString& command, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqExec");
    log.LogDataX("command", command);
    log.LogDataX("reqExecCharset", m_reqExecCharset);
    SshChannelInfo info;
    if (!requestInfo(channel, info, log)) return false;
    DataBuffer bytes;
    if (!prepInputString2(m_reqExecCharset.getUtf8(), command, bytes, false, false, log)) return false;
    if (m_caretControl && !translateCaretControl(bytes)) return false;
    SshReadParams rp;
    initReadParams(rp, channel);
    bool disconnected = false;
    const bool ok = m_transport->sendReqExec(info, bytes, rp, disconnected, sp, log);
    return afterRequest(ok, disconnected || rp.m_disconnected, sp, log);
}

bool ClsSsh::SendReqExec(int channel, XString& command, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqExec");
    CallParams cp(*this, progress);
    const bool ok = sendReqExec(channel, command, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqShell(int channel, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqShell");
    CallParams cp(*this, progress);
    SshChannelInfo info;
    bool ok = requestInfo(channel, info, m_log);
    if (ok) {
        SshReadParams rp;
        initReadParams(rp, channel);
        bool disconnected = false;
        ok = afterRequest(m_transport->sendReqShell(info, rp, disconnected, cp.sp, m_log),
                          disconnected || rp.m_disconnected, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqSubsystem(int channel, XString& name, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqSubsystem");
    CallParams cp(*this, progress);
    SshChannelInfo info;
    bool ok = requestInfo(channel, info, m_log);
    if (ok) {
        SshReadParams rp;
        initReadParams(rp, channel);
        bool disconnected = false;
        ok = afterRequest(m_transport->sendReqSubsystem(info, name.getAnsi(), rp, disconnected, cp.sp, m_log),
                          disconnected || rp.m_disconnected, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqSetEnv(int channel, XString& name, XString& value, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqSetEnv");
    CallParams cp(*this, progress);
    const bool ok = sendReqSetEnv(channel, name, value, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqX11Forwarding(int channel, bool singleConnection, XString& authProtocol, XString& authCookie,
                                  int screenNumber, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqX11Forwarding");
    CallParams cp(*this, progress);
    SshChannelInfo info;
    bool ok = requestInfo(channel, info, m_log);
    if (ok) {
        SshReadParams rp;
        initReadParams(rp, channel);
        bool disconnected = false;
        ok = afterRequest(
            m_transport->sendReqX11Forwarding(info, singleConnection, authProtocol.getUtf8(), authCookie.getUtf8(),
                                              u32Arg(screenNumber), rp, disconnected, cp.sp, m_log),
            disconnected || rp.m_disconnected, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqSignal(int channel, XString& signalName, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqSignal");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    m_log.LogDataX("signal", signalName);
    StringBuffer name(signalName.getAnsi());
    if (name.beginsWithIgnoreCase("SIG")) name.replaceAllOccurancesNoCase("SIG", "");
    bool ok = checkConnected2(m_log);
    m_log.LogDataLong("channel", channel);
    SshChannelInfo info;
    if (ok && (channel < 0 || !m_channelPool.getOpenChannelInfo2(uint32_t(channel), info))) {
        m_log.LogError("Channel not found");
        ok = false;
    }
    if (ok) {
        CallParams cp(*this, progress);
        ok = m_transport->sendReqSignal(info.clientChannelNum, info.serverChannelNum, name.getString(), cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqWindowChange(int channel, int widthChars, int heightRows, int widthPixels, int heightPixels,
                                 ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqWindowChange");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    bool ok = checkConnected2(m_log);
    m_log.LogDataLong("channel", channel);
    SshChannelInfo info;
    if (ok && (channel < 0 || !m_channelPool.getOpenChannelInfo2(uint32_t(channel), info))) {
        m_log.LogError("Channel not found");
        ok = false;
    }
    if (ok) {
        CallParams cp(*this, progress);
        ok = m_transport->sendReqWindowChange(info.clientChannelNum, info.serverChannelNum, u32Arg(widthChars),
                                              u32Arg(heightRows), u32Arg(widthPixels), u32Arg(heightPixels), cp.sp,
                                              m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendReqXonXoff(int /*channel*/, bool /*clientCanDo*/, ProgressEvent* /*progress*/) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendReqXonXoff");
    m_log.LogError("The flow-control request is not supported.");
    logSuccessFailure(false);
    return false;
}

bool ClsSsh::SetTtyMode(XString& name, int value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetTtyMode");
    m_log.LogDataX("TtyModeName", name);
    m_log.LogDataLong("TtyModeValue", value);
    StringBuffer n(name.getUtf8());
    n.trim2();
    n.toUpperCase();
    if (!SshTransport::isValidTtyMode(n.getString())) {
        m_log.LogError("Not a valid TTY mode name");
        return false;
    }
    for (int i = 0; i < m_ttyModeNames.getSize(); ++i)
        if (StringBuffer(m_ttyModeNames.strAt(i)).equalsIgnoreCase(n.getString())) {
            m_ttyModeValues[size_t(i)] = uint32_t(value);
            return true;
        }
    if (!m_ttyModeNames.appendString(n.getString())) return false;
    m_ttyModeValues.push_back(uint32_t(value));
    return true;
}

void ClsSsh::ClearTtyModes() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearTtyModes");
    m_ttyModeNames.removeAllSbs();
    m_ttyModeValues.clear();
}

// ---- Sending ----

bool ClsSsh::channelSendBytes(int channel, DataBuffer& bytes, SocketParams& sp, LogBase& log) {
    SshChannelInfo info;
    if (channel < 0 || !m_channelPool.getOpenChannelInfo2(uint32_t(channel), info)) return false;
    if (info.receivedClose) {
        log.LogError("Already received CLOSE on this channel.");
        return false;
    }
    log.LogDataUint32("initialWindowSize", info.serverInitialWindowSize);
    log.LogDataUint32("chunkSize", info.serverMaxPacketSize);
    SshReadParams rp;
    initReadParams(rp, channel);
    const bool ok = m_transport->channelSendData2(uint32_t(channel), bytes.getData2(), bytes.getSize(),
                                                  info.serverMaxPacketSize, rp, sp, log);
    return afterRequest(ok, rp.m_disconnected, sp, log);
}

bool ClsSsh::ChannelSendData(int channel, DataBuffer& data, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelSendData");
    LogContextExitor inner(m_log, "channelSendData");
    CallParams cp(*this, progress);
    bool ok = checkConnected2(m_log) && channelSendBytes(channel, data, cp.sp, m_log);
    if (!ok) m_log.LogError("channelSendData failed.");
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelSendString(int channel, XString& text, XString& charset, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelSendString");
    if (!checkConnected2(m_log)) return false;
    XString converted;
    converted.copyFromX(text);
    if (m_bareLfMode) {
        m_log.LogInfo("Using bare-LF line endings.");
        StringBuffer s(text.getUtf8());
        s.replaceAllOccurances("\r\n", "\n");
        s.replaceAllOccurances("\r", "\n");
        converted.setFromSbUtf8(s);
    }
    DataBuffer bytes;
    if (!prepInputString2(charset.getUtf8(), converted, bytes, false, false, m_log)) return false;
    if (m_caretControl && !translateCaretControl(bytes)) return false;
    m_log.LogDataUint32("byteCount", bytes.getSize());
    m_log.LogDataLong("channel", channel);
    CallParams cp(*this, progress);
    const bool ok = channelSendBytes(channel, bytes, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelSendEof(int channel, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelSendEof");
    bool ok = checkConnected2(m_log);
    m_log.LogDataLong("channelNum", channel);
    if (ok) {
        CallParams cp(*this, progress);
        ok = channel >= 0 && m_transport->channelSendEof(uint32_t(channel), cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::channelSendClose(int channel, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "channelSendClose");
    if (!checkConnected2(log)) return false;
    bool already = false;
    {
        SshChannelReturn2 held(m_channelPool, channel);
        if (!held.ch) {
            log.LogError("Channel not found");
            log.LogDataLong("channelNum", channel);
            logSuccessFailure2(false, log);
            return false;
        }
        already = held.ch->m_sentClose;
    }
    if (already) {
        log.LogInfo("This channel is already closed.");
        logSuccessFailure2(true, log);
        return true;
    }
    const bool ok = m_transport->channelSendClose2(uint32_t(channel), sp, log);
    logSuccessFailure2(ok, log);
    return ok;
}

bool ClsSsh::ChannelSendClose(int channel, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelSendClose");
    CallParams cp(*this, progress);
    const bool ok = channelSendClose(channel, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- State ----

bool ClsSsh::ChannelIsOpen(int channel) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChannelIsOpen");
    return channel >= 0 && m_channelPool.isChannelOpen(uint32_t(channel));
}

void ClsSsh::ChannelRelease(int channel) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChannelRelease");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    m_log.LogDataLong("channel", channel);
    const bool found = channel >= 0 && m_channelPool.releaseChannel(uint32_t(channel));
    m_log.LogDataBool("channelFound", found);
}

bool ClsSsh::ChannelReceivedClose(int channel) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelReceivedClose");
    return channelReceivedClose(channel, m_log);
}

bool ClsSsh::ChannelReceivedEof(int channel) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelReceivedEof");
    return channelReceivedEof(channel, m_log);
}

bool ClsSsh::ChannelReceivedExitStatus(int channel) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelReceivedExitStatus");
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogError("Channel is no longer open.");
        return false;
    }
    m_log.LogDataBool("receivedExitStatus", held.ch->m_receivedExitStatus);
    return held.ch->m_receivedExitStatus;
}

int ClsSsh::GetChannelExitStatus(int channel) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetChannelExitStatus");
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogError("Channel is no longer open.");
        return 0;
    }
    if (!held.ch->m_receivedExitStatus) {
        m_log.LogError("Exit status has not yet been received.");
        return 0;
    }
    return int(held.ch->m_exitStatus);
}

int ClsSsh::GetChannelNumber(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetChannelNumber");
    SshChannelReturn2 held(m_channelPool, index < 0 ? nullptr : m_channelPool.chkoutNthOpenChannel(unsigned(index)));
    return held.ch ? int(held.ch->m_clientChannelNum) : -1;
}

bool ClsSsh::GetChannelType(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetChannelType");
    out.clear();
    SshChannelReturn2 held(m_channelPool, index < 0 ? nullptr : m_channelPool.chkoutNthOpenChannel(unsigned(index)));
    if (!held.ch) return false;
    out.setFromSbUtf8(held.ch->m_channelType);
    return true;
}
