// Gathers the output of a byte-at-a-time converter in a small block and
// appends it to the caller's buffer when full and at the end, so that long
// texts cost one append per block.
#pragma once

#include "core/DataBuffer.h"

template <unsigned N>
class OutputBlock {
public:
    explicit OutputBlock(DataBuffer& out) : m_out(out), m_n(0) {}
    ~OutputBlock() { flush(); }
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;

    void put(unsigned char b) {
        m_buf[m_n++] = b;
        if (m_n == N) flush();
    }
    void put2(unsigned char a, unsigned char b) {
        put(a);
        put(b);
    }
    void put3(unsigned char a, unsigned char b, unsigned char c) {
        put(a);
        put(b);
        put(c);
    }
    void flush() {
        if (m_n) m_out.append(m_buf, m_n);
        m_n = 0;
    }

private:
    DataBuffer& m_out;
    unsigned m_n;
    unsigned char m_buf[N];
};
