// The per-request settings every engine operation takes: login and
// password, authorization, cookies, the web-cache rules, default header
// fields, time-outs, limits and redirect behaviour. Used under the lock of
// the component that owns it; never copied.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/lvSecureData.h"
#include "mime/MimeHeader.h"

class HttpCacheStore;
class HttpOAuth1;
class LogBase;

class CacheControl {
public:
    CacheControl() {}
    virtual ~CacheControl() {}

    // Every field but m_ignoreOldExpires.
    void CopyFrom(const CacheControl& other);

    bool m_updateCache = true;
    bool m_fetchFromCache = true;
    // An Expires date 366 or more days old is ignored.
    bool m_ignoreOldExpires = false;
    bool m_ignoreNoCache = false;
    bool m_ignoreMustRevalidate = false;
    uint32_t m_defaultFreshPeriod = 10080;  // minutes
    // 1: a share of the age since Last-Modified; else the default period.
    uint32_t m_freshnessAlgorithm = 1;
    int32_t m_lmFactor = 25;             // percent
    uint32_t m_maxFreshPeriod = 525600;  // minutes
    uint32_t m_minFreshPeriod = 30;      // minutes
};

class HttpControl {
public:
    HttpControl();
    virtual ~HttpControl();
    HttpControl(const HttpControl&) = delete;
    HttpControl& operator=(const HttpControl&) = delete;

    // The password is kept only encrypted, under a key made on first use.
    bool setPasswordX(XString& password, LogBase& log);
    bool setPasswordSb(StringBuffer& password, LogBase& log);
    // out is marked secure.
    bool getPasswordX(XString& out, LogBase& log);
    bool hasPassword() const { return !m_password.isEmpty(); }

    // Never logs the password, tokens or keys.
    void logControlInfo(LogBase& log);

    // The OAuth 1.0a set; null when no signer is registered.
    HttpOAuth1* oauth1() { return m_oauth1.get(); }
    // Whether the request body's SHA-256 is signed as oauth_body_hash.
    bool oauth1BodyHash() const;

    DataBuffer m_passwordKey;
    lvSecureString m_password;
    bool m_contentTypeInDefaults = false;
    CacheControl m_cacheControl;
    std::unique_ptr<HttpCacheStore> m_cache;
    _lvHashMap m_memoryCookieJars;
    bool m_allowCookieResponseCaching = false;
    int32_t m_unavailableRetryCount = 0;
    int32_t m_unavailableRetryWaitMs = 2000;
    StringBuffer m_redirectVerb;
    bool m_addHostHeader = true;
    int64_t m_resumePoint = 0;
    MimeHeader m_defaultHeaders;
    bool m_progressOnResponse = true;
    bool m_allowGzip = true;
    StringBuffer m_streamResponseBodyPath;
    StringBuffer m_authMethod;
    XString m_login;
    XString m_loginDomain;
    std::unique_ptr<HttpOAuth1> m_oauth1;
    XString m_authToken;
    XString m_authSignature;
    XString m_authKeyId;
    DataBuffer m_authPrivateKey;  // secure
    bool m_allowHeaderFolding = true;
    StringBuffer m_cookieDir;
    bool m_sendCookies = true;
    bool m_saveCookies = true;
    int32_t m_maxUrlLen = 2000;
    uint64_t m_maxResponseSize = 0;
    int32_t m_readTimeoutMs = 60000;
    bool m_followRedirects = true;
    StringBuffer m_requiredContentType;
    bool m_renderOnly = false;
    StringBuffer m_renderedRequest;
    // Set per request by the connection: inside a CONNECT tunnel the start
    // line has the origin form and no proxy Basic line is added.
    bool m_proxyTunnel = false;
    bool m_awsNormalize = false;
};
