#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "keys/ClsSecureString.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpWire.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"
#include "text/lvCharset.h"

ClsSFtp* ClsSFtp::createNewCls() { return new (std::nothrow) ClsSFtp(); }

ClsSFtp::ClsSFtp() {
    setClassNumber(kClassNumber);
    m_clientIdentifier.appendUtf8("SSH-2.0-PuTTY_Release_0.70");
    m_extNames.setOwnsObjects(true);
    m_extData.setOwnsObjects(true);
}

ClsSFtp::~ClsSFtp() {
    if (m_transport) {
        LogNull quiet;
        m_transport->forcefulClose(quiet);
        m_transport->decRefCount();
        m_transport = nullptr;
    }
    clearAttrCache();
}

void ClsSFtp::dotNetDispose() {
    CritSecExitor cs(this);
    if (m_transport) m_transport->decRefCount();
    m_transport = nullptr;
    m_channelNum = kNoChannel;
    m_authenticated = m_initialised = false;
    m_extNames.removeAllObjects();
    m_extData.removeAllObjects();
    clearAttrCache();
    m_leftover.clear();
}

void ClsSFtp::enterContext(const char* name) {
    enterContextBase(name);
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    m_log.LogDataUint32("SftpVersion", m_protocolVersion);
}

void ClsSFtp::leaveContext(bool ok) {
    logSuccessFailure(ok);
    m_log.LeaveContext();
}

void ClsSFtp::releaseTransport(bool saveLog) {
    if (!m_transport) return;
    if (saveLog) m_transport->getSessionLog(m_savedSessionLog);
    LogNull quiet;
    m_transport->forcefulClose(quiet);
    m_transport->decRefCount();
    m_transport = nullptr;
    m_channelNum = kNoChannel;
}

void ClsSFtp::sftp_disconnect(LogBase&) {
    releaseTransport(true);
    m_authenticated = m_initialised = false;
}

// ---- checks ----

bool ClsSFtp::checkConnected(LogBase& log) {
    if (m_transport) return true;
    log.LogError("Must first connect to the SSH server.");
    log.LogError("See the help for Connect: the connection may have been lost or closed by the server.");
    return false;
}

bool ClsSFtp::haveOpenChannel() {
    if (!m_transport || m_channelNum == kNoChannel) return false;
    SshChannelInfo info;
    return m_transport->getChannelInfo(m_channelNum, info) && !info.receivedClose && !info.disconnected;
}

bool ClsSFtp::checkChannel(LogBase& log) {
    if (!checkConnected(log)) return false;
    if (haveOpenChannel()) return true;
    log.LogError("Must first have an open SFTP channel (by calling InitializeSftp).");
    return false;
}

bool ClsSFtp::checkInitialized(LogBase& log) {
    if (m_initialised) return true;
    log.LogError("The InitializeSftp method must first be called successfully.");
    log.LogError("If InitializeSftp was called, make sure it returns a success status.");
    return false;
}

bool ClsSFtp::hasSftpExtension(const char* name) {
    LogContextExitor ctx(m_log, "hasSftpExtension");
    return m_extNames.containsString(name);
}

int ClsSFtp::getFilenameCodePage() {
    if (m_filenameCharset.getSize() == 0) return 65001;
    _lvCharset cs;
    return cs.setByName(m_filenameCharset.getString()) && cs.getCodePage() ? cs.getCodePage() : 65001;
}

// ---- properties ----

void ClsSFtp::put_TcpNoDelay(bool on) {
    CritSecExitor cs(this);
    enterContext("TcpNoDelay");
    m_tcp.put_TcpNoDelay(on);
    // Switching it off takes effect at the next connect.
    if (on && m_transport) m_transport->setNoDelay(true, m_log);
    leaveContext(true);
}
void ClsSFtp::put_SoRcvBuf(int size) {
    CritSecExitor cs(this);
    enterContext("SoRcvBuf");
    m_tcp.put_SoRcvBuf(size);
    if (m_transport && m_transport->underlyingSocket())
        m_transport->underlyingSocket()->setSoRcvBuf(unsigned(size < 0 ? 0 : size), m_log);
    leaveContext(true);
}
void ClsSFtp::put_SoSndBuf(int size) {
    CritSecExitor cs(this);
    enterContext("SoSndBuf");
    m_tcp.put_SoSndBuf(size);
    if (m_transport && m_transport->underlyingSocket())
        m_transport->underlyingSocket()->setSoSndBuf(unsigned(size < 0 ? 0 : size), m_log);
    leaveContext(true);
}
int ClsSFtp::get_BandwidthThrottleUp() {
    CritSecExitor cs(this);
    return m_bandwidthUp;
}
void ClsSFtp::put_BandwidthThrottleUp(int bytesPerSec) {
    CritSecExitor cs(this);
    m_bandwidthUp = bytesPerSec < 0 ? 0 : bytesPerSec;
    if (m_transport) m_transport->endpoint().setMaxSendBandwidth(m_bandwidthUp);
}
int ClsSFtp::get_BandwidthThrottleDown() {
    CritSecExitor cs(this);
    return m_bandwidthDown;
}
void ClsSFtp::put_BandwidthThrottleDown(int bytesPerSec) {
    CritSecExitor cs(this);
    m_bandwidthDown = bytesPerSec < 0 ? 0 : bytesPerSec;
    if (m_transport) m_transport->endpoint().setMaxRecvBandwidth(m_bandwidthDown);
}
int ClsSFtp::get_IdleTimeoutMs() {
    CritSecExitor cs(this);
    return int(m_idleTimeoutMs);
}
void ClsSFtp::put_IdleTimeoutMs(int ms) {
    CritSecExitor cs(this);
    m_idleTimeoutMs = ms < 0 ? 0 : unsigned(ms);
    if (m_transport) {
        m_transport->setIdleTimeoutMs(m_idleTimeoutMs);
        m_transport->setReadTimeoutMs(m_idleTimeoutMs);
    }
}
void ClsSFtp::get_ClientIdentifier(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_clientIdentifier);
}
void ClsSFtp::put_ClientIdentifier(XString& in) {
    CritSecExitor cs(this);
    m_clientIdentifier.copyFromX(in);
}
void ClsSFtp::get_ForceCipher(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_forceCipher);
}
void ClsSFtp::put_ForceCipher(XString& in) {
    CritSecExitor cs(this);
    m_forceCipher.copyFromX(in);
}
void ClsSFtp::get_HostKeyAlg(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_preferRsa ? "RSA" : "DSS");
}
void ClsSFtp::put_HostKeyAlg(XString& in) {
    CritSecExitor cs(this);
    m_preferRsa = StringBuffer(in.getUtf8()).containsSubstringNoCase("RSA");
    if (m_transport) m_transport->setPreferRsaHostKeyAlgorithm(m_preferRsa);
}
bool ClsSFtp::get_EnableCompression() {
    CritSecExitor cs(this);
    return m_enableCompression;
}
void ClsSFtp::put_EnableCompression(bool on) {
    CritSecExitor cs(this);
    m_enableCompression = on;
}
bool ClsSFtp::get_KeepSessionLog() {
    CritSecExitor cs(this);
    return m_keepSessionLog;
}
void ClsSFtp::put_KeepSessionLog(bool on) {
    CritSecExitor cs(this);
    m_keepSessionLog = on;
    if (m_transport) m_transport->setKeepSessionLog(on);
}
void ClsSFtp::get_SessionLog(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer sb;
    if (m_transport)
        m_transport->getSessionLog(sb);
    else
        sb.setString(m_savedSessionLog);
    out.appendUtf8(sb.getString());
}
void ClsSFtp::ClearSessionLog() {
    CritSecExitor cs(this);
    m_savedSessionLog.clear();
    if (m_transport) m_transport->clearSessionLog();
}
void ClsSFtp::get_HostKeyFingerprint(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!m_transport) return;
    StringBuffer fp;
    m_transport->getStringPropUtf8("fingerprint", fp);
    out.appendUtf8(fp.getString());
}
void ClsSFtp::get_ServerIdentifier(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_serverIdentifier);
}
void ClsSFtp::get_UserAuthBanner(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_userAuthBanner);
}
void ClsSFtp::put_UserAuthBanner(XString& in) {
    CritSecExitor cs(this);
    m_userAuthBanner.copyFromX(in);
}
int ClsSFtp::get_AuthFailReason() {
    CritSecExitor cs(this);
    return m_authFailReason;
}
bool ClsSFtp::get_PasswordChangeRequested() {
    CritSecExitor cs(this);
    return m_passwordChangeRequested;
}
int ClsSFtp::get_InitializeFailCode() {
    CritSecExitor cs(this);
    return int(m_initializeFailCode);
}
void ClsSFtp::get_InitializeFailReason(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_initializeFailReason.getString());
}
int ClsSFtp::get_DisconnectCode() {
    CritSecExitor cs(this);
    return int(m_disconnectCode);
}
void ClsSFtp::get_DisconnectReason(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_disconnectReason.getString());
}
bool ClsSFtp::get_IsConnected() {
    CritSecExitor cs(this);
    if (!m_transport) return false;
    LogNull quiet(m_log);
    quiet.m_noPeek = m_log.m_uncommonOptions.containsSubstring("NoMsgPeek");
    return m_transport->isConnected(quiet);
}
bool ClsSFtp::get_ForceV3() {
    CritSecExitor cs(this);
    return m_forceV3;
}
void ClsSFtp::put_ForceV3(bool on) {
    CritSecExitor cs(this);
    m_forceV3 = on;
}
int ClsSFtp::get_ProtocolVersion() {
    CritSecExitor cs(this);
    return int(m_protocolVersion);
}
int ClsSFtp::get_MaxPacketSize() {
    CritSecExitor cs(this);
    return m_maxPacketSize;
}
void ClsSFtp::put_MaxPacketSize(int n) {
    CritSecExitor cs(this);
    if (!m_initialised) m_maxPacketSize = n < 256 ? 256 : n;
}
void ClsSFtp::get_FilenameCharset(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_filenameCharset.getString());
}
void ClsSFtp::put_FilenameCharset(XString& in) {
    CritSecExitor cs(this);
    m_filenameCharset.setString(in.getUtf8());
}
bool ClsSFtp::get_EnableCache() {
    CritSecExitor cs(this);
    return m_enableCache;
}
void ClsSFtp::put_EnableCache(bool on) {
    CritSecExitor cs(this);
    m_enableCache = on;
}
bool ClsSFtp::get_IncludeDotDirs() {
    CritSecExitor cs(this);
    return m_includeDotDirs;
}
void ClsSFtp::put_IncludeDotDirs(bool on) {
    CritSecExitor cs(this);
    m_includeDotDirs = on;
}
void ClsSFtp::get_ReadDirMustMatch(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_readDirMustMatch);
}
void ClsSFtp::put_ReadDirMustMatch(XString& in) {
    CritSecExitor cs(this);
    m_readDirMustMatch.copyFromX(in);
}
void ClsSFtp::get_ReadDirMustNotMatch(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_readDirMustNotMatch);
}
void ClsSFtp::put_ReadDirMustNotMatch(XString& in) {
    CritSecExitor cs(this);
    m_readDirMustNotMatch.copyFromX(in);
}
bool ClsSFtp::get_UtcMode() {
    CritSecExitor cs(this);
    return m_utcMode;
}
void ClsSFtp::put_UtcMode(bool on) {
    CritSecExitor cs(this);
    m_utcMode = on;
}
int ClsSFtp::get_LastStatusCode() {
    CritSecExitor cs(this);
    return int(m_lastStatusCode);
}
void ClsSFtp::get_LastStatusMessage(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_lastStatusMessage.getString());
}
int ClsSFtp::get_NumExtensions() {
    CritSecExitor cs(this);
    return m_extNames.getSize();
}
bool ClsSFtp::GetExtension(int index, XString& name, XString& data) {
    CritSecExitor cs(this);
    name.clear();
    data.clear();
    const char* n = m_extNames.strAt(index);
    const char* d = m_extData.strAt(index);
    if (!n || !d) return false;
    name.appendUtf8(n);
    data.appendUtf8(d);
    return true;
}

// ---- connect ----

bool ClsSFtp::connectInner2(ClsSsh* through, XString& hostname, int port, bool& retryRsa, bool& lostAfterIgnore,
                            SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "connectInner");
    retryRsa = lostAfterIgnore = false;
    if (through && log.m_verboseLogging) log.LogInfo("Connecting through SSH...");
    if (port == 21) {
        LogContextExitor warn(log, "warning");
        log.LogError("SFTP is a subsystem of SSH and requires connecting to an SSH server.");
        log.LogError("Connecting to an FTP server is incorrect.");
        log.LogError("The FTP protocol is unrelated to SSH.");
    }
    StringBuffer host(hostname.getUtf8());
    host.trim2();
    if (host.beginsWithIgnoreCase("sftp://")) host.removeChunk(0, 7);
    host.replaceFirstOccurance("ftp://", "", false);
    if (log.m_verboseLogging) {
        log.LogDataSb("hostname", host);
        log.LogDataLong("port", port);
    }
    releaseTransport(true);
    m_authenticated = m_initialised = false;
    m_initializeFailCode = 0;
    m_initializeFailReason.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();

    SshTransport* outer = through ? through->getSshTransport() : nullptr;
    m_transport = SshTransport::createNewSshTransport();
    if (!m_transport) {
        log.LogError("Failed to allocate memory for SSH transport");
        return false;
    }
    m_transport->setAllowCompression(m_enableCompression);
    if (outer) m_transport->useTransportTunnel(outer);
    m_transport->setKeepSessionLog(m_keepSessionLog);
    m_transport->setIdleTimeoutMs(m_idleTimeoutMs);
    m_transport->setReadTimeoutMs(m_idleTimeoutMs);
    m_transport->setPreferRsaHostKeyAlgorithm(m_preferRsa);
    if (m_log.m_uncommonOptions.containsSubstring("KEX_DH_GEX_REQUEST_OLD")) m_transport->setUseOldGexRequest(true);
    m_transport->setStringPropUtf8("forcecipher", m_forceCipher.getUtf8());
    m_transport->setHostnameUtf8(host.getString());
    m_transport->setPort(port);
    m_transport->setStringPropUtf8("clientversion", m_clientIdentifier.getUtf8());

    if (!m_transport->sshConnect(m_tcp, sp, log)) {
        retryRsa = !outer && m_transport->lostDuringKex() && !m_preferRsa;
        releaseTransport(true);
        return false;
    }
    m_enableCompression = m_transport->allowCompression();
    m_preferRsa = m_transport->preferRsaHostKeyAlgorithm();
    if (m_tcp.get_TcpNoDelay()) m_transport->setNoDelay(true, log);
    if (m_bandwidthUp) m_transport->endpoint().setMaxSendBandwidth(m_bandwidthUp);
    if (m_bandwidthDown) m_transport->endpoint().setMaxRecvBandwidth(m_bandwidthDown);
    if (LumvekSocket* s = m_transport->underlyingSocket()) {
        if (m_tcp.get_SoRcvBuf()) s->setSoRcvBuf(unsigned(m_tcp.get_SoRcvBuf()), log);
        if (m_tcp.get_SoSndBuf()) s->setSoSndBuf(unsigned(m_tcp.get_SoSndBuf()), log);
    }
    if (m_transport->isConnected(log)) return true;
    log.LogError("Lost connection after sending IGNORE.");
    lostAfterIgnore = true;
    releaseTransport(true);
    return false;
}

bool ClsSFtp::connectInner(ClsSsh* through, XString& hostname, int port, SocketParams& sp, LogBase& log) {
    m_isCoZ = false;
    log.LogDataX("hostname", hostname);
    log.LogDataLong("port", port);
    bool retryRsa = false, lostAfterIgnore = false;
    if (connectInner2(through, hostname, port, retryRsa, lostAfterIgnore, sp, log)) return true;
    if (sp.m_aborted) return false;
    if (retryRsa && !m_preferRsa)
        m_preferRsa = true;
    else if (m_enableCompression && lostAfterIgnore)
        m_enableCompression = false;
    else
        return false;
    return connectInner2(through, hostname, port, retryRsa, lostAfterIgnore, sp, log);
}

bool ClsSFtp::connect2(ClsSsh* through, XString& hostname, int port, ProgressEvent* progress) {
    enterContext("Connect_SFtp");
    m_log.clearLastJsonData();
    SFtpCallParams cp(*this, progress);
    const bool ok = connectInner(through, hostname, port == 0 ? 22 : port, cp.sp, m_log);
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::Connect(XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_serverIdentifier.clear();
    if (m_log.m_uncommonOptions.containsSubstring("NoMsgPeek")) m_log.m_noPeek = true;
    m_leftover.clear();
    bool ok = false;
    for (int attempt = 0;; ++attempt) {
        ok = connect2(nullptr, hostname, port, progress);
        if (ok || attempt >= 3) break;
        XString text;
        get_LastErrorText(text);
        StringBuffer err(text.getUtf8());
        const bool flaky =
            (err.containsSubstring("Mocana SSH") && err.containsSubstring("Invalid PKCS v1.5 PS separator")) ||
            (err.containsSubstring("mod_sftp") && err.containsSubstring("Invalid r/s in DSA signature validation"));
        if (!flaky) break;
        Psdk::sleepMs(500);
    }
    if (ok) m_serverIdentifier.appendUtf8(m_transport->serverVersion().getString());
    return ok;
}

bool ClsSFtp::ConnectThroughSsh(ClsSsh& ssh, XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_leftover.clear();
    if (!ssh.getSshTransport()) {
        enterContext("Connect_SFtp");
        m_log.LogError("The SSH component given is not connected.");
        leaveContext(false);
        return false;
    }
    return connect2(&ssh, hostname, port, progress);
}

// ---- authentication ----

bool ClsSFtp::authenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "authenticatePw");
    login.setSecureX(true);
    password.setSecureX(true);
    m_userAuthBanner.clear();
    m_passwordChangeRequested = false;
    logConnectedHost(log);
    if (log.m_verboseLogging) {
        StringBuffer bracketed("[");
        bracketed.append(login.getUtf8());
        bracketed.append("]");
        log.LogDataSb("login", bracketed);
    }
    if (!canAuthenticate(log)) return false;
    log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
    int failCode = 0;
    const bool ok = m_transport->sshAuthenticatePw(login, password, failCode, sp, log, m_passwordChangeRequested);
    afterAuthAttempt(ok, false, sp, log);
    m_authenticated = ok;
    return ok;
}

bool ClsSFtp::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePw");
    SFtpCallParams cp(*this, progress);
    const bool ok = authenticatePw(login, password, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::AuthenticateSecPw(ClsSecureString& login, ClsSecureString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticateSecPw");
    XString l, p;
    bool ok = secureTexts(login, password, l, p, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = authenticatePw(l, p, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- initialisation ----

bool ClsSFtp::initializeSftp(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "initSftp");
    if (m_transport) log.LogDataSb("sshServerVersion", m_transport->serverVersion());
    if (!checkConnected(log)) return false;
    if (!m_authenticated) {
        log.LogError(
            "Not yet authenticated.  Call AuthenticatePw or AuthenticatePk prior to calling InitialilzeSftp.  Make "
            "sure the authenticate method returns a success status.");
        return false;
    }
    if (m_initialised && haveOpenChannel()) {
        log.LogError("InitializeSftp was already called once for this connection.");
        return false;
    }
    m_initialised = false;
    const StringBuffer& server = m_transport->serverVersion();
    if (server.containsSubstring("VShell_3")) {
        log.LogInfo("Using 32K max download chunk size because of old VShell server limitations.");
        if (m_maxPacketSize > 32768) m_maxPacketSize = 32768;
    } else if (server.containsSubstring("comForte")) {
        log.LogInfo("Using 24K max download chunk size...");
        if (m_maxPacketSize > 24576) m_maxPacketSize = 24576;
    }
    log.pushVerboseLogging(true);
    struct PopVerbose {
        LogBase& l;
        ~PopVerbose() { l.popVerboseLogging(); }
    } pop{log};

    SshChannel* ch = SshChannel::createNewObject();
    if (!ch) {
        log.LogError("Failed to allocate channel");
        return false;
    }
    ch->m_ownerKind = SshChannel::kSftp;
    ch->m_channelType.setString("session");
    ch->m_clientInitialWindowSize = SshChannel::kDefaultWindow;
    ch->m_clientWinSize = SshChannel::kDefaultWindow;
    ch->m_clientMaxPacketSize = uint32_t(m_maxPacketSize);
    SshReadParams rp;
    initReadParams(rp);
    int status = 0;
    unsigned num = 0, failCode = 0;
    StringBuffer failText;
    bool disconnected = false;
    if (!m_transport->openChannel(ch, status, num, failCode, failText, rp, sp, log, disconnected)) {
        if (status == 1) {
            m_initializeFailCode = failCode;
            m_initializeFailReason.setString(failText);
        }
        handleReadFailure(disconnected || rp.m_disconnected, sp, log);
        return false;
    }
    m_channelNum = num;
    log.LogInfo("Session channel successfully opened.");
    log.LogDataUint32("channelNum", num);
    SshChannelInfo info;
    if (!m_transport->getChannelInfo(num, info)) {
        log.LogError("Channel no longer exists?");
        return false;
    }
    m_serverMaxSendPacket = info.serverMaxPacketSize;
    log.LogDataUint32("maxChannelSendPacketSize", m_serverMaxSendPacket);
    initReadParams(rp);
    disconnected = false;
    if (!m_transport->sendReqSubsystem(info, "sftp", rp, disconnected, sp, log)) {
        handleReadFailure(disconnected || rp.m_disconnected, sp, log);
        return false;
    }

    uint32_t proposed = 6;
    if (m_forceV3) {
        proposed = 3;
        log.LogInfo("Using SFTP v3 because of ForceV3 property.");
    } else if (server.containsSubstring("SSH-2.0-VShell_0") || server.containsSubstring("SSH-2.0-VShell_1") ||
               server.containsSubstring("SSH-2.0-VShell_2") || server.containsSubstring("mod_sftp") ||
               server.containsSubstring("SSH-2.0-Maverick_SSHD")) {
        proposed = 3;
        log.LogInfo("Using SFTP v3 for VShell, mod_sftp, and Maverick servers...");
    }
    log.LogDataUint32("highestAcceptableSftpProtocolVersion", proposed);
    DataBuffer payload;
    SshMessage::pack_uint32(proposed, payload);
    uint32_t reqId = 0;
    if (!sendFxpPacket(true, sftp::kInit, payload, reqId, sp, log)) {
        log.LogError("Failed to send FXP_INIT");
        return false;
    }
    log.LogInfo("Sent FXP_INIT");
    log.LogDataUint32("channelNum", m_channelNum);

    DataBuffer reply;
    bool eof = false, closed = false;
    disconnected = false;
    if (!readSftpPacket(reply, disconnected, eof, closed, sp, log)) {
        log.LogError("Failed to receive FXP_INIT reply");
        sftp_disconnect(log);
        return false;
    }
    uint32_t version = 0;
    const int before = m_extNames.getSize();
    m_supportedAttrs = 0xFFFFFFFFu;
    if (!sftp::parseVersionReply(reply, proposed, version, m_extNames, m_extData, log, &m_supportedAttrs)) {
        sftp_disconnect(log);
        return false;
    }
    toSessionLog("SFTP< Received ", "SSH_FXP_VERSION");
    m_protocolVersion = version;
    log.LogDataUint32("fxpVersion", version);
    for (int i = before; i < m_extNames.getSize(); ++i)
        if (StringBuffer(m_extNames.strAt(i)).equalsIgnoreCase("filename-charset"))
            m_filenameCharset.setString(m_extData.strAt(i));
    m_initialised = true;
    return true;
}

bool ClsSFtp::InitializeSftp(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InitializeSftp");
    SFtpCallParams cp(*this, progress);
    const bool ok = initializeSftp(cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsSFtp::Disconnect() {
    CritSecExitor cs(this);
    enterContext("Disconnect");
    sftp_disconnect(m_log);
    leaveContext(true);
}

bool ClsSFtp::CheckConnection() {
    CritSecExitor cs(this);
    enterContext("CheckConnection");
    bool ok = false;
    if (!m_transport) {
        m_log.LogInfo("Not connected");
    } else {
        ok = m_transport->isConnected(m_log);
        m_log.LogInfo(ok ? "Connected" : "Not connected");
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::SendIgnore(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendIgnore");
    if (!m_transport) {
        m_authFailReason = 1;
        return false;
    }
    SFtpCallParams cp(*this, progress);
    DataBuffer empty;
    const bool ok = m_transport->sendIgnoreMsg(empty, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}
