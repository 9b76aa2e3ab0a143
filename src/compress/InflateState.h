// The library's own resumable inflater: raw deflate (RFC 1951), zlib framing
// (RFC 1950) and the 64 KB-window variant (Deflate64). Input may arrive in
// pieces of any size, down to single bytes; decoding resumes where the last
// piece ran out.
//
// Corrupt input never reads or writes outside the window or the tables: every
// fault ends the call with a logged decode error and leaves in the output
// what was decoded before it.
//
// Into a memory CodecSink the inflater decodes straight into the sink's
// buffer, grown ahead within the sink's limit, and reads matches back from
// it; the window then only carries history from one call to the next.
#pragma once

#include <cstdint>

class CodecSink;
class DataBuffer;
class LogBase;
class ProgressMonitor;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;

// What the symbols of a code stand for, which its packed entries carry.
enum class HuffCodes { CodeLengths, Literals, Literals64, Distances, Distances64 };

// One level of a Huffman decode table: 2^bits entries, indexed by the next
// bits of the (least significant bit first) input.
struct HuffDecodeTbl {
    struct Entry {
        uint8_t bits;              // bits this entry consumes, 0 for no code
        int16_t symbol;            // decoded symbol where sub is null
        const HuffDecodeTbl* sub;  // next level, null for none
    };
    // A packed entry: the bits to drop in bits 0-7 (the code and its extra
    // bits), the code's own length in bits 8-12, the kind in bits 13-15 and
    // the value in bits 16-31 (the literal byte, or the base of a length or
    // distance), so that a match decodes without a second table. Four
    // bytes an entry keep the decode loop's tables in the first-level
    // cache.
    static constexpr uint32_t kLiteral = 0;
    static constexpr uint32_t kMatch = 1u << 13;
    static constexpr uint32_t kEnd = 2u << 13;
    static constexpr uint32_t kBadSymbol = 3u << 13;
    static constexpr uint32_t kLonger = 4u << 13;  // the code continues below the first level
    static constexpr uint32_t kKindMask = 7u << 13;
    // The most bits of the first level in the tables of literal/length and
    // distance codes. A table's first level fits its longest code up to
    // these, so that a short block's small code fills few slots; tables of
    // code length codes always fit their codes.
    static constexpr unsigned kLiteralBits = 11;
    static constexpr unsigned kDistanceBits = 10;
    unsigned bits;
    unsigned mask;
    const Entry* entries;
    // First level only (null below): the packed entry of every slot;
    // entries there hold only the links below.
    const uint32_t* fast;
    // Per symbol, the packed entry of a code of length 0.
    const uint32_t* packs;
};

class InflateState {
public:
    InflateState();
    ~InflateState();
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;

    // Set by the owner before the first inflateBlock: a power of two up to
    // 65536 (65536 selects Deflate64), and 0 (zlib header) or 1 (raw).
    void setWindowSize(unsigned size) { m_windowSize = size; }
    void setState(int state) { m_state = state; }

    bool inflateBlock(const unsigned char* in, unsigned inLen, unsigned& unusedBytes, _lvOutput& out,
                      ProgressMonitor* monitor, LogBase& log);
    bool inflateSource(_lvDataSource& src, unsigned chunkSize, _lvOutput& out, _lvIoParams& ioParams,
                       unsigned readTimeoutMs, LogBase& log);

    bool streamEnded() const { return m_ended; }
    bool zlibHeaderSeen() const { return m_zlibSeen; }
    uint32_t receivedAdler() const { return m_adler; }

    // True when the lengths make a complete prefix code. The one exception
    // RFC 1951 section 3.2.7 allows, for distance codes only: a single code
    // of one bit, or no code at all (a block of literals).
    static bool codeLengthsValid(const unsigned char* lengths, unsigned count, bool distanceCodes);
    // Null when out of memory; the lengths must be valid.
    static const HuffDecodeTbl* createHuffDecodeTable(const unsigned char* lengths, unsigned count, HuffCodes codes);
    // Both in one pass over the lengths (distance codes for Distances and
    // Distances64): false for lengths that make no valid code, else true
    // with the table, null when out of memory.
    static bool buildCheckedTable(const unsigned char* lengths, unsigned count, HuffCodes codes,
                                  const HuffDecodeTbl*& table);
    // The same from the lengths' counts per length (perLength[0] the
    // symbols of no code), already counted; every length below 16.
    static bool buildCountedTable(const unsigned char* lengths, unsigned count, HuffCodes codes,
                                  const unsigned* perLength, const HuffDecodeTbl*& table);
    // Drops the next code and gives its symbol's packed entry for a code of
    // length 0 (see symbolPack); 0 on success, -1 when more bits are needed
    // (nothing consumed), -2 for an invalid code.
    static int huffLookup(uint64_t& bitBuf, int& bitCount, const HuffDecodeTbl* table, uint32_t& packed) {
        // Inline for the first level, which decodes nearly every code.
        const uint32_t fast = table->fast[bitBuf & table->mask];
        if (fast & HuffDecodeTbl::kLonger) return huffLookupBelow(bitBuf, bitCount, table, packed);
        const int bits = static_cast<int>((fast >> 8) & 31);
        if (bits > bitCount) return -1;
        bitBuf >>= bits;
        bitCount -= bits;
        packed = fast - static_cast<uint32_t>(bits) * 0x101;
        return 0;
    }
    static void freeHuffDecodeTable(const HuffDecodeTbl*& table);
    // The fixed codes of RFC 1951 section 3.2.6, built at compile time, for
    // plain deflate and for Deflate64.
    static const HuffDecodeTbl* fixedLiteralTable(bool deflate64);
    static const HuffDecodeTbl* fixedDistanceTable(bool deflate64);
    // The packed entry of symbol for a code of length 0 (see HuffDecodeTbl).
    static uint32_t symbolPack(HuffCodes codes, unsigned symbol);
    // A packed entry's value plus its extra bits from bits (the input at the
    // code's start). The bits to drop are at most 31: masked to 6 bits the
    // count is one that BMI2's bzhi takes as it is.
    static unsigned packedValue(uint32_t packed, uint64_t bits) {
        return (packed >> 16) +
               static_cast<unsigned>((bits & ((uint64_t(1) << (packed & 63)) - 1)) >> ((packed >> 8) & 31));
    }

private:
    // huffLookup for a code whose first-level slot is kLonger.
    static int huffLookupBelow(uint64_t& bitBuf, int& bitCount, const HuffDecodeTbl* table, uint32_t& packed);
    // createHuffDecodeTable from the counts of the lengths (perLength[len];
    // perLength[0] is overwritten) and the longest length.
    static const HuffDecodeTbl* buildTable(const unsigned char* lengths, unsigned count, HuffCodes codes,
                                           unsigned* perLength, unsigned largest);
    bool putByte(unsigned char b, _lvIoParams& p, LogBase& log);
    bool copyMatch(unsigned length, unsigned distance, _lvIoParams& p, LogBase& log);
    // The common case of a Huffman block: whole symbols while at least 16
    // input bytes and a longest match of window room remain. Returns 0 when
    // it stops for want of either, 1 at the end of the block, or the error
    // number.
    int decodeFast(const unsigned char*& in, const unsigned char* end, uint64_t& buf, int& count, _lvIoParams& p,
                   LogBase& log);
    // The same loop compiled for processors with BMI2, whose shifts by a
    // register count need neither the count register nor the flags.
    int decodeFastBmi2(const unsigned char*& in, const unsigned char* end, uint64_t& buf, int& count, _lvIoParams& p,
                       LogBase& log);
    int decodeFastPortable(const unsigned char*& in, const unsigned char* end, uint64_t& buf, int& count,
                           _lvIoParams& p, LogBase& log);
    bool flushWindow(_lvIoParams& p, LogBase& log);
    // Memory output: starts a call over the sink (null: the window).
    bool beginDirect(CodecSink* sink, LogBase& log);
    // Room for need more bytes, and for want where the limit and memory
    // allow; false when not even need fits.
    bool reserveDirect(uint32_t need, uint32_t want, LogBase& log);
    bool copyMatchDirect(unsigned length, unsigned distance, LogBase& log);
    // Hands this call's bytes to the sink; false when the history could not
    // be kept.
    bool endDirect(LogBase& log);
    // Copies the output's last window of history into the window.
    bool saveHistory(LogBase& log);
    // Allocates the window on first need.
    bool haveWindow(LogBase& log);
    // Stores the next code length, or the run of a repeat symbol (16 to
    // 18) from its extra bits at the bottom of bits; the latter gives why
    // the run is refused, null when it is not.
    void putLength(unsigned length);
    const char* putRepeat(unsigned symbol, uint64_t bits);
    bool decodeError(int number, const char* why, _lvIoParams& p, LogBase& log);
    void freeBlockTables();

    // The decoder's states; an owner starts at the zlib header or at the
    // first block header.
    enum : int {
        kZlibHeader,
        kBlockHeader,
        kDynamicHeader,
        kCodeLengthLengths,
        kCodeLengths,
        kLengthRepeat,
        kSymbols,
        kLengthExtra,
        kDistanceCode,
        kDistanceExtra,
        kStoredLength,
        kStoredCheck,
        kStoredCopy,
        kTrailer
    };
    // One call's input: the bit buffer, least significant bit first, and
    // the bytes not yet taken into it.
    struct Bits {
        const unsigned char* in;
        const unsigned char* end;
        uint64_t buf;
        int count;
        void refill() {
            while (in < end && count <= 56) {
                buf |= static_cast<uint64_t>(*in++) << count;
                count += 8;
            }
        }
        void drop(int n) {
            buf >>= n;
            count -= n;
        }
    };
    // What one state's step leaves to the loop: go on, wait for more input
    // (or stop at the end of the stream), or fail with the error logged.
    enum class Step { Next, Wait, Fail };
    Step step(Bits& b, _lvIoParams& p, LogBase& log);
    Step zlibHeader(Bits& b, _lvIoParams& p, LogBase& log);
    Step blockHeader(Bits& b, _lvIoParams& p, LogBase& log);
    Step dynamicHeader(Bits& b);
    Step codeLengthLengths(Bits& b, _lvIoParams& p, LogBase& log);
    Step codeLengths(Bits& b, _lvIoParams& p, LogBase& log);
    Step buildBlockTables(Bits& b, _lvIoParams& p, LogBase& log);
    Step lengthRepeat(Bits& b, _lvIoParams& p, LogBase& log);
    Step symbols(Bits& b, _lvIoParams& p, LogBase& log);
    Step lengthExtra(Bits& b);
    Step distanceCode(Bits& b, _lvIoParams& p, LogBase& log);
    Step distanceExtra(Bits& b, _lvIoParams& p, LogBase& log);
    Step storedLength(Bits& b);
    Step storedCheck(Bits& b, _lvIoParams& p, LogBase& log);
    Step storedCopy(Bits& b, _lvIoParams& p, LogBase& log);
    Step trailer(Bits& b);
    // Keeps the bits for the log and fails the call with the error.
    Step fail(const Bits& b, int number, const char* why, _lvIoParams& p, LogBase& log);

    // The decode loop for this processor, chosen when the inflater is made.
    using FastLoop = int (InflateState::*)(const unsigned char*& in, const unsigned char* end, uint64_t& buf,
                                           int& count, _lvIoParams& p, LogBase& log);
    FastLoop m_fastLoop;
    _lvOutput* m_out;
    int m_state;
    bool m_zlibSeen;
    bool m_ended;
    bool m_failed;
    bool m_finalBlock;
    uint32_t m_adler;
    unsigned m_trailerBytes;
    unsigned m_windowSize;

    const HuffDecodeTbl* m_litTable;
    const HuffDecodeTbl* m_distTable;
    const HuffDecodeTbl* m_codeLenTable;
    unsigned m_hlit, m_hdist, m_hclen;
    unsigned m_lenIndex;
    int m_repeatSymbol;
    // The packed entry of the length or distance code whose extra bits
    // come next.
    uint32_t m_codeRow;
    unsigned m_copyLength;
    int32_t m_storedLen;
    unsigned char m_codeLenLengths[19];
    unsigned char m_lengths[320];
    // Per code length, how many of the lengths decoded so far have it: of
    // the literal/length code, then of the distance code.
    unsigned m_lengthCounts[2][16];

    uint64_t m_bitBuf;
    int m_bitCount;
    unsigned char* m_window;
    unsigned m_windowPos;
    unsigned m_flushedPos;
    // Bytes produced so far, capped at the window size: a distance past it
    // would reach bytes that were never written.
    unsigned m_filled;

    // Memory output (m_direct not null): the sink, its buffer and its bytes,
    // [m_dstFloor, m_dstPos) the history there (older history is in the
    // window), m_dstStart where this call began, m_dstEnd the room grown so
    // far and m_dstLimit the room the sink allows.
    CodecSink* m_direct;
    DataBuffer* m_directBuf;
    unsigned char* m_dst;
    uint32_t m_dstPos;
    uint32_t m_dstStart;
    uint32_t m_dstFloor;
    uint32_t m_dstEnd;
    uint32_t m_dstLimit;
    // Set within inflateSource, whose calls continue one another in the
    // same buffer: the history stays there instead of in the window.
    bool m_historyInOutput;
};
