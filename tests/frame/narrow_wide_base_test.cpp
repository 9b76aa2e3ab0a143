// The bases of the char* and wchar_t* public classes: the same common
// members over a component, their text forms, and the stale-object answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "frame/ClsBase.h"
#include "frame/ClsLog.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvLogU.h"
#include "lumvek/LvMultiByteBase.h"
#include "lumvek/LvString.h"
#include "lumvek/LvWideCharBase.h"
#include "platform/Psdk.h"
#include "text/lvUtf.h"

namespace {

// The bases are made only by their derived public classes.
class NarrowObject : public LvMultiByteBase {
public:
    // Each fixture object gets its own new ClsLog as its component. log() casts back to that type
    // without a check, so attaching another kind of component here would break it.
    NarrowObject() { lvw::attach(*this, ClsLog::createNewCls()); }
    ClsLog* log() const { return static_cast<ClsLog*>(getImpl()); }
};

class WideObject : public LvWideCharBase {
public:
    WideObject() { lvw::attach(*this, ClsLog::createNewCls()); }
};

void logSomething(ClsLog& log) {
    XString msg;
    msg.setFromUtf8("caf\xC3\xA9");
    log.LogInfo(msg);
}

class BindingCode {
public:
    // The initializer list saves the old code before the body overwrites it. The code is shared by
    // the whole process, so the destructor puts it back even when a fatal assertion leaves the
    // test early.
    explicit BindingCode(int code) : m_saved(ClsBase::m_progLang.load()) { ClsBase::m_progLang = code; }
    ~BindingCode() { ClsBase::m_progLang = m_saved; }

private:
    int m_saved;
};

}  // namespace

TEST(NarrowBaseTest, TextComesInUtf8OrTheAnsiCodePage) {
    Psdk::setAnsiCodePage(1252);
    NarrowObject obj;
    logSomething(*obj.log());
    obj.put_Utf8(true);
    EXPECT_NE(std::string(obj.lastErrorText()).find("caf\xC3\xA9"), std::string::npos);
    obj.put_Utf8(false);
    // The logged text is converted on each read by the current flag: é is the two bytes C3 A9 with
    // Utf8 on and the single byte E9 in code page 1252.
    EXPECT_NE(std::string(obj.lastErrorText()).find("caf\xE9"), std::string::npos);
    EXPECT_STREQ(obj.version(), "9.5.0.93");
    // The flag is false here, so byte E9 is taken in through code page 1252. Reading the path
    // after the flag is turned on gives C3 A9, which shows that the setter and the getter each
    // convert by the flag at the time of their call.
    obj.put_DebugLogFilePath("/tmp/lv-caf\xE9.log");  // read as ANSI
    obj.put_Utf8(true);
    EXPECT_STREQ(obj.debugLogFilePath(), "/tmp/lv-caf\xC3\xA9.log");
}

TEST(NarrowBaseTest, TheUtf8FlagStartsFromTheBindingCode) {
    {
        // The code must be set before the object is built, because the constructor picks the
        // starting flag. The inner block ends before the next BindingCode, so each one restores
        // what it saved.
        BindingCode code(15);
        NarrowObject obj;
        EXPECT_TRUE(obj.get_Utf8());
    }
    BindingCode code(0);
    NarrowObject obj;
    EXPECT_FALSE(obj.get_Utf8());
}

TEST(NarrowBaseTest, ClearResultStringsRestartsTheRing) {
    NarrowObject obj;
    obj.version();
    obj.version();
    // Two results have already been handed out, so an index of 1 afterwards can only come from the
    // restart.
    obj.clearResultStrings();
    EXPECT_EQ(obj.nextIdx(), 1);
    EXPECT_TRUE(LvWrapperAccess::slot(obj, 1)->get_SecureClear());
}

TEST(WideBaseTest, TextComesAsWideCharacters) {
    WideObject obj;
    EXPECT_EQ(std::wstring(obj.version()), L"9.5.0.93");
    // U+1F600 lies beyond 16 bits: it is a surrogate pair where wchar_t has 16 bits and one unit
    // where it has 32, and it must survive the round trip either way.
    obj.put_DebugLogFilePath(L"/tmp/\u00e9\U0001F600.log");
    EXPECT_EQ(std::wstring(obj.debugLogFilePath()), L"/tmp/\u00e9\U0001F600.log");
    EXPECT_TRUE(obj.get_LastMethodSuccess());
}

TEST(BindingCodeTest, JavaTurnsFourByteUtf8OffOnlyThroughTheNarrowAndWideBases) {
    const bool saved = g_allow_4byte_utf8;
    BindingCode restore(0);
    struct Case {
        const char* base;
        std::function<void()> declareJava;
        bool fourByteAfter;
    };
    LvLogU utf16;
    NarrowObject narrow;
    WideObject wide;
    const Case cases[] = {
        {"UTF-16", [&] { utf16.setLastErrorProgrammingLanguage(13); }, true},
        {"narrow", [&] { narrow.setLastErrorProgrammingLanguage(13); }, false},
        {"wide", [&] { wide.setLastErrorProgrammingLanguage(13); }, false},
    };
    for (const Case& c : cases) {
        // Both globals are reset for each case, since the narrow case leaves the flag false and
        // every case leaves the code at 13.
        g_allow_4byte_utf8 = true;
        ClsBase::m_progLang = 0;
        c.declareJava();
        EXPECT_EQ(ClsBase::m_progLang.load(), 13) << c.base;
        EXPECT_EQ(static_cast<bool>(g_allow_4byte_utf8), c.fourByteAfter) << c.base;
    }
    // The flag is restored by hand, so the loop uses EXPECT rather than ASSERT: a failed case must
    // not return before this line.
    g_allow_4byte_utf8 = saved;
}
