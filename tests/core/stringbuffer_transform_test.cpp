// Environment replacement, URL linking, plural and singular forms and proper
// case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/StringBuffer.h"

namespace {

// Copies by stored size, so a NUL inside the text would not cut the result short.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Loads in into a fresh buffer, lets f edit that buffer in place and returns what it then holds,
// so no case sees the text of another.
template <class F>
std::string apply(const std::string& in, F f) {
    StringBuffer sb;
    sb.appendN(in.data(), (unsigned)in.size());
    f(sb);
    return str(sb);
}

}  // namespace

TEST(StringBufferTransform, EnvReplace) {
    setenv("LV_TEST_HOME", "/home/lv", 1);
    // The process inherits its environment, so the name is removed explicitly; the
    // "[%LV_TEST_UNSET%]" case needs it unset and expects it to be replaced by nothing.
    unsetenv("LV_TEST_UNSET");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%LV_TEST_HOME%/x", "/home/lv/x"},
        {"a %LV_TEST_HOME% b %LV_TEST_HOME%", "a /home/lv b /home/lv"},
        {"[%LV_TEST_UNSET%]", "[]"},
        {"100%", "100%"},
        {"a%%b", "ab"},
        {"%LV_TEST_HOME% and 5% more", "/home/lv and 5% more"},
    };
    // A percent sign without a partner stays as text, as in "100%", but two adjacent ones enclose
    // an empty name and vanish, so "a%%b" becomes "ab".
    for (const Case& c : cases) EXPECT_EQ(apply(c.in, [](StringBuffer& sb) { sb.envReplace(); }), c.out) << c.in;
}

TEST(StringBufferTransform, AutoLinkUrls2) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"see http://a.example/x.", "see <a href=\"http://a.example/x.\">http://a.example/x.</a>"},
        {"(https://b.example/p) [http://c.example]",
         "(<a href=\"https://b.example/p\">https://b.example/p</a>) "
         "[<a href=\"http://c.example\">http://c.example</a>]"},
        {"HTTP://UP.EXAMPLE end", "<a href=\"HTTP://UP.EXAMPLE\">HTTP://UP.EXAMPLE</a> end"},
        {"no links, httpx://no", "no links, httpx://no"},
        // A URL ends at a quote, so it cannot close the href it is put in, and
        // what goes into href is escaped (entity references stay whole).
        {"http://x.example/\"onmouseover=alert(1)",
         "<a href=\"http://x.example/\">http://x.example/</a>\"onmouseover=alert(1)"},
        {"http://x.example/?a=1&b=2&amp;c",
         "<a href=\"http://x.example/?a=1&amp;b=2&amp;c\">http://x.example/?a=1&b=2&amp;c</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply(c.in, [](StringBuffer& sb) { StringBuffer::autoLinkUrls2(sb); }), c.out) << c.in;
}

TEST(StringBufferTransform, AutoLinkUrlsSkipsHeadAndAnchors) {
    // The head address and the one already inside an anchor must stay as they are. Mixed-case BODY
    // and </A> check that tags are recognised in either case, since missing </A> would leave
    // three.example unlinked.
    const std::string html =
        "<head>http://head.example</head><BODY>go http://one.example "
        "<a href=\"http://two.example\">http://two.example</A> or http://three.example</body>";
    const std::string expected =
        "<head>http://head.example</head><BODY>go "
        "<a href=\"http://one.example\">http://one.example</a> "
        "<a href=\"http://two.example\">http://two.example</A> or "
        "<a href=\"http://three.example\">http://three.example</a></body>";
    EXPECT_EQ(apply(html, [](StringBuffer& sb) { sb.autoLinkUrls(); }), expected);
    // An anchor that is never closed leaves the rest as it is.
    EXPECT_EQ(apply("<body><a http://x.example", [](StringBuffer& sb) { sb.autoLinkUrls(); }),
              "<body><a http://x.example");
    // Without a body tag nothing is linked, even a plain URL.
    EXPECT_EQ(apply("no body http://x.example", [](StringBuffer& sb) { sb.autoLinkUrls(); }),
              "no body http://x.example");
}

TEST(StringBufferTransform, PluralAndSingular) {
    struct Case {
        const char* singular;
        const char* plural;
    } plurals[] = {
        {"box", "boxes"},   {"church", "churches"}, {"city", "cities"}, {"day", "days"},
        {"leaf", "leaves"}, {"knife", "knives"},    {"y", "ys"},        {"hero", "heros"},
        {"bus", "bus"},     {"buzz", "buzzes"},     {"dish", "dishes"}, {"", ""},
    };
    // The expected words record the spelling rules, not a dictionary: "hero" gives "heros", a word
    // ending in a single s such as "bus" stays, and a lone "y" just gains an s.
    for (const Case& c : plurals)
        EXPECT_EQ(apply(c.singular, [](StringBuffer& sb) { sb.pluralize(); }), c.plural) << c.singular;

    // Results follow the suffix rules even where they are not English: "series" loses "ies" for a
    // "y" and becomes "sery", and "yes" becomes "ye". Short words such as "gas" and "his" are kept
    // whole.
    struct Back {
        const char* in;
        const char* out;
    } singulars[] = {
        {"s", ""},          {"bus", "bus"},         {"gas", "gas"},       {"his", "his"},       {"10s", "10s"},
        {"yes", "ye"},      {"glass", "glass"},     {"always", "always"}, {"ALWAYS", "ALWAYS"}, {"keys", "key"},
        {"news", "new"},    {"churches", "church"}, {"boxes", "box"},     {"kiss", "kiss"},     {"cities", "city"},
        {"series", "sery"}, {"shoes", "shoes"},     {"heroes", "heroes"}, {"boys", "boy"},      {"knives", "knive"},
        {"moves", "move"},  {"leaves", "leaf"},     {"wolves", "wolf"},   {"prizes", "prize"},  {"buzzes", "buzz"},
        {"gazes", "gaz"},   {"cats", "cat"},        {"box", "box"},
    };
    for (const Back& c : singulars) {
        EXPECT_EQ(apply(c.in, [](StringBuffer& sb) { sb.unpluralize(); }), c.out) << c.in;
        // Both functions must give the same answer for each word here, so a rule changed in only
        // one of them shows up as a failure.
        EXPECT_EQ(apply(c.in, [](StringBuffer& sb) { sb.unpluralizeFrozen1(); }), c.out) << c.in;
    }
}

TEST(StringBufferTransform, ProperCase) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"hello world-wide", "Hello World-Wide"},
        {" lead\tTab\nline", " Lead\tTab\nLine"},
        {"\xF7x \xE9t\xE9", "\xD7x \xC9t\xE9"},
        {"ALREADY up", "ALREADY Up"},
    };
    // A word starts at the beginning or after a space, tab, newline or hyphen, and only its first
    // letter changes, so "ALREADY" keeps its capitals. High bytes are raised as single-byte
    // characters: 0xE9 - 0x20 is 0xC9, and 0xF7 becomes 0xD7 the same way.
    for (const Case& c : cases) EXPECT_EQ(apply(c.in, [](StringBuffer& sb) { sb.toProperCase(); }), c.out) << c.in;
}
