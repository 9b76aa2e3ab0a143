// One-time passwords against the test data of RFC 2289 appendix C, and the
// challenge a server puts in its reply to USER.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "ftp/OneTimePassword.h"

namespace {

std::string otp(const char* phrase, const char* seed, int count, const char* hash, bool& ok) {
    DataBuffer p;
    p.append(phrase, unsigned(strlen(phrase)));
    StringBuffer out;
    lvtest::RecordingLog log;
    ok = OneTimePassword::calculateOtp(p, seed, count, hash, out, log);
    return out.getString();
}

}  // namespace

TEST(OneTimePassword, Rfc2289Vectors) {
    const struct {
        const char* phrase;
        const char* seed;
        int count;
        const char* hash;
        const char* expected;
    } cases[] = {
        {"This is a test.", "TeSt", 0, "md4", "D185 4218 EBBB 0B51 "},
        {"This is a test.", "TeSt", 1, "md4", "6347 3EF0 1CD0 B444 "},
        {"This is a test.", "TeSt", 99, "md4", "C5E6 1277 6E6C 237A "},
        {"AbCdEfGhIjK", "alpha1", 0, "md4", "5007 6F47 EB1A DE4E "},
        {"AbCdEfGhIjK", "alpha1", 99, "md4", "D150 C82C CE6F 62D1 "},
        {"This is a test.", "TeSt", 0, "md5", "9E87 6134 D904 99DD "},
        {"This is a test.", "TeSt", 1, "md5", "7965 E054 36F5 029F "},
        {"This is a test.", "TeSt", 99, "md5", "50FE 1962 C496 5880 "},
        {"AbCdEfGhIjK", "alpha1", 0, "md5", "8706 6DD9 644B F206 "},
        {"AbCdEfGhIjK", "alpha1", 99, "md5", "5AA3 7A81 F212 146C "},
        {"This is a test.", "TeSt", 0, "sha1", "BB9E 6AE1 979D 8FF4 "},
        {"This is a test.", "TeSt", 1, "sha1", "63D9 3663 9734 385B "},
        {"This is a test.", "TeSt", 99, "sha1", "87FE C776 8B73 CCF9 "},
        {"AbCdEfGhIjK", "alpha1", 99, "otp-SHA1", "27BC 7103 5AAF 3DC6 "},
        // The hash is found anywhere in the name, in any case.
        {"This is a test.", "test", 0, "x-MD5-y", "9E87 6134 D904 99DD "},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(otp(c.phrase, c.seed, c.count, c.hash, ok), c.expected) << c.phrase << " " << c.count << c.hash;
        EXPECT_TRUE(ok);
    }
}

TEST(OneTimePassword, RefusesWhatTheRfcDoesNotAllow) {
    const struct {
        const char* seed;
        int count;
        const char* hash;
    } cases[] = {
        {"TeSt", 10000, "md5"},           {"TeSt", -1, "md5"},   {"", 1, "md5"},  {"seed-1", 1, "md5"},
        {"a23456789012345678", 1, "md5"}, {"TeSt", 1, "sha256"}, {"TeSt", 1, ""},
    };
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_EQ(otp("This is a test.", c.seed, c.count, c.hash, ok), "") << c.seed << " " << c.count;
        EXPECT_FALSE(ok) << c.seed << " " << c.count << " " << c.hash;
    }
    bool ok = false;
    EXPECT_EQ(otp("This is a test.", "a234567890123456", 9999, "md5", ok).size(), 20u);
    EXPECT_TRUE(ok);
}

TEST(OtpChallenge, ReadFromTheUserReply) {
    const struct {
        const char* reply;
        OtpChallenge::Kind kind;
        const char* hash;
        int count;
        const char* seed;
    } cases[] = {
        {"331 otp-md5 499 ke1234 ext, Response to otp-md5 required for skey.", OtpChallenge::kValid, "md5", 499,
         "ke1234"},
        {"331 Response to otp-sha1 99 TeSt required for skey.", OtpChallenge::kValid, "sha1", 99, "TeSt"},
        {"331-Hello\r\n331 otp-md4 0 alpha1 required for SKEY", OtpChallenge::kValid, "md4", 0, "alpha1"},
        // Named in capitals only: passes the first test, yields no items.
        {"331 OTP-MD5 499 ke1234 required for skey", OtpChallenge::kNone, "", 0, ""},
        {"331 Password required for bob.", OtpChallenge::kNone, "", 0, ""},
        {"331 otp-md5 499", OtpChallenge::kNone, "", 0, ""},
        {"331 otp-md5 10000 ke1234 required for skey", OtpChallenge::kInvalid, "", 0, ""},
        {"331 otp-md5 12x ke1234 required for skey", OtpChallenge::kInvalid, "", 0, ""},
        {"331 otp-md5 5 ke-1234 required for skey", OtpChallenge::kInvalid, "", 0, ""},
        {"331 otp-md2 5 ke1234 required for skey", OtpChallenge::kInvalid, "", 0, ""},
        {"331 otp-md5 5 abcdefghijklmnopq required for skey", OtpChallenge::kInvalid, "", 0, ""},
    };
    for (const auto& c : cases) {
        OtpChallenge ch;
        lvtest::RecordingLog log;
        StringBuffer reply(c.reply);
        ASSERT_EQ(ch.parse(reply, log), c.kind) << c.reply;
        if (c.kind != OtpChallenge::kValid) continue;
        EXPECT_STREQ(ch.hashName(), c.hash);
        EXPECT_EQ(ch.count, c.count);
        EXPECT_STREQ(ch.seed.getString(), c.seed);
    }
}
