/*
 * Signs an HTTP request by OAuth 1.0 and renders the result as header text and as a URL.
 * oauth1_generate clears the outputs, reduces the URL to its base form, gathers the parameters
 * into one list, and builds the normalized string and the base string that sign turns into a
 * signature. The same list then feeds both the URL and the header, so what is sent agrees with
 * what was signed. The output members are shared buffers that each step appends to, so they must
 * be empty at the start. The nonce is taken as it stands, so a caller wanting a new one runs
 * genNonce first.
 */
#include "rest/OAuth1Params.h"

#include <algorithm>
#include <cstring>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "platform/LumvekSysTime.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace {

using ParamList = std::vector<std::pair<std::string, std::string>>;

// Returns -1 for a character that is no hex digit, which formDecode uses to tell a real escape
// from a stray '%'.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding: '+' is a space.
std::string formDecode(const char* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '+') {
            // The query is decoded here and encoded again later, so "a+b" becomes "a b" and is
            // signed and sent as "a%20b".
            out += ' ';
        } else if (p[i] == '%' && i + 2 < n && hexDigit(p[i + 1]) >= 0 && hexDigit(p[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(p[i + 1]) * 16 + hexDigit(p[i + 2]));
            i += 2;
        } else {
            // A '%' without two hex digits after it is kept literally: "5%" stays "5%", and "%zz"
            // stays "%zz".
            out += p[i];
        }
    }
    return out;
}

// Appends the decoded pairs of a query to out and keeps duplicates. Empty pieces are skipped and a
// name without '=' gets an empty value: "a=1&&b" gives ("a", "1") and ("b", ""). A null or empty
// query adds nothing.
void addQueryParams(const char* query, ParamList& out) {
    const char* p = query;
    while (p && *p) {
        const char* amp = strchr(p, '&');
        const size_t len = amp ? static_cast<size_t>(amp - p) : strlen(p);
        if (len) {
            // Only the first '=' splits, so "a=b=c" is the name "a" with the value "b=c". The
            // search is bounded by len so that it can't run into the next parameter.
            const char* eq = static_cast<const char*>(memchr(p, '=', len));
            if (eq)
                out.emplace_back(formDecode(p, static_cast<size_t>(eq - p)),
                                 formDecode(eq + 1, len - static_cast<size_t>(eq - p) - 1));
            else
                out.emplace_back(formDecode(p, len), std::string());
        }
        p = amp ? amp + 1 : nullptr;
    }
}

// The trip through a C string loses nothing, since a zero byte in s has already become "%00".
std::string encoded(const std::string& s) {
    StringBuffer sb;
    OAuth1Params::percentEncode(s.data(), static_cast<unsigned>(s.size()), sb);
    return sb.getString();
}

// The base string URI of RFC 5849 section 3.4.1.2: scheme and host in lower
// case, no default port, no query or fragment; query gets the query text.
bool baseStringUri(const char* given, std::string& url, std::string& query, LogBase& log) {
    url = given;
    const size_t hash = url.find('#');
    if (hash != std::string::npos) url.erase(hash);
    const size_t q = url.find('?');
    if (q != std::string::npos) {
        query = url.substr(q + 1);
        url.erase(q);
    }
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        log.LogError("The OAuth URL has no scheme.");
        return false;
    }
    size_t pathAt = url.find('/', scheme + 3);
    if (pathAt == std::string::npos) {
        url += '/';
        pathAt = url.size() - 1;
    }
    // Lowering stops at pathAt because the path is case-sensitive and must be signed as given.
    std::transform(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(pathAt), url.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const std::string lowerScheme = url.substr(0, scheme);
    const std::string authority = url.substr(scheme + 3, pathAt - scheme - 3);
    const size_t colon = authority.rfind(':');
    // A last colon with a ']' after it lies inside an IPv6 literal, as in "[::1]", and is no port
    // separator. In "[::1]:443" the last colon follows the bracket, so the port is found.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if ((lowerScheme == "http" && port == "80") || (lowerScheme == "https" && port == "443"))
            url.erase(scheme + 3 + colon, port.size() + 1);
    }
    return true;
}

bool isHeaderParam(const std::string& name) { return name.compare(0, 6, "oauth_") == 0 || name == "realm"; }

}  // namespace

// Appends to out without clearing it, which lets callers build longer strings piece by piece. The
// hex digits must be upper case, because the server compares signatures over identical bytes: a
// space is "%20" and '/' is "%2F".
void OAuth1Params::percentEncode(const char* text, unsigned n, StringBuffer& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < n; ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative and c >> 4 would index
        // outside kHex.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.appendChar(static_cast<char>(c));
        } else {
            out.appendChar('%');
            out.appendChar2(kHex[c >> 4], kHex[c & 15]);
        }
    }
}

// With the version preset, oauth_version is sent and signed unless it is set to empty.
OAuth1Params::OAuth1Params() {
    m_oauthVersion.setString("1.0");
    m_hmacKey.setSecureBuf(true);
}

OAuth1Params::~OAuth1Params() { wipeOutputs(); }

// Run at the start of each generation as well as on destruction. The code that fills these members
// only appends, so a second call without this would sign the old text and the new together. The
// HMAC key holds both secrets, hence its secure clearing.
void OAuth1Params::wipeOutputs() {
    m_signature.clear();
    m_headerText.clear();
    m_baseString.clear();
    m_hmacKey.secureClear();
    m_normalizedParams.clear();
    m_encodedSignature.clear();
    m_generatedUrl.clear();
}

// Makes a nonce of two hex digits per byte, with numBytes capped at 2048. Up to 20 bytes come from
// a SHA-1 over the timestamp and 16 random bytes, and the rest are random: 32 gives 20 hashed and
// 12 random bytes, so 64 digits. On failure the old nonce is kept.
bool OAuth1Params::genNonce(int numBytes, LogBase& log) {
    if (numBytes <= 0) return false;
    const unsigned n = numBytes > 2048 ? 2048u : static_cast<unsigned>(numBytes);
    DataBuffer seed;
    seed.append(m_timestamp);
    if (!LumvekRand::randomBytes2(16, seed, log)) return false;
    unsigned char sha1[20];
    _lvHash::doHash(seed.getData2(), seed.getSize(), _lvHash::kSha1, sha1);
    DataBuffer bytes;
    bytes.append(sha1, n < 20 ? n : 20);
    if (n > 20 && !LumvekRand::randomBytes2(n - 20, bytes, log)) return false;
    m_nonce.clear();
    m_nonce.appendHexDataNoWS(bytes.getData2(), bytes.getSize(), false);
    m_nonce.toUpperCase();
    return true;
}

void OAuth1Params::genTimestamp() {
    LumvekSysTime now;
    now.getCurrentGmt();
    m_timestamp.clear();
    m_timestamp.appendInt64(now.toUnixTime_gmt64());
}

// Signs m_baseString, which must be complete by now, and puts the base64 signature in m_signature.
// Both m_signature and m_hmacKey are appended to, so they must arrive empty.
bool OAuth1Params::sign(LogBase& log) {
    const StringBuffer& baseString = m_baseString;
    const StringBuffer& method = m_signatureMethod;
    DataBuffer signature;
    // Method names are compared as sent: a server checks them so.
    if (method.equals("HMAC-SHA1") || method.equals("HMAC-SHA256")) {
        StringBuffer& key = m_hmacKey;
        percentEncode(m_consumerSecret.getString(), m_consumerSecret.getSize(), key);
        // The '&' is there even without a token secret: the consumer secret "abc" alone gives the
        // key "abc&". Encoding both halves keeps an '&' inside a secret from being read as the
        // separator.
        key.appendChar('&');
        percentEncode(m_tokenSecret.getString(), m_tokenSecret.getSize(), key);
        const int hashId = method.equals("HMAC-SHA1") ? _lvHash::kSha1 : _lvHash::kSha256;
        const bool ok = Hmac::doHMAC(reinterpret_cast<const unsigned char*>(baseString.getString()),
                                     static_cast<int>(baseString.getSize()),
                                     reinterpret_cast<const unsigned char*>(key.getString()),
                                     static_cast<int>(key.getSize()), hashId, signature, log);
        if (!ok) return false;
    } else if (method.beginsWith("RSA-")) {
        if (m_rsaKeyDer.getSize() == 0) {
            log.LogError("No RSA key has been provided for OAUTH RSA-SHA*.");
            return false;
        }
        rsa_key key;
        // A key that parses but has only its public half is refused too, since it cannot sign.
        if (!key.loadRsaDer(m_rsaKeyDer, log) || !key.isPrivate()) {
            log.LogError("Failed to parse RSA key for OAUTH RSA-SHA*.");
            return false;
        }
        // "RSA-SHA256" takes SHA-256 and "RSA-SHA1" takes SHA-1. The digest is made here because
        // padAndSignHash works on a finished hash, unlike doHMAC, which is given the whole base
        // string.
        const int hashId = method.beginsWith("RSA-SHA2") ? _lvHash::kSha256 : _lvHash::kSha1;
        unsigned char digest[_lvHash::kMaxDigestLen];
        _lvHash::doHash(baseString.getString(), baseString.getSize(), hashId, digest);
        if (!Rsa2::padAndSignHash(digest, _lvHash::hashLen(hashId), 1, hashId, 0, key, 1, false, signature, log)) {
            log.LogError("Failed to create the RSA signature for OAUTH.");
            return false;
        }
    } else if (method.equals("PLAINTEXT")) {
        log.LogError("Unrecognized OAUTH PLAINTEXT method not yet implemented");
        return false;
    } else {
        log.LogError("Unrecognized OAUTH signature method");
        log.LogDataSb("signatureMethod", method);
        return false;
    }
    m_signature.appendBase64(signature.getData2(), signature.getSize());
    // On the wire, but never copied into a log.
    log.LogData("oauth_signature", "***");
    return true;
}

// Returns false when the URL has no scheme or signing fails. After a signing failure the
// normalized parameters and the base string stay filled, while the header and the URL are empty.
bool OAuth1Params::oauth1_generate(LogBase& log) {
    LogContextExitor ctx(log, "oauth1_generate");
    log.LogDataSb("m_url", m_url);
    wipeOutputs();
    std::string baseUri, query;
    if (!baseStringUri(m_url.getString(), baseUri, query, log)) return false;
    const bool includeRealm = log.m_uncommonOptions.containsSubstring("INCLUDE_REALM");

    // What is sent, in order: the application's parameters, then the
    // protocol's. The query's parameters are signed but stay in the query.
    ParamList sent;
    for (const auto& p : m_extraParams)
        if (!p.first.empty()) sent.push_back(p);
    // Past this index a "realm" is the header's, which is never signed.
    const size_t numExtras = sent.size();
    ParamList fromQuery;
    addQueryParams(query.c_str(), fromQuery);
    // An empty value drops the parameter altogether, so it is neither signed nor sent.
    auto add = [&sent](const char* name, const StringBuffer& value) {
        if (value.getSize()) sent.emplace_back(name, value.getString());
    };
    add("oauth_consumer_key", m_consumerKey);
    add("oauth_nonce", m_nonce);
    if (m_useBodyHash) {
        StringBuffer b64;
        b64.appendBase64(m_bodyHash.getData2(), m_bodyHash.getSize());
        sent.emplace_back("oauth_body_hash", b64.getString());
    }
    if (m_timestamp.equalsIgnoreCase("auto")) {
        // A temporary object makes the time so that m_timestamp stays "auto" and the next call
        // gets the current time again.
        OAuth1Params now;
        now.genTimestamp();
        add("oauth_timestamp", now.m_timestamp);
    } else {
        add("oauth_timestamp", m_timestamp);
    }
    add("oauth_signature_method", m_signatureMethod);
    add("oauth_verifier", m_verifier);
    // Always sent when set: the server needs it to check the signature.
    add("oauth_token", m_token);
    if (includeRealm) add("realm", m_realm);
    // The callback belongs to the request for a temporary token and the verifier to the later
    // exchange, so a verifier shuts the callback out.
    if (m_verifier.getSize() == 0) add("oauth_callback", m_callback);
    add("oauth_version", m_oauthVersion);

    // Section 3.4.1.3: every parameter but the header's realm, names and
    // values encoded, then sorted.
    ParamList signedPairs;
    auto sign1 = [&signedPairs](const std::pair<std::string, std::string>& p) {
        signedPairs.emplace_back(encoded(p.first), encoded(p.second));
    };
    for (size_t i = 0; i < sent.size(); ++i)
        if (i < numExtras || sent[i].first != "realm") sign1(sent[i]);
    for (const auto& p : fromQuery) sign1(p);
    // Sorting has to follow encoding, as the order can differ: "a|" sorts after "ab", but its
    // encoded form "a%7C" sorts before it. Equal names are ordered by value.
    std::sort(signedPairs.begin(), signedPairs.end());
    for (const auto& p : signedPairs) {
        if (m_normalizedParams.getSize()) m_normalizedParams.appendChar('&');
        m_normalizedParams.append(p.first.c_str());
        m_normalizedParams.appendChar('=');
        m_normalizedParams.append(p.second.c_str());
    }
    StringBuffer verb(m_verb.getString());
    verb.toUpperCase();
    verb.trim2();
    m_baseString.append(verb);
    m_baseString.appendChar('&');
    percentEncode(baseUri.data(), static_cast<unsigned>(baseUri.size()), m_baseString);
    m_baseString.appendChar('&');
    // The values are encoded a second time here, as the scheme demands: "a b" is "a%20b" in the
    // normalized string and "a%2520b" in the base string.
    percentEncode(m_normalizedParams.getString(), m_normalizedParams.getSize(), m_baseString);
    if (log.m_verboseLogging) {
        log.LogDataSb("normalizedParams", m_normalizedParams);
        log.LogDataSb("signatureBaseString", m_baseString);
    }
    if (!sign(log)) return false;
    percentEncode(m_signature.getString(), m_signature.getSize(), m_encodedSignature);

    const char* given = m_url.getString();
    const char* q = std::strchr(given, '?');
    // Starts from the URL as given, not from baseUri, so the caller's spelling of the host and an
    // explicit port survive.
    m_generatedUrl.appendN(given, q ? static_cast<unsigned>(q - given) : m_url.getSize());
    char separator = '?';
    auto urlParam = [&](const std::pair<std::string, std::string>& p) {
        m_generatedUrl.appendChar(separator);
        separator = '&';
        percentEncode(p.first.data(), static_cast<unsigned>(p.first.size()), m_generatedUrl);
        m_generatedUrl.appendChar('=');
        percentEncode(p.second.data(), static_cast<unsigned>(p.second.size()), m_generatedUrl);
    };
    // The query was cut off above, so its parameters are written again, ahead of the others. The
    // first one gets '?' and the rest '&'.
    for (const auto& p : fromQuery) urlParam(p);
    for (size_t i = 0; i < sent.size(); ++i)
        if (i < numExtras || sent[i].first != "realm") urlParam(sent[i]);

    // Section 3.5.1: each value percent-encoded inside its quotes.
    for (const auto& p : sent) {
        // Application parameters with other names travel in the URL alone.
        if (!isHeaderParam(p.first)) continue;
        m_headerText.append(p.first.c_str());
        m_headerText.append("=\"");
        percentEncode(p.second.data(), static_cast<unsigned>(p.second.size()), m_headerText);
        m_headerText.append("\", ");
    }
    // The signature closes the list, so the ", " written after each earlier parameter is never
    // left dangling.
    m_headerText.append("oauth_signature=\"");
    m_headerText.append(m_encodedSignature);
    m_headerText.append("\"");
    return true;
}
