// Commands that need no data connection: each builds its argument, checks
// the reply code and takes its value from the reply.
#include <cstdio>
#include <cstring>

#include "core/LogBase.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvCalendar.h"

namespace {

// An MDTM reply is outside input: a date that cannot exist is a failed
// answer, never a time to set on a local file.
bool isPossibleDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Second 60 is allowed because a UTC leap second is written 23:59:60. The lower bounds matter
    // as well, since the parser's %2d also accepts a minus sign.
    return lvIsValidDate(year, month, day) && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
           second <= 60;
}

// The text after the code: from the first space, spaces skipped, trimmed.
void valueAfterCode(const StringBuffer& reply, StringBuffer& out) {
    // Cleared first, so a reply without a space gives an empty value and not the previous one. The
    // reply "213  1234" gives "1234".
    out.clear();
    const char* p = strchr(reply.getString(), ' ');
    if (!p) return;
    while (*p == ' ') ++p;
    out.append(p);
    out.trim2();
}

// Works on a copy. A null path becomes an empty string, so callers need only one test for both
// cases.
StringBuffer withoutTrailingCrlf(const char* path) {
    StringBuffer sb(path ? path : "");
    sb.trimTrailingCRLFs();
    return sb;
}

}  // namespace

// Shows the pattern of the simple commands here: check that the connection is alive, send, and
// accept reply codes 200 to 299. The code and the reply text are dropped, so the caller learns
// only whether it worked.
bool _lvFtp2::noop(LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "noop");
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8("NOOP", nullptr, false, 200, 299, code, reply, sp, log);
}

bool _lvFtp2::site(const char* text, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "site");
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8("SITE", text, false, 200, 299, code, reply, sp, log);
}

bool _lvFtp2::quote(const char* line, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "quote");
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8("QUOTE", line, false, 200, 299, code, reply, sp, log);
}

bool _lvFtp2::statCmd(StringBuffer& reply, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "stat");
    // Emptied before the connection check, so a dead connection does not leave an older status in
    // the caller's buffer.
    reply.clear();
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    return simpleCommandUtf8("STAT", nullptr, false, 200, 299, code, reply, sp, log);
}

// Gives the size as the text the server sent; turning it into a number is up to the caller. With
// retryOtherCharset set, a refused name is tried a second time in another encoding.
bool _lvFtp2::sizeCmd(const char* path, bool retryOtherCharset, StringBuffer& sizeText, LogBase& log,
                      SocketParams& sp) {
    LogContextExitor ctx(log, "sizeCmd");
    sizeText.clear();
    const StringBuffer p = withoutTrailingCrlf(path);
    if (!p.getSize()) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    bool ok;
    {
        LogContextExitor inner(log, "sizeCmdInner");
        ok = simpleCommandUtf8("SIZE", p.getString(), false, 200, 299, code, reply, sp, log);
    }
    // A name of plain 7-bit characters has the same bytes in ANSI and UTF-8, so sending it again
    // could not change the answer.
    if (!ok && retryOtherCharset && !p.is7bit(200)) {
        // The charset is a member that other commands use too. It is switched for one command only
        // and must be put back whether or not the retry works.
        const StringBuffer saved(m_commandCharset);
        if (saved.equalsIgnoreCase("utf-8")) {
            log.LogError("Retry with ANSI charset..");
            m_commandCharset.setString("ansi");
        } else {
            log.LogError("Retry with utf-8 charset..");
            m_commandCharset.setString("utf-8");
        }
        LogContextExitor inner(log, "sizeCmdInner");
        ok = simpleCommandUtf8("SIZE", p.getString(), false, 200, 299, code, reply, sp, log);
        m_commandCharset.setString(saved);
    }
    if (!ok) return false;
    valueAfterCode(reply, sizeText);
    if (log.m_verboseLogging) log.LogDataSb("size", sizeText);
    return true;
}

bool _lvFtp2::setMode(const char* letter, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "setMode");
    // A null or empty letter means "S", the stream mode that FTP uses by default.
    const char* mode = letter && *letter ? letter : "S";
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MODE", mode, false, 200, 299, code, reply, sp, log)) return false;
    // Recorded only after the server has agreed. ensureCorrectMode relies on this flag and sends
    // no TYPE while it is set.
    m_modeZ = (mode[0] == 'Z' || mode[0] == 'z');
    return true;
}

bool _lvFtp2::xcrc(const char* path, StringBuffer& crc, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "xcrc");
    crc.clear();
    StringBuffer arg;
    // A name with a space or comma is quoted so that the server takes it as one argument: my
    // file.txt is sent as "my file.txt". The null test comes first because strpbrk must not be
    // given a null pointer.
    const bool quoted = path && strpbrk(path, " ,");
    if (quoted) arg.appendChar('"');
    arg.append(path);
    if (quoted) arg.appendChar('"');
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("XCRC", arg.getString(), false, 200, 299, code, reply, sp, log)) return false;
    valueAfterCode(reply, crc);
    if (log.m_verboseLogging) {
        log.LogDataSb("filename", arg);
        log.LogDataSb("remoteFileCrc", crc);
    }
    return true;
}

// Returns the time as the server wrote it, while getMdtm takes it apart and checks it. The quiet
// flag affects logging only, not the result.
bool _lvFtp2::mdtm(bool quiet, const char* path, StringBuffer& timeText, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "mdtm", !quiet || log.m_verboseLogging);
    timeText.clear();
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MDTM", path, quiet, 200, 299, code, reply, sp, log)) return false;
    valueAfterCode(reply, timeText);
    if (!quiet) log.LogDataSb("mdtm", timeText);
    return true;
}

bool _lvFtp2::getMdtm(const char* path, LumvekSysTime& out, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "getMdtm");
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MDTM", path, false, 200, 299, code, reply, sp, log)) return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The offset 4 steps over the three-digit code and the separator, and the length test keeps it
    // inside the string. From "213 20240229123005" come 2024, 2, 29, 12, 30 and 5. Digits after
    // the seconds, such as a fraction, are ignored.
    const int n = reply.getSize() > 4 ? sscanf(reply.getString() + 4, "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour,
                                               &minute, &second)
                                      : 0;
    log.LogDataLong("n", n);
    // All six fields are required: a reply with only "20240229" gives n = 3 and fails.
    if (n != 6) {
        log.LogError("Failed to parse MDTM successful response.");
        return false;
    }
    // Checked while the values are still int. After the casts below, an hour of -1 would have
    // become 65535.
    if (!isPossibleDateTime(year, month, day, hour, minute, second)) {
        log.LogError("The MDTM reply names a date that cannot exist.");
        log.LogDataSb("mdtmReply", reply);
        return false;
    }
    // Written only after all checks, so a failed call leaves out unchanged. Only these six fields
    // are set; a flag such as m_isLocal keeps the value the caller gave it.
    out.m_year = uint16_t(year);
    out.m_month = uint16_t(month);
    out.m_day = uint16_t(day);
    out.m_hour = uint16_t(hour);
    out.m_minute = uint16_t(minute);
    out.m_second = uint16_t(second);
    return true;
}

// Tries up to three ways to set a time: MFMT if the server has it, otherwise MDTM with a time in
// front of the path, otherwise SITE UTIME. m_setTimeMethod remembers what worked, 1 for MDTM and 2
// for UTIME, so later calls do not have to probe again.
bool _lvFtp2::setRemoteFileDateTime(LumvekSysTime& when, const char* path, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "setRemoteFileDateTime");
    // The stamp is sent in GMT. The conversion changes the caller's object, which is no longer
    // local time afterwards.
    if (when.m_isLocal) when.toGmtSysTime();
    char stamp[32];
    // The remainders hold each field to its width, so the stamp is 14 digits and fits the buffer.
    // 5 March 2024, 07:08:09 becomes 20240305070809.
    snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", when.m_year % 10000, when.m_month % 100, when.m_day % 100,
             when.m_hour % 100, when.m_minute % 100, when.m_second % 100);
    StringBuffer arg(stamp);
    arg.append2(" ", path);
    int code = 0;
    StringBuffer reply;
    if (m_hasMfmt) {
        if (log.m_verboseLogging) log.LogInfo("Using MFMT...");
        return simpleCommandUtf8("MFMT", arg.getString(), false, 200, 299, code, reply, sp, log);
    }
    if (m_setTimeMethod != 2) {
        if (log.m_verboseLogging) log.LogInfo("Trying MDTM...");
        if (simpleCommandUtf8("MDTM", arg.getString(), false, 200, 299, code, reply, sp, log)) {
            m_setTimeMethod = 1;
            return true;
        }
        // Without a reply there is no refusal to work around, so no other command is tried. If
        // MDTM has worked before, the server knows this form and the failure concerns this file or
        // time, so UTIME is not tried either.
        if (!reply.getSize() || m_setTimeMethod == 1) return false;
    }
    StringBuffer utime("UTIME ");
    utime.append(arg);
    if (!simpleCommandUtf8("SITE", utime.getString(), false, 200, 299, code, reply, sp, log)) return false;
    m_setTimeMethod = 2;
    return true;
}

// Sends TYPE at once. With remember set, the choice also becomes the wanted mode; without it only
// the server's type changes, and the next ensureCorrectMode switches back if the two differ.
bool _lvFtp2::setTransferMode(bool binary, bool remember, bool accept500, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "setTransferMode");
    m_modeZ = false;
    if (remember) m_binaryMode = binary;
    int code = 0;
    StringBuffer reply;
    const bool ok = simpleCommandUtf8("TYPE", binary ? "I" : "A", false, 200, 299, code, reply, sp, log);
    // Follows the server's answer, not the request. After a refusal it keeps the old type, so
    // ensureCorrectMode can still see the difference.
    if (ok) m_serverTypeBinary = binary;
    // Code 500 means the server did not recognise the command, and accept500 decides whether that
    // counts as success. Other refusals, such as 504, fail regardless.
    return code == 500 ? accept500 : ok;
}

bool _lvFtp2::ensureCorrectMode(LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "ensureCorrectMode", log.m_verboseLogging);
    // m_binaryMode is the wanted type and m_serverTypeBinary the last one the server accepted.
    // TYPE is sent only when they differ, which saves a round trip per transfer.
    if (m_modeZ || m_binaryMode == m_serverTypeBinary) return true;
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("TYPE", m_binaryMode ? "I" : "A", false, 200, 299, code, reply, sp, log)) return false;
    m_serverTypeBinary = m_binaryMode;
    return true;
}

// Shared by the commands whose argument is a single path. It checks the connection, refuses an
// empty path before anything is sent, and logs code, reply and socket state on failure.
bool _lvFtp2::simplePathCommandUtf8(const char* name, const char* path, bool quiet, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "simplePathCommand", !quiet || log.m_verboseLogging);
    if (!liveCheck(sp, log)) return false;
    const StringBuffer p = withoutTrailingCrlf(path);
    if (!p.getSize()) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    if (simpleCommandUtf8(name, p.getString(), quiet, 200, 299, code, reply, sp, log)) return true;
    log.LogError("Simple path command failed.");
    // A code of 0 means no reply code was received, so there is nothing to log.
    if (code) log.LogDataLong("statusCode", code);
    if (reply.getSize()) log.LogDataSb("reply", reply);
    sp.logSocketResults("socketResults", log);
    // Only a directory that is already there is what MKD wanted; any other
    // command failed. A path is never retried in another form: a relative
    // retry of an absolute path could delete or overwrite another file.
    if (strcmp(name, "MKD") == 0 && reply.containsSubstringNoCase("already exists")) return true;
    return false;
}

bool _lvFtp2::changeWorkingDirUtf8(const char* path, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "changeRemoteDir");
    // The flag is dropped before the command is sent: the cached listing belongs to the directory
    // being left, and after a lost reply it would be unclear which one is current.
    m_dirCacheFresh = false;
    return simplePathCommandUtf8("CWD", path, false, log, sp);
}

bool _lvFtp2::createRemoteDirUtf8(const char* path, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "createRemoteDir");
    return simplePathCommandUtf8("MKD", path, false, log, sp);
}

bool _lvFtp2::removeRemoteDirUtf8(const char* path, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "removeRemoteDir");
    return simplePathCommandUtf8("RMD", path, false, log, sp);
}

bool _lvFtp2::deleteFileUtf8(const char* path, bool quiet, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "deleteFile", !quiet || log.m_verboseLogging);
    return simplePathCommandUtf8("DELE", path, quiet, log, sp);
}

// A rename takes two commands in a row, RNFR with the old name and RNTO with the new one. The
// second is sent only if the server accepted the first.
bool _lvFtp2::renameFileUtf8(const char* fromPath, const char* toPath, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "renameFile");
    if (!liveCheck(sp, log)) return false;
    if (!withoutTrailingCrlf(fromPath).getSize()) {
        log.LogError("From path (filename or directory) is empty or NULL");
        return false;
    }
    if (!sendCommandUtf8("RNFR", fromPath, false, sp, log)) return false;
    int code = 0;
    StringBuffer reply;
    // The usual answer to RNFR is 350, a request for the next command, so success here is 300 to
    // 399 instead of the 200 to 299 used elsewhere.
    if (!readCommandResponse(false, code, reply, sp, log) || code < 300 || code > 399) return false;
    return simplePathCommandUtf8("RNTO", toPath, false, log, sp);
}

// Finds out whether name is a directory by trying to enter it. The return value says whether the
// question was answered; the answer itself is in isDirectory.
bool _lvFtp2::probeDirectory(const char* name, bool& isDirectory, LogBase& log, SocketParams& sp) {
    isDirectory = false;
    if (!liveCheck(sp, log)) return false;
    // The way back is the absolute directory, not "..": after a CWD into a
    // symbolic link ".." may lead elsewhere.
    StringBuffer here;
    if (!pwd(true, here, log, sp)) return false;
    m_dirCacheFresh = false;
    int code = 0;
    StringBuffer reply;
    // A refusal with a reply code is an answer: not a directory, and the probe succeeded. Code 0
    // means no answer came, so the probe failed.
    if (!simpleCommandUtf8("CWD", name, false, 200, 299, code, reply, sp, log)) return code != 0;
    isDirectory = true;
    // If the way back fails, the result is false even though isDirectory is true, because the
    // session is then left in the wrong directory and relative paths would point elsewhere.
    return simpleCommandUtf8("CWD", here.getString(), false, 200, 299, code, reply, sp, log);
}
