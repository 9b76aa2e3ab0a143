// Request signatures of two outside services, chosen by the request's host:
// Amazon Pay (RSASSA-PSS over a canonical request) and Duo Security
// (HMAC-SHA1 over a canonical request, sent as Basic credentials); and the
// other host-keyed rules of request rendering.
#pragma once

#include "core/StringBuffer.h"

class DataBuffer;
class HttpControl;
class LogBase;
class MimeHeader;
class _lvHttpRequest;

class HttpSpecialAuth {
public:
    virtual ~HttpSpecialAuth() {}

    // Host fragments; the lower-cased host is compared with them.
    static constexpr const char* kAmazonPayHostPrefix = "pay-api.amazon.";
    static constexpr const char* kDuoSecurityDomain = "duosecurity.com";
    // This card network's API answers application/xml only as text/xml.
    static constexpr const char* kCardNetworkApiHost = "api.mastercard.com";
    // This social network signs OAuth 1.0a requests over the URL with its
    // url-encoded parameters.
    static constexpr const char* kOAuthQueryHostFragment = "api.twitter.com";
    // This service rejects a signed oauth_verifier outside the token step.
    static constexpr const char* kOAuthNoVerifierWord = "api.etrade.com";

    static bool isAmazonPayHost(const StringBuffer& lowerHost);
    static bool isDuoSecurityHost(const StringBuffer& lowerHost);
    static bool dropsOAuthVerifier(const StringBuffer& url);

    // True when a special-host signature handled the authorization (a Duo
    // "/ping" needs none). fields are the request's own lines (or the
    // default ones of a quick request); signature lines go to header.
    static bool checkAddSpecialAuth(_lvHttpRequest* request, MimeHeader& fields, const DataBuffer& body,
                                    const char* verb, const char* path, const StringBuffer& host, int port, bool tls,
                                    HttpControl& control, const StringBuffer& contentTypeLine, StringBuffer& header,
                                    LogBase& log);
    static bool addAmazonPayAuth(MimeHeader& fields, const DataBuffer& body, const char* verb, const char* path,
                                 const StringBuffer& host, HttpControl& control, const StringBuffer& contentTypeLine,
                                 StringBuffer& header, LogBase& log);
    // Adds one signed header: to the canonical lines and the list, and to
    // out when given.
    static void addAmzPayHeader(const char* name, const char* value, StringBuffer& canonicalHeaders,
                                StringBuffer& signedHeaders, StringBuffer* out);
    static bool addDuoSecurityAuth(const char* encodedParams, bool haveRequest, const char* verb, const char* path,
                                   const StringBuffer& host, HttpControl& control, StringBuffer& header, LogBase& log);
};
