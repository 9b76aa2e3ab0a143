#include "compress/InflateState.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"

namespace {

const unsigned char kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kMaxWindow = 65536;
// How far a memory output is grown ahead at the least.
constexpr uint32_t kDirectAhead = 65536;
// The overrun of the fast loop's match copy, which goes in whole pieces of
// 16 bytes, and the room it needs for one symbol: the longest match of
// plain deflate and an overrun.
constexpr uint32_t kCopyOverrun = 16;
constexpr uint32_t kFastRoom = 258 + kCopyOverrun;

inline uint64_t loadLe64(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
#else
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
#endif
}

// A code longer than the first level, with at least 15 bits at hand: its
// packed entry, kLonger when there is no such code.
inline uint32_t packedLookup(const HuffDecodeTbl* table, uint64_t bits) {
    const HuffDecodeTbl::Entry& e = table->entries[bits & table->mask];
    if (!e.sub) return HuffDecodeTbl::kLonger;
    const HuffDecodeTbl::Entry& e2 = e.sub->entries[(bits >> e.bits) & e.sub->mask];
    if (!e2.bits) return HuffDecodeTbl::kLonger;
    const unsigned len = e.bits + e2.bits;
    return table->packs[e2.symbol] + len + (len << 8);
}

// Error numbers past the eight of the state table.
constexpr int kErrReservedBlockType = 9;
constexpr int kErrDistanceTooFar = 10;
constexpr int kErrNoMemory = 11;
constexpr int kErrBadDistanceSymbol = 12;
constexpr int kErrBadCodeLengths = 13;
constexpr int kErrBadLengthSymbol = 14;

// A code length repeat (symbols 16 to 18): its extra bits and its shortest
// run.
constexpr unsigned repeatExtraBits(unsigned symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : 7; }
constexpr unsigned repeatBase(unsigned symbol) { return symbol == 18 ? 11 : 3; }

}  // namespace

InflateState::InflateState()
    : m_fastLoop(&InflateState::decodeFastPortable), m_out(nullptr), m_state(0), m_zlibSeen(false), m_ended(false),
      m_failed(false), m_finalBlock(false), m_adler(0), m_trailerBytes(0), m_windowSize(32768), m_litTable(nullptr),
      m_distTable(nullptr), m_codeLenTable(nullptr), m_hlit(0), m_hdist(0), m_hclen(0), m_lenIndex(0),
      m_repeatSymbol(0), m_codeRow(0), m_copyLength(0), m_storedLen(0), m_bitBuf(0), m_bitCount(0), m_window(nullptr),
      m_windowPos(0), m_flushedPos(0), m_filled(0), m_direct(nullptr), m_directBuf(nullptr), m_dst(nullptr),
      m_dstPos(0), m_dstStart(0), m_dstFloor(0), m_dstEnd(0), m_dstLimit(0), m_historyInOutput(false) {
    std::memset(m_codeLenLengths, 0, sizeof m_codeLenLengths);
#if defined(__x86_64__) || defined(__i386__)
    if (CpuFeatures::has(CpuFeatures::kBmi2)) m_fastLoop = &InflateState::decodeFastBmi2;
#endif
}

InflateState::~InflateState() {
    freeBlockTables();
    freeHuffDecodeTable(m_codeLenTable);
    delete[] m_window;
}

void InflateState::freeBlockTables() {
    freeHuffDecodeTable(m_litTable);
    freeHuffDecodeTable(m_distTable);
}

bool InflateState::flushWindow(_lvIoParams& p, LogBase& log) {
    if (m_direct) return endDirect(log);
    if (m_windowPos <= m_flushedPos) return true;
    const char* from = reinterpret_cast<const char*>(m_window) + m_flushedPos;
    unsigned n = m_windowPos - m_flushedPos;
    m_flushedPos = m_windowPos;
    return m_out->writeBytes(from, n, p, log);
}

bool InflateState::beginDirect(CodecSink* sink, LogBase& log) {
    m_direct = sink;
    if (!sink) return true;
    DataBuffer& buf = *sink->memory();
    const uint32_t size = buf.getSize();
    if (!(m_historyInOutput && m_directBuf == &buf && size == m_dstPos)) m_dstFloor = size;
    m_directBuf = &buf;
    m_dstStart = m_dstPos = size;
    // One byte short of 4 GiB: a DataBuffer keeps a spare byte past its room.
    const uint64_t room = std::min<uint64_t>(sink->room(), 0xFFFFFFFEu);
    m_dstLimit = static_cast<uint32_t>(std::min<uint64_t>(size + room, 0xFFFFFFFEu));
    m_dst = buf.getData2();
    m_dstEnd = m_dstPos;
    return reserveDirect(0, kDirectAhead, log);
}

bool InflateState::reserveDirect(uint32_t need, uint32_t want, LogBase& log) {
    const uint32_t allowed = m_dstLimit - m_dstPos;
    if (need > allowed) return m_direct->refuse(log);
    uint32_t grow = std::min(std::max(need, want), allowed);
    // Past the room there is, grown by half the output at a time, so that
    // large outputs are not reallocated once per call.
    const uint32_t capacity = m_directBuf->getBufSize();
    if (capacity <= m_dstPos || capacity - 1 - m_dstPos < grow) grow = std::min(std::max(grow, m_dstPos / 2), allowed);
    // The bytes past the size are not kept when the buffer moves.
    m_directBuf->setDataSize_CAUTION(m_dstPos);
    unsigned char* room = grow ? m_directBuf->getAppendPtr(grow) : nullptr;
    if (!room && grow > need && need) room = m_directBuf->getAppendPtr(need);
    if (!room && need) {
        log.LogError("Out of memory for the decompressed data.");
        return false;
    }
    m_dst = m_directBuf->getData2();
    m_dstEnd = room ? std::min(m_directBuf->getBufSize() - 1, m_dstLimit) : m_dstPos;
    if (m_dstEnd < m_dstPos) m_dstEnd = m_dstPos;
    return true;
}

bool InflateState::haveWindow(LogBase& log) {
    if (!m_window) m_window = new (std::nothrow) unsigned char[m_windowSize];
    if (m_window) return true;
    log.LogError("Out of memory for the inflate window.");
    return false;
}

bool InflateState::endDirect(LogBase& log) {
    m_directBuf->setDataSize_CAUTION(m_dstPos);
    if (m_dstPos > m_dstStart) m_direct->addDirect(m_dst + m_dstStart, m_dstPos - m_dstStart);
    m_dstStart = m_dstPos;
    // A stream that ended or failed is decoded no further: no history.
    return m_historyInOutput || m_ended || m_failed || saveHistory(log);
}

bool InflateState::saveHistory(LogBase& log) {
    if (!m_directBuf) return true;
    // Without its history the stream cannot go on.
    if (!haveWindow(log)) {
        m_failed = true;
        return false;
    }
    const uint32_t n = std::min(m_dstPos - m_dstFloor, m_windowSize);
    const unsigned char* from = m_directBuf->getData2() + (m_dstPos - n);
    for (uint32_t left = n; left;) {
        const uint32_t run = std::min(left, m_windowSize - m_windowPos);
        std::memcpy(m_window + m_windowPos, from, run);
        m_windowPos = (m_windowPos + run) & (m_windowSize - 1);
        from += run;
        left -= run;
    }
    m_flushedPos = m_windowPos;
    m_dstFloor = m_dstPos;
    return true;
}

bool InflateState::copyMatchDirect(unsigned length, unsigned distance, LogBase& log) {
    if (length > m_dstEnd - m_dstPos && !reserveDirect(length, length + kDirectAhead, log)) return false;
    unsigned char* dst = m_dst + m_dstPos;
    m_dstPos += length;
    m_filled = std::min(m_filled + length, m_windowSize);
    // The part of the match that lies before the output's history comes
    // from the window.
    const uint32_t inOutput = static_cast<uint32_t>(dst - m_dst) - m_dstFloor;
    if (distance > inOutput) {
        const unsigned back = distance - inOutput;
        unsigned run = std::min(length, back);
        length -= run;
        // At most two pieces: up to the window's end, then from its start.
        unsigned from = (m_windowPos - back) & (m_windowSize - 1);
        while (run) {
            const unsigned piece = std::min(run, m_windowSize - from);
            std::memcpy(dst, m_window + from, piece);
            dst += piece;
            run -= piece;
            from = 0;
        }
    }
    const unsigned char* src = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, src, length);
    } else {
        for (unsigned i = 0; i < length; ++i) dst[i] = src[i];
    }
    return true;
}

inline bool InflateState::putByte(unsigned char b, _lvIoParams& p, LogBase& log) {
    if (m_direct) {
        if (m_dstPos == m_dstEnd && !reserveDirect(1, kDirectAhead, log)) return false;
        m_dst[m_dstPos++] = b;
        if (m_filled < m_windowSize) ++m_filled;
        return true;
    }
    m_window[m_windowPos++] = b;
    if (m_filled < m_windowSize) ++m_filled;
    if (m_windowPos < m_windowSize) return true;
    bool ok = flushWindow(p, log);
    m_windowPos = 0;
    m_flushedPos = 0;
    return ok;
}

bool InflateState::copyMatch(unsigned length, unsigned distance, _lvIoParams& p, LogBase& log) {
    if (m_direct) return copyMatchDirect(length, distance, log);
    unsigned wmask = m_windowSize - 1;
    while (length) {
        unsigned from = (m_windowPos - distance) & wmask;
        // Copy in runs that stay inside the window on both sides; overlapping
        // runs (distance < length) must go byte by byte to repeat the pattern.
        unsigned run = length;
        if (run > m_windowSize - m_windowPos) run = m_windowSize - m_windowPos;
        if (run > m_windowSize - from) run = m_windowSize - from;
        unsigned char* dst = m_window + m_windowPos;
        const unsigned char* src = m_window + from;
        if (distance >= run) {
            std::memmove(dst, src, run);
        } else {
            for (unsigned i = 0; i < run; ++i) dst[i] = src[i];
        }
        m_windowPos += run;
        length -= run;
        m_filled = (m_filled + run > m_windowSize) ? m_windowSize : m_filled + run;
        if (m_windowPos == m_windowSize) {
            bool ok = flushWindow(p, log);
            m_windowPos = 0;
            m_flushedPos = 0;
            if (!ok) return false;
        }
    }
    return true;
}

// Inlined into each entry point below, so that each compiles it for its
// own instruction set.
__attribute__((always_inline)) inline int InflateState::decodeFast(const unsigned char*& in, const unsigned char* end,
                                                                   uint64_t& buf, int& count, _lvIoParams& p,
                                                                   LogBase& log) {
    const HuffDecodeTbl* const lit = m_litTable;
    const HuffDecodeTbl* const dist = m_distTable;
    const uint32_t* const litFast = lit->fast;
    const uint32_t* const distFast = dist->fast;
    const uint64_t litMask = lit->mask;
    const uint64_t distMask = dist->mask;
    const unsigned wsize = m_windowSize;
    // Locals: stores through the output's byte pointer could alias members.
    // Matches that reach below floor, or past the room, take the slow copy.
    const bool direct = m_direct != nullptr;
    unsigned char* out = direct ? m_dst : m_window;
    uint32_t pos = direct ? m_dstPos : m_windowPos;
    uint32_t room = direct ? m_dstEnd : wsize;
    const uint32_t floor = direct ? m_dstFloor : 0;
    const unsigned char* ip = in;
    uint64_t bits = buf;
    int n = count;
    // The bytes of history at pos are filledAt + (pos - filledFrom), up to
    // the window size; kept that way to spare a count per literal.
    uint64_t filledAt = m_filled;
    uint32_t filledFrom = pos;
    int result = 0;
    // Whole bytes up to 56 or more bits; the bits above count are the next
    // input bytes, the same ones a later refill puts there, so that a refill
    // at 56 bits or more changes nothing and needs no test.
    auto refill = [&] {
        bits |= loadLe64(ip) << n;
        ip += (63 - n) >> 3;
        n |= 56;
    };
    // An entry's low byte, at most 31, is the bits it drops: taken modulo
    // 64 it is the count of a shift as machines take it, with no extra
    // instruction to clear the other bytes.
    auto drop = [&](uint32_t entry) {
        bits >>= entry & 63;
        n -= static_cast<int>(entry & 63);
    };
    // One refill a symbol: after it all 64 bits are input and at least 56
    // are counted, enough for a match of plain deflate (a length code and
    // its extra bits in at most 20, a distance in 28) with the next code's
    // first level (11) still in the bits above. The entry of the next code
    // is looked up before the refill, which leaves the low bits alone, so
    // that the lookup need not wait for the load. A refill takes at most 7
    // bytes; the longest match of plain deflate fits the room.
    uint32_t e = 0;
    if (end - ip >= 16) {
        // The slow path may leave all 64 bits full, where a refill's shift
        // would be undefined; below 64 a refill is always sound.
        if (n < 64) refill();
        e = litFast[bits & litMask];
    }
    using Tbl = HuffDecodeTbl;
    constexpr uint32_t kLongestPlainLength = 15 + 5;
    while (end - ip >= 16 && room - pos >= kFastRoom) {
        if (e & Tbl::kLonger) {
            e = packedLookup(lit, bits);
            if (e & Tbl::kLonger) {
                result = 3;
                break;
            }
        }
        if (!(e & Tbl::kKindMask)) {
            drop(e);
            out[pos++] = static_cast<unsigned char>(e >> 16);
            // Up to three more literals of the first level from the same
            // refill: a code of 15 bits and three of 11 leave 16 bits of
            // input for the next lookup.
            e = litFast[bits & litMask];
            if (!(e & Tbl::kKindMask)) {
                drop(e);
                out[pos++] = static_cast<unsigned char>(e >> 16);
                e = litFast[bits & litMask];
                if (!(e & Tbl::kKindMask)) {
                    drop(e);
                    out[pos++] = static_cast<unsigned char>(e >> 16);
                    e = litFast[bits & litMask];
                    if (!(e & Tbl::kKindMask)) {
                        drop(e);
                        out[pos++] = static_cast<unsigned char>(e >> 16);
                        e = litFast[bits & litMask];
                    }
                }
            }
            refill();
            continue;
        }
        if ((e & Tbl::kKindMask) != Tbl::kMatch) {
            drop(e);
            result = (e & Tbl::kKindMask) == Tbl::kEnd ? 1 : kErrBadLengthSymbol;
            break;
        }
        // The entry carries the base and the extra bits, so the code and
        // its extra bits go in one shift.
        const unsigned length = InflateState::packedValue(e, bits);
        drop(e);
        // Only the last length code of Deflate64 (16 extra bits) leaves too
        // few bits for a distance.
        if ((e & 0xFF) > kLongestPlainLength) refill();
        uint32_t de = distFast[bits & distMask];
        if (de & Tbl::kLonger) de = packedLookup(dist, bits);
        if ((de & Tbl::kKindMask) != Tbl::kMatch) {
            result = (de & Tbl::kLonger) ? 5 : kErrBadDistanceSymbol;
            break;
        }
        const unsigned distance = InflateState::packedValue(de, bits);
        drop(de);
        e = litFast[bits & litMask];
        refill();
        // A source within [floor, pos) is output of this stream, so within
        // the window size it needs no test of the history's length.
        if (distance > pos - floor || distance > wsize || length + kCopyOverrun > room - pos) {
            if (distance > wsize || (filledAt < wsize && distance > filledAt + (pos - filledFrom))) {
                log.LogDataLong("distance", static_cast<int32_t>(distance));
                result = kErrDistanceTooFar;
                break;
            }
            // The source wraps around the window or lies in it, or the match
            // reaches the end of the room, where the window is written out
            // or the output grows.
            (direct ? m_dstPos : m_windowPos) = pos;
            m_filled = static_cast<unsigned>(std::min<uint64_t>(filledAt + (pos - filledFrom), wsize));
            const bool copied = copyMatch(length, distance, p, log);
            out = direct ? m_dst : m_window;
            pos = direct ? m_dstPos : m_windowPos;
            room = direct ? m_dstEnd : wsize;
            filledAt = m_filled;
            filledFrom = pos;
            if (!copied) {
                result = 6;
                break;
            }
            continue;
        }
        unsigned char* dst = out + pos;
        const unsigned char* src = dst - distance;
        if (direct && distance >= 16) {
            // Past the match is output still to come: whole pieces may run
            // over its end, and the first two go without a test (the room
            // holds kFastRoom bytes).
            std::memcpy(dst, src, 16);
            std::memcpy(dst + 16, src + 16, 16);
            for (unsigned i = 32; i < length; i += 16) std::memcpy(dst + i, src + i, 16);
        } else if (direct && distance >= 8) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + 8, src + 8, 8);
            for (unsigned i = 16; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
        } else if (direct && distance == 1) {
            const uint64_t run = *src * 0x0101010101010101ull;
            for (unsigned i = 0; i < length; i += 8) std::memcpy(dst + i, &run, 8);
        } else if (distance == 1) {
            // In the window nothing may be written past the match: the bytes
            // there are the oldest history once it has wrapped.
            std::memset(dst, *src, length);
        } else {
            unsigned i = 0;
            if (distance >= 8)
                for (; i + 8 <= length; i += 8) std::memcpy(dst + i, src + i, 8);
            for (; i < length; ++i) dst[i] = src[i];
        }
        pos += length;
    }
    // Drop the look-ahead bits, which the slow path reads again.
    if (n < 64) bits &= (uint64_t(1) << n) - 1;
    in = ip;
    buf = bits;
    count = n;
    (direct ? m_dstPos : m_windowPos) = pos;
    m_filled = static_cast<unsigned>(std::min<uint64_t>(filledAt + (pos - filledFrom), wsize));
    return result;
}

int InflateState::decodeFastPortable(const unsigned char*& in, const unsigned char* end, uint64_t& buf, int& count,
                                     _lvIoParams& p, LogBase& log) {
    return decodeFast(in, end, buf, count, p, log);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi2"))) int InflateState::decodeFastBmi2(const unsigned char*& in, const unsigned char* end,
                                                                 uint64_t& buf, int& count, _lvIoParams& p,
                                                                 LogBase& log) {
    return decodeFast(in, end, buf, count, p, log);
}
#endif

bool InflateState::decodeError(int number, const char* why, _lvIoParams& p, LogBase& log) {
    // A failed sink takes no more; a memory output keeps what was decoded.
    m_failed = true;
    if (m_direct || (number != 4 && number != 6 && number != 8)) flushWindow(p, log);
    if (why) log.LogError(why);
    log.LogDataLong("decodeErrNum", number);
    log.LogError("inflate decode error.");
    return false;
}

InflateState::Step InflateState::fail(const Bits& b, int number, const char* why, _lvIoParams& p, LogBase& log) {
    m_bitBuf = b.buf;
    m_bitCount = b.count;
    decodeError(number, why, p, log);
    return Step::Fail;
}

InflateState::Step InflateState::zlibHeader(Bits& b, _lvIoParams& p, LogBase& log) {
    if (b.count < 16) return Step::Wait;
    m_zlibSeen = true;
    const unsigned value = ((b.buf & 0xFF) << 8) | ((b.buf >> 8) & 0xFF);
    b.drop(16);
    if ((value & 0x0F00) != 0x0800 || (value & 0xF000) > 0x7000 || (value & 0x20) || value % 31) {
        log.LogHex("zlib_header", value);
        return fail(b, 1, nullptr, p, log);
    }
    m_state = kBlockHeader;
    return Step::Next;
}

InflateState::Step InflateState::blockHeader(Bits& b, _lvIoParams& p, LogBase& log) {
    if (m_finalBlock) {
        if (m_zlibSeen) {
            m_state = kTrailer;
            return Step::Next;
        }
        m_ended = true;
        return Step::Wait;
    }
    if (b.count < 3) return Step::Wait;
    m_finalBlock = b.buf & 1;
    const unsigned type = (b.buf >> 1) & 3;
    b.drop(3);
    if (type == 0) {
        b.drop(b.count & 7);
        m_state = kStoredLength;
    } else if (type == 1) {
        const bool deflate64 = m_windowSize == kMaxWindow;
        m_litTable = fixedLiteralTable(deflate64);
        m_distTable = fixedDistanceTable(deflate64);
        m_state = kSymbols;
    } else if (type == 2) {
        m_state = kDynamicHeader;
    } else {
        return fail(b, kErrReservedBlockType, "Reserved deflate block type.", p, log);
    }
    return Step::Next;
}

InflateState::Step InflateState::dynamicHeader(Bits& b) {
    if (b.count < 14) return Step::Wait;
    m_hlit = (b.buf & 0x1F) + 257;
    m_hdist = ((b.buf >> 5) & 0x1F) + 1;
    m_hclen = ((b.buf >> 10) & 0xF) + 4;
    b.drop(14);
    std::memset(m_codeLenLengths, 0, sizeof m_codeLenLengths);
    std::memset(m_lengthCounts, 0, sizeof m_lengthCounts);
    m_lenIndex = 0;
    m_state = kCodeLengthLengths;
    return Step::Next;
}

InflateState::Step InflateState::codeLengthLengths(Bits& b, _lvIoParams& p, LogBase& log) {
    while (m_lenIndex < m_hclen && b.count >= 3) {
        m_codeLenLengths[kCodeLenOrder[m_lenIndex++]] = b.buf & 7;
        b.drop(3);
    }
    if (m_lenIndex < m_hclen) return b.in == b.end ? Step::Wait : Step::Next;
    freeHuffDecodeTable(m_codeLenTable);
    // An over-full or incomplete set would decode some bit strings or none
    // depending on how many bits have arrived.
    if (!buildCheckedTable(m_codeLenLengths, 19, HuffCodes::CodeLengths, m_codeLenTable))
        return fail(b, kErrBadCodeLengths, "Invalid code length code lengths.", p, log);
    if (!m_codeLenTable) return fail(b, kErrNoMemory, "Out of memory for a decode table.", p, log);
    m_lenIndex = 0;
    m_state = kCodeLengths;
    return Step::Next;
}

void InflateState::putLength(unsigned length) {
    ++m_lengthCounts[m_lenIndex >= m_hlit][length];
    m_lengths[m_lenIndex++] = static_cast<unsigned char>(length);
}

const char* InflateState::putRepeat(unsigned symbol, uint64_t bits) {
    if (symbol == 16 && m_lenIndex == 0) return "Length repeat with no previous length.";
    const unsigned n = repeatBase(symbol) + static_cast<unsigned>(bits & ((1u << repeatExtraBits(symbol)) - 1));
    if (n > m_hlit + m_hdist - m_lenIndex) return "Length repeat past the declared lengths.";
    const unsigned value = symbol == 16 ? m_lengths[m_lenIndex - 1] : 0;
    // A run may end the literal/length code's lengths and begin the
    // distance code's.
    const unsigned inLiterals = m_lenIndex < m_hlit ? std::min(n, m_hlit - m_lenIndex) : 0;
    m_lengthCounts[0][value] += inLiterals;
    m_lengthCounts[1][value] += n - inLiterals;
    std::memset(m_lengths + m_lenIndex, static_cast<int>(value), n);
    m_lenIndex += n;
    return nullptr;
}

InflateState::Step InflateState::codeLengths(Bits& b, _lvIoParams& p, LogBase& log) {
    const unsigned total = m_hlit + m_hdist;
    // With 14 bits at hand a whole symbol is there: a code of at most 7
    // bits, all in the table's one level (a checked code is complete), and
    // a repeat's extra bits of at most 7.
    const HuffDecodeTbl& t = *m_codeLenTable;
    while (m_lenIndex < total) {
        b.refill();
        if (b.count < 14) break;
        const uint32_t e = t.fast[b.buf & t.mask];
        b.drop(static_cast<int>((e >> 8) & 31));
        const unsigned sym = e >> 16;
        if (sym < 16) {
            putLength(sym);
            continue;
        }
        const char* why = putRepeat(sym, b.buf);
        b.drop(static_cast<int>(repeatExtraBits(sym)));
        if (why) return fail(b, kErrBadCodeLengths, why, p, log);
    }
    if (m_lenIndex >= total) return buildBlockTables(b, p, log);
    // Short of bits: one symbol at a time, resumable.
    uint32_t packed = 0;
    const int got = huffLookup(b.buf, b.count, m_codeLenTable, packed);
    if (got == -1) return Step::Wait;
    if (got < 0) return fail(b, 2, nullptr, p, log);
    const unsigned sym = packed >> 16;
    if (sym < 16) {
        putLength(sym);
        return Step::Next;
    }
    if (sym == 16 && m_lenIndex == 0)
        return fail(b, kErrBadCodeLengths, "Length repeat with no previous length.", p, log);
    m_repeatSymbol = static_cast<int>(sym);
    m_state = kLengthRepeat;
    return Step::Next;
}

InflateState::Step InflateState::buildBlockTables(Bits& b, _lvIoParams& p, LogBase& log) {
    freeBlockTables();
    freeHuffDecodeTable(m_codeLenTable);
    const bool deflate64 = m_windowSize == kMaxWindow;
    if (!buildCountedTable(m_lengths, m_hlit, deflate64 ? HuffCodes::Literals64 : HuffCodes::Literals,
                           m_lengthCounts[0], m_litTable) ||
        !buildCountedTable(m_lengths + m_hlit, m_hdist, deflate64 ? HuffCodes::Distances64 : HuffCodes::Distances,
                           m_lengthCounts[1], m_distTable))
        return fail(b, kErrBadCodeLengths, "Invalid literal/length or distance code lengths.", p, log);
    if (!m_litTable || !m_distTable) return fail(b, kErrNoMemory, "Out of memory for a decode table.", p, log);
    m_state = kSymbols;
    return Step::Next;
}

InflateState::Step InflateState::lengthRepeat(Bits& b, _lvIoParams& p, LogBase& log) {
    const unsigned sym = static_cast<unsigned>(m_repeatSymbol);
    if (b.count < static_cast<int>(repeatExtraBits(sym))) return Step::Wait;
    const char* why = putRepeat(sym, b.buf);
    b.drop(static_cast<int>(repeatExtraBits(sym)));
    if (why) return fail(b, kErrBadCodeLengths, why, p, log);
    m_state = kCodeLengths;
    return Step::Next;
}

InflateState::Step InflateState::symbols(Bits& b, _lvIoParams& p, LogBase& log) {
    if (m_direct && m_dstEnd - m_dstPos < kFastRoom) reserveDirect(0, kDirectAhead, log);
    const int fast = (this->*m_fastLoop)(b.in, b.end, b.buf, b.count, p, log);
    if (fast == 1) {
        freeBlockTables();
        m_state = kBlockHeader;
        return Step::Next;
    }
    if (fast > 1)
        return fail(b, fast,
                    fast == kErrBadLengthSymbol  ? "Invalid length symbol."
                    : fast == kErrDistanceTooFar ? "Match distance reaches before the first byte."
                                                 : nullptr,
                    p, log);
    // Near the end of the input or the window: one literal at a time.
    int got;
    uint32_t packed = 0;
    for (;;) {
        b.refill();
        got = huffLookup(b.buf, b.count, m_litTable, packed);
        if (got < 0 || (packed & HuffDecodeTbl::kKindMask) != HuffDecodeTbl::kLiteral) break;
        if (!putByte(static_cast<unsigned char>(packed >> 16), p, log)) return fail(b, 4, nullptr, p, log);
    }
    if (got == -1) return Step::Wait;
    if (got < 0) return fail(b, 3, nullptr, p, log);
    const uint32_t kind = packed & HuffDecodeTbl::kKindMask;
    if (kind == HuffDecodeTbl::kEnd) {
        freeBlockTables();
        m_state = kBlockHeader;
    } else if (kind == HuffDecodeTbl::kMatch) {
        m_codeRow = packed;
        m_state = kLengthExtra;
    } else {
        return fail(b, kErrBadLengthSymbol, "Invalid length symbol.", p, log);
    }
    return Step::Next;
}

InflateState::Step InflateState::lengthExtra(Bits& b) {
    const int extra = static_cast<int>(m_codeRow & 0xFF);
    if (b.count < extra) return Step::Wait;
    m_copyLength = packedValue(m_codeRow, b.buf);
    b.drop(extra);
    m_state = kDistanceCode;
    return Step::Next;
}

InflateState::Step InflateState::distanceCode(Bits& b, _lvIoParams& p, LogBase& log) {
    uint32_t packed = 0;
    const int got = huffLookup(b.buf, b.count, m_distTable, packed);
    if (got == -1) return Step::Wait;
    if (got < 0 || (packed & HuffDecodeTbl::kKindMask) != HuffDecodeTbl::kMatch)
        return fail(b, got < 0 ? 5 : kErrBadDistanceSymbol, nullptr, p, log);
    m_codeRow = packed;
    m_state = kDistanceExtra;
    return Step::Next;
}

InflateState::Step InflateState::distanceExtra(Bits& b, _lvIoParams& p, LogBase& log) {
    const int extra = static_cast<int>(m_codeRow & 0xFF);
    if (b.count < extra) return Step::Wait;
    const unsigned distance = packedValue(m_codeRow, b.buf);
    b.drop(extra);
    if (distance > m_filled) {
        log.LogDataLong("distance", static_cast<int32_t>(distance));
        return fail(b, kErrDistanceTooFar, "Match distance reaches before the first byte.", p, log);
    }
    if (!copyMatch(m_copyLength, distance, p, log)) return fail(b, 6, nullptr, p, log);
    m_state = kSymbols;
    return Step::Next;
}

InflateState::Step InflateState::storedLength(Bits& b) {
    if (b.count < 16) return Step::Wait;
    m_storedLen = static_cast<int32_t>(b.buf & 0xFFFF);
    b.drop(16);
    m_state = kStoredCheck;
    return Step::Next;
}

InflateState::Step InflateState::storedCheck(Bits& b, _lvIoParams& p, LogBase& log) {
    if (b.count < 16) return Step::Wait;
    const unsigned nlen = b.buf & 0xFFFF;
    b.drop(16);
    if (static_cast<unsigned>(m_storedLen) != (nlen ^ 0xFFFF)) return fail(b, 7, nullptr, p, log);
    m_state = m_storedLen ? kStoredCopy : kBlockHeader;
    return Step::Next;
}

InflateState::Step InflateState::storedCopy(Bits& b, _lvIoParams& p, LogBase& log) {
    // Whole bytes in the bit buffer first, then straight from the input.
    while (m_storedLen > 0 && b.count >= 8) {
        if (!putByte(static_cast<unsigned char>(b.buf), p, log)) return fail(b, 8, nullptr, p, log);
        b.drop(8);
        --m_storedLen;
    }
    while (m_storedLen > 0 && b.in < b.end) {
        if (!putByte(*b.in++, p, log)) return fail(b, 8, nullptr, p, log);
        --m_storedLen;
    }
    if (m_storedLen == 0) {
        m_state = kBlockHeader;
        return Step::Next;
    }
    return b.count < 8 ? Step::Wait : Step::Next;
}

InflateState::Step InflateState::trailer(Bits& b) {
    b.drop(b.count & 7);
    while (m_trailerBytes < 4 && b.count >= 8) {
        m_adler = (m_adler << 8) | (b.buf & 0xFF);
        b.drop(8);
        ++m_trailerBytes;
    }
    if (m_trailerBytes < 4) return b.in == b.end ? Step::Wait : Step::Next;
    m_ended = true;
    return Step::Wait;
}

InflateState::Step InflateState::step(Bits& b, _lvIoParams& p, LogBase& log) {
    switch (m_state) {
        case kZlibHeader: return zlibHeader(b, p, log);
        case kBlockHeader: return blockHeader(b, p, log);
        case kDynamicHeader: return dynamicHeader(b);
        case kCodeLengthLengths: return codeLengthLengths(b, p, log);
        case kCodeLengths: return codeLengths(b, p, log);
        case kLengthRepeat: return lengthRepeat(b, p, log);
        case kSymbols: return symbols(b, p, log);
        case kLengthExtra: return lengthExtra(b);
        case kDistanceCode: return distanceCode(b, p, log);
        case kDistanceExtra: return distanceExtra(b, p, log);
        case kStoredLength: return storedLength(b);
        case kStoredCheck: return storedCheck(b, p, log);
        case kStoredCopy: return storedCopy(b, p, log);
        case kTrailer: return trailer(b);
        default: return fail(b, kErrNoMemory, "Inflater in an unknown state.", p, log);
    }
}

bool InflateState::inflateBlock(const unsigned char* in, unsigned inLen, unsigned& unusedBytes, _lvOutput& out,
                                ProgressMonitor* monitor, LogBase& log) {
    unusedBytes = 0;
    if (m_ended) {
        unusedBytes = inLen;
        return true;
    }
    if (m_failed) {
        log.LogError("Inflater already failed on corrupt data.");
        return false;
    }
    if (!in) inLen = 0;
    _lvIoParams p(monitor);
    m_out = &out;
    if (m_windowSize == 0 || m_windowSize > kMaxWindow || (m_windowSize & (m_windowSize - 1))) m_windowSize = 32768;
    CodecSink* memorySink = dynamic_cast<CodecSink*>(&out);
    if (!beginDirect(memorySink && memorySink->memory() ? memorySink : nullptr, log)) return false;
    // A memory output holds the history while a call decodes: the window
    // is only needed once a stream goes on past a call.
    if (!m_direct && !haveWindow(log)) return false;

    Bits b{in, in + inLen, m_bitBuf, m_bitCount};
    for (;;) {
        b.refill();
        if (b.in == b.end && b.count == 0 && m_state != kBlockHeader) break;
        const Step s = step(b, p, log);
        if (s == Step::Fail) return false;
        if (s == Step::Wait) break;
    }
    m_bitBuf = b.buf;
    m_bitCount = b.count;
    if (!flushWindow(p, log)) {
        log.LogError("Failed to flush to output.");
        return false;
    }
    if (m_ended) unusedBytes = static_cast<unsigned>(b.end - b.in) + static_cast<unsigned>(m_bitCount / 8);
    return true;
}

bool InflateState::inflateSource(_lvDataSource& src, unsigned chunkSize, _lvOutput& out, _lvIoParams& ioParams,
                                 unsigned readTimeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "inflateSource");
    if (chunkSize == 0) chunkSize = 32768;
    if (chunkSize > 262144) chunkSize = 262144;
    if (chunkSize < 256) chunkSize = 256;
    char* chunk = nullptr;
    for (int attempt = 0; attempt < 3 && !chunk; ++attempt) {
        chunk = new (std::nothrow) char[chunkSize];
        if (!chunk) chunkSize /= 2;
    }
    if (!chunk) return false;

    ProgressMonitor* monitor = ioParams.m_progressMonitor;
    out.rtPerfMonBegin(monitor, log);
    bool ok = true;
    m_historyInOutput = true;
    for (;;) {
        unsigned got = 0;
        bool endOfSource = false;
        if (!src.readSource(chunk, chunkSize, got, endOfSource, ioParams, readTimeoutMs, log)) {
            log.LogError("Data source read failed.");
            ok = false;
            break;
        }
        if (got == 0) break;
        if (monitor && monitor->abortCheck(log)) break;
        unsigned unused = 0;
        if (!inflateBlock(reinterpret_cast<unsigned char*>(chunk), got, unused, out, monitor, log)) {
            log.LogError("inflateBlock failed.");
            ok = false;
            break;
        }
        if (m_ended) {
            if (unused) src.fseekRelative64(-static_cast<int64_t>(unused), log);
            break;
        }
        if (monitor && monitor->abortCheck(log)) break;
        if (endOfSource) break;
    }
    m_historyInOutput = false;
    if (m_direct && !m_failed && !m_ended && !saveHistory(log)) ok = false;
    out.rtPerfMonEnd(monitor, log);
    delete[] chunk;
    return ok;
}
