// One key exchange of the client (RFC 4253 section 8, RFC 4419, RFC 5656,
// RFC 8731, RFC 8268): the ephemeral key, the server's group (group
// exchange) and reply, the shared secret, the exchange hash and the keys
// derived from it (RFC 4253 section 7.2).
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

// The sizes a key exchange asks for: our Diffie-Hellman exponent is
// 8 x numBits bits, and pbits is the group size a group exchange requests.
struct SshKexSizes {
    unsigned numBits;
    unsigned pbits;
};

class SshKeyExchange {
public:
    // Group exchange requests in the range [kGexMin, kGexMax] bits and
    // refuses a group below kGexFloor.
    static constexpr unsigned kGexMin = 1024;
    static constexpr unsigned kGexMax = 8192;
    static constexpr unsigned kGexFloor = 2048;

    // oldGexRequest: ask for a group with the one-number request.
    SshKeyExchange(const SshKexInfo& kex, const SshKexSizes& sizes, bool oldGexRequest);
    ~SshKeyExchange();
    SshKeyExchange(const SshKeyExchange&) = delete;
    SshKeyExchange& operator=(const SshKeyExchange&) = delete;

    // The sizes for the outgoing cipher id and the kex hash number.
    static SshKexSizes calcKeyExchangeNumBits(int outCipherId, int kexHashAlg);

    // The first message: KEXDH_INIT / KEX_ECDH_INIT with a fresh ephemeral
    // key, or the group request of a group exchange.
    bool makeInit(DataBuffer& payload, LogBase& log);
    bool isGroupExchange() const { return m_kex.kind == SshKexKind::kDhGroupExchange; }
    // Logs the method's group or curve and the hash of the exchange.
    void logMethod(LogBase& log) const;
    // Group exchange: takes the server's KEX_DH_GEX_GROUP (checked: the
    // size within what was asked and at least kGexFloor bits, 1 < g < p-1)
    // and makes KEX_DH_GEX_INIT.
    bool processGroup(const DataBuffer& group, DataBuffer& init, LogBase& log);
    // The message number of the server's reply.
    unsigned char replyType() const { return isGroupExchange() ? 33 : 31; }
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
    bool makeDhPublic(LogBase& log);
    bool derive(const DataBuffer& sessionId, char letter, unsigned n, DataBuffer& out, LogBase& log);
    void wipe();
    bool usesDh() const { return m_kex.kind == SshKexKind::kDhGroup || isGroupExchange(); }

    const SshKexInfo& m_kex;
    SshKexSizes m_sizes;
    bool m_oldGexRequest;
    int m_hashId;
    unsigned char m_x25519Private[32];
    DataBuffer m_clientPublic;
    _lvEccKey m_ecc;
    LumvekDh m_dh;
    DataBuffer m_sharedMpint;  // K as an mpint, length prefix included
    DataBuffer m_hostKey, m_signature, m_hash;
};
