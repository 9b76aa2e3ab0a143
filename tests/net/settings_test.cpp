// The per-call socket context, the TCP settings and the proxy settings.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "core/XString.h"
#include "frame/LvSettings.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"

namespace {

// A text argument made from UTF-8.
struct Text : XString {
    explicit Text(const char* s) { setFromUtf8(s); }
};

// Raises the outcome flags one after another on a single object, so each check builds on the state
// left by the one before.
TEST(SocketParams, OutcomeQueriesAndResultLines) {
    SocketParams sp(nullptr);
    lvtest::RecordingLog log;
    EXPECT_FALSE(sp.hasAnyError());
    EXPECT_FALSE(sp.hasNonTimeoutError());
    EXPECT_FALSE(sp.hasOnlyTimeout());
    sp.logSocketResults("tag", log);
    EXPECT_TRUE(log.lines.empty());

    sp.m_timedOut = true;
    EXPECT_TRUE(sp.hasOnlyTimeout());
    EXPECT_FALSE(sp.hasNonTimeoutError());
    // With timeouts not logged as errors, a result that is nothing but a timeout leaves no line at
    // all.
    sp.m_logTimeoutAsError = false;
    sp.logSocketResults("tag", log);
    EXPECT_TRUE(log.lines.empty());
    // Two causes are now set, so hasOnlyTimeout() turns false although m_timedOut is still true.
    sp.m_connClosed = true;
    EXPECT_FALSE(sp.hasOnlyTimeout());
    sp.m_logTimeoutAsError = true;
    // One line is written for each cause, with the tag as its key and the timeout first. The text
    // is compared as a whole, so the order counts.
    sp.logSocketResults("failedWaitToConnect", log);
    EXPECT_EQ(log.all(),
              "failedWaitToConnect=Socket operation timeout.\nfailedWaitToConnect=Socket connection closed.\n");
}

// initFlags() clears the outcome of one call, but what is known about the TLS session and the
// proxy has to survive it.
TEST(SocketParams, InitFlagsKeepsSessionAndProxyFields) {
    SocketParams sp(nullptr);
    sp.m_tlsRenegotiated = sp.m_tlsCloseNotify = sp.m_certRequested = sp.m_reuseTlsSession = true;
    sp.m_viaProxy = true;
    sp.m_proxiedPort = 3128;
    sp.m_connectFailReason = 7;
    sp.m_hostResolveFailed = sp.m_aborted = true;
    sp.initFlags();
    EXPECT_TRUE(sp.m_tlsRenegotiated && sp.m_tlsCloseNotify && sp.m_certRequested && sp.m_reuseTlsSession);
    EXPECT_TRUE(sp.m_viaProxy);
    EXPECT_EQ(sp.m_proxiedPort, 3128u);
    EXPECT_EQ(sp.m_connectFailReason, 0u);
    EXPECT_FALSE(sp.hasAnyError());
}

TEST(SocketParams, AbortNotedByTheLogIsKept) {
    SocketParams sp(nullptr);
    lvtest::RecordingLog log;
    EXPECT_FALSE(sp.spAbortCheck(log));
    log.m_abortCurrent = true;
    EXPECT_TRUE(sp.spAbortCheck(log));
    // The log's flag is down after these calls, yet the next query still reports the abort, so
    // that answer comes from sp and not from the log.
    EXPECT_TRUE(sp.iop_wasAborted(log));
    EXPECT_FALSE(log.m_abortCurrent.load());
    EXPECT_TRUE(sp.iop_wasAborted(log));
    EXPECT_TRUE(sp.m_isSocketParams);
}

TEST(TcpSettings, TimeoutsBuffersAndClientAddress) {
    TcpSettings tcp;
    tcp.put_ConnectTimeout(7);
    EXPECT_EQ(tcp.get_ConnectTimeoutMs(), 7000);
    tcp.put_ConnectTimeoutMs(1500);
    // Whole seconds are cut, not rounded: 1500 ms reads back as 1.
    EXPECT_EQ(tcp.get_ConnectTimeout(), 1);
    // A size of 0 stands for "not set" and is kept as a flag; a real size takes the flag away
    // again.
    tcp.put_SoSndBuf(0);
    EXPECT_TRUE(tcp.m_sndBufUnset);
    tcp.put_SoSndBuf(65536);
    EXPECT_FALSE(tcp.m_sndBufUnset);

    struct Case {
        const char* in;
        const char* stored;
    } cases[] = {{"  https://10.1.2.3/ \r\n", "10.1.2.3"}, {"http://host/path", "hostpath"}, {"::1", "::1"}};
    for (const Case& c : cases) {
        Text in(c.in);
        tcp.put_ClientIpAddress(in);
        EXPECT_STREQ(tcp.m_clientIpAddress.getString(), c.stored) << c.in;
    }
}

TEST(TcpSettings, DefaultsAreTakenAtConstruction) {
    const bool savedIpv6 = LvSettings::m_preferIpv6;
    const int savedSnd = LvSettings::m_socketSendBufSize;
    LvSettings::m_preferIpv6 = true;
    LvSettings::m_socketSendBufSize = 0;
    TcpSettings made;
    // The shared defaults are put back before the first check, so a failing check cannot leave
    // them changed for other tests. It also shows that "made" holds its own values.
    LvSettings::m_preferIpv6 = savedIpv6;
    LvSettings::m_socketSendBufSize = savedSnd;
    EXPECT_TRUE(made.get_PreferIpv6());
    EXPECT_TRUE(made.m_sndBufUnset);
    TcpSettings later;
    EXPECT_EQ(later.get_SoSndBuf(), savedSnd);
    EXPECT_EQ(later.get_ConnectTimeoutMs(), 30000);
}

TEST(TcpSettings, ConnectFailReasonLines) {
    lvtest::RecordingLog log;
    // A code without a text of its own is logged as its number.
    LumvekSocket::logConnectFailReason(42, log);
    EXPECT_EQ(log.valueOf("ConnectFailReason"), "42");
    // The lines add up over calls, so they are cleared for lines[0] to be the reason just logged.
    log.lines.clear();
    LumvekSocket::logConnectFailReason(6, log);
    EXPECT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[0], "ConnectFailReason=Timeout");
    EXPECT_TRUE(log.hasError("If your timeout is too short"));
    log.lines.clear();
    LumvekSocket::logConnectFailReason(7, log);
    EXPECT_EQ(log.lines[0], "ConnectFailReason=Connection rejected");
    EXPECT_TRUE(log.hasError("Nothing is listening at the remote host:port"));
}

TEST(ProxySettings, SocksAndHttpProxy) {
    TcpSettings p;
    // Versions out of range do not raise an error; the setting reads back as 0.
    for (int v : {6, -1}) {
        p.put_SocksVersion(v);
        EXPECT_EQ(p.get_SocksVersion(), 0);
    }
    p.put_SocksVersion(5);
    EXPECT_EQ(p.get_SocksVersion(), 5);
    EXPECT_EQ(p.get_SocksPort(), 1080);

    Text secret("s3cret");
    p.put_SocksPassword(secret);
    // Setting the password marks the caller's own string as secure, and the copy handed out below
    // carries the mark too.
    EXPECT_TRUE(secret.getSecureX());
    XString back;
    p.get_SocksPassword(back);
    EXPECT_TRUE(back.getSecureX());
    EXPECT_STREQ(back.getUtf8(), "s3cret");

    // The scheme is found in upper case as well, the name is put in lower case and the last slash
    // goes. The port stays part of the text here; setProxyHostnameAndPort() is the method that
    // splits it off.
    Text host("HTTPS://Proxy.Example:8080/");
    p.put_HttpProxyHostname(host);
    XString stored;
    p.get_HttpProxyHostname(stored);
    EXPECT_STREQ(stored.getUtf8(), "proxy.example:8080");

    EXPECT_TRUE(p.hasHttpProxy());
    // A host name alone is not a proxy: with port 0 there is none, though the name is still
    // stored.
    p.put_HttpProxyPort(0);
    EXPECT_FALSE(p.hasHttpProxy());

    // A port that is zero, negative or absent becomes 80. The last case follows "h:3128" on the
    // same object, so it also shows that an earlier port is replaced and not kept.
    struct PortCase {
        const char* text;
        const char* host;
        int port;
    } ports[] = {{"h:0", "h", 80}, {"h:-5", "h", 80}, {"h:3128", "h", 3128}, {"h", "h", 80}};
    for (const PortCase& c : ports) {
        p.setProxyHostnameAndPort(c.text);
        p.get_HttpProxyHostname(stored);
        EXPECT_STREQ(stored.getUtf8(), c.host) << c.text;
        EXPECT_EQ(p.get_HttpProxyPort(), c.port) << c.text;
    }

    for (const char* m : {"NTLM", "Digest", "negotiate"}) {
        Text method(m);
        p.put_HttpProxyAuthMethod(method);
        EXPECT_TRUE(p.httpProxyAuthRequiresConnectTunnel()) << m;
    }
    for (const char* m : {"Basic", ""}) {
        Text method(m);
        p.put_HttpProxyAuthMethod(method);
        EXPECT_FALSE(p.httpProxyAuthRequiresConnectTunnel()) << m;
    }

    p.put_HttpProxyForHttp(false);
    Text pw("proxy-pw");
    p.put_HttpProxyPassword(pw);
    lvtest::RecordingLog log;
    p.logHttpProxyInfo(log);
    EXPECT_EQ(log.all().find("proxy-pw"), std::string::npos);
    p.clearHttpProxy();
    // The port goes back to 80, not to 0, so hasHttpProxy() is false here for want of a host name.
    EXPECT_EQ(p.get_HttpProxyPort(), 80);
    EXPECT_FALSE(p.get_HttpProxyForHttp());
    EXPECT_FALSE(p.hasHttpProxy());
}

}  // namespace
