#include "httpengine/HttpConnectionRc.h"

#include <new>

#include "core/LogBase.h"
#include "core/lvMem.h"

HttpConnectionRc::HttpConnectionRc() { m_pendingAuth.setSecureBuf(true); }

HttpConnectionRc::~HttpConnectionRc() {
    m_pendingAuth.secureClear();
    lvClearValidWord(m_validity);
}

HttpConnectionRc* HttpConnectionRc::createNewObject() { return new (std::nothrow) HttpConnectionRc(); }

void HttpConnectionRc::setTarget(const StringBuffer& host, int port, bool tls, const StringBuffer& proxyHost,
                                 int proxyPort) {
    m_host.setString(host);
    m_port = port;
    m_tls = tls;
    m_proxyHost.setString(proxyHost);
    m_proxyPort = proxyPort;
}

bool HttpConnectionRc::isNonConnectedHttp(LogBase& log) { return !m_socket || !m_socket->isSock2Connected(true, log); }

void HttpConnectionRc::quickCloseHttpConnection(ProgressMonitor* monitor, LogBase& log, bool quick) {
    if (!m_socket) return;
    m_socket->sockClose(true, !quick, quick ? 0 : 1000, log, monitor, false);
    m_socket.reset();
}
