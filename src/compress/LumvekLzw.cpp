/*
 * Compresses and decompresses LZW data in the format of the compress program, with or without the
 * two magic bytes. Both directions pull bytes through ChunkReader; CodeWriter packs codes of
 * growing width and CodeReader unpacks them. The stream does not announce a new dictionary entry
 * or a wider code, so the two main loops must make both changes at the same code, or the data
 * after it is misread. The source, file and buffer forms at the end wrap these loops and leave out
 * the magic.
 */
#include "compress/LumvekLzw.h"

#include <memory>
#include <new>
#include <vector>

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"

namespace {

constexpr unsigned kMaxBits = 16;
constexpr unsigned kClear = 256;
constexpr unsigned kFirstFree = 257;
constexpr unsigned kBlockModeFlag = 0x80;
constexpr unsigned kWidthMask = 0x1F;
// A power of two, so that a mask wraps the probe. At most 65279 codes (257 to 65535) are stored,
// which keeps the table less than half full and a probe sure to meet an empty slot.
constexpr unsigned kHashSlots = 131072;
constexpr unsigned kChunk = 65536;
constexpr unsigned kReadTimeoutMs = 30000;
// With a full dictionary the compression ratio is checked this often
// (input bytes); when it falls, the dictionary starts again.
constexpr uint64_t kCheckGap = 10000;

// Reads a source in chunks for the byte-wise codecs here; fails on a read
// error, an abort, or a source that stops answering.
class ChunkReader {
public:
    ChunkReader(_lvDataSource& src, _lvIoParams& p, LogBase& log)
        : m_src(src), m_p(p), m_log(log), m_buf(kChunk), m_pos(0), m_len(0), m_end(false), m_failed(false) {}

    // The next byte, or -1 at the end (failed() tells an error from it).
    int next() {
        if (m_pos == m_len && !refill()) return -1;
        return m_buf[m_pos++];
    }
    bool failed() const { return m_failed; }

private:
    bool refill() {
        unsigned empty = 0;
        // Repeats reads that deliver nothing; more than kMaxEmptyReads of them in a row count as a
        // failure, so a stalled source cannot hold the codec here.
        while (!m_end && !m_failed) {
            unsigned got = 0;
            bool eos = false;
            if (!m_src.readSource(reinterpret_cast<char*>(m_buf.data()), kChunk, got, eos, m_p, kReadTimeoutMs,
                                  m_log)) {
                m_log.LogError("Failed to read more from LZW source.");
                m_failed = true;
                return false;
            }
            if (m_p.m_progressMonitor && m_p.m_progressMonitor->abortCheck(m_log)) {
                m_log.LogError("Aborted by application callback.");
                m_failed = true;
                return false;
            }
            // The end may be reported together with the last bytes: these are handed out first,
            // and the next refill sees m_end and stops.
            m_end = eos || m_src.endOfStream();
            if (got) {
                m_pos = 0;
                m_len = got;
                return true;
            }
            if (!m_end && ++empty > _lvDataSource::kMaxEmptyReads) {
                m_log.LogError("Failed to read more from LZW source.");
                m_failed = true;
            }
        }
        return false;
    }

    _lvDataSource& m_src;
    _lvIoParams& m_p;
    LogBase& m_log;
    std::vector<unsigned char> m_buf;
    unsigned m_pos;
    unsigned m_len;
    bool m_end;
    bool m_failed;
};

// Packs codes least significant bit first and pads to group boundaries.
class CodeWriter {
public:
    CodeWriter(_lvOutput& out, _lvIoParams& p, LogBase& log)
        : m_out(out), m_p(p), m_log(log), m_acc(0), m_accBits(0), m_bitPos(0), m_groupStart(0), m_failed(false) {
        m_buf.reserve(kChunk + 16);
    }

    void bytes(const unsigned char* b, unsigned n) {
        for (unsigned i = 0; i < n; ++i) put(b[i], 8);
        m_groupStart = m_bitPos;
    }
    void put(uint32_t code, unsigned width) {
        // The new code goes above the bits still waiting, so fewer than 8 remain after each call.
        // With 7 bits waiting, a 9-bit code completes two bytes and leaves none.
        m_acc |= uint64_t(code) << m_accBits;
        m_accBits += width;
        m_bitPos += width;
        while (m_accBits >= 8) {
            m_buf.push_back(static_cast<unsigned char>(m_acc));
            m_acc >>= 8;
            m_accBits -= 8;
        }
        if (m_buf.size() >= kChunk) drain();
    }
    // Codes of one width come in groups of eight, which fill width bytes;
    // a width change skips the rest of the group.
    void alignGroup(unsigned width) {
        const uint64_t group = 8u * width;
        // Three 9-bit codes are 27 bits of a 72-bit group, so 45 zero bits follow, in pieces of 24
        // and 21. The outer modulo turns the 72 of an already full group into 0.
        uint64_t pad = (group - (m_bitPos - m_groupStart) % group) % group;
        while (pad) {
            const unsigned piece = pad > 24 ? 24 : static_cast<unsigned>(pad);
            put(0, piece);
            pad -= piece;
        }
        m_groupStart = m_bitPos;
    }
    uint64_t bytesOut() const { return m_bitPos / 8; }
    bool finish() {
        // At most 7 bits are left, and the byte is filled up with zeros. Codes have at least 9
        // bits, so the reader cannot take the filling for one.
        if (m_accBits) {
            m_buf.push_back(static_cast<unsigned char>(m_acc));
            m_acc = 0;
            m_accBits = 0;
        }
        drain();
        return !m_failed;
    }
    bool failed() const { return m_failed; }

private:
    // A failure sticks in m_failed for the caller to find through failed() or finish(). The buffer
    // is emptied even then, so it does not grow meanwhile.
    void drain() {
        if (!m_failed && !m_buf.empty() &&
            !m_out.writeUBytes(m_buf.data(), static_cast<unsigned>(m_buf.size()), m_p, m_log)) {
            m_log.LogError("Failed to write LZW output.");
            m_failed = true;
        }
        m_buf.clear();
    }

    _lvOutput& m_out;
    _lvIoParams& m_p;
    LogBase& m_log;
    std::vector<unsigned char> m_buf;
    uint64_t m_acc;
    unsigned m_accBits;
    uint64_t m_bitPos;
    uint64_t m_groupStart;
    bool m_failed;
};

// Reads codes least significant bit first; tracks the group start so that
// width changes skip what the writer padded.
class CodeReader {
public:
    explicit CodeReader(ChunkReader& in) : m_in(in), m_acc(0), m_accBits(0), m_bitPos(0), m_groupStart(0) {}

    void startGroups() { m_groupStart = m_bitPos; }
    // False when fewer than width bits are left.
    bool get(unsigned width, uint32_t& code) {
        while (m_accBits < width) {
            const int b = m_in.next();
            // The format has no end code, so running dry here is the normal end of the data; the
            // decoder asks ChunkReader::failed() to tell it from a read error.
            if (b < 0) return false;
            m_acc |= uint64_t(b) << m_accBits;
            m_accBits += 8;
        }
        code = static_cast<uint32_t>(m_acc & ((1u << width) - 1));
        m_acc >>= width;
        m_accBits -= width;
        m_bitPos += width;
        return true;
    }
    // False when the input ends inside the padding.
    bool alignGroup(unsigned width) {
        // Must mirror CodeWriter::alignGroup: the 45 bits of padding after three 9-bit codes are
        // skipped as 16, 16 and 13.
        const uint64_t group = 8u * width;
        uint64_t skip = (group - (m_bitPos - m_groupStart) % group) % group;
        while (skip) {
            const unsigned piece = skip > 16 ? 16 : static_cast<unsigned>(skip);
            uint32_t ignored = 0;
            if (!get(piece, ignored)) return false;
            skip -= piece;
        }
        m_groupStart = m_bitPos;
        return true;
    }

private:
    ChunkReader& m_in;
    uint64_t m_acc;
    unsigned m_accBits;
    uint64_t m_bitPos;
    uint64_t m_groupStart;
};

// The compressor's dictionary: (prefix code, byte) to code, open addressing.
class LzwDictionary {
public:
    LzwDictionary() : m_keys(kHashSlots), m_codes(kHashSlots) { clear(); }
    void clear() { std::fill(m_keys.begin(), m_keys.end(), -1); }
    // The slot of the pair: it holds the pair, or is empty.
    unsigned find(uint32_t prefix, unsigned char byte) const {
        // A 16-bit prefix and a byte fill at most 24 bits, so a key is not negative and -1 can
        // mark an empty slot. For prefix 97 and byte 98 the key is 24930 and the probe starts at
        // slot 50273, moving on by one while other pairs are in the way.
        const int32_t key = static_cast<int32_t>(prefix << 8 | byte);
        unsigned slot = ((unsigned(byte) << 9) ^ prefix) & (kHashSlots - 1);
        while (m_keys[slot] != -1 && m_keys[slot] != key) slot = (slot + 1) & (kHashSlots - 1);
        return slot;
    }
    bool holds(unsigned slot) const { return m_keys[slot] != -1; }
    uint32_t code(unsigned slot) const { return m_codes[slot]; }
    // The slot must come from find for the same pair, with no add or clear in between; otherwise a
    // later find can miss the entry.
    void add(unsigned slot, uint32_t prefix, unsigned char byte, uint32_t code) {
        m_keys[slot] = static_cast<int32_t>(prefix << 8 | byte);
        m_codes[slot] = code;
    }

private:
    std::vector<int32_t> m_keys;
    std::vector<uint32_t> m_codes;
};

}  // namespace

bool LumvekLzw::compressLzwSource64(_lvDataSource& src, _lvOutput& out, bool magic, _lvIoParams& p, LogBase& log) {
    // Greedy matching: current is the code of the longest known string so far. When that string
    // plus the next byte is unknown, its code goes out, the longer string becomes an entry if
    // there is room, and matching restarts from that byte.
    LogContextExitor ctx(log, "compressLzw", log.m_verboseLogging);
    std::unique_ptr<LzwDictionary> dict(new (std::nothrow) LzwDictionary());
    if (!dict) return false;
    CodeWriter w(out, p, log);
    // The flag byte is 0x90: CLEAR codes are in use and codes grow to 16 bits. Without the magic
    // it is the whole header.
    const unsigned char header[3] = {0x1F, 0x9D, kBlockModeFlag | kMaxBits};
    if (magic)
        w.bytes(header, 3);
    else
        w.bytes(header + 2, 1);

    ChunkReader in(src, p, log);
    unsigned width = 9;
    uint32_t maxCode = (1u << width) - 1;
    uint32_t nextFree = kFirstFree;
    uint64_t bytesIn = 0;
    uint64_t checkpoint = kCheckGap;
    uint64_t lastRatio = 0;
    bool clearPending = false;

    // Writes a code, then applies a width change or a pending CLEAR at the
    // group boundary, as the reader expects them.
    auto emit = [&](uint32_t code) {
        w.put(code, width);
        // Compared before the caller adds the entry for this code. From a new dictionary, the
        // 256th 9-bit code finds nextFree at 512, above 511, and is the last of that width; the
        // decoder reaches 512 after the same code.
        if (clearPending || nextFree > maxCode) {
            w.alignGroup(width);
            if (clearPending) {
                width = 9;
                clearPending = false;
            } else {
                ++width;
            }
            // At 16 bits the limit becomes 65536, which nextFree can reach but not exceed, so the
            // width stops growing.
            maxCode = width == kMaxBits ? (1u << kMaxBits) : (1u << width) - 1;
        }
    };

    int first = in.next();
    if (first < 0) return !in.failed() && w.finish();
    uint32_t current = static_cast<uint32_t>(first);
    bytesIn = 1;
    for (int c = in.next(); c >= 0 && !w.failed(); c = in.next()) {
        ++bytesIn;
        const unsigned char byte = static_cast<unsigned char>(c);
        const unsigned slot = dict->find(current, byte);
        if (dict->holds(slot)) {
            current = dict->code(slot);
            continue;
        }
        emit(current);
        if (nextFree < (1u << kMaxBits)) {
            dict->add(slot, current, byte, nextFree++);
        } else if (bytesIn >= checkpoint) {
            checkpoint = bytesIn + kCheckGap;
            const uint64_t outBytes = w.bytesOut() ? w.bytesOut() : 1;
            // Fixed point with 8 fraction bits: 30000 bytes in and 10000 out give 768, which
            // stands for 3.0.
            const uint64_t ratio = (bytesIn << 8) / outBytes;
            if (ratio >= lastRatio) {
                lastRatio = ratio;
            } else {
                lastRatio = 0;
                dict->clear();
                nextFree = kFirstFree;
                // Set before emit so that CLEAR itself still goes out at the old width; the
                // padding of its group and the return to 9 bits follow it, where the reader makes
                // them too.
                clearPending = true;
                emit(kClear);
            }
        }
        current = byte;
    }
    if (in.failed()) return false;
    // The last match is still pending when the input ends. After a failed write this changes
    // nothing, and finish returns false.
    emit(current);
    return w.finish();
}

bool LumvekLzw::decompressLzwSource64(_lvDataSource& src, _lvOutput& out, bool magic, _lvIoParams& p, LogBase& log,
                                      uint64_t limit) {
    LogContextExitor ctx(log, "decompressLzw", log.m_verboseLogging);
    ChunkReader in(src, p, log);
    int b0 = in.next();
    if (b0 < 0) {
        if (in.failed()) return false;
        // An empty stream without magic is empty data; with magic it is
        // not a .Z file.
        if (!magic) return true;
        log.LogError("Failed to read header.");
        return false;
    }
    int flags = b0;
    if (magic) {
        const int b1 = in.next();
        // If b1 was already missing, next() gives -1 again, so the one test of flags covers both
        // bytes.
        flags = in.next();
        if (flags < 0) {
            if (!in.failed()) log.LogError("Failed to read header.");
            return false;
        }
        if (b0 != 0x1F || b1 != 0x9D) {
            log.LogError("Invalid header.");
            return false;
        }
    }
    const unsigned maxBits = static_cast<unsigned>(flags) & kWidthMask;
    const bool blockMode = (flags & kBlockModeFlag) != 0;
    if (maxBits > kMaxBits) {
        log.LogError("maxbits too large.");
        return false;
    }
    if (maxBits < 9) {
        log.LogError("maxbits too small.");
        return false;
    }

    std::vector<uint16_t> prefix(1u << kMaxBits, 0);
    std::vector<unsigned char> suffix(1u << kMaxBits, 0);
    std::vector<unsigned char> stack(1u << kMaxBits);
    for (unsigned i = 0; i < 256; ++i) suffix[i] = static_cast<unsigned char>(i);

    CodecSink sink(out, limit);
    std::vector<unsigned char> outBuf;
    // A flush follows once kChunk bytes are reached, and one code adds at most 65536, so the
    // buffer does not outgrow this.
    outBuf.reserve(kChunk + (1u << kMaxBits));
    auto flush = [&]() {
        if (outBuf.empty()) return true;
        const bool ok = sink.writeUBytes(outBuf.data(), static_cast<unsigned>(outBuf.size()), p, log);
        outBuf.clear();
        if (!ok) log.LogError("Failed to write more to LZW output.");
        return ok;
    };

    CodeReader r(in);
    r.startGroups();
    unsigned width = 9;
    const uint32_t maxMaxCode = 1u << maxBits;
    // As the compress program reads: 9-bit codes up to 511 even when the
    // maximum width is 9, and one step wider once the dictionary is full.
    uint32_t maxCode = 511;
    uint32_t nextFree = blockMode ? kFirstFree : 256;
    int64_t oldCode = -1;
    unsigned char lead = 0;
    bool clearPending = false;

    for (;;) {
        // Tested after the entry of the previous code was added, which is the point at which the
        // writer changes width. Input that ends in the padding is taken as the end of the data.
        if (nextFree > maxCode) {
            if (!r.alignGroup(width)) break;
            ++width;
            maxCode = width == maxBits ? maxMaxCode : (1u << width) - 1;
        }
        if (clearPending) {
            if (!r.alignGroup(width)) break;
            width = 9;
            maxCode = 511;
            clearPending = false;
        }
        uint32_t code = 0;
        if (!r.get(width, code)) break;
        if (oldCode < 0) {
            if (code > 255) {
                log.LogError("The LZW data does not start with a literal code.");
                return false;
            }
            lead = static_cast<unsigned char>(code);
            outBuf.push_back(lead);
            oldCode = code;
            continue;
        }
        if (code == kClear && blockMode) {
            // 256 rather than 257: the first code after CLEAR adds an entry at 256, which is not
            // looked up because that code reads as CLEAR, and so brings nextFree to 257 in step
            // with the writer. oldCode is kept and goes into that dummy entry.
            nextFree = 256;
            clearPending = true;
            continue;
        }
        if (code > nextFree) {
            log.LogError("Internal LZW failure.");
            return false;
        }
        const uint32_t inCode = code;
        size_t sp = stack.size();
        // The code names the entry this step is about to add: the previous string plus its own
        // first byte. "aaa" is coded as 97, 257; at 257 nextFree is 257 too, so lead 'a' is
        // stacked, code 97 is expanded and "aa" comes out.
        if (code == nextFree) {
            stack[--sp] = lead;
            code = static_cast<uint32_t>(oldCode);
        }
        // Following the prefixes yields the string back to front, so the stack is filled from its
        // end downwards and then read forwards from sp.
        while (code >= 256) {
            if (sp == 0) {
                log.LogError("Internal LZW failure.");
                return false;
            }
            stack[--sp] = suffix[code];
            code = prefix[code];
        }
        if (sp == 0) {
            log.LogError("Internal LZW failure.");
            return false;
        }
        lead = static_cast<unsigned char>(code);
        stack[--sp] = lead;
        outBuf.insert(outBuf.end(), stack.begin() + static_cast<std::ptrdiff_t>(sp), stack.end());
        // The new entry is the previous string plus the first byte of this one. A full dictionary
        // stays as it is until a CLEAR.
        if (nextFree < maxMaxCode) {
            prefix[nextFree] = static_cast<uint16_t>(oldCode);
            suffix[nextFree] = lead;
            ++nextFree;
        }
        oldCode = inCode;
        if (outBuf.size() >= kChunk && !flush()) return false;
    }
    if (in.failed()) return false;
    if (!flush()) {
        log.LogError("Failed to write final amount to LZW output.");
        return false;
    }
    return true;
}

bool LumvekLzw::CompressLzw(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    // Passing false leaves out the two magic bytes, so the data starts at the flag byte, as
    // UncompressLzw expects.
    return compressLzwSource64(src, out, false, p, log);
}

bool LumvekLzw::UncompressLzw(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    return decompressLzwSource64(src, out, false, p, log);
}

namespace {

template <class Run>
bool fileToFile(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log, Run run) {
    _lvFileDataSource src;
    // Opened first, so that a missing input creates no output file. The progress total set below
    // is the input size, which in decompression is the compressed size.
    if (!src.openDataSourceFile(inPath, log)) return false;
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPath.getUtf8(), log));
    if (!sink) return false;
    if (p.m_progressMonitor) p.m_progressMonitor->progressReset(src.getFileSize64(&log), log);
    return run(src, *sink);
}

}  // namespace

bool LumvekLzw::CompressFileLzw(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log) {
    return fileToFile(inPath, outPath, p, log,
                      [&](_lvDataSource& s, _lvOutput& o) { return compressLzwSource64(s, o, false, p, log); });
}

bool LumvekLzw::UncompressFileLzw(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log) {
    return fileToFile(inPath, outPath, p, log,
                      [&](_lvDataSource& s, _lvOutput& o) { return decompressLzwSource64(s, o, false, p, log); });
}

bool LumvekLzw::CompressDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    // Appends nothing, not even the flag byte that compressLzwSource64 writes for an empty source;
    // UncompressDb accepts empty input as empty data to match.
    if (in.getSize() == 0) return true;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return compressLzwSource64(src, sink, false, p, log);
}

bool LumvekLzw::UncompressDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (in.getSize() == 0) return true;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    // Unlike the source and file forms, names a limit for the decoder's sink, since the output
    // gathers in memory.
    return decompressLzwSource64(src, sink, false, p, log, CodecSink::defaultMemoryLimit());
}
