// RFC 2289 one-time passwords: the hash of the seed and pass phrase folded
// to 64 bits and hashed again count times, sent as upper-case hex in four
// groups. Only the RFC's three hashes (MD4, MD5, SHA-1), sequence counts up
// to 9999 and seeds of 1 to 16 letters and digits are accepted.
#pragma once

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;

class OneTimePassword {
public:
    static constexpr int kMaxCount = 9999;
    static constexpr unsigned kMaxSeedChars = 16;

    virtual ~OneTimePassword() {}

    // The seed (lower-cased) followed by the pass phrase bytes, then the
    // computation below; every intermediate copy is wiped.
    static bool calculateOtp(const DataBuffer& passPhrase, const char* seed, int count, const char* hashName,
                             StringBuffer& out, LogBase& log);
    // The computation itself on the joined input. hashName containing "md5"
    // (any letter case) selects MD5, else "md4" MD4, else "sha1" SHA-1; any
    // other name is refused. out is emptied first; on success it holds 20
    // characters, each group of four digits followed by a space.
    static bool calculateOtp(const DataBuffer& input, int count, const char* hashName, StringBuffer& out, LogBase& log);
    static bool isValidSeed(const char* seed);
};

// A one-time-password challenge in a reply to USER ("331 otp-md5 499 ke1234
// ext, required for skey"), read from the first "otp-md" or else "otp-sha1".
struct OtpChallenge {
    enum Kind {
        kNone,  // not a challenge, or one without its three items
        kValid,
        kInvalid,  // the three items are there but unusable (logged)
    };
    StringBuffer algorithm;  // "otp-md4", "otp-md5" or "otp-sha1", as sent
    int count = 0;
    StringBuffer seed;

    Kind parse(const StringBuffer& reply, LogBase& log);
    // "md4", "md5" or "sha1".
    const char* hashName() const;
};
