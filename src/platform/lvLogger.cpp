#include "platform/lvLogger.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "platform/Psdk.h"
#include "platform/lvErrorLog.h"

namespace {

constexpr const char* kRootName = "LumvekLog";

// The name a data entry is recorded under: trimmed, spaces as '_'.
void cleanDataName(const char* name, StringBuffer& out) {
    out.append(name);
    out.trim2();
    out.replaceCharAnsi(' ', '_');
}

}  // namespace

_lvLogger::_lvLogger()
    : m_tree(nullptr), m_lightName{}, m_lightDataName(nullptr), m_lightDataValue(nullptr), m_lightCall(kNoLightCall),
      m_depth(0), m_debugLogFilePath(nullptr) {
    m_rootName.setFromUtf8(kRootName);
}

_lvLogger::~_lvLogger() {
    CritSecExitor lock(this);
    delete m_tree;
    m_tree = nullptr;
    delete m_debugLogFilePath;
    m_debugLogFilePath = nullptr;
}

bool _lvLogger::ensureErrLog() {
    CritSecExitor lock(this);
    if (m_lightCall != kNoLightCall) makeLightCallTree();
    if (!m_tree) m_tree = _lvErrorLog::createNewObject(m_rootName.getUtf8());
    return m_tree != nullptr;
}

void _lvLogger::beginLightCall(const char* name, const char* dataName, const char* dataValue) {
    CritSecExitor lock(this);
    const size_t len = strlen(name);
    // Timed contexts, debug files and null logging take the ordinary path.
    if (m_verboseLogging || m_nullLogging || hasDebugFile() || len >= sizeof m_lightName) {
        ClearLog();
        EnterContext(name, true);
        LogData(dataName, dataValue);
        return;
    }
    delete m_tree;
    m_tree = nullptr;
    memcpy(m_lightName, name, len + 1);
    m_lightDataName = dataName;
    m_lightDataValue = dataValue;
    m_lightCall = kLightCallOpen;
    m_depth = 1;
}

void _lvLogger::makeLightCallTree() {
    const bool closed = m_lightCall == kLightCallClosed;
    m_lightCall = kNoLightCall;
    delete m_tree;
    m_tree = _lvErrorLog::createNewObject(m_rootName.getUtf8());
    if (!m_tree) return;
    m_tree->OpenContext(m_lightName, false);
    m_tree->LogData(m_lightDataName, m_lightDataValue);
    if (closed) m_tree->CloseContext(false);
}

// ---- debug log file --------------------------------------------------------

void _lvLogger::appendDebugIndent(StringBuffer& line, int depth) const {
    if (depth > 0) line.appendCharN(' ', static_cast<unsigned>(depth) * 4);
}

void _lvLogger::writeDebugLine(const StringBuffer& line) {
    FILE* f = Psdk::lv_fopen(m_debugLogFilePath->getUtf8(), "a");
    if (!f) return;
    fwrite(line.getString(), 1, line.getSize(), f);
    fclose(f);
}

void _lvLogger::writeIndentedDebugText(const char* text) {
    StringBuffer line;
    appendDebugIndent(line, m_depth);
    line.append(text);
    line.appendChar('\n');
    writeDebugLine(line);
}

bool _lvLogger::DbgLogInfo(const char* text) {
    CritSecExitor lock(this);
    if (!hasDebugFile() || !text) return true;
    StringBuffer line(text);
    line.appendChar('\n');
    writeDebugLine(line);
    return true;
}

bool _lvLogger::DbgLogData(const char* name, const char* value) {
    CritSecExitor lock(this);
    if (!hasDebugFile() || !name) return true;
    StringBuffer line;
    cleanDataName(name, line);
    if (line.getSize() == 0) return false;
    line.append2(": ", value ? value : "(NULL)");
    line.appendChar2('\r', '\n');
    writeDebugLine(line);
    return true;
}

bool _lvLogger::DbgLogInt(const char* name, int value) {
    StringBuffer text;
    text.append(value);
    return DbgLogData(name, text.getString());
}

void _lvLogger::put_DebugLogFilePath(XString& path) {
    CritSecExitor lock(this);
    if (path.isEmpty()) {
        delete m_debugLogFilePath;
        m_debugLogFilePath = nullptr;
        return;
    }
    if (!m_debugLogFilePath) m_debugLogFilePath = XString::createNewObject();
    if (m_debugLogFilePath) m_debugLogFilePath->copyFromX(path);
}

void _lvLogger::get_DebugLogFilePath(XString& out) {
    CritSecExitor lock(this);
    if (m_debugLogFilePath)
        out.copyFromX(*m_debugLogFilePath);
    else
        out.clear();
}

// ---- recording --------------------------------------------------------------

bool _lvLogger::LogError(const char* text) {
    CritSecExitor lock(this);
    if (m_nullLogging || !text) return true;
    if (ensureErrLog()) m_tree->LogError(text);
    if (hasDebugFile()) writeIndentedDebugText(text);
    return true;
}

bool _lvLogger::LogInfo(const char* text) {
    CritSecExitor lock(this);
    if (m_nullLogging || !text) return true;
    if (ensureErrLog()) m_tree->LogInfo(text);
    if (hasDebugFile()) writeIndentedDebugText(text);
    return true;
}

bool _lvLogger::LogXml(const char* xml) {
    CritSecExitor lock(this);
    if (m_nullLogging || !xml) return true;
    if (ensureErrLog()) m_tree->LogXml(xml);
    return true;
}

bool _lvLogger::LogData(const char* name, const char* value) {
    CritSecExitor lock(this);
    if (m_nullLogging) return true;
    if (!name) return false;
    StringBuffer cleaned;
    cleanDataName(name, cleaned);
    if (cleaned.getSize() == 0) return false;
    if (!value) value = "(NULL)";
    if (ensureErrLog()) m_tree->LogData(cleaned.getString(), value);
    if (hasDebugFile()) {
        StringBuffer line;
        appendDebugIndent(line, m_depth);
        line.append(cleaned);
        line.append2(": ", value);
        line.appendChar2('\r', '\n');
        writeDebugLine(line);
    }
    return true;
}

bool _lvLogger::EnterContext(const char* name, bool) {
    CritSecExitor lock(this);
    if (m_nullLogging) return true;
    if (ensureErrLog()) m_tree->OpenContext(name, m_verboseLogging);
    if (hasDebugFile()) {
        StringBuffer line;
        appendDebugIndent(line, m_depth);
        line.append(name);
        line.append(":\n");
        writeDebugLine(line);
    }
    ++m_depth;
    return true;
}

bool _lvLogger::LeaveContext() {
    CritSecExitor lock(this);
    if (m_nullLogging) return true;
    if (m_lightCall == kLightCallOpen) {
        m_lightCall = kLightCallClosed;
        m_depth = 0;
        return true;
    }
    const uint32_t ms = ensureErrLog() ? m_tree->CloseContext(m_verboseLogging) : 0;
    if (hasDebugFile()) {
        StringBuffer line;
        appendDebugIndent(line, m_depth);
        if (m_verboseLogging && ms != 0) {
            line.append("(leaveContext ");
            line.append(ms);
            line.append("ms)\n");
        } else {
            line.append("(leaveContext)\n");
        }
        writeDebugLine(line);
    }
    if (m_depth > 0) --m_depth;
    return true;
}

bool _lvLogger::ClearLog() {
    CritSecExitor lock(this);
    m_lightCall = kNoLightCall;
    delete m_tree;
    m_tree = nullptr;
    m_depth = 0;
    return ensureErrLog();
}

void _lvLogger::takeLogger(_lvLogger& other) {
    if (&other == this) return;
    CritSecExitor lock(this);
    CritSecExitor otherLock(&other);
    other.ensureErrLog();
    m_lightCall = kNoLightCall;
    delete m_tree;
    m_tree = other.m_tree;
    other.m_tree = nullptr;
}

// ---- rendering -------------------------------------------------------------

void _lvLogger::render(void (_lvErrorLog::*renderer)(StringBuffer&) const, StringBuffer& out) {
    CritSecExitor lock(this);
    if (!ensureErrLog()) return;
    out.clear();
    (m_tree->*renderer)(out);
    out.toLF();
}

void _lvLogger::getText(StringBuffer& out) { render(&_lvErrorLog::GetText, out); }

void _lvLogger::getXml(StringBuffer& out) { render(&_lvErrorLog::GetXml, out); }

void _lvLogger::getHtml(StringBuffer& out) { render(&_lvErrorLog::GetHtml, out); }

bool _lvLogger::SaveXML(bool, const char* path) {
    if (!path || !*path) return false;
    StringBuffer xml;
    getXml(xml);
    FILE* f = Psdk::lv_fopen(path, "wb");
    if (!f) return false;
    const bool written = fwrite(xml.getString(), 1, xml.getSize(), f) == xml.getSize();
    // The data reaches the file at the close, so its result counts too.
    return fclose(f) == 0 && written;
}
