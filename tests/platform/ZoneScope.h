// Pins the process time zone for one test, and runs Debian's python3 under
// the same zone so the library is compared with an independent clock.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "../support/ToolRunner.h"

// POSIX zone strings need no zone database: UTC, a zone with daylight
// saving (US Eastern rules), and a half-hour offset.
constexpr const char* kZoneUtc = "UTC0";
constexpr const char* kZoneEastern = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kZoneIndia = "IST-5:30";
// From the zone database (tzdata): the rules as they were in each year, local
// mean time before 1883 included.
constexpr const char* kZoneNewYork = "America/New_York";

class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        if (const char* old = getenv("TZ")) {
            m_hadOld = true;
            m_old = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    bool m_hadOld = false;
    std::string m_old;
};

// Runs a python3 script with TZ set and answers what it printed.
inline std::string runPythonInZone(const char* tz, const std::string& script) {
    TempDir dir;
    if (!dir.ok() || !dir.write("s.py", script)) return "";
    const ToolResult r = runTool(std::string("TZ='") + tz + "' LC_ALL=C /usr/bin/python3 " + dir.file("s.py"));
    return r.status == 0 ? r.out : "";
}

// Runs a shell command with TZ set (for GNU date).
inline std::string runInZone(const char* tz, const std::string& command) {
    const ToolResult r = runTool(std::string("TZ='") + tz + "' LC_ALL=C " + command);
    return r.status == 0 ? r.out : "";
}
