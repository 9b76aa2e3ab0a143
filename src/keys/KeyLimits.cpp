#include "keys/KeyLimits.h"

std::atomic<uint32_t> KeyLimits::maxPbeIterations{10000000};
std::atomic<uint32_t> KeyLimits::maxBcryptRounds{1u << 16};
std::atomic<uint32_t> KeyLimits::maxArgon2MemoryKiB{1u << 20};
std::atomic<uint64_t> KeyLimits::maxArgon2Work{uint64_t(1) << 24};
