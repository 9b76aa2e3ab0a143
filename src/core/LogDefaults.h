// The process-wide switches that seed a new log's detail flags. They are
// public settings of the component frame, which binds them here when it is
// loaded; until then every switch reads false.
#pragma once

#include <atomic>

class LogDefaults {
public:
    struct Switches {
        const bool* verboseTls;
        const bool* verboseMime;
        const bool* verboseMimeFields;
        bool* verboseProgress;
    };
    static void bind(const Switches& switches);

    static bool verboseTls() { return read(s_switches.load()->verboseTls); }
    static bool verboseMime() { return read(s_switches.load()->verboseMime); }
    static bool verboseMimeFields() { return read(s_switches.load()->verboseMimeFields); }
    static bool verboseProgress() { return read(s_switches.load()->verboseProgress); }
    // Turns VerboseProgress on (the "VerboseProgress" process keyword).
    static void setVerboseProgress();

private:
    static bool read(const bool* flag) { return flag && *flag; }
    static std::atomic<const Switches*> s_switches;
};
