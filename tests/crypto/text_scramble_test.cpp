// The reversible scrambling of stored texts: round trips, and the exact
// permutation against an independent python3 (hashlib MD5) computation of the
// same rule, since scrambled texts are stored and must keep restoring.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

namespace {

// Takes the length from the buffer, so that zero bytes inside random or scrambled data do not cut
// the string short.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

StringBuffer sbOf(const std::string& s) {
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

}  // namespace

TEST(TextScramble, RoundTrips) {
    std::mt19937 rng(7);
    // 16 and 17 lie around the length of the MD5 digest that steers the permutation, where its
    // bytes begin to be used again.
    for (int n : {0, 1, 2, 3, 16, 17, 255, 1000}) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = (char)rng();
        StringBuffer sb = sbOf(bytes);
        sb.scramble();
        // A permutation of a very short text can easily give the same text back, and with 0 or 1
        // bytes it has to, so a change is expected only from 16 bytes on.
        if (n >= 16) {
            EXPECT_NE(str(sb), bytes);
        }
        sb.unscramble();
        EXPECT_EQ(str(sb), bytes);

        StringBuffer ob = sbOf(bytes);
        ob.obfus();
        EXPECT_TRUE(ob.is7bit(0));
        ob.unobfus();
        EXPECT_EQ(str(ob), bytes) << n;
    }
    StringBuffer one("x");
    one.scramble();
    EXPECT_STREQ(one.getString(), "x");
}

TEST(TextScramble, StoredTextsRestore) {
    StringBuffer stored("Some error text: caf\xC3\xA9");
    stored.obfus();
    StringBuffer out("> ");
    EXPECT_TRUE(out.appendObfus(stored.getString()));
    EXPECT_STREQ(out.getString(), "> Some error text: caf\xC3\xA9");
    StringBuffer haystack("prefix Some error text: caf\xC3\xA9 suffix");
    EXPECT_TRUE(haystack.containsObfuscated(stored.getString()));
    EXPECT_FALSE(StringBuffer("other").containsObfuscated(stored.getString()));
    EXPECT_FALSE(haystack.containsObfuscated(nullptr));
}

TEST(TextScramble, XStringObfus) {
    XString xs;
    // The emoji lies outside the basic plane, so it takes a surrogate pair in UTF-16 and four
    // bytes in UTF-8.
    xs.appendUtf16_xe(reinterpret_cast<const unsigned char*>(u"\u00e9t\u00e9 \U0001F600"));
    xs.obfus();
    // Only the UTF-8 form is left valid after the change; a UTF-16 form still marked ready would
    // hold the old text.
    EXPECT_TRUE(xs.getUtf8Ready());
    EXPECT_FALSE(xs.getUtf16Ready());
    xs.unobfus();
    EXPECT_STREQ(xs.getUtf8(), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80");
    XString empty;
    EXPECT_TRUE(empty.obfus());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.unobfus());
    EXPECT_TRUE(empty.isEmpty());
}

TEST(TextScramble, PermutationMatchesPython) {
    // The bytes 80 and FF must enter the seed's sum as 128 and 255; summed as signed chars they
    // would give another permutation. At 302 bytes the text also needs positions that do not fit
    // in one byte.
    const std::string texts[] = {"ab", "hello world", "The quick brown fox jumps over the lazy dog",
                                 std::string(300, 'z') + "\x80\xFF"};
    std::string script =
        "import hashlib, sys\n"
        "for h in sys.argv[1:]:\n"
        "    b = bytearray(bytes.fromhex(h)); n = len(b)\n"
        "    seed = (sum(b) * n) % (1 << 64)\n"
        "    d = hashlib.md5(seed.to_bytes(8, 'little')).digest()\n"
        "    p = list(range(n)); c = 0\n"
        "    for i in range(n):\n"
        "        v = p[i]; c = (c + v + d[i % 16]) % n; p[i] = p[c]; p[c] = v\n"
        "    for i in range(n):\n"
        "        b[i], b[p[i]] = b[p[i]], b[i]\n"
        "    print(bytes(b).hex())\n";
    TempDir dir;
    ASSERT_TRUE(dir.write("s.py", script));
    std::string args;
    for (const std::string& t : texts) args += " " + toHex(t);
    ToolResult r = runTool("/usr/bin/python3 " + dir.file("s.py") + args);
    ASSERT_EQ(r.status, 0);
    std::string expected;
    for (const std::string& t : texts) {
        StringBuffer sb = sbOf(t);
        sb.scramble();
        // The script prints one line of hex per argument, so a line end follows each text here
        // too.
        expected += toHex(str(sb)) + "\n";
    }
    EXPECT_EQ(r.out, expected);
}
