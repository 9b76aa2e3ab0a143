#include <gtest/gtest.h>

#include "core/StringBuffer.h"

namespace {

TEST(StringBufferNamedValue, MatchesNamesAtParameterStartsOnly) {
    struct Case {
        const char* text;
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"text/plain; charset=utf-8; format=flowed", "charset", true, "utf-8"},
        {"charset=ascii", " charset ", true, "ascii"},
        {"text/plain; xcharset=bad; charset=good", "charset", true, "good"},
        {"text/plain; xcharset=bad", "charset", false, ""},
        {"a=1;\t\r\n charset=tab", "charset", true, "tab"},
        {"a=x charset=y", "charset", false, ""},  // a blank alone starts nothing
        {"a=b=charset=c", "charset", false, ""},
        {"text/plain", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringBuffer text(c.text);
        StringBuffer out("old");
        EXPECT_EQ(text.getNamedValue(c.name, out), c.found);
        EXPECT_STREQ(out.getString(), c.value);
    }
}

}  // namespace
