// The SMTP session step by step (connect, authenticate, close, NOOP, RSET,
// raw commands), checks that leave the component's own connection alone,
// the server's certificate and MX look-ups.
#include <memory>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/ScoredStrings.h"
#include "mail/ClsDureVoz.h"
#include "mail/DureVozCall.h"
#include "net/DnsResponse.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsStringArray.h"
#include "x509/ClsCert.h"

// Runs the same steps as SmtpConnect and SmtpAuthenticate but asks for the whole session. The
// commands below make the same ensureSmtpSession call themselves, so a caller need not open the
// session before SmtpNoop, SmtpReset or SmtpSendRawCommand.
bool ClsDureVoz::OpenSmtpConnection(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenSmtpConnection");
    m_log.clearLastJsonData();
    // initSuccess before the work and updateFinalError after it belong together: they bracket one
    // call, so a return added between them would skip the final result.
    m_smtp.initSuccess();
    CallParams cp(*this, progress);
    const bool ok = ensureSmtpSession(cp.sp, m_log);
    if (!ok) m_log.LogError("Failed to connect to SMTP server");
    logSuccessFailure(ok);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsDureVoz::SmtpConnect(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SmtpConnect");
    m_log.clearLastJsonData();
    m_smtp.initSuccess();
    CallParams cp(*this, progress);
    // Asks for the connection only. Login is a step of its own in SmtpAuthenticate, so a caller
    // can do the two separately and see which one failed.
    const bool ok = ensureSmtpConnection(cp.sp, m_log);
    logSuccessFailure(ok);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsDureVoz::SmtpAuthenticate(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SmtpAuthenticate");
    m_log.clearLastJsonData();
    m_smtp.initSuccess();
    CallParams cp(*this, progress);
    const bool ok = ensureSmtpAuthenticated(cp.sp, m_log);
    logSuccessFailure(ok);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsDureVoz::CloseSmtpConnection(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseSmtpConnection");
    m_smtp.initSuccess();
    CallParams cp(*this, progress);
    // QUIT goes out only over a live connection. The close below runs in either case, so a
    // connection that has already dropped is still cleaned up on this side.
    if (m_smtp.isConnected2(m_log)) m_smtp.smtpQuit(m_log, cp.sp.m_progressMonitor);
    m_smtp.closeSmtpConnection(cp.sp, m_log);
    // Closing succeeds even when nothing was open or QUIT was not accepted, so callers can use it
    // as plain cleanup.
    return true;
}

// The common body of the commands that need only a session and a yes or no answer. The command is
// a pointer to a member of the SMTP engine, so another one without arguments needs just a one-line
// wrapper. It runs with the lock held and after the session is up.
bool ClsDureVoz::sessionCommand(const char* contextName, ProgressEvent* progress,
                                bool (SmtpConnImpl::*command)(SocketParams&, LogBase&)) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, contextName);
    m_log.clearLastJsonData();
    m_smtp.initSuccess();
    CallParams cp(*this, progress);
    // If this fails the command is not sent, and ok stays false for the final error and the log.
    bool ok = ensureSmtpSession(cp.sp, m_log);
    if (!ok)
        m_log.LogError("Failed to connect to SMTP server");
    else
        ok = (m_smtp.*command)(cp.sp, m_log);
    m_smtp.updateFinalError(ok);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SmtpNoop(ProgressEvent* progress) {
    return sessionCommand("SmtpNoop", progress, &SmtpConnImpl::smtpNoop);
}

bool ClsDureVoz::SmtpReset(ProgressEvent* progress) {
    return sessionCommand("SmtpReset", progress, &SmtpConnImpl::smtpRset);
}

// Does not go through sessionCommand because the engine call takes the command text, its charset
// and the base64 choice, and gives back a reply.
bool ClsDureVoz::SmtpSendRawCommand(XString& command, XString& charset, bool base64, ProgressEvent* progress,
                                    XString& reply) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SmtpSendRawCommand");
    m_log.clearLastJsonData();
    // Cleared before connecting, so a failed connection leaves the caller an empty reply and not
    // the text of an earlier command.
    reply.clear();
    m_smtp.initSuccess();
    CallParams cp(*this, progress);
    bool ok = ensureSmtpSession(cp.sp, m_log);
    if (!ok) {
        m_log.LogError("Failed to connect to SMTP server");
    } else {
        ok = m_smtp.smtpRawCommand(command, charset.getUtf8(), base64, reply, cp.sp, m_log);
        // Status and reply are logged even when the command fails, as the server's answer then
        // tells why.
        m_log.LogDataLong("smtpStatus", m_smtp.m_lastSmtpStatus);
        m_log.LogDataX("smtpResponse", reply);
    }
    logSuccessFailure(ok);
    m_smtp.updateFinalError(ok);
    return ok;
}

// Tests the settings with a second engine that lives for this call only. An open session in m_smtp
// is neither used nor disturbed, and its final error is not updated; the result is in the return
// value and the log.
bool ClsDureVoz::verifySmtp(const char* contextName, bool connectOnly, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, contextName);
    m_log.clearLastJsonData();
    // Must come before the copying below, so that the probe gets the settings after any adjustment
    // and not before it.
    autoFixSmtpSettings(m_log);
    SmtpConnImpl probe;
    probe.m_readTimeoutMs = m_smtp.m_readTimeoutMs;
    probe.m_allOrNone = m_smtp.m_allOrNone;
    probe.m_startTls = m_smtp.m_startTls;
    probe.m_startTlsIfPossible = m_smtp.m_startTlsIfPossible;
    probe.m_smtpSsl = m_smtp.m_smtpSsl;
    probe.m_smtpPort = m_smtp.m_smtpPort;
    probe.m_smtpHost.setString(m_smtp.m_smtpHost);
    // A connect-only check leaves the probe without user name, password or token. A setting added
    // to the engine has to be copied here too, or the check tests something other than the real
    // session.
    if (!connectOnly) {
        probe.m_smtpUsername.copyFromX(m_smtp.m_smtpUsername);
        XString password;
        // The plain password passes through this local only. It is marked secure before it is
        // filled and wiped once the probe has it.
        password.setSecureX(true);
        m_smtp.getSmtpPasswordX(password, m_log);
        probe.setSmtpPasswordX(password, m_log);
        password.secureClear();
        probe.m_oauth2AccessToken.setSecureX(true);
        probe.m_oauth2AccessToken.copyFromX(m_smtp.m_oauth2AccessToken);
        probe.m_smtpLoginDomain.copyFromX(m_smtp.m_smtpLoginDomain);
        probe.m_smtpAuthMethod.copyFromX(m_smtp.m_smtpAuthMethod);
    }
    // Copied only when set, so that otherwise the probe keeps the value it was constructed with.
    if (m_smtp.m_heloHostname.getSize()) probe.m_heloHostname.setString(m_smtp.m_heloHostname);
    CallParams cp(*this, progress);
    const bool ok = probe.smtpConnectAndAuthenticate(connectOnly, *this, cp.sp, m_log);
    if (!ok) cp.sp.logSocketResults("initSmtp", m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::VerifySmtpConnection(ProgressEvent* progress) {
    return verifySmtp("VerifySmtpConnection", true, progress);
}

bool ClsDureVoz::VerifySmtpLogin(ProgressEvent* progress) { return verifySmtp("VerifySmtpLogin", false, progress); }

bool ClsDureVoz::IsSmtpDsnCapable(ProgressEvent* progress) {
    // Under the lock like every other member: it uses the component's own
    // connection.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsSmtpDsnCapable");
    m_smtp.initSuccess();
    autoFixSmtpSettings(m_log);
    CallParams cp(*this, progress);
    // The first argument is the connectOnly flag, as in verifySmtp, so no login is asked for. The
    // answer is the engine's DSN flag and not the result of this call.
    m_smtp.smtpConnectAndAuthenticate(true, *this, cp.sp, m_log);
    return m_smtp.m_dsnSupported;
}

// Returns a new certificate object that nothing here keeps a pointer to, or null. It does not
// connect: the certificates come from the session as it stands.
ClsCert* ClsDureVoz::GetSmtpSslServerCert() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSmtpSslServerCert");
    std::vector<DataBuffer> ders;
    ClsCert* cert = nullptr;
    // The empty list is tested as well because ders[0] is read next. Only that first certificate
    // is loaded; the rest of the list is dropped.
    if (!m_smtp.getRemoteServerCerts(ders) || ders.empty()) {
        m_log.LogError("No TLS connection to the SMTP server.");
    } else if ((cert = ClsCert::createNewCls()) != nullptr && !cert->loadFromBinary(ders[0], m_log)) {
        // An object that did not load is released here, so the caller never receives an empty
        // certificate.
        cert->deleteSelf();
        cert = nullptr;
    }
    logSuccessFailure(cert != nullptr);
    return cert;
}

bool ClsDureVoz::MxLookup(XString& emailAddress, XString& host) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MxLookup");
    m_log.LogDataX("emailAddr", emailAddress);
    // Cleared first, so that a failed look-up leaves no host from an earlier call.
    host.clear();
    StringBuffer best;
    const bool ok = LumvekResolve::bestMxLookup(emailAddress.getAnsi(), best, m_log, false);
    if (ok) {
        m_log.LogDataSb("hostname", best);
        host.appendAnsi(best.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray* ClsDureVoz::MxLookupAll(XString& emailAddress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MxLookupAll");
    m_log.LogDataX("emailAddr", emailAddress);
    ScoredStrings hosts;
    ClsStringArray* out = nullptr;
    if (LumvekResolve::mxLookup(emailAddress.getUtf8(), hosts, m_log, false)) {
        // Sorted before copying, because the array receives the host names without their scores:
        // their order is all that tells the caller which to try first.
        hosts.sortScoredStrings(true);
        out = ClsStringArray::createNewCls();
        // The test of out covers a failed creation, which then ends as a null result, the same as
        // a failed look-up.
        for (int i = 0; out && i < hosts.m_entries.getSize(); ++i) {
            const IntStr* entry = static_cast<const IntStr*>(hosts.m_entries.elementAt(i));
            if (entry) out->appendUtf8(entry->m_str.getString());
        }
    }
    logSuccessFailure(out != nullptr);
    return out;
}
