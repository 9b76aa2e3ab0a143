// Recognising the form of a key given as bytes or text.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "keys/KeyEncoding.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"

bool _lvPublicKey::loadAnyString(bool wantPrivate, XString& text, LogBase& log) {
    XString none;
    none.setFromUtf8(kNullPassword);
    return loadAnyStringPw(wantPrivate, text, none, log);
}

bool _lvPublicKey::loadAnyStringPw(bool wantPrivate, XString& text, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "loadAnyString");
    StringBuffer& sb = text.getUtf8Sb();
    // The marks are tried in this order and the first hit decides, without falling back to another
    // form if that loader fails. The JWK and XML loaders take neither wantPrivate nor the
    // password, so a caller that needs a private key has to check the loaded key itself.
    if (sb.containsSubstring("\"kty\"")) return loadJwk(sb, log);
    if (sb.containsSubstring("KeyValue") || sb.containsSubstring("<RSAPublicKey") ||
        sb.containsSubstring("<DSAPublicKey"))
        return loadAnyXml(sb, log);
    if (sb.containsSubstring("-----BEGIN") || sb.containsSubstring("---- BEGIN") ||
        sb.containsSubstring("PuTTY-User-Key-File") || sb.beginsWith("ssh-") || sb.beginsWith("ecdsa-"))
        return loadPemPw(wantPrivate, text, password, log);
    // Otherwise base64 of DER.
    DataBuffer der;
    der.setSecure(true);
    // Text of nothing but white space has no symbols to decode, hence the separate test for an
    // empty result.
    if (!keyenc::fromBase64(sb, der) || der.empty()) {
        log.LogError("The text is not a key in any known form.");
        return false;
    }
    return loadAnyDerPw(der, password, log);
}

bool _lvPublicKey::loadAnyFormat(bool wantPrivate, const DataBuffer& bytes, LogBase& log) {
    return loadAnyOptionalPw(wantPrivate, bytes, nullptr, log);
}

bool _lvPublicKey::loadAnyOptionalPw(bool wantPrivate, const DataBuffer& bytes, XString* password, LogBase& log) {
    LogContextExitor ctx(log, "loadAnyFormat");
    XString none;
    none.setFromUtf8(kNullPassword);
    // The loaders below take the password by reference, so a null pointer is replaced with
    // kNullPassword here.
    XString& pw = password ? *password : none;
    // DER starts with a SEQUENCE (or, for a raw Ed25519 key, an OCTET
    // STRING); anything else is taken as text.
    const unsigned char first = bytes.byteAt(0);
    const unsigned n = bytes.getSize();
    // The 34 bytes are a tag, a length byte and 32 bytes of content. Inputs of exactly 32, 48 or
    // 66 bytes go to the DER loader whatever their first byte is.
    if (first == 0x30 || (first == 0x04 && n == 34) || n == 32 || n == 48 || n == 66)
        return loadAnyDerPw(bytes, pw, log);
    XString text;
    text.setSecureX(true);
    DataBuffer copy;
    copy.setSecure(true);
    // The input is const, so the text is built from a copy, which is marked secure because it may
    // hold a private key.
    copy.append(bytes);
    text.takeFromUtf8Db(copy);
    return loadAnyStringPw(wantPrivate, text, pw, log);
}
