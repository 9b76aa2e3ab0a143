// The wrapper pattern and the C interface, on a test component with one
// member of every kind: the null guards, the LastMethodSuccess rules, the
// result ring, and the common members over the component base.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ClsFrameTest.h"
#include "FrameTestUtil.h"
#include "frame/ClsBase.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/C_LvFrameTestU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvFrameTestU.h"
#include "lumvek/LvString.h"
#include "core/LogBase.h"

namespace {

// Exercises one test component through its C++ wrapper and through the C functions over it, and
// compares results with fixed expectations. Calls go from a C function or wrapper method to a
// ClsFrameTest, and the outcome is read back from the return value, a holder, the
// LastMethodSuccess flag or the last-error log. Most tests create their own wrapper, which this
// deleter hands back through the C dispose call. The binding code and the threading switch are
// shared by the whole process, so the tests that change them must put them back.
struct WrapperDeleter {
    void operator()(LvFrameTestU* w) const { LvFrameTestU_DisposeW(w); }
};
using Wrapper = std::unique_ptr<LvFrameTestU, WrapperDeleter>;

// A failed creation is recorded but does not stop the test, because EXPECT_TRUE is not fatal; the
// caller still receives the empty pointer.
Wrapper make() {
    Wrapper w(LvFrameTestU_CreateW());
    EXPECT_TRUE(w);
    return w;
}

std::string text(LvString& s) { return s.getUtf8(); }

// Line ends are chosen when the text is read: the same log comes back with LF or CRLF depending on
// the binding code in force at this call.
std::string lastErrorText(LvFrameTestU& w) {
    LvString s;
    w.LastErrorText(s);
    return text(s);
}

// Restores the process-wide binding code after a test that sets it.
class BindingCode {
public:
    // The initializer list runs before the body, so the old code is saved before the new one
    // overwrites it. Declare the object as a named local, since the code lasts only as long as the
    // object does.
    explicit BindingCode(int code) : m_saved(ClsBase::m_progLang.load()) { ClsBase::m_progLang = code; }
    ~BindingCode() { ClsBase::m_progLang = m_saved; }

private:
    int m_saved;
};

}  // namespace

// ---- the C interface's null guards ----

TEST(CInterfaceTest, NullHandlesAndHoldersGiveNeutralResults) {
    Wrapper w = make();
    LvString str;
    LvByteData bytes;
    // Each call is reduced to a string, which lets int, pointer and double results share one
    // table.
    struct Case {
        const char* call;
        std::function<std::string()> run;
        std::string expected;
    };
    // Widening to long long keeps the sign visible: an int of -2 prints as "-2", while the same
    // bits held as unsigned would print as "4294967294".
    auto num = [](long long v) { return std::to_string(v); };
    // Addresses differ from run to run, so only null or not null is compared.
    auto ptr = [](const void* p) { return std::string(p ? "ptr" : "null"); };
    // The expected values go through the same formatting, so -2.5 is "-2.500000" on both sides.
    auto real = [](double v) { return std::to_string(v); };
    const Case cases[] = {
        {"int property, null handle", [&] { return num(LvFrameTestU_getHeartbeatMsW(nullptr)); }, "-1"},
        {"int64 property, null handle", [&] { return num(LvFrameTestU_getCounterW(nullptr)); }, "-1"},
        {"bool property, null handle", [&] { return num(LvFrameTestU_getAbortCurrentW(nullptr)); }, "0"},
        {"LastMethodSuccess, null handle", [&] { return num(LvFrameTestU_getLastMethodSuccessW(nullptr)); }, "0"},
        {"bool method, null handle", [&] { return num(LvFrameTestU_SucceedW(nullptr, 1)); }, "0"},
        {"int query, null handle", [&] { return num(LvFrameTestU_LengthW(nullptr, U(u"abc"))); }, "-1"},
        {"int64 query, null handle", [&] { return num(LvFrameTestU_BytesSizeW(nullptr, &bytes)); }, "-1"},
        {"object method, null handle", [&] { return ptr(LvFrameTestU_SpawnW(nullptr, U(u"x"))); }, "null"},
        {"lower-case method, null handle", [&] { return ptr(LvFrameTestU_echoW(nullptr, U(u"x"), 1)); }, "null"},
        {"lower-case property, null handle", [&] { return ptr(LvFrameTestU_uncommonOptionsW(nullptr)); }, "null"},
        {"lastErrorText, null handle", [&] { return ptr(LvFrameTestU_lastErrorTextW(nullptr)); }, "null"},
        {"SaveLastError, null handle", [&] { return num(LvFrameTestU_SaveLastErrorW(nullptr, U(u"/tmp/x"))); }, "0"},
        {"string method, null holder", [&] { return num(LvFrameTestU_EchoW(w.get(), U(u"x"), 1, nullptr)); }, "0"},
        {"bytes method, null holder", [&] { return num(LvFrameTestU_BytesW(w.get(), "ab", 2, 1, nullptr)); }, "0"},
        {"query with a holder, null holder", [&] { return num(LvFrameTestU_IsEmptyHolderW(w.get(), nullptr)); }, "0"},
        {"int64 query with bytes, null holder", [&] { return num(LvFrameTestU_BytesSizeW(w.get(), nullptr)); }, "-1"},
        {"required wrapper, null", [&] { return num(LvFrameTestU_CopyLabelW(w.get(), nullptr)); }, "0"},
        {"optional wrapper, null passes", [&] { return num(LvFrameTestU_HasOtherW(w.get(), nullptr)); }, "0"},
        {"null UTF-16 text is empty", [&] { return num(LvFrameTestU_LengthW(w.get(), nullptr)); }, "0"},
        {"unsigned value, null handle", [&] { return num(LvFrameTestU_BitsW(nullptr, 7)); }, "0"},
        {"pointer value, null handle", [&] { return ptr(LvFrameTestU_LabelBytesW(nullptr)); }, "null"},
        {"unsigned value keeps its 32 bits in the C int", [&] { return num(LvFrameTestU_BitsW(w.get(), -2)); }, "-2"},
        {"pointer value, nothing to point at", [&] { return ptr(LvFrameTestU_LabelBytesW(w.get())); }, "null"},
        {"double query, null handle", [&] { return real(LvFrameTestU_HalfW(nullptr, 3.0)); }, real(0.0)},
        {"double arrives whole", [&] { return real(LvFrameTestU_HalfW(w.get(), -5.0)); }, real(-2.5)},
        {"quiet string method, null handle", [&] { return num(LvFrameTestU_QuietEchoW(nullptr, U(u"x"), 1, &str)); },
         "0"},
        {"quiet string method, null holder", [&] { return num(LvFrameTestU_QuietEchoW(w.get(), U(u"x"), 1, nullptr)); },
         "0"},
        {"quiet lower-case method, null handle", [&] { return ptr(LvFrameTestU_quietEchoW(nullptr, U(u"x"), 1)); },
         "null"},
        {"quiet object, null handle", [&] { return ptr(LvFrameTestU_QuietSpawnW(nullptr, U(u"x"))); }, "null"},
        {"bool value, null handle", [&] { return num(LvFrameTestU_CheckW(nullptr, 1)); }, "0"},
    };
    // The lambdas hold w, str and bytes by reference and must run while those are alive. A
    // mismatch does not end the loop, and the call text tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.call;

    // Void calls and getters into a null holder do nothing and must not crash.
    LvFrameTestU_DisposeW(nullptr);
    LvFrameTestU_PokeW(nullptr, U(u"x"));
    LvFrameTestU_putHeartbeatMsW(nullptr, 5);
    LvFrameTestU_putUncommonOptionsW(nullptr, U(u"x"));
    LvFrameTestU_getUncommonOptionsW(w.get(), nullptr);
    LvFrameTestU_getLastErrorTextW(w.get(), nullptr);
    LvFrameTestU_getLastErrorTextW(nullptr, &str);
    // Also covers the quiet string row in the table, which passed this same holder along with a
    // null handle.
    EXPECT_TRUE(str.isEmpty());
    LvFrameTestU_QuietPokeW(nullptr, U(u"x"));
    // A record argument is required: with either one null, neither is filled.
    SYSTEMTIME st{};
    struct tm tmbuf {};
    // Both records start zeroed, so any write shows. Across the three calls st is offered with a
    // null handle and with a null tm, and tmbuf with a null handle and with a null SYSTEMTIME; one
    // filled by mistake would no longer have a zero year.
    LvFrameTestU_StampW(nullptr, 1, &st, &tmbuf);
    LvFrameTestU_StampW(w.get(), 1, nullptr, &tmbuf);
    LvFrameTestU_StampW(w.get(), 1, &st, nullptr);
    EXPECT_EQ(st.wYear, 0);
    EXPECT_EQ(tmbuf.tm_year, 0);
}

TEST(CInterfaceTest, ArgumentsReachTheComponent) {
    Wrapper w = make();
    // The value needs more than 32 bits, so a cut to int anywhere on the way in or out would
    // change it.
    LvFrameTestU_putCounterW(w.get(), -1234567890123LL);
    EXPECT_EQ(LvFrameTestU_getCounterW(w.get()), -1234567890123LL);
    LvFrameTestU_putAbortCurrentW(w.get(), 7);  // any non-zero int is true
    EXPECT_TRUE(LvFrameTestU_getAbortCurrentW(w.get()));
    // One unit for h, one for U+00E9 and a surrogate pair for U+1D11E make 4, although there are
    // only three characters.
    EXPECT_EQ(LvFrameTestU_LengthW(w.get(), U(u"h\u00e9\U0001D11E")), 4);  // UTF-16 units
    LvString out;
    EXPECT_TRUE(LvFrameTestU_EchoW(w.get(), U(u"gr\u00fc\u00df"), 1, &out));
    EXPECT_EQ(text(out), "gr\xC3\xBC\xC3\x9F");
    LvByteData bytes;
    // The zero byte in the middle shows that the length argument decides the size; stopping at a
    // terminator would give one byte and not three.
    EXPECT_TRUE(LvFrameTestU_BytesW(w.get(), "\x01\x00\xFF", 3, 1, &bytes));
    ASSERT_EQ(bytes.getSize(), 3u);
    EXPECT_EQ(std::memcmp(bytes.getData(), "\x01\x00\xFF", 3), 0);
    EXPECT_TRUE(LvFrameTestU_BytesW(w.get(), "x", -5, 1, &bytes));  // a negative length is no bytes
    // The call before succeeded without adding or removing anything, so the holder still has the
    // three bytes from the first one.
    EXPECT_EQ(LvFrameTestU_BytesSizeW(w.get(), &bytes), 3);

    SYSTEMTIME st{};
    struct tm tmbuf {};
    // The records are filled even though the flag passed is 0.
    LvFrameTestU_StampW(w.get(), 0, &st, &tmbuf);  // the C form drops the result
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wDayOfWeek, 2);
    EXPECT_EQ(st.wMilliseconds, 250);
#ifndef _WIN32
    // The Windows SYSTEMTIME has no dst field, so this check can be compiled only on other
    // platforms.
    EXPECT_EQ(st.dst, 1);
#endif
    // tm_year counts from 1900, so 2024 is stored as 124, while wYear above holds the full year.
    EXPECT_EQ(tmbuf.tm_year, 124);
    EXPECT_EQ(tmbuf.tm_sec, 9);
}

// ---- LastMethodSuccess ----

TEST(WrapperTest, LastMethodSuccessFollowsTheMemberKind) {
    Wrapper w = make();
    LvString s;
    SYSTEMTIME st{};
    struct tm tmbuf {};
    // Has no component behind it; it serves as a bad argument for CopyLabel and as the target of
    // the row that must not touch w's flag.
    LvFrameTestU empty(static_cast<ClsFrameTest*>(nullptr));
    // In rows where the call sets the flag, before is the opposite of after, so a call that did
    // nothing would fail. In rows where the call must leave the flag alone, the two are equal.
    struct Case {
        const char* member;
        bool before;
        std::function<void()> call;
        bool after;
    };
    // The object methods return a wrapper the caller owns, hence the delete; where the result is
    // null, deleting it does nothing.
    const Case cases[] = {
        {"success method true", false, [&] { w->Succeed(true); }, true},
        {"success method false", true, [&] { w->Succeed(false); }, false},
        {"string method false", true, [&] { w->Echo(U(u"x"), false, s); }, false},
        {"lower-case method true", false, [&] { w->echo(U(u"x"), true); }, true},
        {"object method null", true, [&] { delete w->Spawn(U(u"")); }, false},
        {"object method wrapper", false, [&] { delete w->Spawn(U(u"child")); }, true},
        {"void method logging an error", false, [&] { w->Poke(U(u"an error")); }, true},
        {"query leaves it", false, [&] { w->Length(U(u"abc")); }, false},
        {"query leaves it", true, [&] { w->Length(U(u"abc")); }, true},
        {"property get leaves it", false, [&] { w->get_HeartbeatMs(); }, false},
        {"property put leaves it", true, [&] { w->put_HeartbeatMs(3); }, true},
        {"string property leaves it", false, [&] { w->uncommonOptions(); }, false},
        {"wrapper argument without a component", true, [&] { w->CopyLabel(empty); }, false},
        {"unsigned value clears it", true, [&] { w->Bits(1); }, false},
        {"pointer value clears it", true, [&] { w->LabelBytes(); }, false},
        {"value without a component", true, [&] { empty.Bits(1); }, true},
        {"bool value clears it", true, [&] { w->Check(true); }, false},
        {"quiet string method leaves it", true, [&] { w->QuietEcho(U(u"x"), false, s); }, true},
        {"quiet lower-case method leaves it", false, [&] { w->quietEcho(U(u"x"), true); }, false},
        {"quiet object null leaves it", true, [&] { delete w->QuietSpawn(U(u"")); }, true},
        {"quiet object wrapper leaves it", false, [&] { delete w->QuietSpawn(U(u"c")); }, false},
        {"quiet void leaves it", false, [&] { w->QuietPoke(U(u"an error")); }, false},
        {"quiet void leaves it", true, [&] { w->QuietPoke(U(u"an error")); }, true},
        {"record query leaves it", true, [&] { w->Stamp(false, st, tmbuf); }, true},
    };
    for (const Case& c : cases) {
        // All rows share one wrapper, so the flag is set afresh each time; otherwise a row would
        // start from whatever the previous one left.
        w->put_LastMethodSuccess(c.before);
        c.call();
        EXPECT_EQ(w->get_LastMethodSuccess(), c.after) << c.member;
    }
}

TEST(WrapperTest, ObjectResultIsANewWrapperOverTheReturnedComponent) {
    Wrapper w = make();
    // The returned wrapper belongs to the caller, and the unique_ptr disposes of it.
    Wrapper child(w->Spawn(U(u"child")));
    ASSERT_TRUE(child);
    LvString label;
    child->get_Label(label);
    EXPECT_EQ(text(label), "child");
    EXPECT_EQ(utf8(child->label()), "child");
    // The child is an object of its own: disposing the parent leaves it.
    w.reset();
    EXPECT_EQ(utf8(child->label()), "child");
}

TEST(WrapperTest, ValuesComeBackUnchanged) {
    Wrapper w = make();
    // The int is reinterpreted modulo 2^32: -1 becomes all 32 bits set, and INT32_MIN leaves only
    // the top bit set.
    EXPECT_EQ(w->Bits(-1), 0xFFFFFFFFu);
    EXPECT_EQ(w->Bits(INT32_MIN), 0x80000000u);
    Wrapper child(w->Spawn(U(u"h\u00e9")));
    ASSERT_TRUE(child);
    const unsigned char* p = child->LabelBytes();
    ASSERT_NE(p, nullptr);
    // Four bytes are compared: h, the two UTF-8 bytes of U+00E9, and the zero that ends the
    // literal.
    EXPECT_EQ(std::memcmp(p, "h\xC3\xA9", 4), 0);         // with its terminator
    EXPECT_EQ(LvFrameTestU_LabelBytesW(child.get()), p);  // no copy on the way
}

TEST(WrapperTest, QuietAndSecondNameMembersReachTheirComponentMember) {
    Wrapper w = make();
    LvString s;
    EXPECT_TRUE(w->QuietEcho(U(u"gr\u00fc\u00df"), true, s));
    EXPECT_EQ(text(s), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(w->quietEcho(U(u"x"), false), nullptr);
    Wrapper child(w->QuietSpawn(U(u"child")));
    ASSERT_TRUE(child);
    EXPECT_EQ(utf8(child->label()), "child");
    // The quiet form still writes to the last-error log; what it leaves alone is the
    // LastMethodSuccess flag, as the table above checks.
    w->QuietPoke(U(u"quiet error"));
    EXPECT_NE(lastErrorText(*w).find("quiet error"), std::string::npos);
    EXPECT_TRUE(w->Check(true));
    EXPECT_FALSE(w->Check(false));
    // 1e300 is far beyond the range of float, so a detour through float would give infinity
    // instead of 5e299.
    EXPECT_DOUBLE_EQ(w->Half(1e300), 5e299);
    FILETIME ft{};
    EXPECT_TRUE(w->StampFile(ft));
    // The two halves differ, so swapping the low and high words of 0x0123456789ABCDEF would be
    // noticed.
    EXPECT_EQ(ft.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(ft.dwHighDateTime, 0x01234567u);
}

TEST(WrapperTest, WrapperArgumentsPassTheirComponents) {
    Wrapper a = make();
    Wrapper b(a->Spawn(U(u"from b")));
    ASSERT_TRUE(b);
    // CopyLabel takes its wrapper by reference and needs a component in it; HasOther takes a
    // pointer, for which null is a valid argument meaning there is no other.
    EXPECT_TRUE(a->CopyLabel(*b));
    EXPECT_EQ(utf8(a->label()), "from b");
    EXPECT_TRUE(a->HasOther(b.get()));
    EXPECT_FALSE(a->HasOther(nullptr));
}

// ---- the result ring ----

TEST(ResultRingTest, SlotsRunOneToNineThenZero) {
    Wrapper w = make();
    // Ten slots exist, so twelve calls are enough to see the step from 9 to 0 and the start of a
    // second round.
    int order[12];
    for (int& i : order) i = w->nextIdx();
    const int expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(order[i], expected[i]) << i;
}

TEST(ResultRingTest, APointerLivesUntilTheEleventhResult) {
    Wrapper w = make();
    const uint16_t* first = w->echo(U(u"zero"), true);
    // Slot 0 of this array holds the first result, so results[i] belongs to words[i - 1] for i
    // from 1 to 9.
    const uint16_t* results[10] = {first};
    const std::u16string words[] = {u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine"};
    for (int i = 0; i < 9; ++i) {
        results[i + 1] = w->echo(U(words[i].c_str()), true);
        // Checked after each of results 2 to 10: none of the nine later calls may disturb the
        // first text.
        EXPECT_EQ(utf8(first), "zero") << "after result " << i + 2;
    }
    // Starts at 1 because results[0] is first itself. Different addresses show that no two of
    // these texts replaced the first one in place.
    for (int i = 1; i < 10; ++i) EXPECT_NE(results[i], first);
    // The eleventh result takes the first one's slot (slot 1), so the first
    // pointer is no longer to be read; the other nine still are.
    LvString* slotOne = LvWrapperAccess::slot(*w, 1);
    EXPECT_EQ(utf8(slotOne->getUtf16()), "zero");
    const uint16_t* eleventh = w->echo(U(u"ten"), true);
    // The slot's LvString stays the same object and only its content is replaced, which is why the
    // test reads it through slotOne and not through first.
    EXPECT_EQ(LvWrapperAccess::slot(*w, 1), slotOne);
    EXPECT_EQ(utf8(slotOne->getUtf16()), "ten");
    EXPECT_EQ(utf8(eleventh), "ten");
    for (int i = 1; i < 10; ++i) EXPECT_EQ(utf8(results[i]), utf8(U(words[i - 1].c_str())));
}

TEST(ResultRingTest, AFailedLowerCaseMethodGivesNullAndEmptiesItsSlot) {
    Wrapper w = make();
    w->echo(U(u"kept"), true);  // slot 1
    // Together with the echo above these make ten results, filling slots 1 to 9 and then 0.
    for (int i = 0; i < 9; ++i) w->version();
    // The next result reuses slot 1; the method fails.
    EXPECT_EQ(w->echo(U(u"lost"), false), nullptr);
    // The slot must not keep "kept" from ten results earlier; a failed call clears it as well as
    // returning null.
    EXPECT_TRUE(LvWrapperAccess::slot(*w, 1)->isEmpty());
    EXPECT_FALSE(w->get_LastMethodSuccess());
}

TEST(ResultRingTest, GetMethodsHaveAnAliasWithoutGet) {
    Wrapper w = make();
    EXPECT_EQ(utf8(w->getTwice(U(u"ab"))), "abab");
    EXPECT_EQ(utf8(w->twice(U(u"cd"))), "cdcd");
    EXPECT_EQ(utf8(LvFrameTestU_getTwiceW(w.get(), U(u"ef"))), "efef");
    // Doubling an empty string gives a null pointer here, not a pointer to empty text.
    EXPECT_EQ(w->twice(U(u"")), nullptr);
}

// ---- common properties and the method frame ----

TEST(ComponentBaseTest, NewComponentDefaults) {
    Wrapper w = make();
    // The flag is already true before any method has run.
    EXPECT_TRUE(w->get_LastMethodSuccess());
    EXPECT_EQ(w->get_HeartbeatMs(), 0);
    EXPECT_EQ(w->get_PercentDoneScale(), 100);
    EXPECT_FALSE(w->get_VerboseLogging());
    EXPECT_FALSE(w->get_AbortCurrent());
    EXPECT_EQ(utf8(w->uncommonOptions()), "");
    EXPECT_EQ(utf8(w->version()), "9.5.0.93");
    EXPECT_EQ(utf8(LvFrameTestU_versionW(w.get())), "9.5.0.93");
}

TEST(ComponentBaseTest, PercentDoneScaleIsClamped) {
    Wrapper w = make();
    // The two ends behave differently: a value below 10 falls back to the default, so 9 and -5
    // both give 100 and not 10, while a value above 100000 is cut to that limit.
    const int cases[][2] = {{9, 100}, {10, 10}, {100000, 100000}, {100001, 100000}, {-5, 100}, {5000, 5000}};
    for (const auto& c : cases) {
        w->put_PercentDoneScale(c[0]);
        EXPECT_EQ(w->get_PercentDoneScale(), c[1]) << c[0];
    }
}

TEST(ComponentBaseTest, FullFrameWritesTheHeaderInOrder) {
    Wrapper w = make();
    w->Succeed(true);
    const std::string log = lastErrorText(*w);
    // Several entries are only the start of a line, because what follows, such as the date, varies
    // between builds.
    const char* lines[] = {"Succeed:",
                           "DllDate: ",
                           "LumvekVersion: 9.5.0.93",
                           "Architecture: Little Endian; ",
                           "Language: Linux",
                           "VerboseLogging: 0",
                           "working",
                           "Success.",
                           "--Succeed"};
    // Each search starts where the previous line was found, so a line that appears only earlier in
    // the log counts as missing.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        // Must be fatal: continuing would use npos as the next start position, and every later
        // line would be reported missing too.
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    w->Succeed(false);
    EXPECT_NE(lastErrorText(*w).find("Failed."), std::string::npos);
    EXPECT_EQ(lastErrorText(*w).find("Success."), std::string::npos);  // the log was cleared
}

TEST(ComponentBaseTest, LanguageLineNamesTheBinding) {
    Wrapper w = make();
    // The newline closing each expected text rules out a longer language name. Codes 19 and 0 give
    // the same line.
    const std::pair<int, const char*> cases[] = {{15, "Language: Linux Python 3.*\n"},
                                                 {19, "Language: Linux C/C++\n"},
                                                 {13, "Language: Linux Java\n"},
                                                 {0, "Language: Linux C/C++\n"}};
    for (const auto& c : cases) {
        // Set before Succeed because the frame writes the language line while the method runs; the
        // end of each pass restores the saved code.
        BindingCode code(c.first);
        w->Succeed(true);
        EXPECT_NE(lastErrorText(*w).find(c.second), std::string::npos) << c.first;
    }
}

TEST(ComponentBaseTest, CrlfBindingsGetCrlfButTheSavedFileKeepsLf) {
    Wrapper w = make();
    w->Succeed(true);
    const std::string lf = lastErrorText(*w);
    EXPECT_EQ(lf.find('\r'), std::string::npos);
    // No method runs between the two reads, so both texts come from the same log. The code stays
    // set to the end of the test, so the file below is also saved under a CRLF binding.
    BindingCode code(33);
    const std::string crlf = lastErrorText(*w);
    EXPECT_NE(crlf.find("Succeed:\r\n"), std::string::npos);
    size_t lfs = 0, crlfs = 0;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] != '\n') continue;
        ++lfs;
        // The test of i keeps a newline at position 0 from reading before the start of the string.
        if (i > 0 && crlf[i - 1] == '\r') ++crlfs;
    }
    EXPECT_EQ(lfs, crlfs);
    // Without a minimum, a log with no line ends at all would pass the comparison above as 0
    // equals 0.
    EXPECT_GT(lfs, 5u);
    LvString xml;
    w->LastErrorXml(xml);
    EXPECT_NE(text(xml).find("\r\n"), std::string::npos);

    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/lvframeXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/last.xml";
    LvString p;
    p.setStringUtf8(path.c_str());
    ASSERT_TRUE(w->SaveLastError(p.getUtf16()));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string saved;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) saved.append(buf, n);
    fclose(f);
    EXPECT_NE(saved.find("<Succeed>"), std::string::npos);
    EXPECT_EQ(saved.find('\r'), std::string::npos);
    // The file goes first, since rmdir removes only an empty directory.
    remove(path.c_str());
    rmdir(dir);
    // A path of blanks only is refused just like a null one.
    EXPECT_FALSE(w->SaveLastError(U(u"   ")));
    EXPECT_FALSE(w->SaveLastError(nullptr));
}

TEST(ComponentBaseTest, AbortCurrentIsClearedByTheFullFrame) {
    Wrapper w = make();
    w->put_AbortCurrent(true);
    // A leftover abort request does not stop the next method: it still succeeds, and the request
    // is gone afterwards.
    EXPECT_TRUE(w->Succeed(true));
    EXPECT_FALSE(w->get_AbortCurrent());
}

TEST(ComponentBaseTest, UncommonOptionsSwitchLockingForTheProcess) {
    Wrapper w = make();
    struct Case {
        const char16_t* options;
        bool singleThreaded;
    };
    // The order of the rows matters: the fourth has no keyword and expects true only because the
    // third left the switch on. Keywords match regardless of case and among other words.
    const Case cases[] = {{u"foo singlethreaded bar", true},
                          {u"MultiThreaded", false},
                          {u"MultiThreaded,SingleThreaded", true},
                          {u"nothing here", true},  // no keyword leaves the switch
                          {u"multithreaded", false}};
    for (const Case& c : cases) {
        w->put_UncommonOptions(U(c.options));
        EXPECT_EQ(LogBase::m_singleThreaded.load(), c.singleThreaded) << utf8(U(c.options));
        EXPECT_EQ(utf8(w->uncommonOptions()), utf8(U(c.options)));
    }
    // The switch outlives the wrapper, so it is put back even if a row above left it on; otherwise
    // later tests would run single-threaded.
    LogBase::m_singleThreaded = false;
}

TEST(ComponentBaseTest, DebugLogFilePathRoundTrips) {
    Wrapper w = make();
    // The setter accepts a path whose directory does not exist and gives it back unchanged.
    w->put_DebugLogFilePath(U(u"/nonexistent-dir/debug.log"));
    EXPECT_EQ(utf8(w->debugLogFilePath()), "/nonexistent-dir/debug.log");
    w->Succeed(true);  // an unwritable file costs nothing
    w->put_DebugLogFilePath(U(u""));
    EXPECT_EQ(utf8(w->debugLogFilePath()), "");
}

TEST(ComponentBaseTest, ACorruptComponentIsLeftAloneWithoutACrash) {
    ClsFrameTest* c = ClsFrameTest::createNewCls();
    ASSERT_TRUE(c);
    // Creation gives one reference, which the wrapper below takes over, and this adds a second.
    // With it the test can go on using c after the wrapper is gone.
    c->incRefCount();  // the test keeps one reference of its own
    {
        LvFrameTestU w(c);
        c->corrupt(true);
        LvString s;
        EXPECT_FALSE(w.Succeed(true));
        EXPECT_EQ(w.echo(U(u"x"), true), nullptr);
        EXPECT_EQ(w.Spawn(U(u"x")), nullptr);
        // Typed members give what their C function gives for a null handle.
        EXPECT_EQ(w.Length(U(u"abc")), -1);
        EXPECT_EQ(LvFrameTestU_LengthW(&w, U(u"abc")), -1);
        LvByteData bytes;
        EXPECT_EQ(w.BytesSize(bytes), -1);
        EXPECT_EQ(w.Half(4.0), 0.0);
        EXPECT_FALSE(w.QuietEcho(U(u"x"), true, s));
        EXPECT_EQ(w.QuietSpawn(U(u"x")), nullptr);
        EXPECT_FALSE(w.Check(true));
        // Unlike Length, this getter does not follow its C function, which answers -1 for a null
        // handle.
        EXPECT_EQ(w.get_HeartbeatMs(), 0);
        EXPECT_EQ(c->get_PercentDoneScale(), 100);
        EXPECT_FALSE(c->get_VerboseLogging());
        w.put_HeartbeatMs(5);
        w.Poke(U(u"x"));
        w.LastErrorText(s);
        // Neither Poke nor the failed calls before it leave any text to read while the component
        // is invalid.
        EXPECT_TRUE(s.isEmpty());
        EXPECT_FALSE(w.SaveLastError(U(u"/tmp/never-written.xml")));
        // A wrapper releases only a valid component, so this one stays.
    }
    c->corrupt(false);
    // Both references are still there: the wrapper's destructor ran while the component was marked
    // corrupt and so released nothing.
    EXPECT_EQ(c->getRefCount(), 2);
    c->decRefCount2();
}

TEST(ComponentBaseTest, AWrapperWithoutComponentAnswersNeutrally) {
    LvFrameTestU w(static_cast<ClsFrameTest*>(nullptr));
    LvString s;
    w.LastErrorText(s);
    // A missing component gives this fixed text, whereas a corrupt one gives an empty string.
    EXPECT_EQ(text(s), "m_base is NULL.");
    EXPECT_EQ(utf8(w.lastErrorText()), "m_base is NULL.");
    EXPECT_FALSE(w.get_LastMethodSuccess());
    EXPECT_FALSE(w.Succeed(true));
    EXPECT_EQ(utf8(w.version()), "");
    w.put_VerboseLogging(true);
    EXPECT_FALSE(w.get_VerboseLogging());
    // The destructor still runs at the end of the scope, so disposing has to work twice in a row
    // without a component.
    w.dispose();
}

TEST(ComponentBaseTest, InjectStatusAndErrorLeaveARecord) {
    ClsFrameTest* c = ClsFrameTest::createNewCls();
    ASSERT_TRUE(c);
    LvFrameTestU w(c);
    c->injectStatus("QuickGetAsync", true);
    std::string log = lastErrorText(w);
    // The pattern begins with a newline and must sit at the first newline of the log, which makes
    // the entry the second line, indented by two spaces, with its own header lines indented by
    // four.
    EXPECT_EQ(log.find("\n  QuickGetAsync:\n    DllDate: "), log.find('\n')) << log;
    EXPECT_NE(log.find("Success."), std::string::npos);
    c->injectError("DoAsync", "bad argument");
    log = lastErrorText(w);
    EXPECT_NE(log.find("DoAsync:"), std::string::npos);
    EXPECT_NE(log.find("bad argument"), std::string::npos);
}

TEST(ComponentBaseTest, CheckClsArgRejectsAStaleComponent) {
    ClsFrameTest* stale = ClsFrameTest::createNewCls();
    ASSERT_TRUE(stale);
    Wrapper w = make();
    LvFrameTestU other(stale);
    stale->corrupt(true);
    EXPECT_FALSE(w->CopyLabel(other));
    // The error is logged on the object whose method was called, not on the stale argument.
    EXPECT_NE(lastErrorText(*w).find("Invalid Lumvek object arg."), std::string::npos);
    // Made valid again before the wrapper goes out of scope, because a wrapper releases only a
    // valid component.
    stale->corrupt(false);
}

TEST(ComponentBaseTest, HolderKeepsExactlyOneReference) {
    ClsFrameTest* c = ClsFrameTest::createNewCls();
    ClsFrameTest* d = ClsFrameTest::createNewCls();
    ASSERT_TRUE(c && d);
    {
        std::unique_ptr<_clsBaseHolder> h(_clsBaseHolder::createNewObject());
        h->holdReference(c);
        h->holdReference(c);  // the held pointer is ignored
        // One reference from creation and one from the holder; holding the same pointer again adds
        // nothing.
        EXPECT_EQ(c->getRefCount(), 2);
        // Null is ignored: it neither clears the holder nor releases c.
        h->holdReference(nullptr);
        EXPECT_EQ(h->getClsBasePtr(), c);
        // setClsBasePtr takes over a reference without adding one, so the test first raises d from
        // 1 to 2 to keep one for itself.
        d->incRefCount();
        h->setClsBasePtr(d);  // adopts, releasing c's reference
        EXPECT_EQ(c->getRefCount(), 1);
        EXPECT_EQ(d->getRefCount(), 2);
    }
    // The holder's destructor released the one reference it had adopted.
    EXPECT_EQ(d->getRefCount(), 1);
    {
        _clsOwner owner;
        // Hands over d's last reference, which is why only c is deleted by hand below.
        owner.m_p = d;
    }
    c->deleteSelf();
}
