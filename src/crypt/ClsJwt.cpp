/*
 * Builds and checks compact tokens of three dot-separated base64url parts, keeping no token
 * between calls. Creation gets the two-part text and the lower-cased alg from prepareSigningInput,
 * signs that text, and appends the signature as the third part. Verification gets the same text,
 * the signature and the alg from splitForVerify, then lets the check run only when the alg fits
 * the key that the caller passed. GetHeader, GetPayload and IsTimeValid decode a part without
 * checking the signature. The state shared between calls is the AutoCompact flag and the fixed
 * clock.
 */
#include "crypt/ClsJwt.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "core/StringBuffer.h"
#include "crypt/JoseSign.h"
#include "crypto/Hash.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"

using namespace jose;

namespace {

// A text shorter than the prefix, even an empty one, compares unequal, so no length test is
// needed. The comparison is case-sensitive, and callers pass an alg already lower-cased.
bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// Callers take 0 as "not an HMAC name" and refuse the token. That keeps names such as "rs256" and
// "none" out of the members that work with a shared secret.
int hmacHash(const std::string& alg) {
    if (alg == "hs256") return _lvHash::kSha256;
    if (alg == "hs384") return _lvHash::kSha384;
    if (alg == "hs512") return _lvHash::kSha512;
    return 0;
}

// The algorithms of keys: the RSA, ECDSA and EdDSA names this component
// signs and checks.
bool keyAlg(const std::string& alg) {
    // Names match whole, so "none" and "hs256" are refused here. The callers rely on this closed
    // list: once a name has passed, a test of its first two letters is enough to tell RSA ("rs",
    // "ps") from ECDSA ("es"), and "eddsa" fits neither.
    static const char* const kNames[] = {"rs256", "rs384", "rs512", "ps256", "ps384",
                                         "ps512", "es256", "es384", "es512", "eddsa"};
    for (const char* n : kNames)
        if (alg == n) return true;
    return false;
}

// Reads the claim as text and writes out only on success, so a false return leaves the caller's
// value as it was.
bool int64Claim(ClsJsonObject& claims, const char* name, int64_t& out, LogBase& log) {
    std::string text;
    if (!paramOf(&claims, name, text, log)) return false;
    text = trimmed(text);
    char* end = nullptr;
    // The parse stops at the first character that is not part of the number: "1700000000.75" gives
    // 1700000000 with end at the '.', which is accepted, while "1e9" stops at 'e' and is refused.
    // An empty text would stop at its terminator and pass as 0, hence the separate test for it.
    const long long v = strtoll(text.c_str(), &end, 10);
    // A NumericDate may carry a fraction; its whole seconds count.
    if (text.empty() || (end && *end && *end != '.')) return false;
    out = int64_t(v);
    return true;
}

}  // namespace

ClsJwt* ClsJwt::createNewCls() { return new (std::nothrow) ClsJwt(); }

ClsJwt::ClsJwt() : m_autoCompact(true), m_fixedNow(0) {}

ClsJwt::~ClsJwt() {}

bool ClsJwt::get_AutoCompact() {
    CritSecExitor cs(this);
    return m_autoCompact;
}
void ClsJwt::put_AutoCompact(bool on) {
    CritSecExitor cs(this);
    m_autoCompact = on;
}

int64_t ClsJwt::now() const { return m_fixedNow ? m_fixedNow : int64_t(time(nullptr)); }

// A header is parsed in either mode, because its alg is needed to choose the signature. A payload
// is parsed only with AutoCompact on; with it off, the text goes into the token as given and need
// not be JSON.
bool ClsJwt::jsonPart(const std::string& text, bool isHeader, std::string& out, std::string& alg, LogBase& log) {
    if (!isHeader && !m_autoCompact) {
        out = text;
        return true;
    }
    ClsPtr<ClsJsonObject> obj = parseJson(text, log);
    if (!obj) return false;
    if (isHeader) {
        log.LogData("joseHeader", text.c_str());
        if (!paramOf(obj.get(), "alg", alg, log)) {
            log.LogError("Did not find alg.");
            return false;
        }
        // Only the copy used to choose the algorithm is lower-cased; the header written to the
        // token keeps its own spelling.
        alg = lowerTrim(alg);
        log.LogData("jwtSignatureAlg", alg.c_str());
    }
    if (!m_autoCompact) {
        out = text;
        return true;
    }
    return emitCompact(*obj, out, log);
}

bool ClsJwt::prepareSigningInput(XString& header, XString& payload, std::string& input, std::string& alg,
                                 LogBase& log) {
    std::string head = header.getUtf8();
    static const char* const kShortcuts[] = {"HS256", "HS384", "HS512", "RS256", "RS384",
                                             "RS512", "ES256", "ES384", "ES512"};
    // A header that is just an algorithm name is expanded: "HS256" becomes
    // {"alg":"HS256","typ":"JWT"}. The match is exact, so "hs256" goes on to the JSON parser as it
    // stands, and PS or EdDSA algorithms need a full JSON header.
    for (const char* s : kShortcuts)
        if (head == s) head = std::string("{\"alg\":\"") + s + "\",\"typ\":\"JWT\"}";
    std::string h, p;
    if (!jsonPart(head, true, h, alg, log) || !jsonPart(payload.getUtf8(), false, p, alg, log)) return false;
    // The signature covers the encoded text, dot included, not the JSON itself. A verifier can
    // then check the parts as received without rebuilding any JSON.
    input = b64url(h) + "." + b64url(p);
    return true;
}

bool ClsJwt::CreateJwt(XString& header, XString& payload, XString& secret, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "CreateJwt");
    // Cleared before anything can fail, so an early return leaves no token from a previous call in
    // the caller's string.
    out.clear();
    std::string input, alg;
    if (!prepareSigningInput(header, payload, input, alg, m_log)) return false;
    const int hashId = hmacHash(alg);
    if (!hashId) {
        m_log.LogData("invalidAlg", alg.c_str());
        return false;
    }
    SecretBytes key;
    key.data.append(secret.getUtf8Sb());
    DataBuffer mac;
    if (!hmacSign(hashId, key.data, input, mac, m_log)) return false;
    // The signature part is added only after the MAC is computed, since the MAC covers just the
    // first two parts.
    input += "." + b64url(mac);
    return out.appendUtf8N(input.data(), unsigned(input.size()));
}

bool ClsJwt::CreateJwtPk(XString& header, XString& payload, ClsPrivateKey& key, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "CreateJwtPk");
    out.clear();
    if (!checkClsArg(&key, m_log)) return false;
    m_log.LogDataX("joseHeader", header);
    std::string input, alg;
    if (!prepareSigningInput(header, payload, input, alg, m_log)) return false;
    if (!keyAlg(alg)) {
        m_log.LogError("The alg in the JOSE header must be for ECC or RSA");
        m_log.LogData("invalidAlg", alg.c_str());
        return false;
    }
    // The key stays locked until the signature is made, because the pointers taken below belong to
    // the key object. The component's own lock is taken first, then the key's; VerifyJwtPk keeps
    // the same order.
    CritSecExitor keyLock(&key);
    _lvPublicKey& k = key.key();
    DataBuffer sig;
    bool ok = false;
    if (rsa_key* rsa = k.getRsaKey_careful()) {
        if (startsWith(alg, "es") || alg == "eddsa") {
            m_log.LogError("RSA key provided, but alg indicates ECC.");
            return false;
        }
        // After keyAlg and the test above, only "rs" and "ps" names are left. The flag selects PSS
        // padding for the "ps" names, so "rs256" and "ps256" differ here only in padding.
        ok = rsaSign(*rsa, hashIdForAlg(alg), startsWith(alg, "ps"), input, sig, m_log);
        if (!ok) m_log.LogError("RSA signature failed.");
    } else if (const _lvEccKey* ec = k.getEccKey_careful()) {
        if (!startsWith(alg, "es")) {
            m_log.LogError("ECC key provided, but alg indicates RSA.");
            return false;
        }
        // A token no verifier should accept is not made either.
        const std::string have = curveOf(k, m_log);
        // The "es" prefix alone is not enough: es256 names curve P-256, so a P-384 key passes the
        // prefix test and is stopped here.
        if (curveForEs(alg) != have) {
            m_log.LogError("ECC private key's curve does not match the requested curve.");
            m_log.LogData("eccCurve", have.c_str());
            return false;
        }
        ok = ecSign(*ec, hashIdForAlg(alg), input, sig, m_log);
        if (!ok) m_log.LogError("ECC signature failed.");
    } else if (const _lvEd25519* ed = k.getEd25519Key_careful()) {
        if (alg != "eddsa") {
            m_log.LogError("Ed25519 key provided, but alg is not EdDSA.");
            return false;
        }
        ok = edSign(*ed, input, sig, m_log);
    } else {
        m_log.LogError("Private key is not RSA or ECC.");
    }
    if (!ok) return false;
    input += "." + b64url(sig);
    return out.appendUtf8N(input.data(), unsigned(input.size()));
}

// Decodes one part of a token: index 0 is the header, 1 the payload. The count of exactly three is
// checked before parts is indexed, so callers must pass an index below 3.
bool ClsJwt::part(const std::string& token, unsigned index, std::string& out, LogBase& log) {
    const std::vector<std::string> parts = splitDots(token);
    if (parts.size() != 3) {
        log.LogError("Failed to split JWT.  The number of parts was incorrect.  (Expected 3 parts)");
        return false;
    }
    DataBuffer bytes;
    if (!unb64url(parts[index], bytes)) {
        log.LogError("Failed to base64url decode.");
        return false;
    }
    out = str(bytes);
    return true;
}

bool ClsJwt::splitForVerify(const std::string& token, std::string& signedText, DataBuffer& sig, std::string& alg,
                            LogBase& log) {
    const std::vector<std::string> parts = splitDots(trimmed(token));
    if (parts.size() != 3 || !unb64url(parts[2], sig)) {
        log.LogData("invalidJwt", token.c_str());
        log.LogError("Failed to parse JWT");
        return false;
    }
    // Joined from the parts as received, still encoded. Decoding and encoding them again could
    // change bytes and break a valid signature.
    signedText = parts[0] + "." + parts[1];
    DataBuffer header;
    ClsPtr<ClsJsonObject> obj;
    // The order of these tests matters: the header must decode before it is parsed, and obj must
    // be non-null before paramOf reads from it. An alg of blanks alone counts as missing.
    if (!unb64url(parts[0], header) || !(obj = parseJson(str(header), log)) || !paramOf(obj.get(), "alg", alg, log) ||
        lowerTrim(alg).empty()) {
        log.LogError("Failed to get alg from JOSE header");
        return false;
    }
    alg = lowerTrim(alg);
    return true;
}

bool ClsJwt::VerifyJwt(XString& token, XString& secret) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "VerifyJwt");
    std::string signedText, alg;
    DataBuffer sig;
    bool ok = splitForVerify(token.getUtf8(), signedText, sig, alg, m_log);
    // Stays 0 when the split failed, so the "invalidAlg" entry is logged only for a token that did
    // parse.
    const int hashId = ok ? hmacHash(alg) : 0;
    if (ok && !hashId) {
        m_log.LogData("invalidAlg", alg.c_str());
        ok = false;
    }
    if (ok) {
        // The secret is used as given: a second reading (as hex, say) would
        // let one token verify under two secrets.
        SecretBytes key;
        key.data.append(secret.getUtf8Sb());
        // Only a result of 1 counts as a match; any other value is a failure.
        ok = hmacVerify(hashId, key.data, signedText, sig, m_log) == 1;
        if (!ok) m_log.LogError("JWT signature verification failed.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwt::VerifyJwtPk(XString& token, ClsPublicKey& key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "VerifyJwtPk");
    if (!checkClsArg(&key, m_log)) return false;
    std::string signedText, alg;
    DataBuffer sig;
    bool ok = splitForVerify(token.getUtf8(), signedText, sig, alg, m_log);
    if (ok && !keyAlg(alg)) {
        m_log.LogError("The alg in the JOSE header must be for ECC or RSA");
        m_log.LogData("invalidAlg", alg.c_str());
        ok = false;
    }
    if (ok) {
        CritSecExitor keyLock(&key);
        _lvPublicKey& k = key.key();
        // Starts at -1, meaning no check has run, and stays so when the key does not fit the alg.
        // 0 is a signature that does not match, which gets its own log entry, and only 1 is
        // success.
        int r = -1;
        if (rsa_key* rsa = k.getRsaKey_careful()) {
            if (!startsWith(alg, "rs") && !startsWith(alg, "ps"))
                m_log.LogError("RSA key provided, but alg indicates ECC.");
            else
                r = rsaVerify(*rsa, hashIdForAlg(alg), startsWith(alg, "ps"), signedText, sig, m_log);
            if (r == 0) m_log.LogError("RSA signature does not match.");
        } else if (const _lvEccKey* ec = k.getEccKey_careful()) {
            const std::string have = curveOf(k, m_log);
            if (!startsWith(alg, "es")) {
                m_log.LogError("ECC key provided, but alg indicates RSA.");
            } else if (curveForEs(alg) != have) {
                m_log.LogError("ECC public key's curve does not match the requested curve.");
                m_log.LogData("eccCurve", have.c_str());
            } else {
                r = ecVerify(*ec, hashIdForAlg(alg), signedText, sig, m_log);
            }
            if (r == 0) m_log.LogError("ECC signature does not match.");
        } else if (const _lvEd25519* ed = k.getEd25519Key_careful()) {
            if (alg != "eddsa")
                m_log.LogError("Ed25519 key provided, but alg is not EdDSA.");
            else
                r = edVerify(*ed, signedText, sig, m_log);
            if (r == 0) m_log.LogError("Ed25519 signature does not match.");
        } else {
            m_log.LogError(k.isEmpty() ? "Public key is empty." : "Public key is not RSA, ECDSA, or EdDSA.");
        }
        ok = r == 1;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwt::GetHeader(XString& token, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetHeader");
    out.clear();
    std::string text;
    return part(token.getUtf8(), 0, text, m_log) && out.appendUtf8N(text.data(), unsigned(text.size()));
}

bool ClsJwt::GetPayload(XString& token, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetPayload");
    out.clear();
    std::string text;
    return part(token.getUtf8(), 1, text, m_log) && out.appendUtf8N(text.data(), unsigned(text.size()));
}

// Checks the claims against the clock and nothing else; the signature has to be checked separately
// with VerifyJwt or VerifyJwtPk. A claim that is absent sets no limit, so a token with neither exp
// nor nbf is valid.
bool ClsJwt::IsTimeValid(XString& token, int leewaySeconds) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsTimeValid");
    // The leeway is widened to 64 bits here so that the sums below are not done in int.
    const int64_t t = now(), leeway = leewaySeconds;
    m_log.LogDataInt64("currentTime", t);
    m_log.LogDataInt64("leeway", leeway);
    std::string text;
    if (!part(token.getUtf8(), 1, text, m_log)) {
        m_log.LogError("Failed to decode/parse claims JSON from JWT");
        return false;
    }
    ClsPtr<ClsJsonObject> claims = parseJson(text, m_log);
    if (!claims) return false;
    int64_t v = 0;
    // Presence is tested apart from the value, so that an absent claim passes while one that is
    // present but not a number makes the token invalid.
    if (claims->hasMember("exp", m_log)) {
        if (!int64Claim(*claims, "exp", v, m_log)) {
            m_log.LogError("The exp claim is not a number.");
            return false;
        }
        m_log.LogDataInt64("exp", v);
        // With t = 1000 and a leeway of 60 the limit is 940: an exp of 900 is expired, one of 950
        // still passes.
        if (v < t - leeway) {
            m_log.LogError("JWT is expired.");
            return false;
        }
    }
    if (claims->hasMember("nbf", m_log)) {
        if (!int64Claim(*claims, "nbf", v, m_log)) {
            m_log.LogError("The nbf claim is not a number.");
            return false;
        }
        m_log.LogDataInt64("nbf", v);
        // The leeway works the other way here: with t = 1000 and 60 seconds, an nbf of 1050 is
        // accepted and one of 1070 is refused.
        if (t + leeway < v) {
            m_log.LogError("Current system time (with leeway) is before the nbf time.");
            return false;
        }
    }
    logSuccessFailure(true);
    return true;
}

// Uses the same clock as IsTimeValid, so a fixed time set for tests applies to both. A negative
// offset gives a time in the past.
int64_t ClsJwt::GenNumericDate(int secondsOffset) {
    CritSecExitor cs(this);
    return now() + secondsOffset;
}
