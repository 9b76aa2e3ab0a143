// The string and buffer classes without the text folder's services: each
// conversion fails (logging why where it has a log) instead of answering
// with unconverted text.
#include <gtest/gtest.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "../support/RecordingLog.h"

namespace {

// Takes the registered services away for one test.
class WithoutTextServices : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = lvtext::services();
        ASSERT_NE(m_saved, nullptr) << "the suite links the text folder, which registers them";
        lvtext::registerServices(nullptr);
    }
    void TearDown() override { lvtext::registerServices(m_saved); }

private:
    const lvTextServices* m_saved = nullptr;
};

TEST_F(WithoutTextServices, LoggedMembersFailWithTheReason) {
    lvtest::RecordingLog log;
    StringBuffer text("aGVsbG8=");
    DataBuffer out;
    EXPECT_FALSE(text.decode("base64", out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(log.hasError("text conversion services are not registered")) << log.all();

    lvtest::RecordingLog convertLog;
    StringBuffer latin("caf\xe9");
    EXPECT_FALSE(latin.convertEncoding(28591, 65001, convertLog));
    EXPECT_STREQ(latin.getString(), "caf\xe9");
    EXPECT_TRUE(convertLog.hasError("not registered")) << convertLog.all();

    lvtest::RecordingLog xmlLog;
    DataBuffer xml;
    xml.append("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>", 45);
    EXPECT_FALSE(xml.convertXmlToUtf8(xmlLog));
    EXPECT_TRUE(xmlLog.hasError("not registered")) << xmlLog.all();
}

TEST_F(WithoutTextServices, UnloggedMembersFail) {
    DataBuffer bytes;
    bytes.append("\x01\x02", 2);
    StringBuffer encoded;
    EXPECT_FALSE(bytes.encodeDB("base64", encoded));
    EXPECT_FALSE(bytes.appendEncoded("AAEC", "base64"));

    XString x;
    x.setFromUtf8("abc");
    EXPECT_FALSE(x.base64Encode("utf-8"));
    EXPECT_FALSE(x.obfus());
}

TEST(TextServices, RegisteredWhenTheTextFolderIsLinked) {
    // The round trips below go through the services the text folder
    // registered at load time.
    XString x;
    x.setFromUtf8("caf\xc3\xa9");
    DataBuffer latin;
    ASSERT_TRUE(x.getConverted_cp(28591, latin));
    ASSERT_EQ(latin.getSize(), 4u);
    EXPECT_EQ(latin.getData2()[3], 0xE9);
    StringBuffer encoded;
    ASSERT_TRUE(latin.encodeDB("base64", encoded));
    EXPECT_STREQ(encoded.getString(), "Y2Fm6Q==");
}

}  // namespace
