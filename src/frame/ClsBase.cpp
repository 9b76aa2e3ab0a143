#include "frame/ClsBase.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LvSettings.h"
#include "platform/Psdk.h"

std::atomic<int> ClsBase::m_progLang{0};

namespace {

const char kVersion[] = "9.5.0.93";
const char kCleanupError[] =
    "ERROR: LvSettings::cleanupMemory was previously called.  No Lumvek objects should exist "
    "or be used after calling LvSettings::cleanupMemory.";

// The text after "Linux" in the "Language" line.
const char* bindingName(int code) {
    switch (code) {
        case 10: return " Ruby";
        case 11: return " Python 2.*";
        case 12: return " Perl";
        case 13: return " Java";
        case 14: return " PHP";
        case 15: return " Python 3.*";
        case 16: return " Tcl";
        case 17: return " Node.js";
        case 18: return " Xojo";
        case 20: return " Lua";
        default: return " C/C++";
    }
}

enum { kFormText, kFormXml, kFormHtml };

}  // namespace

ClsBase::ClsBase()
    : m_clsMagic(kValidWord), m_heartbeatMs(0), m_percentDoneScale(100), m_lastMethodSuccess(true), m_classNumber(0) {
    incRefCount();
}

ClsBase::~ClsBase() {
    if (m_clsMagic != kValidWord) Psdk::badObjectFound();
    lvClearValidWord(m_clsMagic);
}

bool ClsBase::_toString(XString& out) {
    out.clear();
    return false;
}

void ClsBase::injectStatus(const char* methodName, bool success) {
    CritSecExitor cs(this);
    enterContextBase(methodName);
    logSuccessFailure(success);
    m_log.LeaveContext();
}

void ClsBase::injectError(const char* methodName, const char* errorText) {
    CritSecExitor cs(this);
    enterContextBase(methodName);
    m_log.LogError(errorText);
    m_log.LeaveContext();
}

void ClsBase::put_UncommonOptions(XString& options) {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_log.m_uncommonOptions.setString(options.getUtf8Sb());
    LogBase::applyProcessKeywords(m_log.m_uncommonOptions);
}

void ClsBase::get_UncommonOptions(XString& out) {
    out.clear();
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_log.m_uncommonOptions);
}

bool ClsBase::get_VerboseLogging() {
    if (!checkObjectValidity()) return false;
    CritSecExitor cs(this);
    return m_log.m_verboseLogging;
}

void ClsBase::put_VerboseLogging(bool verbose) {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_log.m_verboseLogging = verbose;
}

void ClsBase::dotNetDispose() {}

void ClsBase::get_DebugLogFilePath(XString& out) {
    out.clear();
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_log.get_DebugLogFilePath(out);
}

void ClsBase::put_DebugLogFilePath(XString& path) {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_log.put_DebugLogFilePath(path);
}

void ClsBase::get_Version(XString& out) { out.setFromUtf8(kVersion); }

void ClsBase::put_LastMethodSuccess(bool success) {
    if (checkObjectValidity()) m_lastMethodSuccess.store(success, std::memory_order_relaxed);
}

bool ClsBase::get_AbortCurrent() { return checkObjectValidity() && m_log.m_abortCurrent.load(); }

void ClsBase::put_AbortCurrent(bool abort) {
    if (checkObjectValidity()) m_log.m_abortCurrent.store(abort);
}

int ClsBase::get_HeartbeatMs() { return checkObjectValidity() ? m_heartbeatMs.load(std::memory_order_relaxed) : 0; }

void ClsBase::put_HeartbeatMs(int ms) {
    if (checkObjectValidity()) m_heartbeatMs.store(ms, std::memory_order_relaxed);
}

int ClsBase::get_PercentDoneScale() {
    return checkObjectValidity() ? m_percentDoneScale.load(std::memory_order_relaxed) : 100;
}

void ClsBase::put_PercentDoneScale(int scale) {
    if (!checkObjectValidity()) return;
    if (scale < 10)
        scale = 100;
    else if (scale > 100000)
        scale = 100000;
    m_percentDoneScale.store(scale, std::memory_order_relaxed);
}

void ClsBase::getLogForm(int form, XString& out) {
    out.clear();
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    StringBuffer sb;
    if (form == kFormXml)
        m_log.getXml(sb);
    else if (form == kFormHtml)
        m_log.getHtml(sb);
    else
        m_log.getText(sb);
    if (useCrlf()) sb.toCRLF();
    out.takeFromUtf8Sb(sb);
}

void ClsBase::get_LastErrorText(XString& out) { getLogForm(kFormText, out); }
void ClsBase::get_LastErrorXml(XString& out) { getLogForm(kFormXml, out); }
void ClsBase::get_LastErrorHtml(XString& out) { getLogForm(kFormHtml, out); }

bool ClsBase::SaveLastError(XString& path) {
    if (!checkObjectValidity()) return false;
    CritSecExitor cs(this);
    StringBuffer trimmed;
    if (!trimmed.append(path.getUtf8Sb())) return false;
    trimmed.trim2();
    if (trimmed.getSize() == 0) return false;
    return m_log.SaveXML(false, trimmed.getString());
}

void ClsBase::writeHeader(const char* methodName, LogBase& log, bool verbose) {
    log.ClearLog();
    log.EnterContext(methodName, true);
    log.LogData("DllDate", __DATE__);
    log.LogData("LumvekVersion", kVersion);
    StringBuffer arch;
    arch.append(LogBase::m_isLittleEndian ? "Little Endian; " : "Big Endian; ");
    arch.append(sizeof(void*) == 4 ? "32-bit" : "64-bit");
    log.LogData("Architecture", arch.getString());
    StringBuffer language;
    language.append2("Linux", bindingName(m_progLang.load()));
    log.LogData("Language", language.getString());
    log.LogDataLong("VerboseLogging", verbose ? 1 : 0);
    if (log.m_lastJsonData) {
        log.m_lastJsonData->decRefCount();
        log.m_lastJsonData = nullptr;
    }
    log.m_abortCurrent.store(false);
}

ClsJsonObject* ClsBase::LastJsonData() {
    CritSecExitor cs(this);
    return m_log.cloneLastJsonData();
}

bool ClsBase::enterContextBase(const char* methodName) {
    writeHeader(methodName, m_log, m_log.m_verboseLogging);
    if (LvSettings::m_calledCleanupMemory) m_log.LogError(kCleanupError);
    return true;
}

void ClsBase::enterContextBase2(const char* methodName, LogBase& log) {
    writeHeader(methodName, log, log.m_verboseLogging);
}

void ClsBase::enterContextLight(const char* methodName) { m_log.beginLightCall(methodName, "LumvekVersion", kVersion); }

void ClsBase::logSuccessFailure(bool success) { logSuccessFailure2(success, m_log); }

void ClsBase::logSuccessFailure2(bool success, LogBase& log) {
    if (success)
        log.LogInfo("Success.");
    else
        log.LogError("Failed.");
}

void ClsBase::logLumvekVersion(LogBase& log) { log.LogData("LumvekVersion", kVersion); }

bool ClsBase::checkClsArg(const ClsBase* arg, LogBase& log) {
    if (arg && arg->checkObjectValidity()) return true;
    log.LogError("Invalid Lumvek object arg.");
    log.LeaveContext();
    return false;
}

void ClsBase::deleteSelf() {
    if (!checkObjectValidity()) {
        Psdk::badObjectFound();
        return;
    }
    decRefCount();
}

bool ClsBase::useCrlf() {
    const int code = m_progLang.load();
    return (code >= 1 && code <= 6) || code == 33 || code == 264 || code == 464 || code == 564 || code == 664;
}

LightContextExitor::LightContextExitor(ClsBase& component, const char* methodName) : m_log(component.getLogBase()) {
    component.enterContextLight(methodName);
}

LightContextExitor::~LightContextExitor() { m_log.LeaveContext(); }

_clsBaseHolder::~_clsBaseHolder() {
    if (m_cls) m_cls->deleteSelf();
    m_cls = nullptr;
}

_clsBaseHolder* _clsBaseHolder::createNewObject() { return new (std::nothrow) _clsBaseHolder(); }

void _clsBaseHolder::holdReference(ClsBase* p) {
    if (!p || p == m_cls) return;
    p->incRefCount();
    if (m_cls) m_cls->deleteSelf();
    m_cls = p;
}

void _clsBaseHolder::setClsBasePtr(ClsBase* p) {
    if (!p || p == m_cls) return;
    if (m_cls) m_cls->deleteSelf();
    m_cls = p;
}

_clsOwner::~_clsOwner() {
    if (m_p) m_p->deleteSelf();
    m_p = nullptr;
}
