// A component for the frame's tests: each member shows one frame rule and
// does little else.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"

class DataBuffer;
class ProgressEvent;

class ClsFrameTest : public ClsBase {
public:
    static ClsFrameTest* createNewCls();

    int64_t get_Counter() { return m_counter; }
    void put_Counter(int64_t value) { m_counter = value; }
    void get_Label(XString& out);

    // A full method frame whose result is ok.
    bool Succeed(bool ok);
    // out is set to input when ok.
    bool Echo(XString& input, bool ok, XString& out);
    bool GetTwice(XString& input, XString& out);
    bool Bytes(DataBuffer& data, bool ok, DataBuffer& out);
    // A new component with the label; null for an empty label.
    ClsFrameTest* Spawn(XString& label);
    // Logs an error, though the member reports nothing.
    void Poke(XString& message);
    int Length(XString& input);
    bool IsEmptyHolder(XString& holder);
    int64_t BytesSize(DataBuffer& data);
    // The value's 32 bits as unsigned.
    uint32_t Bits(int value);
    // The label's UTF-8 bytes; null while the label is empty.
    const unsigned char* LabelBytes();
    bool CopyLabel(ClsFrameTest& from);
    bool HasOther(ClsFrameTest* other);
    // Fires every kind of event; false when an answer said abort.
    bool Fire(XString& label, ProgressEvent* progress);
    double Half(double value) { return value / 2; }
    // Fills both records with 2024-03-05 13:07:09.250 (a Tuesday, daylight
    // saving in force); the result is ok.
    bool Stamp(bool ok, SYSTEMTIME& sysTime, struct tm& tmbuf);
    // Sets the words 0x89ABCDEF (low) and 0x01234567 (high).
    bool StampFile(FILETIME& fileTime);

    // For tests of a corrupt component: sets or restores the validity word.
    void corrupt(bool broken);

private:
    ClsFrameTest() : m_counter(0) {}

    int64_t m_counter;
    XString m_label;
};
