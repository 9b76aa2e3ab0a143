// The log interface that every internal operation takes as its last argument,
// the discarding log, and the scope guard of a named log context.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "core/StringBuffer.h"
#include "core/lvMem.h"

class LumvekObject;
class RefCountedObject;

class LogBase {
public:
    static constexpr unsigned kMaxStackDepth = 64;

    LogBase();
    virtual ~LogBase();
    LogBase(const LogBase&) = delete;
    LogBase& operator=(const LogBase&) = delete;

    // Recording. Texts are NUL-terminated UTF-8; a null text is skipped. The
    // base class records nothing: the getters leave the buffer as it is and
    // every other operation answers true.
    virtual void getXml(StringBuffer& out);
    virtual void getHtml(StringBuffer& out);
    virtual void getText(StringBuffer& out);
    virtual bool SaveXML(bool unused, const char* path);
    virtual bool LogError(const char* text);
    virtual bool LogInfo(const char* text);
    virtual bool LogXml(const char* xml);
    virtual bool ClearLog();
    virtual bool EnterContext(const char* name, bool timed);
    virtual bool LeaveContext();
    virtual bool LogData(const char* name, const char* value);
    // Lines that go only to a debug log file.
    virtual bool DbgLogInfo(const char* text);
    virtual bool DbgLogData(const char* name, const char* value);
    virtual bool DbgLogInt(const char* name, int value);

    // Saved-flag stacks, 64 deep; a push beyond that and a pop on an empty
    // stack change nothing.
    void pushVerboseLogging(bool verbose);
    void popVerboseLogging();
    void pushNullLogging(bool nullLogging);
    void popNullLogging();

    // Logs "errno" and "osErrorMessage" for the C library's last error; nothing
    // while null logging is on.
    bool LogLastErrorOS();

    // The process-wide keywords of an UncommonOptions text (ASCII case
    // ignored): "SingleThreaded" turns all locking off, else "MultiThreaded"
    // turns it back on; "VerboseProgress" turns progress detail on (never off).
    static void applyProcessKeywords(const StringBuffer& options);

    // Process-wide single-threaded switch: while set, locks take nothing.
    static std::atomic<bool> m_singleThreaded;
    static constexpr bool m_isLittleEndian = lvIsLittleEndian();
    static constexpr bool m_needsInt64Alignment = lvIsBigEndian();

private:
    uint32_t m_verboseDepth;
    unsigned char m_verboseStack[kMaxStackDepth];
    uint32_t m_nullLoggingDepth;
    unsigned char m_nullLoggingStack[kMaxStackDepth];

public:
    // The component's last-JSON data (a JSON object component), holding one
    // reference; null until first use.
    RefCountedObject* m_lastJsonData;
    // The component's UncommonOptions text, tested by engines for keywords.
    StringBuffer m_uncommonOptions;
    // Set by the mail engines when they open their connection.
    bool m_mailConnection;
    // Request time minus server time, in seconds, for AWS signing.
    int32_t m_clockSkewSeconds;
    // Owned performance counters; null unless enabled.
    LumvekObject* m_perfCounters;

    bool m_nullLogging;
    bool m_verboseLogging;
    // Detail switches, fixed at construction.
    bool m_verboseTls;
    bool m_verboseTlsHandshakeHash;
    bool m_verboseSshChannels;
    bool m_verboseMime;
    bool m_verboseMimeFields;
    bool m_verboseDer;
    bool m_verboseCodePage;
    bool m_verboseSftp;
    // Set by the SFTP engine ("NoMsgPeek"): skip the one-byte peek of the
    // is-connected test.
    bool m_noPeek;
    // Set from another thread to ask the running operation to stop; read and
    // cleared by the operation's abort checks.
    std::atomic<bool> m_abortCurrent;
};

// A log that records nothing (the do-nothing operations of LogBase). Built
// from another log it copies that log's
// UncommonOptions, so keyword tests inside a quiet call behave as in the
// caller's log.
class LogNull : public LogBase {
public:
    LogNull() {}
    explicit LogNull(LogBase& from);
};

// Opens a named context in a log and closes it when the scope ends, on every
// path out of it.
class LogContextExitor {
public:
    static constexpr uint32_t kValidWord = 0xCC38A8B8;

    LogContextExitor() : m_log(nullptr), m_exitorMagic(kValidWord) {}
    LogContextExitor(LogBase& log, const char* name);
    // Opens the context only when open is true.
    LogContextExitor(LogBase& log, const char* name, bool open);
    // A component's method context: the component's entry routine
    // (enterContextBase) clears its log and opens the context with the
    // method header; the destructor closes it on the component's log.
    template <class Component,
              class = std::enable_if_t<!std::is_base_of_v<LogBase, Component>>>
    LogContextExitor(Component& component, const char* name)
        : m_log(&component.getLogBase()), m_exitorMagic(kValidWord) {
        component.enterContextBase(name);
    }
    virtual ~LogContextExitor();
    LogContextExitor(const LogContextExitor&) = delete;
    LogContextExitor& operator=(const LogContextExitor&) = delete;

private:
    LogBase* m_log;
    uint32_t m_exitorMagic;
};
