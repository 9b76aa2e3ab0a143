/*
 * Writes the header, cuts the data into runs of 45 bytes, builds each run as a line in a stack
 * buffer and appends it whole, then writes the terminator.
 */
#include "text/Uu.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

constexpr unsigned kBytesPerLine = 45;

// A 6-bit value as a character; 0 is written as a grave accent, since
// trailing spaces do not survive mail transport.
inline char uuChar(unsigned v) {
    // The mask lets callers pass shifted values that still carry higher bits.
    v &= 0x3F;
    return v ? static_cast<char>(0x20 + v) : '`';
}

}  // namespace

void Uu::uu_encode(const DataBuffer& data, const char* mode, const char* fileName, StringBuffer& out) {
    const uint32_t n = data.getSize();
    if (n == 0) return;
    StringBuffer m(mode);
    m.trim2();
    StringBuffer name(fileName);
    name.trim2();
    out.append("begin ");
    out.append(m.getSize() ? m.getString() : "644");
    out.appendChar(' ');
    out.append(name.getSize() ? name.getString() : "file.dat");
    out.append("\r\n");

    const unsigned char* p = data.getData2();
    // This is 64 characters; a full line uses 63 of them: one for the length, 60 for 45 bytes and
    // two for CRLF.
    char line[2 + kBytesPerLine / 3 * 4 + 2];
    for (uint32_t at = 0; at < n; at += kBytesPerLine) {
        const uint32_t count = n - at < kBytesPerLine ? n - at : kBytesPerLine;
        unsigned used = 0;
        // The count of real bytes lets a decoder drop the padding of the last group; 45 gives 'M'.
        line[used++] = static_cast<char>(0x20 + count);
        for (uint32_t i = 0; i < count; i += 3) {
            const unsigned a = p[at + i];
            // Bytes past the end read as 0, so a group still makes four characters. A full group
            // such as "Cat" splits into 16, 54, 5, 52 and is written 0V%T.
            const unsigned b = i + 1 < count ? p[at + i + 1] : 0;
            const unsigned c = i + 2 < count ? p[at + i + 2] : 0;
            // The first character of a group is never the grave accent.
            line[used++] = static_cast<char>(0x20 + (a >> 2));
            line[used++] = uuChar((a << 4) | (b >> 4));
            line[used++] = uuChar((b << 2) | (c >> 6));
            line[used++] = uuChar(c);
        }
        line[used++] = '\r';
        line[used++] = '\n';
        out.appendN(line, used);
    }
    if (out.lastChar() != '\n') out.append("\r\n");
    out.append("`\r\nend\r\n");
}
