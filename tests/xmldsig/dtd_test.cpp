// The internal DTD subset reader's tables, read back directly.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/StringPair.h"
#include "xmldsig/_lvXmlDtd.h"

namespace {

// Feeds DOCTYPE text to the DTD reader and checks what it keeps: entities, attribute defaults and
// attribute types. The reader takes a begin and end pointer and returns the position just after
// the declaration, or null on failure. Malformed input is checked by that null together with the
// error left in the log.
const char* load(_lvXmlDtd& dtd, const std::string& text, lvtest::RecordingLog& log) {
    return dtd.loadDtd(text.data(), text.data() + text.size(), log);
}

}  // namespace

TEST(XmlDtd, TablesOfTheInternalSubset) {
    const std::string text =
        "<!DOCTYPE doc PUBLIC \"-//x//y\" 'ext.dtd' [\n"
        "<!ENTITY lit \"a&#x41;&#66;&amp;\r\nb\"><!ENTITY % pe \"skip\"><!ENTITY ext SYSTEM \"http://h/e\">\n"
        "<!ATTLIST e d CDATA \"dv\" f CDATA #FIXED \"fv\" i CDATA #IMPLIED r CDATA #REQUIRED t NMTOKENS #IMPLIED "
        "k (x|y) 'x' n NOTATION (p) #IMPLIED>\n"
        "]>rest";
    _lvXmlDtd dtd;
    lvtest::RecordingLog log;
    const char* after = load(dtd, text, log);
    ASSERT_NE(nullptr, after) << log.all();
    // The returned pointer points into text, which therefore has to stay alive while it is read.
    EXPECT_EQ("rest", std::string(after));

    // Character references expand where the entity is declared, line ends
    // are normalized, general references stay for the place of use.
    ASSERT_NE(nullptr, dtd.getEntity("lit"));
    EXPECT_STREQ("aAB&amp;\nb", dtd.getEntity("lit")->getString());
    EXPECT_EQ(nullptr, dtd.getEntity("pe"));
    EXPECT_EQ(nullptr, dtd.getEntity("ext"));
    // An external entity gets no entry in the table; its system identifier only shows up in the
    // log.
    EXPECT_EQ("http://h/e", log.valueOf("entityUri"));

    ExtPtrArray attrs;
    // The array deletes its StringPair objects, both the one added here and those that
    // getDefaultAttrs appends.
    attrs.setOwnsObjects(true);
    // The element already has its own d, so the declared default "dv" must not replace it or add a
    // second d.
    attrs.appendObject(StringPair::createNewObject2("d", "own"));
    dtd.getDefaultAttrs("e", attrs, log);
    std::string got;
    for (int i = 0; i < attrs.getSize(); ++i) {
        const StringPair* p = static_cast<const StringPair*>(attrs.elementAt(i));
        got += std::string(p->getKey()) + "=" + p->getValue() + ";";
    }
    // Only f and k are added, because i, r, t and n are declared without a default value.
    EXPECT_EQ("d=own;f=fv;k=x;", got);

    // A CDATA attribute has no recorded type, so null covers this case; the tokenized and
    // enumerated types below return a name.
    EXPECT_EQ(nullptr, dtd.getAttrType("e", "d"));
    EXPECT_STREQ("NMTOKENS", dtd.getAttrType("e", "t")->getString());
    EXPECT_STREQ("ENUMERATION", dtd.getAttrType("e", "k")->getString());
    EXPECT_STREQ("NOTATION", dtd.getAttrType("e", "n")->getString());
}

TEST(XmlDtd, MalformedDeclarationsFail) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"<!DOCTYPE r [<!-- x ]>", "Unterminated comment"},
        {"<!DOCTYPE r [<!ENTITY a \"x\">", "No closing ']>'"},
        {"<!DOCTYPE r SYSTEM \"x.dtd\"", "Unclosed DOCTYPE"},
        {"<!DOCTYPE r [<!ATTLIST e a BOGUS #IMPLIED>]>", "Malformed ATTLIST"},
        {"<!DOCTYPE r [<!ENTITY a \"x&b\">]>", "Non-terminated entity."},
        {"<!DOCTYPE r [junk]>", "Malformed internal DTD subset."},
        {"<r/>", "Did not find <!DOCTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new reader and log for each case keep an error from an earlier one from satisfying the
        // check.
        _lvXmlDtd dtd;
        lvtest::RecordingLog log;
        EXPECT_EQ(nullptr, load(dtd, c.text, log));
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
    }
}
