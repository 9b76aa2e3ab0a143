// Settings discovery against real servers. The profiles name the ports 21
// and 990, so that test runs itself again inside a network namespace of
// its own, where those ports are free; socat relays them to vsftpd and
// records the clear-text traffic, which must never hold a password sent
// to a server that offers TLS. The proxy search runs against a small FTP
// proxy double that accepts one login method.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Vsftpd.h"
#include "ftp/ClsFtp2.h"
#include "tls/SChannelLumvek.h"

using ftptest::Vsftpd;

namespace {

struct Text : XString {
    explicit Text(const std::string& s) { appendUtf8(s.c_str()); }
};

struct Discovery {
    explicit Discovery(const std::string& host) {
        SChannelLumvek::registerFactory();
        ftp = ClsFtp2::createNewCls();
        Text h(host), user("lvtest"), password("lvpass");
        ftp->put_Hostname(h);
        ftp->put_Username(user);
        ftp->put_Password(password);
    }
    ~Discovery() { ftp->deleteSelf(); }
    std::string report() {
        XString out;
        EXPECT_TRUE(ftp->DetermineSettings(out, nullptr));
        return out.getUtf8();
    }
    // The run's log, shown when a report differs: it says which step of
    // which profile failed.
    std::string log() {
        XString text;
        ftp->get_LastErrorText(text);
        return text.getUtf8();
    }
    ClsFtp2* ftp;
};

// socat on a fixed port of the private namespace, its clear traffic in log.
struct Relay {
    Relay(int listenPort, int targetPort, const std::string& log)
        : peer("socat -v TCP-LISTEN:" + std::to_string(listenPort) +
                   ",bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:" + std::to_string(targetPort) + " 2>>'" + log + "'",
               false) {
        for (int i = 0; i < 200 && !tlstest::canConnect(listenPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tlstest::Peer peer;
};

std::string row(const char* tag, bool ok) { return std::string(tag) + (ok ? "Success" : "Failed") + "</result>\r\n"; }

const char* const kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FtpSettingsReport>\r\n";
const char* const kTail = "</FtpSettingsReport>\r\n";
const char* const kP1 = "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\">";
const char* const kP2 = "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\" useHostAddr=\"true\">";
const char* const kP3 = "<result port=\"21\" mode=\"active\" connectType=\"nonsecure\">";
const char* const kP4 = "<result port=\"21\" mode=\"passive\" connectType=\"auth tls\" ccc=\"false\">";
const char* const kP5 = "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"false\">";
const char* const kP6 = "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\">";
const char* const kP7 = "<result port=\"990\" mode=\"active\" connectType=\"implicit ssl\">";
const char* const kP8 = "<result port=\"21\" mode=\"passive\" connectType=\"auth ssl\">";
const char* const kP9 = "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\">";
const char* const kP10 = "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"true\">";
const char* const kP11 = "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\" ccc=\"true\">";
const char* const kP12 = "<result port=\"21\" mode=\"passive\" connectType=\"implicit ssl\">";
const char* const kP13 = "<result port=\"21\" mode=\"active\" connectType=\"implicit ssl\">";
const char* const kP14 = "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\" useEpsv=\"0\">";

}  // namespace

TEST(FtpDiscover, SettingsReportRowByRow) {
    if (!getenv("LV_FTP_NETNS")) {
        if (access("/usr/sbin/vsftpd", X_OK) != 0 || !ftptest::ensureTestAccount())
            GTEST_SKIP() << "vsftpd is not installed";
        if (runTool("unshare --net true 2>/dev/null").status != 0) GTEST_SKIP() << "no network namespaces";
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const ToolResult r = runTool("unshare --net sh -c 'ip link set lo up && LV_FTP_NETNS=1 exec " +
                                     std::string(self) + " --gtest_filter=FtpDiscover.SettingsReportRowByRow' 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return;
    }
    TempDir work;
    const std::string relayLog = work.file("relay.log");
    ASSERT_TRUE(tlstest::Pki::get().ok()) << tlstest::Pki::get().log();
    tlstest::Pki::get().trustCa();

    {
        // TLS offered on both ports: the clear profiles send no password.
        Vsftpd explicitServer(false), implicitServer(true);
        Relay r21(21, explicitServer.port(), relayLog), r990(990, implicitServer.port(), relayLog);
        Discovery d("localhost");
        ClsFtp2& f = *d.ftp;
        f.put_KeepSessionLog(true);
        f.put_Port(explicitServer.port());
        ASSERT_TRUE(f.Connect(nullptr));
        f.Disconnect(nullptr);
        XString before, after;
        f.get_SessionLog(before);
        f.put_Port(2121);
        f.put_Passive(false);
        f.put_AutoFix(true);
        f.put_ReadTimeout(30);
        EXPECT_EQ(d.report(), std::string(kHead) + row(kP1, false) + row(kP2, false) + row(kP3, false) +
                                  row(kP4, true) + row(kP5, true) + row(kP6, true) + row(kP7, true) + row(kP8, true) +
                                  row(kP9, true) + row(kP10, false) + row(kP11, false) + kTail)
            << d.log();
        EXPECT_EQ(f.get_Port(), 2121);
        EXPECT_FALSE(f.get_Passive());
        EXPECT_TRUE(f.get_AutoFix());
        EXPECT_EQ(f.get_ReadTimeout(), 30);
        f.get_SessionLog(after);
        EXPECT_STREQ(after.getUtf8(), before.getUtf8());
        EXPECT_FALSE(f.get_IsConnected());
    }
    {
        // Through tinyproxy: the same servers by CONNECT, passive forced.
        Vsftpd explicitServer(false), implicitServer(true);
        Relay r21(21, explicitServer.port(), relayLog), r990(990, implicitServer.port(), relayLog);
        const int proxyPort = lvtest::freeLoopbackPort();
        TempDir logs = TempDir::inMemory();
        work.write("tp.conf", "Port " + std::to_string(proxyPort) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile \"" +
                                  logs.file("tp.log") + "\"\nLogLevel Connect\n");
        tlstest::Peer proxy("tinyproxy -d -c " + work.file("tp.conf"), false);
        for (int i = 0; i < 200 && !tlstest::canConnect(proxyPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Discovery d("localhost");
        Text proxyHost("127.0.0.1");
        d.ftp->put_HttpProxyHostname(proxyHost);
        d.ftp->put_HttpProxyPort(proxyPort);
        d.ftp->put_Passive(false);
        EXPECT_EQ(d.report(), std::string(kHead) + row(kP1, false) + row(kP2, false) + row(kP3, false) +
                                  row(kP4, true) + row(kP5, true) + row(kP6, true) + row(kP7, true) + row(kP8, true) +
                                  row(kP9, true) + row(kP10, false) + row(kP11, false) + kTail)
            << d.log() << "\ntinyproxy's log:\n"
            << logs.read("tp.log");
        EXPECT_FALSE(d.ftp->get_Passive()) << "the caller's active mode comes back";
        EXPECT_NE(runTool("grep -c 'CONNECT' '" + logs.file("tp.log") + "'").out, "0\n") << "the proxy was not used";
    }
    EXPECT_EQ(runTool("grep -c 'PASS lvpass' '" + relayLog + "'").out, "0\n") << "a password went out in clear";

    {
        // No TLS at all: the clear profiles log in; nothing on 990.
        Vsftpd plainServer(false, "srv", "ssl_enable=NO\n");
        Relay r21(21, plainServer.port(), relayLog);
        Discovery d("127.0.0.1");
        EXPECT_EQ(d.report(), std::string(kHead) + row(kP1, true) + row(kP3, true) + row(kP4, false) + row(kP5, false) +
                                  row(kP6, false) + row(kP7, false) + row(kP8, false) + row(kP9, false) +
                                  row(kP10, false) + row(kP11, false) + row(kP12, false) + row(kP13, false) + kTail)
            << d.log();
    }
    EXPECT_NE(runTool("grep -c 'PASS lvpass' '" + relayLog + "'").out, "0\n") << "the relay saw no clear login";

    // Nothing answers on this address: every profile is tried and fails.
    Discovery none("127.0.0.2");
    none.ftp->put_UseEpsv(true);
    EXPECT_EQ(none.report(), std::string(kHead) + row(kP1, false) + row(kP2, false) + row(kP3, false) +
                                 row(kP4, false) + row(kP5, false) + row(kP6, false) + row(kP7, false) +
                                 row(kP8, false) + row(kP9, false) + row(kP10, false) + row(kP11, false) +
                                 row(kP12, false) + row(kP13, false) + row(kP14, false) + kTail);
    EXPECT_FALSE(none.ftp->get_UseEpsv());
}

namespace {

// An FTP proxy's login dialogue: proxy account "puser"/"ppass", then, for
// method 1 only, "SITE <host>" and the server account. Any USER that
// names a host with '@' is refused, as is everything in "refuse" mode.
constexpr const char* kProxyDouble = R"PY(
import socketserver, sys
mode = sys.argv[2]
class Proxy(socketserver.StreamRequestHandler):
    def say(self, line):
        self.wfile.write((line + '\r\n').encode())
    def handle(self):
        self.say('220 proxy ready')
        state, user = 'start', ''
        for raw in self.rfile:
            line = raw.decode().rstrip('\r\n')
            cmd, _, arg = line.partition(' ')
            cmd = cmd.upper()
            if cmd == 'QUIT':
                self.say('221 bye'); return
            if mode == 'refuse' or (cmd == 'USER' and '@' in arg):
                self.say('530 refused'); continue
            if cmd == 'USER':
                user = arg; self.say('331 password'); continue
            if cmd == 'PASS':
                if state == 'start' and user == 'puser' and arg == 'ppass':
                    state = 'proxy'; self.say('230 proxy login')
                elif state == 'site' and user == 'lvtest' and arg == 'lvpass':
                    state = 'in'; self.say('230 logged in')
                else:
                    self.say('530 refused')
                continue
            if cmd == 'SITE' and state == 'proxy' and arg == '127.0.0.1':
                state = 'site'; self.say('200 connected'); continue
            if cmd == 'TYPE' and state == 'in':
                self.say('200 type'); continue
            self.say('500 no')
class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
Server(('127.0.0.1', int(sys.argv[1])), Proxy).serve_forever()
)PY";

struct ProxyDouble {
    explicit ProxyDouble(const char* mode) {
        dir.write("proxy.py", kProxyDouble);
        peer.reset(new tlstest::Peer("/usr/bin/python3 " + dir.file("proxy.py") + " PORT " + mode));
    }
    TempDir dir;
    std::unique_ptr<tlstest::Peer> peer;
};

void aimAtProxy(ClsFtp2& f, int proxyPort) {
    Text proxyHost("127.0.0.1"), proxyUser("puser"), proxyPassword("ppass");
    f.put_ProxyHostname(proxyHost);
    f.put_ProxyPort(proxyPort);
    f.put_ProxyUsername(proxyUser);
    f.put_ProxyPassword(proxyPassword);
}

}  // namespace

TEST(FtpDiscover, ProxyMethodSearch) {
    ProxyDouble methodOne("accept"), refusing("refuse");
    Discovery d("127.0.0.1");
    ClsFtp2& f = *d.ftp;
    f.put_ConnectTimeoutMs(15000);
    f.put_IdleTimeoutMs(15000);

    aimAtProxy(f, methodOne.peer->port());
    EXPECT_EQ(f.DetermineProxyMethod(nullptr), 1);
    EXPECT_EQ(f.get_ProxyMethod(), 1);
    XString log;
    f.get_LastErrorText(log);
    const std::string text = log.getUtf8();
    EXPECT_NE(text.find("ProxyMethod_3"), std::string::npos);
    EXPECT_EQ(text.find("ProxyMethod_2"), std::string::npos);
    EXPECT_EQ(text.find("ppass"), std::string::npos) << "the proxy password reached the log";

    aimAtProxy(f, refusing.peer->port());
    EXPECT_EQ(f.DetermineProxyMethod(nullptr), 0);
    EXPECT_EQ(f.get_ProxyMethod(), 8);

    aimAtProxy(f, lvtest::freeLoopbackPort());
    EXPECT_EQ(f.DetermineProxyMethod(nullptr), -1);
    EXPECT_EQ(f.get_ProxyMethod(), 3);

    // The next call starts a log of its own again.
    XString dir;
    f.GetCurrentRemoteDir(dir, nullptr);
    f.get_LastErrorText(log);
    EXPECT_EQ(std::string(log.getUtf8()).find("DetermineProxyMethod"), std::string::npos);
}
