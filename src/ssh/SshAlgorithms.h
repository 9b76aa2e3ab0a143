// The algorithms the transport offers, in order of preference, their
// properties, and the negotiation of RFC 4253 section 7.1: for each kind the
// first of the client's names that the server also lists.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;

enum class SshKexKind { kCurve25519, kEcdhP256, kDhGroup14 };
enum class SshCipherKind { kNone, kAesCtr, kAesGcm, kChaChaPoly };

struct SshKexInfo {
    const char* name;
    SshKexKind kind;
};

struct SshCipherInfo {
    const char* name;
    SshCipherKind kind;
    unsigned keyLen;
    unsigned ivLen;
    unsigned blockSize;
};

struct SshMacInfo {
    const char* name;
    int hashId;
    unsigned keyLen;
    unsigned macLen;
    bool encryptThenMac;
};

namespace sshalg {
const SshKexInfo* findKex(const char* name);
const SshCipherInfo* findCipher(const char* name);
const SshMacInfo* findMac(const char* name);
// The cipher of a connection before its first key exchange.
const SshCipherInfo& noCipher();
bool isHostKeyAlgorithm(const char* name);

// The comma-separated lists this client sends in its KEXINIT.
const char* kexList();
const char* hostKeyList();
const char* cipherList();
const char* macList();

// Marker names in the kex list (not key exchange methods).
constexpr const char* kStrictKexClient = "kex-strict-c-v00@openssh.com";
constexpr const char* kStrictKexServer = "kex-strict-s-v00@openssh.com";

// The first name of the client list that is also in the server list;
// false when none is.
bool chooseFirstCommon(const char* clientList, const StringBuffer& serverList, StringBuffer& out);
// True when the comma-separated list holds the name.
bool listContains(const StringBuffer& list, const char* name);
}  // namespace sshalg

// A peer's KEXINIT (RFC 4253 section 7.1), as parsed from its payload.
struct SshKexInitLists {
    StringBuffer kex, hostKey, cipherC2S, cipherS2C, macC2S, macS2C, compC2S, compS2C;
    bool firstKexPacketFollows = false;
    // Parses a whole KEXINIT payload (message number included); false with
    // a logged reason when a field is missing or runs past the end.
    bool parse(const DataBuffer& payload, LogBase& log);
};

// What one key exchange settled on.
struct SshNegotiated {
    const SshKexInfo* kex = nullptr;
    StringBuffer hostKeyAlg;
    const SshCipherInfo* cipherC2S = nullptr;
    const SshCipherInfo* cipherS2C = nullptr;
    // Null with an AEAD cipher, whose tag is the MAC.
    const SshMacInfo* macC2S = nullptr;
    const SshMacInfo* macS2C = nullptr;
    bool strictKex = false;
    bool negotiate(const SshKexInitLists& server, LogBase& log);
};
