// HTTP Digest access authentication (RFC 7616, with the RFC 2069 form when
// the challenge names no qop): a challenge's parameters and the answer to
// it. MD5 and SHA-256, each also in its "-sess" form.
#pragma once

#include "core/StringBuffer.h"

class LogBase;

class HttpDigestChallenge {
public:
    // The auth-params that follow "Digest" in a WWW- or Proxy-Authenticate
    // value; stops at the next challenge of the same field. False when the
    // realm or the nonce is missing, or the text is malformed.
    bool parse(const char* b, const char* e);
    // 0 when this client cannot answer it, else higher for stronger hashes.
    int strength() const;
    // The credentials value for one request: "Digest username=...". The
    // cnonce is the client's random text; nc counts the uses of the nonce.
    bool answer(const char* method, const char* uri, const char* user, const char* password, const char* cnonce,
                unsigned nc, StringBuffer& out, LogBase& log) const;

    StringBuffer m_realm;
    StringBuffer m_nonce;
    StringBuffer m_opaque;
    bool m_hasOpaque = false;
    StringBuffer m_algorithm;  // as the challenge wrote it; empty means MD5
    StringBuffer m_qop;        // the offered list, comma-separated
    bool m_stale = false;
};
