/*
 * Pins down how charset names and code page numbers map onto each other, and how an object holding
 * one charset keeps its state. Name lookups are tolerant and answer 0 for an unknown name; number
 * lookups give one canonical name or fail. The two directions are not inverses: gb18030 reads as
 * 936, whose name is gbk. The charset object has stricter entry rules and remembers a
 * byte-order-mark choice, so the last test depends on the order of its calls.
 */
#include "text/CharsetNaming.h"
#include "text/lvCharset.h"

#include <gtest/gtest.h>

#include "core/StringBuffer.h"
#include "platform/Psdk.h"

namespace {

class CharsetNamingTest : public ::testing::Test {
protected:
    // The ANSI code page is process-wide; pin it so the "ansi" rules are
    // independent of the environment.
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

TEST_F(CharsetNamingTest, NameToCodePage) {
    // A code page of 0 means the name is unknown. Matching is loose about case, underscores and
    // wrapping quotes but not about extra letters: windows-1252x gives 0.
    struct Case {
        const char* name;
        int codePage;
    } cases[] = {
        {"", 1252},
        {"   ", 1252},
        {"ansi", 1252},
        {" ANSI\t", 1252},
        {"utf-8", 65001},
        {"  utf-8 \r\n", 65001},
        {"UTF-8", 65001},
        {"utf_8", 65001},
        {"\"utf-8\"", 65001},
        {"'utf-8'", 65001},
        {"no-bom-utf-8", 65001},
        {"bom-utf-8", 65001},
        {"BOM-UTF-8", 65001},
        {"utf8", 65001},
        {"latin1", 28591},
        {"ISO-8859-1", 28591},
        {"iso_8859-15", 28605},
        {"Windows-1252", 1252},
        {"x-user-defined", 50000},
        {"gb18030", 936},
        {"GBK", 936},
        {"shift_jis", 932},
        {"ks_c_5601-1987", 949},
        {"iso-2022-jp", 50220},
        {"csiso2022jp", 50220},
        {"iso-2022-jp-1", 50221},
        {"euc-jp", 51932},
        {"koi8-r", 20866},
        {"us-ascii", 20127},
        {"utf-16", 1200},
        {"utf-16be", 1201},
        {"utf-32", 12000},
        {"iso-8859-8 visual", 28598},
        {"asmo-449", 709},
        {"ebcdic-cp-us", 37},
        {"ibm037", 37},
        {"base64", 1},
        {"quoted-printable", 2},
        {"quoted", 2},
        {"hex", 3},
        {"hexadecimal", 3},
        {"hex_lower", 25},
        {"hexlower", 25},
        {"url_rfc1738", 11},
        {"url-rfc1738", 11},
        {"url_oauth", 14},
        {"base64_mime", 24},
        {"thumbprint", 18},
        {"ascii85", 26},
        {"l1", 28591},
        {"us", 20127},
        {"qp", 2},
        {"Default", 0},
        {"utf-9", 0},
        {"zz", 0},
        {"windows-1252x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharsetNaming::GetCodePage_p(c.name), c.codePage) << "[" << c.name << "]";
        // The validity check has to agree with the lookup, so a blank name counts as valid because
        // it resolves to 1252.
        EXPECT_EQ(CharsetNaming::CharsetValid_p(c.name), c.codePage != 0) << c.name;
    }
    EXPECT_EQ(CharsetNaming::GetCodePage_p(nullptr), 1252);
}

TEST_F(CharsetNamingTest, NormalisesInPlace) {
    // The lookup rewrites the caller's buffer: blanks and quotes go, letters become lower case,
    // underscores become hyphens and the no-bom- prefix is dropped. A caller that still needs the
    // original text must copy it first.
    StringBuffer name(" \"No_Bom-UTF_8\" ");
    EXPECT_EQ(CharsetNaming::GetCodePage(name), 65001);
    EXPECT_STREQ(name.getString(), "utf-8");
}

TEST_F(CharsetNamingTest, CodePageToName) {
    // Several numbers share a name, such as 20932 and 51932 for euc-jp. 709 and 50000 have no name
    // here although asmo-449 and x-user-defined resolve to them.
    struct Case {
        int codePage;
        const char* name;  // null: no name
    } cases[] = {
        {65001, "utf-8"},
        {1252, "windows-1252"},
        {28591, "iso-8859-1"},
        {54936, "gb18030"},
        {936, "gbk"},
        {50221, "csiso2022jp"},
        {50222, "iso-2022-jp"},
        {12000, "utf-32"},
        {65005, "utf-32"},
        {65006, "utf-32be"},
        {20932, "euc-jp"},
        {51932, "euc-jp"},
        {949, "ks_c_5601-1987"},
        {932, "shift_jis"},
        {1200, "unicode"},
        {1201, "unicodefffe"},
        {37, "ibm037"},
        {1, "base64"},
        {6, "ansi"},
        {50, "base64"},
        {24, "base64_mime"},
        {10, "modBase64"},
        {0, nullptr},
        {-5, nullptr},
        {709, nullptr},
        {50000, nullptr},
        {12345, nullptr},
    };
    for (const Case& c : cases) {
        // Old content shows that a hit replaces the text instead of appending to it, and that a
        // miss empties it.
        StringBuffer out("previous");
        EXPECT_EQ(CharsetNaming::GetCharsetName(c.codePage, out), c.name != nullptr) << c.codePage;
        EXPECT_STREQ(out.getString(), c.name ? c.name : "") << c.codePage;
    }
    StringBuffer ansi;
    EXPECT_TRUE(CharsetNaming::GetAnsiCharset(ansi));
    EXPECT_STREQ(ansi.getString(), "windows-1252");
}

TEST_F(CharsetNamingTest, CharsetObject) {
    // Acceptance and code page are separate results: x-user-defined and default are accepted yet
    // leave page 0. Case matters for some entries: Default is refused, and BOM-utf-8 resolves to
    // utf-8 but records no choice.
    struct Case {
        const char* name;
        bool accepted;
        int codePage;
        const char* canonical;
        int bom;  // choice after setting from a fresh object
    } cases[] = {
        {nullptr, true, 1252, "windows-1252", 0},
        {"", true, 1252, "windows-1252", 0},
        {"bom:utf-8", true, 65001, "utf-8", 1},
        {"bom-utf-8", true, 65001, "utf-8", 1},
        {"no-bom:utf-8", true, 65001, "utf-8", 2},
        {"no-bom-utf-8", true, 65001, "utf-8", 2},
        {"BOM-utf-8", true, 65001, "utf-8", 0},
        {"WINDOWS-1252", true, 1252, "windows-1252", 0},
        {"latin1", true, 28591, "iso-8859-1", 0},
        {"asmo-449", true, 709, "", 0},
        {"default", true, 0, "", 0},
        {"Default", false, 0, "", 0},
        {"x-user-defined", true, 0, "", 0},
        {"OEM", true, 65001, "utf-8", 0},
        {"Ansi", true, 1252, "windows-1252", 0},
        {"gb18030", true, 936, "gbk", 0},
        {"gb2312", true, 936, "gbk", 0},
        {"bogus", false, 0, "", 0},
    };
    for (const Case& c : cases) {
        // A new object for each row, since the byte-order-mark choice outlives later calls.
        _lvCharset cs;
        EXPECT_EQ(cs.setByName(c.name), c.accepted) << (c.name ? c.name : "(null)");
        EXPECT_EQ(cs.getCodePage(), c.codePage) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(cs.getName(), c.canonical) << (c.name ? c.name : "(null)");
        EXPECT_EQ(cs.getBomChoice(), c.bom) << (c.name ? c.name : "(null)");
    }

    _lvCharset cs;
    cs.setByName("bom:utf-8");
    // Clearing drops the page and the name but keeps the choice of 1 made by the bom: prefix.
    cs.clear();
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_STREQ(cs.getName(), "");
    EXPECT_EQ(cs.getBomChoice(), 1);
    // A later name without a prefix keeps the choice; an unknown one too.
    EXPECT_FALSE(cs.setByName("bogus"));
    EXPECT_EQ(cs.getBomChoice(), 1);

    _lvCharset other;
    other.setByCodePage(28605);
    EXPECT_TRUE(other.equals("iso-8859-15"));
    EXPECT_FALSE(other.equals("ISO-8859-15"));
    // Copying takes the choice along with the page, so the earlier 1 becomes 0.
    cs.copy(other);
    EXPECT_EQ(cs.getCodePage(), 28605);
    EXPECT_STREQ(cs.getName(), "iso-8859-15");
    EXPECT_EQ(cs.getBomChoice(), 0);
    // An unknown number resets the object instead of leaving 28605 in place, and the object then
    // equals a null name.
    cs.setByCodePage(12345);
    EXPECT_EQ(cs.getCodePage(), 0);
    EXPECT_TRUE(cs.equals(nullptr));
}

}  // namespace
