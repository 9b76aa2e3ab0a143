// The email component through its exported C functions and its C++
// wrapper: null handles, LastMethodSuccess, text forms and object results.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvEmailU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvEmailU.h"
#include "lumvek/LvString.h"
#include "email/ClsEmail.h"
#include "frame/ClsTask.h"
#include "lumvek/LvDateTimeU.h"
#include "lumvek/LvTaskU.h"
#include "util/ClsStringArray.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

// Covers the conventions of the C functions on a live handle first and on a null handle
// afterwards. Text passes through as UTF-16, so U16 and utf8 convert at each end.
TEST(EmailPublic, CFunctions) {
    LvEmailU* h = LvEmailU_CreateW();
    ASSERT_TRUE(h);
    LvEmailU_putSubjectW(h, U16("caf\xC3\xA9"));
    EXPECT_EQ(utf8(LvEmailU_subjectW(h)), "caf\xC3\xA9");
    // Null is taken as empty text and replaces the subject; it does not mean "leave unchanged".
    LvEmailU_putSubjectW(h, nullptr);
    EXPECT_EQ(utf8(LvEmailU_subjectW(h)), "");
    ASSERT_TRUE(LvEmailU_AddToW(h, U16("Ann"), U16("ann@example.com")));
    EXPECT_EQ(LvEmailU_getNumToW(h), 1);
    // The refused address clears LastMethodSuccess. ClearCC then succeeds, although there is
    // nothing to clear, and sets it again: the flag speaks of the latest method that reports a
    // result, not of the whole session.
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

    // On a null handle each kind of result has its own failure value: -1 for numbers, false for
    // booleans and null for text. Disposing of null is allowed as well.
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
    // The flag is lowered by hand first, so that GetAttachmentSize would be caught if it raised
    // it.
    email.put_LastMethodSuccess(false);
    EXPECT_EQ(email.GetAttachmentSize(0), 3);
    EXPECT_FALSE(email.get_LastMethodSuccess());  // a plain query leaves it
    ASSERT_TRUE(email.SaveEml(U16(dir.file("m.eml"))));

    // The clone is a separate object that the caller must delete. Its attachment and sender are
    // read through it to show that they were carried over.
    LvEmailU* copy = email.Clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(email.get_LastMethodSuccess());
    // Gives the address alone, without the accented display name that was set with it.
    EXPECT_EQ(utf8(copy->fromAddress()), "jose@example.com");
    EXPECT_EQ(utf8(copy->attachmentFilename(0)), "a.txt");
    delete copy;

    // A fresh object is used, so the HTML it finds can only have come from the saved file.
    LvEmailU loaded;
    ASSERT_TRUE(loaded.LoadEml(U16(dir.file("m.eml"))));
    EXPECT_NE(utf8(loaded.htmlBody()).find("<p>hi</p>"), std::string::npos);
    EXPECT_TRUE(loaded.HasHtmlBody());
}

}  // namespace

namespace {

TEST(EmailPublic, DatesPatternsAndTaskResults) {
    LvEmailU* h = LvEmailU_CreateW();
    ASSERT_TRUE(h);
    // The weekday field stays 0, which means Sunday in this structure, yet the text below says
    // "Tue": the weekday is worked out from the date and not taken from the record. The hour is
    // taken as GMT.
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 12;
    LvEmailU_putEmailDateW(h, &t);
    EXPECT_EQ(utf8(LvEmailU_emailDateStrW(h)), "Tue, 05 Mar 2024 12:00:00 GMT");
    LvEmailU_putEmailDateW(h, nullptr);  // a null record changes nothing
    LvEmailU_putLocalDateW(h, nullptr);
    SYSTEMTIME back{};
    // Hour and day still hold the first values, which confirms that the two null records before
    // had no effect. A null output pointer is accepted as well.
    LvEmailU_getEmailDateW(h, &back);
    EXPECT_EQ(back.wHour, 12);
    EXPECT_EQ(back.wDay, 5);
    LvEmailU_getEmailDateW(h, nullptr);

    EXPECT_TRUE(LvEmailU_SetReplacePatternW(h, U16("X"), U16("Y")));
    EXPECT_EQ(LvEmailU_getNumReplacePatternsW(h), 1);
    EXPECT_EQ(utf8(LvEmailU_getReplaceString2W(h, U16("X"))), "Y");
    // One pattern is stored, so index 1 is out of range: the text is null and the flag is cleared.
    EXPECT_EQ(LvEmailU_getReplacePatternW(h, 1), nullptr);
    EXPECT_FALSE(LvEmailU_getLastMethodSuccessW(h));
    LvEmailU_putFileDistListW(h, U16("list.txt"));
    EXPECT_EQ(utf8(LvEmailU_fileDistListW(h)), "list.txt");

    // A task whose result is an email hands it over; other results do not.
    ClsTask* task = ClsTask::createNewCls();
    ClsEmail* result = ClsEmail::createNewCls();
    ASSERT_TRUE(task && result);
    XString subject;
    subject.setFromUtf8("from the task");
    result->put_Subject(subject);
    // The result is attached to the task directly, without running anything, so the test depends
    // only on how a result is handed over.
    task->setObjectResult(result);
    LvTaskU taskWrapper(task);
    ClsTask* other = ClsTask::createNewCls();
    ASSERT_TRUE(other);
    // The other task also holds an object, but of a different class. Loading must check the type
    // and not just whether a result exists.
    other->setObjectResult(ClsStringArray::createNewCls());
    LvTaskU otherWrapper(other);
    // Marks the email so that the two failing loads can be shown to leave its content alone.
    LvEmailU_putSubjectW(h, U16("own"));
    // The flag stays 1 through two failing loads and one that works, so callers have to look at
    // the returned value.
    LvEmailU_putLastMethodSuccessW(h, 1);
    EXPECT_FALSE(LvEmailU_LoadTaskResultW(h, &otherWrapper));
    EXPECT_FALSE(LvEmailU_LoadTaskResultW(h, nullptr));
    EXPECT_EQ(utf8(LvEmailU_subjectW(h)), "own");
    EXPECT_TRUE(LvEmailU_LoadTaskResultW(h, &taskWrapper));
    EXPECT_TRUE(LvEmailU_getLastMethodSuccessW(h));  // left as it was
    EXPECT_EQ(utf8(LvEmailU_subjectW(h)), "from the task");
    LvEmailU_DisposeW(h);
    // The task keeps its own reference.
    LvEmailU second;
    // The same task is loaded for a second time, into another email, which works only if the first
    // load did not take the result away from it.
    EXPECT_TRUE(second.LoadTaskResult(taskWrapper));
    EXPECT_EQ(utf8(second.subject()), "from the task");

    // The date object belongs to the caller, who deletes it once SetDt has used it.
    LvDateTimeU* dt = second.GetDt();
    ASSERT_TRUE(dt);
    EXPECT_TRUE(second.get_LastMethodSuccess());
    EXPECT_TRUE(second.SetDt(*dt));
    delete dt;
    EXPECT_FALSE(LvEmailU_SetDtW(nullptr, nullptr));
    EXPECT_EQ(LvEmailU_GetDtW(nullptr), nullptr);
}

}  // namespace

namespace {

TEST(EmailPublic, RelatedWritersReportTheirResult) {
    LvEmailU email;
    email.SetHtmlBody(U16("<p><img src=\"a.txt\"></p>"));
    // The flag is lowered before each call, so a true value afterwards can only come from that
    // call.
    email.put_LastMethodSuccess(false);
    EXPECT_TRUE(email.AddRelatedString2(U16("a.txt"), U16("text"), U16("utf-8")));
    EXPECT_TRUE(email.get_LastMethodSuccess());
    // The address of the C++ object serves as the C handle here, since both interfaces use the
    // same type; flag and content are therefore shared between them.
    LvEmailU_putLastMethodSuccessW(&email, 0);
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    // The returned value is not used: success is read from the flag and from the count of related
    // items, which includes the text item added before.
    LvEmailU_AddRelatedData2PW(&email, gif, sizeof gif, U16("b.gif"));
    EXPECT_TRUE(LvEmailU_getLastMethodSuccessW(&email));
    EXPECT_EQ(LvEmailU_getNumRelatedItemsW(&email), 2);
}

}  // namespace

namespace {

// Writes the MIME text by hand: one text body, then n parts named f0.bin, f1.bin and so on. "AAEC"
// is base64 for three bytes, which is the size the reads below expect.
std::string manyAttachments(int n) {
    std::string m =
        "From: a@example.com\r\nTo: b@example.org\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    for (int i = 0; i < n; ++i)
        m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f" +
             std::to_string(i) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n";
    return m + "--b--\r\n";
}

}  // namespace

TEST(EmailPublic, AttachmentsByIndexWalkTheTreeOncePerChange) {
    // The verbose log shows a walk of the tree as one isEmailAttachment
    // context a part. Reading every attachment in turn walks once, not once
    // a read (which made the reads quadratic); a change walks again.
    constexpr int kParts = 300;
    LvEmailU e;
    ASSERT_TRUE(e.SetFromMimeText(U16(manyAttachments(kParts))));
    e.put_VerboseLogging(true);
    // Looks at the log of the latest call only, so it must be asked straight after the call in
    // question. It depends on verbose logging being on, because otherwise a walk would leave no
    // trace.
    auto walked = [&e] {
        LvString log;
        e.LastErrorText(log);
        return std::string(log.getUtf8()).find("isEmailAttachment") != std::string::npos;
    };
    // Ignores the returned value, so a read that fails shows up as an empty name.
    auto name = [&e](int i) {
        LvString s;
        e.GetAttachmentFilename(i, s);
        return std::string(s.getUtf8());
    };
    // This count comes before the loop, so a walk it needs is not counted. The 600 reads that
    // follow, a name and the data for each of 300 parts, must then add nothing to walks.
    ASSERT_EQ(e.get_NumAttachments(), kParts);
    int walks = 0;
    for (int i = 0; i < kParts; ++i) {
        ASSERT_EQ(name(i), "f" + std::to_string(i) + ".bin");
        walks += walked();
        LvByteData data;
        ASSERT_TRUE(e.GetAttachmentData(i, data));
        EXPECT_EQ(data.getSize(), 3u);
        walks += walked();
    }
    EXPECT_EQ(walks, 0);

    // Removing number 0 moves the rest down, so f1.bin becomes number 0. The first read after the
    // change walks the tree again, and the second read uses what that walk found.
    ASSERT_TRUE(e.DropSingleAttachment(0));
    EXPECT_EQ(name(0), "f1.bin");
    EXPECT_TRUE(walked());
    EXPECT_EQ(name(1), "f2.bin");
    EXPECT_FALSE(walked());
    LvByteData bytes;
    bytes.append2("xyz", 3);
    ASSERT_TRUE(e.AddDataAttachment(U16("new.bin"), bytes));
    // One removed and one added brings the count back to 300, with the new part last, at index
    // 299.
    EXPECT_EQ(e.get_NumAttachments(), kParts);
    EXPECT_EQ(name(kParts - 1), "new.bin");
    // A rename leaves the number of parts as it was, yet the next read by index must already give
    // the new name.
    ASSERT_TRUE(e.SetAttachmentFilename(0, U16("renamed.bin")));
    EXPECT_EQ(name(0), "renamed.bin");
    e.DropAttachments();
    EXPECT_EQ(e.get_NumAttachments(), 0);
    EXPECT_EQ(name(0), "");
}
