// The mail manager's SSH tunnel: SMTP and POP3 connections run as channels
// of one SSH connection, which the component opens itself or borrows from
// an SSH or socket component.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "keys/ClsSshKey.h"
#include "keys/PublicKey.h"
#include "mail/DureVozPopCall.h"
#include "net/ClsSocket.h"
#include "net/ConnectionLayers.h"

// Gives one tunnel to both engines. The added reference makes two, one for each engine, and both
// are dropped if the SMTP engine refuses the tunnel. SMTP goes first, so a refusal there leaves
// the POP3 engine untouched.
bool ClsDureVoz::shareSshTunnel(::SshTunnel* tunnel) {
    // Each engine holds a reference of its own.
    if (!tunnel) return false;
    tunnel->incRefCount();
    if (!m_smtp.useSshTunnel(tunnel)) {
        tunnel->decRefCount();
        tunnel->decRefCount();
        return false;
    }
    return m_pop3.useSshTunnel(tunnel, m_log);
}

bool ClsDureVoz::SshOpenTunnel(XString& host, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshOpenTunnel");
    m_log.clearLastJsonData();
    CallParams cp(*this, progress);
    // The engine takes a StringBuffer, so the host is copied and the caller's string stays as it
    // was.
    StringBuffer target(host.getUtf8());
    // The SMTP engine opens the tunnel, and only then is its transport passed to the POP3 engine.
    // No login happens here: that is the task of the SshAuthenticate methods.
    bool ok = m_smtp.sshTunnel(target, port, *this, cp.sp, m_log);
    // The server's host key ("hostKeyFingerprint" above) is for the caller
    // to check before logging in.
    if (ok) ok = m_pop3.useSshTunnel(m_smtp.getSshTransport(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// Another name for SshOpenTunnel. The first argument has no effect, and locking and logging happen
// in the call it forwards to.
bool ClsDureVoz::SshTunnel(bool unused, XString& host, int port, ProgressEvent* progress) {
    (void)unused;
    return SshOpenTunnel(host, port, progress);
}

// Holds the lock, the log context and the choice of engine for both kinds of login. The callable
// gets true for the SMTP engine and false for the POP3 engine, and runs before this returns, so
// lambdas may capture the caller's arguments by reference.
template <class Login>
bool ClsDureVoz::sshLogin(const char* name, ProgressEvent* progress, Login&& login) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    m_log.clearLastJsonData();
    CallParams cp(*this, progress);
    // Both engines share the one connection: one login serves both.
    bool ok;
    // SMTP is asked first. POP3 is tried only when the SMTP engine has no tunnel, so at most one
    // login is sent.
    if (m_smtp.isSshTunnel(m_log)) {
        ok = login(true, cp.sp);
    } else if (m_pop3.isSshTunnel()) {
        ok = login(false, cp.sp);
    } else {
        m_log.LogError("No SSH tunnel is open: call SshOpenTunnel, UseSsh or UseSshTunnel first.");
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress) {
    // Kept in secure memory from here on; the wrapper wipes its own copy.
    password.setSecureX(true);
    return sshLogin("SshAuthenticatePw", progress, [&](bool smtp, SocketParams& sp) {
        return smtp ? m_smtp.sshAuthenticatePw(login, password, sp, m_log)
                    : m_pop3.sshAuthenticatePw(login, password, sp, m_log);
    });
}

bool ClsDureVoz::SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress) {
    // The key is converted under the key object's own lock. That lock ends with the block, before
    // sshLogin takes the component's lock, so the two are not held together, and the login works
    // from pk without touching the key object again.
    _lvPublicKey pk;
    {
        CritSecExitor keyLock(&key);
        LogContextExitor ctx(*this, "SshAuthenticatePk");
        if (!key.toKey(pk, m_log)) {
            logSuccessFailure(false);
            return false;
        }
    }
    return sshLogin("SshAuthenticatePk", progress, [&](bool smtp, SocketParams& sp) {
        return smtp ? m_smtp.sshAuthenticatePk(login, pk, sp, m_log) : m_pop3.sshAuthenticatePk(login, pk, sp, m_log);
    });
}

bool ClsDureVoz::SshCloseTunnel(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshCloseTunnel");
    m_log.clearLastJsonData();
    CallParams cp(*this, progress);
    // Both engines are told to close, as each has its own hold on the tunnel. The method reports
    // success even if no tunnel was open.
    m_smtp.sshCloseTunnel(cp.sp, m_log);
    m_pop3.sshCloseTunnel(cp.sp, m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsDureVoz::UseSshTunnel(ClsSocket& socket) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSshChannel");
    m_log.clearLastJsonData();
    ::SshTunnel* tunnel = socket.getSshTransport(m_log);
    // Borrows the connection of a socket that already has a tunnel. A null here skips
    // shareSshTunnel, and the call fails without changing either engine.
    if (!tunnel) m_log.LogError("No SSH tunnel established in the passed-in socket.");
    const bool ok = tunnel && shareSshTunnel(tunnel);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::UseSsh(ClsBase& ssh) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSsh");
    m_log.clearLastJsonData();
    // The SSH component is reached through the connector. If there is none, tunnel stays null and
    // the call ends with the same error as for an unconnected object.
    SshConnector* connector = sshConnector();
    ::SshTunnel* tunnel = connector ? connector->lendComponentConnection(ssh, m_log) : nullptr;
    if (!tunnel) m_log.LogError("No SSH transport exists (the SSH object was not connected to an SSH server).");
    const bool ok = tunnel && shareSshTunnel(tunnel);
    logSuccessFailure(ok);
    return ok;
}
