// OAuth 1.0a request signing (RFC 5849): the signature base string over the
// verb, the base URL and the sorted parameters, HMAC-SHA1, HMAC-SHA256,
// RSA-SHA1 and RSA-SHA256 signatures, the Authorization header's parameter
// text and a URL carrying the parameters. The OAuth 1.0a component embeds
// one; the HTTP engine gets one per request-settings object through the
// factory registered when the library loads.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "httpengine/HttpOAuth1.h"

class LogBase;

class OAuth1Params : public HttpOAuth1 {
public:
    using ParamList = std::vector<std::pair<std::string, std::string>>;

    OAuth1Params();
    ~OAuth1Params() override;

    // Fills every output below, m_signature and m_headerText (the
    // Authorization parameters without "OAuth "); the nonce and timestamp
    // are the owner's to renew.
    bool oauth1_generate(LogBase& log) override;
    // m_nonce: 2 x min(numBytes, 2048) upper-case hex digits; false, nonce
    // unchanged, for a count of 0 or less or without random bytes.
    bool genNonce(int numBytes, LogBase& log);
    // m_timestamp: the current Unix time in decimal seconds.
    void genTimestamp();
    void wipeOutputs();

    // RFC 5849 section 3.6: unreserved characters kept, every other byte as
    // %XX in upper case.
    static void percentEncode(const char* text, unsigned n, StringBuffer& out);

    // "oauth_version"; left out when empty.
    StringBuffer m_oauthVersion;
    // Signed and sent, names and values as the application gave them.
    ParamList m_extraParams;

    // Outputs of oauth1_generate.
    StringBuffer m_baseString;
    StringBuffer m_hmacKey;  // secure
    StringBuffer m_normalizedParams;
    StringBuffer m_encodedSignature;
    // The URL without its query, "?" and every parameter but the signature.
    StringBuffer m_generatedUrl;

private:
    bool sign(LogBase& log);
};
