/* Shared by the examples: text from the command line as the UTF-16 the C
 * interface takes. ASCII only, which is all the examples pass. */
#ifndef EXAMPLES_UTF16_H
#define EXAMPLES_UTF16_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

enum { kText16Max = 16384 };

/* The result lives in one of eight slots, reused in turn; longer text is
 * cut at kText16Max - 1 characters. */
static inline const uint16_t* ascii16(const char* s) {
    static uint16_t slots[8][kText16Max];
    static unsigned next;
    uint16_t* out = slots[next++ % 8];
    size_t i = 0;
    for (; s[i] && i < kText16Max - 1; ++i) out[i] = (unsigned char)s[i];
    out[i] = 0;
    return out;
}

/* A small text file (a PEM key, a token) as UTF-16; empty when unreadable. */
static inline const uint16_t* file16(const char* path) {
    static char text[kText16Max];
    size_t n = 0;
    FILE* f = fopen(path, "rb");
    if (f) {
        n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
    }
    text[n] = 0;
    return ascii16(text);
}

/* printf into UTF-16, for URLs and paths built from arguments. */
static inline __attribute__((format(printf, 1, 2))) const uint16_t* fmt16(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ascii16(text);
}

#endif
