// Key derivation of TLS 1.0 to 1.2 (RFC 2246, RFC 5246, RFC 7627) and the
// building blocks of the TLS 1.3 key schedule (RFC 8446 section 7.1). Every
// output that is a secret comes back in a secure buffer.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class TlsPrf {
public:
    // P_hash of RFC 5246 section 5 with HMAC over the hash id, outLen bytes
    // appended to out.
    static bool pHash(int hashId, const unsigned char* secret, unsigned secretLen, const DataBuffer& seed,
                      unsigned outLen, DataBuffer& out, LogBase& log);
    // The PRF of the version: minor 3 P_hash with prfHashId (7 SHA-256 or 2
    // SHA-384); minors 1 and 2 the MD5 and SHA-1 PRF of RFC 2246. Out is
    // replaced.
    static bool prf(int minor, int prfHashId, const unsigned char* secret, unsigned secretLen, const char* label,
                    const unsigned char* seed, unsigned seedLen, unsigned outLen, DataBuffer& out, LogBase& log);

    // The 48-byte master secret; with a session hash (extended master
    // secret, RFC 7627) it replaces the randoms.
    static bool masterSecret(int minor, int prfHashId, const DataBuffer& preMaster, const unsigned char* clientRandom,
                             const unsigned char* serverRandom, const DataBuffer* sessionHash, DataBuffer& out,
                             LogBase& log);
    // The session hash of RFC 7627: the transcript's hash (TLS 1.2), or its
    // MD5 followed by its SHA-1.
    static bool sessionHash(int minor, int prfHashId, const unsigned char* transcript, unsigned n, DataBuffer& out);
    // The key block (server random first in the seed).
    static bool keyBlock(int minor, int prfHashId, const DataBuffer& master, const unsigned char* clientRandom,
                         const unsigned char* serverRandom, unsigned outLen, DataBuffer& out, LogBase& log);
    // Finished verify data over the transcript span, 12 bytes.
    static bool finishedVerifyData(int minor, int prfHashId, const DataBuffer& master, bool clientFinished,
                                   const unsigned char* transcript, unsigned n, DataBuffer& out, LogBase& log);
};

class Tls13KeySchedule {
public:
    // HKDF-Extract (RFC 5869); a null or empty salt is hashLen zero bytes,
    // and so is an empty input key. Out is replaced.
    static bool hkdfExtract(int hashId, const unsigned char* salt, unsigned saltLen, const unsigned char* ikm,
                            unsigned ikmLen, DataBuffer& out, LogBase& log);
    // HKDF-Expand (RFC 5869) to outLen bytes (at most 255 blocks). Out is
    // replaced.
    static bool hkdfExpand(int hashId, const DataBuffer& prk, const unsigned char* info, unsigned infoLen,
                           unsigned outLen, DataBuffer& out, LogBase& log);
    // HKDF-Expand-Label with the "tls13 " prefix; a label of at most 249
    // bytes and a context of at most 255.
    static bool expandLabel(int hashId, const DataBuffer& secret, const char* label, const unsigned char* context,
                            unsigned contextLen, unsigned outLen, DataBuffer& out, LogBase& log);
    // Derive-Secret: expandLabel with the hash of the messages as context.
    static bool deriveSecret(int hashId, const DataBuffer& secret, const char* label, const unsigned char* messages,
                             unsigned n, DataBuffer& out, LogBase& log);
    // The next stage's secret: HKDF-Extract(Derive-Secret(secret,
    // "derived", ""), ikm), with ikm hashLen zeros when empty.
    static bool nextStage(int hashId, const DataBuffer& secret, const DataBuffer& ikm, DataBuffer& out, LogBase& log);
    // Write key and IV of a traffic secret (RFC 8446 section 7.3).
    static bool trafficKeys(int hashId, const DataBuffer& trafficSecret, unsigned keyLen, DataBuffer& key,
                            DataBuffer& iv, LogBase& log);
    // The Finished key, and the verify data over the transcript hash.
    static bool finishedVerifyData(int hashId, const DataBuffer& trafficSecret, const unsigned char* transcript,
                                   unsigned n, DataBuffer& out, LogBase& log);
};
