#include "keys/KeyLimits.h"

std::atomic<uint32_t> KeyLimits::maxPbeIterations{10000000};
std::atomic<uint32_t> KeyLimits::maxBcryptRounds{1u << 16};
