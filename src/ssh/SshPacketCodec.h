// The binary packet protocol (RFC 4253 section 6) in one direction: the
// framing, padding, encryption (AES-CTR; the CBC modes of AES, Twofish,
// Blowfish and 3DES; arcfour as RFC 4345 runs it; AES-GCM as RFC 5647 and
// the "@openssh.com" variant frame it; ChaCha20-Poly1305 in OpenSSH's
// construction) and the MAC (before or after encryption), with the
// sequence number that the MACs and nonces count. The reader takes bytes as
// they come and gives whole payloads.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "crypto/AesCore.h"
#include "crypto/_lvCryptContext.h"
#include "crypto/_lvSymSettings.h"

class LogBase;
class _lvCrypt;
struct SshCipherInfo;
struct SshMacInfo;

// The largest payload this side sends.
constexpr uint32_t kSshMaxPacket = 256 * 1024;
// The largest packet_length accepted from the peer: 32 KiB of channel data
// and room for the headers; this bounds the memory of one packet.
constexpr uint32_t kSshMaxPacketLength = 36864;

// The keys of one direction, as the key exchange derives them.
struct SshDirectionKeys {
    SshDirectionKeys() {
        key.setSecure(true);
        iv.setSecure(true);
        macKey.setSecure(true);
    }
    const SshCipherInfo* cipher = nullptr;
    const SshMacInfo* mac = nullptr;
    DataBuffer key, iv, macKey;
};

class SshPacketProtection {
public:
    SshPacketProtection();
    ~SshPacketProtection();
    SshPacketProtection(const SshPacketProtection&) = delete;
    SshPacketProtection& operator=(const SshPacketProtection&) = delete;

    // Replaces the protection (the plain one when keys.cipher is null).
    bool setKeys(const SshDirectionKeys& keys, bool encrypt, LogBase& log);
    unsigned blockSize() const;
    // The length field is outside the cipher blocks and read as a 4-byte
    // header: in the clear (encrypt-then-MAC, GCM) or under its own key
    // (ChaCha20-Poly1305).
    bool lengthOutsideBlocks() const;
    bool isChaCha() const;
    unsigned tagLen() const;
    bool isAead() const;

    // Encrypts or decrypts n bytes (whole blocks) in place; the cipher
    // state runs on from call to call.
    bool crypt(unsigned char* data, unsigned n, LogBase& log);
    // HMAC over the sequence number and the bytes.
    bool mac(uint32_t seq, const unsigned char* data, unsigned n, unsigned char* out, LogBase& log);
    // AES-GCM with the 4-byte length as additional data; the nonce's
    // invocation counter steps after each packet.
    bool gcmSeal(const unsigned char* aad4, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log);
    bool gcmOpen(const unsigned char* aad4, const unsigned char* in, unsigned n, const unsigned char* tag,
                 DataBuffer& out, LogBase& log);
    // ChaCha20-Poly1305 with the packet's sequence number as nonce: the
    // length under the second key half, the rest under the first, the tag
    // over both ciphertexts.
    void chachaLength(uint32_t seq, const unsigned char in[4], unsigned char out[4]);
    bool chachaSeal(uint32_t seq, const unsigned char* packet, unsigned n, DataBuffer& out);
    bool chachaOpen(uint32_t seq, const unsigned char* packet, unsigned n, const unsigned char* tag, DataBuffer& out);

private:
    void wipe();
    void stepGcmNonce();

    const SshCipherInfo* m_cipher;
    const SshMacInfo* m_mac;
    bool m_encrypt = true;
    // The CBC and arcfour ciphers.
    std::unique_ptr<_lvCrypt> m_engine;
    _lvCryptContext m_engineCtx;
    _lvSymSettings m_engineSettings;
    AesKeySchedule m_aes;
    unsigned char m_counter[16];
    DataBuffer m_macKey;
    std::unique_ptr<_lvCrypt> m_gcm;
    _lvCryptContext m_gcmCtx;
    _lvSymSettings m_gcmSettings;
    unsigned char m_nonce[12];
    unsigned char m_chachaKeys[64];  // main key, then the length key
    DataBuffer m_scratch;
};

class SshPacketWriter {
public:
    SshPacketWriter() {}
    // Appends the packet carrying the payload to wire and counts it.
    bool seal(const DataBuffer& payload, DataBuffer& wire, LogBase& log);
    bool setKeys(const SshDirectionKeys& keys, LogBase& log) {
        m_bytes = m_packets = 0;
        return m_prot.setKeys(keys, true, log);
    }
    uint32_t sequence() const { return m_seq; }
    void resetSequence() { m_seq = 0; }
    // Traffic under the current keys.
    uint64_t bytesSinceKeys() const { return m_bytes; }
    uint64_t packetsSinceKeys() const { return m_packets; }
    unsigned blockSize() const { return m_prot.blockSize(); }

private:
    SshPacketProtection m_prot;
    uint32_t m_seq = 0;
    uint64_t m_bytes = 0;
    uint64_t m_packets = 0;
    DataBuffer m_work;
};

class SshPacketReader {
public:
    enum Result { kNeedMore, kPacket, kFailed };
    // What went wrong, for the DISCONNECT reason and the tests.
    enum Fault { kNoFault, kBadLength, kBadPadding, kBadMac };

    SshPacketReader() { m_pending.setSecure(true); }
    // Bytes from the peer, appended to those not yet used.
    bool feed(const unsigned char* data, unsigned n) { return m_pending.append(data, n); }
    // kPacket with the next payload; kNeedMore with the count of bytes
    // still missing; kFailed (logged, fault() set) on a malformed packet,
    // after which the reader stays failed.
    Result next(DataBuffer& payload, unsigned& need, LogBase& log);
    bool setKeys(const SshDirectionKeys& keys, LogBase& log);
    uint32_t sequence() const { return m_seq; }
    void resetSequence() { m_seq = 0; }
    // Traffic under the current keys.
    uint64_t bytesSinceKeys() const { return m_bytes; }
    uint64_t packetsSinceKeys() const { return m_packets; }
    Fault fault() const { return m_fault; }
    // Back to a new connection: no protection, sequence 0, nothing pending.
    void reset();
    unsigned headerSize() const;
    bool hasPending() const { return m_pending.getSize() > 0; }

private:
    Result fail(Fault f, const char* why, LogBase& log);

    SshPacketProtection m_prot;
    DataBuffer m_pending;
    DataBuffer m_work;
    uint32_t m_seq = 0;
    uint64_t m_bytes = 0;
    uint64_t m_packets = 0;
    bool m_haveHeader = false;
    uint32_t m_packetLen = 0;
    Fault m_fault = kNoFault;
};
