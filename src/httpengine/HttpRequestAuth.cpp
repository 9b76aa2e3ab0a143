// The Authorization and Proxy-Authorization values sent before any
// challenge: Basic, OAuth 1.0a and the HMAC signature header.
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpOAuth1.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpSpecialAuth.h"
#include "json/ClsJsonObject.h"
#include "mime/MimeHeader.h"
#include "net/SocketParams.h"
#include "net/_clsProxyClients.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"

void HttpRequestBuilder::appendBasicValue(const StringBuffer& user, const StringBuffer& password, StringBuffer& out) {
    StringBuffer credentials;
    credentials.setSecureBuf(true);
    credentials.append(user);
    credentials.appendChar(':');
    credentials.append(password);
    out.append("Basic ");
    out.appendBase64(reinterpret_cast<const unsigned char*>(credentials.getString()), credentials.getSize());
    credentials.secureClear();
}

void HttpRequestBuilder::appendBasicLine(const char* name, const StringBuffer& user, const StringBuffer& password,
                                         StringBuffer& out) {
    out.append2(name, ": ");
    appendBasicValue(user, password, out);
    out.append("\r\n");
}

namespace {

// A hold on a JSON object that releases it.
struct JsonHold {
    ClsJsonObject* p = ClsJsonObject::createNewCls();
    ~JsonHold() {
        if (p) p->decRefCount();
    }
};

}  // namespace

void HttpRequestBuilder::addBasicAuth2(HttpControl& control, bool secure, StringBuffer& out, LogBase& log,
                                       ProgressMonitor* monitor) {
    if (control.m_login.isEmpty()) return;
    const bool basic =
        control.m_authMethod.equalsIgnoreCase("basic") || (control.m_authMethod.getSize() == 0 && secure);
    if (!basic) return;
    XString password;
    control.getPasswordX(password, log);
    if (password.isEmpty()) log.LogInfo("Warning: password is empty.");
    if (monitor) monitor->progressInfo("HttpAuth", "Adding Basic Authentication Header");
    StringBuffer user, pass;
    pass.setSecureBuf(true);
    if (log.m_uncommonOptions.containsSubstringNoCase("AnsiLogin")) {
        log.LogInfo("Using ANSI byte representation for login/password.");
        user.append(control.m_login.getAnsi());
        pass.append(password.getAnsi());
    } else {
        user.append(control.m_login.getUtf8());
        pass.append(password.getUtf8());
    }
    appendBasicLine("Authorization", user, pass, out);
    pass.secureClear();
    password.secureClear();
}

void HttpRequestBuilder::addBasicProxyAuth(_clsHttpProxyClient& proxy, HttpControl& control, StringBuffer& out,
                                           LogBase& log, ProgressMonitor* monitor) {
    // Inside a CONNECT tunnel the proxy saw its credentials on CONNECT.
    if (control.m_proxyTunnel) return;
    XString user, password, method;
    password.setSecureX(true);
    proxy.get_HttpProxyUsername(user);
    proxy.get_HttpProxyPassword(password);
    proxy.get_HttpProxyAuthMethod(method);
    if (user.isEmpty() || password.isEmpty() || !method.getUtf8Sb().equalsIgnoreCase("basic")) {
        password.secureClear();
        return;
    }
    log.LogInfo("Adding Basic Proxy Authentication Header");
    log.LogDataX("proxyLogin", user);
    if (monitor) monitor->progressInfo("HttpAuth", "Adding Proxy Authentication Header");
    StringBuffer u(user.getAnsi()), p;
    p.setSecureBuf(true);
    p.append(password.getAnsi());
    appendBasicLine("Proxy-Authorization", u, p, out);
    p.secureClear();
    password.secureClear();
}

bool HttpRequestBuilder::addOAuth1Header(HttpControl& control, const char* url, const char* verb,
                                         const DataBuffer& bodyHash, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "addOAuth1Header");
    HttpOAuth1* oauth = control.oauth1();
    if (!oauth) {
        log.LogError("OAuth 1.0a signing is not available in this build.");
        return false;
    }
    oauth->m_verb.setString(verb);
    oauth->m_url.setString(url);
    if (HttpSpecialAuth::dropsOAuthVerifier(oauth->m_url)) oauth->m_verifier.clear();

    LumvekSysTime now;
    now.getCurrentGmt();
    oauth->m_timestamp.clear();
    oauth->m_timestamp.appendInt64(now.toUnixTime_gmt64());
    log.LogDataSb("oauth_timestamp", oauth->m_timestamp);

    // The nonce: hex SHA-1 of the time, 16 random bytes and the URL.
    DataBuffer seed;
    seed.append(oauth->m_timestamp);
    if (!LumvekRand::randomBytes(16, seed)) {
        log.LogError("No random bytes for the OAuth nonce.");
        return false;
    }
    seed.append(url, static_cast<unsigned>(strlen(url ? url : "")));
    unsigned char sha1[20];
    _lvHash::doHash(seed.getData2(), seed.getSize(), _lvHash::kSha1, sha1);
    oauth->m_nonce.clear();
    oauth->m_nonce.appendHexDataNoWS(sha1, 20, false);
    oauth->m_nonce.toUpperCase();
    log.LogDataSb("oauth_nonce", oauth->m_nonce);

    if (oauth->m_consumerKey.getSize()) log.LogDataSb("oauth_consumer_key", oauth->m_consumerKey);
    if (oauth->m_realm.getSize()) log.LogDataSb("oauth_realm", oauth->m_realm);
    if (oauth->m_verifier.getSize()) log.LogDataSb("oauth_verifier", oauth->m_verifier);
    if (oauth->m_callback.getSize()) log.LogDataSb("oauth_callback", oauth->m_callback);
    oauth->m_bodyHash.clear();
    if (oauth->m_useBodyHash) oauth->m_bodyHash.append(bodyHash);
    if (oauth->m_signatureMethod.getSize() == 0) oauth->m_signatureMethod.setString("HMAC-SHA1");
    log.LogDataSb("oauth_signature_method", oauth->m_signatureMethod);

    if (!oauth->oauth1_generate(log)) {
        log.LogError("Failed to generate OAuth1 Authorization header.");
        return false;
    }
    if (!HttpFieldText::isSafeFieldText(oauth->m_headerText.getString())) {
        log.LogError("An OAuth value holds CR or LF.");
        return false;
    }
    out.append("OAuth ");
    out.append(oauth->m_headerText);
    if (log.m_verboseLogging) log.LogData("oauth1_authorization_header", "OAuth ***");
    return true;
}

bool HttpRequestBuilder::addAuthSignatureHeader(HttpControl& control, const char* requestTarget, const char* verb,
                                                int64_t contentLength, const char* host, const char* contentType,
                                                const MimeHeader& headers, _lvHttpRequest* request, StringBuffer& out,
                                                LogBase& log) {
    LogContextExitor ctx(log, "addAuthSignatureHeader");
    JsonHold json;
    if (!json.p) return false;
    StringBuffer& settings = control.m_authSignature.getUtf8Sb();
    LogNull quiet;
    if (!json.p->load(settings.getString(), settings.getSize(), quiet)) return false;
    StringBuffer keyId, hmacKey, algorithm;
    hmacKey.setSecureBuf(true);
    if (!json.p->sbOfPathUtf8("keyId", keyId, quiet)) {
        log.LogError("Missing keyId");
        return false;
    }
    json.p->sbOfPathUtf8("hmacKey", hmacKey, quiet);
    if (!json.p->sbOfPathUtf8("algorithm", algorithm, quiet)) {
        log.LogError("Missing algorithm");
        hmacKey.secureClear();
        return false;
    }
    algorithm.toLowerCase();

    StringBuffer toSign, names;
    const int n = json.p->sizeOfArray("headers", quiet);
    for (int i = 0; i < n; ++i) {
        json.p->put_I(i);
        StringBuffer name;
        json.p->sbOfPathUtf8("headers[i]", name, quiet);
        name.toLowerCase();
        if (name.equals("(body)")) {
            LogContextExitor bodyCtx(log, "body");
            if (!request) continue;
            DataBuffer body;
            SocketParams sp(nullptr);
            if (!request->m_reqData.genRequestBody(request->getRqdType(false, log), body, sp, 0, log)) {
                log.LogError("Failed to get request body for HTTP signature.");
                hmacKey.secureClear();
                return false;
            }
            if (memchr(body.getData2(), 0, body.getSize())) log.LogError("request body contains NULL bytes!");
            toSign.append(body);
            if (toSign.lastChar() != '\n') toSign.appendChar('\n');
            continue;
        }
        if (names.getSize()) names.appendChar(' ');
        if (name.containsSubstring("request-target")) {
            StringBuffer v(verb);
            v.toLowerCase();
            v.trim2();
            toSign.append3("(request-target): ", v.getString(), " ");
            toSign.append(requestTarget);
            names.append("(request-target)");
        } else if (name.equals("content-length")) {
            toSign.append("content-length: ");
            toSign.appendInt64(contentLength);
            names.append(name);
        } else if (name.equals("host")) {
            toSign.append2("host: ", host);
            names.append(name);
        } else if (name.equals("content-type") && contentType && *contentType) {
            toSign.append2("content-type: ", contentType);
            names.append(name);
        } else {
            StringBuffer value;
            if (!headers.getMimeFieldUtf8(name.getString(), value)) {
                log.LogError("Header needed for HTTP Signature not present.");
                log.LogDataSb("headerName", name);
                hmacKey.secureClear();
                return false;
            }
            value.toLF();
            // RFC 9110 section 5.5: leading white space is not part of a value.
            unsigned skip = 0;
            while (skip < value.getSize() && (value.charAt(skip) == ' ' || value.charAt(skip) == '\t')) ++skip;
            toSign.append2(name.getString(), ": ");
            toSign.append(value.getString() + skip);
            names.append(name);
        }
        toSign.appendChar('\n');
    }
    if (toSign.lastChar() == '\n') toSign.shorten(1);
    log.LogDataSb("stringToSign", toSign);

    if (!algorithm.beginsWith("hmac-")) {
        log.LogError("HTTP Signature algorithm not yet supported.");
        log.LogDataSb("algorithm", algorithm);
        hmacKey.secureClear();
        return false;
    }
    const int hashId = algorithm.containsSubstring("sha384")   ? _lvHash::kSha384
                       : algorithm.containsSubstring("sha512") ? _lvHash::kSha512
                                                               : _lvHash::kSha256;
    DataBuffer mac;
    const bool macOk =
        Hmac::doHMAC(reinterpret_cast<const unsigned char*>(toSign.getString()), static_cast<int>(toSign.getSize()),
                     reinterpret_cast<const unsigned char*>(hmacKey.getString()), static_cast<int>(hmacKey.getSize()),
                     hashId, mac, log);
    hmacKey.secureClear();
    if (!macOk) return false;
    StringBuffer value("Signature keyId=");
    StringBuffer quotedAlgorithm, quotedNames;
    if (!HttpFieldText::appendQuoted(keyId.getString(), keyId.getSize(), value) ||
        !HttpFieldText::appendQuoted(algorithm.getString(), algorithm.getSize(), quotedAlgorithm) ||
        !HttpFieldText::appendQuoted(names.getString(), names.getSize(), quotedNames)) {
        log.LogError("A signature field holds CR or LF.");
        return false;
    }
    value.append2(",algorithm=", quotedAlgorithm.getString());
    value.append2(",headers=", quotedNames.getString());
    value.append(",signature=\"");
    value.appendBase64(mac.getData2(), mac.getSize());
    value.append("\"");
    if (log.m_verboseLogging) log.LogData("httpSignatureHeaderVal", "Signature ***");
    out.append(value);
    return true;
}
