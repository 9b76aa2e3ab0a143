// The email component through its exported C functions and its C++
// wrapper: null handles, LastMethodSuccess, text forms and object results.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvEmailU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvEmailU.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

TEST(EmailPublic, CFunctions) {
    LvEmailU* h = LvEmailU_CreateW();
    ASSERT_TRUE(h);
    LvEmailU_putSubjectW(h, U16("caf\xC3\xA9"));
    EXPECT_EQ(utf8(LvEmailU_subjectW(h)), "caf\xC3\xA9");
    LvEmailU_putSubjectW(h, nullptr);
    EXPECT_EQ(utf8(LvEmailU_subjectW(h)), "");
    ASSERT_TRUE(LvEmailU_AddToW(h, U16("Ann"), U16("ann@example.com")));
    EXPECT_EQ(LvEmailU_getNumToW(h), 1);
    EXPECT_FALSE(LvEmailU_AddToW(h, U16("x"), U16("a@b\r\nBcc: c@d")));
    EXPECT_FALSE(LvEmailU_getLastMethodSuccessW(h));
    LvEmailU_ClearCCW(h);
    EXPECT_TRUE(LvEmailU_getLastMethodSuccessW(h));
    LvEmailU_SetTextBodyW(h, U16("hello"), U16("text/plain"));
    const uint16_t* mime = LvEmailU_getMimeW(h);
    ASSERT_NE(mime, nullptr);
    EXPECT_NE(utf8(mime).find("hello"), std::string::npos);
    // A failed text method gives null, not an empty text.
    EXPECT_EQ(LvEmailU_getHtmlBodyW(h), nullptr);
    EXPECT_EQ(LvEmailU_getAttachmentFilenameW(h, 0), nullptr);
    LvEmailU_DisposeW(h);

    EXPECT_EQ(LvEmailU_getNumToW(nullptr), -1);
    EXPECT_FALSE(LvEmailU_getOverwriteExistingW(nullptr));
    EXPECT_EQ(LvEmailU_subjectW(nullptr), nullptr);
    EXPECT_FALSE(LvEmailU_GetMimeW(nullptr, nullptr));
    EXPECT_EQ(LvEmailU_GetAttachmentSizeW(nullptr, 0), -1);
    EXPECT_FALSE(LvEmailU_GetAttachmentDataW(nullptr, 0, nullptr));
    LvEmailU_DisposeW(nullptr);
}

TEST(EmailPublic, WrapperMembers) {
    TempDir dir;
    LvEmailU email;
    email.put_From(U16("Jos\xC3\xA9 <jose@example.com>"));
    email.SetHtmlBody(U16("<p>hi</p>"));
    LvByteData data;
    data.append2("abc", 3);
    ASSERT_TRUE(email.AddDataAttachment(U16("a.txt"), data));
    EXPECT_EQ(email.get_NumAttachments(), 1);
    email.put_LastMethodSuccess(false);
    EXPECT_EQ(email.GetAttachmentSize(0), 3);
    EXPECT_FALSE(email.get_LastMethodSuccess());  // a plain query leaves it
    ASSERT_TRUE(email.SaveEml(U16(dir.file("m.eml"))));

    LvEmailU* copy = email.Clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(email.get_LastMethodSuccess());
    EXPECT_EQ(utf8(copy->fromAddress()), "jose@example.com");
    EXPECT_EQ(utf8(copy->attachmentFilename(0)), "a.txt");
    delete copy;

    LvEmailU loaded;
    ASSERT_TRUE(loaded.LoadEml(U16(dir.file("m.eml"))));
    EXPECT_NE(utf8(loaded.htmlBody()).find("<p>hi</p>"), std::string::npos);
    EXPECT_TRUE(loaded.HasHtmlBody());
}

}  // namespace
