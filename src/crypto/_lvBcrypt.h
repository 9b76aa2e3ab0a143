// bcrypt (Provos and Mazieres, 1999), in the "$2a$" / "$2b$" hash text of
// OpenBSD, and bcrypt_pbkdf, the key derivation of OpenSSH's
// passphrase-protected "openssh-key-v1" private keys.
//
// The object holds the Blowfish tables of one computation at a time; a
// thread computing in parallel uses an object of its own.
#pragma once

#include "core/StringBuffer.h"
#include "crypto/BlowfishCore.h"

class DataBuffer;
class LogBase;

class _lvBcrypt {
public:
    _lvBcrypt();
    virtual ~_lvBcrypt();
    _lvBcrypt(const _lvBcrypt&) = delete;
    _lvBcrypt& operator=(const _lvBcrypt&) = delete;

    // A salt text for the cost: the version prefix, two cost digits, "$" and
    // 22 characters of 16 random bytes. Fails only when no random bytes can
    // be had.
    bool genSalt(int cost, StringBuffer& out, LogBase& log);
    // The 60-character hash text (59 for "$2$") of a NUL-terminated UTF-8
    // password under a salt text or a complete stored hash (whose hash part
    // is ignored). Only the first 72 password bytes count.
    bool bzorar2(const char* password, const char* salt, StringBuffer& out, LogBase& log);
    // genSalt, then bzorar2.
    bool bcrypt(const char* password, int cost, StringBuffer& out, LogBase& log);
    // Whether the password gives the stored hash text, compared in constant
    // time. A malformed stored hash is false with the reason logged.
    bool bcryptVerify(const char* password, const char* storedHash, LogBase& log);

    // bcrypt_pbkdf: keyLen bytes into out (cleared first). False, without a
    // message, for 0 rounds, an empty password, a salt of 0 or more than 2^20
    // bytes, or a key length of 0 or more than 1024.
    bool bcryptPbkdf(const char* password, unsigned int passwordLen, const unsigned char* salt, unsigned int saltLen,
                     unsigned int rounds, unsigned int keyLen, DataBuffer& out, LogBase& log);

    // The start of every salt that genSalt makes: "$2a$" unless changed
    // (to "$2b$").
    StringBuffer m_versionPrefix;
    // The highest cost computed (31 unless lowered): a stored hash names its
    // own cost, and each step up doubles the work.
    int m_maxCost;

private:
    // EksBlowfish with 2^cost rounds; writes the 24 bytes of the encrypted
    // magic text.
    bool do_bcrypt(const unsigned char* salt, unsigned int saltLen, const unsigned char* key, unsigned int keyLen,
                   int cost, unsigned char out[24], LogBase& log);
    // The inner hash of bcrypt_pbkdf: 32 bytes from two SHA-512 digests.
    void bcryptHash(const unsigned char* sha2pass, const unsigned char* sha2salt, unsigned char out[32]);

    void bf_initKey();
    // The schedule with the salt stream folded into every block.
    void bf_eksKey(const unsigned char* salt, unsigned int saltLen, const unsigned char* key, unsigned int keyLen);
    // The plain schedule, from words precomputed by keyWords.
    void bf_keyCipher(const uint32_t keyWords[18]);
    inline void bf_cipher(uint32_t& left, uint32_t& right) const;

    BlowfishKeySchedule m_tables;
};
