// The exported C functions of the XML component: null handles and null
// object arguments give the neutral results without touching
// LastMethodSuccess, the four LastMethodSuccess rules, the ring of result
// strings, and handles returned for found nodes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/C_LvXmlU.h"

namespace {

// char16_t and uint16_t both hold 16-bit units here, so the cast lets u"" literals go where the C
// functions take uint16_t text. A null pointer stays null.
const uint16_t* w(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// Keeps the low byte of each unit, which is enough for the ASCII text in these tests. The pointer
// moves along the text but a non-null one never becomes null, so the last test still tells a null
// result, "(null)", from an empty one, "".
std::string narrow(const uint16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return text ? out : "(null)";
}

// One row of a table of calls. Counts, flags and pointers are all brought to long long so that a
// single loop can compare them, and the name tells which row failed.
struct NeutralCase {
    const char* function;
    std::function<long long()> call;
    long long expected;
};

long long ptr(const void* p) { return p ? 1 : 0; }

// The caller owns the handle and must dispose it. The result of the load is not checked here, so
// callers pass well-formed text.
LvXmlU* loaded(const char16_t* text) {
    LvXmlU* h = LvXmlU_CreateW();
    LvXmlU_LoadXmlW(h, w(text));
    return h;
}

}  // namespace

TEST(XmlCApi, NullHandlesAndArgumentsGiveNeutralResults) {
    LvXmlU* live = loaded(u"<r><a/></r>");
    LvString* str = LvString_CreateA();
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    ASSERT_TRUE(live && str && sb);
    LvXmlU* h = nullptr;
    // The lambdas capture by reference and run in the loop below, so h must still be null at that
    // point.
    const NeutralCase withNullHandle[] = {
        {"getNumChildrenW", [&] { return LvXmlU_getNumChildrenW(h); }, -1},
        {"getCdataW", [&] { return LvXmlU_getCdataW(h); }, 0},
        {"GetChildW", [&] { return ptr(LvXmlU_GetChildW(h, 0)); }, 0},
        {"tagW", [&] { return ptr(LvXmlU_tagW(h)); }, 0},
        {"GetXmlW", [&] { return LvXmlU_GetXmlW(h, str); }, 0},
        {"TagIndexW", [&] { return LvXmlU_TagIndexW(h, w(u"a")); }, -1},
        {"PruneTagW", [&] { return LvXmlU_PruneTagW(h, w(u"a")); }, -1},
        {"SearchForTagW", [&] { return ptr(LvXmlU_SearchForTagW(h, nullptr, w(u"a"))); }, 0},
        {"lumvekPathW", [&] { return ptr(LvXmlU_lumvekPathW(h, w(u"*"))); }, 0},
        {"getLastMethodSuccessW", [&] { return LvXmlU_getLastMethodSuccessW(h); }, 0},
    };
    for (const auto& c : withNullHandle) EXPECT_EQ(c.call(), c.expected) << c.function;
    // These give no result to compare; the check is that they return at all for a null handle.
    LvXmlU_ClearW(h);
    LvXmlU_RemoveAllChildrenW(h);
    LvXmlU_DisposeW(h);

    // A null object argument: the neutral result, and LastMethodSuccess
    // stays as the previous member left it.
    const NeutralCase withNullArgument[] = {
        {"GetXmlW", [&] { return LvXmlU_GetXmlW(live, nullptr); }, 0},
        {"AddChildTreeW", [&] { return LvXmlU_AddChildTreeW(live, nullptr); }, 0},
        {"SwapTreeW", [&] { return LvXmlU_SwapTreeW(live, nullptr); }, 0},
        {"LoadSbW", [&] { return LvXmlU_LoadSbW(live, nullptr, 1); }, 0},
        {"NextInTraversal2W", [&] { return LvXmlU_NextInTraversal2W(live, nullptr); }, 0},
        {"getTagNsPrefix",
         [&] {
             // This function gives no result either, so the lambda returns 7 just to fill the row.
             // What counts is the flag check that follows the call.
             LvXmlU_getTagNsPrefixW(live, nullptr);
             return 7;
         },
         7},
    };
    // Both starting values are needed: with false alone a member that clears the flag would go
    // unnoticed, and with true alone one that sets it would.
    for (bool before : {true, false}) {
        for (const auto& c : withNullArgument) {
            LvXmlU_putLastMethodSuccessW(live, before);
            EXPECT_EQ(c.call(), c.expected) << c.function;
            EXPECT_EQ(LvXmlU_getLastMethodSuccessW(live), before) << c.function;
        }
    }
    // A null text is the empty text.
    LvXmlU_putTagW(live, nullptr);
    EXPECT_TRUE(LvXmlU_TagEqualsW(live, nullptr));
    LvStringBuilderU_DisposeW(sb);
    LvString_DisposeA(str);
    LvXmlU_DisposeW(live);
}

TEST(XmlCApi, LastMethodSuccessRules) {
    LvXmlU* h = loaded(u"<r><a k=\"v\"/></r>");
    EXPECT_FALSE(LvXmlU_LoadXmlW(h, w(u"")));
    EXPECT_FALSE(LvXmlU_HasAttributeW(h, w(u"k")));
    EXPECT_FALSE(LvXmlU_getLastMethodSuccessW(h));  // (u) after a failure
    // The root has one child, so index 9 removes nothing, yet the flag goes from false to true.
    LvXmlU_RemoveChildByIndexW(h, 9);
    EXPECT_TRUE(LvXmlU_getLastMethodSuccessW(h));  // (t)
    // The call returns false while the flag keeps its earlier true: the return value and
    // LastMethodSuccess are separate answers.
    EXPECT_FALSE(LvXmlU_UpdateAtW(h, w(u"x|y"), 0, w(u"v")));
    EXPECT_TRUE(LvXmlU_getLastMethodSuccessW(h));  // (u) after a success

    LvXmlU* a = LvXmlU_GetChildW(h, 0);
    LvXmlU* again = LvXmlU_GetChildW(h, 0);
    ASSERT_TRUE(a && again);
    // Two requests for the same node give two handles, so each has to be disposed on its own.
    EXPECT_NE(a, again);
    EXPECT_TRUE(LvXmlU_getLastMethodSuccessW(h));  // (o)
    EXPECT_EQ(LvXmlU_GetChildW(a, 0), nullptr);
    EXPECT_FALSE(LvXmlU_getLastMethodSuccessW(a));
    // GetParent2 moves this handle itself from the node a up to r, which is why its tag reads "r"
    // and its child count is 1 from here on.
    EXPECT_TRUE(LvXmlU_GetParent2W(a));
    EXPECT_TRUE(LvXmlU_getLastMethodSuccessW(a));  // (s)
    EXPECT_EQ(narrow(LvXmlU_tagW(a)), "r");
    LvXmlU_DisposeW(h);
    // Each handle lives on its own.
    EXPECT_EQ(narrow(LvXmlU_tagW(again)), "a");
    EXPECT_EQ(LvXmlU_getNumChildrenW(a), 1);
    LvXmlU_DisposeW(a);
    LvXmlU_DisposeW(again);
}

TEST(XmlCApi, ResultRing) {
    LvXmlU* h = loaded(u"<r><c0/><c1/><c2/><c3/><c4/><c5/><c6/><c7/><c8/><c9/><c10/></r>");
    const uint16_t* first = LvXmlU_getChildTagW(h, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(narrow(first), "c0");
    // The raw pointers are kept, not copies of the text, because the test is about which slot each
    // result occupies.
    const uint16_t* seen[10] = {first};
    for (int i = 1; i < 10; ++i) {
        seen[i] = LvXmlU_getChildTagW(h, i);
        for (int j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
    }
    // The ten results are all still readable; the eleventh takes the first
    // slot again.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(narrow(seen[i]), "c" + std::to_string(i));
    EXPECT_EQ(narrow(LvXmlU_getChildTagW(h, 10)), "c10");
    // A failed ring method gives null.
    EXPECT_EQ(LvXmlU_getChildContentByIndexW(h, 99), nullptr);
    EXPECT_FALSE(LvXmlU_getLastMethodSuccessW(h));
    // A property ring form always gives text.
    LvXmlU* empty = loaded(u"<x/>");
    LvXmlU_putTagW(empty, w(u""));
    EXPECT_NE(LvXmlU_tagW(empty), nullptr);
    LvXmlU_DisposeW(empty);
    LvXmlU_DisposeW(h);
}

TEST(XmlCApi, SearchAndPathsThroughTheCInterface) {
    LvXmlU* h = loaded(u"<r><a><b>x</b></a><b>y</b></r>");
    // A null start begins the search. The b directly under r ("y") is found before the one inside
    // a ("x"), though "x" stands first in the text, so shallower nodes come first.
    LvXmlU* first = LvXmlU_SearchForTagW(h, nullptr, w(u"b"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(narrow(LvXmlU_contentW(first)), "y");
    LvXmlU* second = LvXmlU_SearchForTagW(h, first, w(u"b"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(narrow(LvXmlU_contentW(second)), "x");
    EXPECT_EQ(LvXmlU_SearchForTagW(h, second, w(u"b")), nullptr);
    // This form moves h to the node it finds instead of returning a handle, so the tag path of h
    // changes from the root's to "b".
    EXPECT_TRUE(LvXmlU_SearchForTag2W(h, nullptr, w(u"b")));
    EXPECT_EQ(narrow(LvXmlU_tagPathW(h)), "b");
    // From the inner b, two steps up reach r, a|b leads back down to the same node, and * returns
    // its content.
    EXPECT_EQ(narrow(LvXmlU_lumvekPathW(second, w(u"..|..|a|b|*"))), "x");
    LvXmlU_DisposeW(first);
    LvXmlU_DisposeW(second);
    LvXmlU_DisposeW(h);
}
