// The feed date readers on arbitrary text: a date either of them accepts
// is a real instant, and writing it and reading it back gives that instant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "feeds/FeedDates.h"
#include "platform/LumvekSysTime.h"

namespace {

void roundTrip(const LumvekSysTime& t, LogBase& log) {
    if (t.m_month < 1 || t.m_month > 12 || t.m_day < 1 || t.m_day > 31 || t.m_hour > 23 || t.m_minute > 59) abort();
    const int64_t instant = t.toUnixTime_gmt64();
    StringBuffer rfc822, rfc3339;
    FeedDates::formatRfc822Gmt(t, rfc822);
    FeedDates::formatRfc3339(t, rfc3339);
    LumvekSysTime back;
    if (!FeedDates::parseRfc822(rfc822, back, log) || back.toUnixTime_gmt64() != instant) abort();
    if (!FeedDates::parseRfc3339(rfc3339, back, log) || back.toUnixTime_gmt64() != instant) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    LogNull log;
    LumvekSysTime t;
    if (FeedDates::parseRfc822(text, t, log)) roundTrip(t, log);
    if (FeedDates::parseRfc3339(text, t, log)) roundTrip(t, log);
    return 0;
}
