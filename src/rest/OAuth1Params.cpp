#include "rest/OAuth1Params.h"

#include <algorithm>
#include <cstring>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "platform/LumvekSysTime.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace {

using ParamList = std::vector<std::pair<std::string, std::string>>;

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
            out += ' ';
        } else if (p[i] == '%' && i + 2 < n && hexDigit(p[i + 1]) >= 0 && hexDigit(p[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(p[i + 1]) * 16 + hexDigit(p[i + 2]));
            i += 2;
        } else {
            out += p[i];
        }
    }
    return out;
}

void addQueryParams(const char* query, ParamList& out) {
    const char* p = query;
    while (p && *p) {
        const char* amp = strchr(p, '&');
        const size_t len = amp ? static_cast<size_t>(amp - p) : strlen(p);
        if (len) {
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

std::string encoded(const std::string& s) {
    StringBuffer sb;
    OAuth1Params::percentEncode(s.data(), static_cast<unsigned>(s.size()), sb);
    return sb.getString();
}

}  // namespace

void OAuth1Params::percentEncode(const char* text, unsigned n, StringBuffer& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < n; ++i) {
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

bool OAuth1Params::signatureBaseString(const ParamList& params, StringBuffer& out, LogBase& log) const {
    // Section 3.4.1.2: scheme and host in lower case, no default port, no
    // query or fragment.
    std::string url(m_url.getString());
    const size_t hash = url.find('#');
    if (hash != std::string::npos) url.erase(hash);
    std::string query;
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
    std::transform(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(pathAt), url.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    const std::string lowerScheme = url.substr(0, scheme);
    const std::string authority = url.substr(scheme + 3, pathAt - scheme - 3);
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if ((lowerScheme == "http" && port == "80") || (lowerScheme == "https" && port == "443"))
            url.erase(scheme + 3 + colon, port.size() + 1);
    }

    ParamList all(params);
    addQueryParams(query.c_str(), all);
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(all.size());
    for (const auto& p : all) pairs.emplace_back(encoded(p.first), encoded(p.second));
    std::sort(pairs.begin(), pairs.end());
    std::string normalized;
    for (const auto& p : pairs) {
        if (!normalized.empty()) normalized += '&';
        normalized += p.first + '=' + p.second;
    }
    StringBuffer verb(m_verb.getString());
    verb.toUpperCase();
    verb.trim2();
    out.append(verb);
    out.appendChar('&');
    percentEncode(url.data(), static_cast<unsigned>(url.size()), out);
    out.appendChar('&');
    percentEncode(normalized.data(), static_cast<unsigned>(normalized.size()), out);
    return true;
}

bool OAuth1Params::sign(const StringBuffer& baseString, LogBase& log) {
    const StringBuffer& method = m_signatureMethod;
    DataBuffer signature;
    if (method.equalsIgnoreCase("HMAC-SHA1") || method.equalsIgnoreCase("HMAC-SHA256")) {
        StringBuffer key;
        key.setSecureBuf(true);
        percentEncode(m_consumerSecret.getString(), m_consumerSecret.getSize(), key);
        key.appendChar('&');
        percentEncode(m_tokenSecret.getString(), m_tokenSecret.getSize(), key);
        const int hashId = method.equalsIgnoreCase("HMAC-SHA1") ? _lvHash::kSha1 : _lvHash::kSha256;
        const bool ok = Hmac::doHMAC(reinterpret_cast<const unsigned char*>(baseString.getString()),
                                     static_cast<int>(baseString.getSize()),
                                     reinterpret_cast<const unsigned char*>(key.getString()),
                                     static_cast<int>(key.getSize()), hashId, signature, log);
        key.secureClear();
        if (!ok) return false;
    } else if (method.beginsWithIgnoreCase("RSA-")) {
        if (m_rsaKeyDer.getSize() == 0) {
            log.LogError("No RSA key has been provided for OAUTH RSA-SHA*.");
            return false;
        }
        rsa_key key;
        if (!key.loadRsaDer(m_rsaKeyDer, log) || !key.isPrivate()) {
            log.LogError("Failed to parse RSA key for OAUTH RSA-SHA*.");
            return false;
        }
        const int hashId = method.beginsWithIgnoreCase("RSA-SHA2") ? _lvHash::kSha256 : _lvHash::kSha1;
        unsigned char digest[_lvHash::kMaxDigestLen];
        _lvHash::doHash(baseString.getString(), baseString.getSize(), hashId, digest);
        if (!Rsa2::padAndSignHash(digest, _lvHash::hashLen(hashId), 1, hashId, 0, key, 1, false, signature, log)) {
            log.LogError("Failed to create the RSA signature for OAUTH.");
            return false;
        }
    } else if (method.equalsIgnoreCase("PLAINTEXT")) {
        log.LogError("Unrecognized OAUTH PLAINTEXT method not yet implemented");
        return false;
    } else {
        log.LogError("Unrecognized OAUTH signature method");
        log.LogDataSb("signatureMethod", method);
        return false;
    }
    m_signature.clear();
    m_signature.appendBase64(signature.getData2(), signature.getSize());
    // On the wire, but never copied into a log.
    log.LogData("oauth_signature", "***");
    return true;
}

bool OAuth1Params::oauth1_generate(LogBase& log) {
    LogContextExitor ctx(log, "oauth1_generate");
    if (m_timestamp.equals("auto") || m_timestamp.getSize() == 0) {
        LumvekSysTime now;
        now.getCurrentGmt();
        m_timestamp.clear();
        m_timestamp.appendInt64(now.toUnixTime_gmt64());
    }
    const bool includeRealm = log.m_uncommonOptions.containsSubstring("INCLUDE_REALM");
    ParamList collected;
    auto add = [&collected](const char* name, const StringBuffer& value) {
        if (value.getSize()) collected.emplace_back(name, value.getString());
    };
    add("oauth_consumer_key", m_consumerKey);
    add("oauth_nonce", m_nonce);
    if (m_useBodyHash) {
        StringBuffer b64;
        b64.appendBase64(m_bodyHash.getData2(), m_bodyHash.getSize());
        add("oauth_body_hash", b64);
    }
    add("oauth_timestamp", m_timestamp);
    add("oauth_signature_method", m_signatureMethod);
    add("oauth_verifier", m_verifier);
    add("oauth_token", m_token);
    if (includeRealm) add("realm", m_realm);
    if (m_verifier.getSize() == 0) add("oauth_callback", m_callback);
    collected.emplace_back("oauth_version", "1.0");

    // The realm is not signed (RFC 5849 section 3.4.1.3.1).
    ParamList signedParams;
    for (const auto& p : collected)
        if (p.first != "realm") signedParams.push_back(p);
    StringBuffer base;
    if (!signatureBaseString(signedParams, base, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("signatureBaseString", base);
    if (!sign(base, log)) return false;

    // Every parameter sent as a quoted, percent-encoded value (section
    // 3.5.1); the token travels whenever it was signed, or the server could
    // not check the signature.
    m_headerText.clear();
    for (const auto& p : collected) {
        m_headerText.append(p.first.c_str());
        m_headerText.append("=\"");
        percentEncode(p.second.data(), static_cast<unsigned>(p.second.size()), m_headerText);
        m_headerText.append("\", ");
    }
    m_headerText.append("oauth_signature=\"");
    percentEncode(m_signature.getString(), m_signature.getSize(), m_headerText);
    m_headerText.append("\"");
    return true;
}
