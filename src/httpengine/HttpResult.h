// The outcome of one request as the engine hands it to the component: the
// response header, the request header last sent, the redirect facts, and
// whether it failed on a retry or came from the cache. Also turns a
// redirect's Location into the next URL.
#pragma once

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpResponseHeader.h"

class LogBase;

class HttpResult : public LumvekCritSec {
public:
    HttpResult();
    ~HttpResult() override;

    // Each attempt: the response part only.
    void clearHttpResult();
    // Each public call: also the redirect facts.
    void clearHttpResultAll();
    void setLastRequestHeader(const StringBuffer& header);
    void getLastRequestHeader(StringBuffer& out);
    void copyLastRequestHeader(HttpResult& other);
    void copyHttpResultFrom(HttpResult& other);
    bool hasConnectionClose();

    // The Location of a redirect response, checked and resolved against the
    // current URL.
    bool getRedirectUrl(const StringBuffer& currentUrl, StringBuffer& location, StringBuffer& newUrl, LogBase& log);
    bool getRedirectLocation(StringBuffer& location, LogBase& log);
    // RFC 3986 section 5.2 reference resolution; newUrl is empty when the
    // current URL has no scheme and authority to resolve against.
    static bool newLocationUtf8(const StringBuffer& currentUrl, const StringBuffer& location, StringBuffer& newUrl,
                                LogBase& log);

    StringBuffer m_lastRequestHeader;
    bool m_wasRedirected = false;
    StringBuffer m_finalRedirectUrl;
    bool m_failed = false;
    bool m_fromCache = false;
    HttpResponseHeader m_responseHeader;

private:
    bool checkedLocation(StringBuffer& location, const char* pageNotFoundText, LogBase& log);
};
