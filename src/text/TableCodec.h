// The table-driven codecs: bytes of a table code page to UTF-16LE and back,
// over the cached structures of CodePageCache.
//
// The conversion engine drives them, directly (a code page to UTF-16LE or
// back) or as the two stages of a conversion through the UTF-16LE pivot. It
// takes part through TableCodecHost: its error action, its stage flags and
// the output it writes for a character that cannot be converted.
#pragma once

#include <cstdint>

class DataBuffer;
class HashConvert;
class LogBase;
class UnicodeLookup;

class TableCodecHost {
public:
    virtual ~TableCodecHost() {}
    // 0 drops unconvertible characters; other actions reach the write calls.
    virtual int errorAction() const = 0;
    // The target code page of the running conversion.
    virtual int toCodePage() const = 0;
    // Set while the second stage of a two-stage conversion encodes the pivot;
    // only then are pass-through markers honoured.
    virtual bool fromPivot() const = 0;
    // Called for an unconvertible character under action 0.
    virtual void setFoundErrors() = 0;
    // Under any other action: an unmapped byte (n = 1) or pair (n = 2) of the
    // source page, or a UTF-16 unit the target page lacks. The host sets its
    // found-errors flag and appends what its error action gives.
    virtual void writeDecodeError(const unsigned char* bytes, unsigned n, DataBuffer& out, LogBase& log) = 0;
    virtual void writeEncodeError(uint16_t unit, DataBuffer& out, LogBase& log) = 0;
};

class TableCodec {
public:
    // Decodes a table code page into UTF-16LE (appended). False when the
    // decoding structure cannot be built or the code page has no table.
    static bool convertToUnicodeHC(TableCodecHost& host, int codePage, const unsigned char* src, uint32_t len,
                                   DataBuffer& out, LogBase& log);
    // Encodes UTF-16LE into a table code page (appended). False when the code
    // page has no table, and when any unit could not be encoded.
    static bool convertFromUnicodeHC(TableCodecHost& host, int codePage, const unsigned char* src, uint32_t len,
                                     DataBuffer& out, LogBase& log);

    static bool convertToUnicodeByLookup(TableCodecHost& host, const UnicodeLookup& lookup, const unsigned char* src,
                                         uint32_t len, DataBuffer& out, LogBase& log);
    static bool convertToUnicodeHCVar(TableCodecHost& host, const HashConvert* hc, const unsigned char* src,
                                      uint32_t len, DataBuffer& out, LogBase& log);
    static bool convertFromUnicodeHC2(TableCodecHost& host, const HashConvert* hc, const unsigned char* src,
                                      uint32_t len, DataBuffer& out, LogBase& log);

    // The pass-through marker that a first stage writes ahead of bytes that
    // the second stage must copy unchanged: FD EF, then a count of at most 5.
    static constexpr unsigned char kMarker0 = 0xFD;
    static constexpr unsigned char kMarker1 = 0xEF;
    static constexpr unsigned kMaxPassThrough = 5;
};
