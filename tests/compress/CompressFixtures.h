// Shared helpers of the compression tests: byte conversions, a bit writer for
// hand-made deflate streams, and a scratch directory filled by python3.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress/CodecSink.h"
#include "compress/InflateState.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"

using Bytes = std::vector<unsigned char>;

inline Bytes toBytes(const DataBuffer& db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }

inline DataBuffer toDb(const Bytes& b) {
    DataBuffer db;
    db.append(b.data(), static_cast<uint32_t>(b.size()));
    return db;
}

inline Bytes readFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::string makeScratchDir() {
    char tmpl[] = "/tmp/lvcompressXXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Mixed data that exercises literals, short and long matches and window
// wrap-around: text lines, pseudo-random bytes and long runs.
inline Bytes mixedData(size_t size, uint32_t seed = 1) {
    Bytes out;
    out.reserve(size);
    uint32_t x = seed;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    const std::string words[] = {"alpha ", "beta ", "gamma ", "delta\n", "<item id=\"", "\">", "0123456789"};
    while (out.size() < size) {
        unsigned kind = (next() >> 16) % 4;
        unsigned n = 16 + (next() >> 16) % 400;
        for (unsigned i = 0; i < n && out.size() < size; ++i) {
            if (kind == 0)
                out.push_back(static_cast<unsigned char>(next() >> 24));
            else if (kind == 1)
                out.push_back(static_cast<unsigned char>('a' + kind));
            else {
                const std::string& w = words[(next() >> 16) % 7];
                for (char c : w) out.push_back(static_cast<unsigned char>(c));
            }
        }
    }
    out.resize(size);
    return out;
}

// Feeds the stream to a fresh inflater in pieces of chunk bytes, through a
// byte sink (the inflater's window) or a memory sink (its direct output,
// capped at limit bytes when limit is not 0).
struct InflateRun {
    bool ok;
    bool ended;
    Bytes out;
    unsigned unused;
    std::string log;
};

enum class Sink { Bytes, Memory };

inline InflateRun inflateInPieces(const Bytes& in, bool zlib, size_t chunk, unsigned window = 32768,
                                  Sink kind = Sink::Bytes, uint64_t limit = 0) {
    InflateState st;
    st.setWindowSize(window);
    st.setState(zlib ? 0 : 1);
    DataBuffer outDb;
    OutputDataBuffer bytes(&outDb);
    CodecSink memory(outDb, limit);
    _lvOutput& sink = kind == Sink::Memory ? static_cast<_lvOutput&>(memory) : bytes;
    LogNull log;
    InflateRun r{true, false, {}, 0, {}};
    size_t pos = 0;
    do {
        size_t n = in.size() - pos < chunk ? in.size() - pos : chunk;
        unsigned unused = 0;
        r.ok = st.inflateBlock(in.data() + pos, static_cast<unsigned>(n), unused, sink, nullptr, log);
        pos += n;
        if (st.streamEnded()) r.unused = unused + static_cast<unsigned>(in.size() - pos);
    } while (r.ok && pos < in.size() && !st.streamEnded());
    r.ended = st.streamEnded();
    r.out = toBytes(outDb);
    return r;
}

// Writes bits least significant first, as deflate packs them.
class BitWriter {
public:
    void bits(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) put((value >> i) & 1u);
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) put((value >> i) & 1u);
    }
    void align() {
        while (m_count) put(0);
    }
    void byte(unsigned char b) { bits(b, 8); }
    // The fixed literal/length code of RFC 1951 section 3.2.6.
    void fixedLitLen(unsigned sym) {
        if (sym < 144)
            code(0x30 + sym, 8);
        else if (sym < 256)
            code(0x190 + sym - 144, 9);
        else if (sym < 280)
            code(sym - 256, 7);
        else
            code(0xC0 + sym - 280, 8);
    }
    void fixedDist(unsigned sym) { code(sym, 5); }
    Bytes finish() {
        align();
        return m_out;
    }

private:
    void put(unsigned bit) {
        m_cur |= bit << m_count;
        if (++m_count == 8) {
            m_out.push_back(static_cast<unsigned char>(m_cur));
            m_cur = 0;
            m_count = 0;
        }
    }
    Bytes m_out;
    unsigned m_cur = 0;
    unsigned m_count = 0;
};
