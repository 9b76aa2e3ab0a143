// Channel requests of session channels (RFC 4254 sections 6.2 to 6.10):
// pty, shell, exec, subsystem, environment, X11 forwarding, signals and
// window changes, and the terminal-mode encoding of pty requests.
#include <cstdio>
#include <strings.h>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

struct TtyMode {
    const char* name;
    unsigned char opcode;
};

// RFC 4254 section 8.
constexpr TtyMode kTtyModes[] = {
    {"VINTR", 1},           {"VQUIT", 2},   {"VERASE", 3},  {"VKILL", 4},   {"VEOF", 5},     {"VEOL", 6},
    {"VEOL2", 7},           {"VSTART", 8},  {"VSTOP", 9},   {"VSUSP", 10},  {"VDSUSP", 11},  {"VREPRINT", 12},
    {"VWERASE", 13},        {"VLNEXT", 14}, {"VFLUSH", 15}, {"VSWTCH", 16}, {"VSTATUS", 17}, {"VDISCARD", 18},
    {"IGNPAR", 30},         {"PARMRK", 31}, {"INPCK", 32},  {"ISTRIP", 33}, {"INLCR", 34},   {"IGNCR", 35},
    {"ICRNL", 36},          {"IUCLC", 37},  {"IXON", 38},   {"IXANY", 39},  {"IXOFF", 40},   {"IMAXBEL", 41},
    {"ISIG", 50},           {"ICANON", 51}, {"XCASE", 52},  {"ECHO", 53},   {"ECHOE", 54},   {"ECHOK", 55},
    {"ECHONL", 56},         {"NOFLSH", 57}, {"TOSTOP", 58}, {"IEXTEN", 59}, {"ECHOCTL", 60}, {"ECHOKE", 61},
    {"PENDIN", 62},         {"OPOST", 70},  {"OLCUC", 71},  {"ONLCR", 72},  {"OCRNL", 73},   {"ONOCR", 74},
    {"ONLRET", 75},         {"CS7", 90},    {"CS8", 91},    {"PARENB", 92}, {"PARODD", 93},  {"TTY_OP_ISPEED", 128},
    {"TTY_OP_OSPEED", 129},
};

const TtyMode* findTtyMode(const char* name) {
    if (!name || !*name) return nullptr;
    for (const TtyMode& m : kTtyModes)
        if (strcasecmp(m.name, name) == 0) return &m;
    return nullptr;
}

SshMessage requestFor(const SshChannelInfo& info, const char* type, bool wantReply) {
    SshMessage msg(sshmsg::kChannelRequest);
    msg.u32(info.serverChannelNum).string(type).boolean(wantReply);
    return msg;
}

}  // namespace

bool SshTransport::isValidTtyMode(const char* name) { return findTtyMode(name) != nullptr; }

void SshTransport::encodeTerminalModes(const ExtPtrArraySb& names, const std::vector<uint32_t>& values,
                                       DataBuffer& out) {
    out.clear();
    for (unsigned i = 0; i < unsigned(names.getSize()); ++i) {
        const StringBuffer* name = names.sbAt(int(i));
        const TtyMode* mode = name ? findTtyMode(name->getString()) : nullptr;
        if (!mode) continue;
        unsigned char v[4];
        sshPutU32(v, i < values.size() ? values[i] : 0);
        out.appendChar(mode->opcode);
        out.append(v, 4);
    }
    out.appendChar(0);
}

bool SshTransport::sendChannelRequest(const SshChannelInfo& info, const SshMessage& msg, const char* what,
                                      SshReadParams& rp, bool& disconnected, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    disconnected = false;
    CheckedOutChannel held(m_channelPool, m_channelPool.chkoutOpenChannel2(info.clientChannelNum));
    SshChannel* ch = held.ch;
    StringBuffer text;
    if (!ch || ch->m_receivedClose) {
        log.LogError("The channel is not open.");
        return false;
    }
    char detail[48];
    snprintf(detail, sizeof detail, "%s channel=%u", what, info.clientChannelNum);
    if (!sendMessage(msg, sp, log, detail)) {
        text.setString("Error sending ");
        text.append(what);
        text.append(" request");
        log.LogError(text.getString());
        disconnected = !m_connected;
        return false;
    }
    ++ch->m_repliesPending;
    const unsigned succeeded = ch->m_repliesSucceeded, failed = ch->m_repliesFailed;
    rp.m_startTickMs = 0;
    rp.m_channelNum = int(info.clientChannelNum);
    while (ch->m_repliesSucceeded == succeeded && ch->m_repliesFailed == failed) {
        if (sshRead_TooMuchTime(rp, sp) || !sshReadMessage(rp, sp, log)) {
            disconnected = !m_connected;
            log.LogError(disconnected ? "Disconnected from SSH server." : "Error reading channel response.");
            return false;
        }
        if (ch->m_receivedClose) {
            log.LogError("Received CHANNEL_CLOSE");
            return false;
        }
    }
    const bool ok = ch->m_repliesSucceeded != succeeded;
    text.setString(ok ? "Received SUCCESS response to " : "Received FAILURE response to ");
    text.append(what);
    text.append(" request.");
    if (ok)
        log.LogInfo(text.getString());
    else
        log.LogError(text.getString());
    return ok;
}

bool SshTransport::sendReqPty(const SshChannelInfo& info, const char* terminalType, uint32_t widthChars,
                              uint32_t heightRows, uint32_t widthPixels, uint32_t heightPixels,
                              const ExtPtrArraySb& modeNames, const std::vector<uint32_t>& modeValues,
                              SshReadParams& rp, bool& disconnected, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqPty");
    DataBuffer modes;
    encodeTerminalModes(modeNames, modeValues, modes);
    SshMessage msg = requestFor(info, "pty-req", true);
    msg.string(terminalType ? terminalType : "").u32(widthChars).u32(heightRows).u32(widthPixels).u32(heightPixels);
    msg.string(modes);
    return sendChannelRequest(info, msg, "PTY", rp, disconnected, sp, log);
}

bool SshTransport::sendReqShell(const SshChannelInfo& info, SshReadParams& rp, bool& disconnected, SocketParams& sp,
                                LogBase& log) {
    LogContextExitor ctx(log, "sendReqShell");
    return sendChannelRequest(info, requestFor(info, "shell", true), "shell", rp, disconnected, sp, log);
}

bool SshTransport::sendReqExec(const SshChannelInfo& info, const DataBuffer& command, SshReadParams& rp,
                               bool& disconnected, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqExec");
    // A command is text: it ends at a zero byte.
    uint32_t n = 0;
    while (n < command.getSize() && command.getData2()[n] != 0) ++n;
    SshMessage msg = requestFor(info, "exec", true);
    msg.string(command.getData2(), n);
    return sendChannelRequest(info, msg, "exec", rp, disconnected, sp, log);
}

bool SshTransport::sendReqSubsystem(const SshChannelInfo& info, const char* name, SshReadParams& rp, bool& disconnected,
                                    SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqSubsystem");
    log.LogData("subsystemName", name ? name : "");
    SshMessage msg = requestFor(info, "subsystem", true);
    msg.string(name ? name : "");
    return sendChannelRequest(info, msg, "subsystem", rp, disconnected, sp, log);
}

bool SshTransport::sendReqSetEnv(const SshChannelInfo& info, const char* name, const char* value, SshReadParams& rp,
                                 bool& disconnected, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqSetEnv");
    log.LogData("envVarName", name ? name : "");
    log.LogData("envVarValue", value ? value : "");
    SshMessage msg = requestFor(info, "env", true);
    msg.string(name ? name : "").string(value ? value : "");
    return sendChannelRequest(info, msg, "env", rp, disconnected, sp, log);
}

bool SshTransport::sendReqX11Forwarding(const SshChannelInfo& info, bool singleConnection, const char* authProtocol,
                                        const char* authCookie, uint32_t screenNumber, SshReadParams& rp,
                                        bool& disconnected, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqX11Forwarding");
    SshMessage msg = requestFor(info, "x11-req", true);
    msg.boolean(singleConnection)
        .string(authProtocol ? authProtocol : "")
        .string(authCookie ? authCookie : "")
        .u32(screenNumber);
    return sendChannelRequest(info, msg, "X11 forwarding", rp, disconnected, sp, log);
}

bool SshTransport::sendReqSignal(unsigned clientChannel, unsigned serverChannel, const char* signalName,
                                 SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendReqSignal");
    SshChannelInfo info;
    info.clientChannelNum = clientChannel;
    info.serverChannelNum = serverChannel;
    SshMessage msg = requestFor(info, "signal", false);
    msg.string(signalName ? signalName : "");
    if (!sendMessage(msg, sp, log, "signal")) {
        log.LogError("Error sending signal");
        return false;
    }
    log.LogInfo("Sent signal...");
    return true;
}

bool SshTransport::sendReqWindowChange(unsigned clientChannel, unsigned serverChannel, uint32_t widthChars,
                                       uint32_t heightRows, uint32_t widthPixels, uint32_t heightPixels,
                                       SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendReqWindowChange");
    SshChannelInfo info;
    info.clientChannelNum = clientChannel;
    info.serverChannelNum = serverChannel;
    SshMessage msg = requestFor(info, "window-change", false);
    msg.u32(widthChars).u32(heightRows).u32(widthPixels).u32(heightPixels);
    if (!sendMessage(msg, sp, log, "window-change")) {
        log.LogError("Error sending window-change request");
        return false;
    }
    log.LogInfo("Sent window-change request");
    return true;
}
