// One engine with its TLS settings, I/O context and a recording log.
#pragma once

#include <string>

#include "../support/RecordingLog.h"
#include "../tls/TlsPeers.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"
#include "platform/LumvekSysTime.h"
#include "tls/SChannelLumvek.h"
#include "tls/_clsTls.h"

namespace ftptest {

// Bundles an FTP engine with the TLS settings, socket parameters and log that a test passes along
// with it. Construction registers the TLS factory, then sets host, port and timeouts of 15
// seconds; login only stores the credentials in the engine, so a test must still connect itself.
struct FtpClient {
    explicit FtpClient(int port, const char* host = "127.0.0.1") {
        SChannelLumvek::registerFactory();
        ftp.put_Hostname(host);
        ftp.put_Port(port);
        ftp.put_IdleTimeoutMs(15000);
        tls.m_connectTimeoutMs = 15000;
    }
    void login(const char* user, const char* password) {
        ftp.put_UsernameUtf8(user);
        XString p;
        p.appendUtf8(password);
        ftp.put_FtpPassword(p);
    }
    std::string sessionLog() {
        // The engine fills a StringBuffer, and the returned std::string is a copy that outlives
        // it.
        StringBuffer s;
        ftp.getSessionLog(s);
        return s.getString();
    }
    std::string lastReply() {
        StringBuffer s;
        ftp.getLastReply(s);
        return s.getString();
    }
    _lvFtp2 ftp;
    TlsSettings tls;
    SocketParams sp{nullptr};
    lvtest::RecordingLog log;
};

}  // namespace ftptest
