// An engine session on a dovecot instance of the tests, with its log kept,
// and the joined text of a response for failure messages.
#pragma once

#include <string>

#include "../support/RecordingLog.h"
#include "ImapPeers.h"
#include "core/XString.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/SocketParams.h"
#include "tls/SChannelLumvek.h"
#include "tls/_clsTls.h"

namespace imaptest {

enum class Kind { kPlain, kImaps, kStartTls };

struct Session {
    // from: a source address of the loopback net. dovecot delays every
    // login from an address whose last login failed, so each wrong
    // password comes from an address of its own.
    Session(const Dovecot& dovecot, Kind kind, const char* from = nullptr) {
        static bool once = [] {
            SChannelLumvek::registerFactory();
            Pki::get().trustCa();
            return true;
        }();
        (void)once;
        imap.setKeepSessionLog(true);
        imap.put_ReadTimeout(20);
        imap.setSsl(kind == Kind::kImaps);
        imap.setStartTls(kind == Kind::kStartTls);
        if (from) {
            XString ip;
            ip.setFromUtf8(from);
            tls.put_ClientIpAddress(ip);
        }
        const int port = kind == Kind::kImaps ? dovecot.imapsPort() : dovecot.port();
        StringBuffer greeting;
        connected = imap.connectToImapServer(StringBuffer("localhost"), port, greeting, tls, sp, log);
    }
    bool login(const char* mechanism, const char* user, const char* password, StringBuffer& final) {
        XString u;
        u.setFromUtf8(user);
        XBurnAfterUsing pw;
        pw.setFromUtf8(password);
        ImapResultSet rs;
        const std::string m = mechanism;
        if (m == "LOGIN") return imap.loginImap(u, pw, rs, log, sp) && rs.isOK(false, log);
        if (m == "PLAIN") {
            XString authz;
            return imap.authenticatePlain(authz, u, pw, rs, log, sp) && rs.isOK(false, log);
        }
        if (m == "XOAUTH2") return imap.xoauth2Imap(u, pw, rs, log, sp) && rs.isOK(false, log);
        if (m == "CRAM-MD5") return imap.authenticateCramMd5(u, pw, final, log, sp);
        return imap.authenticateDigestMd5(u, pw, final, log, sp);
    }
    bool ok(ImapResultSet& rs) { return rs.isOK(false, log); }

    _lvImap imap;
    _clsTls tls;
    lvtest::RecordingLog log;
    SocketParams sp{nullptr};
    bool connected = false;
};

inline std::string joined(const ImapResultSet& rs) {
    StringBuffer s;
    rs.toStringBuffer(s);
    return s.getString();
}

}  // namespace imaptest
