// One key exchange of the client (RFC 4253 section 8, RFC 5656, RFC 8731,
// RFC 8268): the ephemeral key, the server's reply, the shared secret, the
// exchange hash and the keys derived from it (RFC 4253 section 7.2).
#pragma once

#include "core/DataBuffer.h"
#include "pubkey/EccKey.h"
#include "pubkey/LumvekDh.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshPacketCodec.h"

class LogBase;

// What the exchange hash covers besides the key exchange's own values.
struct SshHashContext {
    const StringBuffer* clientIdent;  // without CR LF
    const StringBuffer* serverIdent;
    const DataBuffer* clientKexInit;  // whole payloads
    const DataBuffer* serverKexInit;
};

class SshKeyExchange {
public:
    explicit SshKeyExchange(SshKexKind kind);
    ~SshKeyExchange();
    SshKeyExchange(const SshKeyExchange&) = delete;
    SshKeyExchange& operator=(const SshKeyExchange&) = delete;

    // The KEXDH_INIT / KEX_ECDH_INIT payload with a fresh ephemeral key.
    bool makeInit(DataBuffer& payload, LogBase& log);
    // Parses the reply, computes the shared secret and the exchange hash.
    // The caller checks the signature over exchangeHash() with the host key.
    bool processReply(const DataBuffer& reply, const SshHashContext& hc, LogBase& log);
    const DataBuffer& hostKeyBlob() const { return m_hostKey; }
    const DataBuffer& signature() const { return m_signature; }
    const DataBuffer& exchangeHash() const { return m_hash; }
    // The keys of both directions for the negotiated algorithms; the
    // session id is the first exchange's hash. hmacBug: the server keys
    // "hmac-sha1" with 16 bytes only.
    bool deriveKeys(const DataBuffer& sessionId, const SshNegotiated& alg, bool hmacBug, SshDirectionKeys& c2s,
                    SshDirectionKeys& s2c, LogBase& log);

private:
    bool derive(const DataBuffer& sessionId, char letter, unsigned n, DataBuffer& out, LogBase& log);
    void wipe();

    SshKexKind m_kind;
    int m_hashId;
    unsigned char m_x25519Private[32];
    DataBuffer m_clientPublic;
    _lvEccKey m_ecc;
    LumvekDh m_dh;
    DataBuffer m_sharedMpint;  // K as an mpint, length prefix included
    DataBuffer m_hostKey, m_signature, m_hash;
};
