/*
 * Computes one-time passwords and reads the challenge that asks for one. OtpChallenge::parse takes
 * the algorithm, count and seed out of a server reply; after kValid, its hashName, count and seed
 * can go to calculateOtp with the pass phrase. The first calculateOtp joins seed and pass phrase
 * and passes them to the second, which does the repeated hashing and the formatting. Both empty
 * the output before any check, so a failure never leaves an old password in it.
 */
#include "ftp/OneTimePassword.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/HashWords.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"

namespace {

enum class OtpHash { kNone, kMd4, kMd5, kSha1 };

// A null name is treated as empty and so ends as kNone, which calculateOtp refuses with a log
// entry.
OtpHash hashFromName(const char* name) {
    StringBuffer n(name ? name : "");
    if (n.containsSubstringNoCase("md5")) return OtpHash::kMd5;
    if (n.containsSubstringNoCase("md4")) return OtpHash::kMd4;
    if (n.containsSubstringNoCase("sha1")) return OtpHash::kSha1;
    return OtpHash::kNone;
}

// One step: the 8-byte fold of the digest of n bytes at in.
void foldedDigest(OtpHash hash, const unsigned char* in, unsigned n, unsigned char out[8]) {
    if (hash == OtpHash::kSha1) {
        _lvSha1 sha;
        sha.initialize();
        sha.process(in, n);
        sha.finalize(out, true);
        return;
    }
    unsigned char d[16];
    if (hash == OtpHash::kMd4) {
        _lvMd4::md4_bytes(in, n, d);
    } else {
        _lvMd5 md5;
        md5.digestBytes(in, n, d);
    }
    // The 16-byte digest is halved by XOR: byte 0 with byte 8, up to byte 7 with byte 15.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(d[i] ^ d[i + 8]);
    lvhash::secureZero(d, sizeof d);
}

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool OneTimePassword::isValidSeed(const char* seed) {
    if (!seed) return false;
    const size_t n = strlen(seed);
    if (n == 0 || n > kMaxSeedChars) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isAlnum(seed[i])) return false;
    return true;
}

bool OneTimePassword::calculateOtp(const DataBuffer& passPhrase, const char* seed, int count, const char* hashName,
                                   StringBuffer& out, LogBase& log) {
    out.clear();
    if (!isValidSeed(seed)) {
        log.LogError("The one-time password seed must be 1 to 16 letters and digits.");
        return false;
    }
    // Letter case in the seed makes no difference: "KE1234" and "ke1234" give the same password.
    StringBuffer lower(seed);
    lower.toLowerCase();
    DataBuffer input;
    // Set before the first append, because this buffer is about to hold the pass phrase.
    input.setSecure(true);
    input.append(lower.getString(), lower.getSize());
    input.append(passPhrase);
    return calculateOtp(input, count, hashName, out, log);
}

bool OneTimePassword::calculateOtp(const DataBuffer& input, int count, const char* hashName, StringBuffer& out,
                                   LogBase& log) {
    out.clear();
    const OtpHash hash = hashFromName(hashName);
    if (hash == OtpHash::kNone) {
        log.LogError("The one-time password hash must be md4, md5 or sha1.");
        log.LogData("hashName", hashName ? hashName : "");
        return false;
    }
    // The upper bound also limits the work, since each count costs one more digest in the loop
    // below.
    if (count < 0 || count > kMaxCount) {
        log.LogError("The one-time password sequence count must be 0 to 9999.");
        log.LogDataLong("count", count);
        return false;
    }
    unsigned char r[8];
    // This first digest is not part of count: count 0 returns it as it is, and count 499 makes 500
    // digests in all.
    foldedDigest(hash, input.getData2(), input.getSize(), r);
    // r is both input and output, which works because foldedDigest has taken in all its input
    // before it writes the result.
    for (int i = 0; i < count; ++i) foldedDigest(hash, r, 8, r);
    static const char kHex[] = "0123456789ABCDEF";
    // Eight bytes make 16 hex digits, a space after every second byte adds 4, and the terminator
    // fills the 21st place.
    char text[21];
    for (int i = 0, j = 0; i < 8; ++i) {
        text[j++] = kHex[r[i] >> 4];
        text[j++] = kHex[r[i] & 15];
        if (i & 1) text[j++] = ' ';
    }
    text[20] = 0;
    out.append(text);
    lvhash::secureZero(r, sizeof r);
    lvhash::secureZero(text, sizeof text);
    return true;
}

OtpChallenge::Kind OtpChallenge::parse(const StringBuffer& reply, LogBase& log) {
    // Cleared first so that a reused object carries nothing over from an earlier reply.
    algorithm.clear();
    seed.clear();
    count = 0;
    const bool named = reply.containsSubstringNoCase("otp-md") || reply.containsSubstringNoCase("otp-sha1");
    // Both the algorithm name and the closing phrase must appear, so a reply that merely mentions
    // one of them is not taken for a challenge.
    if (!named || !reply.containsSubstringNoCase("required for skey")) return kNone;
    const char* at = reply.findSubstr("otp-md");
    if (!at) at = reply.findSubstr("otp-sha1");
    if (!at) return kNone;
    // From "otp-md5 499 ke1234 ext, required for skey" the three items are "otp-md5", "499" and
    // "ke1234"; the rest is ignored. Text that runs out before the third item gives kNone.
    StringBuffer items[3];
    const char* p = at;
    for (StringBuffer& item : items) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        const unsigned n = item.captureNonWS(p);
        if (n == 0) return kNone;
        p += n;
    }
    algorithm.setString(items[0]);
    seed.setString(items[2]);
    log.LogDataSb("OtpAlgorithm", algorithm);
    log.LogDataSb("OtpCount", items[1]);
    log.LogDataSb("OtpSeed", seed);
    const bool knownHash = algorithm.equalsIgnoreCase("otp-md4") || algorithm.equalsIgnoreCase("otp-md5") ||
                           algorithm.equalsIgnoreCase("otp-sha1");
    const StringBuffer& digits = items[1];
    // Four digits at most hold the count to 9999, the same limit as kMaxCount, and leave intValue
    // no room to overflow.
    const bool countOk = digits.getSize() >= 1 && digits.getSize() <= 4 && digits.isDecimalNumber(false);
    if (!knownHash || !countOk || !OneTimePassword::isValidSeed(seed.getString())) {
        log.LogError(
            "Unusable one-time password challenge: the hash must be md4, md5 or sha1, the count 0 to 9999 "
            "and the seed 1 to 16 letters and digits.");
        // count is still 0 here, although algorithm and seed already hold what the server sent, so
        // callers must go by the returned kind.
        return kInvalid;
    }
    count = digits.intValue();
    return kValid;
}

// Anything unrecognised falls through to "md5", even an empty algorithm, so the answer means
// something only after parse returned kValid.
const char* OtpChallenge::hashName() const {
    if (algorithm.equalsIgnoreCase("otp-sha1")) return "sha1";
    if (algorithm.equalsIgnoreCase("otp-md4")) return "md4";
    return "md5";
}
