// The date object component: a plain broken-down date and time with a flag
// telling whether the fields are UTC or local time. It carries dates field by
// field between the application and the components that produce or take
// them; the date-time component and the JSON components read and write its
// fields directly.
//
// The object does no date arithmetic and checks nothing when a field is set;
// only Serialize clamps the fields into their ranges. Its members take no
// lock: a caller sharing one object between threads serialises them itself.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"

class XString;

class ClsDtObj : public ClsBase {
public:
    static constexpr int kClassNumber = 7;

    // Null when memory runs out.
    static ClsDtObj* createNewCls();
    ~ClsDtObj() override;

    // The text of Serialize.
    bool _toString(XString& out) override;
    void dotNetDispose() override;

    // ---- Properties ----
    int get_Year() const { return m_year; }
    void put_Year(int v) { m_year = v; }
    int get_Month() const { return m_month; }
    void put_Month(int v) { m_month = v; }
    int get_Day() const { return m_day; }
    void put_Day(int v) { m_day = v; }
    int get_Hour() const { return m_hour; }
    void put_Hour(int v) { m_hour = v; }
    int get_Minute() const { return m_minute; }
    void put_Minute(int v) { m_minute = v; }
    int get_Second() const { return m_second; }
    void put_Second(int v) { m_second = v; }
    bool get_Utc() const { return m_utc; }
    void put_Utc(bool v) { m_utc = v; }
    // The conventions of the C library's struct tm.
    int get_StructTmMonth() const { return m_month - 1; }
    void put_StructTmMonth(int v) { m_month = v + 1; }
    int get_StructTmYear() const { return m_year - 1900; }
    void put_StructTmYear(int v) { m_year = v + 1900; }

    // ---- Text form: "year month day hour minute second utc" ----
    // Clamps the fields in place, then replaces out with the text.
    bool Serialize(XString& out);
    // Fields are stored as they are read; Utc is set only by a seventh
    // number that is not 0. True when all seven were read.
    bool DeSerialize(XString& text);

    int32_t m_year;
    int32_t m_month;  // 1 to 12
    int32_t m_day;
    int32_t m_hour;
    int32_t m_minute;
    int32_t m_second;
    bool m_utc;  // false: the fields are local time

private:
    ClsDtObj();
    void clampFields();
};
