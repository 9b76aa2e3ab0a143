/*
 * Shows the component frame through small members. Some open the full frame of lock, log context
 * and logged result, while others return plain values without touching lock or log. The label that
 * Spawn or CopyLabel sets is what get_Label and LabelBytes give back. Fire sends events to the
 * caller's sink and stops at the first abort answer it sees.
 */
#include "ClsFrameTest.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "platform/ProgressEvent.h"

// The nothrow form gives null when memory runs out, which is why Spawn tests the pointer before
// setting the label.
ClsFrameTest* ClsFrameTest::createNewCls() { return new (std::nothrow) ClsFrameTest(); }

void ClsFrameTest::get_Label(XString& out) { out.copyFromX(m_label); }

bool ClsFrameTest::Succeed(bool ok) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Succeed");
    m_log.LogInfo("working");
    logSuccessFailure(ok);
    return ok;
}

bool ClsFrameTest::Echo(XString& input, bool ok, XString& out) {
    if (ok) out.copyFromX(input);
    return ok;
}

bool ClsFrameTest::GetTwice(XString& input, XString& out) {
    out.copyFromX(input);
    out.appendUtf8(input.getUtf8());
    return !input.isEmpty();
}

bool ClsFrameTest::Bytes(DataBuffer& data, bool ok, DataBuffer& out) {
    // The bytes are appended whatever ok says, so a false result still comes with output, unlike
    // Echo, which leaves out untouched.
    out.append(data);
    return ok;
}

ClsFrameTest* ClsFrameTest::Spawn(XString& label) {
    if (label.isEmpty()) return nullptr;
    ClsFrameTest* p = createNewCls();
    if (p) p->m_label.copyFromX(label);
    return p;
}

void ClsFrameTest::Poke(XString& message) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Poke");
    m_log.LogError(message.getUtf8());
}

int ClsFrameTest::Length(XString& input) { return static_cast<int>(input.getNumChars()); }

bool ClsFrameTest::IsEmptyHolder(XString& holder) { return holder.isEmpty(); }

int64_t ClsFrameTest::BytesSize(DataBuffer& data) { return data.getSize(); }

// The conversion is modulo 2^32, so -1 becomes 0xFFFFFFFF.
uint32_t ClsFrameTest::Bits(int value) { return static_cast<uint32_t>(value); }

const unsigned char* ClsFrameTest::LabelBytes() {
    if (m_label.isEmpty()) return nullptr;
    // No copy is made here, so the pointer is good only while m_label keeps this text.
    return reinterpret_cast<const unsigned char*>(m_label.getUtf8());
}

bool ClsFrameTest::CopyLabel(ClsFrameTest& from) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CopyLabel");
    // The argument is checked before its label is read; a refused one leaves m_label as it was.
    if (!checkClsArg(&from, m_log)) return false;
    m_label.copyFromX(from.m_label);
    logSuccessFailure(true);
    return true;
}

bool ClsFrameTest::HasOther(ClsFrameTest* other) { return other != nullptr; }

bool ClsFrameTest::Stamp(bool ok, SYSTEMTIME& sysTime, struct tm& tmbuf) {
    // The weekday comes before the day in this record: month 3, weekday 2 (Tuesday), day 5.
    sysTime = SYSTEMTIME{2024, 3, 2, 5, 13, 7, 9, 250};
#ifndef _WIN32
    sysTime.dst = 1;  // the Linux record's daylight-saving field
#endif
    // Clears the fields not set below. Years here count from 1900 and months from 0, so 124 and 2
    // mean March 2024, where the other record holds 2024 and 3.
    tmbuf = tm();
    tmbuf.tm_year = 124;
    tmbuf.tm_mon = 2;
    tmbuf.tm_mday = 5;
    tmbuf.tm_wday = 2;
    tmbuf.tm_hour = 13;
    tmbuf.tm_min = 7;
    tmbuf.tm_sec = 9;
    tmbuf.tm_isdst = 1;
    return ok;
}

bool ClsFrameTest::StampFile(FILETIME& fileTime) {
    fileTime.dwLowDateTime = 0x89ABCDEFu;
    fileTime.dwHighDateTime = 0x01234567u;
    return true;
}

bool ClsFrameTest::Fire(XString& label, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Fire");
    // Having no sink is not a failure: the call notes it and succeeds without firing anything.
    if (!progress) {
        m_log.LogInfo("no event sink");
        return true;
    }
    bool abort = false;
    const char* text = label.getUtf8();
    progress->pevProgressInfo("label", text);
    progress->pevTextData(text);
    progress->pevSendRate(1000, 250);
    progress->pevReceiveRate(2000, 500);
    progress->pevHttpBeginSend();
    progress->pevUnzipBegin();
    progress->pevAbortCheck(abort);
    if (abort) {
        m_log.LogError("Aborted by application callback.");
        return false;
    }
    progress->pevHttpRedirect("http://a.test/", text, abort);
    if (abort) {
        m_log.LogError("Redirect aborted by application callback.");
        return false;
    }
    // Sends 25, 50, 75 and 100; an abort answered at 50 means 75 and 100 are not sent.
    for (int pct = 25; pct <= 100; pct += 25) {
        progress->pevPercentDone(pct, abort);
        if (abort) {
            m_log.LogError("Aborted by application callback.");
            return false;
        }
    }
    return true;
}

void ClsFrameTest::corrupt(bool broken) { m_clsMagic = broken ? 0 : kValidWord; }
