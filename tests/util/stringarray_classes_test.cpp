// The narrow and wide public string arrays (LvStringArray, LvStringArrayW):
// text conversion by the Utf8 flag, the LastMethodSuccess groups, the result
// ring, copies, task results and the guards of a missing or damaged array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/CorruptWord.h"
#include "frame/ClsTask.h"
#include "platform/Psdk.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringArray.h"
#include "lumvek/LvStringArrayW.h"
#include "lumvek/LvTask.h"
#include "lumvek/LvTaskW.h"
#include "util/ClsStringArray.h"

namespace {

using Strings = std::vector<std::string>;

// Each text is copied as soon as it is returned, because the pointer belongs to the array and its
// buffers are reused by later calls. A null result becomes "<null>", which keeps a missing string
// apart from an empty one.
Strings items(LvStringArray& sa) {
    Strings out;
    for (int i = 0; i < sa.get_Count(); ++i) {
        const char* s = sa.getString(i);
        out.push_back(s ? s : "<null>");
    }
    return out;
}

std::vector<std::wstring> items(LvStringArrayW& sa) {
    std::vector<std::wstring> out;
    for (int i = 0; i < sa.get_Count(); ++i) {
        const wchar_t* s = sa.getString(i);
        out.push_back(s ? s : L"<null>");
    }
    return out;
}

// A finished task whose object result is a new array holding text.
ClsTask* taskWithArray(const char* text) {
    // The caller gets a bare task and hands it to a wrapper's inject; the helpers here never
    // delete it.
    ClsTask* task = ClsTask::createNewCls();
    ClsStringArray* result = ClsStringArray::createNewCls();
    if (!task || !result) return nullptr;
    result->appendUtf8(text);
    task->setObjectResult(result);
    return task;
}

}  // namespace

TEST(StringArrayClassTest, NarrowTextFollowsTheUtf8Flag) {
    LvStringArray sa;
    sa.put_Utf8(true);
    EXPECT_TRUE(sa.Append("caf\xc3\xa9"));
    EXPECT_EQ(sa.get_Count(), 1);
    EXPECT_EQ(std::string(sa.getString(0)), "caf\xc3\xa9");
    // The length counts c, a, f and é as 4, although the UTF-8 text has 5 bytes.
    EXPECT_EQ(sa.GetStringLen(0), 4);
    EXPECT_EQ(std::string(sa.string(0)), "caf\xc3\xa9");
    LvString out;
    EXPECT_TRUE(sa.GetString(0, out));
    EXPECT_EQ(std::string(out.getUtf8()), "caf\xc3\xa9");
    // A null text is the empty string.
    EXPECT_TRUE(sa.Append(nullptr));
    EXPECT_EQ(items(sa), (Strings{"caf\xc3\xa9", ""}));
    EXPECT_TRUE(sa.Contains("caf\xc3\xa9"));
    EXPECT_EQ(sa.Find("", 0), 1);

    // In ANSI mode the narrow text is in the process's ANSI code page.
    const int savedCodePage = Psdk::getAnsiCodePage();
    // The code page is shared by the whole process, so the saved value must be put back at the end
    // or later tests would run with 1252.
    Psdk::setAnsiCodePage(1252);
    LvStringArray ansi;
    ansi.put_Utf8(false);
    EXPECT_TRUE(ansi.Append("caf\xe9"));
    EXPECT_EQ(std::string(ansi.getString(0)), "caf\xe9");
    EXPECT_TRUE(ansi.GetString(0, out));
    // The stored text does not depend on the flag: the byte e9 came in as é, and an LvString gives
    // it out as the UTF-8 bytes c3 a9.
    EXPECT_EQ(std::string(out.getUtf8()), "caf\xc3\xa9");
    // Changing the flag converts nothing in the array; it only selects the encoding of the next
    // narrow result.
    ansi.put_Utf8(true);
    EXPECT_EQ(std::string(ansi.getString(0)), "caf\xc3\xa9");
    Psdk::setAnsiCodePage(savedCodePage);
}

TEST(StringArrayClassTest, WideTextAndTheSameOperations) {
    LvStringArrayW sa;
    EXPECT_TRUE(sa.Append(L"caf\u00e9"));
    EXPECT_TRUE(sa.Append(L"a\nb"));
    EXPECT_TRUE(sa.Append(L"\U0001F600"));
    // Crlf is on from the start, so the lone LF of the second string is stored as CRLF.
    EXPECT_EQ(items(sa), (std::vector<std::wstring>{L"caf\u00e9", L"a\r\nb", L"\U0001F600"}));
    // The emoji lies above U+FFFF and counts as a surrogate pair, so its length is 2 whatever the
    // width of wchar_t.
    EXPECT_EQ(sa.GetStringLen(2), 2);
    sa.put_Crlf(false);
    EXPECT_EQ(std::wstring(sa.getString(1)), L"a\nb");
    // Each string is the base64 of its UTF-8 bytes, with commas between: 61 0a 62, the text a, LF,
    // b, gives YQpi.
    EXPECT_EQ(std::wstring(sa.serialize()), L"Y2Fmw6k=,YQpi,8J+YgA==");
    // No string starts with a capital A, so the match comes from a second pass that ignores case.
    EXPECT_EQ(sa.FindFirstMatch(L"A*", 0), 1);
    sa.Sort(true);
    EXPECT_EQ(std::wstring(sa.strAt(0)), L"a\nb");

    LvStringArrayW other;
    // Without this the other array would hold the text with CRLF, and Subtract would find nothing
    // equal to remove.
    other.put_Crlf(false);
    other.Append(L"a\nb");
    sa.Subtract(other);
    EXPECT_EQ(sa.get_Count(), 2);
    EXPECT_FALSE(sa.Contains(L"a\nb"));
    EXPECT_EQ(std::wstring(sa.pop()), L"\U0001F600");
    EXPECT_EQ(sa.get_Length(), 1);
}

TEST(StringArrayClassTest, LastMethodSuccessGroups) {
    LvStringArray sa;
    sa.put_Utf8(true);
    sa.Append("a");
    // Result members: false before, the result after.
    EXPECT_EQ(sa.getString(5), nullptr);
    EXPECT_FALSE(sa.get_LastMethodSuccess());
    LvString out;
    EXPECT_TRUE(sa.Pop(out));
    EXPECT_TRUE(sa.get_LastMethodSuccess());
    // The array is empty by now. The failed Pop must also clear out, which still holds "a" from
    // the Pop before.
    EXPECT_FALSE(sa.Pop(out));
    EXPECT_FALSE(sa.get_LastMethodSuccess());
    EXPECT_TRUE(out.isEmpty());
    // Procedures: true whatever they do.
    sa.SplitAndAppend("x", "");
    EXPECT_TRUE(sa.get_LastMethodSuccess());
    // Queries leave it alone.
    sa.put_LastMethodSuccess(false);
    EXPECT_FALSE(sa.RemoveAt(3));
    EXPECT_EQ(sa.Find("nothing", 0), -1);
    EXPECT_FALSE(sa.get_LastMethodSuccess());
    sa.Clear();
    EXPECT_TRUE(sa.get_LastMethodSuccess());
    EXPECT_EQ(sa.get_Count(), 0);
}

TEST(StringArrayClassTest, TheResultRingKeepsTenStrings) {
    LvStringArray sa;
    sa.put_Utf8(true);
    for (int i = 0; i < 12; ++i) sa.Append(std::to_string(i).c_str());
    std::vector<const char*> got;
    // All ten pointers are collected before the first comparison. Comparing inside this loop would
    // pass even if each call overwrote the same buffer.
    for (int i = 0; i < 10; ++i) got.push_back(sa.getString(i));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(std::string(got[i]), std::to_string(i));
}

TEST(StringArrayClassTest, ACopyHoldsNoArrayAndFailsEveryMember) {
    LvStringArray original;
    original.put_Utf8(true);
    original.Append("a");
    // The copy does not share the original's array, so each member has to cope with having none:
    // numbers come back as 0 or -1, pointers as null.
    LvStringArray copy(original);
    EXPECT_FALSE(copy.Append("b"));
    EXPECT_EQ(copy.get_Count(), 0);
    EXPECT_EQ(copy.Find("a", 0), -1);
    EXPECT_EQ(copy.FindFirstMatch("*", 0), -1);
    EXPECT_EQ(copy.GetStringLen(0), -1);
    EXPECT_EQ(copy.getString(0), nullptr);
    EXPECT_FALSE(copy.Contains("a"));
    // A missing array is harmless on either side: as the target it stays empty, as the source it
    // adds nothing.
    copy.Union(original);
    EXPECT_EQ(copy.get_Count(), 0);
    original.Union(copy);
    EXPECT_EQ(original.get_Count(), 1);
    copy = original;
    EXPECT_EQ(copy.get_Count(), 0);

    LvStringArrayW wide;
    wide.Append(L"a");
    LvStringArrayW wideCopy(wide);
    EXPECT_FALSE(wideCopy.Append(L"b"));
    EXPECT_EQ(wideCopy.Find(L"a", 0), -1);
    EXPECT_EQ(wideCopy.serialize(), nullptr);
}

TEST(StringArrayClassTest, ADamagedArrayIsLeftAlone) {
    LvStringArray sa;
    sa.put_Utf8(true);
    sa.Append("a");
    // The cast goes to ClsStringArray first, so that the compiler can find the ClsBase part inside
    // it.
    ClsBase& base = *static_cast<ClsStringArray*>(sa.getImpl());
    CorruptWord damage(base, ClsBase::kValidWord);
    // If the marker word were not found, nothing would be damaged and the checks below would test
    // a sound array.
    ASSERT_TRUE(damage.found());
    EXPECT_FALSE(sa.Append("b"));
    EXPECT_EQ(sa.get_Count(), 0);
    EXPECT_EQ(sa.GetStringLen(0), -1);
    EXPECT_EQ(sa.FindFirstMatch("a", 0), -1);
    EXPECT_EQ(sa.lastString(), nullptr);
    // While the damage lasts the getters answer 0 and false anyway, so only the checks after
    // restore can show that these two calls changed nothing.
    sa.Clear();
    sa.put_Crlf(false);
    EXPECT_FALSE(sa.get_Crlf());
    damage.restore();
    EXPECT_TRUE(sa.get_Crlf());
    EXPECT_EQ(sa.get_Count(), 1);
}

TEST(StringArrayClassTest, InjectAndLoadTaskResult) {
    LvStringArray sa;
    sa.put_Utf8(true);
    ClsStringArray* adopted = ClsStringArray::createNewCls();
    ASSERT_NE(adopted, nullptr);
    adopted->appendUtf8("injected");
    sa.inject(adopted);
    // Releasing the old array before taking the new one would destroy the very object being
    // injected.
    sa.inject(adopted);  // the array already held: ignored
    sa.inject(nullptr);
    EXPECT_EQ(items(sa), (Strings{"injected"}));

    LvTask task;
    task.inject(taskWithArray("narrow result"));
    EXPECT_TRUE(sa.LoadTaskResult(task));
    EXPECT_EQ(items(sa), (Strings{"narrow result"}));
    // This task carries no result, so loading fails and the array from the previous load must stay
    // in place.
    LvTask empty;
    EXPECT_FALSE(sa.LoadTaskResult(empty));
    EXPECT_EQ(items(sa), (Strings{"narrow result"}));

    LvStringArrayW wide;
    LvTaskW wideTask;
    wideTask.inject(taskWithArray("wide result"));
    EXPECT_TRUE(wide.LoadTaskResult(wideTask));
    EXPECT_EQ(items(wide), (std::vector<std::wstring>{L"wide result"}));
}
