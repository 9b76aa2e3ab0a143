// Uniform random numbers below a bound, for blinding values and nonces.
#pragma once

class mp_int;

// A value in [1, limit - 1] drawn by rejection from the process's random
// source; false when limit is below 2 or random bytes cannot be had.
bool pkRandomBelow(mp_int& out, const mp_int& limit);
