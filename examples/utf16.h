/* Shared by the examples: text from the command line as the UTF-16 the C
 * interface takes. ASCII only, which is all the examples pass. */
#ifndef EXAMPLES_UTF16_H
#define EXAMPLES_UTF16_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

/* The result lives in one of eight slots, reused in turn. */
static inline const uint16_t* ascii16(const char* s) {
    static uint16_t slots[8][1024];
    static unsigned next;
    uint16_t* out = slots[next++ % 8];
    size_t i = 0;
    for (; s[i] && i < 1023; ++i) out[i] = (unsigned char)s[i];
    out[i] = 0;
    return out;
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
