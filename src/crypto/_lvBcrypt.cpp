/*
 * Computes bcrypt hash texts and bcrypt_pbkdf keys on one set of Blowfish tables, m_tables. Both
 * follow the same order: bf_initKey resets the tables, bf_eksKey mixes in salt and key, repeated
 * bf_keyCipher calls do the costly part, and bf_cipher encrypts a fixed text 64 times to give the
 * output. For hash texts, bzorar2 parses and decodes the salt text and passes the bytes to
 * do_bcrypt; bcryptVerify runs it again with the stored hash as the salt and compares the texts.
 * The tables are wiped after each finished computation.
 */
#include "crypto/_lvBcrypt.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/Sha2.h"
#include "crypto/_lvCryptBlowfish.h"
#include "core/LogBase.h"

namespace {

constexpr unsigned kSaltBytes = 16;
// 16 bytes are 128 bits; at 6 bits a character that takes 22 characters, the last one carrying
// only 2 bits of salt.
constexpr unsigned kSaltChars = 22;
// 23 bytes encode to 31 characters, which with the 7-character prefix and the 22 of the salt makes
// 60.
constexpr unsigned kHashBytes = 23;  // of the 24 encrypted, as OpenBSD writes them
// The P-array takes 18 words of 4 bytes, so key bytes after the 72nd would never be read.
constexpr unsigned kMaxKeyBytes = 72;
constexpr int kMinCost = 4;
constexpr int kMaxCost = 31;

constexpr char kRadix64[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// 0xFF for every character outside the alphabet.
struct Radix64Reverse {
    unsigned char value[128];
    constexpr Radix64Reverse() : value() {
        for (unsigned i = 0; i < 128; ++i) value[i] = 0xFF;
        for (unsigned i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kRadix64[i])] = static_cast<unsigned char>(i);
    }
};
constexpr Radix64Reverse kRadix64Reverse;

inline unsigned radix64Value(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 128 up, as in UTF-8 text, would index past the table; the cast above keeps a
    // signed char from going negative.
    return u < 128 ? kRadix64Reverse.value[u] : 0xFF;
}

// bcrypt's base64: its own alphabet, most significant bits first, no padding.
void b64_encode(const unsigned char* p, unsigned n, StringBuffer& out) {
    // Each group of three bytes gives four characters; a last group of one byte gives two and of
    // two bytes three. The single byte 0xFF splits into 63 and 48, which is "9u".
    for (unsigned i = 0; i < n; i += 3) {
        const unsigned b0 = p[i], b1 = i + 1 < n ? p[i + 1] : 0, b2 = i + 2 < n ? p[i + 2] : 0;
        out.appendChar(kRadix64[b0 >> 2]);
        out.appendChar(kRadix64[((b0 & 0x03) << 4) | (b1 >> 4)]);
        if (i + 1 < n) out.appendChar(kRadix64[((b1 & 0x0F) << 2) | (b2 >> 6)]);
        if (i + 2 < n) out.appendChar(kRadix64[b2 & 0x3F]);
    }
}

// Decodes up to `max` bytes from the text, stopping at the first character
// outside the alphabet; returns the number of bytes decoded.
unsigned b64_decode(const char* text, unsigned char* out, unsigned max) {
    unsigned n = 0;
    unsigned bits = 0, acc = 0;
    for (; n < max; ++text) {
        const unsigned v = radix64Value(*text);
        // The terminating NUL is outside the alphabet too, so a short text ends the loop here.
        if (v == 0xFF) break;
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<unsigned char>(acc >> bits);
            // Keeps only the bits not yet written out. For a 22-character salt the loop ends after
            // 16 bytes, and the last 4 of the 132 bits are dropped.
            acc &= (1u << bits) - 1;
        }
    }
    return n;
}

// Four bytes of the data, big-endian, cycling over it (Blowfish's key
// stream); pos carries the position from call to call.
inline uint32_t streamWord(const unsigned char* data, unsigned len, unsigned& pos) {
    // len must be at least 1, or the wrap test would never match and the reads would run on past
    // the data. A three-byte key "abc" yields "abca", then "bcab".
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word = (word << 8) | data[pos];
        if (++pos == len) pos = 0;
    }
    return word;
}

// The 18 words that an expansion XORs into the P-array: the stream starts at
// the first byte on every expansion, so they are the same every round.
void keyWords(const unsigned char* key, unsigned len, uint32_t words[18]) {
    unsigned pos = 0;
    for (int i = 0; i < 18; ++i) words[i] = streamWord(key, len, pos);
}

void appendCost(int cost, StringBuffer& out) {
    // The format has exactly two cost digits, so 5 becomes "05".
    if (cost >= 0 && cost <= 9) out.appendChar('0');
    out.append(cost);
}

}  // namespace

_lvBcrypt::_lvBcrypt() : m_maxCost(kMaxCost), m_tables() { m_versionPrefix.append("$2a$"); }

_lvBcrypt::~_lvBcrypt() { lvhash::secureZero(&m_tables, sizeof m_tables); }

// ---- Blowfish with bcrypt's key schedules ----

void _lvBcrypt::bf_initKey() {
    // The schedules change the tables in place, so each computation has to start again from the
    // initial values.
    std::memcpy(m_tables.p, _lvCryptBlowfish::bf_initial_P(), sizeof m_tables.p);
    std::memcpy(m_tables.s, _lvCryptBlowfish::bf_initial_S(), sizeof m_tables.s);
}

// Blowfish encryption of one block, unrolled here because bcrypt's key
// schedules are nothing but this: inlined into them it runs about a tenth
// faster than through the cipher's out-of-line block function.
void _lvBcrypt::bf_cipher(uint32_t& left, uint32_t& right) const {
    const uint32_t* p = m_tables.p;
    const BlowfishKeySchedule& t = m_tables;
    auto f = [&t](uint32_t x) {
        // The additions wrap modulo 2^32 and the XOR sits between them; regrouping them would
        // change the cipher.
        return ((t.s[0][x >> 24] + t.s[1][(x >> 16) & 0xFF]) ^ t.s[2][(x >> 8) & 0xFF]) + t.s[3][x & 0xFF];
    };
    // The halves are not swapped after each round; the lines below alternate between r and l
    // instead, and the crossed assignment at the end puts them in output order.
    uint32_t l = left ^ p[0], r = right;
    r ^= f(l) ^ p[1];
    l ^= f(r) ^ p[2];
    r ^= f(l) ^ p[3];
    l ^= f(r) ^ p[4];
    r ^= f(l) ^ p[5];
    l ^= f(r) ^ p[6];
    r ^= f(l) ^ p[7];
    l ^= f(r) ^ p[8];
    r ^= f(l) ^ p[9];
    l ^= f(r) ^ p[10];
    r ^= f(l) ^ p[11];
    l ^= f(r) ^ p[12];
    r ^= f(l) ^ p[13];
    l ^= f(r) ^ p[14];
    r ^= f(l) ^ p[15];
    l ^= f(r) ^ p[16];
    left = r ^ p[17];
    right = l;
}

void _lvBcrypt::bf_eksKey(const unsigned char* salt, unsigned int saltLen, const unsigned char* key,
                          unsigned int keyLen) {
    uint32_t words[18];
    keyWords(key, keyLen, words);
    // The whole key goes into the P-array before the first encryption, since every bf_cipher call
    // reads all 18 words.
    for (int i = 0; i < 18; ++i) m_tables.p[i] ^= words[i];
    lvhash::secureZero(words, sizeof words);
    // The salt position and the chained l and r run on from the P-array into the S-boxes without a
    // reset. The P-array uses 72 salt bytes, so with a salt of 16 or 64 bytes the first S-box
    // starts at salt byte 8.
    unsigned pos = 0;
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        l ^= streamWord(salt, saltLen, pos);
        r ^= streamWord(salt, saltLen, pos);
        bf_cipher(l, r);
        m_tables.p[i] = l;
        m_tables.p[i + 1] = r;
    }
    // Each encryption already uses the entries replaced before it, so boxes and entries must be
    // filled in this order.
    for (auto& box : m_tables.s) {
        for (int i = 0; i < 256; i += 2) {
            l ^= streamWord(salt, saltLen, pos);
            r ^= streamWord(salt, saltLen, pos);
            bf_cipher(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

// Same chain as bf_eksKey but with no salt mixed into the blocks. One call makes 9 encryptions for
// the P-array and 512 for the S-boxes, which is where the time of a hash goes.
void _lvBcrypt::bf_keyCipher(const uint32_t words[18]) {
    for (int i = 0; i < 18; ++i) m_tables.p[i] ^= words[i];
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        bf_cipher(l, r);
        m_tables.p[i] = l;
        m_tables.p[i + 1] = r;
    }
    for (auto& box : m_tables.s) {
        for (int i = 0; i < 256; i += 2) {
            bf_cipher(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

// ---- bcrypt ----

bool _lvBcrypt::do_bcrypt(const unsigned char* salt, unsigned int saltLen, const unsigned char* key,
                          unsigned int keyLen, int cost, unsigned char out[24], LogBase& log) {
    if (cost < kMinCost || cost > kMaxCost) {
        log.LogError("Number of rounds must be between 4 and 31 inclusive.");
        return false;
    }
    if (cost > m_maxCost) {
        log.LogError("The bcrypt cost is above the highest allowed.");
        log.LogDataLong("cost", cost);
        log.LogDataLong("maxCost", m_maxCost);
        return false;
    }
    // Also catches a salt text with a character outside the alphabet, because b64_decode then
    // returns fewer than 16 bytes.
    if (saltLen != kSaltBytes) {
        log.LogError("Salt must be 16 bytes.");
        return false;
    }
    bf_initKey();
    bf_eksKey(salt, saltLen, key, keyLen);
    uint32_t keyStream[18], saltStream[18];
    keyWords(key, keyLen, keyStream);
    keyWords(salt, saltLen, saltStream);
    // A cost of 10 gives 1024 rounds and so 2048 schedules. The key comes before the salt in each
    // round, and swapping them would give another hash.
    for (uint64_t round = 0, rounds = uint64_t(1) << cost; round < rounds; ++round) {
        bf_keyCipher(keyStream);
        bf_keyCipher(saltStream);
    }
    lvhash::secureZero(keyStream, sizeof keyStream);
    lvhash::secureZero(saltStream, sizeof saltStream);

    static const unsigned char kMagic[] = "OrpheanBeholderScryDoubt";
    uint32_t data[6];
    // The 24 characters form six big-endian words, that is three blocks, each encrypted 64 times
    // independently of the others.
    for (int i = 0; i < 6; ++i) data[i] = lvhash::loadBe32(kMagic + 4 * i);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 6; j += 2) bf_cipher(data[j], data[j + 1]);
    for (int i = 0; i < 6; ++i) lvhash::storeBe32(out + 4 * i, data[i]);
    lvhash::secureZero(data, sizeof data);
    // The early returns above leave before the tables are loaded, so only this path has key
    // material to wipe.
    lvhash::secureZero(&m_tables, sizeof m_tables);
    return true;
}

// The cost is written as given, without a range check; bzorar2 or do_bcrypt turns down a bad one
// when the salt is used.
bool _lvBcrypt::genSalt(int cost, StringBuffer& out, LogBase& log) {
    out.clear();
    unsigned char bytes[kSaltBytes];
    if (!LumvekRand::randomBytes(sizeof bytes, bytes)) {
        log.LogError("No random bytes for the bcrypt salt.");
        return false;
    }
    out.append(m_versionPrefix);
    appendCost(cost, out);
    out.appendChar('$');
    b64_encode(bytes, sizeof bytes, out);
    return true;
}

bool _lvBcrypt::bzorar2(const char* password, const char* salt, StringBuffer& out, LogBase& log) {
    out.clear();
    // A null salt counts as empty and fails the length test. Eight characters are enough for all
    // the fixed positions read before the full length check, the furthest being salt[6].
    const unsigned saltLen = salt ? unsigned(std::strlen(salt)) : 0;
    if (saltLen < 8) {
        log.LogError("salt is too short.");
        return false;
    }
    if (salt[0] != '$' || salt[1] != '2') {
        log.LogError("The salt version is invalid.  Must begin with $2");
        return false;
    }
    // Stays 0 for the plain "$2$" form, where the cost digits start at 3 and the salt at 6. With a
    // revision letter, as in "$2a$10$", they start at 4 and 7.
    char minor = 0;
    unsigned costPos = 3;
    if (salt[2] != '$') {
        minor = salt[2];
        if ((minor != 'a' && minor != 'b') || salt[3] != '$') {
            log.LogError("The salt revision version is invalid.  Must equal 'a' or 'b'");
            return false;
        }
        costPos = 4;
    }
    if (salt[costPos + 2] != '$') {
        log.LogError("The number of rounds is missing.");
        return false;
    }
    const char c0 = salt[costPos], c1 = salt[costPos + 1];
    // Anything but two digits becomes cost 0, which do_bcrypt refuses as below the minimum.
    const int cost = (c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9') ? (c0 - '0') * 10 + (c1 - '0') : 0;
    if (log.m_verboseLogging) log.LogDataLong("costFactor", cost);
    // A minimum only: a complete stored hash is longer, and what follows its 22 salt characters is
    // not read.
    if (saltLen < costPos + 3 + kSaltChars) {
        log.LogError("salt is too short..");
        return false;
    }
    const char* saltText = salt + costPos + 3;
    if (log.m_verboseLogging) {
        StringBuffer sbSalt;
        sbSalt.appendN(saltText, kSaltChars);
        log.LogDataSb("sbSalt", sbSalt);
    }
    unsigned char saltBytes[kSaltBytes];
    const unsigned saltBytesLen = b64_decode(saltText, saltBytes, kSaltBytes);
    if (log.m_verboseLogging) {
        log.LogDataLong("dbSaltLen1", saltBytesLen);
        log.LogDataHex("dbSaltHex", saltBytes, saltBytesLen);
    }

    // The key is the password and its terminating NUL ("$2$": without it);
    // the schedule reads no more than 72 bytes of it.
    const unsigned passwordLen = password ? unsigned(strnlen(password, kMaxKeyBytes)) : 0;
    unsigned char key[kMaxKeyBytes + 1];
    if (passwordLen) std::memcpy(key, password, passwordLen);
    unsigned keyLen = passwordLen;
    // "abc" becomes a key of four bytes, while a password of 72 bytes or more already fills the
    // key and gets no NUL.
    if (minor && keyLen < kMaxKeyBytes) key[keyLen++] = 0;
    if (keyLen == 0) {
        log.LogError("A \"$2$\" hash needs a password that is not empty.");
        return false;
    }
    unsigned char hash[24];
    const bool ok = do_bcrypt(saltBytes, saltBytesLen, key, keyLen, cost, hash, log);
    // Comes before the result is tested, so the password copy is wiped on failure as well.
    lvhash::secureZero(key, sizeof key);
    if (!ok) return false;

    out.append("$2");
    // Repeats the revision letter of the salt, so that a stored "$2b$" hash can match its
    // recomputed text.
    if (minor) out.appendChar(minor);
    out.appendChar('$');
    appendCost(cost, out);
    out.appendChar('$');
    // The salt is encoded anew, not copied, so the unused low bits of its last character come out
    // as zero.
    b64_encode(saltBytes, kSaltBytes, out);
    b64_encode(hash, kHashBytes, out);
    lvhash::secureZero(hash, sizeof hash);
    return true;
}

bool _lvBcrypt::bcrypt(const char* password, int cost, StringBuffer& out, LogBase& log) {
    StringBuffer salt;
    return genSalt(cost, salt, log) && bzorar2(password, salt.getString(), out, log);
}

bool _lvBcrypt::bcryptVerify(const char* password, const char* storedHash, LogBase& log) {
    StringBuffer computed;
    // A null stored hash is turned away here, before strlen reads it.
    if (!bzorar2(password, storedHash, computed, log)) return false;
    // Lengths are public (fixed by the format); the bytes are compared in
    // time that does not depend on where they differ.
    const unsigned storedLen = unsigned(std::strlen(storedHash));
    // The length test comes first, so the comparison stays within both texts.
    return storedLen == computed.getSize() && lvConstTimeEquals(storedHash, computed.getString(), storedLen);
}

// ---- bcrypt_pbkdf ----

void _lvBcrypt::bcryptHash(const unsigned char* sha2pass, const unsigned char* sha2salt, unsigned char out[32]) {
    bf_initKey();
    bf_eksKey(sha2salt, 64, sha2pass, 64);
    uint32_t saltStream[18], passStream[18];
    keyWords(sha2salt, 64, saltStream);
    keyWords(sha2pass, 64, passStream);
    for (int i = 0; i < 64; ++i) {
        // Salt before password, the reverse of do_bcrypt, and a fixed 64 rounds; the order is part
        // of the result.
        bf_keyCipher(saltStream);
        bf_keyCipher(passStream);
    }
    static const unsigned char kMagic[] = "OxychromaticBlowfishSwatDynamite";
    uint32_t data[8];
    for (int i = 0; i < 8; ++i) data[i] = lvhash::loadBe32(kMagic + 4 * i);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 8; j += 2) bf_cipher(data[j], data[j + 1]);
    // The words are read big-endian but written little-endian, unlike in do_bcrypt.
    for (int i = 0; i < 8; ++i) lvhash::storeLe32(out + 4 * i, data[i]);
    lvhash::secureZero(data, sizeof data);
    lvhash::secureZero(saltStream, sizeof saltStream);
    lvhash::secureZero(passStream, sizeof passStream);
    lvhash::secureZero(&m_tables, sizeof m_tables);
}

bool _lvBcrypt::bcryptPbkdf(const char* password, unsigned int passwordLen, const unsigned char* salt,
                            unsigned int saltLen, unsigned int rounds, unsigned int keyLen, DataBuffer& out,
                            LogBase& log) {
    LogContextExitor context(log, "bcryptPbkdf");
    out.clear();
    if (rounds == 0 || passwordLen == 0 || !password || saltLen == 0 || !salt || saltLen > (1u << 20) || keyLen == 0 ||
        keyLen > 1024)
        return false;
    DataBuffer countSalt;
    countSalt.setSecure(true);
    unsigned char* key = out.getAppendPtr(keyLen);
    if (!countSalt.append(salt, saltLen) || !countSalt.appendCharN(0, 4) || !key) return false;
    // Points at the four zero bytes appended after the salt. It is taken after both appends
    // because growing the buffer may move it.
    unsigned char* counter = countSalt.getData2() + saltLen;

    unsigned char sha2pass[64], sha2salt[64], block[32], tmp[32];
    _lvSha2::calcSha512_bytes(reinterpret_cast<const unsigned char*>(password), passwordLen, sha2pass);
    // The output is spread over the key with a stride, so that every key
    // byte depends on all the rounds of one block.
    const unsigned stride = (keyLen + sizeof block - 1) / sizeof block;
    // For a 48-byte key the stride is 2 and each block gives 24 bytes: the first fills positions
    // 0, 2 up to 46, the second 1, 3 up to 47.
    unsigned amount = (keyLen + stride - 1) / stride;
    unsigned remaining = keyLen;
    for (uint32_t count = 1; remaining > 0; ++count) {
        // The counter starts at 1 and changes the salt digest, so each output block differs. Later
        // rounds use the digest of the previous round's output as salt instead.
        lvhash::storeBe32(counter, count);
        _lvSha2::calcSha512(countSalt, sha2salt);
        bcryptHash(sha2pass, sha2salt, tmp);
        std::memcpy(block, tmp, sizeof block);
        for (unsigned r = 1; r < rounds; ++r) {
            _lvSha2::calcSha512_bytes(tmp, sizeof tmp, sha2salt);
            bcryptHash(sha2pass, sha2salt, tmp);
            for (unsigned k = 0; k < sizeof block; ++k) block[k] ^= tmp[k];
        }
        if (amount > remaining) amount = remaining;
        unsigned placed = 0;
        for (; placed < amount; ++placed) {
            const unsigned dest = placed * stride + (count - 1);
            // Reached when the stride does not divide the length: for 97 bytes the stride is 4 and
            // the amount 25, but the second block's 25th byte would land on 97.
            if (dest >= keyLen) break;
            key[dest] = block[placed];
        }
        // Subtracts the bytes really placed, not the amount planned, so the loop goes on until
        // every position is filled.
        remaining -= placed;
    }
    out.addToSize(keyLen);
    lvhash::secureZero(sha2pass, sizeof sha2pass);
    lvhash::secureZero(sha2salt, sizeof sha2salt);
    lvhash::secureZero(block, sizeof block);
    lvhash::secureZero(tmp, sizeof tmp);
    return true;
}
