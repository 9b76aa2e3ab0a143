// DataBuffer: fixed-width fields read at a caller's index, fields appended in
// a chosen byte order, and the hexadecimal forms of the content.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

// Text is built in a local block and appended whenever the block fills, so a
// long content needs no temporary of its own size.
class HexWriter {
public:
    explicit HexWriter(StringBuffer& sb) : m_sb(sb), m_used(0), m_ok(true) {}
    // The tail that never filled a block is appended here, so sb holds the whole text only once
    // the writer has gone out of scope.
    ~HexWriter() { flush(); }

    void byte(unsigned char b) {
        reserve(2);
        m_block[m_used++] = kHexUpper[b >> 4];
        m_block[m_used++] = kHexUpper[b & 0x0F];
    }
    void text(const char* s, unsigned n) {
        reserve(n);
        memcpy(m_block + m_used, s, n);
        m_used += n;
    }
    bool flush() {
        // appendN stands to the left of m_ok so that it still runs after an earlier failure, while
        // one failed block keeps the result false from then on.
        if (m_used) m_ok = m_sb.appendN(m_block, m_used) && m_ok;
        m_used = 0;
        return m_ok;
    }

private:
    // Makes room before a write; n must not exceed the 500 bytes of the block, since flushing is
    // all it can do. Plain hex fills the block with 250 bytes and flushes at the 251st.
    void reserve(unsigned n) {
        if (m_used + n > sizeof(m_block)) flush();
    }

    StringBuffer& m_sb;
    char m_block[500];
    unsigned m_used;
    bool m_ok;
};

}  // namespace

// ---- Readers ----

bool DataBuffer::parseByte(uint32_t& idx, unsigned char& out) const {
    if (idx >= m_size || !m_data) return false;
    out = m_data[idx++];
    return true;
}

// Steps over the byte only on a match. On a mismatch idx stays put, so the caller can test the
// same position for another value.
bool DataBuffer::expectByte(uint32_t& idx, unsigned char value) const {
    if (idx >= m_size || !m_data || m_data[idx] != value) return false;
    ++idx;
    return true;
}

bool DataBuffer::parseUint16(uint32_t& idx, bool littleEndian, uint16_t& out) const {
    out = 0;
    // idx > m_size is tested first because the unsigned subtraction would wrap: size 10 and idx 11
    // would give 0xFFFFFFFF and pass. With size 10 and idx 9 one byte is left, so the read fails
    // with out 0 and idx unmoved.
    if (!m_data || idx > m_size || m_size - idx < 2) return false;
    out = lvGetUnaligned16(littleEndian, m_data + idx);
    idx += 2;
    return true;
}

bool DataBuffer::parseUint32(uint32_t& idx, bool littleEndian, uint32_t& out) const {
    out = 0;
    if (!m_data || idx > m_size || m_size - idx < 4) return false;
    out = lvGetUnaligned32(littleEndian, m_data + idx);
    idx += 4;
    return true;
}

bool DataBuffer::parseInt64(uint32_t& idx, bool littleEndian, int64_t& out) const {
    out = 0;
    if (!m_data || idx > m_size || m_size - idx < 8) return false;
    out = static_cast<int64_t>(lvGetUnaligned64(littleEndian, m_data + idx));
    idx += 8;
    return true;
}

bool DataBuffer::parseString(uint32_t& idx, uint32_t n, StringBuffer& sb) const {
    // A zero-length field succeeds before the bounds are looked at, whatever idx is, and leaves sb
    // untouched.
    if (n == 0) return true;
    if (!m_data || idx > m_size || m_size - idx < n) return false;
    if (!sb.appendN(reinterpret_cast<const char*>(m_data + idx), n)) return false;
    idx += n;
    return true;
}

// Adds the field to what db already holds. idx moves only after the append has succeeded, so a
// failed call leaves the read position where it was.
bool DataBuffer::parseData(uint32_t& idx, uint32_t n, DataBuffer& db) const {
    if (n == 0) return true;
    if (!m_data || idx > m_size || m_size - idx < n) return false;
    if (!db.append(m_data + idx, n)) return false;
    idx += n;
    return true;
}

// out needs room for n bytes, at most 40. An offset at the end of the content fails even when n is
// 0.
bool DataBuffer::getLittleEndian40(bool hostIsLittleEndian, uint32_t off, uint32_t n, unsigned char* out) const {
    if (!out || !m_data || n > 40 || off >= m_size || m_size - off < n) return false;
    const unsigned char* src = m_data + off;
    if (hostIsLittleEndian) {
        memcpy(out, src, n);
    } else {
        // The n bytes are one little-endian number, so a big-endian host needs them reversed as a
        // whole: 01 02 03 04 becomes 04 03 02 01.
        for (uint32_t i = 0; i < n; ++i) out[i] = src[n - 1 - i];
    }
    return true;
}

// ---- Writers ----

bool DataBuffer::appendUint16_le(uint16_t v) {
    unsigned char b[2];
    lvWriteLittleEndian16(true, v, b);
    return append(b, 2);
}

bool DataBuffer::appendUint16_be(uint16_t v) {
    unsigned char b[2];
    lvWriteLittleEndian16(false, v, b);
    return append(b, 2);
}

bool DataBuffer::appendUint32_le(uint32_t v) {
    unsigned char b[4];
    lvWriteLittleEndian32(true, v, b);
    return append(b, 4);
}

bool DataBuffer::appendUint32_be(uint32_t v) {
    unsigned char b[4];
    lvWriteLittleEndian32(false, v, b);
    return append(b, 4);
}

bool DataBuffer::appendInt64_le(int64_t v) {
    unsigned char b[8];
    lvWriteLittleEndian64(true, static_cast<uint64_t>(v), b);
    return append(b, 8);
}

bool DataBuffer::appendInt64_be(int64_t v) {
    unsigned char b[8];
    lvWriteLittleEndian64(false, static_cast<uint64_t>(v), b);
    return append(b, 8);
}

bool DataBuffer::appendDouble_le(double v) {
    static_assert(sizeof(double) == 8, "IEEE 754 double expected");
    uint64_t bits;
    // Copies the bit pattern, not the numeric value: 1.0 becomes 0x3FF0000000000000, where a cast
    // would give 1.
    memcpy(&bits, &v, 8);
    unsigned char b[8];
    lvWriteLittleEndian64(true, bits, b);
    return append(b, 8);
}

// ---- Hexadecimal forms ----

void DataBuffer::toHexString2(const unsigned char* p, uint32_t n, bool colons, StringBuffer& sb) {
    if (!p || n == 0) return;
    HexWriter w(sb);
    for (uint32_t i = 0; i < n; ++i) {
        if (colons && i) w.text(":", 1);
        w.byte(p[i]);
    }
}

void DataBuffer::toHexString(StringBuffer& sb) const {
    if (!isValid()) return;
    toHexString2(m_data, m_size, false, sb);
}

void DataBuffer::toHexLines(StringBuffer& sb, int perLine) const {
    if (!isValid() || !m_data || m_size == 0) return;
    const uint32_t lineBytes = perLine > 0 ? static_cast<uint32_t>(perLine) : m_size;
    HexWriter w(sb);
    uint32_t inLine = 0;
    for (uint32_t i = 0; i < m_size; ++i) {
        w.byte(m_data[i]);
        // One test covers both a full line and the last byte, so a full last line gets a single
        // line end. Five bytes at 2 per line give lines of 4, 4 and 2 digits, each closed by CR
        // LF.
        if (++inLine == lineBytes || i + 1 == m_size) {
            w.text("\r\n", 2);
            inLine = 0;
        }
    }
}
