// Digest access authentication answers (RFC 7616, which keeps RFC 2617's
// MD5 forms): MD5 and SHA-256 and their -sess variants, qop "auth" or none.
// An algorithm or qop it does not compute is refused, never answered under
// another name.
#pragma once

#include "core/StringBuffer.h"

class HttpAuthChallenge;
class LogBase;

class HttpDigestMd5 {
public:
    virtual ~HttpDigestMd5() {}

    // The Authorization value for a Digest challenge; false, logged, when
    // the challenge cannot be answered.
    static bool calculateResponseHdr(const char* login, const char* password, const char* verb, const char* uri,
                                     const HttpAuthChallenge& challenge, StringBuffer& out, LogBase& log);
    // The same for the text of a WWW-Authenticate value; the Digest
    // challenge among those it holds is the one answered.
    static bool calculateResponseHdr(const char* login, const char* password, const char* verb, const char* uri,
                                     const char* challengeText, StringBuffer& out, LogBase& log);

    // The hash of the named algorithm ("MD5", "SHA-256", with or without
    // "-sess"): its id, or 0 when not computed here.
    static int digestHashId(const StringBuffer& algorithm, bool& session);
    // HA1 and the response as lower-case hex (RFC 7616 section 3.4.1/2).
    static void digestCalcHA1(int hashId, bool session, const char* login, const char* realm, const char* password,
                              const char* nonce, const char* cnonce, StringBuffer& out);
    static void digestCalcResponse(int hashId, const StringBuffer& ha1, const char* nonce, const char* nc,
                                   const char* cnonce, const char* qop, const char* verb, const char* uri,
                                   StringBuffer& out);
    // Lower-case hex of a digest.
    static void CvtHex(const unsigned char* digest, unsigned n, StringBuffer& out);
};
