// Quoted-printable encoding: the rule cases, and python3's quopri decoding
// our output back to the input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/ContentCoding.h"
#include "../support/ToolRunner.h"

namespace {

std::string qp(const std::string& in, unsigned lineLength = 76) {
    ContentCoding cc;
    cc.setLineLength(lineLength);
    StringBuffer out;
    EXPECT_TRUE(cc.encodeQuotedPrintable(in.data(), static_cast<unsigned>(in.size()), out));
    return std::string(out.getString(), out.getSize());
}

TEST(QuotedPrintable, RuleCases) {
    EXPECT_EQ(qp("a  \r\nb"), "a =20\r\nb");
    EXPECT_EQ(qp("end "), "end=20");
    EXPECT_EQ(qp(std::string(80, 'x')), std::string(75, 'x') + "=\r\n" + std::string(5, 'x'));
    EXPECT_EQ(qp(".x"), "=2Ex");
    EXPECT_EQ(qp("From me"), "=46rom me");
    EXPECT_EQ(qp("Fred"), "Fred");
    EXPECT_EQ(qp("a\nb"), "a=0Ab");
    EXPECT_EQ(qp("a\r\nb"), "a\r\nb");
    EXPECT_EQ(qp("a\rb"), "a=0Db");
    EXPECT_EQ(qp("x=y\xE9\x7F"), "x=3Dy=E9=7F");
    EXPECT_EQ(qp("line\r\n.dot\r\nFrom x"), "line\r\n=2Edot\r\n=46rom x");
    EXPECT_EQ(qp(""), "");
    // "=FF" followed by "FFFF" reads as the sign-extended form of a byte, so
    // the first 'F' is escaped and the text decodes back as written.
    EXPECT_EQ(qp("\xFF"
                 "FFFFxy"),
              "=FF=46FFFxy");
    EXPECT_EQ(qp("\xFF"
                 "FFF"),
              "=FFFFF");
    {
        const std::string in =
            "\xFF"
            "FFFFxy";
        const std::string enc = qp(in);
        ContentCoding cc;
        DataBuffer back;
        ASSERT_TRUE(cc.decodeQuotedPrintable(enc.data(), static_cast<unsigned>(enc.size()), back));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData2()), back.getSize()), in);
    }
    // An escape that would pass the line length starts a new line.
    EXPECT_EQ(qp(std::string(73, 'x') + "\xFF"), std::string(73, 'x') + "=\r\n=FF");
    StringBuffer out("kept");
    ContentCoding cc;
    EXPECT_TRUE(cc.encodeQuotedPrintable(nullptr, 5, out));
    EXPECT_STREQ(out.getString(), "kept");
}

TEST(QuotedPrintable, LinesStayWithinTheLengthAndDecodeBack) {
    std::mt19937 rng(99);
    for (unsigned length : {76u, 20u, 10u}) {
        std::string in;
        for (int i = 0; i < 3000; ++i) {
            const unsigned r = rng() % 10;
            in += r < 5   ? static_cast<char>('a' + rng() % 26)
                  : r < 7 ? ' '
                  : r < 8 ? std::string("\r\n")[rng() % 2]
                          : static_cast<char>(rng() & 0xFF);
            if (rng() % 40 == 0) in += "\r\n";
        }
        const std::string enc = qp(in, length);
        size_t start = 0;
        for (size_t eol; (eol = enc.find("\r\n", start)) != std::string::npos; start = eol + 2)
            ASSERT_LE(eol - start, length) << "line length " << length;
        ASSERT_LE(enc.size() - start, length);
        // quopri reads a bare LF as a line break where we escape it, so
        // compare through python's decoder on the bytes we produced.
        const std::string decoded = runPython(
            "import quopri,sys; sys.stdout.write(quopri.decodestring("
            "bytes.fromhex('" +
            toHex(enc) + "')).hex())");
        EXPECT_EQ(decoded, toHex(in)) << "line length " << length;
    }
}

}  // namespace
