// Checks, in an optimised build, that functions which hold keys on the stack
// still clear them when they return: a store to memory that is about to die
// is the first thing an optimiser removes. After each call a probe reads the
// dead stack below the caller for a value the call must have wiped. A control
// that clears its copy with a plain memset shows first that the probe sees
// such leftovers at all, so a pass cannot come from a probe that reads the
// wrong place.
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/Md5.h"
#include "ftp/OneTimePassword.h"
#include "httpengine/ClsNtlm.h"
#include "mail/SaslDigestMd5.h"
#include "text/ContentCoding.h"
#include "tls/TlsKeyDerivation.h"

namespace {

constexpr int kSha256 = 7;
constexpr size_t kProbeBytes = 64 * 1024;

unsigned char g_pattern[32];
size_t g_patternLen = 0;

// Keeps a buffer in memory and its contents alive up to this call.
__attribute__((noinline)) void escape(const void* p) { __asm__ __volatile__("" : : "r"(p) : "memory"); }

// Reads the stack region where the frames of the calls just made lay.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((noinline)) bool deadStackHoldsPattern() {
    volatile unsigned char area[kProbeBytes];
    for (size_t i = 0; i + g_patternLen <= kProbeBytes; ++i) {
        size_t j = 0;
        while (j < g_patternLen && area[i + j] == g_pattern[j]) ++j;
        if (j == g_patternLen) return true;
    }
    return false;
}
#pragma GCC diagnostic pop

// The control: its copy of the pattern is cleared by a store the compiler
// may drop.
__attribute__((noinline)) void plainMemsetCopy() {
    unsigned char local[sizeof g_pattern];
    std::memcpy(local, g_pattern, g_patternLen);
    escape(local);
    std::memset(local, 0, sizeof local);
}

// Clears the dead stack, so that what the set-up of a case left there
// cannot pass for what its target left.
__attribute__((noinline)) void scrubDeadStack() {
    volatile unsigned char area[kProbeBytes];
    for (size_t i = 0; i < kProbeBytes; ++i) area[i] = 0;
    escape(const_cast<const unsigned char*>(area));
}

const unsigned char kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void ntlmKey(DataBuffer& key16) {
    for (unsigned char i = 0; i < 16; ++i) key16.appendChar((unsigned char)(0x91 + 17 * i));
}

// The DES key of the response's last block: the parity spread of the NTLM
// key's last two bytes and five zero bytes, which the response function
// builds on its stack (the earlier blocks' keys are overwritten by the next).
void ntlmPattern() {
    DataBuffer key16;
    ntlmKey(key16);
    const unsigned char* k = key16.getData2() + 14;
    const unsigned char expanded[8] = {(unsigned char)(k[0] & 0xFE),
                                       (unsigned char)(((k[0] << 7) | (k[1] >> 1)) & 0xFE),
                                       (unsigned char)((k[1] << 6) & 0xFE),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0};
    std::memcpy(g_pattern, expanded, sizeof expanded);
    g_patternLen = sizeof expanded;
}

__attribute__((noinline)) void ntlmResponse() {
    DataBuffer key16, out;
    ntlmKey(key16);
    ClsNtlm::DESL(key16, kData, out);
}

void ntlmV2Hash(DataBuffer& out) {
    XString password, user, domain;
    password.appendUtf8("correct horse");
    user.appendUtf8("User");
    domain.appendUtf8("Domain");
    LogNull log;
    ClsNtlm::NTOWFv2(password, user, domain, out, log);
}

// The NTLMv2 hash: an HMAC made on the stack and copied out.
void ntlmV2Pattern() {
    DataBuffer out;
    ntlmV2Hash(out);
    std::memcpy(g_pattern, out.getData2(), 16);
    g_patternLen = 16;
}

__attribute__((noinline)) void ntlmV2() {
    DataBuffer out;
    ntlmV2Hash(out);
}

void prfSecret(unsigned char secret[48], DataBuffer& seed) {
    for (unsigned i = 0; i < 48; ++i) secret[i] = (unsigned char)(0x3C ^ (i * 29));
    seed.append("master secret and randoms", 25);
}

// The TLS 1.2 PRF: its last block is made on the stack before it is copied
// out.
void prfPattern() {
    unsigned char secret[48];
    DataBuffer seed, out;
    prfSecret(secret, seed);
    LogNull log;
    TlsPrf::pHash(kSha256, secret, sizeof secret, seed, 64, out, log);
    std::memcpy(g_pattern, out.getData2() + 32, 16);
    g_patternLen = 16;
}

__attribute__((noinline)) void tlsPrf() {
    unsigned char secret[48];
    DataBuffer seed, out;
    prfSecret(secret, seed);
    LogNull log;
    TlsPrf::pHash(kSha256, secret, sizeof secret, seed, 64, out, log);
}

void otpInput(DataBuffer& input) {
    input.setSecure(true);
    input.append("ke1234This is a test.", 21);
}

// The one-time password's last 64-bit fold, which the computation keeps on
// the stack while it writes the hex text.
void otpPattern() {
    DataBuffer input;
    otpInput(input);
    StringBuffer text;
    LogNull log;
    OneTimePassword::calculateOtp(input, 3, "md5", text, log);
    const char* p = text.getString();
    g_patternLen = 0;
    for (; *p && g_patternLen < 8; p += (*p == ' ') ? 1 : 2) {
        if (*p == ' ') continue;
        unsigned v = 0;
        std::sscanf(p, "%2x", &v);
        g_pattern[g_patternLen++] = (unsigned char)v;
    }
}

__attribute__((noinline)) void otp() {
    DataBuffer input;
    otpInput(input);
    StringBuffer text;
    text.setSecureBuf(true);
    LogNull log;
    OneTimePassword::calculateOtp(input, 3, "md5", text, log);
}

const char kDigestUser[] = "chris";
const char kDigestPassword[] = "secret";
const char kDigestRealm[] = "elwood.innosoft.com";

// MD5 of user:realm:password, which stands for the password itself.
void digestPattern() {
    StringBuffer a1;
    a1.append(kDigestUser);
    a1.appendChar(':');
    a1.append(kDigestRealm);
    a1.appendChar(':');
    a1.append(kDigestPassword);
    _lvMd5 md5;
    md5.digestString(a1, g_pattern);
    g_patternLen = 16;
}

void digestResponse(const char* algorithm) {
    StringBuffer challenge, challenge64, user, password, out;
    challenge.append("realm=\"");
    challenge.append(kDigestRealm);
    challenge.append("\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8");
    challenge.append(algorithm);
    ContentCoding::encodeBase64_noCrLf(challenge.getString(), challenge.getSize(), challenge64);
    user.append(kDigestUser);
    password.setSecureBuf(true);
    password.append(kDigestPassword);
    LogNull log;
    _lvDigestMD5::digestMd5(user, password, "AUTHENTICATE", "imap", challenge64, out, nullptr, log);
}

__attribute__((noinline)) void digestMd5() { digestResponse(""); }

__attribute__((noinline)) void digestMd5Sess() { digestResponse(",algorithm=md5-sess"); }

void controlPattern() {
    for (unsigned i = 0; i < sizeof g_pattern; ++i) g_pattern[i] = (unsigned char)(0xA5 + i);
    g_patternLen = sizeof g_pattern;
}

struct Case {
    const char* name;
    void (*pattern)();
    void (*target)();
};

__attribute__((noinline)) bool leftBehind(const Case& c) {
    c.pattern();
    scrubDeadStack();
    c.target();
    return deadStackHoldsPattern();
}

}  // namespace

int main() {
    if (!leftBehind({"control", controlPattern, plainMemsetCopy})) {
        std::printf("the probe finds no leftover of a plain memset: it cannot judge this build\n");
        return 1;
    }
    const Case cases[] = {{"NTLM DESL", ntlmPattern, ntlmResponse}, {"NTLMv2 hash", ntlmV2Pattern, ntlmV2},
                          {"TLS PRF", prfPattern, tlsPrf},          {"OTP", otpPattern, otp},
                          {"DIGEST-MD5", digestPattern, digestMd5}, {"DIGEST-MD5 sess", digestPattern, digestMd5Sess}};
    int failures = 0;
    for (const Case& c : cases) {
        const bool left = leftBehind(c);
        std::printf("%-16s %s\n", c.name, left ? "key material left on the stack" : "wiped");
        failures += left;
    }
    return failures ? 1 : 0;
}
