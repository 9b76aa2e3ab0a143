// The session log's chunks and its escaped and hexadecimal renderings.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "net/DataLog.h"

namespace {

// Fixes the exact text that DataLog produces, byte for byte. The static renderers are first tried
// on single strings, then a DataLog collects named chunks and toString renders them all in the
// format asked for. This helper passes the string's own length, so zero bytes reach the log
// intact.
DataBuffer bytes(const std::string& s) {
    DataBuffer b;
    b.append(s.data(), (unsigned)s.size());
    return b;
}

std::string escaped(const std::string& in, int lineLength = 80) {
    XString out;
    DataLog::toEscapedString(bytes(in), out, lineLength);
    return out.getUtf8();
}

TEST(DataLog, EscapesEachByteClass) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b", "a\\x20b"},
        {"\"", "\\\""},
        {"'?\\", "\\'\\?\\\\"},
        {std::string("\0\a\b\v\f\r", 6), "\\0\\a\\b\\v\\f\\r"},
        {"\n", "\\n\r\n\t"},
        {"\x01\x09\x7f\xff", "\\x01\\x09\\x7F\\xFF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.out;
}

TEST(DataLog, BreaksLinesAtTheLength) {
    EXPECT_EQ(escaped(std::string(100, 'x')), std::string(80, 'x') + "\r\n\t" + std::string(20, 'x'));
    // A four-column escape that passes the length still finishes the line.
    EXPECT_EQ(escaped("abc ", 5), "abc\\x20\r\n\t");
    XString hex;
    // Each byte takes two columns, so 40 of the 41 bytes fill the 80 columns and the last one
    // moves to the next line.
    DataLog::toHex(bytes(std::string(41, '\xab')), hex, 80);
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "AB";
    EXPECT_EQ(std::string(hex.getUtf8()), expected + "\r\n\tAB");
}

TEST(DataLog, OneLineFormKeepsPrintablesAndLineEnds) {
    XString out;
    DataLog::toEscapedString2(bytes(std::string("a \"?\\\r\n\t\x01\xc3", 10)), out);
    EXPECT_EQ(std::string(out.getAnsi()), std::string("a \"?\\\r\n\t\\x01\\xC3"));
}

TEST(DataLog, ChunksShareNamesAndRender) {
    DataLog log;
    const DataBuffer a = bytes("GET /");
    log.append("SendBytes", a);
    log.append2("SendBytes", (const unsigned char*)"xyz", 3, 3);  // empty range: nothing recorded
    // A null name is accepted and shows up as "unnamed".
    log.append1(nullptr, bytes(std::string("\x00\xab", 2)), 0);
    log.append("SendBytes", bytes("!"));
    // Four appends leave three chunks, because the empty range adds none. The repeated name does
    // not merge the two SendBytes chunks.
    EXPECT_EQ(log.numChunks(), 3u);
    XString esc;
    log.toString(nullptr, esc);
    EXPECT_EQ(std::string(esc.getUtf8()), "\r\nSendBytes: GET\\x20/\r\nunnamed: \\0\\xAB\r\nSendBytes: !\r\n");
    XString hex;
    // The format name works in upper case here; a null format above gave the escaped form.
    log.toString("HEX", hex);
    EXPECT_EQ(std::string(hex.getUtf8()), "\r\nSendBytes: 474554202F\r\nunnamed: 00AB\r\nSendBytes: 21\r\n");
    log.clear();
    log.append("ReceiveString0", bytes("ok"));
    XString after;
    log.toString("esc", after);
    EXPECT_EQ(std::string(after.getUtf8()), "\r\nReceiveString0: ok\r\n");
}

}  // namespace
