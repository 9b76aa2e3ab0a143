// The hash registry: every hash algorithm of the library has a small integer
// id, and these functions turn ids into names, digest lengths and object
// identifiers and back, parse the spellings of hash names that users and
// protocols supply, and hash bytes by id.
//
// An id or name without an algorithm is an error: the hashing functions
// then fail and write nothing, and the name parser answers kUnknownHash;
// nothing falls back to SHA-1 in silence.
#pragma once

#include <cstdint>
#include <variant>

#include "core/DataBuffer.h"
#include "crypto/Blake2b.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"
#include "crypto/ZipCRC.h"

class LogBase;
class ProgressMonitor;
class StringBuffer;
class _lvBufferSet;
class _lvDataSource;

class _lvHash {
public:
    enum : int {
        kNone = 0,
        kSha1 = 1,
        kSha384 = 2,
        kSha512 = 3,
        kMd2 = 4,
        kMd5 = 5,
        kHaval = 6,
        kSha256 = 7,
        kMd4 = 8,
        kRipemd128 = 9,
        kRipemd160 = 10,
        kRipemd256 = 11,
        kRipemd320 = 12,
        kGost = 13,
        kSha1_96 = 15,
        kSslShaMd5 = 16,
        kSha256TreeHash = 17,
        kSha256TreeCombine = 18,
        kSha3_224 = 19,
        kSha3_256 = 20,
        kSha3_384 = 21,
        kSha3_512 = 22,
        kBlake2b128 = 23,
        kBlake2b224 = 24,
        kBlake2b256 = 25,
        kBlake2b384 = 26,
        kBlake2b512 = 27,
        kCrc32 = 28,
        kCrc8 = 29,
        kSha224 = 30,
        // hashId's answer for a name it does not know.
        kUnknownHash = -1,
    };
    static constexpr unsigned kMaxDigestLen = 64;

    virtual ~_lvHash() {}

    // ---- Names, lengths and identifiers ----

    // The display name ("SHA-256"); "None" for 0, 14 and ids outside the table.
    static void hashName(int id, StringBuffer& out);
    // The display name without hyphens ("SHA256").
    static void hashNameNoHyphen(int id, StringBuffer& out);
    // The digest length in bytes; 16 for 0, 14 and ids outside the table.
    static unsigned hashLen(int id);
    // The input block length in bytes that HMAC pads the key to (RFC 2104's
    // B): 64 for the SHA-1/SHA-256/MD4/MD5/RIPEMD family, 128 for SHA-384,
    // SHA-512, BLAKE2b and HAVAL, 16 for MD2, the rate for SHA-3; 0 for ids
    // without an algorithm.
    static unsigned blockLen(int id);
    // True when the registry can compute the id.
    static bool isComputable(int id);
    // Logs the display name under "hashAlg".
    static void logHashName(int id, LogBase& log);

    // The id whose DigestInfo OID equals the dotted text exactly; 0 when none.
    static int oidToHashAlg(const StringBuffer& dottedOid);
    // The dotted OID of an id (the DigestInfo OIDs and GOST's); null when
    // the id has none.
    static const char* hashOidText(int id);
    // Clears out, parses the name with hashId and writes that id's dotted
    // OID; false for "none", unknown names and ids without an OID.
    static bool hashNameToOid(const char* name, StringBuffer& out);

    // The lenient name parser: case, blanks, hyphens, underscores and
    // "digest" are ignored ("SHA-256", "sha_256" and "Sha256Digest" are 7).
    // "none" is 0; a name it does not know (the empty name included) is
    // kUnknownHash.
    static int hashId(const char* name);

    // ---- Hashing ----

    // One-shot digest of a byte range: writes exactly hashLen(id) bytes (a
    // null data pointer is the empty message). False, writing nothing, when
    // out is null, the id has no algorithm, or the id is 18 and the length
    // is 0 or not a multiple of 32.
    static bool doHash(const void* data, unsigned len, int id, unsigned char* out);
    // The same, appended; false, appending nothing, when the buffer cannot
    // grow or nothing can be computed.
    static bool doHash(const void* data, unsigned len, int id, DataBuffer& out);
    // The digest of the set's ranges in order as one message (empty ranges
    // skipped), hashLen(id) bytes; fails, logged, as doHash does.
    static bool doHashBs(const _lvBufferSet& set, int id, unsigned char* out, LogBase& log);
    // Reads the source to its end and appends hashLen(id) digest bytes to
    // out; copy (may be null) receives every byte read. Only the ids with a
    // streaming form over a source (1 to 5, 7 to 12, 15, 17, 19 to 22) are
    // accepted. False, out unchanged, for any other id, a failed read or an
    // abort from the monitor.
    static bool hashDataSource(_lvDataSource& src, int id, DataBuffer* copy, DataBuffer& out, ProgressMonitor* pm,
                               LogBase& log);

    // A digest the platform computes for the one-shot SHA-1 and SHA-2 forms
    // above (ids 1, 2, 3 and 7), asked first once registered; false lets
    // the library's own hash run. The Windows build registers CNG's when
    // the library loads. Answers the one it replaces (null: none).
    using SystemDigest = bool (*)(int id, const _lvBufferSet& parts, unsigned char* out);
    static SystemDigest registerSystemDigest(SystemDigest digest);
};

// A running digest of any computable registry id, fed in pieces. One object
// hashes one message: begin, update any number of times, finish.
class _lvHashStream {
public:
    _lvHashStream() {}

    // False (and the stream unusable) for ids the registry cannot compute.
    bool begin(int id);
    // Null data or a length of 0 adds nothing.
    void update(const void* data, unsigned len);
    // Writes digestLen() bytes; false, writing nothing, when out is null, the
    // stream was not begun, or (id 18) the input is not whole 32-byte hashes.
    bool finish(unsigned char* out);
    unsigned digestLen() const { return _lvHash::hashLen(m_id); }
    int id() const { return m_id; }

private:
    struct Crc8 {
        unsigned char reg = 0;
    };
    struct Sha3 {
        _lvSha3 state;
        uint8_t rateLanes;
    };
    // The tree combination needs its whole input.
    struct TreeCombine {
        DataBuffer hashes;
    };

    int m_id = _lvHash::kNone;
    std::variant<std::monostate, _lvSha1, _lvSha2, Sha3, _lvMd2, _lvMd4, _lvMd5, Ripemd128, Ripemd160, Ripemd256,
                 Ripemd320, _lvBlake2b, _lvSha256TreeHash, TreeCombine, ZipCRC, Crc8>
        m_engine;
};

// CRC-8 with polynomial 0x07, MSB first, preset 0, no final XOR (the
// CRC-8/SMBUS parameters): registry id 29.
class _lvCrc8 {
public:
    virtual ~_lvCrc8() {}
    // Writes the CRC of the bytes to *out; nothing when out is null.
    static void calc_crc8(const unsigned char* data, unsigned len, unsigned char* out);
    // Continues a register over the bytes.
    static unsigned char update(unsigned char reg, const unsigned char* data, unsigned len);
};
