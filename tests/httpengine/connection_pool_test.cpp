// The connection pool on an injected clock: reuse by host, port, TLS flag
// and proxy, least-recently-used eviction, the idle limit, and the saved
// TLS sessions; and the defaults of the per-request settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "core/LogBase.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "net/_clsProxyClients.h"

namespace {

uint32_t g_now = 1000;
uint32_t testTicks() { return g_now; }

class FakeSession : public TlsSavedSession {
public:
    explicit FakeSession(int id) : m_id(id) {}
    bool containsValidSessionInfo() const override { return true; }
    int m_id;
};

int sessionId(const std::unique_ptr<TlsSavedSession>& s) { return s ? static_cast<FakeSession&>(*s).m_id : -1; }

class PoolTest : public ::testing::Test {
protected:
    PoolTest() {
        g_now = 1000;
        m_pool.setTickSource(testTicks);
    }
    ~PoolTest() override {
        for (HttpConnectionRc* c : m_kept) c->decRefCount();
    }

    // Keeps a connection alive past the pool dropping it, so a new one
    // cannot be given its address and pass for it.
    HttpConnectionRc* keep(HttpConnectionRc* c) {
        if (c) m_kept.push_back(static_cast<HttpConnectionRc*>(c->incRefCount()));
        return c;
    }

    // The connection the pool hands out; the test's reference is released
    // at once (the pool keeps its own).
    HttpConnectionRc* get(const char* host, int port, bool tls, bool forceNew = false) {
        HttpConnectionRc* c =
            m_pool.findAddHttpConn(StringBuffer(host), port, tls, forceNew, m_control, m_proxy, m_log);
        EXPECT_NE(c, nullptr);
        if (c) c->decRefCount();
        return c;
    }
    std::string order() {
        std::string s;
        for (int i = 0; i < m_pool.numConnections(); ++i) {
            HttpConnectionRc* c = m_pool.connectionAt(i);
            s += std::string(s.empty() ? "" : " ") + c->m_host.getString() + ":" + std::to_string(c->m_port) +
                 (c->m_tls ? "s" : "");
        }
        return s;
    }

    HttpConnPool m_pool;
    HttpControl m_control;
    _clsHttpProxyClient m_proxy;
    lvtest::RecordingLog m_log;
    std::vector<HttpConnectionRc*> m_kept;
};

TEST_F(PoolTest, ReusesByHostPortAndTlsFlag) {
    HttpConnectionRc* a = get("Example.test", 80, false);
    EXPECT_EQ(get("example.TEST", 80, false), a);
    EXPECT_NE(get("example.test", 8080, false), a);
    // An https request never gets the plain connection, nor the reverse.
    HttpConnectionRc* s = get("example.test", 80, true);
    EXPECT_NE(s, a);
    EXPECT_TRUE(s->m_tls);
    EXPECT_EQ(get("example.test", 80, false), a);
    EXPECT_EQ(get("example.test", 80, true), s);
    EXPECT_EQ(m_pool.numConnections(), 3);
    // forceNew replaces the match.
    EXPECT_NE(get("example.test", 80, false, true), nullptr);
    EXPECT_EQ(m_pool.numConnections(), 3);
}

TEST_F(PoolTest, EvictsTheLeastRecentlyUsed) {
    m_pool.setMaxConnections(2);
    get("a.test", 80, false);
    get("b.test", 80, false);
    get("a.test", 80, false);  // a is now the most recent
    get("c.test", 80, false);
    EXPECT_EQ(order(), "a.test:80 c.test:80");

    // Lowering the maximum below the count drops nothing at the next search.
    m_pool.setMaxConnections(1);
    get("d.test", 80, false);
    EXPECT_EQ(order(), "a.test:80 c.test:80 d.test:80");
}

TEST_F(PoolTest, MaximumZeroGrowsAndKeepsOrder) {
    m_pool.setMaxConnections(0);
    for (int i = 0; i < 12; ++i) get(("h" + std::to_string(i) + ".test").c_str(), 80, false);
    get("h0.test", 80, false);
    EXPECT_EQ(m_pool.numConnections(), 12);
    EXPECT_EQ(std::string(m_pool.connectionAt(0)->m_host.getString()), "h0.test");
}

TEST_F(PoolTest, IdleLimitOf55000Ms) {
    HttpConnectionRc* a = keep(get("a.test", 80, false));
    g_now += 55000;
    EXPECT_EQ(get("a.test", 80, false), a);  // exactly the limit: reused
    g_now += 55001;
    HttpConnectionRc* b = get("a.test", 80, false);
    EXPECT_NE(b, a);
    EXPECT_EQ(m_pool.numConnections(), 1);

    m_log.m_uncommonOptions.setString("KeepInactiveConnections");
    g_now += 1000000;
    EXPECT_EQ(get("a.test", 80, false), b);
    m_log.m_uncommonOptions.clear();

    m_pool.m_shortIdleHostFragment.setString(".storage.test");
    HttpConnectionRc* s = keep(get("acct.storage.test", 443, true));
    g_now += 20001;
    EXPECT_NE(get("acct.storage.test", 443, true), s);

    // A counter that wrapped restarts the idle time.
    HttpConnectionRc* w = get("w.test", 80, false);
    g_now = 5;
    EXPECT_EQ(get("w.test", 80, false), w);
}

TEST_F(PoolTest, DigestAnswersAreNotReplayed) {
    HttpConnectionRc* a = get("a.test", 80, false);
    a->m_pendingAuth.setString("Digest username=\"u\"");
    get("a.test", 80, false);
    EXPECT_EQ(a->m_pendingAuth.getSize(), 0u);
    a->m_pendingAuth.setString("NTLM TlRMTVNTUAAB");
    get("a.test", 80, false);
    EXPECT_STREQ(a->m_pendingAuth.getString(), "NTLM TlRMTVNTUAAB");
}

TEST_F(PoolTest, KeepsSixteenTlsSessionsOldestFirst) {
    HttpConnectionRc* c = get("x.test", 443, true);
    for (int i = 1; i <= 17; ++i) {
        c->m_tlsSession.reset(new FakeSession(i));
        c->m_host.setString(i == 5 || i == 9 ? "two.test" : "x.test");
        m_pool.saveTlsSessionInfo(*c, m_log);
        EXPECT_EQ(c->m_tlsSession, nullptr);
    }
    EXPECT_EQ(m_pool.numTlsSessions(), 16);  // session 1 was pushed out
    EXPECT_EQ(sessionId(m_pool.grabRecentTlsSession(StringBuffer("x.test"), m_log)), 2);
    EXPECT_EQ(sessionId(m_pool.grabRecentTlsSession(StringBuffer("TWO.test"), m_log)), 5);
    EXPECT_EQ(sessionId(m_pool.grabRecentTlsSession(StringBuffer("two.test"), m_log)), 9);
    EXPECT_EQ(sessionId(m_pool.grabRecentTlsSession(StringBuffer("two.test"), m_log)), -1);
    m_pool.removeAllTlsSessions(m_log);
    EXPECT_EQ(m_pool.numTlsSessions(), 0);
}

TEST_F(PoolTest, ANewTlsConnectionResumesAClosedOnesSession) {
    HttpConnectionRc* c = get("r.test", 443, true);
    c->m_tlsSession.reset(new FakeSession(42));
    m_pool.removeAllHttpConnections(true, nullptr, m_log);
    EXPECT_EQ(m_pool.numConnections(), 0);
    EXPECT_EQ(m_pool.numTlsSessions(), 1);
    // A plain connection takes none.
    EXPECT_EQ(get("r.test", 80, false)->m_tlsSession, nullptr);
    EXPECT_EQ(sessionId(get("r.test", 443, true)->m_tlsSession), 42);
    EXPECT_EQ(m_pool.numTlsSessions(), 0);
}

TEST_F(PoolTest, ProxyIsPartOfTheKeyAndOfTheDomainClose) {
    HttpConnectionRc* direct = get("a.test", 80, false);
    m_proxy.setProxyHostnameAndPort("proxy.test:3128");
    HttpConnectionRc* viaProxy = get("a.test", 80, false);
    EXPECT_NE(viaProxy, direct);
    EXPECT_STREQ(viaProxy->m_proxyHost.getString(), "proxy.test");
    get("b.test", 80, false);
    // Through a proxy the connection to the proxy goes, whatever it served.
    m_pool.closeConnectionForDomain(StringBuffer("b.test"), m_proxy, m_log);
    EXPECT_EQ(order(), "a.test:80 b.test:80");
    EXPECT_EQ(m_pool.connectionAt(0), direct);
    m_proxy.clearHttpProxy();
    m_pool.closeConnectionForDomain(StringBuffer("A.test"), m_proxy, m_log);
    EXPECT_EQ(order(), "b.test:80");
}

TEST_F(PoolTest, HandedOutConnectionsOutliveThePool) {
    auto* pool = new HttpConnPool();
    HttpConnectionRc* c = pool->findAddHttpConn(StringBuffer("a.test"), 80, false, false, m_control, m_proxy, m_log);
    ASSERT_NE(c, nullptr);
    delete pool;
    EXPECT_STREQ(c->m_host.getString(), "a.test");  // still ours (ASan would see a use after free)
    c->decRefCount();
}

TEST(HttpControl, FreshSettingsLogTheirDefaults) {
    HttpControl control;
    lvtest::RecordingLog log;
    control.logControlInfo(log);
    for (const char* line : {"AddHostHeader=1", "AllowGzip=1", "FollowRedirects=1", "MaxUrlLen=2000",
                             "ReadTimeoutMs=60000", "SaveCookies=1", "SendCookies=1", "UnavailableRetryWaitMs=2000"})
        EXPECT_NE(log.all().find(line), std::string::npos) << line << "\n" << log.all();
    ASSERT_EQ(control.m_defaultHeaders.getNumFields(), 1);
    StringBuffer accept;
    EXPECT_TRUE(control.m_defaultHeaders.getMimeFieldUtf8("Accept", accept));
    EXPECT_STREQ(accept.getString(), "*/*");

    // The password is stored encrypted and never logged.
    XString pw("s3cret-pass");
    control.setPasswordX(pw, log);
    control.m_login.setFromUtf8("me");
    control.logControlInfo(log);
    EXPECT_EQ(log.all().find("s3cret-pass"), std::string::npos);
    XString back;
    ASSERT_TRUE(control.getPasswordX(back, log));
    EXPECT_STREQ(back.getUtf8(), "s3cret-pass");

    CacheControl a, b;
    b.m_lmFactor = 50;
    b.m_ignoreOldExpires = true;
    a.CopyFrom(b);
    EXPECT_EQ(a.m_lmFactor, 50);
    EXPECT_FALSE(a.m_ignoreOldExpires);
}

}  // namespace
