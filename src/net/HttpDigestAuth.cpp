#include "net/HttpDigestAuth.h"

#include <cstring>
#include <strings.h>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isTokenChar(char c) { return c > 32 && c < 127 && !strchr("()<>@,;:\\\"/[]?={}", c); }

void skipSpace(const char*& p, const char* e) {
    while (p < e && isSpace(*p)) ++p;
}

// One token or quoted-string value into out.
bool readValue(const char*& p, const char* e, StringBuffer& out) {
    out.clear();
    if (p < e && *p == '"') {
        for (++p; p < e; ++p) {
            if (*p == '"') {
                ++p;
                return true;
            }
            if (*p == '\\' && p + 1 < e) ++p;
            // Nothing of a challenge may break the request line it goes into.
            if ((unsigned char)*p < 0x20 && *p != '\t') return false;
            out.appendChar(*p);
        }
        return false;
    }
    const char* b = p;
    while (p < e && isTokenChar(*p)) ++p;
    out.appendN(b, unsigned(p - b));
    return p > b;
}

bool sameName(const char* b, const char* e, const char* name) {
    const size_t n = strlen(name);
    return size_t(e - b) == n && strncasecmp(b, name, n) == 0;
}

// The hash of an algorithm name and whether it is the "-sess" form; 0 for
// one this client does not speak.
int algorithmHash(const StringBuffer& name, bool& sess) {
    StringBuffer base(name.getString());
    sess = base.endsWithIgnoreCase("-sess");
    if (sess) base.shorten(5);
    if (base.getSize() == 0 || base.equalsIgnoreCase("MD5")) return _lvHash::kMd5;
    if (base.equalsIgnoreCase("SHA-256")) return _lvHash::kSha256;
    return 0;
}

bool listHas(const StringBuffer& list, const char* item) {
    const char* p = list.getString();
    const char* e = p + list.getSize();
    while (p < e) {
        while (p < e && (isSpace(*p) || *p == ',')) ++p;
        const char* b = p;
        while (p < e && *p != ',' && !isSpace(*p)) ++p;
        if (sameName(b, p, item)) return true;
    }
    return false;
}

// Lower-case hex of the hash of text.
bool hexHash(int hashId, const StringBuffer& text, StringBuffer& out) {
    unsigned char h[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(text.getString(), text.getSize(), hashId, h)) return false;
    out.clear();
    static const char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < _lvHash::hashLen(hashId); ++i) out.appendChar2(kHex[h[i] >> 4], kHex[h[i] & 15]);
    lvhash::secureZero(h, sizeof h);
    return true;
}

void appendQuoted(StringBuffer& out, const char* name, const char* value) {
    out.append(name);
    out.append("=\"");
    for (const char* p = value; *p; ++p) {
        if (*p == '"' || *p == '\\') out.appendChar('\\');
        out.appendChar(*p);
    }
    out.append("\"");
}

}  // namespace

bool HttpDigestChallenge::parse(const char* b, const char* e) {
    *this = HttpDigestChallenge();
    const char* p = b;
    bool realm = false, nonce = false;
    for (;;) {
        skipSpace(p, e);
        while (p < e && *p == ',') {
            ++p;
            skipSpace(p, e);
        }
        if (p >= e) break;
        const char* nb = p;
        while (p < e && isTokenChar(*p)) ++p;
        const char* ne = p;
        if (ne == nb) return false;
        skipSpace(p, e);
        // A token without "=" begins the next challenge.
        if (p >= e || *p != '=') break;
        ++p;
        skipSpace(p, e);
        StringBuffer value;
        if (!readValue(p, e, value)) return false;
        if (sameName(nb, ne, "realm")) {
            m_realm.setString(value.getString());
            realm = true;
        } else if (sameName(nb, ne, "nonce")) {
            m_nonce.setString(value.getString());
            nonce = true;
        } else if (sameName(nb, ne, "opaque")) {
            m_opaque.setString(value.getString());
            m_hasOpaque = true;
        } else if (sameName(nb, ne, "algorithm")) {
            m_algorithm.setString(value.getString());
        } else if (sameName(nb, ne, "qop")) {
            m_qop.setString(value.getString());
        } else if (sameName(nb, ne, "stale")) {
            m_stale = value.equalsIgnoreCase("true");
        }
        skipSpace(p, e);
        if (p < e && *p != ',') return false;
    }
    return realm && nonce && m_nonce.getSize();
}

int HttpDigestChallenge::strength() const {
    bool sess = false;
    const int id = algorithmHash(m_algorithm, sess);
    if (!id || (m_qop.getSize() && !listHas(m_qop, "auth") && !listHas(m_qop, "auth-int"))) return 0;
    return id == _lvHash::kSha256 ? 2 : 1;
}

bool HttpDigestChallenge::answer(const char* method, const char* uri, const char* user, const char* password,
                                 const char* cnonce, unsigned nc, StringBuffer& out, LogBase& log) const {
    out.clear();
    bool sess = false;
    const int id = algorithmHash(m_algorithm, sess);
    if (!id) {
        log.LogError("Unsupported Digest algorithm.");
        log.LogDataSb("algorithm", m_algorithm);
        return false;
    }
    const char* qop = m_qop.getSize() == 0         ? ""
                      : listHas(m_qop, "auth")     ? "auth"
                      : listHas(m_qop, "auth-int") ? "auth-int"
                                                   : nullptr;
    if (!qop) {
        log.LogError("The Digest challenge offers no qop this client speaks.");
        log.LogDataSb("qop", m_qop);
        return false;
    }
    StringBuffer ncText;
    ncText.appendHex(nc, true, 8);
    StringBuffer a1, ha1, a2, ha2, kd, response, bodyHash;
    a1.setSecureBuf(true);
    ha1.setSecureBuf(true);
    kd.setSecureBuf(true);
    a1.append(user);
    a1.appendChar(':');
    a1.append(m_realm);
    a1.appendChar(':');
    a1.append(password);
    bool ok = hexHash(id, a1, ha1);
    if (ok && sess) {
        a1.secureClear();
        a1.append(ha1);
        a1.appendChar(':');
        a1.append(m_nonce);
        a1.appendChar(':');
        a1.append(cnonce);
        ok = hexHash(id, a1, ha1);
    }
    a2.append(method);
    a2.appendChar(':');
    a2.append(uri);
    if (ok && strcmp(qop, "auth-int") == 0) {
        // A CONNECT request has no body.
        ok = hexHash(id, StringBuffer(), bodyHash);
        a2.appendChar(':');
        a2.append(bodyHash);
    }
    ok = ok && hexHash(id, a2, ha2);
    kd.append(ha1);
    kd.appendChar(':');
    kd.append(m_nonce);
    kd.appendChar(':');
    if (*qop) {
        kd.append(ncText);
        kd.appendChar(':');
        kd.append(cnonce);
        kd.appendChar(':');
        kd.append(qop);
        kd.appendChar(':');
    }
    kd.append(ha2);
    ok = ok && hexHash(id, kd, response);
    a1.secureClear();
    ha1.secureClear();
    kd.secureClear();
    if (!ok) {
        log.LogError("Failed to compute the Digest response.");
        return false;
    }
    out.append("Digest ");
    appendQuoted(out, "username", user);
    out.append(", ");
    appendQuoted(out, "realm", m_realm.getString());
    out.append(", ");
    appendQuoted(out, "nonce", m_nonce.getString());
    out.append(", ");
    appendQuoted(out, "uri", uri);
    if (m_algorithm.getSize()) {
        out.append(", algorithm=");
        out.append(m_algorithm);
    }
    out.append(", ");
    appendQuoted(out, "response", response.getString());
    if (m_hasOpaque) {
        out.append(", ");
        appendQuoted(out, "opaque", m_opaque.getString());
    }
    if (*qop) {
        out.append(", qop=");
        out.append(qop);
        out.append(", nc=");
        out.append(ncText);
        out.append(", ");
        appendQuoted(out, "cnonce", cnonce);
    }
    return true;
}
