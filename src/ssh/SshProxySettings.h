// The TCP settings of an SSH component's connect: the proxy it goes
// through and the connect options both SSH components expose alike. They
// apply at the next connect.
#pragma once

#include "core/XString.h"
#include "net/_clsTcp.h"

// Forwards every connect property to one TcpSettings member and keeps no copy of its own, so a
// value read back is whatever that member holds or makes of it. A derived class gets these
// properties as its own and can hand the same object to its connect code through the protected
// member. No accessor takes a lock, checks a range or returns a status. TCP_NODELAY and the two
// socket buffer sizes have getters only, so they cannot be changed through this class.
class SshProxySettings {
public:
    int get_ConnectTimeoutMs() { return m_tcp.get_ConnectTimeoutMs(); }
    void put_ConnectTimeoutMs(int ms) { m_tcp.put_ConnectTimeoutMs(ms); }
    bool get_PreferIpv6() { return m_tcp.get_PreferIpv6(); }
    void put_PreferIpv6(bool on) { m_tcp.put_PreferIpv6(on); }
    bool get_TcpNoDelay() { return m_tcp.get_TcpNoDelay(); }
    int get_SoRcvBuf() { return m_tcp.get_SoRcvBuf(); }
    int get_SoSndBuf() { return m_tcp.get_SoSndBuf(); }
    void get_SocksHostname(XString& out) { m_tcp.get_SocksHostname(out); }
    void put_SocksHostname(XString& in) { m_tcp.put_SocksHostname(in); }
    void get_SocksUsername(XString& out) { m_tcp.get_SocksUsername(out); }
    void put_SocksUsername(XString& in) { m_tcp.put_SocksUsername(in); }
    void get_SocksPassword(XString& out) { m_tcp.get_SocksPassword(out); }
    void put_SocksPassword(XString& in) { m_tcp.put_SocksPassword(in); }
    int get_SocksPort() { return m_tcp.get_SocksPort(); }
    void put_SocksPort(int port) { m_tcp.put_SocksPort(port); }
    int get_SocksVersion() { return m_tcp.get_SocksVersion(); }
    void put_SocksVersion(int version) { m_tcp.put_SocksVersion(version); }
    void get_HttpProxyAuthMethod(XString& out) { m_tcp.get_HttpProxyAuthMethod(out); }
    void put_HttpProxyAuthMethod(XString& in) { m_tcp.put_HttpProxyAuthMethod(in); }
    void get_HttpProxyUsername(XString& out) { m_tcp.get_HttpProxyUsername(out); }
    void put_HttpProxyUsername(XString& in) { m_tcp.put_HttpProxyUsername(in); }
    void get_HttpProxyPassword(XString& out) { m_tcp.get_HttpProxyPassword(out); }
    void put_HttpProxyPassword(XString& in) { m_tcp.put_HttpProxyPassword(in); }
    void get_HttpProxyDomain(XString& out) { m_tcp.get_HttpProxyDomain(out); }
    void put_HttpProxyDomain(XString& in) { m_tcp.put_HttpProxyDomain(in); }
    void get_HttpProxyHostname(XString& out) { m_tcp.get_HttpProxyHostname(out); }
    void put_HttpProxyHostname(XString& in) { m_tcp.put_HttpProxyHostname(in); }
    int get_HttpProxyPort() { return m_tcp.get_HttpProxyPort(); }
    void put_HttpProxyPort(int port) { m_tcp.put_HttpProxyPort(port); }

protected:
    // The single home of all these settings. A derived component can pass it whole to the connect
    // code; replacing or resetting it changes what every getter above reports.
    TcpSettings m_tcp;
};
