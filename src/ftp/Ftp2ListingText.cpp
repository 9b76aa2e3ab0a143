// The XML and text forms of a directory listing.
#include <ctime>

#include "core/LogBase.h"
#include "ftp/_lvFtp2.h"
#include "platform/lvTimeZone.h"

namespace {

void appendEscaped(StringBuffer& out, const StringBuffer& name) {
    StringBuffer e(name);
    e.replaceAllOccurances("&", "&amp;");
    e.replaceAllOccurances("<", "&lt;");
    e.replaceAllOccurances(">", "&gt;");
    out.append(e);
}

// lastModTime="YYYYMMDD-HHMMSS" y=".." m=".." d=".." hh=".." mm=".." ss="..", in local time.
void appendTimeAttributes(StringBuffer& out, const char* name, int64_t seconds) {
    struct tm lt = {};
    lv_localtime_r(&seconds, &lt);
    char buf[200];
    snprintf(buf, sizeof buf,
             "%s=\"%04d%02d%02d-%02d%02d%02d\" y=\"%d\" m=\"%d\" d=\"%d\" hh=\"%d\" mm=\"%d\" ss=\"%d\"", name,
             lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, lt.tm_year + 1900,
             lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    out.append(buf);
}

}  // namespace

bool _lvFtp2::getDirectoryAsXml(const char* pattern, bool& allowMlsd, StringBuffer& xml, _clsTls& tls, bool quiet,
                                LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "getDirectoryAsXml", !quiet || log.m_verboseLogging);
    StringBuffer scratch;
    bool ok = fetchDirListing(pattern, allowMlsd, tls, quiet, log, sp, scratch, false);
    xml.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<remoteDir>\r\n");
    for (const auto& entry : m_dirEntries) {
        lvFileInfo& e = *entry;
        // A name the listing could not type: a directory if CWD enters it.
        // Once the server has dropped the session (some do after many
        // refused commands) the rest cannot be typed.
        if (ok && !e.m_isDirectory && !e.m_listingFlag) {
            LogNull silent;
            if (changeWorkingDirUtf8(e.m_path.getString(), quiet ? static_cast<LogBase&>(silent) : log, sp)) {
                e.m_isDirectory = true;
                changeWorkingDirUtf8("..", quiet ? static_cast<LogBase&>(silent) : log, sp);
            } else if (!m_controlSocket) {
                log.LogError("The connection was lost while finding which listed names are directories.");
                ok = false;
            } else {
                e.m_listingFlag = true;
            }
        }
        if (e.m_isDirectory) {
            if (e.m_path.equals(".") || e.m_path.equals("..")) continue;
            xml.append("  <dir ");
            appendTimeAttributes(xml, "lastModTime", e.m_lastModified.m_seconds);
            xml.append(">");
            appendEscaped(xml, e.m_path);
            xml.append("</dir>\r\n");
            continue;
        }
        xml.append("  <file>\r\n    <name>");
        appendEscaped(xml, e.m_path);
        xml.append("</name>\r\n    <size>");
        xml.appendInt64(int64_t(e.m_size));
        xml.append("</size>\r\n    <lastModTime ");
        appendTimeAttributes(xml, "full", e.m_lastModified.m_seconds);
        xml.append(" />\r\n  </file>\r\n");
    }
    xml.append("</remoteDir>\r\n");
    return ok;
}

bool _lvFtp2::nlstXml(const char* pattern, StringBuffer& xml, _clsTls& tls, bool quiet, LogBase& log,
                      SocketParams& sp) {
    LogContextExitor ctx(log, "nlstXml", !quiet || log.m_verboseLogging);
    xml.clear();
    if (!m_controlSocket) {
        logNotConnected(log);
        return false;
    }
    StringBuffer text;
    bool mlsdRefused = false;
    if (!fetchDirListing2("NLST", pattern, tls, quiet, mlsdRefused, log, sp, text, false)) return false;
    xml.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<nlst>\r\n");
    for (const auto& e : m_dirEntries) {
        StringBuffer name(e->m_path);
        name.trim2();
        if (!name.getSize()) continue;
        xml.append("<e>");
        appendEscaped(xml, name);
        xml.append("</e>\r\n");
    }
    xml.append("</nlst>\r\n");
    return true;
}

bool _lvFtp2::getDirectoryAsTextUtf8(const char* pattern, StringBuffer& text, _clsTls& tls, bool quiet, LogBase& log,
                                     SocketParams& sp) {
    LogContextExitor ctx(log, "getDirectoryAsTextUtf8", !quiet || log.m_verboseLogging);
    bool noMlsd = false;
    return fetchDirListing(pattern, noMlsd, tls, quiet, log, sp, text, true);
}
