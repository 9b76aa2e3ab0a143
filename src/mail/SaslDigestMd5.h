// The client side of the DIGEST-MD5 SASL mechanism (RFC 2831), shared by the
// SMTP and IMAP clients: the response to the server's challenge, and the
// check of the server's final rspauth value, which proves that the server
// knew the password too.
#pragma once

#include "core/StringBuffer.h"

class LogBase;

// What one exchange must remember between the response and the server's
// rspauth. HA1 is derived from the password: wiped with the object.
class DigestMd5Exchange {
public:
    DigestMd5Exchange() { m_ha1.setSecureBuf(true); }
    StringBuffer m_ha1;
    StringBuffer m_nonce;
    StringBuffer m_cnonce;
    StringBuffer m_qop;
    StringBuffer m_digestUri;
};

// The directives of a challenge that the response uses; names are
// case-sensitive and a later occurrence replaces an earlier one.
struct DigestMd5Challenge {
    StringBuffer realm;
    StringBuffer qop;
    StringBuffer nonce;
    StringBuffer algorithm;
    StringBuffer charset;

    // Splits the decoded challenge text at commas outside double quotes.
    void parse(const StringBuffer& text, LogBase& log);
};

class _lvDigestMD5 {
public:
    _lvDigestMD5() {}
    virtual ~_lvDigestMD5() {}

    // Replaces out with the response directives (not base64) for the
    // base64 challenge. The service "imap" gets the digest URI "imap/" and
    // the realm; another service the realm alone. Of a qop list, "auth" is
    // chosen: the only protection this client speaks. exchange (may be null)
    // receives what verifyRspAuth needs.
    static void digestMd5(const StringBuffer& username, const StringBuffer& password, const char* method,
                          const char* service, const StringBuffer& challengeBase64, StringBuffer& out,
                          DigestMd5Exchange* exchange, LogBase& log);

    // Checks the server's final message (base64 of "rspauth=<hex>") against
    // the value the password gives; false, logged, when it is missing or
    // differs.
    static bool verifyRspAuth(const DigestMd5Exchange& exchange, const StringBuffer& finalBase64, LogBase& log);
};
