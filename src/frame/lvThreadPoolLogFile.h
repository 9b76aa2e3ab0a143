// The thread-pool log file: one line per step of the pool and its workers,
// appended to the file named by the ThreadPoolLogPath setting. Each line is
// written under one process-wide lock and the file is opened and closed for
// it, so lines from all threads never interleave and the file survives a
// crash. Without a path nothing is formatted or written.
//
// As a LogBase it lets pool code (and the semaphore) log through the
// ordinary interface: LogError, LogInfo and LogXml write a pool line named
// "Error", "Info" or "Xml", LogData a pool line with the name and value.
#pragma once

#include "core/LogBase.h"

class XString;

class _lvThreadPoolLogFile : public LogBase {
public:
    _lvThreadPoolLogFile() {}

    // thread 0 is the pool itself, others the worker of that number. extra,
    // when given, is appended in parentheses.
    void logString(int thread, const char* text, const char* extra);
    // "name: value"; nothing unless name and value are given.
    void logData(int thread, const char* name, const char* value);
    void logDataInt(int thread, const char* name, int value);

    bool LogError(const char* text) override;
    bool LogInfo(const char* text) override;
    bool LogXml(const char* xml) override;
    bool LogData(const char* name, const char* value) override;

    // ---- The ThreadPoolLogPath setting ----
    // Blanks at both ends are trimmed; an empty path turns the log off.
    static void setLogPath(XString& path);
    // The stored path, or empty.
    static void getLogPath(XString& out);
    static bool hasLogPath();
    static void forgetLogPath();
};
