// The SOCKS and HTTP proxy settings carried by every network component (both
// are bases of the TCP settings). The connect road and the proxy clients
// read them; passwords are kept in secure texts and never logged.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"

class LogBase;

class _clsSocksClient {
public:
    _clsSocksClient();
    virtual ~_clsSocksClient();

    void get_SocksHostname(XString& out) { out.copyFromX(m_socksHostname); }
    void put_SocksHostname(XString& in) { m_socksHostname.copyFromX(in); }
    void get_SocksUsername(XString& out) { out.copyFromX(m_socksUsername); }
    void put_SocksUsername(XString& in) { m_socksUsername.copyFromX(in); }
    // Both mark the caller's text secure before copying.
    void get_SocksPassword(XString& out);
    void put_SocksPassword(XString& in);
    int get_SocksPort() const { return m_socksPort; }
    void put_SocksPort(int port) { m_socksPort = port; }
    int get_SocksVersion() const { return m_socksVersion; }
    // 4 or 5; any other value means no SOCKS proxy (0).
    void put_SocksVersion(int version);

    // The texts in the ANSI code page, as the SOCKS messages carry them.
    void getSocksHostnameAnsi(StringBuffer& out);
    void getSocksUsernameAnsi(StringBuffer& out);
    void getSocksPasswordAnsi(StringBuffer& out);

protected:
    int m_socksPort;
    int m_socksVersion;
    XString m_socksUsername;
    XString m_socksPassword;
    XString m_socksHostname;
};

class _clsHttpProxyClient {
public:
    _clsHttpProxyClient();
    virtual ~_clsHttpProxyClient();
    static _clsHttpProxyClient* createNewCls();

    void get_HttpProxyAuthMethod(XString& out) { out.copyFromX(m_authMethod); }
    void put_HttpProxyAuthMethod(XString& in) { m_authMethod.copyFromX(in); }
    void get_HttpProxyUsername(XString& out) { out.copyFromX(m_username); }
    void put_HttpProxyUsername(XString& in) { m_username.copyFromX(in); }
    void get_HttpProxyPassword(XString& out) { out.copyFromX(m_password); }
    void put_HttpProxyPassword(XString& in) { m_password.copyFromX(in); }
    void get_HttpProxyDomain(XString& out) { out.copyFromX(m_domain); }
    void put_HttpProxyDomain(XString& in) { m_domain.copyFromX(in); }
    void get_HttpProxyHostname(XString& out) { out.copyFromX(m_hostname); }
    // Lower-cased, without "http://", "https://" and '/'; a ":port" stays.
    void put_HttpProxyHostname(XString& in);
    int get_HttpProxyPort() const { return m_port; }
    void put_HttpProxyPort(int port) { m_port = port; }
    bool get_HttpProxyDirectTls() const { return m_directTls; }
    void put_HttpProxyDirectTls(bool on) { m_directTls = on; }
    bool get_HttpProxyForHttp() const { return m_proxyForHttp; }
    void put_HttpProxyForHttp(bool on) { m_proxyForHttp = on; }
    bool get_UseIEProxy() const { return m_useSystemProxy; }
    void put_UseIEProxy(bool on) { m_useSystemProxy = on; }

    // "host" or "host:port"; a port that is not above 0 becomes 80.
    void setProxyHostnameAndPort(const char* hostAndPort);
    bool hasHttpProxy();
    bool httpProxyAuthRequiresConnectTunnel();
    // The stored host and port; with none stored and UseIEProxy set, the
    // system's proxy for the destination host (net/SystemProxy.h).
    bool getEffectiveProxy(bool forTls, StringBuffer& host, int& port, LogBase& log,
                           const StringBuffer* destination = nullptr);
    // Everything but the proxy-for-plain-HTTP switch.
    void copyHttpProxyInfo(_clsHttpProxyClient& other);
    void clearHttpProxy();
    void logHttpProxyInfo(LogBase& log);

protected:
    XString m_authMethod;
    XString m_username;
    XString m_password;
    XString m_domain;
    XString m_hostname;
    bool m_directTls;
    int m_port;
    bool m_useSystemProxy;
    bool m_proxyForHttp;
};
