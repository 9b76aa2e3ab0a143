// The process-wide registry of named JSON texts: an application stores a
// template once (the JSON object's Predefine) and loads objects from it by
// name from any thread (LoadPredefined). Made on first use; freed for good by
// LvSettings::cleanupMemory.
#pragma once

#include <atomic>

class LogBase;
class LumvekCritSec;
class StringBuffer;
class _lvHashMap;

class PredefinedJson {
public:
    virtual ~PredefinedJson() {}

    static void checkInitialize();
    // Empties out, then copies the text stored under name; false when the
    // name is not registered or the registry is gone.
    static bool getPredefinedJson(const char* name, StringBuffer& out, LogBase& log);
    // Stores a copy of json under name, replacing an earlier text.
    static bool addPredefinedJson(const char* name, const char* json, LogBase& log);
    static void cleanupMemory();

private:
    static _lvHashMap* m_predefined;
    static LumvekCritSec* m_critSec;
    static std::atomic<bool> m_initializing;
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
};
