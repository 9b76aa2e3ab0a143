// The algorithms of the SSH transport and their numbers: key exchange
// methods, host-key algorithms, ciphers, MACs and compression, each with
// the id the transport stores, and what the packet code needs to run it.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

// How a key exchange computes its shared secret.
enum class SshKexKind { kCurve25519, kEcdh, kDhGroup, kDhGroupExchange };
enum class SshCipherKind { kNone, kAesCtr, kBlockCbc, kArcfour, kAesGcm, kChaChaPoly };

// The transport's cipher numbers.
namespace sshcipher {
enum : int {
    kAes256Cbc = 1,
    kAes128Cbc = 2,
    kTwofish256Cbc = 3,
    kTwofish128Cbc = 4,
    kBlowfishCbc = 5,
    kTripleDesCbc = 6,
    kArcfour128 = 7,
    kArcfour256 = 8,
    kAes256Ctr = 9,
    kAes128Ctr = 10,
    kAes192Ctr = 11,
    kAes192Cbc = 12,
    kChaCha20Poly1305 = 13,
    kAes256Gcm = 14,
    kAes128Gcm = 15,
};
}  // namespace sshcipher

// The hash of a key exchange, by its kexHashAlg number.
namespace sshkexhash {
enum : int { kSha1 = 1, kSha256 = 2, kSha384 = 3, kSha512 = 4 };
}  // namespace sshkexhash

struct SshKexInfo {
    const char* name;
    int keyAlg;      // the transport's m_keyAlg
    int kexHashAlg;  // 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512
    SshKexKind kind;
    int group;  // the Oakley group of kDhGroup, the curve bits of kEcdh
};

struct SshHostKeyInfo {
    const char* name;
    int id;
};

struct SshCipherInfo {
    const char* name;
    int id;
    SshCipherKind kind;
    int engine;  // the _lvCrypt cipher of the CBC and arcfour kinds
    unsigned keyLen;
    unsigned ivLen;
    unsigned blockSize;  // the padding unit
};

struct SshMacInfo {
    const char* name;
    int id;
    int hashId;
    unsigned keyLen;
    unsigned macLen;
    bool encryptThenMac;
};

namespace sshalg {
// Lookups by name without regard to letter case; null for unknown names.
const SshKexInfo* findKex(const char* name);
const SshHostKeyInfo* findHostKey(const char* name);
const SshCipherInfo* findCipher(const char* name);
const SshMacInfo* findMac(const char* name);
const SshCipherInfo* cipherById(int id);
const SshMacInfo* macById(int id);
// The cipher of a connection before its first key exchange.
const SshCipherInfo& noCipher();
// The hash of a kex hash number (1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512).
int kexHashId(int kexHashAlg);
// Key and MAC byte counts of a MAC id; 0 outside the table.
unsigned macKeySizeInBytes(int id);
unsigned macDigestSizeInBytes(int id);

// Marker names in the kex list (not key exchange methods).
constexpr const char* kStrictKexClient = "kex-strict-c-v00@openssh.com";
constexpr const char* kStrictKexServer = "kex-strict-s-v00@openssh.com";

}  // namespace sshalg

// What one key exchange settled on.
struct SshNegotiated {
    const SshKexInfo* kex = nullptr;
    StringBuffer hostKeyAlg;
    // Null for the "none" cipher.
    const SshCipherInfo* cipherC2S = nullptr;
    const SshCipherInfo* cipherS2C = nullptr;
    // Null with an AEAD cipher (its tag is the MAC) and for "none".
    const SshMacInfo* macC2S = nullptr;
    const SshMacInfo* macS2C = nullptr;
    // 0 none, 1 "zlib", 2 "zlib@openssh.com".
    int compC2S = 0;
    int compS2C = 0;
    bool strictKex = false;
    // The server's guess that follows its KEXINIT is wrong and is dropped.
    bool dropGuessedPacket = false;
};
