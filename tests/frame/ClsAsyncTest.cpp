/*
 * Gives the asynchronous-call tests methods with known outcomes: a flag, a number, bytes, text, a
 * new object or the object itself. Work is the long one: it holds its object's lock for the whole
 * run, so calls on one object take turns, while the static counters show how many runs overlap
 * across instances. Sleep and Unlock take no lock and write no log.
 */
#include "ClsAsyncTest.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "platform/ProgressEvent.h"
#include "platform/Psdk.h"

std::atomic<int> ClsAsyncTest::s_working{0};
std::atomic<int> ClsAsyncTest::s_mostWorking{0};
std::atomic<int> ClsAsyncTest::s_worksEnded{0};

ClsAsyncTest* ClsAsyncTest::createNewCls() { return new (std::nothrow) ClsAsyncTest(); }

void ClsAsyncTest::get_Label(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_label);
}

bool ClsAsyncTest::Work(int steps, bool ok, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Work");
    const int now = ++s_working;
    int most = s_mostWorking.load();
    // A failed exchange reloads most with the value now stored, so the loop ends once another
    // thread has recorded a peak at least as high.
    while (now > most && !s_mostWorking.compare_exchange_weak(most, now)) {}
    bool aborted = false;
    for (int i = 1; i <= steps && !aborted; ++i) {
        Psdk::sleepMs(1);
        if (!progress) continue;
        StringBuffer n;
        n.append(i);
        progress->pevProgressInfo("step", n.getString());
        progress->pevAbortCheck(aborted);
        // With 100 steps this reports at i = 25, 50, 75 and 100; with 10 steps only at 5 and 10,
        // where 4 * i divides evenly. It is skipped after an abort so that the answer is not
        // overwritten.
        if (!aborted && (4 * i) % steps == 0) progress->pevPercentDone(100 * i / steps, aborted);
    }
    --s_working;
    ++s_worksEnded;
    if (aborted) m_log.LogError("Aborted by application callback.");
    const bool result = ok && !aborted;
    logSuccessFailure(result);
    return result;
}

bool ClsAsyncTest::Echo(XString& input, bool ok, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Echo");
    if (ok) out.copyFromX(input);
    logSuccessFailure(ok);
    return ok;
}

bool ClsAsyncTest::Reverse(DataBuffer& data, DataBuffer& out) {
    const uint32_t n = data.getSize();
    // Counting from n down to 1 and reading i - 1 keeps the unsigned index from wrapping; three
    // bytes are read at 2, 1, 0.
    for (uint32_t i = n; i > 0; --i) out.appendChar(data.byteAt(i - 1));
    return n > 0;
}

ClsAsyncTest* ClsAsyncTest::Spawn(XString& label) {
    if (label.isEmpty()) return nullptr;
    ClsAsyncTest* p = createNewCls();
    if (p) p->m_label.copyFromX(label);
    return p;
}

int ClsAsyncTest::Add(int a, int b) { return a + b; }

int64_t ClsAsyncTest::Measure(DataBuffer& data) { return data.getSize(); }

bool ClsAsyncTest::Adopt(ClsAsyncTest& other) {
    CritSecExitor cs(this);
    XString label;
    other.get_Label(label);
    m_label.copyFromX(label);
    return !label.isEmpty();
}

void ClsAsyncTest::Note(XString& message) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Note");
    m_log.LogInfo(message.getUtf8());
}

ClsAsyncTest* ClsAsyncTest::Share() {
    incRefCount();
    return this;
}

const char ClsAsyncTest::kUnlockWord[] = "Kq7-open-sesame";

bool ClsAsyncTest::Unlock(XString& password) {
    const char* given = password.getUtf8();
    const unsigned n = password.getSizeUtf8();
    const unsigned want = static_cast<unsigned>(sizeof(kUnlockWord) - 1);
    // Unequal lengths alone make diff non-zero, so a correct beginning of the word still fails;
    // the loop then covers only the shorter length.
    unsigned diff = n ^ want;
    for (unsigned i = 0; i < n && i < want; ++i) diff |= static_cast<unsigned char>(given[i] ^ kUnlockWord[i]);
    return diff == 0;
}

bool ClsAsyncTest::Sleep(int ms) {
    Psdk::sleepMs(static_cast<unsigned>(ms));
    return true;
}
