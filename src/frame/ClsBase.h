// The base of every component: its lock, reference count, validity word and
// log, the properties every public class offers, the method frame, and the
// charset helpers of the components' Charset-style properties.
//
// Every public method opens its log in one of three forms:
//   full:       CritSecExitor cs(this); LogContextExitor ctx(*this, "Name");
//               ... logSuccessFailure(ok);
//   given log:  enterContextBase2("Name", log); ... logSuccessFailure2(ok, log);
//               log.LeaveContext();
//   light:      CritSecExitor cs(this); LightContextExitor ctx(*this, "Name");
#pragma once

#include <atomic>
#include <cstdint>

#include "core/RefCountedObject.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"

class ClsJsonObject;
class DataBuffer;
class XString;
class _lvCharset;

class ClsBase : public RefCountedObject {
public:
    static constexpr uint32_t kValidWord = 0x991144AA;

    // The binding-language code the application declared (process-wide).
    static std::atomic<int> m_progLang;

    ~ClsBase() override;
    ClsBase(const ClsBase&) = delete;
    ClsBase& operator=(const ClsBase&) = delete;

    // ---- Virtual operations ----
    // The component's natural text form; false (and empty) when it has none.
    virtual bool _toString(XString& out);
    // A full method frame under methodName holding just the result line
    // (the record of an asynchronous call's creation).
    virtual void injectStatus(const char* methodName, bool success);
    // A full method frame under methodName holding the error.
    virtual void injectError(const char* methodName, const char* errorText);
    // Replaces the keyword text and applies the process-wide keywords.
    virtual void put_UncommonOptions(XString& options);
    virtual bool get_VerboseLogging();
    virtual void put_VerboseLogging(bool verbose);
    // Releases connections, files and large trees now; the default has none.
    virtual void dotNetDispose();
    virtual void get_DebugLogFilePath(XString& out);
    // Every later log entry is appended to this file; empty removes it.
    virtual void put_DebugLogFilePath(XString& path);

    // ---- Common properties ----
    void get_Version(XString& out);
    // No validity check: the flag is a plain word of the object.
    bool get_LastMethodSuccess() const { return m_lastMethodSuccess.load(std::memory_order_relaxed); }
    void put_LastMethodSuccess(bool success);
    void get_UncommonOptions(XString& out);
    bool get_AbortCurrent();
    // Reaches a method running on another thread at its next abort check.
    void put_AbortCurrent(bool abort);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    int get_PercentDoneScale();
    // Values up to 9 mean 100; above 100000, 100000.
    void put_PercentDoneScale(int scale);
    // The log as text, XML or HTML; CRLF line ends for the bindings that
    // want them (useCrlf), LF otherwise.
    void get_LastErrorText(XString& out);
    void get_LastErrorXml(XString& out);
    void get_LastErrorHtml(XString& out);
    // Writes the XML form with LF line ends; false for a blank path.
    bool SaveLastError(XString& path);
    // A new JSON object copied from the log's last-JSON record (empty when
    // nothing was recorded), owned by the caller; null when memory runs
    // out.
    ClsJsonObject* LastJsonData();

    // ---- Method frame ----
    // Clears the log and opens the method's context with the header lines.
    bool enterContextBase(const char* methodName);
    // The same header on a log handed to a worker; no teardown warning.
    void enterContextBase2(const char* methodName, LogBase& log);
    // Clears the log and opens the method's context with the version only.
    void enterContextLight(const char* methodName);
    void logSuccessFailure(bool success);
    static void logSuccessFailure2(bool success, LogBase& log);
    static void logLumvekVersion(LogBase& log);

    LogBase& getLogBase() { return m_log; }
    // False, with a logged error and the current context closed, when arg is
    // not a live component.
    bool checkClsArg(const ClsBase* arg, LogBase& log);
    bool checkObjectValidity() const { return m_clsMagic == kValidWord; }
    // Drops one reference; the last one destroys the component. Nothing on a
    // stale object.
    void deleteSelf();
    int getClassNumber() const { return m_classNumber; }

    // Whether the declared binding wants CRLF line ends in LastErrorText.
    static bool useCrlf();
    static bool isWin32() { return false; }

    // ---- Charset helpers ----
    // Text to bytes in a named charset; a "bom:" prefix asks for the
    // charset's byte-order mark. out is replaced.
    static bool xstringToDb(const char* charset, XString& text, DataBuffer& out, LogBase& log);
    static bool xstringToDb_cp(int codePage, bool withBom, XString& text, DataBuffer& out, LogBase& log);
    // Text to bytes for secret input: out and text are wiped when released.
    static bool prepInputString(_lvCharset& charset, XString& text, DataBuffer& out, bool withBom, bool adviseCharset,
                                bool leaveContextOnFailure, LogBase& log);
    static bool prepInputString2(const char* charset, XString& text, DataBuffer& out, bool adviseCharset,
                                 bool leaveContextOnFailure, LogBase& log);
    // Bytes to text, appended to out. Code pages 1 to 99 are encoding modes:
    // the bytes are encoded (base64, hex, ...) rather than decoded.
    static bool dbToXString(const char* charset, const DataBuffer& bytes, XString& out, LogBase& log);
    static bool dbToXString_cp(int codePage, const DataBuffer& bytes, XString& out, LogBase& log);

protected:
    // Leaves one reference, the creator's.
    ClsBase();
    void setClassNumber(int n) { m_classNumber = n; }

    _lvLogger m_log;
    // 0x991144AA while the object lives.
    uint32_t m_clsMagic;

private:
    void writeHeader(const char* methodName, LogBase& log, bool verbose);
    void getLogForm(int form, XString& out);

    std::atomic<int32_t> m_heartbeatMs;
    std::atomic<int32_t> m_percentDoneScale;
    std::atomic<bool> m_lastMethodSuccess;
    int32_t m_classNumber;
};

// The light method frame as a scope: opens on construction, closes the
// method's context on every path out.
class LightContextExitor {
public:
    LightContextExitor(ClsBase& component, const char* methodName);
    ~LightContextExitor();
    LightContextExitor(const LightContextExitor&) = delete;
    LightContextExitor& operator=(const LightContextExitor&) = delete;

private:
    LogBase& m_log;
};

// Owns exactly one reference to a component.
class _clsBaseHolder : public LumvekObject {
public:
    _clsBaseHolder() : m_cls(nullptr) {}
    ~_clsBaseHolder() override;
    _clsBaseHolder(const _clsBaseHolder&) = delete;
    _clsBaseHolder& operator=(const _clsBaseHolder&) = delete;

    static _clsBaseHolder* createNewObject();
    // Adds a reference to p and holds it, releasing the previous one; null
    // and the held pointer are ignored.
    void holdReference(ClsBase* p);
    // Adopts the caller's reference to p, releasing the previous one; null
    // and the held pointer are ignored.
    void setClsBasePtr(ClsBase* p);
    ClsBase* getClsBasePtr() const { return m_cls; }

private:
    ClsBase* m_cls;
};

// Releases one reference to a component at scope end; the pointer is set
// after construction and may stay null.
class _clsOwner {
public:
    _clsOwner() : m_p(nullptr) {}
    ~_clsOwner();
    _clsOwner(const _clsOwner&) = delete;
    _clsOwner& operator=(const _clsOwner&) = delete;

    ClsBase* m_p;
};
