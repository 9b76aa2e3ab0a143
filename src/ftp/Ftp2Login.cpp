// USER, PASS and ACCT (with RFC 2289 one-time passwords), the transfer type
// after login, and the SYST, FEAT, OPTS UTF8 and PWD replies.
#include <cstring>

#include "core/LogBase.h"
#include "ftp/FtpFeatures.h"
#include "ftp/OneTimePassword.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"

namespace {

bool inRange(int code, int lowest, int highest) { return code >= lowest && code <= highest; }

}  // namespace

void _lvFtp2::logNotConnected(LogBase& log) {
    log.LogError(
        "Not connected to an FTP server.  The connection was previously lost, or it was never established.\r\nIf a "
        "previous call to Lumvek failed, your application must first reconnect and re-login, and if needed, change "
        "to the correct remote directory before sending another command.");
}

bool _lvFtp2::liveCheck(SocketParams& sp, LogBase& log) {
    if (isConnected(false, sp, log)) return true;
    logNotConnected(log);
    return false;
}

bool _lvFtp2::Login(LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "Login");
    m_loginVerified = false;
    StringBuffer user(m_username.getUtf8());
    if (!user.is7bit(0) && !m_commandCharset.equals("utf-8")) {
        // The name must survive the command charset unchanged.
        DataBuffer bytes;
        XString back;
        const bool converted = toSbEncoding(user.getString(), bytes);
        const char* charset = m_commandCharset.getString();
        back.appendFromEncodingDb(bytes, m_commandCharset.equals("ansi") ? "ansi" : charset);
        if (!converted || !back.equalsUtf8(user.getString())) {
            log.LogInfo(
                "Auto-setting command charset to utf-8 because username cannot be converted to the command "
                "charset.");
            m_commandCharset.setString("utf-8");
        }
    }
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("USER", user.getString(), false, 0, 999, code, reply, sp, log)) return false;
    if (inRange(code, 200, 299)) {
        m_loginVerified = true;
        return afterSuccessfulLogin(log, sp);
    }
    if (!inRange(code, 300, 399)) return false;

    OtpChallenge challenge;
    const OtpChallenge::Kind kind = challenge.parse(reply, log);
    if (kind == OtpChallenge::kInvalid) {
        // Answering with the password itself would hand it to a server that
        // asked for a one-time password.
        log.LogError("Login not attempted: the server's one-time password challenge is unusable.");
        return false;
    }
    StringBuffer passText;
    passText.setSecureBuf(true);
    {
        XString password;
        password.setSecureX(true);
        if (!m_password.getSecStringX(m_passwordKey, password, log)) return false;
        if (kind == OtpChallenge::kValid) {
            log.LogInfo("Using OTP...");
            DataBuffer phrase;
            phrase.setSecure(true);
            phrase.append(password.getAnsiSb());
            if (!OneTimePassword::calculateOtp(phrase, challenge.seed.getString(), challenge.count,
                                               challenge.hashName(), passText, log))
                return false;
        } else {
            passText.append(password.getUtf8());
        }
        password.secureClear();
    }
    const bool sent = simpleCommandUtf8("PASS", passText.getString(), false, 0, 999, code, reply, sp, log);
    passText.secureClear();
    if (!sent) return false;
    if (inRange(code, 200, 299)) {
        m_loginVerified = true;
        return afterSuccessfulLogin(log, sp);
    }
    if (!inRange(code, 300, 399)) return false;
    StringBuffer account;
    get_AccountUtf8(account);
    const bool ok = simpleCommandUtf8("ACCT", account.getString(), false, 200, 299, code, reply, sp, log);
    account.secureClear();
    if (!ok) return false;
    m_loginVerified = true;
    return afterSuccessfulLogin(log, sp);
}

bool _lvFtp2::sendUserPassUtf8(const char* user, const char* password, const char* account, LogBase& log,
                               SocketParams& sp) {
    LogContextExitor ctx(log, "sendUserPass");
    m_lastReply.clear();
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("USER", user, false, 0, 999, code, reply, sp, log)) return false;
    if (inRange(code, 200, 299)) return true;
    if (!inRange(code, 300, 399)) return false;
    if (!simpleCommandUtf8("PASS", password, false, 0, 999, code, reply, sp, log)) return false;
    if (inRange(code, 200, 299)) return true;
    if (!inRange(code, 300, 399)) return false;
    return simpleCommandUtf8("ACCT", account, false, 200, 299, code, reply, sp, log);
}

bool _lvFtp2::afterSuccessfulLogin(LogBase& log, SocketParams& sp) {
    log.LogInfo("FTP authentication successful.");
    if (m_skipTypeAfterLogin) {
        log.LogInfo("Skipping mode selection, authentication is successful.");
        m_serverTypeBinary = true;
        return true;
    }
    return setTransferMode(m_binaryMode, true, true, log, sp);
}

void _lvFtp2::setFeatures(bool viaFtpProxy, const StringBuffer& reply) {
    m_featReply.setString(reply);
    m_dirListingCharset.setString("ansi");
    m_commandCharset.setString("ansi");
    const FtpFeatures f = FtpFeatures::fromReply(reply);
    if (f.utf8) {
        m_dirListingCharset.setString("utf-8");
        m_commandCharset.setString("utf-8");
        m_serverSupportsUtf8 = true;
    }
    if (m_autoSetUseEpsv && f.epsv && !viaFtpProxy && !m_useEpsvSetByApp) m_useEpsv = true;
    m_hasMdtm = f.mdtm;
    m_hasMfmt = f.mfmt;
    m_hasMlst = f.mlst;
    m_hasMlsd = f.mlsd;
    m_hasXcrc = f.xcrc;
    m_hasModeZ = f.modeZ;
    m_hasRestStream = f.restStream;
    m_hasSize = f.size;
}

bool _lvFtp2::feat(bool viaFtpProxy, StringBuffer& reply, LogBase& log, SocketParams& sp) {
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    if (simpleCommandUtf8("FEAT", nullptr, false, 200, 299, code, reply, sp, log)) {
        setFeatures(viaFtpProxy, reply);
        return true;
    }
    m_featReply.clear();
    m_dirListingCharset.setString("ansi");
    m_commandCharset.setString("ansi");
    m_hasMfmt = m_hasRestStream = m_hasMdtm = m_hasMlst = m_hasMlsd = m_hasSize = m_hasModeZ = m_hasXcrc = false;
    return false;
}

bool _lvFtp2::optsUtf8(LogBase& log, SocketParams& sp) {
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("OPTS", "UTF8 ON", false, 200, 299, code, reply, sp, log)) return false;
    m_commandCharset.setString("utf-8");
    return true;
}

bool _lvFtp2::syst(StringBuffer& out, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "syst");
    out.clear();
    m_systReply.clear();
    if (!liveCheck(sp, log)) return false;
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("SYST", nullptr, false, 200, 299, code, reply, sp, log)) return false;
    if (reply.containsSubstringNoCase("UNIX Type: L8 Version: BSD-44")) m_serverIsBsd44 = true;
    if (const char* space = strchr(reply.getString(), ' ')) {
        while (*space == ' ') ++space;
        out.append(space);
        m_systReply.setString(out);
    }
    return true;
}

bool _lvFtp2::pwd(bool quiet, StringBuffer& dirUtf8, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "pwd", !quiet || log.m_verboseLogging);
    dirUtf8.clear();
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("PWD", nullptr, quiet, 200, 299, code, reply, sp, log)) return false;
    const char* open = strchr(reply.getString(), '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (!close) {
        log.LogError("Failed to parse response");
        return false;
    }
    XString dir;
    const char* charset = m_commandCharset.getString();
    dir.appendFromEncodingN(reinterpret_cast<const unsigned char*>(open + 1), unsigned(close - open - 1), charset);
    dirUtf8.append(dir.getUtf8());
    return true;
}
