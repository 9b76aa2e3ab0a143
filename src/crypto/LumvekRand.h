// The process-wide random source that every key, IV, nonce, salt and
// protocol random of the library comes from: one Fortuna generator (prng.h)
// under its own lock, seeded on first use from the kernel (getrandom(2)) and
// reseeded from it after every 1024 requests or 1 MiB of output, in a child
// process after a fork, and whenever a caller hands in seed bytes. Every
// reseed keys the generator from SHA-256 over fresh kernel bytes, output of
// the previous state and the caller's bytes, so a caller's seed adds to the
// entropy and can never replace it.
//
// There is no fallback: without the kernel's source, and for the rest of the
// process after cleanupMemory, requests fail (the logging forms say why).
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

class LumvekRand {
public:
    virtual ~LumvekRand() {}

    // True when the source can produce output; seeds it on first use.
    static bool checkInitialize();
    static bool checkInitialize2(LogBase& log);

    // Fills n bytes; true at once for n = 0 with a buffer, false for a null
    // buffer.
    static bool randomBytes(unsigned int n, unsigned char* dst);
    // Appends n bytes (n = 0: true, nothing appended).
    static bool randomBytes(unsigned int n, DataBuffer& out);
    // The same; a failure is logged.
    static bool randomBytes2(unsigned int n, DataBuffer& out, LogBase& log);
    // n random bytes in a named encoding ("base64", "hex", "base64url", ...
    // as DataBuffer::encodeDB names them) added to the text; the encoder's
    // result (an unknown name empties the text).
    static bool randomEncoded(unsigned int n, const char* encoding, StringBuffer& text);
    // Appends n bytes none of which is zero (RSA PKCS#1 v1.5 padding).
    static bool randomNonZeroBytes2(unsigned int n, DataBuffer& out, LogBase& log);

    // 32 random bits; 0 when the source is unavailable.
    static uint32_t randomUnsignedLong();
    // A value from low to high inclusive (the bounds in either order), for
    // names, ids and port choices; low when the bounds are equal or the
    // source is unavailable.
    static int randomInt(int low, int high);

    // 1, 2, 3, ... for the life of the process (skipping 0 when it wraps); 0
    // after cleanupMemory.
    static uint32_t getUniqueCounter32();

    // 44 base64 characters: the SHA-256 of the generator's key and counter,
    // which changes with every output and reveals neither.
    static bool prngExportEntropy(StringBuffer& text, LogBase& log);
    // Reseeds with the decoded bytes of a base64 text mixed in.
    static bool prngImportEntropy(const StringBuffer& text, LogBase& log);
    // Reseeds from the kernel with the caller's bytes (any number) mixed in.
    static bool prngReseed(const DataBuffer& seed);

    // Ends the source for the rest of the process and wipes its state.
    static void cleanupMemory();
};
