#include "platform/LumvekLog.h"

#include <cstdio>
#include <cstring>

#include "platform/Psdk.h"
#include "platform/lvDateParser.h"

LumvekLog::LumvekLog() : m_depth(0), m_filePathSet(false), m_keepInMemory(false) {
    m_pendingContexts.setOwnsObjects(true);
}

LumvekLog::~LumvekLog() { m_pendingContexts.removeAllSbs(); }

void LumvekLog::setLogFilePath(const char* path) {
    CritSecExitor lock(this);
    m_logFilePath.setString(path);
    m_filePathSet = m_logFilePath.getSize() != 0;
}

void LumvekLog::getLogFilePath(StringBuffer& out) {
    CritSecExitor lock(this);
    out.append(m_logFilePath);
}

void LumvekLog::copyLog(StringBuffer& out) {
    CritSecExitor lock(this);
    out.append(m_text);
}

void LumvekLog::setKeepInMemory(bool keep) {
    CritSecExitor lock(this);
    m_keepInMemory = keep;
}

void LumvekLog::clearLog(const char* firstMessage) {
    {
        CritSecExitor lock(this);
        m_text.clear();
        m_pendingContexts.removeAllSbs();
        m_depth = 0;
    }
    if (!firstMessage) return;
    StringBuffer message(firstMessage);
    message.trim2();
    if (message.getSize()) writeEntry(firstMessage, nullptr);
}

void LumvekLog::emitLine(const StringBuffer& stamp, const char* first, const char* second) {
    StringBuffer line(stamp);
    line.appendChar(' ');
    line.appendCharN(' ', static_cast<unsigned>(m_depth > 0 ? m_depth : 0) * 4);
    line.append(first);
    line.append(second);
    if (m_keepInMemory) {
        m_text.append(line);
        m_text.appendChar('\n');
    }
    if (!m_filePathSet) return;
    FILE* fp = Psdk::lv_fopen(m_logFilePath.getString(), "ab");
    if (!fp) return;
    line.trim2();
    line.appendChar('\n');
    fwrite(line.getString(), 1, line.getSize(), fp);
    fclose(fp);
}

bool LumvekLog::writeEntry(const char* first, const char* second) {
    CritSecExitor lock(this);
    if (!recording()) return true;
    StringBuffer stamp;
    _lvDateParser::generateCurrentDateAtom(false, stamp);
    for (int i = 0; i < m_pendingContexts.getSize(); ++i) {
        emitLine(stamp, m_pendingContexts.strAt(i), ": ");
        ++m_depth;
    }
    m_pendingContexts.removeAllSbs();
    emitLine(stamp, first, second);
    return true;
}

bool LumvekLog::LogError(const char* text) { return writeEntry(text, nullptr); }

bool LumvekLog::LogInfo(const char* text) { return writeEntry(text, nullptr); }

bool LumvekLog::LogXml(const char* xml) { return writeEntry(xml, nullptr); }

bool LumvekLog::LogData(const char* name, const char* value) {
    StringBuffer first(name);
    first.append(": ");
    return writeEntry(first.getString(), value);
}

bool LumvekLog::appendNameValInt(const char* name, int value) {
    StringBuffer number;
    number.append(value);
    return LogData(name, number.getString());
}

bool LumvekLog::EnterContext(const char* name, bool) {
    CritSecExitor lock(this);
    return m_pendingContexts.appendString(name ? name : "");
}

bool LumvekLog::LeaveContext() {
    CritSecExitor lock(this);
    const int pending = m_pendingContexts.getSize();
    if (pending > 0)
        LumvekObject::deleteObject(m_pendingContexts.removeAt(pending - 1));
    else if (m_depth > 0)
        --m_depth;
    return true;
}

bool LumvekLog::appendLastErr(LogBase& other) {
    StringBuffer text;
    other.getText(text);
    text.trim2();
    return writeEntry(text.getString(), nullptr);
}
