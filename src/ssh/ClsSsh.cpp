#include "ssh/ClsSsh.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "keys/ClsSshKey.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "ssh/SshTransport.h"

ClsSsh* ClsSsh::createNewCls() { return new (std::nothrow) ClsSsh(); }

ClsSsh::ClsSsh() { setClassNumber(kClassNumber); }

ClsSsh::~ClsSsh() {
    CritSecExitor cs(this);
    dropTransport(false);
}

void ClsSsh::dropTransport(bool sayGoodbye) {
    if (!m_transport) return;
    if (sayGoodbye && m_transport->isConnected(m_log)) {
        SocketParams sp(nullptr);
        m_transport->sendDisconnect(sp, m_log);
    } else {
        m_transport->forcefulClose(m_log);
    }
    m_transport->decRefCount();
    m_transport = nullptr;
}

bool ClsSsh::get_StderrToStdout() {
    CritSecExitor cs(this);
    return m_stderrToStdout;
}

void ClsSsh::put_StderrToStdout(bool on) {
    CritSecExitor cs(this);
    m_stderrToStdout = on;
}

int ClsSsh::get_IdleTimeoutMs() {
    CritSecExitor cs(this);
    return static_cast<int>(m_idleTimeoutMs);
}

void ClsSsh::put_IdleTimeoutMs(int ms) {
    CritSecExitor cs(this);
    m_idleTimeoutMs = ms < 0 ? 0 : static_cast<unsigned>(ms);
    if (m_transport) m_transport->setIdleTimeoutMs(m_idleTimeoutMs);
}

int ClsSsh::get_ConnectTimeoutMs() {
    CritSecExitor cs(this);
    return m_tcp.get_ConnectTimeoutMs();
}

void ClsSsh::put_ConnectTimeoutMs(int ms) {
    CritSecExitor cs(this);
    m_tcp.put_ConnectTimeoutMs(ms);
}

bool ClsSsh::get_IsConnected() {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_transport && m_transport->isConnected(quiet);
}

void ClsSsh::get_HostKeyFingerprint(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (m_transport) out.appendUtf8(m_transport->hostKeyFingerprint().getString());
}

SshTransport* ClsSsh::getSshTransport() {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_transport && m_transport->isConnected(quiet) ? m_transport : nullptr;
}

bool ClsSsh::Connect(XString& hostname, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Connect");
    dropTransport(true);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    m_transport = SshTransport::createNewSshTransport();
    bool ok = m_transport != nullptr;
    if (ok) {
        m_transport->setHostnameUtf8(hostname.getUtf8());
        m_transport->setPort(port);
        m_transport->setIdleTimeoutMs(m_idleTimeoutMs);
        // No host-key algorithm setting here asks for RSA first.
        m_transport->setPreferRsaHostKeyAlgorithm(false);
        ok = m_transport->sshConnect(m_tcp, sp, m_log);
        if (ok)
            m_log.LogDataSb("hostKeyFingerprint", m_transport->hostKeyFingerprint());
        else
            dropTransport(false);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress) {
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePw");
    if (!m_transport) {
        m_log.LogError("Not connected to an SSH server.");
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    const bool ok = m_transport->authenticatePassword(login, password, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::AuthenticatePk(XString& username, ClsSshKey& key, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AuthenticatePk");
    _lvPublicKey k;
    if (!m_transport) m_log.LogError("Not connected to an SSH server.");
    bool ok = m_transport && key.toKey(k, m_log);
    if (ok) {
        ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                               static_cast<uint32_t>(get_PercentDoneScale()), 0);
        SocketParams sp(pmp.getPm());
        ok = m_transport->authenticatePublicKey(username, k, sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsSsh::Disconnect() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    dropTransport(true);
}
