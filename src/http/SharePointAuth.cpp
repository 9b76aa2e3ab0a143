#include "http/SharePointAuth.h"

#include <cstring>
#include <string>

#include "core/LogBase.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsSecureString.h"
#include "mime/MimeHeader.h"
#include "net/LumvekUrl.h"

namespace {

struct HeldResponse {
    ClsHttpResponse* r;
    ~HeldResponse() {
        if (r) r->deleteSelf();
    }
};

void logResponse(ClsHttpResponse& response, bool withBody, LogBase& log) {
    LogContextExitor ctx(log, "httpResponse");
    log.LogDataLong("responseStatusCode", response.get_StatusCode());
    XString text;
    response.get_Header(text);
    log.LogDataX("responseHeader", text);
    if (withBody) {
        response.get_BodyStr(text);
        log.LogDataX("responseBody", text);
    }
}

struct Text : XString {
    explicit Text(const char* s) { appendUtf8(s); }
};

void setHeader(ClsHttp& http, const char* name, const char* value) {
    Text n(name), v(value);
    http.SetRequestHeader(n, v);
}

// An element with its text, the text XML-escaped.
void element(StringBuffer& xml, const char* open, const char* close, const char* content) {
    xml.append(open);
    xml.appendAndXmlEntityEncode(content, static_cast<unsigned>(std::strlen(content)));
    xml.append(close);
}

// The SOAP 1.2 token request. It carries the password: the buffer is
// secure and the caller wipes it.
void buildStsXml(XString& userName, XString& password, XString& siteUrl, const char* tokenServiceUrl,
                 StringBuffer& xml) {
    xml.append(
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:a=\"http://www.w3.org/2005/08/addressing\" "
        "xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
        "<s:Header><a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue"
        "</a:Action><a:ReplyTo><a:Address>http://www.w3.org/2005/08/addressing/anonymous</a:Address></a:ReplyTo>");
    element(xml, "<a:To s:mustUnderstand=\"1\">", "</a:To>", tokenServiceUrl);
    xml.append(
        "<o:Security s:mustUnderstand=\"1\" "
        "xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
        "<o:UsernameToken>");
    element(xml, "<o:Username>", "</o:Username>", userName.getUtf8());
    element(xml, "<o:Password>", "</o:Password>", password.getUtf8());
    xml.append(
        "</o:UsernameToken></o:Security></s:Header><s:Body>"
        "<t:RequestSecurityToken xmlns:t=\"http://schemas.xmlsoap.org/ws/2005/02/trust\">"
        "<wsp:AppliesTo xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\"><a:EndpointReference>");
    element(xml, "<a:Address>", "</a:Address>", siteUrl.getUtf8());
    xml.append(
        "</a:EndpointReference></wsp:AppliesTo>"
        "<t:KeyType>http://schemas.xmlsoap.org/ws/2005/05/identity/NoProofKey</t:KeyType>"
        "<t:RequestType>http://schemas.xmlsoap.org/ws/2005/02/trust/Issue</t:RequestType>"
        "<t:TokenType>urn:oasis:names:tc:SAML:1.0:assertion</t:TokenType>"
        "</t:RequestSecurityToken></s:Body></s:Envelope>");
}

}  // namespace

SharePointAuth::SharePointAuth() : m_signInHost(kDefaultSignInHost), m_http(ClsHttp::createNewCls()) {}

SharePointAuth::~SharePointAuth() {
    if (m_http) m_http->deleteSelf();
}

void SharePointAuth::applySessionLog(ClsHttp& http) {
    if (!m_sessionLogFilename.isEmpty()) http.put_SessionLogFilename(m_sessionLogFilename);
}

bool SharePointAuth::sharepointAuth(ClsHttp& http, XString& siteUrl, XString& userName, ClsSecureString& password,
                                    ClsJsonObject& /*extraInfo*/, ProgressEvent* event, LogBase& log) {
    LogContextExitor ctx(log, "sharepointAuth");
    log.LogDataX("siteUrl", siteUrl);
    log.LogDataX("username", userName);
    if (!m_http) return false;
    applySessionLog(*m_http);
    if (!getWwwAuthenticateEndpoint(http, siteUrl, event, log)) return false;
    m_http->put_RequireSslCertVerify(http.get_RequireSslCertVerify());
    if (!getUserRealm(userName, event, log)) return false;
    XString secret;
    secret.setSecureX(true);
    if (!password.getSecStringX(secret, log)) return false;
    const bool ok = getBinarySecurityToken(http, userName, secret, siteUrl, event, log) &&
                    getSpOidCrlCookie(siteUrl, http, event, log);
    secret.secureClear();
    m_tokenAnswer.secureClear();
    return ok;
}

bool SharePointAuth::getWwwAuthenticateEndpoint(ClsHttp& http, XString& siteUrl, ProgressEvent* event, LogBase& log) {
    LogContextExitor ctx(log, "getWwwAuthenticateEndpoint");
    ClsHttp* probe = ClsHttp::createNewCls();
    if (!probe) return false;
    applySessionLog(*probe);
    probe->put_RequireSslCertVerify(http.get_RequireSslCertVerify());
    setHeader(*probe, "X-IDCRL_ACCEPTED", "t");
    HeldResponse response{probe->QuickGetObj(siteUrl, event)};
    probe->deleteSelf();
    if (!response.r) return false;
    if (response.r->get_StatusCode() != 401) {
        log.LogError("Expected 401 response status code.");
        logResponse(*response.r, true, log);
        return false;
    }
    log.LogInfo("Received the expected 401 response.  This is good so far...");
    log.LogDataLong("responseStatus", 401);
    XString header, body;
    response.r->get_Header(header);
    response.r->get_BodyStr(body);
    log.LogDataX("xResponseHeader", header);
    log.LogDataX("xResponseBody", body);
    Text name("WWW-Authenticate");
    XString challenge;
    if (!response.r->GetHeaderField(name, challenge) || challenge.isEmpty()) {
        log.LogError("Expected a WWW-Authenticate header.");
        logResponse(*response.r, true, log);
        return false;
    }
    log.LogDataX("WWW_Authenticate", challenge);
    const std::string value = challenge.getUtf8();
    const size_t at = value.find("EndPoint=\"");
    const size_t start = at == std::string::npos ? at : at + 10;
    const size_t end = start == std::string::npos ? start : value.find('"', start);
    if (end == std::string::npos || end == start) {
        log.LogError("Expected an EndPoint in the WWW-Authenticate header.");
        logResponse(*response.r, true, log);
        return false;
    }
    m_endpointPath.clear();
    m_endpointPath.appendUtf8N(value.data() + start, static_cast<unsigned>(end - start));
    log.LogDataX("wwwAuthEndpoint", m_endpointPath);
    log.LogInfo("Successfully retrieved the authentication endpoint.");
    return true;
}

bool SharePointAuth::getUserRealm(XString& userName, ProgressEvent* event, LogBase& log) {
    LogContextExitor ctx(log, "getUserRealm");
    ClsHttpRequest* form = ClsHttpRequest::createNewCls();
    if (!form) return false;
    Text login("login"), handler("handler"), one("1");
    form->AddParam(login, userName);
    form->AddParam(handler, one);
    StringBuffer url("https://");
    url.append(m_signInHost);
    url.append("/GetUserRealm.srf");
    XString u;
    u.appendSbUtf8(url);
    HeldResponse response{m_http->PostUrlEncoded(u, *form, event)};
    form->deleteSelf();
    if (!response.r) return false;
    if (response.r->get_StatusCode() != 200) {
        log.LogError("Expected 200 response status code.");
        logResponse(*response.r, true, log);
        return false;
    }
    response.r->get_BodyStr(m_userRealm);
    log.LogDataX("userRealmJson", m_userRealm);
    log.LogInfo("Successfully retrieved the user realm.");
    return true;
}

bool SharePointAuth::getBinarySecurityToken(ClsHttp& http, XString& userName, XString& password, XString& siteUrl,
                                            ProgressEvent* event, LogBase& log) {
    LogContextExitor ctx(log, "getBinarySecurityToken");
    log.LogDataBool("requireSslCertVerify", m_http->get_RequireSslCertVerify());
    m_http->put_RequireSslCertVerify(http.get_RequireSslCertVerify());
    m_http->put_SaveCookies(true);
    m_http->put_SendCookies(true);
    Text memory("memory");
    m_http->put_CookieDir(memory);

    ClsJsonObject* realm = ClsJsonObject::createNewCls();
    if (!realm) return false;
    LogNull quiet;
    StringBuffer kind, authUrl;
    if (realm->Load(m_userRealm)) {
        realm->sbOfPathUtf8("NameSpaceType", kind, quiet);
        realm->sbOfPathUtf8("AuthURL", authUrl, quiet);
    }
    realm->deleteSelf();
    StringBuffer url("https://");
    // A federated user signs in at the organisation's own token service,
    // named by the realm service; only its host is taken, and the request
    // goes there over TLS whatever scheme the realm gave.
    const bool federated = kind.equalsIgnoreCase("Federated") && authUrl.getSize();
    if (federated) {
        UrlObject parsed;
        if (!parsed.loadUrlUtf8(authUrl.getString(), log) || !parsed.m_host.getSize()) {
            log.LogError("The federated AuthURL names no host.");
            log.LogDataSb("AuthURL", authUrl);
            return false;
        }
        log.LogInfo("Using Federated AuthURL...");
        log.LogError("Unfortunately, Lumvek does not support Federated SharePoint...");
        if (parsed.m_ipv6) url.appendChar('[');
        url.append(parsed.m_host);
        if (parsed.m_ipv6) url.appendChar(']');
        // A scheme's own default port becomes https's.
        if (parsed.m_port != (parsed.m_tls ? 443 : 80)) {
            url.appendChar(':');
            url.append(parsed.m_port);
        }
        url.append("/adfs/services/trust/13/usernamemixed");
        log.LogDataSb("AuthURL", url);
    } else {
        url.append(m_signInHost);
        url.append("/extSTS.srf");
    }
    StringBuffer xml;
    xml.setSecureBuf(true);
    buildStsXml(userName, password, siteUrl, url.getString(), xml);
    Text verb("POST"), charset("utf-8"), type(federated ? "application/soap+xml; charset=utf-8" : "application/xml");
    XString u, body;
    u.appendSbUtf8(url);
    body.setSecureX(true);
    body.appendSbUtf8(xml);
    xml.secureClear();
    HeldResponse response{m_http->PText(verb, u, body, charset, type, false, false, event)};
    body.secureClear();
    if (!response.r) return false;
    if (response.r->get_StatusCode() != 200) {
        log.LogError("Expected 200 response status code.");
        logResponse(*response.r, false, log);
        return false;
    }
    m_tokenAnswer.setSecureX(true);
    response.r->get_BodyStr(m_tokenAnswer);
    return true;
}

bool SharePointAuth::extractBinarySecurityToken(const char* soap, unsigned size, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "extractBinarySecurityToken");
    out.clear();
    const std::string answer(soap ? soap : "", soap ? size : 0);
    const char* const open = "<wsse:BinarySecurityToken";
    const char* const close = "</wsse:BinarySecurityToken>";
    size_t at = answer.find(open);
    // The element's own name, not a longer one that starts the same.
    while (at != std::string::npos && at + std::strlen(open) < answer.size() &&
           std::strchr(" \t\r\n>/", answer[at + std::strlen(open)]) == nullptr)
        at = answer.find(open, at + 1);
    const size_t tagEnd = at == std::string::npos ? at : answer.find('>', at);
    if (tagEnd == std::string::npos) {
        log.LogError("Could not find wsse:BinarySecurityToken in SOAP XML.");
        return false;
    }
    if (answer[tagEnd - 1] != '/') {
        const size_t end = answer.find(close, tagEnd + 1);
        if (end == std::string::npos) {
            log.LogError("Could not find wsse:BinarySecurityToken in SOAP XML.");
            return false;
        }
        out.appendN(answer.data() + tagEnd + 1, static_cast<unsigned>(end - tagEnd - 1));
        out.decodeXMLSpecial();
        out.trim2();
    }
    if (out.getSize() == 0) {
        log.LogError("Token is empty.");
        return false;
    }
    return true;
}

bool SharePointAuth::getSpOidCrlCookie(XString& siteUrl, ClsHttp& http, ProgressEvent* event, LogBase& log) {
    LogContextExitor ctx(log, "getSpOidCrlCookie");
    StringBuffer token;
    token.setSecureBuf(true);
    if (!extractBinarySecurityToken(m_tokenAnswer.getUtf8(), m_tokenAnswer.getSizeUtf8(), token, log)) return false;
    http.put_SaveCookies(true);
    http.put_SendCookies(true);
    XString dir;
    http.get_CookieDir(dir);
    if (dir.isEmpty()) {
        Text memory("memory");
        http.put_CookieDir(memory);
    }
    StringBuffer auth("BPOSIDCRL ");
    auth.setSecureBuf(true);
    auth.append(token);
    token.secureClear();
    // The calling component's fields are set directly: its public members
    // would start a new log.
    MimeHeader& fields = http.control().m_defaultHeaders;
    fields.replaceMimeFieldUtf8("Authorization", auth.getString(), log);
    auth.secureClear();
    fields.replaceMimeFieldUtf8("X-IDCRL_ACCEPTED", "t", log);
    StringBuffer url(siteUrl.getUtf8());
    while (url.getSize() && url.lastChar() == '/') url.shorten(1);
    const char* path = m_endpointPath.getUtf8();
    if (*path != '/') url.appendChar('/');
    url.append(path);
    XString u;
    u.appendSbUtf8(url);
    HeldResponse response{http.quickRequestObj("getSignInCookie", "GET", u, event, log)};
    fields.removeMimeField("X-IDCRL_ACCEPTED", true);
    fields.removeMimeField("Authorization", true);
    if (!response.r) return false;
    if (response.r->get_StatusCode() != 200) {
        log.LogError("Expected 200 response status code.");
        logResponse(*response.r, true, log);
        return false;
    }
    return true;
}
