/*
 * Checks that StringBuffer appends Base64 on one line after its existing text, and that its UTF-8
 * check tells whole sequences from truncated, stray or overlong-lead ones. The table cases build a
 * fresh buffer per row, while the length limit is probed on one long buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/StringBuffer.h"

namespace {

TEST(StringBufferText, AppendBase64MatchesRfc4648Vectors) {
    // RFC 4648 section 10.
    const struct {
        const char* in;
        const char* want;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        // The "b64:" prefix shows that encoding adds to the text already held; a call that
        // replaced it would fail the comparison.
        StringBuffer sb("b64:");
        ASSERT_TRUE(sb.appendBase64(reinterpret_cast<const unsigned char*>(v.in), (unsigned)strlen(v.in)));
        EXPECT_EQ(std::string(sb.getString()), std::string("b64:") + v.want) << v.in;
    }
    // Long input stays on one line.
    std::string big(1000, '\xFF');
    StringBuffer sb;
    ASSERT_TRUE(sb.appendBase64(reinterpret_cast<const unsigned char*>(big.data()), (unsigned)big.size()));
    // 1000 bytes make 334 groups of three, the last one padded, and 334 * 4 is 1336.
    EXPECT_EQ(sb.getSize(), 1336u);
    EXPECT_FALSE(sb.containsChar('\n'));
}

TEST(StringBufferText, IsValidUtf8) {
    const struct {
        std::string in;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xEF\xBB\xBF"
         "after mark",
         true},
        {"\xC3", false},  // cut short at the end
        {"a\x80"
         "b",
         false},  // lone continuation byte
        {"\xE2\x82", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        StringBuffer sb;
        sb.appendN(c.in.data(), (unsigned)c.in.size());
        EXPECT_EQ(sb.isValidUtf8(), c.valid) << c.in;
    }
    // Only the first 131,072 bytes are examined.
    StringBuffer longText;
    longText.appendCharN('a', 131072);
    longText.appendChar('\x80');
    EXPECT_TRUE(longText.isValidUtf8());
    // Dropping two bytes leaves 131,071, so the next stray byte lands at index 131,071, the last
    // one examined.
    longText.shorten(2);
    longText.appendChar('\x80');
    EXPECT_FALSE(longText.isValidUtf8());
}

}  // namespace
