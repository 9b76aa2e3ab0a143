#include "net/_clsProxyClients.h"

#include <new>

#include "core/LogBase.h"
#include "net/SystemProxy.h"

namespace {

// Registered once at load time, read by any thread afterwards.
SystemProxyReader g_systemProxyReader = nullptr;

// "host" or "host:port"; a port that is not above 0 becomes 80.
void splitHostAndPort(const char* hostAndPort, StringBuffer& host, int& port) {
    host.setString(hostAndPort);
    port = 80;
    const char* colon = host.findFirstChar(':');
    if (!colon) return;
    const int number = StringBuffer(colon + 1).intValue();
    host.chopAt((unsigned)(colon - host.getString()));
    if (number > 0) port = number;
}

}  // namespace

void registerSystemProxyReader(SystemProxyReader reader) { g_systemProxyReader = reader; }
SystemProxyReader systemProxyReader() { return g_systemProxyReader; }

_clsSocksClient::_clsSocksClient() : m_socksPort(1080), m_socksVersion(0) { m_socksPassword.setSecureX(true); }

_clsSocksClient::~_clsSocksClient() { m_socksPassword.secureClear(); }

void _clsSocksClient::get_SocksPassword(XString& out) {
    out.setSecureX(true);
    out.copyFromX(m_socksPassword);
}

void _clsSocksClient::put_SocksPassword(XString& in) {
    in.setSecureX(true);
    m_socksPassword.copyFromX(in);
}

void _clsSocksClient::put_SocksVersion(int version) { m_socksVersion = (version == 4 || version == 5) ? version : 0; }

void _clsSocksClient::getSocksHostnameAnsi(StringBuffer& out) { out.setString(m_socksHostname.getAnsi()); }
void _clsSocksClient::getSocksUsernameAnsi(StringBuffer& out) { out.setString(m_socksUsername.getAnsi()); }

void _clsSocksClient::getSocksPasswordAnsi(StringBuffer& out) {
    out.setSecureBuf(true);
    out.setString(m_socksPassword.getAnsi());
}

_clsHttpProxyClient::_clsHttpProxyClient()
    : m_directTls(false), m_port(80), m_useSystemProxy(false), m_proxyForHttp(true) {
    m_password.setSecureX(true);
}

_clsHttpProxyClient::~_clsHttpProxyClient() { m_password.secureClear(); }

_clsHttpProxyClient* _clsHttpProxyClient::createNewCls() { return new (std::nothrow) _clsHttpProxyClient(); }

void _clsHttpProxyClient::put_HttpProxyHostname(XString& in) {
    StringBuffer host;
    host.append(in.getUtf8());
    host.toLowerCase();
    host.replaceAllOccurances("http://", "");
    host.replaceAllOccurances("https://", "");
    host.removeCharOccurances('/');
    m_hostname.setFromSbUtf8(host);
}

void _clsHttpProxyClient::setProxyHostnameAndPort(const char* hostAndPort) {
    StringBuffer host;
    splitHostAndPort(hostAndPort, host, m_port);
    m_hostname.setFromSbUtf8(host);
}

bool _clsHttpProxyClient::hasHttpProxy() { return !m_hostname.isEmpty() && m_port != 0; }

bool _clsHttpProxyClient::httpProxyAuthRequiresConnectTunnel() {
    StringBuffer& method = m_authMethod.getUtf8Sb();
    return method.equalsIgnoreCase("ntlm") || method.equalsIgnoreCase("digest") || method.equalsIgnoreCase("negotiate");
}

bool _clsHttpProxyClient::getEffectiveProxy(bool forTls, StringBuffer& host, int& port, LogBase& log,
                                            const StringBuffer* destination) {
    host.setString(m_hostname.getUtf8());
    port = m_port;
    if (host.getSize() || !m_useSystemProxy || !g_systemProxyReader) return true;
    // The system's proxy is asked for each request and not kept: a host its
    // bypass list names must not inherit the proxy of an earlier request.
    StringBuffer hostAndPort;
    g_systemProxyReader(forTls, destination ? destination->getString() : "", hostAndPort, log);
    if (hostAndPort.getSize()) splitHostAndPort(hostAndPort.getString(), host, port);
    return true;
}

void _clsHttpProxyClient::copyHttpProxyInfo(_clsHttpProxyClient& other) {
    m_authMethod.copyFromX(other.m_authMethod);
    m_username.copyFromX(other.m_username);
    m_password.copyFromX(other.m_password);
    m_domain.copyFromX(other.m_domain);
    m_hostname.copyFromX(other.m_hostname);
    m_port = other.m_port;
    m_useSystemProxy = other.m_useSystemProxy;
    m_directTls = other.m_directTls;
}

void _clsHttpProxyClient::clearHttpProxy() {
    m_authMethod.clear();
    m_username.clear();
    m_password.secureClear();
    m_domain.clear();
    m_hostname.clear();
    m_port = 80;
    m_directTls = false;
}

void _clsHttpProxyClient::logHttpProxyInfo(LogBase& log) {
    LogContextExitor ctx(log, "httpProxyInfo");
    log.LogData("HttpProxyAuthMethod", m_authMethod.getUtf8());
    log.LogData("HttpProxyUsername", m_username.getUtf8());
    log.LogData("HttpProxyNtlmDomain", m_domain.getUtf8());
    log.LogData("HttpProxyHostname", m_hostname.getUtf8());
    log.LogDataLong("HttpProxyPort", m_port);
    log.LogDataBool("HttpProxyDirectTls", m_directTls);
}
