/*
 * Holds the life cycle and the property accessors of the mail component, and corrects port and TLS
 * settings that contradict each other. Most setters write straight into the SMTP engine m_smtp or
 * the POP3 engine m_pop3, which keep the settings; the attachment names, the DSN envelope id and
 * the address lists stay in the component itself. The read timeout and the OAuth2 token go to both
 * engines. The two auto-fix methods change the stored settings in place, so the getters afterwards
 * return the corrected values. They act only while m_autoFix is on, and must run before a
 * connection is made to have an effect on it.
 */
#include "mail/ClsDureVoz.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "keys/ClsSecureString.h"

namespace {

// Mail providers whose port 587 takes STARTTLS and nothing else.
constexpr const char* kStartTls587Hosts[] = {"gmail.com", "outlook.com", "office365.com", "yahoo.com", "icloud.com"};

constexpr const char* kAutoFixOff = "To prevent auto-fix, set the AutoFix property = False/0";

// Logs one correction together with the hint on how to switch corrections off.
void autoFixInfo(const char* text, LogBase& log) {
    log.LogInfo(text);
    log.LogInfo(kAutoFixOff);
}

}  // namespace

ClsDureVoz* ClsDureVoz::createNewCls() { return new (std::nothrow) ClsDureVoz(); }

// Sets the default S/MIME attachment names; signed-opaque and encrypted mail share smime.p7m,
// detached signatures use smime.p7s. Both address lists own their entries, so emptying them also
// frees the strings.
ClsDureVoz::ClsDureVoz() {
    setClassNumber(kClassNumber);
    m_p7mEncryptFilename.setFromUtf8("smime.p7m");
    m_p7mSigFilename.setFromUtf8("smime.p7m");
    m_p7sSigFilename.setFromUtf8("smime.p7s");
    m_badAddresses.setOwnsObjects(true);
    m_sentToAddresses.setOwnsObjects(true);
    // A configured HTTP proxy carries the mail protocols through CONNECT.
    put_HttpProxyForHttp(false);
}

// Only the address lists are emptied here; the engines are members and are destroyed after this
// body. The lock is released at the end of the body, while the base object still exists.
ClsDureVoz::~ClsDureVoz() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
}

// Unlike the destructor, this also closes the SMTP and POP3 connections at once, without waiting
// for the object to be destroyed.
void ClsDureVoz::dotNetDispose() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    m_smtp.closeSmtpSocket();
    m_pop3.closePopConnection(m_log);
}

void ClsDureVoz::put_SoRcvBuf(int size) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SoRcvBuf");
    _clsTcp::put_SoRcvBuf(size);
    // The base class gets the size as given, while the SMTP engine takes an unsigned value, so a
    // negative size reaches it as 0 and not as a huge number.
    m_smtp.setSoRcvBuf(size < 0 ? 0u : unsigned(size), m_log);
}

void ClsDureVoz::put_SoSndBuf(int size) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SoSndBuf");
    _clsTcp::put_SoSndBuf(size);
    m_smtp.setSoSndBuf(size < 0 ? 0u : unsigned(size), m_log);
}

void ClsDureVoz::get_SmtpHost(XString& out) { out.setFromSbUtf8(m_smtp.m_smtpHost); }

void ClsDureVoz::put_SmtpHost(XString& host) {
    CritSecExitor cs(this);
    StringBuffer h(host.getUtf8());
    h.toLowerCase();
    h.replaceFirstOccurance("http://", "", false);
    h.replaceFirstOccurance("https://", "", false);
    h.removeCharOccurances('/');
    h.trim2();
    m_smtp.m_smtpHost.setString(h);
}

void ClsDureVoz::put_SmtpPort(int port) {
    // Port 0 is ignored and the former port stays.
    if (port != 0) m_smtp.m_smtpPort = port;
}

void ClsDureVoz::get_SmtpUsername(XString& out) { out.copyFromX(m_smtp.m_smtpUsername); }

void ClsDureVoz::put_SmtpUsername(XString& name) {
    CritSecExitor cs(this);
    m_smtp.m_smtpUsername.copyFromX(name);
}

void ClsDureVoz::get_SmtpPassword(XString& out) {
    CritSecExitor cs(this);
    // The output is marked secure before the password is written into it.
    out.setSecureX(true);
    m_smtp.getSmtpPasswordX(out, m_log);
}

void ClsDureVoz::put_SmtpPassword(XString& password) {
    CritSecExitor cs(this);
    password.setSecureX(true);
    m_smtp.setSmtpPasswordX(password, m_log);
}

void ClsDureVoz::get_SmtpLoginDomain(XString& out) { out.copyFromX(m_smtp.m_smtpLoginDomain); }

void ClsDureVoz::put_SmtpLoginDomain(XString& domain) {
    CritSecExitor cs(this);
    m_smtp.m_smtpLoginDomain.copyFromX(domain);
}

void ClsDureVoz::get_SmtpAuthMethod(XString& out) { out.copyFromX(m_smtp.m_smtpAuthMethod); }

// A single word is stored trimmed and in upper case, without a check against known methods. Text
// with an inner space is taken as a list and reduced to one method, in the order LOGIN, PLAIN,
// NTLM: "ntlm plain" becomes PLAIN. A list with none of the three becomes empty.
void ClsDureVoz::put_SmtpAuthMethod(XString& method) {
    CritSecExitor cs(this);
    StringBuffer m(method.getUtf8());
    m.trim2();
    m.toUpperCase();
    if (m.containsChar(' ')) {
        const char* choice = m.containsSubstring("LOGIN")   ? "LOGIN"
                             : m.containsSubstring("PLAIN") ? "PLAIN"
                             : m.containsSubstring("NTLM")  ? "NTLM"
                                                            : "";
        m.setString(choice);
    }
    m_smtp.m_smtpAuthMethod.setFromSbUtf8(m);
}

void ClsDureVoz::get_OAuth2AccessToken(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_smtp.m_oauth2AccessToken);
}

void ClsDureVoz::put_OAuth2AccessToken(XString& token) {
    CritSecExitor cs(this);
    token.setSecureX(true);
    // The stored token is marked secure before the copy. The POP3 engine gets the same token, so
    // one property serves both logins.
    m_smtp.m_oauth2AccessToken.setSecureX(true);
    m_smtp.m_oauth2AccessToken.copyFromX(token);
    m_pop3.setAccessToken(token);
}

void ClsDureVoz::get_HeloHostname(XString& out) { out.setFromSbUtf8(m_smtp.m_heloHostname); }

void ClsDureVoz::put_HeloHostname(XString& name) {
    CritSecExitor cs(this);
    m_smtp.m_heloHostname.setString(name.getUtf8());
}

void ClsDureVoz::put_SendBufferSize(int size) {
    // Zero and negative sizes select 65535; other sizes are held between 300 and 3,000,000, so 100
    // becomes 300.
    if (size <= 0)
        m_smtp.m_sendBufferSize = 65535;
    else
        m_smtp.m_sendBufferSize = unsigned(size < 300 ? 300 : size > 3000000 ? 3000000 : size);
}

void ClsDureVoz::put_ReadTimeout(int seconds) {
    // Seconds are kept as milliseconds, 30 as 30000, and a negative value becomes 0. Both engines
    // share the result.
    m_smtp.m_readTimeoutMs = seconds < 0 ? 0u : unsigned(seconds) * 1000u;
    m_pop3.m_readTimeoutMs = m_smtp.m_readTimeoutMs;
}

void ClsDureVoz::put_DsnEnvid(XString& v) {
    CritSecExitor cs(this);
    m_dsnEnvid.setString(v.getUtf8());
}

void ClsDureVoz::get_P7sSigAttachFilename(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_p7sSigFilename);
}

void ClsDureVoz::put_P7sSigAttachFilename(XString& name) {
    CritSecExitor cs(this);
    m_p7sSigFilename.copyFromX(name);
}

void ClsDureVoz::get_P7mSigAttachFilename(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_p7mSigFilename);
}

void ClsDureVoz::put_P7mSigAttachFilename(XString& name) {
    CritSecExitor cs(this);
    m_p7mSigFilename.copyFromX(name);
}

void ClsDureVoz::get_P7mEncryptAttachFilename(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_p7mEncryptFilename);
}

void ClsDureVoz::put_P7mEncryptAttachFilename(XString& name) {
    CritSecExitor cs(this);
    m_p7mEncryptFilename.copyFromX(name);
}

void ClsDureVoz::get_LastSmtpStatusMsg(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_smtp.m_lastSmtpStatusMsg);
}

bool ClsDureVoz::get_IsSmtpConnected() {
    // The state query logs to a null log, so polling this property adds nothing to the component's
    // log.
    LogNull quiet;
    return m_smtp.isConnected2(quiet);
}

bool ClsDureVoz::SetPassword(XString& protocol, ClsSecureString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPassword");
    XString secret;
    secret.setSecureX(true);
    password.getSecStringX(secret, m_log);
    StringBuffer p(protocol.getUtf8());
    // Any protocol text containing "pop", in any case, selects the POP3 password; everything else,
    // even an empty text, sets the SMTP one. The result is true either way.
    if (p.containsSubstringNoCase("pop")) {
        m_pop3.setPop3Password(secret);
        return true;
    }
    m_smtp.setSmtpPasswordX(secret, m_log);
    return true;
}

void ClsDureVoz::ClearSmtpSessionLog() {
    CritSecExitor cs(this);
    m_smtp.clearSessionLog();
}

// Works in three steps, each on the result of the one before: move a port of another protocol to a
// POP3 port, match the TLS mode to port 110 or 995, then settle a request for both modes. Port 143
// with implicit TLS thus ends as port 110 with STLS required.
void ClsDureVoz::autoFixPopSettings(LogBase& log) {
    if (!m_autoFix) return;
    Pop3& pop = m_pop3;
    if (pop.m_port == 25 || pop.m_port == 143) {
        autoFixInfo(pop.m_port == 25 ? "AutoFix: Port 25 is the standard SMTP port.  Using standard POP3 port 110."
                                     : "AutoFix: Port 143 is the standard IMAP port.  Using standard POP3 port 110.",
                    log);
        pop.m_port = 110;
    } else if (pop.m_port == 993) {
        autoFixInfo("AutoFix: Port 993 is for IMAP using implicit SSL/TLS.  Using POP3 port 995.", log);
        pop.m_port = 995;
    }
    if (pop.m_port == 110 && pop.m_implicitTls) {
        // Implicit TLS on port 110 becomes STLS, required: the fix never
        // turns encryption off.
        autoFixInfo("AutoFix: Port 110 is for unencrypted POP3 or explicit SSL/TLS.", log);
        pop.m_implicitTls = false;
        pop.m_stls = true;
    } else if (pop.m_port == 995 && !pop.m_implicitTls) {
        autoFixInfo("AutoFix: Port 995 is the standard implicit SSL/TLS POP3 port.", log);
        // Any STLS flag still set here is cleared by the last step, which sees port 995 with both
        // modes on.
        pop.m_implicitTls = true;
    }
    // Past this line implicit TLS is on together with a form of STLS. A connection can use only
    // one of them.
    if (!pop.m_implicitTls || !(pop.m_stls || pop.m_stlsIfPossible)) return;
    log.LogInfo("AutoFix: Application is requesting both implicit and explicit SSL/TLS.  Must choose one...");
    log.LogInfo("(The Pop3Stls property is for explicit SSL/TLS.  The PopSsl property is for implicit SSL/TLS.)");
    if (pop.m_port == 995) {
        log.LogInfo("AutoFix: Port 995 is for POP3 implicit SSL/TLS.  Turning off Pop3Stls.");
        pop.m_stls = pop.m_stlsIfPossible = false;
    } else {
        log.LogInfo("AutoFix: Choosing Pop3Stls for this non-standard POP3 port.");
        pop.m_implicitTls = false;
        // On other ports explicit TLS wins, and it becomes required even if it was only asked for
        // "if possible".
        pop.m_stls = true;
    }
    log.LogInfo(kAutoFixOff);
}

void ClsDureVoz::autoFixSmtpSettings(LogBase& log) {
    if (!m_autoFix) return;
    // A reference, so a corrected port is stored in the engine and also decides which branch below
    // applies: port 110 with implicit TLS becomes 25 and then gets STARTTLS.
    int& port = m_smtp.m_smtpPort;
    if (port == 110 || port == 143) {
        autoFixInfo(port == 110 ? "AutoFix: Port 110 is for POP3.  Using port 25 for SMTP."
                                : "AutoFix: Port 143 is for IMAP.  Using port 25 for SMTP.",
                    log);
        port = 25;
    }
    if (port == 25) {
        // Implicit TLS on port 25 becomes STARTTLS, required: the fix never
        // turns encryption off.
        if (m_smtp.m_smtpSsl) {
            autoFixInfo("AutoFix: SMTP port 25 is typically for unencrypted or explicit SSL/TLS.", log);
            m_smtp.m_startTls = true;
        }
        m_smtp.m_smtpSsl = false;
    } else if (port == 465) {
        // The message appears only when a flag really changes; the assignments below are harmless
        // repeats otherwise.
        if (m_smtp.m_startTls || !m_smtp.m_smtpSsl)
            autoFixInfo("AutoFix: SMTP port 465 is typically for implicit SSL/TLS.", log);
        m_smtp.m_startTls = false;
        m_smtp.m_smtpSsl = true;
    } else if (port == 587) {
        bool provider = false;
        // The fragment may stand anywhere in the host name, so smtp.gmail.com matches gmail.com.
        // On port 587 other hosts keep their TLS flags, as do ports not named here.
        for (const char* fragment : kStartTls587Hosts) provider |= m_smtp.m_smtpHost.containsSubstringNoCase(fragment);
        if (!provider) return;
        if (m_smtp.m_smtpSsl || !m_smtp.m_startTls)
            autoFixInfo("AutoFix: SMTP port 587 requires explicit SSL/TLS for this mail server.", log);
        m_smtp.m_startTls = true;
        m_smtp.m_smtpSsl = false;
    }
}
