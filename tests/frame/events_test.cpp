// Events from a component to the application: the router that turns library
// events into calls on the application's event object with UTF-16 text, the
// registration through weak pointers, and the C-callback routers of the C
// interface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FrameTestUtil.h"
#include "core/RefCountedObject.h"
#include "frame/PevCallbackRouter.h"
#include "lumvek/C_LvFrameTestU.h"
#include "lumvek/LvFrameTestU.h"
#include "lumvek/LvFtp2ProgressU.h"
#include "lumvek/LvSFtpProgressU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvZipProgressU.h"
#include "platform/ProgressEvent.h"

namespace {

// Text that takes every UTF-8 length: ASCII, Latin-1, BMP and astral.
const char kLabelUtf8[] = "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E";

// Keeps one text line per event, in arrival order, so a test can compare the whole sequence at
// once. The three settings below decide what the handlers answer; left at their defaults, nothing
// is aborted.
class HttpRecorder : public LvHttpProgressU {
public:
    void PercentDone(int pctDone, bool* abort) override {
        events.push_back("PercentDone " + std::to_string(pctDone));
        // Only ever raises the flag. Below the threshold the caller's value stands, so the router
        // has to pass it in as false.
        if (pctDone >= abortAtPercent) *abort = true;
    }
    void AbortCheck(bool* abort) override {
        events.push_back("AbortCheck");
        *abort = abortInCheck;
    }
    void ProgressInfo(const uint16_t* name, const uint16_t* value) override {
        events.push_back("ProgressInfo " + utf8(name) + "=" + utf8(value));
    }
    void TextData(const uint16_t* text) override { events.push_back("TextData " + utf8(text)); }
    void SendRate(int64_t n, uint32_t bps) override {
        events.push_back("SendRate " + std::to_string(n) + " " + std::to_string(bps));
    }
    void ReceiveRate(int64_t n, uint32_t bps) override {
        events.push_back("ReceiveRate " + std::to_string(n) + " " + std::to_string(bps));
    }
    void HttpBeginSend() override { events.push_back("HttpBeginSend"); }
    void HttpRedirect(const uint16_t* from, const uint16_t* to, bool* abort) override {
        events.push_back("HttpRedirect " + utf8(from) + " " + utf8(to));
        *abort = abortRedirect;
    }

    std::vector<std::string> events;
    // Percentages end at 100, so 1000 means that progress never aborts.
    int abortAtPercent = 1000;
    bool abortInCheck = false;
    bool abortRedirect = false;
};

struct WrapperDeleter {
    // Wrappers are released through the C dispose function, whether the C interface or createNew
    // made them.
    void operator()(LvFrameTestU* w) const { LvFrameTestU_DisposeW(w); }
};
using Wrapper = std::unique_ptr<LvFrameTestU, WrapperDeleter>;

const uint16_t* label() {
    // Static, so the returned pointer stays valid after the call. This is the UTF-16 form of
    // kLabelUtf8, and its last character takes a surrogate pair.
    static std::u16string s = u"r\u00e9sum\u00e9 \u2713 \U0001D11E";
    return U(s.c_str());
}

}  // namespace

// ---- the application's event object ----

TEST(EventObjectTest, EventsArriveWithUtf16TextInOrder) {
    Wrapper w(LvFrameTestU_CreateW());
    // Declared after the wrapper and so destroyed before it: the wrapper is still registered with
    // an event object that is already gone when it is disposed.
    HttpRecorder rec;
    w->put_EventCallbackObject(&rec);
    EXPECT_EQ(w->get_EventCallbackObject(), &rec);
    EXPECT_TRUE(w->Fire(label()));
    const std::string text = kLabelUtf8;
    // The full firing order. The abort check and the redirect come before the first percentage,
    // which the abort cases in the next test depend on.
    const std::vector<std::string> expected = {"ProgressInfo label=" + text, "TextData " + text, "SendRate 1000 250",
                                               "ReceiveRate 2000 500", "HttpBeginSend",
                                               // UnzipBegin is not an HTTP event: dropped.
                                               "AbortCheck", "HttpRedirect http://a.test/ " + text, "PercentDone 25",
                                               "PercentDone 50", "PercentDone 75", "PercentDone 100"};
    EXPECT_EQ(rec.events, expected);
}

// Each case enables a single way of saying abort. Fire must then return false, and the event that
// gave the answer must be the last one delivered.
TEST(EventObjectTest, AbortAnswersStopTheOperation) {
    struct Case {
        const char* what;
        int abortAtPercent;
        bool abortInCheck;
        bool abortRedirect;
        const char* lastEvent;
    };
    // With a threshold of 50, the event for 25 passes and the one for 50 aborts, so 75 and 100
    // never arrive.
    const Case cases[] = {{"percent", 50, false, false, "PercentDone 50"},
                          {"heartbeat", 1000, true, false, "AbortCheck"},
                          {"redirect", 1000, false, true, "HttpRedirect"}};
    for (const Case& c : cases) {
        Wrapper w(LvFrameTestU_CreateW());
        HttpRecorder rec;
        rec.abortAtPercent = c.abortAtPercent;
        rec.abortInCheck = c.abortInCheck;
        rec.abortRedirect = c.abortRedirect;
        w->put_EventCallbackObject(&rec);
        EXPECT_FALSE(w->Fire(U(u"x"))) << c.what;
        // Fatal on purpose, since back() on an empty vector is undefined.
        ASSERT_FALSE(rec.events.empty());
        // rfind with position 0 is a prefix test. The redirect case needs it because the recorded
        // line goes on with both addresses.
        EXPECT_EQ(rec.events.back().rfind(c.lastEvent, 0), 0u) << c.what << ": " << rec.events.back();
        EXPECT_FALSE(w->get_LastMethodSuccess());
    }
}

TEST(EventObjectTest, AThrowingHandlerDoesNotUnwindThroughTheLibrary) {
    struct Throwing : LvHttpProgressU {
        void PercentDone(int, bool*) override {
            ++calls;
            // Thrown before the flag is touched, so the operation sees no request to abort.
            throw std::runtime_error("handler failed");
        }
        int calls = 0;
    };
    Wrapper w(LvFrameTestU_CreateW());
    Throwing t;
    w->put_EventCallbackObject(&t);
    EXPECT_TRUE(w->Fire(U(u"x")));
    // One call each for 25, 50, 75 and 100: the exception is swallowed per event and does not
    // switch off the later ones.
    EXPECT_EQ(t.calls, 4);
}

TEST(EventObjectTest, WithoutAnEventObjectTheComponentGetsNoSink) {
    Wrapper w(LvFrameTestU_CreateW());
    EXPECT_TRUE(w->Fire(U(u"x")));
    LvString log;
    w->LastErrorText(log);
    // The component's own log shows that it was handed no sink at all, rather than one that
    // ignores events. Fire succeeds either way.
    EXPECT_NE(std::string(log.getUtf8()).find("no event sink"), std::string::npos);
}

TEST(EventObjectTest, ADestroyedEventObjectReceivesNothing) {
    Wrapper w(LvFrameTestU_CreateW());
    auto rec = std::make_unique<HttpRecorder>();
    // If the destroyed object were still called, it would abort at the first percentage and Fire
    // would return false.
    rec->abortAtPercent = 25;
    w->put_EventCallbackObject(rec.get());
    // The wrapper is not told. It learns of the destruction through the weak pointer, which is why
    // the getter returns null afterwards.
    rec.reset();
    EXPECT_EQ(w->get_EventCallbackObject(), nullptr);
    EXPECT_TRUE(w->Fire(U(u"x")));  // every flag stayed false
}

TEST(EventObjectTest, RegistrationHoldsOneReferenceAndACopyCannotRegister) {
    Wrapper w(LvFrameTestU_CreateW());
    HttpRecorder a, b;
    _lvWeakPtr* weakA = a.getProgressImpl();
    // The baseline is measured instead of assumed, so the checks below count only what the
    // registration adds.
    const int own = weakA->getRefCount();
    w->put_EventCallbackObject(&a);
    // Registering the same object again must leave the count at own + 1, not raise it to own + 2.
    w->put_EventCallbackObject(&a);
    EXPECT_EQ(weakA->getRefCount(), own + 1);
    // Replacing the registration gives back the reference held on a.
    w->put_EventCallbackObject(&b);
    EXPECT_EQ(weakA->getRefCount(), own);
    // A copy does not share the weak pointer of its source. Otherwise destroying either one would
    // affect the registration of the other.
    HttpRecorder copy(a);
    EXPECT_EQ(copy.getProgressImpl(), nullptr);
    // An object without a weak pointer counts as no event object: b is dropped and nothing takes
    // its place.
    w->put_EventCallbackObject(&copy);
    EXPECT_EQ(w->get_EventCallbackObject(), nullptr);
    w->put_EventCallbackObject(nullptr);
}

TEST(EventObjectTest, AnOwnedEventObjectIsDeletedWithTheWrapper) {
    // Static because a member function of a local class cannot use the automatic variables of the
    // enclosing function.
    static int destroyed = 0;
    struct Counted : LvHttpProgressU {
        ~Counted() override { ++destroyed; }
    };
    // A static keeps its value when the test is repeated within one process, so the count starts
    // over here.
    destroyed = 0;
    {
        // Passing true makes the wrapper own its event object, so the bare new below needs no
        // delete in the test.
        Wrapper w(LvFrameTestU::createNew(true));
        ASSERT_TRUE(w);
        w->put_EventCallbackObject(new Counted);
    }
    // Exactly one: 0 would be a leak and 2 a double delete.
    EXPECT_EQ(destroyed, 1);
}

// One thread sits inside a handler while another deletes the object. The delete may return only
// after the handler has, or the handler would go on running on freed memory.
TEST(EventObjectTest, DestructionOnAnotherThreadWaitsForTheRunningHandler) {
    static std::atomic<bool> inside{false}, returned{false};
    static std::atomic<int> calls{0};
    struct Slow : LvHttpProgressU {
        void PercentDone(int, bool*) override {
            ++calls;
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            returned = true;
        }
    };
    auto* slow = new Slow;
    // The router is built on the weak pointer, not on the object, so it can outlive slow and be
    // used again at the end.
    PevCallbackRouter router(slow->getProgressImpl(), PevCallbackRouter::kKindHttp);
    bool handlerDoneFirst = false;
    std::thread firing([&] {
        bool abort = false;
        router.pevPercentDone(10, abort);
    });
    std::thread killer([&] {
        while (!inside) std::this_thread::yield();
        delete slow;  // waits in the weak pointer for the handler
        // Read right after the delete. If the delete had not waited, the handler would still be in
        // its 150 ms sleep and this would be false.
        handlerDoneFirst = returned;
    });
    firing.join();
    // handlerDoneFirst is a plain bool written by the killer thread, so it may be read only after
    // this join.
    killer.join();
    EXPECT_TRUE(handlerDoneFirst);
    // Starts as true, so the false below can only come from the router.
    bool abort = true;
    router.pevPercentDone(20, abort);  // no target any more
    EXPECT_FALSE(abort);
    EXPECT_EQ(calls, 1);
}

// ---- the router's delivery rules by kind ----

namespace {

// FTP calls the two directions upload and download. The router turns a send rate into UploadRate
// and a receive rate into DownloadRate.
class RateRecorder : public LvFtp2ProgressU {
public:
    void UploadRate(int64_t, uint32_t) override { ++uploads; }
    void DownloadRate(int64_t, uint32_t) override { ++downloads; }
    int uploads = 0;
    int downloads = 0;
};

class SftpRateRecorder : public LvSFtpProgressU {
public:
    void UploadRate(int64_t, uint32_t) override { ++uploads; }
    int uploads = 0;
};

// Answers true, which differs from the router's default of false, so a delivered event can be told
// from a dropped one.
class ZipAnswering : public LvZipProgressU {
public:
    void ToBeUnzipped(const uint16_t*, int64_t, int64_t, bool, bool* skip) override {
        ++calls;
        *skip = true;
    }
    int calls = 0;
};

class BaseRecorder : public LvBaseProgressU {
public:
    void TextData(const uint16_t* text) override { texts.push_back(utf8(text)); }
    std::vector<std::string> texts;
};

}  // namespace

TEST(CallbackRouterTest, RatesReachTheMethodOfTheRegisteredInterface) {
    RateRecorder ftp;
    SftpRateRecorder sftp;
    BaseRecorder base;
    // The kind is given separately from the weak pointer and selects the interface whose methods
    // are called, so it has to match the class of the registered object.
    PevCallbackRouter toFtp(ftp.getProgressImpl(), PevCallbackRouter::kKindFtp);
    PevCallbackRouter toSftp(sftp.getProgressImpl(), PevCallbackRouter::kKindSFtp);
    PevCallbackRouter toBase(base.getProgressImpl(), PevCallbackRouter::kKindBase);
    toFtp.pevSendRate(10, 1);
    toFtp.pevReceiveRate(10, 1);
    toSftp.pevSendRate(10, 1);
    toBase.pevSendRate(10, 1);  // a base registration has no rates
    EXPECT_EQ(ftp.uploads, 1);
    EXPECT_EQ(ftp.downloads, 1);
    EXPECT_EQ(sftp.uploads, 1);
}

TEST(CallbackRouterTest, EventsOfAnotherInterfaceAreDroppedWithTheirFlagFalse) {
    ZipAnswering zip;
    BaseRecorder base;
    PevCallbackRouter toZip(zip.getProgressImpl(), PevCallbackRouter::kKindZip);
    PevCallbackRouter toBase(base.getProgressImpl(), PevCallbackRouter::kKindBase);
    // Preset to true, so the dropped event must actively clear it. The second call then starts
    // from false and gets true from the handler.
    bool skip = true;
    toBase.pevToBeUnzipped("a.txt", 1, 2, false, skip);
    EXPECT_FALSE(skip);
    toZip.pevToBeUnzipped("a.txt", 1, 2, false, skip);
    EXPECT_TRUE(skip);
    EXPECT_EQ(zip.calls, 1);
    // Text events reach every interface; a byte-order mark and null text.
    toBase.pevTextData("\xEF\xBB\xBFhello");
    // Null text is delivered as an empty string and not dropped, which is why the list below has a
    // second entry.
    toBase.pevTextData(nullptr);
    EXPECT_EQ(base.texts, (std::vector<std::string>{"hello", ""}));
}

TEST(CallbackRouterTest, ARouterWithoutEventObjectClearsEveryFlag) {
    PevCallbackRouter none;
    bool flag = true;
    none.pevPercentDone(5, flag);
    EXPECT_FALSE(flag);
    // Set again before each call; otherwise the false left by the previous call would hide a
    // router that does not write the flag.
    flag = true;
    none.pevHttpRedirect("a", "b", flag);
    EXPECT_FALSE(flag);
    flag = true;
    none.pevTarNextFile("a", 1, false, flag);
    EXPECT_FALSE(flag);
}

TEST(ProgressEventTest, TheBaseSinkAnswersNoAndFormatsNumbers) {
    struct Info : ProgressEvent {
        void pevProgressInfo(const char* name, const char* value) override { got = std::string(name) + "=" + value; }
        std::string got;
    };
    Info sink;
    // The helpers only format the number and pass it on through the virtual pevProgressInfo, so
    // overriding that one method is enough to see them.
    sink._progressInfoInt64("RcvByteCount", -5);
    EXPECT_EQ(sink.got, "RcvByteCount=-5");
    // Above the signed 32-bit maximum of 2147483647. Formatted as signed, it would come out as
    // -294967296.
    sink._progressInfoUInt32("SendBytesPerSec", 4000000000u);
    EXPECT_EQ(sink.got, "SendBytesPerSec=4000000000");
    bool flag = true;
    sink.pevFileZipped("a", 1, 1, flag);
    EXPECT_FALSE(flag);
}

TEST(ProgressEventTest, TheForwarderReachesItsTargetWhileItLives) {
    struct Target : ProgressEvent {
        void pevPercentDone(int pct, bool& abort) override {
            last = pct;
            abort = true;
        }
        int last = 0;
    };
    auto target = std::make_unique<Target>();
    _lvWeakPtr* weak = _lvWeakPtr::createNewObject(target.get());
    ASSERT_TRUE(weak);
    std::unique_ptr<ProgressEventPtr> fwd(ProgressEventPtr::createNewObject(weak));
    bool abort = false;
    fwd->pevPercentDone(40, abort);
    EXPECT_EQ(target->last, 40);
    EXPECT_TRUE(abort);
    // Must come before the target is destroyed. The forwarder finds its target through this
    // pointer and would otherwise call a dead object.
    weak->setPointer(nullptr);
    target.reset();
    // abort is still true from the first call, so the forwarder has to clear it even though nobody
    // is there to answer.
    fwd->pevPercentDone(60, abort);
    EXPECT_FALSE(abort);
    weak->decRefCount();
}

// ---- C callbacks ----

namespace {

// The C callbacks take no context argument, so what they record and how they answer lives in
// globals. Tests that check the record clear it first.
std::vector<std::string> g_calls;
int g_abortAt = 1000;

void cPercentDone(int pct, int* abort) {
    g_calls.push_back("pct " + std::to_string(pct));
    if (pct >= g_abortAt) *abort = 1;
}
void cProgressInfo(const uint16_t* name, const uint16_t* value) {
    g_calls.push_back("info " + utf8(name) + "=" + utf8(value));
}
void cRedirect(const uint16_t* from, const uint16_t* to, int*) {
    g_calls.push_back("redirect " + utf8(from) + " " + utf8(to));
}
void cSendRate(int64_t n, uint32_t bps) { g_calls.push_back("send " + std::to_string(n) + " " + std::to_string(bps)); }
// Leaves the answer untouched. The operation must go on to the redirect, which holds only if the
// router sets the int to 0 before the call.
void cStoresNothing(int*) { g_calls.push_back("check"); }

}  // namespace

TEST(CCallbackTest, FunctionsReceiveUtf16TextAndTheirAnswersFlowBack) {
    g_calls.clear();
    // 25 and 50 pass and 75 aborts, so the expected list ends there and Fire returns false.
    g_abortAt = 75;
    Wrapper w(LvFrameTestU_Create2W(1));
    ASSERT_TRUE(w);
    LvFrameTestU_setFnPercentDoneW(w.get(), cPercentDone);
    LvFrameTestU_setFnProgressInfoW(w.get(), cProgressInfo);
    LvFrameTestU_setFnHttpRedirectW(w.get(), cRedirect);
    LvFrameTestU_setFnSendRateW(w.get(), cSendRate);
    LvFrameTestU_setFnAbortCheckW(w.get(), cStoresNothing);
    EXPECT_FALSE(LvFrameTestU_FireW(w.get(), label()));
    const std::string text = kLabelUtf8;
    // Text, receive-rate and begin-send events are missing because no function was set for them.
    const std::vector<std::string> expected = {"info label=" + text,
                                               "send 1000 250",
                                               "check",
                                               "redirect http://a.test/ " + text,
                                               "pct 25",
                                               "pct 50",
                                               "pct 75"};
    EXPECT_EQ(g_calls, expected);

    // A slot set back to null does nothing.
    g_calls.clear();
    LvFrameTestU_setFnPercentDoneW(w.get(), nullptr);
    EXPECT_TRUE(LvFrameTestU_FireW(w.get(), U(u"x")));
    // The redirect is the last event before the percentages, so with that slot empty it is the
    // last call recorded.
    EXPECT_EQ(g_calls.back(), "redirect http://a.test/ x");
}

TEST(CCallbackTest, NoSetterCalledMeansNoEffect) {
    Wrapper w(LvFrameTestU_Create2W(0));
    ASSERT_TRUE(w);
    // The router exists from creation, with all its slots empty. Every event must pass through it
    // without a call and without an abort.
    EXPECT_NE(w->get_EventCallbackObject(), nullptr);
    EXPECT_TRUE(LvFrameTestU_FireW(w.get(), U(u"x")));
}

TEST(CCallbackTest, SettersWithoutARouterDoNothing) {
    g_calls.clear();
    LvFrameTestU_setFnPercentDoneW(nullptr, cPercentDone);
    Wrapper plain(LvFrameTestU_CreateW());
    LvFrameTestU_setFnPercentDoneW(plain.get(), cPercentDone);
    EXPECT_TRUE(LvFrameTestU_FireW(plain.get(), U(u"x")));
    // An application's own event object is not a C router either.
    HttpRecorder rec;
    // The setter has to recognise that this object is not a C router and leave it alone, instead
    // of writing a function pointer into it.
    plain->put_EventCallbackObject(&rec);
    LvFrameTestU_setFnPercentDoneW(plain.get(), cPercentDone);
    EXPECT_TRUE(LvFrameTestU_FireW(plain.get(), U(u"x")));
    EXPECT_TRUE(g_calls.empty());
    plain->put_EventCallbackObject(nullptr);
}

TEST(CCallbackTest, AReturnedObjectGetsARouterAndReplacingOneFreesTheOld) {
    g_calls.clear();
    g_abortAt = 1000;
    Wrapper parent(LvFrameTestU_CreateW());
    Wrapper child(LvFrameTestU_SpawnW(parent.get(), U(u"child")));
    ASSERT_TRUE(child);
    LvFrameTestU_setupReturnedObjCb(nullptr);
    LvFrameTestU_setupReturnedObjCb(child.get());
    LvBaseProgressU* first = child->get_EventCallbackObject();
    ASSERT_NE(first, nullptr);
    // A second router replaces the first, which the library frees (the
    // sanitizer's leak check sees it otherwise).
    LvFrameTestU_setupReturnedObjCb(child.get());
    // Not compared with first: the allocator may give the new router the address of the freed one.
    EXPECT_NE(child->get_EventCallbackObject(), nullptr);
    LvFrameTestU_setFnProgressInfoW(child.get(), cProgressInfo);
    EXPECT_TRUE(LvFrameTestU_FireW(child.get(), U(u"y")));
    ASSERT_FALSE(g_calls.empty());
    // Setters called after the replacement reach the second router. The label is the first event
    // Fire sends, hence front().
    EXPECT_EQ(g_calls.front(), "info label=y");
}
