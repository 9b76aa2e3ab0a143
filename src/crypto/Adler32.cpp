#include "crypto/Adler32.h"

namespace {

constexpr uint32_t kBase = 65521;
// The most bytes that can be summed before b can pass 2^32 - 1.
constexpr uint32_t kMaxRun = 5552;

}  // namespace

uint32_t Adler32::update_adler32(uint32_t running, const unsigned char* data, uint32_t len) {
    if (!data || !len) return running;
    uint32_t a = running & 0xFFFF;
    uint32_t b = running >> 16;
    while (len) {
        uint32_t run = len < kMaxRun ? len : kMaxRun;
        len -= run;
        for (; run >= 8; run -= 8, data += 8) {
            a += data[0];
            b += a;
            a += data[1];
            b += a;
            a += data[2];
            b += a;
            a += data[3];
            b += a;
            a += data[4];
            b += a;
            a += data[5];
            b += a;
            a += data[6];
            b += a;
            a += data[7];
            b += a;
        }
        for (; run; --run) {
            a += *data++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}
