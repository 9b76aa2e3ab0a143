#include "mail/SaslDigestMd5.h"

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/Md5.h"
#include "text/ContentCoding.h"

namespace {

void md5Hex(const StringBuffer& text, StringBuffer& out) {
    unsigned char digest[_lvMd5::kDigestLen];
    _lvMd5 md5;
    md5.digestString(text, digest);
    out.clear();
    _lvMd5::toLowercaseHex(digest, int(sizeof digest), out);
    // The digest of user:realm:password is the password's equivalent.
    lvhash::secureZero(digest, sizeof digest);
}

// "auth" when the comma-separated list offers it; otherwise the value whole.
void chooseQop(const StringBuffer& offered, StringBuffer& chosen) {
    chosen.setString(offered);
    ExtPtrArraySb tokens;
    tokens.setOwnsObjects(true);
    offered.splitAndTrim(tokens, ',', false, false);
    for (int i = 0; i < tokens.getSize(); ++i) {
        const StringBuffer* t = tokens.sbAt(i);
        if (t && t->equalsIgnoreCase("auth")) {
            chosen.setString("auth");
            return;
        }
    }
}

// The response-value form shared by the response and rspauth.
void responseValue(const StringBuffer& ha1, const DigestMd5Exchange& x, const StringBuffer& ha2, StringBuffer& out) {
    StringBuffer text;
    text.setSecureBuf(true);
    text.append(ha1);
    text.appendChar(':');
    text.append(x.m_nonce);
    text.appendChar(':');
    if (x.m_qop.beginsWithIgnoreCase("auth")) {
        text.append("00000001:");
        text.append(x.m_cnonce);
        text.appendChar(':');
        text.append(x.m_qop);
        text.appendChar(':');
    }
    text.append(ha2);
    md5Hex(text, out);
}

}  // namespace

void DigestMd5Challenge::parse(const StringBuffer& text, LogBase& log) {
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    text.split(parts, ',', true, true);
    StringBuffer name, value;
    for (int i = 0; i < parts.getSize(); ++i) {
        const StringBuffer* part = parts.sbAt(i);
        if (!part) continue;
        part->splitAttrValue(name, value, true);
        if (log.m_verboseLogging) {
            log.LogDataSb("name", name);
            log.LogDataSb("value", value);
        }
        if (name.equals("realm"))
            realm.setString(value);
        else if (name.equals("qop"))
            qop.setString(value);
        else if (name.equals("nonce"))
            nonce.setString(value);
        else if (name.equals("algorithm"))
            algorithm.setString(value);
        else if (name.equals("charset"))
            charset.setString(value);
    }
}

void _lvDigestMD5::digestMd5(const StringBuffer& username, const StringBuffer& password, const char* method,
                             const char* service, const StringBuffer& challengeBase64, StringBuffer& out,
                             DigestMd5Exchange* exchange, LogBase& log) {
    LogContextExitor ctx(log, "digestMd5_calc");
    out.clear();
    DataBuffer decoded;
    ContentCoding::decodeBase64ToDb(challengeBase64.getString(), challengeBase64.getSize(), decoded);
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
    DigestMd5Challenge c;
    c.parse(text, log);

    DigestMd5Exchange local;
    DigestMd5Exchange& x = exchange ? *exchange : local;
    x.m_nonce.setString(c.nonce);
    x.m_cnonce.clear();
    chooseQop(c.qop, x.m_qop);
    x.m_digestUri.clear();
    if (service && strcmp(service, "imap") == 0) x.m_digestUri.append("imap/");
    x.m_digestUri.append(c.realm);

    StringBuffer secret;
    secret.setSecureBuf(true);
    secret.append(username);
    secret.appendChar(':');
    secret.append(c.realm);
    secret.appendChar(':');
    secret.append(password);
    x.m_ha1.clear();
    if (c.algorithm.getSize() == 0 || c.algorithm.equalsIgnoreCase("MD5")) {
        md5Hex(secret, x.m_ha1);
    } else if (c.algorithm.equalsIgnoreCase("MD5-sess")) {
        unsigned char inner[_lvMd5::kDigestLen];
        _lvMd5 md5;
        md5.digestString(secret, inner);
        DataBuffer nonceBytes;
        LumvekRand::randomBytes(16, nonceBytes);
        ContentCoding::encodeBase64_noCrLf(nonceBytes.getData2(), nonceBytes.getSize(), x.m_cnonce);
        StringBuffer a1;
        a1.setSecureBuf(true);
        a1.appendN(reinterpret_cast<const char*>(inner), sizeof inner);
        a1.appendChar(':');
        a1.append(x.m_nonce);
        a1.appendChar(':');
        a1.append(x.m_cnonce);
        md5Hex(a1, x.m_ha1);
        lvhash::secureZero(inner, sizeof inner);
    }

    StringBuffer ha2;
    if (x.m_qop.getSize() == 0 || x.m_qop.equalsIgnoreCase("auth")) {
        StringBuffer a2;
        a2.append(method);
        a2.appendChar(':');
        a2.append(x.m_digestUri);
        md5Hex(a2, ha2);
    } else if (x.m_qop.equalsIgnoreCase("auth-int")) {
        log.LogError("auth-int not supported.");
    }
    StringBuffer response;
    responseValue(x.m_ha1, x, ha2, response);

    if (c.charset.getSize()) {
        out.append("charset=");
        out.append(c.charset);
        out.appendChar(',');
    }
    out.append("username=\"");
    out.append(username);
    out.append("\",");
    if (c.realm.getSize()) {
        out.append("realm=\"");
        out.append(c.realm);
        out.append("\",");
    }
    if (x.m_nonce.getSize()) {
        out.append("nonce=\"");
        out.append(x.m_nonce);
        out.append("\",");
    }
    out.append("nc=00000001,");
    if (x.m_cnonce.getSize()) {
        out.append("cnonce=\"");
        out.append(x.m_cnonce);
        out.append("\",");
    }
    if (x.m_digestUri.getSize()) {
        out.append("digest-uri=\"");
        out.append(x.m_digestUri);
        out.append("\",");
    }
    out.append("response=");
    out.append(response);
    if (x.m_qop.getSize()) {
        out.append(",qop=");
        out.append(x.m_qop);
    }
}

bool _lvDigestMD5::verifyRspAuth(const DigestMd5Exchange& exchange, const StringBuffer& finalBase64, LogBase& log) {
    LogContextExitor ctx(log, "verifyRspAuth");
    DataBuffer decoded;
    ContentCoding::decodeBase64ToDb(finalBase64.getString(), finalBase64.getSize(), decoded);
    StringBuffer text, name, value, got;
    text.appendN(reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    text.split(parts, ',', true, true);
    for (int i = 0; i < parts.getSize(); ++i) {
        const StringBuffer* part = parts.sbAt(i);
        if (!part) continue;
        part->splitAttrValue(name, value, true);
        if (name.equals("rspauth")) got.setString(value);
    }
    if (got.getSize() == 0 || exchange.m_ha1.getSize() == 0) {
        log.LogError("The server's final DIGEST-MD5 message has no rspauth value.");
        return false;
    }
    // The server proves its knowledge of the password with A2 = ":" uri.
    StringBuffer a2, ha2, expected;
    a2.appendChar(':');
    a2.append(exchange.m_digestUri);
    md5Hex(a2, ha2);
    responseValue(exchange.m_ha1, exchange, ha2, expected);
    got.toLowerCase();
    if (got.getSize() != expected.getSize() ||
        !lvConstTimeEquals(got.getString(), expected.getString(), got.getSize())) {
        log.LogError("The server's DIGEST-MD5 rspauth value is wrong: it does not know the password.");
        return false;
    }
    return true;
}
