/*
 * Converts between time formats by way of a single count of seconds, so fractions of a second are
 * lost on the way in. The conversions that set the time change only that count; the three flags
 * keep their values until clear or copyFrom replaces them. Shifting to local time rewrites the
 * count in place and leaves no mark of it, so the caller must remember which kind it holds.
 */
#include "platform/LumvekFileTime.h"

#include <ctime>

#include "platform/LumvekSysTime.h"
#include "platform/lvCalendar.h"
#include "platform/lvTimeZone.h"

void LumvekFileTime::clear() {
    m_seconds = 0;
    m_hasTime = true;
    m_hasSeconds = true;
    m_unknownZone = false;
}

void LumvekFileTime::copyFrom(const LumvekFileTime& other) {
    m_seconds = other.m_seconds;
    m_hasTime = other.m_hasTime;
    m_hasSeconds = other.m_hasSeconds;
    m_unknownZone = other.m_unknownZone;
}

void LumvekFileTime::getCurrentGmt() { m_seconds = static_cast<int64_t>(time(nullptr)); }

void LumvekFileTime::getCurrentLocal() {
    getCurrentGmt();
    toLocalFileTime_careful();
}

uint32_t LumvekFileTime::toLocalFileTime_careful() {
    // The offset is looked up for the count taken as GMT, so this must run once only: a second
    // call would add the offset again.
    m_seconds += lvZoneOffsetAt(m_seconds);
    return toUnixTime32();
}

// The unsigned value widens without a sign: 0xFFFFFFFF becomes 4294967295, not -1.
void LumvekFileTime::fromUnixTime32(uint32_t seconds, uint32_t) { m_seconds = seconds; }

// The arithmetic runs unsigned so that a nonsense count wraps instead of
// overflowing.
void LumvekFileTime::toFILETIME(FILETIME& out) const {
    // One second after the 1970 epoch gives 10000000 + 116444736000000000 = 116444736010000000.
    const uint64_t ft =
        static_cast<uint64_t>(m_seconds) * kHundredNsPerSecond + static_cast<uint64_t>(kFileTimeEpochOffset);
    out.dwLowDateTime = static_cast<uint32_t>(ft);
    out.dwHighDateTime = static_cast<uint32_t>(ft >> 32);
}

uint32_t LumvekFileTime::getLowDateTime() const {
    FILETIME ft;
    toFILETIME(ft);
    return ft.dwLowDateTime;
}

uint32_t LumvekFileTime::getHighDateTime() const {
    FILETIME ft;
    toFILETIME(ft);
    return ft.dwHighDateTime;
}

void LumvekFileTime::fromFILETIME(const FILETIME& in) { setFileTime(in.dwHighDateTime, in.dwLowDateTime); }

void LumvekFileTime::setFileTime(uint32_t high, uint32_t low) {
    const int64_t ft = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    // Division drops the fraction: 15000000 units past the epoch, or 1.5 seconds, become 1.
    m_seconds = (ft - kFileTimeEpochOffset) / kHundredNsPerSecond;
}

int64_t LumvekFileTime::getDateTimeTicks() const {
    return static_cast<int64_t>(static_cast<uint64_t>(m_seconds) * kHundredNsPerSecond +
                                static_cast<uint64_t>(kTicksEpochOffset));
}

void LumvekFileTime::fromDateTimeTicks(int64_t ticks) {
    // The difference is turned back to signed before the division, so times before 1970 stay
    // negative.
    m_seconds = static_cast<int64_t>(static_cast<uint64_t>(ticks) - static_cast<uint64_t>(kTicksEpochOffset)) /
                kHundredNsPerSecond;
}

void LumvekFileTime::toSystemTime_gmt(LumvekSysTime& out) const {
    out.clear();
    out.fromUnixTime64(false, m_seconds);
    // Copied last, so these flags override whatever the two calls above left in out.
    out.m_hasTime = m_hasTime;
    out.m_hasSeconds = m_hasSeconds;
    out.m_unknownZone = m_unknownZone;
}

void LumvekFileTime::toSystemTime_local(LumvekSysTime& out) const {
    toSystemTime_gmt(out);
    // Only the mark differs; no offset is added here.
    out.m_isLocal = true;
}

int LumvekFileTime::compareFileTimeExact(const LumvekFileTime& a, const LumvekFileTime& b) {
    if (a.m_seconds < b.m_seconds) return -1;
    return a.m_seconds > b.m_seconds ? 1 : 0;
}

int LumvekFileTime::compareFileTimeNearestSec(const LumvekFileTime& a, const LumvekFileTime& b) {
    // Negative times rank last here: -1 turns into 4294967295 and compares greater than 0.
    const uint32_t x = a.toUnixTime32();
    const uint32_t y = b.toUnixTime32();
    if (x < y) return -1;
    return x > y ? 1 : 0;
}

uint32_t LumvekFileTime::dosDateTimeToUnixTime32(uint16_t date, uint16_t time) {
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    // The parameter named time hides the C function, hence the leading "::".
    if (day == 0 || month < 1 || month > 12) return static_cast<uint32_t>(::time(nullptr));
    const int year = (date >> 9) + 1980;
    int hour = time >> 11;
    int minute = (time >> 5) & 0x3F;
    const int twoSeconds = time & 0x1F;
    // Seconds are stored halved. Date 0x586F with time 0x6DAF is 2024-03-15 13:45:30, from the
    // fields 44, 3, 15 and 13, 45, 15. Out-of-range seconds, minutes or hours become 0 without
    // affecting the rest.
    const int second = twoSeconds >= 30 ? 0 : twoSeconds * 2;
    if (minute > 59) minute = 0;
    // 0xC000 is hour 24 in the top five bits, so this catches hours 24 to 31.
    if (time > 0xBFFF) hour = 0;
    const int64_t t = lvDaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return static_cast<uint32_t>(t);
}

void LumvekFileTime::logFileTimeAsGmt(const char* name, LogBase& log) const {
    LumvekSysTime st;
    toSystemTime_gmt(st);
    st.logSysTime(name, log);
}
