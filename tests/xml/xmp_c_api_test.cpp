// The XMP component through its C functions and its C++ wrapper: handles
// returned as XML wrappers, ring results, LastMethodSuccess and the null
// rules.
#include <gtest/gtest.h>

#include <string>

#include "lumvek/C_LvXmlU.h"
#include "lumvek/C_LvXmpU.h"
#include "lumvek/LvXmlU.h"
#include "lumvek/LvXmpU.h"
#include "TestPaths.h"

namespace {

// Keeps the low byte of a unit, which is enough for the ASCII values read here.
std::string narrow(const uint16_t* text) {
    if (!text) return "(null)";
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Widens byte by byte, so the path must be ASCII.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The pointer is good only while the string lives. A temporary passed in lasts to the end of the
// full call, so the result must not be stored.
const uint16_t* w(const std::u16string& text) { return reinterpret_cast<const uint16_t*>(text.c_str()); }

const std::string kJpeg = std::string(LV_TEST_DATA_DIR) + "/xml/xmp/with_xmp.jpg";

}  // namespace

TEST(XmpCApi, LoadReadAndNullRules) {
    LvXmpU* h = LvXmpU_CreateW();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(LvXmpU_LoadAppFileW(h, w(wide(kJpeg))));
    EXPECT_EQ(LvXmpU_getNumEmbeddedW(h), 1);
    // A separate handle, which the caller disposes of apart from h.
    LvXmlU* doc = LvXmpU_GetEmbeddedW(h, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(narrow(LvXmpU_getSimpleStrW(h, doc, w(u"tiff:Orientation"))), "6");
    EXPECT_EQ(LvXmpU_GetSimpleIntW(h, doc, w(u"tiff:Orientation")), 6);
    EXPECT_EQ(narrow(LvXmpU_getSimpleStrW(h, doc, w(u"tiff:None"))), "(null)");
    // The file has one embedded document, so index 7 is out of range: the result is null and the
    // success flag is cleared.
    EXPECT_EQ(LvXmpU_GetEmbeddedW(h, 7), nullptr);
    EXPECT_FALSE(LvXmpU_getLastMethodSuccessW(h));

    // With a null handle or document the numeric calls return -1 and the others false.
    EXPECT_EQ(LvXmpU_getNumEmbeddedW(nullptr), -1);
    EXPECT_EQ(LvXmpU_GetSimpleIntW(h, nullptr, w(u"tiff:Orientation")), -1);
    EXPECT_FALSE(LvXmpU_AddSimpleStrW(h, nullptr, w(u"a:b"), w(u"c")));
    LvXmlU_DisposeW(doc);
    LvXmpU_DisposeW(h);
}

TEST(XmpCApi, WrapperClass) {
    LvXmpU xmp;
    LvXmlU* doc = xmp.NewXmp();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(xmp.get_LastMethodSuccess());
    // Members that report no outcome of their own leave the flag alone.
    xmp.put_LastMethodSuccess(false);
    // The call returns true while the flag stays at the false set above, so callers must look at
    // the return value here.
    EXPECT_TRUE(xmp.AddSimpleStr(*doc, w(u"dc:format"), w(u"a & b")));
    EXPECT_FALSE(xmp.get_LastMethodSuccess());
    // Reading does set the flag, and the ampersand comes back as it was given, not escaped.
    EXPECT_EQ(narrow(xmp.simpleStr(*doc, w(u"dc:format"))), "a & b");
    EXPECT_TRUE(xmp.get_LastMethodSuccess());
    // Nothing was loaded into xmp, so there is no entry 3 to remove.
    EXPECT_FALSE(xmp.RemoveEmbedded(3));
    EXPECT_FALSE(xmp.get_LastMethodSuccess());
    // NewXmp hands the wrapper to the caller, who deletes it.
    delete doc;
}
