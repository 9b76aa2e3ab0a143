// Dot-stuffing of message data that arrives in pieces: every way of cutting
// a sample in two (and byte by byte) gives what stuffing the whole gives,
// and that is RFC 5321's rule written independently here.
#include <gtest/gtest.h>

#include <string>

#include "mail/SmtpDotStuff.h"

namespace {

// A period that starts a line, the first one included, is doubled.
std::string reference(const std::string& in) {
    std::string out;
    bool lineStart = true;
    for (char c : in) {
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string stuffed(const std::string& in, size_t cut, bool& crlf) {
    SmtpDotStuffer s;
    DataBuffer out;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    EXPECT_TRUE(s.stuff(p, unsigned(cut), out));
    EXPECT_TRUE(s.stuff(p + cut, unsigned(in.size() - cut), out));
    crlf = s.endsWithCrlf();
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

}  // namespace

TEST(SmtpDotStuff, PiecesGiveTheWholeResult) {
    const std::string samples[] = {".", "..\r\n.", "a\r\n.b\r\n..c\r\n", "x\n.\n.\n", "no dots\r\n", "\r\n.\r\n", ""};
    for (const std::string& in : samples) {
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            bool crlf = false;
            EXPECT_EQ(stuffed(in, cut, crlf), reference(in)) << "cut " << cut << " of " << in;
            EXPECT_EQ(crlf, in.size() >= 2 && in.compare(in.size() - 2, 2, "\r\n") == 0) << in;
        }
        SmtpDotStuffer s;
        DataBuffer out;
        for (char c : in) s.stuff(reinterpret_cast<const unsigned char*>(&c), 1, out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), reference(in));
    }
}
