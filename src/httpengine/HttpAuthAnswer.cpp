// The answer to a 401 challenge: Digest, NTLM (both legs) or Basic. The
// schemes that need the current user's credentials or Kerberos go to the
// system's security packages in the Windows build and are declined
// elsewhere.
#include <vector>

#include "core/DataBuffer.h"

#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "httpengine/ClsNtlm.h"
#include "httpengine/HttpAuthChallenge.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpDigestMd5.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpResult.h"
#include "net/SspiFront.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

struct NtlmHold {
    ClsNtlm* p = ClsNtlm::createNewCls();
    ~NtlmHold() {
        if (p) p->decRefCount();
    }
};

bool answerNtlm(HttpControl& control, XString& password, const std::vector<HttpAuthChallenge>& challenges,
                bool secondLeg, StringBuffer& out, LogBase& log) {
    NtlmHold ntlm;
    if (!ntlm.p) return false;
    ntlm.p->put_UserName(control.m_login);
    ntlm.p->put_Password(password);
    ntlm.p->put_Domain(control.m_loginDomain);
    ntlm.p->put_NtlmVersion(LvSettings::m_defaultNtlmVersion);
    StringBuffer computer;
    Psdk::getComputerName(computer);
    if (computer.getSize()) {
        XString workstation;
        workstation.setFromSbUtf8(computer);
        ntlm.p->put_Workstation(workstation);
    }
    XString message;
    if (!secondLeg) {
        if (!ntlm.p->genType1(message, log)) return false;
    } else {
        // The server's challenge is the token of its NTLM field, wherever
        // that field stands among the others.
        const HttpAuthChallenge* ch = HttpAuthChallenge::find(challenges, "NTLM");
        if (!ch || ch->m_token68.getSize() == 0) {
            log.LogError("The NTLM challenge message is missing.");
            return false;
        }
        XString type2;
        type2.setFromSbUtf8(ch->m_token68);
        if (!ntlm.p->genType3(type2, message, log)) return false;
    }
    out.append("NTLM ");
    out.append(message.getUtf8());
    return true;
}

}  // namespace

bool HttpConnectionRc::computeAuthorization(const char* uri, const char* verb, HttpResult& result, HttpControl& control,
                                            bool secondLeg, StringBuffer& out, ProgressMonitor* monitor, LogBase& log) {
    LogContextExitor ctx(log, "computeAuthorization");
    if (result.m_responseHeader.get_StatusCode() != 401) {
        log.LogError("Expected a response status of 401...");
        return false;
    }
    XString password;
    control.getPasswordX(password, log);
    if (password.isEmpty()) log.LogInfo("Password is empty.");

    std::vector<HttpAuthChallenge> challenges;
    HttpAuthChallenge::collect(result.m_responseHeader.m_fields, "WWW-Authenticate", challenges, log);
    StringBuffer login(control.m_login.getUtf8());
    const bool ownLogin = login.getSize() && !login.equals("default");

    bool ok = false;
    if (const HttpAuthChallenge* digest = HttpAuthChallenge::find(challenges, "Digest")) {
        if (monitor) monitor->progressInfo("HttpAuth", "Starting Digest Authentication");
        ok = HttpDigestMd5::calculateResponseHdr(control.m_login.getAnsi(), password.getUtf8(), verb, uri, *digest, out,
                                                 log);
    } else if (ownLogin && HttpAuthChallenge::find(challenges, "NTLM")) {
        ok = answerNtlm(control, password, challenges, secondLeg, out, log);
    } else if (HttpAuthChallenge::find(challenges, "NTLM") || HttpAuthChallenge::find(challenges, "Negotiate") ||
               HttpAuthChallenge::find(challenges, "Kerberos")) {
        const char* scheme = HttpAuthChallenge::find(challenges, "NTLM")        ? "NTLM"
                             : HttpAuthChallenge::find(challenges, "Negotiate") ? "Negotiate"
                                                                                : "Kerberos";
#ifdef _WIN32
        ok = answerSspi(scheme, control, password, challenges, secondLeg, out, log);
#else
        log.LogData("notSupported", scheme);
#endif
    } else if (HttpAuthChallenge::find(challenges, "Basic")) {
        if (monitor) monitor->progressInfo("HttpAuth", "Server requests Basic Authentication");
        StringBuffer user(control.m_login.getUtf8()), pass;
        pass.setSecureBuf(true);
        pass.append(password.getUtf8());
        HttpRequestBuilder::appendBasicValue(user, pass, out);
        pass.secureClear();
        ok = true;
    } else {
        log.LogError("No useful WWW-Authenticate response header was found.");
    }
    password.secureClear();
    return ok;
}

#ifdef _WIN32
bool HttpConnectionRc::answerSspi(const char* scheme, HttpControl& control, XString& password,
                                  const std::vector<HttpAuthChallenge>& challenges, bool secondLeg, StringBuffer& out,
                                  LogBase& log) {
    LogContextExitor ctx(log, "sspiAuthorization");
    DataBuffer token;
    bool ok;
    if (!secondLeg) {
        // A fresh context for each request's handshake.
        m_sspi = std::make_shared<LumvekSSPI>();
        m_sspi->setTarget("HTTP", m_host.getString());
        XString user, domain;
        user.copyFromX(control.m_login);
        domain.copyFromX(control.m_loginDomain);
        ok = m_sspi->firstToken(scheme, domain, user, password, token, log);
    } else {
        const HttpAuthChallenge* ch = HttpAuthChallenge::find(challenges, scheme);
        if (!m_sspi || !ch || ch->m_token68.getSize() == 0) {
            log.LogError("The server's challenge token is missing.");
            return false;
        }
        DataBuffer challenge;
        bool finished = false, authenticated = false;
        ok = challenge.appendEncoded(ch->m_token68.getString(), "base64") &&
             m_sspi->nextToken(challenge, token, finished, authenticated, log);
        m_sspi.reset();
    }
    if (!ok) return false;
    out.append(scheme);
    out.appendChar(' ');
    out.appendBase64(token.getData2(), token.getSize());
    return true;
}
#endif
