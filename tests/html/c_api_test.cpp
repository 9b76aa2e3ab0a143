// The exported C functions of the two HTML converters: null handles, the
// members whose LastMethodSuccess differs from the frame's, and one
// conversion each through C only.
#include <gtest/gtest.h>

#include <string>

#include "core/XString.h"
#include "lumvek/C_LvHtmlToTextU.h"
#include "lumvek/C_LvHtmlToXmlU.h"

namespace {

// Keeps a UTF-16 copy of a UTF-8 string alive beside the pointer into it. A temporary U in an
// argument list lives until the end of the full expression, so the pointer is valid during the
// call; one kept longer would dangle.
class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

// A null result turns into "(null)", so a failed conversion shows up as a text mismatch in the
// EXPECT.
std::string utf8(const uint16_t* p) {
    if (!p) return "(null)";
    XString x;
    x.appendUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return x.getUtf8();
}

// A null handle gives -1 from an integer getter, null from a string function and false from a
// boolean one.
TEST(HtmlCApi, NullHandles) {
    EXPECT_EQ(LvHtmlToTextU_getRightMarginW(nullptr), -1);
    EXPECT_EQ(LvHtmlToXmlU_getNbspW(nullptr), -1);
    EXPECT_EQ(LvHtmlToTextU_toTextW(nullptr, U("x")), nullptr);
    EXPECT_EQ(LvHtmlToXmlU_toXmlW(nullptr), nullptr);
    EXPECT_FALSE(LvHtmlToXmlU_ToXmlW(nullptr, nullptr));
}

TEST(HtmlCApi, Conversions) {
    LvHtmlToXmlU* x = LvHtmlToXmlU_CreateW();
    ASSERT_NE(x, nullptr);
    LvHtmlToXmlU_putHtmlW(x, U("<p CLASS=a>caf\xC3\xA9 &amp; co"));
    // Cleared first, so that the true read after DropTagType must have been set by that call.
    LvHtmlToXmlU_putLastMethodSuccessW(x, false);
    LvHtmlToXmlU_DropTagTypeW(x, U("comment"));
    EXPECT_TRUE(LvHtmlToXmlU_getLastMethodSuccessW(x));
    const std::string xml = utf8(LvHtmlToXmlU_toXmlW(x));
    EXPECT_NE(xml.find("<p class=\"a\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("caf\xC3\xA9 &amp; co"), std::string::npos) << xml;
    EXPECT_TRUE(LvHtmlToXmlU_getLastMethodSuccessW(x));
    LvHtmlToXmlU_DisposeW(x);

    LvHtmlToTextU* t = LvHtmlToTextU_CreateW();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(LvHtmlToTextU_getRightMarginW(t), 80);
    LvHtmlToTextU_putRightMarginW(t, 0);
    // The link's address follows its text in angle brackets.
    EXPECT_EQ(utf8(LvHtmlToTextU_toTextW(t, U("<a href=\"u.html\">Home</a> next"))), "Home <u.html> next");
    LvHtmlToTextU_DisposeW(t);
}

}  // namespace
