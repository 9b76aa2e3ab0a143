// Directory listings: LIST, NLST or MLSD over a data connection, the entry
// table with its by-name index, and its freshness.
#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

#include <algorithm>
#include <cstring>

#include "core/LogBase.h"
#include "core/XString.h"
#include "ftp/FtpListParse.h"
#include "ftp/FtpListingLineSink.h"
#include "ftp/FtpSettingScope.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/Psdk.h"
#include "tls/_clsTls.h"

namespace {

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(tolower(c)); });
    return s;
}

// "ansi" is the process's code page: UTF-8 under a UTF-8 locale.
bool ansiIsUtf8() {
#ifdef _WIN32
    return GetACP() == CP_UTF8;
#else
    const char* cs = nl_langinfo(CODESET);
    return cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
#endif
}

}  // namespace

void _lvFtp2::clearDirEntries() {
    m_dirEntries.clear();
    m_dirHash.clear();
}

const lvFileInfo* _lvFtp2::entryAt(int index) const {
    return index >= 0 && size_t(index) < m_dirEntries.size() ? m_dirEntries[size_t(index)].get() : nullptr;
}

int _lvFtp2::dirHashLookup(const char* name) const {
    auto it = m_dirHash.find(name);
    if (it != m_dirHash.end()) return it->second;
    const std::string lower = lowered(name);
    if (lower == name) return -1;
    it = m_dirHash.find(lower);
    return it != m_dirHash.end() ? it->second : -1;
}

bool _lvFtp2::getFilenameUtf8(int index, StringBuffer& out) const {
    const lvFileInfo* e = entryAt(index);
    return e && out.append(e->m_path);
}

namespace {

bool copyText(const lvFileInfo* e, StringBuffer lvFileInfo::*field, StringBuffer& out) {
    out.clear();
    return e && out.append(e->*field);
}

}  // namespace

bool _lvFtp2::getPermType(int index, StringBuffer& out) const {
    return copyText(entryAt(index), &lvFileInfo::m_text1, out);
}
bool _lvFtp2::getPermissions(int index, StringBuffer& out) const {
    return copyText(entryAt(index), &lvFileInfo::m_text2, out);
}
bool _lvFtp2::getOwner(int index, StringBuffer& out) const {
    return copyText(entryAt(index), &lvFileInfo::m_text3, out);
}
bool _lvFtp2::getGroup(int index, StringBuffer& out) const {
    return copyText(entryAt(index), &lvFileInfo::m_text4, out);
}

void _lvFtp2::getFileSizeStr(int index, StringBuffer& out) const {
    out.clear();
    out.appendInt64(getFileSize64(index));
}

int64_t _lvFtp2::getFileSize64(int index) const {
    const lvFileInfo* e = entryAt(index);
    return e ? int64_t(e->m_size) : 0;
}

bool _lvFtp2::isSymbolicLink(int index) const {
    const lvFileInfo* e = entryAt(index);
    return e && e->m_isSymbolicLink;
}

bool _lvFtp2::isDirectory(int index) const {
    const lvFileInfo* e = entryAt(index);
    return e && e->m_isDirectory;
}

bool _lvFtp2::getLastModifiedGmtTime(int index, LumvekFileTime& out) const {
    const lvFileInfo* e = entryAt(index);
    if (e) out = e->m_lastModified;
    return e != nullptr;
}

bool _lvFtp2::getCreateGmtTime(int index, LumvekFileTime& out) const {
    const lvFileInfo* e = entryAt(index);
    if (e) out = e->m_created;
    return e != nullptr;
}

namespace {

void toLocal(const LumvekFileTime& t, LumvekSysTime& out) {
    out.fromUnixTime64(false, t.m_seconds);
    out.toLocalSysTime();
}

}  // namespace

bool _lvFtp2::getLastModifiedLocalSysTime(int index, LumvekSysTime& out) const {
    const lvFileInfo* e = entryAt(index);
    if (e) toLocal(e->m_lastModified, out);
    return e != nullptr;
}

bool _lvFtp2::getCreateLocalSysTime(int index, LumvekSysTime& out) const {
    const lvFileInfo* e = entryAt(index);
    if (!e) {
        out.getCurrentLocal();
        return false;
    }
    toLocal(e->m_created, out);
    return true;
}

bool _lvFtp2::getLastModifiedLocalSysTimeByNameUtf8(const char* name, LumvekSysTime& out) const {
    return getLastModifiedLocalSysTime(dirHashLookup(name), out);
}

bool _lvFtp2::getCreateLocalSysTimeByNameUtf8(const char* name, LumvekSysTime& out) const {
    const int index = dirHashLookup(name);
    return index >= 0 && getCreateLocalSysTime(index, out);
}

bool _lvFtp2::matchesPattern(int index, const char* pattern, bool caseSensitive) const {
    const lvFileInfo* e = entryAt(index);
    return e && e->m_path.matches(pattern, caseSensitive);
}

int _lvFtp2::findFilenameUtf8(const char* name, bool caseSensitive) const {
    for (size_t i = 0; i < m_dirEntries.size(); ++i) {
        const lvFileInfo& e = *m_dirEntries[i];
        if (e.m_isDirectory) continue;
        if (caseSensitive ? e.m_path.equals(name) : e.m_path.equalsIgnoreCase(name)) return int(i);
    }
    return -1;
}

int64_t _lvFtp2::getFileSizeByName64Utf8(const char* name) const {
    const lvFileInfo* e = entryAt(dirHashLookup(name));
    return e ? int64_t(e->m_size) : -1;
}

void _lvFtp2::setListPattern(const char* pattern) {
    StringBuffer p(pattern ? pattern : "");
    p.trim2();
    if (p.equals(m_listPattern)) return;
    m_listPattern.setString(p);
    m_dirCacheFresh = false;
}

void _lvFtp2::listingBytesToText(DataBuffer& raw, StringBuffer& text, LogBase& log) {
    unsigned char* p = raw.getData2();
    for (unsigned i = 0; i < raw.getSize(); ++i)
        if (p[i] == 0) p[i] = ' ';
    if (log.m_verboseLogging && raw.getSize() <= 65535) log.LogDataQP2("rawListingQP", raw.getData2(), raw.getSize());
    const bool utf8 =
        m_dirListingCharset.equalsIgnoreCase("utf-8") || (m_dirListingCharset.equalsIgnoreCase("ansi") && ansiIsUtf8());
    if (!utf8) {
        XString x;
        const char* cs =
            m_dirListingCharset.equalsIgnoreCase("ansi") ? "windows-1252" : m_dirListingCharset.getString();
        if (x.appendFromEncodingDb(raw, cs) && x.getSizeUtf8()) {
            raw.clear();
            text.append(x.getUtf8());
            return;
        }
    }
    // The received block becomes the text: a listing is held once.
    if (text.getSize() == 0) {
        text.takeFromDb(raw);
    } else {
        text.append(raw);
        raw.clear();
    }
}

void _lvFtp2::parseListing(const char* command, StringBuffer& text, bool quiet, LogBase& log) {
    const bool mlsd = strcmp(command, "MLSD") == 0;
    if (strcmp(command, "NLST") == 0) {
        FtpMlsdNlst::parseNlstEntries(text.getString(), text.getSize(), m_dirEntries, log);
    } else if (mlsd && !text.containsSubstring("IC Control#")) {
        if (!quiet) log.LogInfo("parsing MLSD listing...");
        FtpMlsdNlst::parseMlsdEntries(text.getString(), text.getSize(), m_dirEntries, log);
    } else {
        FtpListContext ctx;
        ctx.pattern.setString(m_listPattern);
        ctx.serverIsBsd44 = m_serverIsBsd44;
        const int format = FtpListParse::populateTaking(text, ctx, quiet, m_dirEntries, log);
        m_listingFormat = format < 0 ? 0 : format;
    }
    // The index: exact names, then a lower-case alias that no exact name
    // holds; of two entries with one name the later wins.
    m_dirHash.reserve(m_dirHash.size() + 2 * m_dirEntries.size());
    const auto entryName = [this](size_t i) {
        const StringBuffer& path = m_dirEntries[i]->m_path;
        return std::string(path.getString(), path.getSize());
    };
    for (size_t i = 0; i < m_dirEntries.size(); ++i) m_dirHash[entryName(i)] = int(i);
    for (size_t i = 0; i < m_dirEntries.size(); ++i) {
        const std::string name = entryName(i);
        std::string lower = lowered(name);
        if (lower != name) m_dirHash.emplace(std::move(lower), int(i));
    }
}

bool _lvFtp2::fetchDirListing2(const char* command, const char* arg, _clsTls& tls, bool quiet, bool& mlsdRefused,
                               LogBase& log, SocketParams& sp, StringBuffer& text, bool noParse) {
    LogContextExitor ctx(log, "fetchDirListing2", !quiet || log.m_verboseLogging);
    mlsdRefused = false;
    m_dirCacheFresh = false;
    clearDirEntries();
    text.clear();
    if (!m_serverTypeBinary && !setTransferMode(true, false, true, log, sp)) {
        log.LogError("Failed to set transfer mode.");
        return false;
    }
    bool useTls = false;
    if (!checkSendPbszProtp(quiet, sp, log, useTls)) {
        log.LogError("PBSZ/PROTP failed.");
        return false;
    }
    const uint32_t t0 = Psdk::getTickCount();
    Socket2Ref data;
    bool skipHint = false;
    if (!setupDataConnection(quiet, tls, data, skipHint, sp, log)) {
        log.LogError("Failed to setup data connection for dir listing.");
        if (!sp.m_aborted) readRepliesAfterFailedDataConn(quiet, sp, log);
        return false;
    }
    if (!sendCommandUtf8(command, arg, quiet, sp, log)) {
        log.LogError("Failed to send the command to fetch the directory listing.");
        return false;
    }
    FtpEarlyReplies early;
    if (!completeDataConnection(quiet, tls, data, early, sp, log)) {
        if (early.finalCode == 550 || early.intermediateCode == 550) {
            m_dirCacheFresh = !noParse;
            return true;
        }
        log.LogError("Failed to complete the data connection.");
        return false;
    }
    int judged = 0;
    StringBuffer judgedText;
    const bool judgedIsFinal = early.gotFinal;
    if (early.gotFinal) {
        judged = early.finalCode;
        judgedText.setString(early.finalText);
    } else if (early.gotIntermediate) {
        judged = early.intermediateCode;
        judgedText.setString(early.intermediateText);
    } else if (!readCommandResponse(quiet, judged, judgedText, sp, log)) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        log.LogError("Failed to read the 150 intermediate response.");
        return false;
    }
    const bool judgedOk = judgedIsFinal ? (judged >= 200 && judged <= 299) : (judged >= 100 && judged <= 199);
    if (!judgedOk) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        if (judged == 450 && strcmp(command, "LIST") == 0 && arg && strchr(arg, '*')) {
            log.LogInfo("This is a LIST with a wildcard, and therefore not an error.");
            m_dirCacheFresh = !noParse;
            return true;
        }
        if (judged == 550) {
            m_dirCacheFresh = !noParse;
            return true;
        }
        if (judged == 500 && strcmp(command, "MLSD") == 0) {
            mlsdRefused = true;
            log.LogError("Failed with 500 Command not understood");
            return false;
        }
        log.LogError("Control response indicated failure.");
        log.LogDataLong("statusCode", judged);
        return false;
    }
    if (useTls && !convertDataConnToSsl(quiet, 3, tls, *data, sp, log)) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        log.LogError("Failed to convert data connection to TLS.");
        return false;
    }
    if (m_keepSessionLog) {
        StringBuffer note;
        note.append3("\r\n(DirListingCharset: ", m_dirListingCharset.getString(), ")\r\n");
        m_sessionLog.append(note);
    }
    DataBuffer raw;
    bool received;
    bool timedOut = false;
    {
        LogContextExitor rctx(log, "readFtpDataChannel", !quiet || log.m_verboseLogging);
        OutputDataBuffer buffer(&raw);
        // A line with its CR LF.
        FtpListingLineSink sink(buffer, FtpListParse::kMaxLineBytes + 2);
        SocketParams rsp(sp.m_progressMonitor);
        int noops = 0;
        const bool largeFile = m_largeFileMeasures;
        m_largeFileMeasures = false;
        const bool sinkOk =
            receiveData(*data, sink, 0, m_maxListingBytes, nullptr, rsp, noops, log) && sink.finish(rsp, log);
        m_largeFileMeasures = largeFile;
        // A listing cut short is not the directory: it fails and the table
        // stays stale, so that nothing acts on half a directory.
        received = false;
        if (!sinkOk) {
            log.LogError("LIST output failed.");
        } else if (rsp.m_aborted) {
            log.LogError("LIST aborted by application.");
        } else if (rsp.m_fatalError) {
            log.LogError("LIST read fatal error");
        } else if (rsp.m_timedOut) {
            log.LogError("LIST read timeout");
            timedOut = true;
        } else if (!rsp.m_connClosed && !rsp.m_tlsCloseNotify) {
            log.LogError("The listing's data connection ended without the server closing it.");
        } else {
            received = true;
        }
        if (!quiet) log.LogDataUint32("dirListSize", raw.getSize());
    }
    data->sockCloseNoLogging(true, true, 100, nullptr);
    data.reset();
    if (!received) {
        if (!early.gotFinal) {
            FtpSettingScope<int> wait(m_idleTimeoutMs, idleTimeoutUpTo(timedOut ? kReplyWaitAfterTimeoutMs : 3000));
            int code = 0;
            StringBuffer reply;
            readCommandResponse(quiet, code, reply, sp, log);
        }
        return false;
    }
    if (m_keepSessionLog) {
        StringBuffer note("listing size = ");
        note.append(raw.getSize());
        note.append("\r\n");
        m_sessionLog.append(note);
    }
    listingBytesToText(raw, text, log);
    if (m_keepSessionLog) {
        if (text.getSize() > 511999)
            m_sessionLog.append("RAW DIRECTORY LISTING TOO LARGE FOR THE SESSION LOG...\r\n");
        else
            m_sessionLog.append(text);
    }
    if (!noParse) parseListing(command, text, quiet, log);
    int finalCode = early.finalCode;
    StringBuffer finalText(early.finalText);
    if (!early.gotFinal && !readCommandResponse(quiet, finalCode, finalText, sp, log)) {
        log.LogError("Failed to read control channel final reply.");
        if (finalText.getSize()) log.LogDataSb("ftpReply", finalText);
        log.LogError("Failed.");
        return false;
    }
    const bool ok = (finalCode >= 200 && finalCode <= 299) ||
                    (finalCode == 450 && finalText.containsSubstringNoCase("No such file")) ||
                    (finalCode == 550 && (finalText.containsSubstringNoCase("not exist") ||
                                          finalText.containsSubstringNoCase("cannot find")));
    if (!ok) {
        log.LogError("Final reply indicates an error.");
        log.LogDataSb("ftpReply", finalText);
        log.LogDataLong("statusCode2", finalCode);
        return false;
    }
    if (!noParse) m_dirCacheFresh = true;
    if (!quiet) log.LogElapsedMs("ListTimeMS", t0);
    return true;
}

bool _lvFtp2::fetchDirListing(const char* pattern, bool& allowMlsd, _clsTls& tls, bool quiet, LogBase& log,
                              SocketParams& sp, StringBuffer& text, bool noParse) {
    if (!m_controlSocket) {
        logNotConnected(log);
        return false;
    }
    if (!quiet) log.LogData("pattern", pattern ? pattern : "");
    StringBuffer work(pattern ? pattern : "");
    while (work.replaceAllOccurances("**", "*")) {}
    work.trim2();
    bool wantMlsd = allowMlsd;
    if (work.equals("*") && (m_greeting.containsSubstring("tnftpd") || m_systReply.containsSubstring("tnftpd"))) {
        work.setString(".");
    } else if (!work.containsChar('*') && work.getSize()) {
        wantMlsd = false;
    }
    if (!quiet) log.LogDataBool("supportsMLSD", m_hasMlsd);
    const char* listCommand = m_preferNlst ? "NLST" : "LIST";
    const char* command = m_hasMlsd && wantMlsd ? "MLSD" : listCommand;
    if (work.beginsWith("/"))
        log.LogInfo("Hint: It may be necessary to omit the leading / character in the pattern...");
    StringBuffer arg;
    if (!m_serverIsBsd44) {
        if (!work.containsChar('*')) {
            arg.setString(work);
        } else if (!work.equals("*") && !work.equals("*.*")) {
            if (strcmp(command, "MLSD") == 0)
                log.LogInfo("MLSD is only used for full directory listings.  Using LIST instead...");
            command = listCommand;
            arg.setString(work);
        }
    }
    bool mlsdRefused = false;
    if (fetchDirListing2(command, arg.getString(), tls, quiet, mlsdRefused, log, sp, text, noParse)) return true;
    if (!mlsdRefused) return false;
    if (!fetchDirListing2(listCommand, arg.getString(), tls, quiet, mlsdRefused, log, sp, text, noParse)) return false;
    allowMlsd = false;
    return true;
}

bool _lvFtp2::checkDirCache(bool& allowMlsd, _clsTls& tls, bool quiet, SocketParams& sp, LogBase& log,
                            StringBuffer& text) {
    if (m_dirCacheFresh) return true;
    if (log.m_verboseLogging) log.LogInfo("FTP directory cache not fresh.  Fetching dir listing...");
    return fetchDirListing(m_listPattern.getString(), allowMlsd, tls, quiet, log, sp, text, false);
}
