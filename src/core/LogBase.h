// The log interface that every internal operation takes as its last argument,
// the discarding log, and the scope guard of a named log context.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "core/StringBuffer.h"
#include "core/lvMem.h"

class ClsJsonObject;
class DataBuffer;
class ExtPtrArraySb;
class LumvekFileTime;
class LumvekObject;
class LumvekSysTime;
class RefCountedObject;
class XString;
enum class lvTimeZoneForm;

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
    // What the platform layer keeps for as long as the log lives (the
    // Windows build's hash providers, opened at most once per log); owned,
    // null until first asked for.
    LumvekObject* m_systemHandles;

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

    // ==== Typed helpers (LogBaseTyped.cpp; those over the text services in
    // LogBaseText.cpp, the hash and scrambled ones in LogBaseCrypto.cpp) ====
    //
    // Each records one LogData entry (unless it says otherwise) and does
    // nothing, answering true, while null logging is on.
public:
    bool LogDataSb(const char* name, const StringBuffer& value);
    // The UTF-8 form; nothing for a damaged string.
    bool LogDataX(const char* name, XString& value);
    // Text in the ANSI code page, recorded as UTF-8.
    bool LogDataAnsi(const char* name, const char* ansiText);
    // "True" or "False".
    bool LogDataBool(const char* name, bool value);
    bool LogDataLong(const char* name, int32_t value);
    bool LogDataUint32(const char* name, uint32_t value);
    bool LogDataInt64(const char* name, int64_t value);
    // "0x" and lower-case hex without leading zeros.
    bool LogHex(const char* name, uint32_t value);
    // The current tick count in lower-case hex.
    bool LogTickCount(const char* name);
    // "Elapsed time: N millisec" since startTick; nothing when now is before
    // it or more than 899,999,999 ms later.
    bool LogElapsedMs(const char* name, uint32_t startTick);
    bool LogFloat(const char* name, double value, int decimals);
    // Upper-case hex; "(empty)" for no bytes.
    bool LogDataHex(const char* name, const unsigned char* data, uint32_t n);
    bool LogDataHexDb(const char* name, const DataBuffer& data);
    // A spaced hex dump, 16 bytes a line; no bytes is the error
    // "No binary data to log".
    bool LogBinary(const char* name, const unsigned char* data, uint32_t n);
    // The bytes in the named encoding (DataBuffer::encodeDB).
    bool LogEncodedDb(const char* name, const char* encoding, const DataBuffer& data);
    bool LogDataBase64(const char* name, const unsigned char* data, uint32_t n);
    // "[", quoted-printable with 2048-byte lines, "]".
    bool LogDataQP2(const char* name, const unsigned char* data, uint32_t n);
    bool LogDataQP(const char* name, const char* text);
    bool LogDataQP_sb(const char* name, const StringBuffer& text);
    // The digest of the bytes by the named hash, in the named encoding.
    bool LogHash(const char* name, const char* hashName, const char* encoding, const unsigned char* data, uint32_t n);
    // The first n bytes of text.
    bool LogTextN(const char* name, const char* text, uint32_t n);
    // The text, or its first n bytes and "..." when it is n bytes or longer.
    bool LogDataSbN(const char* name, const StringBuffer& text, uint32_t n);
    // The text, or its first max bytes and "..." when it is longer.
    bool LogStringMax(const char* name, XString& text, uint32_t max);
    // A copy without leading and trailing TAB, LF, CR and space.
    bool LogDataSb_copyTrim(const char* name, const StringBuffer& text);
    // The same; false for a null name.
    bool LogDataTrimmed(const char* name, const StringBuffer& text);
    bool LogBracketed(const char* name, const char* text);
    // Dates, as RFC 822 text. These, the tick and timestamp entries and the
    // performance counters need the platform folder's hooks: without them
    // they record nothing and answer true.
    bool LogDateTime(const char* name, bool gmt);
    bool LogSystemTime(const char* name, const LumvekSysTime& t);
    bool LogSystemTimeAsLocal(const char* name, const LumvekSysTime& t);
    bool LogSystemTimeAsGmt(const char* name, const LumvekSysTime& t);
    bool LogFileTime(const char* name, const LumvekFileTime& t);
    // The current GMT time of day, "h:mm:ss.mmm".
    bool LogTimestamp2(const char* name);
    // LogTimestamp2 under "Timestamp-" and the number.
    bool LogTimestamp(int number);
    // A scrambled text, restored and recorded by LogError or LogInfo.
    bool LogErrorObfus(const char* scrambled);
    bool LogInfoObfus(const char* scrambled);
    // The error "Memory allocation failed." with "failurePoint" and
    // "numBytes".
    bool MemoryAllocFailed(int failurePoint, uint32_t numBytes);
    // Code 1: the errors of a component used after the global clean-up.
    bool logCommonError(int code);

    // Performance counters: made once on request, logged when they exist.
    void usePerfCounters();
    void logPerfCounters();

    // ==== Last-JSON data: the JSON object behind a component's
    // LastJsonData, kept through the JSON folder's service
    // (core/LastJsonService.h). Updates and emits log nothing. ====

    // The object, made empty on first use; null when memory runs out.
    ClsJsonObject* getLastJsonData2();
    // A new copy owned by the caller (the object is made first if missing).
    ClsJsonObject* cloneLastJsonData();
    // Copies the object into other, or clears other when there is none.
    bool cloneLastJsonDataTo(ClsJsonObject& other);
    // Releases the object.
    void clearLastJsonData();
    // The path index variables i, j and k.
    void setLastJsonI(int i);
    void setLastJsonJ(int j);
    void setLastJsonK(int k);
    // Set the member at the dotted path, making missing members on the way.
    bool updateLastJsonData(const char* path, const char* text);
    bool updateLastJsonInt(const char* path, int value);
    bool updateLastJsonBool(const char* path, bool value);
    // The same at prefix + "." + name; prefix is as it was afterwards.
    bool updateLastJsonData(StringBuffer& prefix, const char* name, const char* text);
    bool updateLastJsonInt(StringBuffer& prefix, const char* name, int value);
    bool updateLastJsonBool(StringBuffer& prefix, const char* name, bool value);
    // Appends the object's JSON text when there is an object.
    bool emitLastJsonData(StringBuffer& out);

private:
    bool logSysTime(const char* name, const LumvekSysTime& t, lvTimeZoneForm form);
};

// Logs every string of the array under the same entry name.
void logStringArray(LogBase& log, const char* name, const ExtPtrArraySb& strings);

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
    template <class Component, class = std::enable_if_t<!std::is_base_of_v<LogBase, Component>>>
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
