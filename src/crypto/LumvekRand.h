// The process-wide random source: a ChaCha20 generator keyed from the
// operating system (getrandom(2)), rekeyed after every request so that
// earlier output cannot be recomputed from a later state, and reseeded from
// the system after a fork and after every 2^30 bytes.
//
// A request fails when the system source cannot be read: there is no
// fallback that would hand out predictable bytes.
#pragma once

class DataBuffer;
class LogBase;

class LumvekRand {
public:
    virtual ~LumvekRand() {}

    // Fills n bytes; true at once for n = 0 with a buffer, false for a null
    // buffer.
    static bool randomBytes(unsigned int n, unsigned char* dst);
    // Appends n bytes.
    static bool randomBytes(unsigned int n, DataBuffer& out);
    // Appends n bytes; a failure is logged.
    static bool randomBytes2(unsigned int n, DataBuffer& out, LogBase& log);
};
