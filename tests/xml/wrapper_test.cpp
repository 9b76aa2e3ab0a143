// The C++ wrapper class: ring forms under both names, handles for found
// nodes, and wrapper arguments unwrapped to their components.
#include <gtest/gtest.h>

#include <string>

#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvXmlU.h"

namespace {

// The result points into the argument and copies nothing, which suits literals, as they last for
// the whole run.
const uint16_t* w(const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); }

// Keeps the low byte of a unit, so it is meant for ASCII results.
std::string narrow(const uint16_t* text) {
    if (!text) return "(null)";
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace

TEST(XmlWrapper, RingFormsHandlesAndWrapperArguments) {
    LvXmlU xml;
    ASSERT_TRUE(xml.LoadXml(w(u"<r k=\"v\"><a>one</a><b/></r>")));
    // With the declaration off, the text compared below starts at the root element.
    xml.put_EmitXmlDecl(false);
    EXPECT_EQ(narrow(xml.attributeName(0)), "k");
    EXPECT_EQ(narrow(xml.getAttributeName(0)), "k");
    EXPECT_EQ(narrow(xml.attrValue(w(u"k"))), "v");
    EXPECT_EQ(narrow(xml.childContent(w(u"a"))), "one");
    // No child has this tag, so the result is null and the success flag drops to false.
    EXPECT_EQ(narrow(xml.childContent(w(u"zz"))), "(null)");
    EXPECT_FALSE(xml.get_LastMethodSuccess());
    EXPECT_EQ(narrow(xml.tag()), "r");

    LvXmlU* b = xml.SearchForTag(nullptr, w(u"b"));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(xml.get_LastMethodSuccess());
    LvXmlU* a = xml.FirstChild();
    ASSERT_NE(a, nullptr);
    // The tree is moved, not copied: in the text below a appears under b and no longer directly
    // under r.
    EXPECT_TRUE(b->AddChildTree(*a));
    EXPECT_EQ(narrow(xml.xml()), "<r k=\"v\">\r\n    <b>\r\n        <a>one</a>\r\n    </b>\r\n</r>\r\n");

    LvStringBuilderU state;
    std::string walk;
    while (xml.NextInTraversal2(state)) walk += narrow(xml.tag());
    // The walk moves xml itself from node to node and starts below the root, so r is not in the
    // result.
    EXPECT_EQ(walk, "ba");
    delete a;
    delete b;
}
