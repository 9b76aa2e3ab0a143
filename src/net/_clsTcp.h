// The TCP connection settings of every network component: socket buffer
// sizes, Nagle's algorithm, the local address and port to bind, the connect
// time limit, the IPv6 preference, bandwidth limits and the reason of the
// last connect failure. Defaults come from the process-wide settings current
// when the component is made.
#pragma once

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "net/_clsProxyClients.h"

class XString;

class _clsTcp : public _clsSocksClient, public _clsHttpProxyClient, public ClsBase {
public:
    ~_clsTcp() override;

    // A component overrides these to apply a new value to its live
    // connection at once.
    virtual void put_SoRcvBuf(int size);
    virtual void put_SoSndBuf(int size);
    virtual void put_TcpNoDelay(bool on) { m_tcpNoDelay = on; }
    virtual void put_BandwidthThrottleUp(int bytesPerSec) { m_bandwidthThrottleUp = bytesPerSec; }
    virtual void put_BandwidthThrottleDown(int bytesPerSec) { m_bandwidthThrottleDown = bytesPerSec; }

    int get_SoSndBuf() const { return m_soSndBuf; }
    int get_SoRcvBuf() const { return m_soRcvBuf; }
    bool get_TcpNoDelay() const { return m_tcpNoDelay; }
    int get_BandwidthThrottleUp() const { return m_bandwidthThrottleUp; }
    int get_BandwidthThrottleDown() const { return m_bandwidthThrottleDown; }
    bool get_PreferIpv6() const { return m_preferIpv6; }
    void put_PreferIpv6(bool on) { m_preferIpv6 = on; }
    int get_ConnectTimeout() const { return m_connectTimeoutMs / 1000; }
    void put_ConnectTimeout(int seconds) { m_connectTimeoutMs = seconds * 1000; }
    int get_ConnectTimeoutMs() const { return m_connectTimeoutMs; }
    void put_ConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void get_ClientIpAddress(XString& out);
    // Trimmed, without a "http://" or "https://" prefix and without '/';
    // whether it is an address is found out at bind time.
    void put_ClientIpAddress(XString& in);
    int get_ClientPort() const { return m_clientPort; }
    void put_ClientPort(int port) { m_clientPort = port; }
    int get_ConnectFailReason() const { return m_connectFailReason; }

    int m_soSndBuf;
    bool m_sndBufUnset;  // SoSndBuf 0: keep the system's size
    int m_soRcvBuf;
    bool m_rcvBufUnset;
    bool m_tcpNoDelay;
    StringBuffer m_clientIpAddress;
    int m_clientPort;
    int m_connectTimeoutMs;  // 0: the socket layer's long default
    bool m_preferIpv6;
    int m_bandwidthThrottleUp;
    int m_bandwidthThrottleDown;
    int m_connectFailReason;

protected:
    _clsTcp();
};

// A plain holder of TCP settings, for callers with no component of their own.
class TcpSettings : public _clsTcp {
public:
    TcpSettings() {}
};
