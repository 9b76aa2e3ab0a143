#include "httpengine/HttpDigestMd5.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "httpengine/HttpAuthChallenge.h"
#include "httpengine/HttpFieldText.h"

namespace {

void hexHash(int hashId, const StringBuffer& text, StringBuffer& out) {
    unsigned char digest[_lvHash::kMaxDigestLen];
    _lvHash::doHash(text.getString(), text.getSize(), hashId, digest);
    HttpDigestMd5::CvtHex(digest, _lvHash::hashLen(hashId), out);
}

// A qop list (RFC 7616 section 3.3: comma-separated, in one quoted string)
// is answered with "auth" when it offers it.
bool offersAuth(const StringBuffer& qop) {
    const char* p = qop.getString();
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        const char* start = p;
        while (*p && *p != ',' && *p != ' ' && *p != '\t') ++p;
        if (p - start == 4 && strncasecmp(start, "auth", 4) == 0) return true;
    }
    return false;
}

bool appendQuotedAttr(StringBuffer& out, bool first, const char* name, const char* value) {
    out.append(first ? " " : ", ");
    out.append(name);
    out.append("=");
    return HttpFieldText::appendQuoted(value, value ? static_cast<unsigned>(strlen(value)) : 0, out);
}

}  // namespace

void HttpDigestMd5::CvtHex(const unsigned char* digest, unsigned n, StringBuffer& out) {
    static const char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) out.appendChar2(kHex[digest[i] >> 4], kHex[digest[i] & 15]);
}

int HttpDigestMd5::digestHashId(const StringBuffer& algorithm, bool& session) {
    StringBuffer name(algorithm);
    name.trim2();
    session = false;
    if (name.endsWithIgnoreCase("-sess")) {
        session = true;
        name.shorten(5);
    }
    if (name.getSize() == 0 || name.equalsIgnoreCase("MD5")) return _lvHash::kMd5;
    if (name.equalsIgnoreCase("SHA-256")) return _lvHash::kSha256;
    return 0;
}

void HttpDigestMd5::digestCalcHA1(int hashId, bool session, const char* login, const char* realm, const char* password,
                                  const char* nonce, const char* cnonce, StringBuffer& out) {
    StringBuffer a1;
    a1.setSecureBuf(true);
    a1.append3(login, ":", realm);
    a1.append2(":", password);
    StringBuffer ha1;
    ha1.setSecureBuf(true);
    hexHash(hashId, a1, ha1);
    if (session) {
        a1.secureClear();
        a1.append(ha1);
        a1.append3(":", nonce, ":");
        a1.append(cnonce);
        ha1.secureClear();
        hexHash(hashId, a1, ha1);
    }
    a1.secureClear();
    out.append(ha1);
    ha1.secureClear();
}

void HttpDigestMd5::digestCalcResponse(int hashId, const StringBuffer& ha1, const char* nonce, const char* nc,
                                       const char* cnonce, const char* qop, const char* verb, const char* uri,
                                       StringBuffer& out) {
    StringBuffer a2, ha2;
    a2.append3(verb, ":", uri);
    hexHash(hashId, a2, ha2);
    StringBuffer kd;
    kd.setSecureBuf(true);
    kd.append(ha1);
    kd.append2(":", nonce);
    if (qop && *qop) {
        kd.append2(":", nc);
        kd.append2(":", cnonce);
        kd.append2(":", qop);
    }
    kd.append(":");
    kd.append(ha2);
    hexHash(hashId, kd, out);
    kd.secureClear();
}

bool HttpDigestMd5::calculateResponseHdr(const char* login, const char* password, const char* verb, const char* uri,
                                         const char* challengeText, StringBuffer& out, LogBase& log) {
    std::vector<HttpAuthChallenge> challenges;
    unsigned at = 0;
    const unsigned n = challengeText ? static_cast<unsigned>(strlen(challengeText)) : 0;
    if (!HttpAuthChallenge::parseField(challengeText, n, challenges, at)) {
        log.LogError("Malformed authentication challenge.");
        log.LogDataLong("offset", static_cast<int32_t>(at));
    }
    const HttpAuthChallenge* digest = HttpAuthChallenge::find(challenges, "Digest");
    if (!digest) {
        log.LogError("No Digest challenge found.");
        return false;
    }
    return calculateResponseHdr(login, password, verb, uri, *digest, out, log);
}

bool HttpDigestMd5::calculateResponseHdr(const char* login, const char* password, const char* verb, const char* uri,
                                         const HttpAuthChallenge& challenge, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "calcDigestAuthHeader");
    {
        LogContextExitor params(log, "params");
        log.LogData("login", login);
        log.LogData("httpMethod", verb);
        log.LogData("httpUri", uri);
    }
    StringBuffer realm, nonce, algorithm, qop, opaque;
    challenge.param("realm", realm);
    challenge.param("nonce", nonce);
    const bool namedAlgorithm = challenge.param("algorithm", algorithm);
    const bool namedQop = challenge.param("qop", qop);
    const bool hasOpaque = challenge.param("opaque", opaque);
    log.LogDataSb("realm", realm);
    log.LogDataSb("nonce", nonce);
    log.LogDataSb("algorithm", algorithm);
    log.LogDataSb("qop", qop);

    bool session = false;
    const int hashId = digestHashId(algorithm, session);
    if (hashId == 0) {
        log.LogError("Unsupported HTTP digest algorithm.");
        return false;
    }
    qop.trim2();
    if (namedQop && qop.getSize() && !offersAuth(qop)) {
        log.LogError("Unsupported qop for HTTP digest authentication.");
        return false;
    }
    const bool withQop = namedQop && qop.getSize();

    StringBuffer cnonce;
    unsigned char rnd[4];
    if (!LumvekRand::randomBytes(4, rnd)) {
        log.LogError("No random bytes for the client nonce.");
        return false;
    }
    CvtHex(rnd, 4, cnonce);
    static const char kNc[] = "00000001";

    StringBuffer ha1;
    ha1.setSecureBuf(true);
    digestCalcHA1(hashId, session, login, realm.getString(), password, nonce.getString(), cnonce.getString(), ha1);
    StringBuffer response;
    digestCalcResponse(hashId, ha1, nonce.getString(), kNc, cnonce.getString(), withQop ? "auth" : nullptr, verb, uri,
                       response);
    ha1.secureClear();

    StringBuffer value("Digest");
    bool ok = appendQuotedAttr(value, true, "username", login) &&
              appendQuotedAttr(value, false, "realm", realm.getString()) &&
              appendQuotedAttr(value, false, "nonce", nonce.getString()) && appendQuotedAttr(value, false, "uri", uri);
    if (ok && namedAlgorithm) {
        algorithm.trim2();
        ok = appendQuotedAttr(value, false, "algorithm", algorithm.getString());
    }
    if (ok && withQop) {
        value.append(", qop=auth, nc=");
        value.append(kNc);
        ok = appendQuotedAttr(value, false, "cnonce", cnonce.getString());
    }
    ok = ok && appendQuotedAttr(value, false, "response", response.getString());
    if (ok && hasOpaque) ok = appendQuotedAttr(value, false, "opaque", opaque.getString());
    if (!ok) {
        // A CR or LF in a login or challenge value would end the header line.
        log.LogError("A Digest value holds a line break.");
        return false;
    }
    if (log.m_verboseLogging) log.LogData("AuthorizationHdr", "Digest ***");
    out.append(value);
    return true;
}
