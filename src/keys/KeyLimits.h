// The work a key file from outside may ask for. Real files stay far below
// these; tests and fuzzing may lower them for the process.
#pragma once

#include <atomic>
#include <cstdint>

struct KeyLimits {
    // PBKDF1, PBKDF2 and PKCS #12 iteration counts.
    static std::atomic<uint32_t> maxPbeIterations;
    // bcrypt_pbkdf rounds of openssh-key-v1 files.
    static std::atomic<uint32_t> maxBcryptRounds;
    // Argon2 of PuTTY version 3 files: the memory, and the memory times the
    // passes (the work).
    static std::atomic<uint32_t> maxArgon2MemoryKiB;
    static std::atomic<uint64_t> maxArgon2Work;
};
