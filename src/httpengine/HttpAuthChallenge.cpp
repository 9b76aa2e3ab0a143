#include "httpengine/HttpAuthChallenge.h"

#include <cstring>

#include "core/LogBase.h"
#include "mime/MimeHeader.h"

namespace {

// tchar of RFC 9110 section 5.6.2.
bool isTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return c && strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The characters of token68 before its trailing '='s.
bool isToken68Char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return c && strchr("-._~+/", c) != nullptr;
}

class Reader {
public:
    Reader(const char* p, unsigned n) : m_p(p), m_n(n) {}

    bool atEnd() const { return m_pos >= m_n; }
    unsigned char peek(unsigned ahead = 0) const {
        return m_pos + ahead < m_n ? static_cast<unsigned char>(m_p[m_pos + ahead]) : 0;
    }
    unsigned pos() const { return m_pos; }
    void seek(unsigned pos) { m_pos = pos; }
    void skipWs() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t')) ++m_pos;
    }
    void skipWsAndCommas() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == ',')) ++m_pos;
    }
    bool token(StringBuffer& out) {
        const unsigned start = m_pos;
        while (!atEnd() && isTokenChar(peek())) ++m_pos;
        out.appendN(m_p + start, m_pos - start);
        return m_pos > start;
    }
    // token68 followed by white space and then the end or a comma.
    bool token68(StringBuffer& out) {
        const unsigned start = m_pos;
        unsigned end = start;
        while (end < m_n && isToken68Char(static_cast<unsigned char>(m_p[end]))) ++end;
        if (end == start) return false;
        while (end < m_n && m_p[end] == '=') ++end;
        unsigned after = end;
        while (after < m_n && (m_p[after] == ' ' || m_p[after] == '\t')) ++after;
        if (after < m_n && m_p[after] != ',') return false;
        out.appendN(m_p + start, end - start);
        m_pos = end;
        return true;
    }
    // quoted-string of RFC 9110 section 5.6.4; false when it does not end.
    bool quoted(StringBuffer& out) {
        ++m_pos;  // the opening quote
        while (!atEnd()) {
            unsigned char c = peek();
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c == '\\') {
                if (m_pos + 1 >= m_n) return false;
                c = peek(1);
                ++m_pos;
            }
            if (c == '\r' || c == '\n' || c == 0) return false;
            out.appendChar(static_cast<char>(c));
            ++m_pos;
        }
        return false;
    }
    // Whether an auth-param (token BWS "=" BWS value) starts here. A token
    // whose "=" runs to the end or a comma is a token68 with padding.
    bool paramAhead() const {
        unsigned i = m_pos;
        const unsigned start = i;
        while (i < m_n && isTokenChar(static_cast<unsigned char>(m_p[i]))) ++i;
        if (i == start) return false;
        while (i < m_n && (m_p[i] == ' ' || m_p[i] == '\t')) ++i;
        if (i >= m_n || m_p[i] != '=') return false;
        ++i;
        while (i < m_n && (m_p[i] == ' ' || m_p[i] == '\t')) ++i;
        return i < m_n && m_p[i] != ',' && m_p[i] != '=';
    }

private:
    const char* m_p;
    unsigned m_n;
    unsigned m_pos = 0;
};

}  // namespace

bool HttpAuthChallenge::param(const char* name, StringBuffer& out) const {
    for (const Param& p : m_params) {
        if (p.name.equalsIgnoreCase(name)) {
            out.setString(p.value);
            return true;
        }
    }
    return false;
}

bool HttpAuthChallenge::parseField(const char* value, unsigned n, std::vector<HttpAuthChallenge>& out,
                                   unsigned& errorOffset) {
    errorOffset = 0;
    if (!value) return true;
    Reader r(value, n);
    unsigned count = 0;
    auto fail = [&]() {
        errorOffset = r.pos();
        return false;
    };
    r.skipWsAndCommas();
    while (!r.atEnd()) {
        if (++count > kMaxChallenges) return fail();
        HttpAuthChallenge ch;
        if (!r.token(ch.m_scheme)) return fail();
        const unsigned afterScheme = r.pos();
        r.skipWs();
        if (r.atEnd() || r.peek() == ',') {
            out.push_back(std::move(ch));
            r.skipWsAndCommas();
            continue;
        }
        if (r.pos() == afterScheme) return fail();  // the scheme needs a space after it
        if (!r.paramAhead()) {
            if (!r.token68(ch.m_token68)) return fail();
            out.push_back(std::move(ch));
            r.skipWs();
            r.skipWsAndCommas();
            continue;
        }
        // auth-params until the end or a list element that is not one.
        for (;;) {
            if (ch.m_params.size() >= kMaxParams) return fail();
            Param p;
            r.token(p.name);
            r.skipWs();
            if (r.peek() != '=') return fail();
            r.seek(r.pos() + 1);
            r.skipWs();
            if (r.peek() == '"') {
                if (!r.quoted(p.value)) return fail();
            } else if (!r.token(p.value)) {
                return fail();
            }
            ch.m_params.push_back(std::move(p));
            r.skipWs();
            if (r.atEnd()) break;
            if (r.peek() != ',') return fail();
            r.skipWsAndCommas();
            if (r.atEnd() || !r.paramAhead()) break;
        }
        out.push_back(std::move(ch));
    }
    return true;
}

void HttpAuthChallenge::collect(const MimeHeader& header, const char* fieldName, std::vector<HttpAuthChallenge>& out,
                                LogBase& log) {
    StringBuffer name, value;
    for (int i = 0; i < header.getNumFields(); ++i) {
        name.clear();
        if (!header.getFieldNameUtf8(i, name) || !name.equalsIgnoreCase(fieldName)) continue;
        value.clear();
        header.getFieldValueUtf8(i, value);
        unsigned at = 0;
        if (!parseField(value.getString(), value.getSize(), out, at)) {
            log.LogError("Malformed authentication challenge.");
            log.LogDataLong("offset", static_cast<int32_t>(at));
        }
    }
}

const HttpAuthChallenge* HttpAuthChallenge::find(const std::vector<HttpAuthChallenge>& challenges, const char* scheme) {
    for (const HttpAuthChallenge& ch : challenges)
        if (ch.isScheme(scheme)) return &ch;
    return nullptr;
}

const char* HttpAuthChallenge::chooseMethod(const std::vector<HttpAuthChallenge>& challenges, bool haveLogin) {
    if (find(challenges, "Digest")) return "digest";
    if (haveLogin && find(challenges, "NTLM")) return "ntlm";
    if (find(challenges, "Basic")) return "basic";
    return nullptr;
}
