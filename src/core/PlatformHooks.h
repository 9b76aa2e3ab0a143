// What the log and the string and byte-buffer classes need from the platform
// folder: the clocks, date text, performance counters, the digests of log
// entries and whole files by path. That folder sits above this one and
// registers the table when the library loads. Until then the clocks read 0,
// the log entries that need the table record nothing (answering true, as a
// null log does), no performance counters are made, and every file or date
// call fails, logging why where it has a log.
#pragma once

#include <cstdint>
#include <memory>

class DataBuffer;
class LogBase;
class LumvekFileTime;
class LumvekObject;
class LumvekSysTime;
class StringBuffer;
class XString;

// A file open for reading.
class lvReadFile {
public:
    virtual ~lvReadFile() {}
    // -1 when the size cannot be had.
    virtual int64_t size(LogBase* log) = 0;
    virtual bool seek(int64_t offset, LogBase* log) = 0;
    // Reads up to count bytes; got tells how many came, eof whether the end
    // was met.
    virtual bool read(unsigned char* dst, uint32_t count, uint32_t& got, bool& eof, LogBase* log) = 0;
};

enum class lvTimeZoneForm { AsIs, Local, Gmt };

struct lvPlatformHooks {
    // ---- Clocks ----
    // Milliseconds of a monotonic clock, wrapping at 32 bits.
    uint32_t (*tickCount)();
    // Milliseconds since 1970-01-01 UTC.
    int64_t (*timestampMs)();

    // ---- Date text ----
    // The current date as RFC 822 text, in GMT or local time.
    void (*currentDate)(bool gmt, StringBuffer& out, LogBase& log);
    // A time as RFC 822 text, first turned to local time or GMT when asked.
    void (*sysTimeText)(const LumvekSysTime& t, lvTimeZoneForm form, StringBuffer& out);
    void (*fileTimeText)(const LumvekFileTime& t, StringBuffer& out);
    // The GMT time of day of a timestamp, "h:mm:ss.mmm".
    void (*timeOfDay)(int64_t timestampMs, StringBuffer& out);
    // RFC 3339 text read into a time, and a time written as it.
    bool (*parseAtomDate)(const StringBuffer& text, LumvekSysTime& t);
    void (*atomDate)(LumvekSysTime& t, StringBuffer& out);

    // ---- Performance counters ----
    LumvekObject* (*newPerfCounters)();
    void (*logPerfCounters)(const LumvekObject& counters, LogBase& log);

    // ---- Digests ----
    // The digest of the bytes by hash name; false without the crypto folder.
    bool (*hashNamed)(const char* hashName, const unsigned char* p, unsigned n, DataBuffer& digest);

    // ---- Files by UTF-8 path ----
    // Null when the file cannot be opened (logged).
    std::unique_ptr<lvReadFile> (*openForRead)(XString& path, LogBase* log);
    // Creates or replaces the file.
    bool (*writeFile)(const char* path, const unsigned char* p, uint32_t n, LogBase& log);
    bool (*appendFile)(XString& path, const unsigned char* p, uint32_t n, LogBase& log);
    // exists tells whether the file was found.
    int64_t (*fileSize)(const char* path, LogBase* log, bool& exists);
    void (*currentDir)(XString& out);
};

namespace lvplatform {

// The table from now on; it must outlive every caller.
void registerHooks(const lvPlatformHooks* hooks);
// Null until registered.
const lvPlatformHooks* hooks();
// The same, having logged the error when it is missing.
const lvPlatformHooks* hooks(LogBase& log);
// The clocks, 0 without the table.
uint32_t tickCount();
int64_t timestampMs();

}  // namespace lvplatform
