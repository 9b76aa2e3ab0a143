// The typed helpers of LogBase that need nothing beyond the core and the
// platform layer: numbers, flags, hex, shortened and trimmed texts, dates,
// timestamps and the fixed error messages.
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekObject.h"
#include "core/PlatformHooks.h"
#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "core/lvTextHelpers.h"

namespace {

constexpr uint32_t kMaxElapsedMs = 899999999;

}  // namespace

bool LogBase::LogDataSb(const char* name, const StringBuffer& value) {
    if (m_nullLogging) return true;
    return LogData(name, value.getString());
}

bool LogBase::LogDataBool(const char* name, bool value) {
    if (m_nullLogging) return true;
    return LogData(name, value ? "True" : "False");
}

bool LogBase::LogDataLong(const char* name, int32_t value) {
    if (m_nullLogging) return true;
    char text[16];
    lv_int_to_str(value, text);
    return LogData(name, text);
}

bool LogBase::LogDataUint32(const char* name, uint32_t value) {
    if (m_nullLogging) return true;
    char text[16];
    lv_uint32_to_str(value, text);
    return LogData(name, text);
}

bool LogBase::LogDataInt64(const char* name, int64_t value) {
    if (m_nullLogging) return true;
    char text[24];
    lv_int64_to_str(value, text);
    return LogData(name, text);
}

bool LogBase::LogHex(const char* name, uint32_t value) {
    if (m_nullLogging) return true;
    char text[16] = "0x";
    lv_x(value, text + 2);
    return LogData(name, text);
}

bool LogBase::LogTickCount(const char* name) {
    if (m_nullLogging) return true;
    char text[16];
    lv_x(lvplatform::tickCount(), text);
    return LogData(name, text);
}

bool LogBase::LogElapsedMs(const char* name, uint32_t startTick) {
    if (m_nullLogging) return true;
    const uint32_t now = lvplatform::tickCount();
    // The tick count wraps: a start "after" now, or a difference too large
    // to be an interval, means no sensible figure.
    const uint32_t elapsed = now - startTick;
    if (now < startTick || elapsed > kMaxElapsedMs) return true;
    StringBuffer text("Elapsed time: ");
    text.append(elapsed);
    text.append(" millisec");
    return LogData(name, text.getString());
}

bool LogBase::LogFloat(const char* name, double value, int decimals) {
    if (m_nullLogging) return true;
    StringBuffer text;
    lv_ftoa(value, decimals, text);
    return LogData(name, text.getString());
}

bool LogBase::LogDataHex(const char* name, const unsigned char* data, uint32_t n) {
    if (m_nullLogging) return true;
    if (!data || n == 0) return LogData(name, "(empty)");
    StringBuffer text;
    DataBuffer::toHexString2(data, n, false, text);
    return LogData(name, text.getString());
}

bool LogBase::LogDataHexDb(const char* name, const DataBuffer& data) {
    return LogDataHex(name, data.getData2(), data.getSize());
}

bool LogBase::LogBinary(const char* name, const unsigned char* data, uint32_t n) {
    if (m_nullLogging) return true;
    if (!data || n == 0) return LogError("No binary data to log");
    StringBuffer text;
    text.appendHexData(data, n);
    return LogData(name, text.getString());
}

bool LogBase::LogTextN(const char* name, const char* text, uint32_t n) {
    if (m_nullLogging) return true;
    StringBuffer part;
    if (text) part.appendN(text, static_cast<unsigned>(strnlen(text, n)));
    return LogData(name, part.getString());
}

bool LogBase::LogDataSbN(const char* name, const StringBuffer& text, uint32_t n) {
    if (m_nullLogging) return true;
    if (text.getSize() < n) return LogData(name, text.getString());
    StringBuffer part;
    part.appendN(text.getString(), n);
    part.append("...");
    return LogData(name, part.getString());
}

bool LogBase::LogDataSb_copyTrim(const char* name, const StringBuffer& text) {
    if (m_nullLogging) return true;
    StringBuffer copy(text);
    copy.trim2();
    return LogData(name, copy.getString());
}

bool LogBase::LogDataTrimmed(const char* name, const StringBuffer& text) {
    if (m_nullLogging) return true;
    if (!name) return false;
    const char last = static_cast<char>(text.lastChar());
    if (last != '\t' && last != '\n' && last != '\r' && last != ' ') return LogData(name, text.getString());
    return LogDataSb_copyTrim(name, text);
}

bool LogBase::LogBracketed(const char* name, const char* text) {
    if (m_nullLogging) return true;
    StringBuffer value("[");
    value.append(text);
    value.append("]");
    return LogData(name, value.getString());
}

// ---- Dates and timestamps ----

bool LogBase::LogDateTime(const char* name, bool gmt) {
    if (m_nullLogging) return true;
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!h) return true;
    StringBuffer text;
    h->currentDate(gmt, text, *this);
    return LogData(name, text.getString());
}

bool LogBase::logSysTime(const char* name, const LumvekSysTime& t, lvTimeZoneForm form) {
    if (m_nullLogging) return true;
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!h) return true;
    StringBuffer text;
    h->sysTimeText(t, form, text);
    return LogData(name, text.getString());
}

bool LogBase::LogSystemTime(const char* name, const LumvekSysTime& t) {
    return logSysTime(name, t, lvTimeZoneForm::AsIs);
}

bool LogBase::LogSystemTimeAsLocal(const char* name, const LumvekSysTime& t) {
    return logSysTime(name, t, lvTimeZoneForm::Local);
}

bool LogBase::LogSystemTimeAsGmt(const char* name, const LumvekSysTime& t) {
    return logSysTime(name, t, lvTimeZoneForm::Gmt);
}

bool LogBase::LogFileTime(const char* name, const LumvekFileTime& t) {
    if (m_nullLogging) return true;
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!h) return true;
    StringBuffer text;
    h->fileTimeText(t, text);
    return LogData(name, text.getString());
}

bool LogBase::LogTimestamp2(const char* name) {
    if (m_nullLogging) return true;
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!h) return true;
    StringBuffer text;
    h->timeOfDay(h->timestampMs(), text);
    return LogData(name, text.getString());
}

bool LogBase::LogTimestamp(int number) {
    if (m_nullLogging) return true;
    char name[32] = "Timestamp-";
    lv_int_to_str(number, name + strlen(name));
    return LogTimestamp2(name);
}

// ---- Fixed messages ----

bool LogBase::MemoryAllocFailed(int failurePoint, uint32_t numBytes) {
    if (m_nullLogging) return true;
    LogError("Memory allocation failed.");
    LogDataLong("failurePoint", failurePoint);
    return LogDataLong("numBytes", static_cast<int32_t>(numBytes));
}

bool LogBase::logCommonError(int code) {
    if (m_nullLogging || code != 1) return true;
    LogError(
        "IMPORTANT: An application should only call LvSettings::cleanupMemory after all "
        "Lumvek objects are destructed and just before exiting.");
    LogError(
        "The cleanupMemory function is provided to help in diagnosing application memory "
        "leaks.  It is not necessary to call before exiting.");
    return LogError(
        "The above error is caused by trying to use a Lumvek object after calling "
        "cleanupMemory.");
}

// ---- Performance counters ----

void LogBase::usePerfCounters() {
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!m_perfCounters && h) m_perfCounters = h->newPerfCounters();
}

void LogBase::logPerfCounters() {
    const lvPlatformHooks* h = lvplatform::hooks();
    if (m_perfCounters && h) h->logPerfCounters(*m_perfCounters, *this);
}

// ---- String arrays ----

void logStringArray(LogBase& log, const char* name, const ExtPtrArraySb& strings) {
    for (int i = 0; i < strings.getSize(); ++i)
        if (const StringBuffer* sb = strings.sbAt(i)) log.LogDataSb(name, *sb);
}
