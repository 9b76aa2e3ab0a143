// The code-page table store: the process-wide caches of lookup structures,
// each built from its stored table text on first use.
//
// A cache goes from null to built at most once until cleanupMemory. Two
// threads that need one table at once may both build it; the first to
// publish wins (an atomic compare-and-swap, so the structure is fully
// visible to every reader) and the other deletes its copy. Published
// structures never change. cleanupMemory must not run during conversions.
#pragma once

#include <cstdint>

class DataBuffer;
class HashConvert;
class LogBase;
class UnicodeLookup;

class CodePageCache {
public:
    enum Kind { kNoTable, kSingleByte, kMultiByte };

    // What kind of table serves the code page (52936 is served by 936).
    static Kind kindOf(int codePage);

    // Make sure the decoding (to-Unicode) or encoding (from-Unicode) cache of
    // a code page exists. True for code pages without a table (nothing is
    // built); false when memory runs out.
    static bool ensureHashToUnicode(int codePage, LogBase& log);
    static bool ensureHashFromUnicode(int codePage, LogBase& log);

    // The cached structures; null until built (or without a table).
    static const UnicodeLookup* lookupToUnicode(int codePage);
    static const HashConvert* hashToUnicode(int codePage);
    static const HashConvert* hashFromUnicode(int codePage);

    // The 752-byte array of Shift-JIS codes for JIS rows 0x79-0x7C (ISO-2022-JP
    // reading), built on first call; null when memory runs out.
    static const unsigned char* sjisFrom2022LastBlock();

    // Frees every cache; the next conversion builds what it needs again.
    static void cleanupMemory();

    // Build steps, public for the tests of the stored form.
    // Decodes a stored table text (form letter, then base64 of the payload or
    // of a header-format bzip2 block) into its payload.
    static bool unpackTableText(const char* text, DataBuffer& payload, LogBase& log);
    static bool buildHash(const char* text, HashConvert& hc, bool fromUnicode, LogBase& log);
    static bool buildFromComplete(const unsigned char* body, uint32_t n, HashConvert& hc, bool fromUnicode,
                                  LogBase& log);
    static bool buildFromDiffs(const unsigned char* body, uint32_t n, HashConvert& hc, LogBase& log);
    static void buildSingleByteLookup(const HashConvert& hc, UnicodeLookup& lookup);

    // Single-byte tables use 283 primary slots while decoding is built, 269
    // for the encoding cache.
    static constexpr uint32_t kSingleByteToUnicodeSlots = 283;
    static constexpr uint32_t kSingleByteFromUnicodeSlots = 269;
};
