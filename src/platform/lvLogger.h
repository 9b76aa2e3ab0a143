// The log of a component: records every entry of a call into a tree of
// named contexts and renders it as LastErrorText (indented text),
// LastErrorXml and LastErrorHtml. With a debug log file path set, every
// entry is also appended to that file at once, one open and close per line,
// so the file survives a crash of the process.
//
// Every operation takes the logger's own lock, so another thread may read
// LastErrorText while a call is logging.
#pragma once

#include <cstdint>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "core/LogBase.h"

class _lvErrorLog;
class StringBuffer;

class _lvLogger : public LogBase, public LumvekCritSec {
public:
    _lvLogger();
    ~_lvLogger() override;
    _lvLogger(const _lvLogger&) = delete;
    _lvLogger& operator=(const _lvLogger&) = delete;

    // Renderings of the tree from its root, with LF line ends; the output is
    // replaced (left unchanged only when the tree cannot be made).
    void getXml(StringBuffer& out) override;
    void getHtml(StringBuffer& out) override;
    void getText(StringBuffer& out) override;
    // Writes the XML rendering as the whole file at the UTF-8 path.
    bool SaveXML(bool unused, const char* path) override;

    bool LogError(const char* text) override;
    bool LogInfo(const char* text) override;
    bool LogXml(const char* xml) override;
    // The name is trimmed and its spaces become '_'; an empty name records
    // nothing and answers false; a null value is recorded as "(NULL)".
    bool LogData(const char* name, const char* value) override;
    // Deletes the tree and starts a new root; the debug log file is kept.
    bool ClearLog() override;
    // The name of the root context that the next ClearLog starts.
    void setRootName(const XString& name) { m_rootName.copyFromX(name); }
    // A context is timed while the verbose flag is on; the flag argument is
    // not used.
    bool EnterContext(const char* name, bool timed) override;
    bool LeaveContext() override;
    // Lines for the debug log file only, written even while null logging is
    // on; nothing without a path.
    bool DbgLogInfo(const char* text) override;
    bool DbgLogData(const char* name, const char* value) override;
    bool DbgLogInt(const char* name, int value) override;

    // An empty path turns the debug log file off.
    void put_DebugLogFilePath(XString& path);
    void get_DebugLogFilePath(XString& out);
    // Takes over the other logger's tree (deleting this one's); the other
    // makes a new tree on its next use. Depth, path and root name stay.
    void takeLogger(_lvLogger& other);
    // Makes the tree when there is none; false only when it cannot be made.
    bool ensureErrLog();
    // ClearLog, then a context named name holding the one data entry
    // dataName: dataValue (both static texts). When nothing else is logged
    // before the context closes, the tree is only made once it is read.
    void beginLightCall(const char* name, const char* dataName, const char* dataValue);

private:
    // Appends one line to the debug log file; a file that cannot be opened
    // costs that line only.
    void writeDebugLine(const StringBuffer& line);
    void appendDebugIndent(StringBuffer& line, int depth) const;
    // One line of text at the current depth.
    void writeIndentedDebugText(const char* text);
    bool hasDebugFile() const { return m_debugLogFilePath != nullptr; }
    // Renders the tree with the given member and turns CR LF into LF.
    void render(void (_lvErrorLog::*renderer)(StringBuffer&) const, StringBuffer& out);

    // Makes the tree of a pending light call.
    void makeLightCallTree();

    enum LightCall : uint8_t { kNoLightCall, kLightCallOpen, kLightCallClosed };

    _lvErrorLog* m_tree;
    char m_lightName[64];
    const char* m_lightDataName;
    const char* m_lightDataValue;
    LightCall m_lightCall;
    int32_t m_depth;  // open contexts, for the debug file's indentation
    XString* m_debugLogFilePath;
    XString m_rootName;
};
