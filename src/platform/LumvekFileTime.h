// A point in time as signed 64-bit seconds since 1970-01-01 00:00:00 GMT,
// with its conversions to FILETIME, date-time ticks and broken-down time.
#pragma once

#include <cstdint>

#include "lumvek/LvTimeRecords.h"

class LogBase;
class LumvekSysTime;

class LumvekFileTime {
public:
    // FILETIME counts 100 ns from 1601-01-01; date-time ticks count 100 ns
    // from 0001-01-01.
    static constexpr int64_t kFileTimeEpochOffset = 116444736000000000LL;
    static constexpr int64_t kTicksEpochOffset = 621355968000000000LL;
    static constexpr int64_t kHundredNsPerSecond = 10000000LL;

    LumvekFileTime() : m_seconds(0), m_hasTime(true), m_hasSeconds(true), m_unknownZone(false) {}

    void clear();
    void copyFrom(const LumvekFileTime& other);

    // The current time (whole seconds).
    void getCurrentGmt();
    // The current time shifted by the machine zone's offset (see
    // toLocalFileTime_careful).
    void getCurrentLocal();
    // Adds the machine zone's offset at this moment; answers the low 32 bits
    // of the sum.
    uint32_t toLocalFileTime_careful();

    // The second argument is not used.
    void fromUnixTime32(uint32_t seconds, uint32_t = 0);
    uint32_t toUnixTime32() const { return static_cast<uint32_t>(m_seconds); }
    void fromUnixTime64(int64_t seconds) { m_seconds = seconds; }
    int64_t toUnixTime64() const { return m_seconds; }

    void toFILETIME(FILETIME& out) const;
    uint32_t getLowDateTime() const;
    uint32_t getHighDateTime() const;
    void fromFILETIME(const FILETIME& in);
    void setFileTime(uint32_t high, uint32_t low);

    int64_t getDateTimeTicks() const;
    void fromDateTimeTicks(int64_t ticks);

    // Broken down as GMT: local flag false, milliseconds 0, daylight-saving
    // state unknown; the three flags travel into out.
    void toSystemTime_gmt(LumvekSysTime& out) const;
    // The same breakdown marked local: for a time already shifted by
    // toLocalFileTime_careful.
    void toSystemTime_local(LumvekSysTime& out) const;

    // -1, 0 or 1: of the full seconds, or of their low 32 bits unsigned.
    static int compareFileTimeExact(const LumvekFileTime& a, const LumvekFileTime& b);
    static int compareFileTimeNearestSec(const LumvekFileTime& a, const LumvekFileTime& b);

    // A DOS date and time taken as GMT; the current time when the date's day
    // or month is invalid.
    static uint32_t dosDateTimeToUnixTime32(uint16_t date, uint16_t time);

    void logFileTimeAsGmt(const char* name, LogBase& log) const;

    int64_t m_seconds;
    // Both false when only a date was learnt (no time of day, no seconds).
    bool m_hasTime;
    bool m_hasSeconds;
    // The time came from a source that carries no time zone.
    bool m_unknownZone;
};
