// The mail manager's queued-mail files: writing its sending settings into
// a header block, loading a file back into an email and those settings,
// and sending a file with the settings it carries.
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/lvMemSearch.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mail/DureVozPopCall.h"
#include "mail/QueuedMail.h"
#include "mime/MimeMessage2.h"
#include "mime/_lvEmailAddress.h"

namespace {

const char* yesNo(bool on) { return on ? "yes" : "no"; }

// The value enciphered; an empty setting gives an empty value.
std::string sealed(const char* text, LogBase& log) {
    StringBuffer sb(text);
    SendVault::sendvaultEncryptString(sb, log);
    std::string out = sb.getString();
    sb.secureClear();
    return out;
}

std::string sealedX(XString& text, LogBase& log) { return sealed(text.getUtf8(), log); }

// A header value of the file deciphered into out; false (logged) when it
// does not decipher.
bool openedField(const MimeMessage2& header, const char* name, StringBuffer& out, LogBase& log) {
    out.secureClear();
    header.getHeaderFieldUtf8(name, out, log);
    out.trim2();
    if (SendVault::sendvaultDecryptString(out, log)) return true;
    log.LogData("field", name);
    return false;
}

}  // namespace

// The settings a queued-mail file sets while it is sent, taken before and
// put back after, so that outside data never rewrites the component's own.
struct ClsDureVoz::QueuedSettings {
    XString host, user, password, domain, method, clientIp, helo, dsnNotify, dsnEnvid, dsnRet;
    XString socksHost, socksUser, socksPassword, proxyAuth, proxyHost, proxyPassword, proxyUser;
    int port = 0, socksPort = 0, socksVersion = 0, proxyPort = 0;
    bool startTls = false, ssl = false;

    QueuedSettings() {
        for (XString* secret : {&password, &socksPassword, &proxyPassword}) secret->setSecureX(true);
    }
    ~QueuedSettings() {
        for (XString* secret : {&password, &socksPassword, &proxyPassword}) secret->secureClear();
    }
    void take(ClsDureVoz& m) {
        m.get_SmtpHost(host);
        m.get_SmtpUsername(user);
        m.get_SmtpPassword(password);
        m.get_SmtpLoginDomain(domain);
        m.get_SmtpAuthMethod(method);
        m.get_ClientIpAddress(clientIp);
        m.get_HeloHostname(helo);
        m.get_DsnNotify(dsnNotify);
        m.get_DsnEnvid(dsnEnvid);
        m.get_DsnRet(dsnRet);
        m.get_SocksHostname(socksHost);
        m.get_SocksUsername(socksUser);
        m.get_SocksPassword(socksPassword);
        m.get_HttpProxyAuthMethod(proxyAuth);
        m.get_HttpProxyHostname(proxyHost);
        m.get_HttpProxyPassword(proxyPassword);
        m.get_HttpProxyUsername(proxyUser);
        port = m.get_SmtpPort();
        socksPort = m.get_SocksPort();
        socksVersion = m.get_SocksVersion();
        proxyPort = m.get_HttpProxyPort();
        startTls = m.get_StartTLS();
        ssl = m.get_SmtpSsl();
    }
    void apply(ClsDureVoz& m) {
        m.put_SmtpHost(host);
        m.put_SmtpUsername(user);
        m.put_SmtpPassword(password);
        m.put_SmtpLoginDomain(domain);
        m.put_SmtpAuthMethod(method);
        m.put_ClientIpAddress(clientIp);
        m.put_HeloHostname(helo);
        m.put_DsnNotify(dsnNotify);
        m.put_DsnEnvid(dsnEnvid);
        m.put_DsnRet(dsnRet);
        m.put_SocksHostname(socksHost);
        m.put_SocksUsername(socksUser);
        m.put_SocksPassword(socksPassword);
        m.put_SocksPort(socksPort);
        m.put_SocksVersion(socksVersion);
        m.put_HttpProxyAuthMethod(proxyAuth);
        m.put_HttpProxyHostname(proxyHost);
        m.put_HttpProxyPassword(proxyPassword);
        m.put_HttpProxyUsername(proxyUser);
        m.put_HttpProxyPort(proxyPort);
        m.m_smtp.m_smtpPort = port;
        m.put_StartTLS(startTls);
        m.put_SmtpSsl(ssl);
    }
};

template <class Put>
void ClsDureVoz::putSealedSmtpFields(Put& put, XString& text, LogBase& log) {
    put("x-smtpPort", sealed(std::to_string(m_smtp.m_smtpPort).c_str(), log));
    get_SmtpHost(text);
    put("x-smtpHost", sealedX(text, log));
    get_SmtpUsername(text);
    put("x-smtpUsername", sealedX(text, log));
    m_smtp.getSmtpPasswordX(text, log);
    put("x-smtpPassword", sealedX(text, log));
    get_SmtpLoginDomain(text);
    put("x-smtpDomain", sealedX(text, log));
    get_SmtpAuthMethod(text);
    put("x-smtpAuthMethod", sealedX(text, log));
}

template <class Put>
void ClsDureVoz::putSendFlags(Put& put) {
    put("x-sendIndividual", yesNo(m_sendIndividual));
    put("x-startTls", yesNo(m_smtp.m_startTls));
    put("x-ssl", yesNo(m_smtp.m_smtpSsl));
    put("x-autoGenMsgId", yesNo(m_autoGenMessageId));
}

void ClsDureVoz::addSendvaultHeadersM(MimeMessage2& mime, LogBase& log) {
    LogContextExitor ctx(log, "addSendvaultHeadersM");
    XString text;
    text.setSecureX(true);
    auto put = [&](const char* name, const std::string& value) {
        mime.addReplaceHeaderFieldUtf8(name, value.c_str(), log);
    };
    auto putText = [&](const char* name, void (ClsDureVoz::*get)(XString&)) {
        text.clear();
        (this->*get)(text);
        if (!text.isEmpty()) put(name, text.getUtf8());
    };
    putSealedSmtpFields(put, text, log);
    putSendFlags(put);
    putText("x-clientIpAddr", &ClsDureVoz::get_ClientIpAddress);
    putText("x-heloHostname", &ClsDureVoz::get_HeloHostname);
    putText("x-dsnNotify", &ClsDureVoz::get_DsnNotify);
    putText("x-dsnEnvid", &ClsDureVoz::get_DsnEnvid);
    putText("x-dsnRet", &ClsDureVoz::get_DsnRet);
    if (get_SocksVersion() != 0) {
        put("x-socksVersion", std::to_string(get_SocksVersion()));
        put("x-socksPort", std::to_string(get_SocksPort()));
        putText("x-socksUsername", &ClsDureVoz::get_SocksUsername);
        text.clear();
        get_SocksPassword(text);
        if (!text.isEmpty()) put("x-socksPassword", sealedX(text, log));
        putText("x-socksHostname", &ClsDureVoz::get_SocksHostname);
    }
    text.clear();
    get_HttpProxyHostname(text);
    if (!text.isEmpty()) {
        put("x-httpProxyPort", std::to_string(get_HttpProxyPort()));
        putText("x-httpProxyAuthMethod", &ClsDureVoz::get_HttpProxyAuthMethod);
        putText("x-httpProxyUsername", &ClsDureVoz::get_HttpProxyUsername);
        putText("x-httpProxyHostname", &ClsDureVoz::get_HttpProxyHostname);
        text.clear();
        get_HttpProxyPassword(text);
        if (!text.isEmpty()) put("x-httpProxyPassword", sealedX(text, log));
    }
    text.secureClear();
    // Always last: readers find the message after this field's line.
    mime.removeHeaderField(SendVault::kVersionField, true, log);
    mime.addHeaderFieldUtf8(SendVault::kVersionField, SendVault::kVersion, false, log);
}

void ClsDureVoz::addSendvaultHeaders(Email2& email, LogBase& log) {
    LogContextExitor ctx(log, "addSendvaultHeaders");
    XString text;
    text.setSecureX(true);
    auto put = [&](const char* name, const std::string& value) { email.setHeaderField(name, value.c_str(), log); };
    putSealedSmtpFields(put, text, log);
    text.clear();
    get_OAuth2AccessToken(text);
    if (!text.isEmpty()) put("x-accessToken", sealedX(text, log));
    if (email.getNumRecipients(Email2::kBcc) > 0) {
        StringBuffer bcc;
        email.getAllRecipients(Email2::kBcc, bcc, log);
        put("x-lvBcc", sealed(bcc.getString(), log));
    }
    putSendFlags(put);
    text.secureClear();
}

void ClsDureVoz::SetQueuedMailPassphrase(XString& passphrase) { SendVault::setPassphrase(passphrase.getUtf8()); }

ClsEmail* ClsDureVoz::LoadQueuedEmail(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadQueuedEmail");
    m_log.clearLastJsonData();
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return nullptr;
    email->setSystemCerts(getSystemCertsPtr());
    if (!email->loadEml2(path, m_autoUnwrapSecurity, m_log)) {
        m_log.LogError("Failed to load EML file to create email object.");
        m_log.LogDataX("filename", path);
        email->deleteSelf();
        return nullptr;
    }
    auto field = [&](const char* name, StringBuffer& out) {
        durevoz::Text n(name);
        XString v;
        email->GetHeaderField(n, v);
        out.append(v.getUtf8());
        out.trim2();
        v.secureClear();
    };
    auto drop = [&](const char* name) {
        durevoz::Text n(name);
        email->RemoveHeaderField(n);
    };
    StringBuffer recipients, bounce, startTls, ssl, autoGen;
    field("x-recipients", recipients);
    field("x-bounceAddr", bounce);
    field("x-startTls", startTls);
    field("x-ssl", ssl);
    field("x-autoGenMsgId", autoGen);
    // The secret values first, all or none: a file from another passphrase
    // changes nothing.
    static const char* const kSealed[] = {"x-smtpHost",     "x-smtpPort",   "x-smtpUsername",
                                          "x-smtpPassword", "x-smtpDomain", "x-smtpAuthMethod"};
    StringBuffer opened[6];
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) {
        field(kSealed[i], opened[i]);
        ok = SendVault::sendvaultDecryptString(opened[i], m_log);
        if (!ok) m_log.LogData("field", kSealed[i]);
    }
    if (ok) {
        m_log.LogDataSb("SmtpHost", opened[0]);
        m_log.LogDataSb("SmtpPort", opened[1]);
        m_log.LogDataSb("SmtpLogin", opened[2]);
        m_log.LogDataSb("SmtpDomain", opened[4]);
        m_log.LogDataSb("SmtpAuthMethod", opened[5]);
        for (const char* name : {"x-sendMime", "x-from", "x-recipients", "x-smtpHost", "x-smtpPort", "x-smtpUsername",
                                 "x-smtpPassword", "x-smtpDomain", "x-smtpAuthMethod", "x-sendIndividual",
                                 "x-bounceAddr", "x-startTls", "x-ssl", "x-autoGenMsgId"})
            drop(name);
        if (startTls.equals("yes")) put_StartTLS(true);
        if (ssl.equals("yes")) put_SmtpSsl(true);
        if (autoGen.equals("no")) put_AutoGenMessageId(false);
        XString v;
        if (bounce.getSize()) {
            v.setFromSbUtf8(bounce);
            email->put_BounceAddress(v);
        }
        v.setFromSbUtf8(opened[0]);
        put_SmtpHost(v);
        const int port = atoi(opened[1].getString());
        if (port != 0) put_SmtpPort(port);
        v.setFromSbUtf8(opened[5]);
        put_SmtpAuthMethod(v);
        v.setFromSbUtf8(opened[2]);
        put_SmtpUsername(v);
        v.setSecureX(true);
        v.setFromSbUtf8(opened[3]);
        put_SmtpPassword(v);
        v.secureClear();
        v.setFromSbUtf8(opened[4]);
        put_SmtpLoginDomain(v);
        restoreQueuedBcc(*email, recipients);
    }
    for (StringBuffer& sb : opened) sb.secureClear();
    if (!ok) {
        m_log.LogError("The queued-mail file's settings do not decipher under the queued-mail passphrase.");
        email->deleteSelf();
        return nullptr;
    }
    return email;
}

void ClsDureVoz::restoreQueuedBcc(ClsEmail& email, const StringBuffer& recipients) {
    ExtPtrArray parsed;
    parsed.setOwnsObjects(true);
    _lvEmailAddress::parseAndLoadList(recipients.getString(), parsed, 0, m_log);
    StringBuffer listed;
    XString one;
    for (int kind = 0; kind < 3; ++kind) {
        const int n = kind == 0 ? email.get_NumTo() : kind == 1 ? email.get_NumCC() : email.get_NumBcc();
        for (int i = 0; i < n; ++i) {
            one.clear();
            if (kind == 0) email.GetToAddr(i, one);
            if (kind == 1) email.GetCcAddr(i, one);
            if (kind == 2) email.GetBccAddr(i, one);
            listed.append("\n");
            listed.append(one.getUtf8());
            listed.append("\n");
        }
    }
    for (int i = 0; i < parsed.getSize(); ++i) {
        const _lvEmailAddress* a = static_cast<const _lvEmailAddress*>(parsed.elementAt(i));
        if (!a || a->m_address.getSize() == 0) continue;
        StringBuffer key("\n");
        key.append(a->m_address);
        key.append("\n");
        if (listed.containsSubstringNoCase(key.getString())) continue;
        XString name, address;
        name.setFromSbUtf8(a->m_friendlyName);
        address.setFromSbUtf8(a->m_address);
        email.AddBcc(name, address);
        if (m_log.m_verboseLogging) m_log.LogDataSb("restoreBcc", a->m_address);
    }
}

bool ClsDureVoz::sendvault_send(DataBuffer& data, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "sendvault_send");
    m_smtp.setSmtpError("Failed");
    const char* bytes = reinterpret_cast<const char*>(data.getData2());
    const unsigned size = data.getSize();
    const char* field = bytes ? static_cast<const char*>(
                                    lv_memmem(bytes, size, SendVault::kVersionField, strlen(SendVault::kVersionField)))
                              : nullptr;
    const char* lf =
        field ? static_cast<const char*>(memchr(field, '\n', size - static_cast<unsigned>(field - bytes))) : nullptr;
    if (!lf || size - static_cast<unsigned>(lf + 1 - bytes) < 20) {
        log.LogError("The data is no queued-mail file: no version field, or too little after it.");
        return false;
    }
    const unsigned headerLen = static_cast<unsigned>(lf + 1 - bytes);
    StringBuffer headerText;
    headerText.appendN(bytes, headerLen);
    headerText.append("\r\n");
    MimeMessage2 header;
    if (!header.loadMimeComplete(headerText, log, true)) return false;
    headerText.secureClear();

    StringBuffer from, recipients, bounce;
    header.getHeaderFieldUtf8("x-from", from, log);
    header.getHeaderFieldUtf8("x-recipients", recipients, log);
    header.getHeaderFieldUtf8("x-bounceAddr", bounce, log);
    if (bounce.getSize() == 0) bounce.append(from);
    log.LogDataSb("sbFrom", from);
    log.LogDataSb("sbRecipients", recipients);
    log.LogDataSb("sbBounceAddr", bounce);

    // The file's settings, deciphered all or none.
    QueuedSettings file;
    StringBuffer v;
    bool ok = true;
    auto text = [&](const char* name, XString& out) {
        v.clear();
        header.getHeaderFieldUtf8(name, v, log);
        out.setFromSbUtf8(v);
    };
    auto opened = [&](const char* name, XString& out) {
        if (ok && (ok = openedField(header, name, v, log))) out.setFromSbUtf8(v);
    };
    auto number = [&](const char* name) {
        v.clear();
        header.getHeaderFieldUtf8(name, v, log);
        return atoi(v.getString());
    };
    XString port;
    opened("x-smtpHost", file.host);
    opened("x-smtpPort", port);
    opened("x-smtpUsername", file.user);
    opened("x-smtpPassword", file.password);
    opened("x-smtpDomain", file.domain);
    opened("x-smtpAuthMethod", file.method);
    StringBuffer socksVersion, proxyHost;
    header.getHeaderFieldUtf8("x-socksVersion", socksVersion, log);
    header.getHeaderFieldUtf8("x-httpProxyHostname", proxyHost, log);
    if (socksVersion.getSize()) {
        file.socksVersion = atoi(socksVersion.getString());
        file.socksPort = number("x-socksPort");
        text("x-socksUsername", file.socksUser);
        text("x-socksHostname", file.socksHost);
        opened("x-socksPassword", file.socksPassword);
    }
    if (proxyHost.getSize()) {
        file.proxyPort = number("x-httpProxyPort");
        text("x-httpProxyAuthMethod", file.proxyAuth);
        text("x-httpProxyUsername", file.proxyUser);
        text("x-httpProxyHostname", file.proxyHost);
        opened("x-httpProxyPassword", file.proxyPassword);
    } else {
        get_HttpProxyUsername(file.proxyUser);
    }
    v.secureClear();
    if (!ok) {
        log.LogError("The queued-mail file's settings do not decipher under the queued-mail passphrase.");
        return false;
    }
    file.port = atoi(port.getUtf8());
    file.startTls = header.getHeaderFieldUtf8("x-startTls", v, log) && v.equals("yes");
    v.clear();
    file.ssl = header.getHeaderFieldUtf8("x-ssl", v, log) && v.equals("yes");
    text("x-clientIpAddr", file.clientIp);
    text("x-heloHostname", file.helo);
    text("x-dsnNotify", file.dsnNotify);
    text("x-dsnEnvid", file.dsnEnvid);
    text("x-dsnRet", file.dsnRet);
    log.LogDataX("sbHost", file.host);
    log.LogDataLong("sbPort", file.port);
    log.LogDataX("sbLogin", file.user);

    // The send runs under the file's settings and a session of its own;
    // the component's settings and session come back afterwards.
    QueuedSettings own;
    own.take(*this);
    m_smtp.closeSmtpConnection2();
    file.apply(*this);
    DataBuffer message;
    message.borrowData(const_cast<unsigned char*>(data.getData2()) + headerLen, size - headerLen);
    XString reversePath, to;
    reversePath.setFromSbUtf8(bounce);
    to.setFromSbUtf8(recipients);
    ok = sendMimeBytes(reversePath, to, message, progress, log);
    m_smtp.closeSmtpConnection2();
    own.apply(*this);
    return ok;
}
