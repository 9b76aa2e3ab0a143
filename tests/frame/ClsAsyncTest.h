// A component for the tests of asynchronous calls: small methods of every
// result kind, and one long method that reports progress and honours abort.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class DataBuffer;
class ProgressEvent;

class ClsAsyncTest : public ClsBase {
public:
    static ClsAsyncTest* createNewCls();

    void get_Label(XString& out);

    // steps milliseconds of work, one abort check and one "step" fact per
    // millisecond and a percent at each quarter; false when ok is false or
    // the run was aborted.
    bool Work(int steps, bool ok, ProgressEvent* progress);
    bool Echo(XString& input, bool ok, XString& out);
    // The bytes in reverse order; false for none.
    bool Reverse(DataBuffer& data, DataBuffer& out);
    // A new component with the label; null for an empty label.
    ClsAsyncTest* Spawn(XString& label);
    int Add(int a, int b);
    int64_t Measure(DataBuffer& data);
    bool Adopt(ClsAsyncTest& other);
    void Note(XString& message);
    // This component itself, with a reference for the caller.
    ClsAsyncTest* Share();
    // Sleeps without looking at any abort request.
    bool Sleep(int ms);
    // Whether password is kUnlockWord; no copy of it is made.
    bool Unlock(XString& password);
    static const char kUnlockWord[];

    // How many Work calls are running now, the most seen at once, and how
    // many have ended, over every instance.
    static std::atomic<int> s_working;
    static std::atomic<int> s_mostWorking;
    static std::atomic<int> s_worksEnded;

private:
    ClsAsyncTest() {}

    XString m_label;
};
