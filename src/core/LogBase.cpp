/*
 * Supplies the base log, whose recording operations discard their input and report success,
 * together with the state that every log carries. Derived logs override the virtual operations,
 * while the flag stacks, the system error entry and the process keywords are shared by all of
 * them. LogContextExitor ties a context to a scope: its constructor enters the context and its
 * destructor leaves it.
 */
#include "core/LogBase.h"

#include <cerrno>
#include <cstring>

#include "core/LogDefaults.h"
#include "core/LumvekObject.h"
#include "core/RefCountedObject.h"
#include "core/lvFault.h"
#include "core/lvNum.h"

// Atomic because it is shared by every log in the process and may be read by one thread while
// another applies keywords.
std::atomic<bool> LogBase::m_singleThreaded{false};

LogBase::LogBase()
    : m_verboseDepth(0), m_verboseStack(), m_nullLoggingDepth(0), m_nullLoggingStack(), m_lastJsonData(nullptr),
      m_mailConnection(false), m_clockSkewSeconds(0), m_perfCounters(nullptr), m_systemHandles(nullptr),
      m_nullLogging(false), m_verboseLogging(false), m_verboseTls(LogDefaults::verboseTls()),
      m_verboseTlsHandshakeHash(false), m_verboseSshChannels(false), m_verboseMime(LogDefaults::verboseMime()),
      m_verboseMimeFields(LogDefaults::verboseMimeFields()), m_verboseDer(false), m_verboseCodePage(false),
      m_verboseSftp(false), m_noPeek(false), m_abortCurrent(false) {}

LogBase::~LogBase() {
    LumvekObject::deleteObject(m_perfCounters);
    m_perfCounters = nullptr;
    LumvekObject::deleteObject(m_systemHandles);
    m_systemHandles = nullptr;
    // The JSON data is reference-counted, so the log gives up its one reference instead of
    // deleting the object, which may have other holders.
    if (m_lastJsonData) m_lastJsonData->decRefCount();
    m_lastJsonData = nullptr;
}

void LogBase::getXml(StringBuffer&) {}
void LogBase::getHtml(StringBuffer&) {}
void LogBase::getText(StringBuffer&) {}
bool LogBase::SaveXML(bool, const char*) { return true; }
bool LogBase::LogError(const char*) { return true; }
bool LogBase::LogInfo(const char*) { return true; }
bool LogBase::LogXml(const char*) { return true; }
bool LogBase::ClearLog() { return true; }
bool LogBase::EnterContext(const char*, bool) { return true; }
bool LogBase::LeaveContext() { return true; }
bool LogBase::LogData(const char*, const char*) { return true; }
bool LogBase::DbgLogInfo(const char*) { return true; }
bool LogBase::DbgLogData(const char*, const char*) { return true; }
bool LogBase::DbgLogInt(const char*, int) { return true; }

namespace {

// Saves the current flag, then sets the new value. With the flag false and depth 0, pushing true
// stores 0 in stack[0], makes the depth 1 and sets the flag; the matching pop reads stack[0] and
// restores false.
void pushFlag(bool& flag, bool value, uint32_t& depth, unsigned char* stack) {
    if (depth >= LogBase::kMaxStackDepth) return;
    stack[depth++] = flag ? 1 : 0;
    flag = value;
}

void popFlag(bool& flag, uint32_t& depth, const unsigned char* stack) {
    // pushFlag cannot take the depth past the limit, so the upper test only keeps a damaged depth
    // from reading outside the stack.
    if (depth == 0 || depth > LogBase::kMaxStackDepth) return;
    flag = stack[--depth] != 0;
}

}  // namespace

void LogBase::pushVerboseLogging(bool verbose) { pushFlag(m_verboseLogging, verbose, m_verboseDepth, m_verboseStack); }

void LogBase::popVerboseLogging() { popFlag(m_verboseLogging, m_verboseDepth, m_verboseStack); }

void LogBase::pushNullLogging(bool nullLogging) {
    pushFlag(m_nullLogging, nullLogging, m_nullLoggingDepth, m_nullLoggingStack);
}

void LogBase::popNullLogging() { popFlag(m_nullLogging, m_nullLoggingDepth, m_nullLoggingStack); }

bool LogBase::LogLastErrorOS() {
    const int err = errno;  // before any call below can change it
    if (m_nullLogging) return true;
    // Large enough for any 32-bit value: "-2147483648" takes 11 characters and a terminator.
    char number[16];
    lv_int_to_str(err, number);
    LogData("errno", number);
    char message[256];
#ifdef _WIN32
    const char* text = strerror_s(message, sizeof(message), err) == 0 ? message : nullptr;
#else
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(err, message, sizeof(message));
#endif
    // When no message could be obtained, the entry is still written, with an empty value.
    LogData("osErrorMessage", text ? text : "");
    return true;
}

void LogBase::applyProcessKeywords(const StringBuffer& options) {
    // Tested first, so a text holding both threading keywords selects single-threaded mode; a text
    // with neither leaves the switch unchanged.
    if (options.containsSubstringNoCase("SingleThreaded"))
        m_singleThreaded = true;
    else if (options.containsSubstringNoCase("MultiThreaded"))
        m_singleThreaded = false;
    if (options.containsSubstringNoCase("VerboseProgress")) LogDefaults::setVerboseProgress();
}

// Only the options text is copied. The verbose and null-logging flags start at their defaults,
// whatever the source log has set.
LogNull::LogNull(LogBase& from) { m_uncommonOptions.setString(from.m_uncommonOptions); }

LogContextExitor::LogContextExitor(LogBase& log, const char* name) : m_log(&log), m_exitorMagic(kValidWord) {
    log.EnterContext(name, true);
}

// When open is false no log is remembered, so the destructor does not close a context that belongs
// to an outer scope.
LogContextExitor::LogContextExitor(LogBase& log, const char* name, bool open)
    : m_log(open ? &log : nullptr), m_exitorMagic(kValidWord) {
    if (open) log.EnterContext(name, true);
}

LogContextExitor::~LogContextExitor() {
    if (m_exitorMagic != kValidWord) lvfault::corruptObject(nullptr);
    // The log must outlive this guard, since it is called here. Guards in nested scopes are
    // destroyed in reverse order, which closes the innermost context first.
    if (m_log) m_log->LeaveContext();
    m_log = nullptr;
    lvClearValidWord(m_exitorMagic);
}
