#include "ssh/ClsSsh.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "keys/ClsSecureString.h"
#include "keys/ClsSshKey.h"
#include "keys/PublicKey.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

namespace {

// The progress monitor and socket state of one call.
struct CallParams {
    CallParams(ClsBase& c, ProgressEvent* progress)
        : pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()), static_cast<uint32_t>(c.get_PercentDoneScale()), 0),
          sp(pmp.getPm()) {}
    ProgressMonitorPtr pmp;
    SocketParams sp;
};

}  // namespace

ClsSsh* ClsSsh::createNewCls() { return new (std::nothrow) ClsSsh(); }

ClsSsh::ClsSsh() {
    setClassNumber(kClassNumber);
    m_reqExecCharset.appendUtf8("ANSI");
    m_clientIdentifier.appendUtf8("SSH-2.0-PuTTY_Release_0.70");
    m_ttyModeNames.appendString("VERASE");
    m_ttyModeValues.push_back(127);
}

ClsSsh::~ClsSsh() {
    CritSecExitor cs(this);
    releaseTransport();
    m_channelPool.disposeAll();
    m_ttyModeNames.removeAllSbs();
}

void ClsSsh::dotNetDispose() {
    CritSecExitor cs(this);
    releaseTransport();
    m_channelPool.disposeAll();
    m_ttyModeNames.removeAllSbs();
    m_ttyModeValues.clear();
}

unsigned ClsSsh::waitFrom(unsigned ms) { return ms == kNoWait ? 0 : ms == 0 ? kLongWaitMs : ms; }

void ClsSsh::initReadParams(SshReadParams& rp, int channel) const {
    rp.m_channelNum = channel;
    rp.m_bStderrToStdout = m_stderrToStdout;
    rp.m_idleTimeoutMs = waitFrom(m_readTimeoutMs);
    rp.m_totalTimeoutMs_wf = m_readTimeoutMs;
}

// The transport goes without a goodbye; its channels move to the
// disconnected list with their data.
void ClsSsh::releaseTransport() {
    if (!m_transport) return;
    m_transport->getSessionLog(m_savedSessionLog);
    LogNull quiet;
    m_transport->forcefulClose(quiet);
    m_channelPool.moveAllToDisconnected();
    m_transport->decRefCount();
    m_transport = nullptr;
}

void ClsSsh::disconnect(LogBase& log) {
    LogContextExitor ctx(log, "disconnect");
    releaseTransport();
    m_authenticated = false;
}

void ClsSsh::afterLostConnection(LogBase& log) {
    if (!m_transport) return;
    m_disconnectCode = m_transport->disconnectCode();
    m_transport->getStringPropUtf8("disconnectreason", m_disconnectReason);
    log.LogDataUint32("disconnectCode", m_disconnectCode);
    log.LogDataSb("disconnectReason", m_disconnectReason);
    releaseTransport();
}

void ClsSsh::handleReadFailure(SocketParams& sp, bool receivedDisconnect, LogBase& log) {
    if (!m_transport) return;
    if (receivedDisconnect) {
        log.LogInfo("Received SSH disconnect!");
    } else if (sp.m_connClosed || !m_transport->isConnected(log)) {
        log.LogError("Socket connection lost, all channels closed.");
    } else {
        return;
    }
    afterLostConnection(log);
}

bool ClsSsh::checkConnected2(LogBase& log) {
    if (!m_transport) {
        log.LogError("Must first connect to the SSH server.");
        log.LogError("If the connection was inactive for a long period of time, the SSH server may have disconnected.");
        log.LogError("The lost connection is discovered when the client tries to send a message.");
        log.LogError("One preventative option is to periodically call SendIgnore to keep the connection active.");
        log.LogError(
            "An application can also check the IsConnected property and re-connect/re-authenticate/etc. to "
            "auto-recover.");
        return false;
    }
    if (!m_transport->isConnected(log)) {
        log.LogError("No longer connected to the SSH server.");
        return false;
    }
    return true;
}

SshTransport* ClsSsh::getSshTransport() {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_transport && m_transport->isConnected(quiet) ? m_transport : nullptr;
}

// ---- Properties ----

int ClsSsh::get_AuthFailReason() {
    CritSecExitor cs(this);
    return m_authFailReason;
}
bool ClsSsh::get_CaretControl() {
    CritSecExitor cs(this);
    return m_caretControl;
}
void ClsSsh::put_CaretControl(bool on) {
    CritSecExitor cs(this);
    m_caretControl = on;
}
int ClsSsh::get_ChannelOpenFailCode() {
    CritSecExitor cs(this);
    return int(m_channelOpenFailCode);
}
void ClsSsh::get_ChannelOpenFailReason(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_channelOpenFailReason);
}
void ClsSsh::get_ClientIdentifier(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_clientIdentifier);
}
void ClsSsh::put_ClientIdentifier(XString& in) {
    CritSecExitor cs(this);
    m_clientIdentifier.copyFromX(in);
}
int ClsSsh::get_DisconnectCode() {
    CritSecExitor cs(this);
    return int(m_disconnectCode);
}
void ClsSsh::get_DisconnectReason(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_disconnectReason);
}
bool ClsSsh::get_EnableCompression() {
    CritSecExitor cs(this);
    return m_enableCompression;
}
void ClsSsh::put_EnableCompression(bool on) {
    CritSecExitor cs(this);
    m_enableCompression = on;
}
void ClsSsh::get_ForceCipher(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_forceCipher);
}
void ClsSsh::put_ForceCipher(XString& in) {
    CritSecExitor cs(this);
    m_forceCipher.copyFromX(in);
}
void ClsSsh::get_HostKeyAlg(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_preferRsa ? "RSA" : "DSS");
}
void ClsSsh::put_HostKeyAlg(XString& in) {
    CritSecExitor cs(this);
    StringBuffer s(in.getUtf8());
    s.toUpperCase();
    m_preferRsa = s.containsSubstring("RSA");
    if (m_transport) m_transport->setPreferRsaHostKeyAlgorithm(m_preferRsa);
}
void ClsSsh::get_HostKeyFingerprint(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer fp;
    if (m_transport && m_transport->getStringPropUtf8("fingerprint", fp)) out.setFromSbUtf8(fp);
}
int ClsSsh::get_IdleTimeoutMs() {
    CritSecExitor cs(this);
    return int(m_idleTimeoutMs);
}
void ClsSsh::put_IdleTimeoutMs(int ms) {
    CritSecExitor cs(this);
    m_idleTimeoutMs = ms < 0 ? 0 : unsigned(ms);
    if (m_transport) m_transport->setIdleTimeoutMs(m_idleTimeoutMs);
}
bool ClsSsh::get_IsConnected() {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_transport && m_transport->isConnected(quiet);
}
bool ClsSsh::get_KeepSessionLog() {
    CritSecExitor cs(this);
    return m_keepSessionLog;
}
void ClsSsh::put_KeepSessionLog(bool on) {
    CritSecExitor cs(this);
    m_keepSessionLog = on;
    if (m_transport) m_transport->setKeepSessionLog(on);
}
int ClsSsh::get_MaxPacketSize() {
    CritSecExitor cs(this);
    return int(m_maxPacketSize);
}
void ClsSsh::put_MaxPacketSize(int n) {
    CritSecExitor cs(this);
    if (n > 0) m_maxPacketSize = uint32_t(n);
}
int ClsSsh::get_NumOpenChannels() {
    CritSecExitor cs(this);
    if (!m_transport) return 0;
    m_channelPool.checkMoveClosed();
    return int(m_channelPool.numOpenChannels());
}
bool ClsSsh::get_PasswordChangeRequested() {
    CritSecExitor cs(this);
    return m_passwordChangeRequested;
}
int ClsSsh::get_ReadTimeoutMs() {
    CritSecExitor cs(this);
    return int(m_readTimeoutMs);
}
void ClsSsh::put_ReadTimeoutMs(int ms) {
    CritSecExitor cs(this);
    m_readTimeoutMs = ms < 0 ? 0 : unsigned(ms);
    if (m_transport) m_transport->setReadTimeoutMs(m_readTimeoutMs);
}
void ClsSsh::get_ReqExecCharset(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_reqExecCharset);
}
void ClsSsh::put_ReqExecCharset(XString& in) {
    CritSecExitor cs(this);
    m_reqExecCharset.copyFromX(in);
}
void ClsSsh::get_ServerIdentifier(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_serverIdentifier);
}
void ClsSsh::get_SessionLog(XString& out) {
    CritSecExitor cs(this);
    StringBuffer s;
    if (m_transport)
        m_transport->getSessionLog(s);
    else
        s.append(m_savedSessionLog);
    out.setFromSbUtf8(s);
}
bool ClsSsh::get_StderrToStdout() {
    CritSecExitor cs(this);
    return m_stderrToStdout;
}
void ClsSsh::put_StderrToStdout(bool on) {
    CritSecExitor cs(this);
    m_stderrToStdout = on;
}
bool ClsSsh::get_StripColorCodes() {
    CritSecExitor cs(this);
    return m_stripColorCodes;
}
void ClsSsh::put_StripColorCodes(bool on) {
    CritSecExitor cs(this);
    m_stripColorCodes = on;
}
void ClsSsh::get_UserAuthBanner(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_userAuthBanner);
}
void ClsSsh::put_UserAuthBanner(XString& in) {
    CritSecExitor cs(this);
    m_userAuthBanner.copyFromX(in);
}

void ClsSsh::put_TcpNoDelay(bool on) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TcpNoDelay");
    m_tcp.put_TcpNoDelay(on);
    if (on && m_transport) m_transport->setNoDelay(true, m_log);
}
void ClsSsh::put_SoRcvBuf(int size) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SoRcvBuf");
    m_tcp.put_SoRcvBuf(size);
    if (m_transport && m_transport->underlyingSocket())
        m_transport->underlyingSocket()->setSoRcvBuf(unsigned(size < 0 ? 0 : size), m_log);
}
void ClsSsh::put_SoSndBuf(int size) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SoSndBuf");
    m_tcp.put_SoSndBuf(size);
    if (m_transport && m_transport->underlyingSocket())
        m_transport->underlyingSocket()->setSoSndBuf(unsigned(size < 0 ? 0 : size), m_log);
}

// ---- Connect ----

bool ClsSsh::connectInner2(ClsSsh* outer, XString& hostname, int port, bool& retryRsa, bool& lostAfterIgnore,
                           SocketParams& sp, LogBase& log) {
    retryRsa = lostAfterIgnore = false;
    m_authenticated = false;
    StringBuffer host(hostname.getUtf8());
    host.trim2();
    if (host.beginsWithIgnoreCase("sftp://")) host.removeChunk(0, 7);
    log.LogDataSb("hostname", host);
    log.LogDataLong("port", port);
    releaseTransport();
    m_channelOpenFailCode = 0;
    m_channelOpenFailReason.clear();
    m_disconnectCode = 0;
    m_disconnectReason.clear();

    SshTransport* through = outer && outer != this ? outer->getSshTransport() : nullptr;
    m_transport = SshTransport::createNewSshTransport();
    if (!m_transport) return false;
    m_channelPool.initWithSshTranport(m_transport);
    m_transport->setAllowCompression(m_enableCompression);
    if (through) m_transport->useTransportTunnel(through);
    m_transport->setKeepSessionLog(m_keepSessionLog);
    m_transport->setIdleTimeoutMs(m_idleTimeoutMs);
    m_transport->setReadTimeoutMs(m_readTimeoutMs);
    m_transport->setPreferRsaHostKeyAlgorithm(m_preferRsa);
    if (log.m_verboseLogging) log.LogDataBool("preferRsaHostKeyAlgorithm", m_preferRsa);
    m_transport->setHostnameUtf8(host.getString());
    m_transport->setPort(port);
    m_transport->setStringPropUtf8("forcecipher", m_forceCipher.getUtf8());
    m_transport->setStringPropUtf8("clientversion", m_clientIdentifier.getUtf8());
    XString options;
    get_UncommonOptions(options);
    if (StringBuffer(options.getUtf8()).containsSubstring("KEX_DH_GEX_REQUEST_OLD"))
        m_transport->setUseOldGexRequest(true);

    if (!m_transport->sshConnect(m_tcp, sp, log)) {
        retryRsa = !through && m_transport->lostDuringKex() && !m_preferRsa;
        releaseTransport();
        return false;
    }
    m_enableCompression = m_transport->allowCompression();
    m_preferRsa = m_transport->preferRsaHostKeyAlgorithm();
    if (m_tcp.get_TcpNoDelay()) m_transport->setNoDelay(true, log);
    if (LumvekSocket* s = m_transport->underlyingSocket()) {
        if (m_tcp.get_SoRcvBuf()) s->setSoRcvBuf(unsigned(m_tcp.get_SoRcvBuf()), log);
        if (m_tcp.get_SoSndBuf()) s->setSoSndBuf(unsigned(m_tcp.get_SoSndBuf()), log);
    }
    StringBuffer version(m_transport->serverVersion());
    version.toLowerCase();
    m_bareLfMode = version.containsSubstring("ssh-2.0-cisco-1.");
    if (m_bareLfMode)
        log.LogInfo("Cisco SSH server requires commands sent with bare-LF line endings (not CRLF line endings).");
    DataBuffer empty;
    const bool sent = m_transport->sendIgnoreMsg(empty, sp, log);
    if (m_transport->isConnected(log)) return sent;
    log.LogError("Lost connection after sending IGNORE.");
    lostAfterIgnore = true;
    afterLostConnection(log);
    return false;
}

bool ClsSsh::connectInner(ClsSsh* outer, XString& hostname, int port, SocketParams& sp, LogBase& log) {
    bool retryRsa = false, lostAfterIgnore = false;
    if (connectInner2(outer, hostname, port, retryRsa, lostAfterIgnore, sp, log)) return true;
    if (sp.m_aborted) return false;
    if (retryRsa && !m_preferRsa) {
        m_preferRsa = true;
    } else if (m_enableCompression && lostAfterIgnore) {
        m_enableCompression = false;
    } else {
        return false;
    }
    return connectInner2(outer, hostname, port, retryRsa, lostAfterIgnore, sp, log);
}

bool ClsSsh::Connect(XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Connect_Ssh");
    m_serverIdentifier.clear();
    if (m_log.m_verboseLogging) {
        m_log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
        m_log.LogDataLong("connectTimeoutMs", m_tcp.get_ConnectTimeoutMs());
    }
    CallParams cp(*this, progress);
    const bool ok = connectInner(nullptr, hostname, port == 0 ? 22 : port, cp.sp, m_log);
    if (ok) {
        m_serverIdentifier.setFromSbUtf8(m_transport->serverVersion());
        StringBuffer fp;
        m_transport->getStringPropUtf8("fingerprint", fp);
        m_log.LogDataSb("hostKeyFingerprint", fp);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ConnectThroughSsh(ClsSsh& outer, XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConnectThroughSsh_Ssh");
    CallParams cp(*this, progress);
    const bool ok = connectInner(&outer, hostname, port, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsSsh::Disconnect() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    disconnect(m_log);
}

bool ClsSsh::CheckConnection() { return get_IsConnected(); }

// ---- Login ----

bool ClsSsh::authPrechecks(LogBase& log) {
    if (!checkConnected2(log)) {
        m_authFailReason = 1;
        return false;
    }
    if (m_authenticated) {
        m_authFailReason = 6;
        log.LogError("Already authenticated.");
        return false;
    }
    m_userAuthBanner.clear();
    return true;
}

void ClsSsh::afterAuth(SocketParams& sp, LogBase& log) {
    if (!m_transport) return;
    StringBuffer banner;
    m_transport->getStringPropUtf8("authbanner", banner);
    m_userAuthBanner.setFromSbUtf8(banner);
    if (sp.m_connClosed || !m_transport->isConnected(log)) {
        log.LogError("Socket connection lost.");
        afterLostConnection(log);
    }
}

bool ClsSsh::authenticatePwInner(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    password.setSecureX(true);
    m_passwordChangeRequested = false;
    if (log.m_verboseLogging) {
        StringBuffer bracketed("[");
        bracketed.append(login.getUtf8());
        bracketed.append("]");
        log.LogDataSb("login", bracketed);
    }
    if (!authPrechecks(log)) return false;
    log.LogDataSb("sshServerVersion", m_transport->serverVersion());
    m_authFailReason = 0;
    const bool ok =
        m_transport->sshAuthenticatePw(login, password, m_authFailReason, sp, log, m_passwordChangeRequested);
    if (ok) m_authFailReason = 0;
    m_authenticated = ok;
    afterAuth(sp, log);
    return ok;
}

bool ClsSsh::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "authenticatePw");
    CallParams cp(*this, progress);
    const bool ok = authenticatePwInner(login, password, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticateSecPw(ClsSecureString& login, ClsSecureString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticateSecPw");
    XString l, p;
    l.setSecureX(true);
    p.setSecureX(true);
    bool ok = login.getSecStringX(l, m_log) && password.getSecStringX(p, m_log);
    if (ok) {
        CallParams cp(*this, progress);
        ok = authenticatePwInner(l, p, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::authenticatePkInner(XString& login, XString* password, ClsSshKey& key, SocketParams& sp, LogBase& log) {
    if (password) {
        password->setSecureX(true);
        m_passwordChangeRequested = false;
    }
    if (!checkConnected2(log)) {
        m_authFailReason = 1;
        return false;
    }
    _lvPublicKey k;
    if (!key.toKey(k, log)) {
        m_authFailReason = 2;
        log.LogError("The SSH key object did not contain a loaded private key.");
        return false;
    }
    if (!k.isPrivateKey()) {
        m_authFailReason = 2;
        log.LogError("Requires a private key, not a public key.");
        return false;
    }
    if (!authPrechecks(log)) return false;
    if (password) log.LogDataSb("sshServerVersion", m_transport->serverVersion());
    m_authFailReason = 0;
    const bool ok = m_transport->sshAuthenticatePk(login, password, k, m_authFailReason, sp, log);
    if (ok) m_authFailReason = 0;
    m_authenticated = ok;
    afterAuth(sp, log);
    return ok;
}

bool ClsSsh::AuthenticatePk(XString& username, ClsSshKey& key, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePk");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    CallParams cp(*this, progress);
    const bool ok = authenticatePkInner(username, nullptr, key, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticatePwPk(XString& username, XString& password, ClsSshKey& key, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "authenticatePwPk");
    CallParams cp(*this, progress);
    const bool ok = authenticatePkInner(username, &password, key, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticateSecPwPk(ClsSecureString& username, ClsSecureString& password, ClsSshKey& key,
                                 ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticateSecPwPk");
    XString l, p;
    l.setSecureX(true);
    p.setSecureX(true);
    bool ok = username.getSecStringX(l, m_log) && password.getSecStringX(p, m_log);
    if (ok) {
        CallParams cp(*this, progress);
        ok = authenticatePkInner(l, &p, key, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::GetAuthMethods(ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAuthMethods");
    out.clear();
    if (!checkConnected2(m_log)) {
        m_authFailReason = 1;
        return false;
    }
    CallParams cp(*this, progress);
    StringBuffer methods;
    const bool ok = m_transport->getAuthMethods(cp.sp, methods, m_log);
    if (ok) out.setFromSbUtf8(methods);
    // The query names a user the server then holds to: the connection ends.
    if (cp.sp.m_connClosed || !m_transport->isConnected(m_log))
        afterLostConnection(m_log);
    else
        disconnect(m_log);
    return ok;
}

bool ClsSsh::StartKeyboardAuth(XString& login, ProgressEvent* progress, XString& xmlOut) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StartKeyboardAuth");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    xmlOut.clear();
    m_userAuthBanner.clear();
    m_log.LogDataX("username", login);
    bool ok = checkConnected2(m_log);
    if (ok && m_authenticated) {
        m_log.LogError("Already authenticated.");
        ok = false;
    }
    if (ok) {
        CallParams cp(*this, progress);
        ok = m_transport->startKeyboardAuth(login, xmlOut, cp.sp, m_log);
        if (m_log.m_verboseLogging) m_log.LogDataX("xmlOut", xmlOut);
        afterAuth(cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ContinueKeyboardAuth(XString& response, ProgressEvent* progress, XString& xmlOut) {
    response.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContinueKeyboardAuth");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    xmlOut.clear();
    bool ok = checkConnected2(m_log);
    if (ok) {
        CallParams cp(*this, progress);
        ok = m_transport->continueKeyboardAuth(response, xmlOut, cp.sp, m_log);
        afterAuth(cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::GetHostKeyFP(XString& hashAlg, bool includeKeyType, bool includeHashName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHostKeyFP");
    out.clear();
    if (!m_transport) {
        m_log.LogError("No connection to SSH server.");
        logSuccessFailure(false);
        return false;
    }
    StringBuffer name(hashAlg.getUtf8());
    name.trim2();
    StringBuffer fp;
    const bool ok = m_transport->getHostKeyFP(name.getString(), includeKeyType, includeHashName, fp, m_log);
    if (ok) out.setFromSbUtf8(fp);
    return ok;
}

bool ClsSsh::ReKey(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReKey");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    bool ok = checkConnected2(m_log);
    if (ok) {
        CallParams cp(*this, progress);
        ok = m_transport->reKey(cp.sp, m_log);
        if (!ok && (cp.sp.m_connClosed || !m_transport->isConnected(m_log))) {
            m_log.LogError("Socket connection lost.");
            afterLostConnection(m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::SendIgnore(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendIgnore");
    if (m_transport) m_log.LogDataSb("SshVersion", m_transport->serverVersion());
    bool ok = checkConnected2(m_log);
    if (ok) {
        CallParams cp(*this, progress);
        DataBuffer empty;
        ok = m_transport->sendIgnoreMsg(empty, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}
