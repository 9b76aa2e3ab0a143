// UTF-8, UTF-16 and UTF-32 conversions, the modified UTF-8 rewrite and the
// GSM 03.38 default alphabet.
//
// UTF-8 is read strictly, as the Unicode Standard's table of well-formed byte
// sequences (Table 3-7) defines it: overlong forms, encoded surrogates,
// values above U+10FFFF and bad continuation bytes are ill-formed. An
// ill-formed stretch is the maximal subpart of the standard (a valid prefix
// of a sequence that was cut short, or one stray byte): it is reported as a
// whole and reading resumes at the byte after it, so C3 22 keeps its quote
// and C0 AF never becomes "/". One exception: a surrogate pair written as two
// three-byte sequences (the form this library itself writes when four-byte
// sequences are turned off) is read as the character it encodes; a lone
// encoded surrogate is still ill-formed.
//
// Every operation works on caller buffers, appends to its output and keeps
// no state. Nothing here logs.
#pragma once

#include <atomic>
#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

// Process-wide switch, initially true. While false, UTF-8 writers write code
// points from U+10000 as the two three-byte sequences of their UTF-16
// surrogate pair. Atomic: an application may set its programming language
// (which clears it) while other threads convert text.
extern std::atomic<bool> g_allow_4byte_utf8;

// Receives the ill-formed stretches a UTF-8 reader meets and appends what
// stands for them to the reader's output (nothing, a substitute, ...).
class Utf8ErrorSink {
public:
    virtual ~Utf8ErrorSink() {}
    virtual void invalidUtf8(const unsigned char* bad, unsigned n, DataBuffer& out) = 0;
};

class _lvUtf {
public:
    // Trailing bytes announced by a lead byte: 0 for 00-BF, 1 for C0-DF,
    // 2 for E0-EF, 3 for F0-F7, 4 for F8-FB, 5 for FC-FF.
    static const unsigned char trailingBytesForUTF8[256];

    // Decodes the sequence at p, of which n bytes (at least 1) may be read.
    // A well-formed sequence sets codePoint and returns its length (1 to 4,
    // or 6 for a surrogate pair in two three-byte sequences when
    // acceptSurrogatePairs is set). Otherwise returns 0 and sets badLength to
    // the length of the ill-formed stretch.
    static unsigned decodeSequence(const unsigned char* p, unsigned n, uint32_t& codePoint, unsigned& badLength,
                                   bool acceptSurrogatePairs = true);

    // True when the n bytes (1 to 4) at b are exactly one well-formed sequence.
    static bool isLegalUtf8(const unsigned char* b, int n);
    // Bytes to consume for the sequence at b with remaining bytes readable:
    // the sequence's length when it is well-formed, else the length of the
    // ill-formed stretch; 0 for null b or nothing remaining.
    static int NumUtf8Bytes(const unsigned char* b, int remaining);
    // Well-formed UTF-8 after one optional leading mark. Only the first
    // maxCheck bytes (0 means 131072) are examined; a sequence that starts
    // before that point is checked whole. Null or empty is valid.
    static bool isValidUtf8(const unsigned char* p, unsigned n, unsigned maxCheck);
    static bool hasUtf8Preamble(const unsigned char* p, unsigned n);
    // NUL-terminated copy of n bytes into dst (room for n + 1) without the
    // bytes that cannot start or continue a sequence.
    static void toObjcSafeUtf8(const char* src, unsigned n, char* dst);

    // Decodes the NUL-terminated text's sequence at pos and advances pos past
    // it. Returns the code unit, or for a character above U+FFFF the packed
    // pair: high surrogate in the low 16 bits, low surrogate in the high 16.
    // An ill-formed stretch gives U+FFFD; a sequence cut by the terminator
    // gives 0 and leaves pos on the terminator.
    static uint32_t utf16FromUtf8(const unsigned char* p, unsigned& pos);
    static uint16_t leadingUtf16Char(uint32_t packed) { return (uint16_t)(packed & 0xFFFF); }
    static uint16_t trailingUtf16Char(uint32_t packed) { return (uint16_t)(packed >> 16); }

    // One code point as UTF-8 into out (room for 6 bytes); outLength gets the
    // count. Values above 0x1FFFFF become U+FFFD. False only for a null out.
    static bool oneUtf32ToUtf8(uint32_t codePoint, char* out, unsigned& outLength);

    // count little-endian UTF-32 units to UTF-8. Always true.
    static bool utf32ToUtf8(const unsigned char* p, unsigned count, DataBuffer& out);
    // Whole units of in (1-3 trailing bytes ignored); false for a non-empty
    // input shorter than one unit.
    static bool Utf32ToUtf8(const DataBuffer& in, DataBuffer& out);

    // UTF-8 to UTF-32 (big-endian units when asked, else little-endian).
    // Each ill-formed stretch goes to the sink, or becomes U+FFFD without
    // one; the result is false when there was any.
    static bool utf8toUtf32(bool bigEndian, const unsigned char* p, unsigned n, DataBuffer& out,
                            Utf8ErrorSink* sink = nullptr);
    static bool Utf8toUtf32(bool bigEndian, const DataBuffer& in, DataBuffer& out, Utf8ErrorSink* sink = nullptr);
    // UTF-8 to UTF-16LE on the same terms; U+0000 is kept.
    static bool utf8ToUtf16le(const unsigned char* p, unsigned n, DataBuffer& out, Utf8ErrorSink* sink = nullptr);
    // The leading units of the n UTF-16LE units that are 7-bit and not
    // U+0000, as bytes into out (room for n bytes, which may be written past
    // the run); returns how many there were.
    static unsigned narrowAscii(const unsigned char* units, unsigned n, unsigned char* out);
    // The units of a host-order UTF-16 text before its U+0000 terminator.
    static unsigned utf16Units(const unsigned char* s);
    // UTF-16LE to UTF-8. U+0000 units are dropped (the result goes into C
    // strings); a lone surrogate is written as its three-byte form; a pair
    // becomes one four-byte sequence, or two three-byte ones unless both
    // fourByte and g_allow_4byte_utf8 are set. False for an odd byte count
    // (the last byte is dropped).
    static bool utf16leToUtf8(const unsigned char* p, unsigned n, DataBuffer& out, bool fourByte);

    // GSM 03.38 default alphabet (one septet per byte, not packed) and its
    // extension table. Unmapped input is dropped; both always answer true.
    static bool utf8_to_gsm(const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log);
    static bool gsm_to_utf8(const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log);

    // Rewrites every four-byte sequence as the two three-byte sequences of
    // its surrogate pair. An ill-formed sequence whose lead is F0-FF is
    // dropped with the continuation bytes it announced. changed tells
    // whether the text was rewritten.
    static bool ensureModifiedUtf8(StringBuffer& sb, bool& changed);
};
