#include "net/_clsTcp.h"

#include "core/XString.h"
#include "frame/LvSettings.h"

_clsTcp::_clsTcp()
    : m_soSndBuf(LvSettings::m_socketSendBufSize), m_sndBufUnset(LvSettings::m_socketSendBufSize == 0),
      m_soRcvBuf(LvSettings::m_socketRecvBufSize), m_rcvBufUnset(LvSettings::m_socketRecvBufSize == 0),
      m_tcpNoDelay(false), m_clientPort(0), m_connectTimeoutMs(30000), m_preferIpv6(LvSettings::m_preferIpv6),
      m_bandwidthThrottleUp(0), m_bandwidthThrottleDown(0), m_connectFailReason(0) {}

_clsTcp::~_clsTcp() {}

void _clsTcp::put_SoRcvBuf(int size) {
    m_soRcvBuf = size;
    m_rcvBufUnset = size == 0;
}

void _clsTcp::put_SoSndBuf(int size) {
    m_soSndBuf = size;
    m_sndBufUnset = size == 0;
}

void _clsTcp::get_ClientIpAddress(XString& out) { out.setFromSbUtf8(m_clientIpAddress); }

void _clsTcp::put_ClientIpAddress(XString& in) {
    m_clientIpAddress.clear();
    m_clientIpAddress.append(in.getUtf8());
    m_clientIpAddress.trim2();
    m_clientIpAddress.replaceFirstOccurance("http://", "", false);
    m_clientIpAddress.replaceFirstOccurance("https://", "", false);
    m_clientIpAddress.removeCharOccurances('/');
}
