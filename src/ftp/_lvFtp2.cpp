#include "ftp/_lvFtp2.h"

#include "core/LogBase.h"

namespace {
// The password sent when the application sets none (an anonymous login).
constexpr const char* kDefaultAnonymousPassword = "anonymous@example.com";
}  // namespace

_lvFtp2::_lvFtp2() {
    LogNull quiet;
    m_password.setSecString(m_passwordKey, kDefaultAnonymousPassword, quiet);
    m_username.appendUtf8("anonymous");
}

_lvFtp2::~_lvFtp2() {
    if (m_dataListenSocket) m_dataListenSocket->sockCloseNoLogging(true, false, 100, nullptr);
    if (m_controlSocket) m_controlSocket->sockCloseNoLogging(true, true, unsigned(m_idleTimeoutMs), nullptr);
}

void _lvFtp2::put_Hostname(const char* utf8) {
    m_hostname.setString(utf8 ? utf8 : "");
    m_connectVerified = false;
    m_loginVerified = false;
}

void _lvFtp2::put_UsernameUtf8(const char* utf8) {
    m_username.clear();
    m_username.appendUtf8(utf8 ? utf8 : "");
    m_loginVerified = false;
}

void _lvFtp2::put_FtpPassword(XString& password) {
    password.setSecureX(true);
    LogNull quiet;
    m_password.setSecString(m_passwordKey, password.getUtf8(), quiet);
    m_loginVerified = false;
}

void _lvFtp2::get_FtpPassword(XString& out) {
    LogNull quiet;
    m_password.getSecStringX(m_passwordKey, out, quiet);
}

void _lvFtp2::get_AccountUtf8(StringBuffer& out) {
    out.clear();
    out.setSecureBuf(true);
    LogNull quiet;
    m_account.getSecString(m_accountKey, out, quiet);
}

void _lvFtp2::put_AccountUtf8(const char* utf8) {
    LogNull quiet;
    m_account.setSecString(m_accountKey, utf8 ? utf8 : "", quiet);
    m_loginVerified = false;
}

void _lvFtp2::dropControlSocket() { m_controlSocket.reset(); }

bool _lvFtp2::newOrReusedSocket(bool graceful) {
    if (m_controlSocket) {
        LogNull quiet;
        if (graceful)
            m_controlSocket->sockCloseNoLogging(true, true, unsigned(m_idleTimeoutMs), nullptr);
        else
            m_controlSocket->forcefulClose2(quiet);
    } else {
        m_controlSocket.reset(Socket2Ref::createWithRef());
        if (!m_controlSocket) return false;
    }
    m_controlSocket->put_IdleTimeoutMs(unsigned(m_idleTimeoutMs));
    return true;
}

void _lvFtp2::logControlSocketOptions(LogBase& log) {
    if (!m_controlSocket) return;
    if (LumvekSocket* s = m_controlSocket->getUnderlyingLumvekSocket2()) s->logSocketOptions(log);
}

bool _lvFtp2::getRemoteServerCerts(std::vector<DataBuffer>& out, LogBase* log) {
    out.clear();
    if (!m_controlSocket) {
        if (log) log->LogError("Must be connected to get the server cert.");
        return false;
    }
    return m_controlSocket->getRemoteServerCerts(out);
}
