// Placeholder substitution from a hash map, in StringBuffer and XString.
#include <gtest/gtest.h>

#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"

namespace {

std::string substitute(const char* text, _lvHashMap& map, int mode) {
    StringBuffer sb(text);
    sb.variableSubstitute(map, mode);
    return std::string(sb.getString(), sb.getSize());
}

}  // namespace

// Mode 0 inserts the value as it is, 4 percent-encodes it and 22 escapes it for a JSON string. A
// missing name and an empty value both leave nothing, the prefixes i. and b. are not part of the
// name looked up, and a doubled brace or an unclosed placeholder stays as written.
TEST(StringBufferSubstitute, Placeholders) {
    _lvHashMap map;
    map.hashInsertString("name", "Tom & \"Jerry\"");
    map.hashInsertString("count", "3");
    map.hashInsertString("empty", "");
    struct Case {
        const char* in;
        int mode;
        const char* out;
    } cases[] = {
        {"Hi {$name}!", 0, "Hi Tom & \"Jerry\"!"},
        {"q={$name}", 4, "q=Tom%20%26%20%22Jerry%22"},
        {"{\"n\":\"{$name}\"}", 22, "{\"n\":\"Tom & \\\"Jerry\\\"\"}"},
        {"[{$missing}]", 0, "[]"},
        {"[{$empty}]", 0, "[]"},
        {"n={$i.count} b={$b.count}", 0, "n=3 b=3"},
        {"{$count}{$count}", 0, "33"},
        {"{{$count}}", 0, "{{$count}}"},
        {"tail {$count", 0, "tail {$count"},
        {"a {$count} {$name", 0, "a 3 {$name"},
        {"ends with {", 0, "ends with {"},
        {"no placeholders", 22, "no placeholders"},
    };
    for (const Case& c : cases) EXPECT_EQ(substitute(c.in, map, c.mode), c.out) << c.in;
}

TEST(StringBufferSubstitute, XStringForm) {
    _lvHashMap map;
    map.hashInsertString("city", "Z\xC3\xBCrich");
    XString xs;
    xs.appendUtf16_xe(reinterpret_cast<const unsigned char*>(u"\u2192 {$city}"));
    EXPECT_TRUE(xs.variableSubstitute(map, 0));
    EXPECT_STREQ(xs.getUtf8(), "\xE2\x86\x92 Z\xC3\xBCrich");
    // Substitution leaves its result in the UTF-8 form, so the UTF-16 text appended before it is
    // out of date and must not be reported as ready.
    EXPECT_FALSE(xs.getUtf16Ready());
}
