// FTP proxies: an FTP server that relays the session, told the real server
// and the accounts through the login commands, by one of nine conventions.
#include <cstring>

#include "core/LogBase.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"
#include "tls/_clsTls.h"

namespace {

StringBuffer trimmed(const char* s) {
    StringBuffer sb(s ? s : "");
    sb.trim2();
    return sb;
}

}  // namespace

bool _lvFtp2::ftpProxyConnect(_clsTls& tls, const char* proxyHostUtf8, int proxyPort, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "ProxyConnect");
    sp.initFlags();
    m_connectVerified = false;
    m_protLevel = ' ';
    m_lastStatusCode = 0;
    if (!newOrReusedSocket(true)) return false;
    m_dataConnCount = 0;
    m_sessionLog.clear();
    StringBuffer host(proxyHostUtf8 ? proxyHostUtf8 : "");
    log.LogDataSb("proxyHostname", host);
    log.LogDataLong("port", proxyPort);
    if (m_implicitTls) log.LogInfo("Connecting via SSL/TLS");
    log.LogDataLong("connectTimeoutMs", tls.get_ConnectTimeoutMs());
    log.LogDataLong("idleTimeoutMs", m_idleTimeoutMs);
    if (!m_controlSocket->socket2Connect(host, proxyPort, m_implicitTls, tls, unsigned(m_idleTimeoutMs), sp, log)) {
        log.LogDataLong("ConnectFailReason", int(sp.m_connectFailReason));
        return false;
    }
    m_controlSocket->setTcpNoDelay(true, log);
    m_controlSocket->SetKeepAlive(true, log);
    int code = 0;
    StringBuffer reply;
    const bool read = readCommandResponse(false, code, reply, sp, log);
    if (read && code >= 200 && code <= 299) {
        m_connectVerified = true;
        return true;
    }
    sp.m_connectFailReason = 200;
    m_controlSocket->sockCloseNoLogging(true, true, unsigned(m_idleTimeoutMs), nullptr);
    return false;
}

void _lvFtp2::portSuffix(StringBuffer& out) const {
    if (m_port == 21) return;
    out.appendChar(':');
    out.append(m_port);
}

bool _lvFtp2::loginPair(const char* user, const char* password, const char* account, LogBase& log, SocketParams& sp) {
    return sendUserPassUtf8(user, password, account, log, sp);
}

bool _lvFtp2::LoginProxy(int method, const char* proxyUser, XString& proxyPassword, LogBase& log, SocketParams& sp) {
    if (method < 1 || method > 9) {
        m_loginVerified = false;
        return false;
    }
    StringBuffer name("LoginProxy");
    name.append(method);
    bool ok;
    {
        LogContextExitor ctx(log, name.getString());
        m_loginVerified = false;
        ok = runProxyMethod(method, proxyUser, proxyPassword, log, sp);
    }
    m_loginVerified = ok;
    return ok && afterSuccessfulLogin(log, sp);
}

bool _lvFtp2::runProxyMethod(int method, const char* proxyUserIn, XString& proxyPassword, LogBase& log,
                             SocketParams& sp) {
    const char* G = proxyUserIn ? proxyUserIn : "";
    StringBuffer Q(proxyPassword.getUtf8());
    Q.setSecureBuf(true);
    XString password;
    password.setSecureX(true);
    if (!m_password.getSecStringX(m_passwordKey, password, log)) return false;
    StringBuffer W(password.getUtf8());
    W.setSecureBuf(true);
    password.secureClear();
    const StringBuffer U(m_username.getUtf8());
    const StringBuffer& H = m_hostname;
    int code = 0;
    StringBuffer reply;
    bool ok = false;
    switch (method) {
        case 1:
        case 7: {
            StringBuffer target(H);
            if (method == 7) {
                target.appendChar(':');
                target.append(m_port);
            }
            ok = loginPair(G, Q.getString(), nullptr, log, sp) && site(target.getString(), log, sp) &&
                 loginPair(U.getString(), W.getString(), nullptr, log, sp);
            break;
        }
        case 2: {
            StringBuffer user(U);
            user.append2("@", H.getString());
            portSuffix(user);
            ok = loginPair(user.getString(), W.getString(), nullptr, log, sp);
            break;
        }
        case 3: {
            StringBuffer user(trimmed(U.getString()));
            user.append2("@", H.getString());
            portSuffix(user);
            user.trim2();
            ok = loginPair(G, Q.getString(), nullptr, log, sp) &&
                 loginPair(user.getString(), W.getString(), nullptr, log, sp);
            break;
        }
        case 4: {
            StringBuffer user(trimmed(U.getString()));
            user.append2("@", H.getString());
            user.trim2();
            portSuffix(user);
            user.append2(" ", G);
            user.trim2();
            ok = loginPair(user.getString(), W.getString(), Q.getString(), log, sp);
            break;
        }
        case 5:
            ok = loginPair(G, Q.getString(), nullptr, log, sp) &&
                 simpleCommandUtf8("OPEN", H.getString(), false, 200, 399, code, reply, sp, log) &&
                 loginPair(U.getString(), W.getString(), nullptr, log, sp);
            break;
        case 6: {
            StringBuffer user(trimmed(G));
            user.append2("@", H.getString());
            user.trim2();
            ok = loginPair(user.getString(), nullptr, nullptr, log, sp) &&
                 loginPair(U.getString(), W.getString(), nullptr, log, sp);
            break;
        }
        case 8: {
            StringBuffer user(U);
            user.append3("@", G, "@");
            user.append(H);
            portSuffix(user);
            StringBuffer joined(W);
            joined.setSecureBuf(true);
            joined.append2("@", Q.getString());
            ok = loginPair(user.getString(), joined.getString(), nullptr, log, sp);
            joined.secureClear();
            break;
        }
        case 9:
            ok = loginPair(G, Q.getString(), nullptr, log, sp) &&
                 loginPair(U.getString(), W.getString(), nullptr, log, sp);
            break;
        default: break;
    }
    W.secureClear();
    Q.secureClear();
    return ok;
}
