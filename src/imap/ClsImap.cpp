/*
 * Runs the client side of an IMAP session, from connecting through login to logout, and leaves the
 * wire traffic to the engine in m_imap. Connecting first forgets the previous session, then login
 * picks one exchange by the configured method. The user name, bypass flag and selected flag left
 * behind decide whether later commands may run. Server replies end up in m_lastResponse, so it
 * reflects the latest exchange. Operations such as Connect and Login hold the object lock
 * throughout, and the inner helpers rely on their caller holding it.
 */
#include "imap/ClsImap.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "imap/ImapResultSet.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsSecureString.h"
#include "keys/ClsSshKey.h"
#include "mail/DureVozCall.h"
#include "net/ClsSocket.h"
#include "keys/PublicKey.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"
#include "x509/ClsCert.h"
#include "x509/ClsXmlCertVault.h"

namespace {

// The one provider whose IMAP service refuses unencrypted sessions, and
// whose hierarchy separator is "/".
constexpr const char* kTlsOnlyImapHost = "imap.gmail.com";
// Matched as a substring of the host name, while the host above is compared whole.
constexpr const char* kTlsOnlyMailDomain = "gmail.com";

constexpr const char* kAutoFixOff = "To prevent auto-fix, set the AutoFix property = False/0";

// Follows the notice of a fix with the hint on how to turn fixing off, so an application that sees
// its settings changed can find out why.
void autoFixInfo(const char* text, LogBase& log) {
    log.LogInfo(text);
    log.LogInfo(kAutoFixOff);
}

}  // namespace

ClsImap* ClsImap::createNewCls() { return new (std::nothrow) ClsImap(); }

ClsImap::ClsImap() {
    setClassNumber(kClassNumber);
    // A configured HTTP proxy carries IMAP through CONNECT.
    put_HttpProxyForHttp(false);
    // The server's certificate must verify unless the application says
    // otherwise.
    put_RequireSslCertVerify(true);
    // These members have no initialisers in the class, so their defaults are set here. An empty
    // method would still end up as LOGIN, the last branch of loginX.
    m_authMethod.setString("LOGIN");
    m_separatorChar.setString(".");
    m_searchCharset.setString("UTF-8");
}

// An object that fails the validity check is left alone before its lock is touched. The lock is
// released at the end of this body, before the members and base classes are destroyed.
ClsImap::~ClsImap() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_imap.closeImapSocket();
}

// Unlike after the destructor, the object can still be asked for its properties, so the selected
// mailbox and host name are cleared along with closing the socket.
void ClsImap::dotNetDispose() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    clearSelectedState();
    m_connectedToHost.clear();
    m_imap.closeImapSocket();
}

// Called whenever a session starts or ends, with the lock held by the caller. UIDs and the
// mod-sequence have meaning only within one mailbox and must not survive it. The message count
// lives in the engine and is not touched here.
void ClsImap::clearSelectedState() {
    m_mailboxSelected = false;
    m_selectedMailbox.clear();
    m_uidNext = 0;
    m_uidValidity = 0;
    m_highestModSeq.clear();
}

// ---- properties ----

void ClsImap::put_SoRcvBuf(int size) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SoRcvBuf");
    _clsTcp::put_SoRcvBuf(size);
    // The engine takes an unsigned size, so a negative one such as -1 goes in as 0 and does not
    // wrap to about four billion.
    m_imap.setSoRcvBuf(size < 0 ? 0u : unsigned(size), m_log);
}

void ClsImap::put_SoSndBuf(int size) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SoSndBuf");
    _clsTcp::put_SoSndBuf(size);
    // A negative size becomes 0 here too.
    m_imap.setSoSndBuf(size < 0 ? 0u : unsigned(size), m_log);
}

// Zero is ignored and the previous port stays, 143 if none was ever set.
void ClsImap::put_Port(int port) {
    if (port != 0) m_port = port;
}

void ClsImap::get_HighestModSeq(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_highestModSeq);
}

void ClsImap::get_LastAppendedMime(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_imap.getLastAppendedMime(sb);
    out.setFromSbUtf8(sb);
}

void ClsImap::get_LastCommand(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_imap.getLastCommand(sb);
    out.setFromSbUtf8(sb);
}

void ClsImap::get_LastIntermediateResponse(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    m_imap.getLastIntermediateResponse(sb);
    out.setFromSbUtf8(sb);
}

void ClsImap::get_LastResponse(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_lastResponse);
}

void ClsImap::get_LastResponseCode(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_lastResponseCode);
}

void ClsImap::get_SearchCharset(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "get_SearchCharset");
    out.setFromSbUtf8(m_searchCharset);
}

// Stored trimmed and in upper case, so utf-8 with stray blanks reads back as UTF-8.
void ClsImap::put_SearchCharset(XString& v) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SearchCharset");
    m_searchCharset.setString(v.getUtf8());
    m_searchCharset.trim2();
    m_searchCharset.toUpperCase();
}

void ClsImap::get_SeparatorChar(XString& out) {
    CritSecExitor cs(this);
    // An empty separator reads back as the default dot.
    out.setFromUtf8(m_separatorChar.getSize() ? m_separatorChar.getString() : ".");
}

// The length is not checked. A blank value is trimmed to nothing and then reads back as a dot.
void ClsImap::put_SeparatorChar(XString& v) {
    CritSecExitor cs(this);
    m_separatorChar.setString(v.getUtf8());
    m_separatorChar.trim2();
}

void ClsImap::get_SessionLog(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_imap.sessionLog());
}

bool ClsImap::get_SslServerCertVerified() {
    CritSecExitor cs(this);
    return m_imap.getRemoteServerCertVerified();
}

// ---- session states ----

bool ClsImap::isLoggedInNoLock() const {
    // One of three signs is enough: a user name left by a login, the bypass flag set by loginX, or
    // the method NONE, which counts even before Login is called. The connection is not looked at;
    // authenticated adds that test.
    return m_loggedInUser.getSize() || m_authBypassed || m_authMethod.equalsIgnoreCase("NONE");
}

bool ClsImap::IsLoggedIn() {
    CritSecExitor cs(this);
    return isLoggedInNoLock();
}

// The second connection test only chooses the message, so the log tells a lost connection from a
// missing login.
bool ClsImap::ensureAuthenticatedState(LogBase& log) {
    if (authenticated(log)) return true;
    if (!isConnected(log))
        log.LogError("Not connected to an IMAP server.");
    else
        log.LogError("Connected to an IMAP server, but not logged in.");
    log.LogError("Not in the authenticated state");
    return false;
}

// Authentication is checked first, so a dropped connection is reported as such and not as a
// missing mailbox selection.
bool ClsImap::ensureSelectedState(LogBase& log) {
    if (!ensureAuthenticatedState(log)) return false;
    if (m_mailboxSelected) return true;
    log.LogError("Not in the selected state");
    return false;
}

// Neither the component lock nor m_log is used, unlike in CheckConnection: the call does not wait
// for that lock, and the log of the last operation stays as it was.
bool ClsImap::IsConnected() {
    LogNull quiet;
    return m_imap.isImapConnected(quiet);
}

bool ClsImap::CheckConnection() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckConnection");
    const bool connected = isConnected(m_log);
    m_log.LogInfo(connected ? "Connected" : "Not connected");
    return connected;
}

// ---- connecting ----

void ClsImap::autoFixConnectSettings(const StringBuffer& host, LogBase& log) {
    // The steps build on each other: the port is corrected first, and the TLS settings are then
    // judged against the corrected port. Port 110 with Ssl on, for example, becomes 143 and then
    // switches from implicit TLS to STARTTLS. The changes are made to the properties themselves
    // and remain after the call.
    if (!m_autoFix) return;
    if (m_port == 995) {
        autoFixInfo("AutoFix: Port 995 is for POP3 over SSL/TLS.  Using standard IMAP SSL/TLS port 993.", log);
        m_port = 993;
    } else if (m_port == 110) {
        autoFixInfo("AutoFix: Port 110 is for POP3.  Using standard IMAP port 143.", log);
        m_port = 143;
    }
    // Port 993 ends with implicit TLS whatever was set before; the notice is written only if that
    // changes something.
    if (m_port == 993) {
        if (!m_imap.getSsl() || m_imap.getStartTls())
            autoFixInfo("AutoFix: IMAP port 993 is traditionally for implicit SSL/TLS.", log);
        m_imap.setSsl(true);
        m_imap.setStartTls(false);
    }
    if (m_port == 143 && m_imap.getSsl()) {
        // TLS was asked for: it stays, as STARTTLS, rather than falling back
        // to a plain session.
        autoFixInfo("AutoFix: IMAP port 143 is traditionally NOT for implicit SSL/TLS.  Using STARTTLS.", log);
        m_imap.setSsl(false);
        m_imap.setStartTls(true);
    }
    // Port 143 without STARTTLS at this point means a plain session, since the step above has
    // already turned Ssl into STARTTLS.
    if (host.equalsIgnoreCase(kTlsOnlyImapHost) && m_port == 143 && !m_imap.getStartTls()) {
        log.LogError("GMail does not allow unencrypted connections, auto-fixing to use TLS/SSL...");
        log.LogInfo(kAutoFixOff);
        m_port = 993;
        m_imap.setSsl(true);
        m_imap.setStartTls(false);
    }
}

bool ClsImap::Connect(XString& host, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Connect_Imap");
    const bool ok = connectInner(host, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The order matters: settings are fixed, the old connection is dropped and its state cleared, and
// only then is the port checked. A port refused below therefore still ends the previous session.
bool ClsImap::connectInner(XString& host, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "connectInner");
    StringBuffer hostName(host.getUtf8());
    hostName.trim2();
    m_imap.clearLastTexts();
    autoFixConnectSettings(hostName, log);
    CallParams cp(*this, progress);
    // Skipped on the first call, when there is nothing to disconnect. The flag is set before the
    // outcome is known, so a failed attempt is also cleaned up by the next one.
    if (m_connectAttempted) m_imap.ensureImapDisconnect(cp.sp);
    m_connectAttempted = true;
    // A new connection is a new session: nothing of the last one counts.
    m_loggedInUser.clear();
    m_authBypassed = false;
    clearSelectedState();

    static const struct {
        int port;
        const char* error;
    } kOtherProtocols[] = {{587, "Port 587 is the SMTP port, not IMAP."},
                           {25, "Port 25 is the SMTP port, not IMAP."},
                           {110, "Port 110 is the POP3 port, not IMAP."},
                           {995, "Port 995 is the POP3 SSL/TLS port, not IMAP."},
                           {465, "Port 465 is the SMTP SSL/TLS port, not IMAP."}};
    // With AutoFix on, 110 and 995 were already changed to 143 and 993, so only 25, 465 and 587
    // can be refused here. With it off, all five can.
    for (const auto& other : kOtherProtocols) {
        if (m_port != other.port) continue;
        log.LogError(other.error);
        log.LogError(
            "An IMAP client must connect to the IMAP service.  (The client and server must speak the same "
            "protocol.)");
        return false;
    }
    // Comes up only with AutoFix off, since the fix turns Ssl on for port 993. A Gmail host gets
    // TLS even then; another host gets a warning and is connected with the settings it has.
    if (m_port == 993 && !m_imap.getSsl()) {
        if (hostName.containsSubstringNoCase(kTlsOnlyMailDomain))
            m_imap.setSsl(true);
        else
            log.LogInfo("Warning: Port 993 is normally SSL. Set the imap.Ssl property = True");
    }
    // Replaces a separator the application set earlier, and does so on every connect to such a
    // host.
    if (hostName.containsSubstringNoCase(kTlsOnlyMailDomain)) m_separatorChar.setString("/");

    m_greeting.clear();
    const bool ok = m_imap.connectToImapServer(hostName, m_port, m_greeting, *this, cp.sp, log);
    // Copied out now because the socket parameters end with this call.
    m_connectFailReason = int(cp.sp.m_connectFailReason);
    if (ok)
        m_connectedToHost.setString(hostName);
    else
        log.LogError("connect failed.");
    // Done on failure as well, so the last response never shows text from the session before.
    setLastResponse(m_greeting);
    return ok;
}

// Returns true whatever the engine reports: afterwards the object counts as disconnected in any
// case.
bool ClsImap::Disconnect(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    clearSelectedState();
    m_connectedToHost.clear();
    CallParams cp(*this, progress);
    m_imap.imapDisconnect(m_log, cp.sp);
    m_loggedInUser.clear();
    return true;
}

// The local login and mailbox state is cleared before the command is sent, so it is gone even when
// the server refuses or the line is down. The result tells only how the exchange went.
bool ClsImap::Logout(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Logout");
    clearSelectedState();
    m_loggedInUser.clear();
    m_authBypassed = false;
    CallParams cp(*this, progress);
    const bool ok = m_imap.logout(m_logoutResponse, cp.sp, m_log);
    setLastResponse(m_logoutResponse);
    return ok;
}

// ---- logging in ----

bool ClsImap::Login(XString& user, XString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Login");
    m_log.LogDataSb("imapServer", m_connectedToHost);
    // The login works on a copy, so wiping it on the way does not empty the string the application
    // passed in.
    XBurnAfterUsing secret;
    secret.copyFromX(password);
    password.setSecureX(true);
    user.setSecureX(true);
    // Verbose logging covers just this exchange. The push needs its matching pop, so no return may
    // be put between them.
    m_log.pushVerboseLogging(true);
    const bool ok = loginX(user, secret, progress, m_log);
    m_log.popVerboseLogging();
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::LoginSecure(ClsSecureString& user, ClsSecureString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoginSecure");
    m_log.LogDataSb("imapServer", m_connectedToHost);
    XBurnAfterUsing name;
    XBurnAfterUsing secret;
    // The password is fetched only if the user name could be. Both plain copies are wiped below on
    // every path, including this failure.
    bool ok = user.getSecStringX(name, m_log) && password.getSecStringX(secret, m_log);
    if (ok) ok = loginX(name, secret, progress, m_log);
    name.secureClear();
    secret.secureClear();
    logSuccessFailure(ok);
    return ok;
}

// Records the user before the server has answered. Whoever calls this must clear m_loggedInUser
// again if the exchange fails, or the session would count as logged in.
void ClsImap::beginLogin(XString& user, XBurnAfterUsing& password) {
    password.setSecureX(true);
    m_loginResponse.clear();
    m_logoutResponse.clear();
    m_loggedInUser.setString(user.getUtf8());
}

// The reply is stored before it is judged, so a refusal can still be read from the last response.
// Success needs both a completed exchange and an OK in the result set.
template <class Exchange>
bool ClsImap::resultSetLogin(const char* context, XString& user, XBurnAfterUsing& password, LogBase& log,
                             Exchange&& exchange) {
    LogContextExitor ctx(log, context);
    beginLogin(user, password);
    ImapResultSet rs;
    const bool exchanged = exchange(rs);
    setLastResponse(rs.lines());
    const bool ok = exchanged && rs.isOK(true, log);
    // A refused login is no login: the session is not authenticated.
    if (!ok) m_loggedInUser.clear();
    m_loginResponse.setString(m_lastResponse);
    return ok;
}

// Here the engine's return value alone decides, without a result set to check. The final line goes
// straight into m_loginResponse and is copied to the last response afterwards, the reverse of the
// order in resultSetLogin.
template <class Exchange>
bool ClsImap::finalLineLogin(const char* context, XString& user, XBurnAfterUsing& password, LogBase& log,
                             Exchange&& exchange) {
    LogContextExitor ctx(log, context);
    beginLogin(user, password);
    const bool ok = exchange(m_loginResponse);
    if (!ok) m_loggedInUser.clear();
    setLastResponse(m_loginResponse);
    return ok;
}

// Tries the method names in turn and runs the first that matches. An unknown or empty name matches
// none and falls through to LOGIN at the end.
bool ClsImap::loginX(XString& user, XBurnAfterUsing& password, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "loginX");
    if (log.m_verboseLogging) log.LogDataX("login", user);
    log.LogDataSb("greeting", m_greeting);
    m_authBypassed = false;
    CallParams cp(*this, progress);
    SocketParams& sp = cp.sp;
    const StringBuffer& method = m_authMethod;
    // Nothing is sent to the server. The flag alone makes the session count as authenticated, and
    // m_loggedInUser is left as it is.
    if (method.equalsIgnoreCase("NONE")) {
        password.secureClear();
        log.LogInfo("The app chose to bypass authentication...");
        log.LogInfo("(This means your app must've set the Imap.AuthMethod property equal to NONE)");
        m_authBypassed = true;
        return true;
    }
    if (method.equalsIgnoreCase("CRAM-MD5"))
        return finalLineLogin("authenticateCramMd5", user, password, log, [&](StringBuffer& final) {
            return m_imap.authenticateCramMd5(user, password, final, log, sp);
        });
    if (method.equalsIgnoreCase("DIGEST-MD5"))
        return finalLineLogin("authenticateDigestMd5", user, password, log, [&](StringBuffer& final) {
            return m_imap.authenticateDigestMd5(user, password, final, log, sp);
        });
    if (method.equalsIgnoreCase("PLAIN"))
        return resultSetLogin("authenticatePlain", user, password, log, [&](ImapResultSet& rs) {
            return m_imap.authenticatePlain(m_authzId, user, password, rs, log, sp);
        });
    // A substring test, so both XOAUTH2 and OAUTH2 lead here. The password argument carries the
    // access token.
    if (method.containsSubstringNoCase("OAUTH2"))
        return resultSetLogin("authenticateXOAuth2", user, password, log,
                              [&](ImapResultSet& rs) { return m_imap.xoauth2Imap(user, password, rs, log, sp); });
    if (method.equalsIgnoreCase("NTLM")) {
        // An empty user or the name default asks for the account of the current Windows user,
        // which only SSPI can supply. On other platforms the login fails before anything is sent.
        if (user.isEmpty() || user.equalsIgnoreCaseUtf8("default")) {
#ifdef _WIN32
            return sspiNtlmLogin(user, password, log, sp);
#else
            password.secureClear();
            log.LogError("Cannot use empty or default login.");
            return false;
#endif
        }
        return finalLineLogin("authenticateNTLM", user, password, log, [&](StringBuffer& final) {
            return m_imap.authenticateNTLM(user, password, m_domain, final, log, sp);
        });
    }
    return resultSetLogin("authenticateLogin", user, password, log,
                          [&](ImapResultSet& rs) { return m_imap.loginImap(user, password, rs, log, sp); });
}

#ifdef _WIN32
// The engine reports a missing NTLM package apart from an ordinary refusal. Only the missing
// package leads to a second try with LOGIN; a refusal is final.
bool ClsImap::sspiNtlmLogin(XString& user, XBurnAfterUsing& password, LogBase& log, SocketParams& sp) {
    log.LogInfo("Using MS SSPI NTLM...");
    bool packageMissing = false;
    const bool ok = finalLineLogin("authenticateNTLM", user, password, log, [&](StringBuffer& final) {
        return m_imap.authenticateNtlmSspi(user, password, m_domain, m_connectedToHost.getString(), final, log, sp,
                                           packageMissing);
    });
    // With an empty user the name recorded by beginLogin is empty too, and the session would not
    // count as logged in. The placeholder prevents that.
    if (ok && m_loggedInUser.getSize() == 0) m_loggedInUser.setString("NTLM_default");
    // The password is wiped here because no retry follows; the LOGIN retry below still needs it.
    if (!packageMissing) {
        password.secureClear();
        return ok;
    }
    log.LogInfo("Re-trying with LOGIN method...");
    const bool viaLogin = resultSetLogin("authenticateLogin", user, password, log, [&](ImapResultSet& rs) {
        return m_imap.loginImap(user, password, rs, log, sp);
    });
    if (viaLogin)
        log.LogInfo("LOGIN method successful.");
    else
        log.LogError("LOGIN method failed.");
    return viaLogin;
}
#endif

// ---- capabilities and NOOP ----

bool ClsImap::Capability(ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Capability");
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.cmdNoArgs("CAPABILITY", rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    bool ok = false;
    // A broken exchange still hands over whatever text arrived but returns false. A refusal by the
    // server goes to the log only and leaves out untouched.
    if (!exchanged) {
        out.appendUtf8(m_lastResponse.getString());
    } else if (rs.isOK(false, m_log)) {
        out.appendUtf8(m_lastResponse.getString());
        ok = true;
    } else {
        m_log.LogDataTrimmed("imapCapabilityResponse", m_lastResponse);
        explainLastResponse(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// Searches the text passed in and sends nothing. Whole words are compared without regard to case:
// idle is found in a list containing IDLE, but AUTH does not match AUTH=PLAIN.
bool ClsImap::HasCapability(XString& name, XString& capabilityResponse) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasCapability");
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("name", name);
        m_log.LogDataX("capabilityResponse", capabilityResponse);
    }
    StringBuffer text(capabilityResponse.getUtf8());
    text.trim2();
    // Line ends become blanks, as otherwise the last word of a line would keep its CR LF and never
    // match.
    text.replaceCharAnsi('\r', ' ');
    text.replaceCharAnsi('\n', ' ');
    ExtPtrArraySb words;
    words.setOwnsObjects(true);
    text.split(words, ' ', false, false);
    for (int i = 0; i < words.getSize(); ++i) {
        const StringBuffer* w = words.sbAt(i);
        // Empty words are skipped, so an empty name is never reported as a capability.
        if (w && w->getSize() && w->equalsIgnoreCase(name.getUtf8())) return true;
    }
    return false;
}

// Succeeds only when the command went through and the server answered OK. A completed exchange
// with a NO or BAD answer is a failure, and the reply is then explained in the log.
bool ClsImap::Noop(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Noop");
    if (!ensureAuthenticatedState(m_log)) return false;
    bool replyOk = false;
    const bool ok = sendRawCommandInner("NOOP", replyOk, progress, m_log) && replyOk;
    if (!ok) {
        m_log.LogDataTrimmed("imapNoopResponse", m_lastResponse);
        explainLastResponse(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- SSH tunnels ----

bool ClsImap::SshOpenTunnel(XString& sshHost, int sshPort, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshOpenTunnel");
    CallParams cp(*this, progress);
    // Only opens the SSH connection. SshAuthenticatePw or SshAuthenticatePk has to follow, since
    // SSH opens no channels before the user is authenticated.
    const bool ok = m_imap.sshOpenTunnel(StringBuffer(sshHost.getUtf8()), sshPort, *this, m_log, cp.sp);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::SshAuthenticatePw(XString& user, XString& password, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshAuthenticatePw");
    password.setSecureX(true);
    CallParams cp(*this, progress);
    const bool ok = m_imap.sshAuthenticatePw(user, password, m_log, cp.sp);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::SshAuthenticatePk(XString& user, ClsSshKey& key, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshAuthenticatePk");
    _lvPublicKey k;
    // The key is converted first, so one that cannot be read fails here without any contact with
    // the SSH server.
    bool ok = key.toKey(k, m_log);
    if (ok) {
        CallParams cp(*this, progress);
        ok = m_imap.sshAuthenticatePk(user, k, m_log, cp.sp);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::SshCloseTunnel(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshCloseTunnel");
    CallParams cp(*this, progress);
    const bool ok = m_imap.sshCloseTunnel(cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Takes over a tunnel that the socket already has; none is opened here, and a socket without one
// is an error.
bool ClsImap::UseSshTunnel(ClsSocket& socket) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSshTunnel");
    SshTunnel* tunnel = socket.getSshTransport(m_log);
    bool ok = false;
    if (!tunnel)
        m_log.LogError("No SSH tunnel established in the passed-in socket.");
    else
        ok = m_imap.useSshTunnel(tunnel, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::UseSsh(ClsSsh& ssh) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSsh");
    SshTransport* transport = ssh.getSshTransport();
    bool ok = false;
    if (!transport) {
        m_log.LogError("No SSH transport exists (the SSH object was not connected to an SSH server).");
    } else {
        // From here on ssh and the engine share one transport, so it is counted once more before
        // the handover.
        transport->incRefCount();
        ok = m_imap.useSshTunnel(transport, m_log);
        ssh.put_StderrToStdout(false);
    }
    logSuccessFailure(ok);
    return ok;
}

// Gives the caller a new object on each call. Null means that no certificate was received, memory
// ran out or the certificate did not parse.
ClsCert* ClsImap::GetSslServerCert() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSslServerCert");
    std::vector<DataBuffer> ders;
    ClsCert* cert = nullptr;
    if (!m_imap.getRemoteServerCerts(ders) || ders.empty()) {
        m_log.LogInfo("No SSL server certificate.  Check to make sure the connection was SSL.");
    } else if ((cert = ClsCert::createNewCls()) != nullptr && !cert->loadFromBinary(ders[0], m_log)) {
        // Dropping the half-made object and resetting the pointer makes the lines below treat a
        // parse failure like a missing certificate. The first entry is the one used because a TLS
        // server sends its own certificate ahead of the issuers.
        cert->deleteSelf();
        cert = nullptr;
    }
    // Shares this object's certificate pool, so that issuers can be looked up there.
    if (cert) cert->setSystemCerts(getSystemCertsPtr());
    logSuccessFailure(cert != nullptr);
    return cert;
}

// ---- the certificate pool ----

bool ClsImap::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    const bool ok = poolAddVault(vault, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Feeds the same pool as AddPfxSourceData, which takes the PFX from memory instead of a file.
bool ClsImap::AddPfxSourceFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceFile");
    const bool ok = poolAddPfxFile(path, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::AddPfxSourceData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceData");
    const bool ok = poolAddPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

// No key is passed here, so decrypting depends on one that comes with cert or is already in the
// pool.
bool ClsImap::SetDecryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert");
    const bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

// For a certificate whose private key is held apart from it: the two enter the pool as a pair.
bool ClsImap::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert2");
    const bool ok = poolAddCertWithKey(cert, key, m_log);
    logSuccessFailure(ok);
    return ok;
}
