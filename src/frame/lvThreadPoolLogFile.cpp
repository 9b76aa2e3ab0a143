#include "frame/lvThreadPoolLogFile.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "platform/Psdk.h"
#include "platform/lvTimeZone.h"

namespace {

// Constant-initialised, so the lock exists before any thread can log and
// for the whole process.
std::mutex g_logFileLock;
XString* g_logPath = nullptr;  // guarded by g_logFileLock
// Read without the lock so that a pool without a log pays nothing per line.
std::atomic<bool> g_hasLogPath{false};

// Local time to the millisecond, without zone: 2024-01-05T10:11:12.345.
void appendTimestamp(StringBuffer& line) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = static_cast<int64_t>(now.tv_sec);
    struct tm t;
    lv_localtime_r(&seconds, &t);
    char stamp[40];
    snprintf(stamp, sizeof(stamp), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(now.tv_nsec / 1000000L));
    line.append(stamp);
}

}  // namespace

void _lvThreadPoolLogFile::logString(int thread, const char* text, const char* extra) {
    if (!text || !g_hasLogPath.load(std::memory_order_relaxed)) return;
    StringBuffer line;
    appendTimestamp(line);
    if (thread == 0) {
        line.append(" ThreadPool: ");
    } else {
        line.append(" Thread ");
        line.append(thread);
        line.append(": ");
    }
    line.append(text);
    if (extra) line.append3(" (", extra, ")");
    line.appendChar('\n');

    std::lock_guard<std::mutex> hold(g_logFileLock);
    // The path may have been forgotten since the test above.
    if (!g_logPath) return;
    FILE* f = Psdk::lv_fopen(g_logPath->getUtf8(), "ab");
    if (!f) return;
    fwrite(line.getString(), 1, line.getSize(), f);
    fclose(f);
}

void _lvThreadPoolLogFile::logData(int thread, const char* name, const char* value) {
    if (!name || !value || !g_hasLogPath.load(std::memory_order_relaxed)) return;
    StringBuffer text;
    text.append3(name, ": ", value);
    logString(thread, text.getString(), nullptr);
}

void _lvThreadPoolLogFile::logDataInt(int thread, const char* name, int value) {
    if (!g_hasLogPath.load(std::memory_order_relaxed)) return;
    char number[16];
    lv_int_to_str(value, number);
    logData(thread, name, number);
}

bool _lvThreadPoolLogFile::LogError(const char* text) {
    logData(0, "Error", text);
    return true;
}

bool _lvThreadPoolLogFile::LogInfo(const char* text) {
    logData(0, "Info", text);
    return true;
}

bool _lvThreadPoolLogFile::LogXml(const char* xml) {
    logData(0, "Xml", xml);
    return true;
}

bool _lvThreadPoolLogFile::LogData(const char* name, const char* value) {
    logData(0, name, value);
    return true;
}

void _lvThreadPoolLogFile::setLogPath(XString& path) {
    StringBuffer trimmed;
    trimmed.append(path.getUtf8Sb());
    trimmed.trim2();
    if (trimmed.getSize() == 0) {
        forgetLogPath();
        return;
    }
    std::lock_guard<std::mutex> hold(g_logFileLock);
    if (!g_logPath) g_logPath = XString::createNewObject();
    if (!g_logPath) return;
    g_logPath->setFromSbUtf8(trimmed);
    g_hasLogPath.store(true);
}

void _lvThreadPoolLogFile::getLogPath(XString& out) {
    out.clear();
    std::lock_guard<std::mutex> hold(g_logFileLock);
    if (g_logPath) out.copyFromX(*g_logPath);
}

bool _lvThreadPoolLogFile::hasLogPath() { return g_hasLogPath.load(); }

void _lvThreadPoolLogFile::forgetLogPath() {
    std::lock_guard<std::mutex> hold(g_logFileLock);
    g_hasLogPath.store(false);
    delete g_logPath;
    g_logPath = nullptr;
}
