// The byte-buffer and string-array operations with XString arguments, and
// the case-insensitive UTF-16 search behind them.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/ExtPtrArrayXs.h"
#include "core/XString.h"
#include "platform/Psdk.h"
#include "text/XStringArrays.h"
#include "text/lvStrU.h"

namespace {

std::string utf8(XString& xs) { return std::string(xs.getUtf8(), xs.getSizeUtf8()); }

// append counts bytes, hence two for each UTF-16 unit, and no terminator is stored.
void setUtf16(DataBuffer& db, const std::u16string& s) {
    db.clear();
    db.append(s.data(), (uint32_t)(2 * s.size()));
}

std::u16string units(const DataBuffer& db) {
    return std::u16string(reinterpret_cast<const char16_t*>(db.getData2()), db.getSize() / 2);
}

}  // namespace

TEST(StristrU, FindsIgnoringCase) {
    const std::u16string text = u"Stra\u00dfe \u00c9COLE \u03a3\u03bf\u03c6\u03af\u03b1";
    // Turns the returned pointer into an index in UTF-16 units, with -1 for no match.
    auto find = [&](const std::u16string& p) -> long {
        const uint16_t* t = reinterpret_cast<const uint16_t*>(text.data());
        const uint16_t* hit =
            stristrU(t, (unsigned)text.size(), reinterpret_cast<const uint16_t*>(p.data()), (unsigned)p.size());
        return hit ? hit - t : -1;
    };
    EXPECT_EQ(find(u"\u00e9cole"), 7);
    EXPECT_EQ(find(u"\u03c3\u039f\u03a6"), 13);
    // The sharp s is one unit and is not expanded to "ss", so the two spellings stay different.
    EXPECT_EQ(find(u"strasse"), -1);
    // The first two units match at 16 and 17, the last of the 18 units; the third would have to be
    // read at index 18.
    EXPECT_EQ(find(u"\u03af\u03b1!"), -1);  // may not run past the count
    EXPECT_EQ(stristrU(nullptr, 3, reinterpret_cast<const uint16_t*>(u"a"), 1), nullptr);
}

TEST(XStringBuffers, ReplaceUtf16NoCase) {
    DataBuffer db;
    // Both words differ in case from the search string, also in the accented letters, while "et"
    // between them must stay.
    setUtf16(db, u"\u00c9t\u00e9 et \u00e9T\u00c9!");
    XString find("\xC3\xA9t\xC3\xA9"), repl("summer");
    EXPECT_EQ(db.replaceAllOccurancesUtf16NoCase(find, repl), 2u);
    EXPECT_EQ(units(db), u"summer et summer!");
    // The buffer now holds 17 units and this search string 18, so it is longer than all the text
    // there is.
    XString longer("summer et summer!!");
    EXPECT_EQ(db.replaceAllOccurancesUtf16NoCase(longer, repl), 0u);
    XString empty;
    // An empty search string counts as no match and leaves the buffer alone.
    EXPECT_EQ(db.replaceAllOccurancesUtf16NoCase(empty, repl), 0u);
}

TEST(XStringBuffers, ReplaceUnicodeStringAndToXString) {
    DataBuffer db;
    setUtf16(db, u"a\u20acb\u20ac");
    XString euro("\xE2\x82\xAC"), eur("EUR"), none;
    // Each one-unit euro sign grows to three units, so the text goes from 4 units to 8 and the
    // second match moves while replacing.
    EXPECT_EQ(db.replaceUnicodeString(euro, eur), 2u);
    EXPECT_EQ(units(db), u"aEURbEUR");
    EXPECT_EQ(db.replaceUnicodeString(none, eur), 0u);

    DataBuffer latin;
    latin.append("caf\xE9", 4);
    // The old content shows that the conversion replaces the string and does not append to it.
    XString xs("old");
    EXPECT_TRUE(latin.toXString("iso-8859-1", xs));
    EXPECT_EQ(utf8(xs), "caf\xC3\xA9");
    DataBuffer nothing;
    // An empty buffer is a success, and it empties the target.
    EXPECT_TRUE(nothing.toXString("utf-8", xs));
    EXPECT_TRUE(xs.isEmpty());
}

TEST(XStringBuffers, StringArrays) {
    ExtPtrArraySb arr;
    arr.setOwnsObjects(true);
    arr.appendString("caf\xC3\xA9");
    // A null slot in the middle, to see how get, join and pop each treat it.
    arr.appendObject(nullptr);
    arr.appendString("b");
    XString out("x");
    EXPECT_TRUE(sbArrayGetX(arr, 0, out));
    EXPECT_EQ(utf8(out), "caf\xC3\xA9");
    // Failure also clears the target, so no value from the earlier call is left in it.
    EXPECT_FALSE(sbArrayGetX(arr, 1, out));
    EXPECT_TRUE(out.isEmpty());
    // Join passes over the null slot without adding a second separator.
    EXPECT_TRUE(sbArrayJoinX(arr, ", ", out));
    EXPECT_EQ(utf8(out), "caf\xC3\xA9, b");
    EXPECT_TRUE(sbArrayPopX(arr, out));
    EXPECT_EQ(utf8(out), "b");
    // Pop returns false here but still removes the slot, since the next pop gets the first string.
    // False therefore does not by itself mean that the array is empty.
    EXPECT_FALSE(sbArrayPopX(arr, out));  // the null slot
    EXPECT_TRUE(sbArrayPopX(arr, out));
    EXPECT_FALSE(sbArrayPopX(arr, out));  // empty

    ExtPtrArrayXs xs;
    xs.setOwnsObjects(true);
    XString* first = XString::createNewObject();
    // The literal is split because a hex escape takes in all hex digits that follow, and the "c"
    // of "cole" is one.
    first->appendUtf8(
        "\xC3\x89"
        "cole");
    // The array owns its objects, so it deletes this one, which must not be deleted here.
    xs.appendObject(first);
    // With true as the last argument case is ignored, for the accented letter as well as for
    // ASCII.
    EXPECT_TRUE(xsArrayContains(xs,
                                "\xC3\xA9"
                                "COLE",
                                true));
    EXPECT_FALSE(xsArrayContains(xs,
                                 "\xC3\xA9"
                                 "COLE",
                                 false));
    EXPECT_TRUE(xsArrayContains(xs,
                                "\xC3\x89"
                                "cole",
                                false));
    EXPECT_FALSE(xsArrayContains(xs, nullptr, true));
}
