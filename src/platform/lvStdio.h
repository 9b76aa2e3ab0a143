// The library's own small printf and scanf.
//
// Arguments travel as an array of pointers to the values, so one formatter
// serves every arity without varargs. The subset is fixed: no length
// modifiers, no left alignment, no "%%".
//
//   %[0][width]s  text (a width caps the bytes taken)
//   %[0][width]d  signed 32-bit      %[0][width]u  unsigned 32-bit
//   %[0][width]x  hex, lower case    %[0][width]X  hex, upper case
//   %[0][width]w  unsigned 16-bit    %[0][width]b  unsigned 8-bit
//
// A numeric width zero-pads when it starts with '0', and in every case cuts
// the number's text to at most width bytes ("%2d" of 123 gives "12").
#pragma once

class _lvStdio {
public:
    virtual ~_lvStdio() {}

    // Formats into buf, which always ends NUL-terminated within size bytes.
    // Nothing is written when buf, size, fmt or args is missing or count is 0.
    // A directive beyond the count ends the output. Returns the length written.
    static unsigned _lvSprintf(char* buf, unsigned size, const char* fmt, int count, const void* const* args);
    static unsigned _lvSprintf1(char* buf, unsigned size, const char* fmt, const void* a1);
    static unsigned _lvSprintf2(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2);
    static unsigned _lvSprintf3(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                                const void* a3);
    static unsigned _lvSprintf4(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                                const void* a3, const void* a4);
    static unsigned _lvSprintf5(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                                const void* a3, const void* a4, const void* a5);
    static unsigned _lvSprintf6(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                                const void* a3, const void* a4, const void* a5, const void* a6);
    static unsigned _lvSprintf7(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                                const void* a3, const void* a4, const void* a5, const void* a6, const void* a7);

    // Scans text against fmt into the outputs and answers how many were
    // filled. Outputs: %s a StringBuffer (emptied first), %d int32_t,
    // %u/%x/%X/%o uint32_t, %b uint8_t. Whitespace in the format skips a run
    // of space, tab, CR and LF in the text; other characters must match.
    static int _lvSscanf(const char* text, const char* fmt, int count, void* const* outs);
    static int _lvSscanf1(const char* text, const char* fmt, void* o1);
    static int _lvSscanf2(const char* text, const char* fmt, void* o1, void* o2);
    static int _lvSscanf3(const char* text, const char* fmt, void* o1, void* o2, void* o3);
    static int _lvSscanf4(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4);
    static int _lvSscanf5(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5);
    static int _lvSscanf6(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5,
                          void* o6);
    static int _lvSscanf7(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5, void* o6,
                          void* o7);
    static int _lvSscanf8(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5, void* o6,
                          void* o7, void* o8);
};
