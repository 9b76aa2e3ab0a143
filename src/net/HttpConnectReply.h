// What the CONNECT client needs of an HTTP proxy's reply header (and the
// small poster of the HTTP engine of a reply): the status, the body framing,
// the content type and the authentication schemes offered. Pure parsing of
// outside bytes, kept apart so it can be tested and fuzzed alone.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "net/HttpDigestAuth.h"

class HttpConnectReply {
public:
    // Parses a header block (status line, fields, empty line). False when
    // the status line is not "HTTP/<digit>.<digit> NNN".
    bool parse(const char* text, unsigned n);

    bool isSuccess() const { return m_status >= 200 && m_status <= 299; }

    int m_status = 0;
    StringBuffer m_statusLine;
    bool m_chunked = false;
    // -1 when there is no Content-Length or it is not a number.
    int64_t m_contentLength = -1;
    StringBuffer m_contentType;
    bool m_offersBasic = false;
    bool m_offersNtlm = false;
    bool m_offersNegotiate = false;
    // The strongest Digest challenge this client can answer.
    bool m_offersDigest = false;
    HttpDigestChallenge m_digest;
    // The Base64 challenge of a "Proxy-Authenticate: NTLM <challenge>".
    StringBuffer m_ntlmChallenge;
    // Proxies whose NTLM exchange needs a fresh connection for the tunnel.
    bool m_needsReconnect = false;
};

// Parses a chunk-size line (hex digits, optional extensions after ';').
// False for no digits or a value above maxSize.
bool parseChunkSizeLine(const char* text, unsigned n, uint32_t maxSize, uint32_t& size);
