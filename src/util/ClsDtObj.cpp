#include "util/ClsDtObj.h"

#include <new>

#include "core/XString.h"
#include "platform/lvStdio.h"

namespace {

void clampTo(int32_t& v, int32_t low, int32_t high) {
    if (v > high) v = high;
    if (v < low) v = low;
}

}  // namespace

ClsDtObj::ClsDtObj() : m_year(1900), m_month(1), m_day(1), m_hour(0), m_minute(0), m_second(0), m_utc(false) {
    setClassNumber(kClassNumber);
}

ClsDtObj* ClsDtObj::createNewCls() { return new (std::nothrow) ClsDtObj(); }

ClsDtObj::~ClsDtObj() {}

bool ClsDtObj::_toString(XString& out) { return Serialize(out); }

void ClsDtObj::dotNetDispose() {}

void ClsDtObj::clampFields() {
    clampTo(m_year, 1, 9999);
    clampTo(m_month, 1, 12);
    // Not checked against the month: 31 February stays.
    clampTo(m_day, 1, 31);
    clampTo(m_hour, 0, 23);
    clampTo(m_minute, 0, 59);
    clampTo(m_second, 0, 59);
}

bool ClsDtObj::Serialize(XString& out) {
    clampFields();
    const int utc = m_utc ? 1 : 0;
    char buf[96];
    _lvStdio::_lvSprintf7(buf, sizeof buf, "%d %d %d %d %d %d %d", &m_year, &m_month, &m_day, &m_hour, &m_minute,
                          &m_second, &utc);
    out.setFromUtf8(buf);
    return true;
}

bool ClsDtObj::DeSerialize(XString& text) {
    int32_t utc = 0;
    const int read = _lvStdio::_lvSscanf7(text.getUtf8(), "%d %d %d %d %d %d %d", &m_year, &m_month, &m_day, &m_hour,
                                          &m_minute, &m_second, &utc);
    m_utc = read == 7 && utc != 0;
    return read == 7;
}
