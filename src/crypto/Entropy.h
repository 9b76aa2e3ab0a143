// The operating system's random source.
#pragma once

class LogBase;

class _lvEntropy {
public:
    virtual ~_lvEntropy() {}

    // Fills out[0..n) from the kernel's generator: getrandom(2), or
    // /dev/urandom on kernels without that call. True only when all n bytes
    // were obtained, so n = 0, a negative n and a null out are false. The
    // flag selects nothing.
    static bool getEntropy(int n, bool unused, unsigned char* out, LogBase& log);
};
