// OAuth 1.0a request signing (RFC 5849): the signature base string over the
// verb, the base URL and the sorted parameters, HMAC-SHA1, HMAC-SHA256,
// RSA-SHA1 and RSA-SHA256 signatures, and the Authorization header's
// parameter text. Registered with the HTTP engine when the library loads.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "httpengine/HttpOAuth1.h"

class LogBase;

class OAuth1Params : public HttpOAuth1 {
public:
    OAuth1Params() {}
    ~OAuth1Params() override {}

    bool oauth1_generate(LogBase& log) override;

    // RFC 5849 section 3.6: unreserved characters kept, every other byte as
    // %XX in upper case.
    static void percentEncode(const char* text, unsigned n, StringBuffer& out);
    // The base string of section 3.4.1 for the parameters given (names and
    // values not yet encoded) and the query of m_url.
    bool signatureBaseString(const std::vector<std::pair<std::string, std::string>>& params, StringBuffer& out,
                             LogBase& log) const;

private:
    bool sign(const StringBuffer& baseString, LogBase& log);
};
