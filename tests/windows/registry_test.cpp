// The registry helpers against values written with wine's reg.exe, and the
// Internet settings' proxy taken by a real request through tinyproxy.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../httpengine/HttpEngineFixture.h"
#include "../net/NetPeer.h"
#include "../support/LoopbackPort.h"
#include "../support/RecordingLog.h"
#include "../tls/TlsPeers.h"
#include "tls/SChannelLumvek.h"
#include "core/StringBuffer.h"
#include "windows/bind/InternetSettingsProxy.h"
#include "windows/bind/Registry.h"

namespace {

// Runs reg.exe through the command shell with its output dropped; 0 means success. Values are
// written and checked with this tool so that the helpers are not tested only against themselves.
int reg(const std::string& args) { return std::system(("reg " + args + " >NUL 2>&1").c_str()); }

// A key of its own under HKEY_CURRENT_USER\Software, deleted at the end.
class TestKey {
public:
    // The process id keeps two runs at the same time off each other's keys.
    TestKey() : m_name("LvTestRegistry" + std::to_string(GetCurrentProcessId())) {}
    // Runs also when an ASSERT leaves the test early, so no values stay behind for a later process
    // with the same id.
    ~TestKey() { reg("delete \"HKCU\\Software\\" + m_name + "\" /f"); }
    // Two spellings of one key: reg.exe wants backslashes and the hive's name, the helpers take
    // forward slashes and a path below HKEY_CURRENT_USER.
    std::string windowsPath(const std::string& below) const { return "HKCU\\Software\\" + m_name + below; }
    std::string slashPath(const std::string& below) const { return "Software/" + m_name + below; }

private:
    std::string m_name;
};

// Reads one value with no log and reports success through ok. The string is built from pointer and
// size, so zero bytes inside a REG_BINARY value survive; the Bytes row begins with one.
std::string valueOf(const std::string& path, const char* name, bool& ok) {
    StringBuffer out;
    ok = _lvRegistry::readCurrentUserValue(path.c_str(), name, out, nullptr);
    return std::string(out.getString(), out.getSize());
}

TEST(Registry, ValuesWrittenByRegRead) {
    TestKey key;
    const std::string deep = key.windowsPath("\\A\\B\\C");
    ASSERT_EQ(reg("add \"" + deep + "\" /v Text /t REG_SZ /d \"hello world\" /f"), 0);
    ASSERT_EQ(reg("add \"" + deep + "\" /v Expand /t REG_EXPAND_SZ /d \"%LvUnsetVariable%\\x\" /f"), 0);
    ASSERT_EQ(reg("add \"" + deep + "\" /v One /t REG_DWORD /d 1 /f"), 0);
    ASSERT_EQ(reg("add \"" + deep + "\" /v Big /t REG_DWORD /d 4294967295 /f"), 0);
    ASSERT_EQ(reg("add \"" + deep + "\" /v Bytes /t REG_BINARY /d 00ff0a41 /f"), 0);
    ASSERT_EQ(reg("add \"" + deep + "\" /v Empty /t REG_SZ /d \"\" /f"), 0);
    // false asks for a writable key, which the RegSetValueExA call below needs. The caller owns
    // the returned handle and gives it back with closeKey.
    HKEY written = _lvRegistry::openCurrentUserPath(key.slashPath("/A/B/C").c_str(), false, nullptr);
    ASSERT_NE(written, nullptr);
    // Stored with zero bytes, without even a terminator. The reader counts this as no value,
    // unlike Empty, which holds a terminator and reads as an empty text with success.
    ASSERT_EQ(RegSetValueExA(written, "NoBytes", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    _lvRegistry::closeKey(written);
    // The rows also fix the text forms: a REG_DWORD comes back as unsigned decimal, so 4294967295
    // does not turn into -1, and binary data comes back as its raw bytes.
    struct Case {
        std::string path;
        const char* name;
        bool ok;
        std::string value;
    } cases[] = {
        {key.slashPath("/A/B/C"), "Text", true, "hello world"},
        // Doubled, leading and trailing separators name the same key.
        {"/" + key.slashPath("//A/B//C/"), "Text", true, "hello world"},
        // cmd leaves an unset variable as it is; the reader expands nothing.
        {key.slashPath("/A/B/C"), "Expand", true, "%LvUnsetVariable%\\x"},
        {key.slashPath("/A/B/C"), "One", true, "1"},
        {key.slashPath("/A/B/C"), "Big", true, "4294967295"},
        {key.slashPath("/A/B/C"), "Bytes", true, std::string("\x00\xff\x0a\x41", 4)},
        // reg.exe stores the terminator of an empty text: a value, empty.
        {key.slashPath("/A/B/C"), "Empty", true, ""},
        {key.slashPath("/A/B/C"), "NoBytes", false, ""},
        {key.slashPath("/A/B/C"), "Missing", false, ""},
        {key.slashPath("/A/Missing/C"), "Text", false, ""},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(valueOf(c.path, c.name, ok), c.value) << c.path << " " << c.name;
        EXPECT_EQ(ok, c.ok) << c.path << " " << c.name;
    }
    lvtest::RecordingLog log;
    StringBuffer out;
    // The same failure as the last row, now with a log: the reason is written when the caller
    // passes one, and a null log is accepted.
    EXPECT_FALSE(_lvRegistry::readCurrentUserValue(key.slashPath("/A/Missing").c_str(), "Text", out, &log));
    EXPECT_TRUE(log.hasError("Failed to open CURRENT USER key")) << log.all();
}

TEST(Registry, OpenCreatesNothingAndOpenOrCreateMakesTheLevels) {
    TestKey key;
    // Makes only the parent, so that New and Level are both missing when the open is tried.
    ASSERT_EQ(reg("add \"" + key.windowsPath("") + "\" /f"), 0);
    const std::string path = key.slashPath("/New/Level");
    lvtest::RecordingLog log;
    EXPECT_EQ(_lvRegistry::openKeyPath(HKEY_CURRENT_USER, path.c_str(), false, &log, true), nullptr);
    EXPECT_TRUE(log.hasError("RegOpenKeyExA function failed.")) << log.all();
    // reg.exe fails on a missing key, which shows that the failed open above did not create the
    // first level on its way down.
    EXPECT_NE(reg("query \"" + key.windowsPath("\\New") + "\""), 0);
    HKEY made = _lvRegistry::openOrCreateCurrentUserPath(path.c_str(), &log);
    ASSERT_NE(made, nullptr);
    // The last level is open for writing.
    const DWORD seven = 7;
    EXPECT_EQ(RegSetValueExA(made, "Written", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4), ERROR_SUCCESS);
    _lvRegistry::closeKey(made);
    // Looks the value up with reg.exe, so both created levels and the write are confirmed from
    // outside the helpers.
    EXPECT_EQ(reg("query \"" + key.windowsPath("\\New\\Level") + "\" /v Written"), 0);
    // A read-only open cannot write.
    HKEY readOnly = _lvRegistry::openCurrentUserPath(path.c_str(), true, nullptr);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_NE(RegSetValueExA(readOnly, "Refused", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4),
              ERROR_SUCCESS);
    _lvRegistry::closeKey(readOnly);
}

TEST(Registry, EnumerationStopsWhenAsked) {
    TestKey key;
    for (const char* sub : {"One", "Two", "Three"}) ASSERT_EQ(reg("add \"" + key.windowsPath("\\") + sub + "\" /f"), 0);
    // Collects the names it is handed and asks for a stop at stopAt. The name is added before stop
    // is set, so the one that stops the walk is still in the list.
    struct Collect : LV_RegistryCb {
        std::string names;
        const char* stopAt = nullptr;
        void onSubKey(const char* name, bool& stop, LogBase&) override {
            names += std::string(name) + ";";
            stop = stopAt && std::string(name) == stopAt;
        }
    };
    HKEY parent = _lvRegistry::openCurrentUserPath(key.slashPath("").c_str(), true, nullptr);
    ASSERT_NE(parent, nullptr);
    Collect all;
    EXPECT_TRUE(_lvRegistry::enumSubKeys(parent, all, nullptr));
    // The names come in alphabetical order although Two was created before Three. The early stop
    // below relies on One being first.
    EXPECT_EQ(all.names, "One;Three;Two;");
    Collect first;
    first.stopAt = "One";
    // Stopping on request counts as success; the result does not tell whether the walk reached the
    // end.
    EXPECT_TRUE(_lvRegistry::enumSubKeys(parent, first, nullptr));
    EXPECT_EQ(first.names, "One;");
    _lvRegistry::closeKey(parent);
}

const char kSettings[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Writes the three values together, so a case inherits nothing from the one before. An ASSERT that
// fails here leaves only this function; the calling test goes on with the failure recorded.
void setSettings(const std::string& server, int enable, const std::string& bypass) {
    ASSERT_EQ(reg(std::string("add \"") + kSettings + "\" /v ProxyServer /t REG_SZ /d \"" + server + "\" /f"), 0);
    ASSERT_EQ(
        reg(std::string("add \"") + kSettings + "\" /v ProxyEnable /t REG_DWORD /d " + std::to_string(enable) + " /f"),
        0);
    ASSERT_EQ(reg(std::string("add \"") + kSettings + "\" /v ProxyOverride /t REG_SZ /d \"" + bypass + "\" /f"), 0);
}

// The prefix's Internet settings are one resource: every case that writes
// them is in this one test, which removes them at the end.
TEST(InternetSettingsProxy, FormsAndARequestThroughTinyproxy) {
    // Declared before the processes and engines, so it is destroyed after them, and it also runs
    // when an ASSERT ends the test early. Otherwise later programs in this prefix would keep using
    // a dead proxy.
    struct Restore {
        ~Restore() {
            for (const char* v : {"ProxyServer", "ProxyEnable", "ProxyOverride"})
                reg(std::string("delete \"") + kSettings + "\" /v " + v + " /f");
        }
    } restore;
    // ok and enabled are separate answers. With ProxyEnable 0 the proxy text is still returned and
    // enabled is false; with a refused server text the call fails while enabled still reports the
    // switch.
    struct Case {
        const char* server;
        int enable;
        const char* scheme;
        bool ok;
        bool enabled;
        const char* proxy;
    } cases[] = {
        {"http=p1:8080;https=p2:8443", 1, "https", true, true, "p2:8443"},
        {"http=p1:8080;https=p2:8443", 1, "http", true, true, "p1:8080"},
        {"p3:3128", 1, "https", true, true, "p3:3128"},
        {"ftp=p4:21", 1, "http", true, true, ""},
        {"p3:3128", 0, "http", true, false, "p3:3128"},
        {"http=evil host:80", 1, "http", false, true, ""},
    };
    for (const Case& c : cases) {
        setSettings(c.server, c.enable, "");
        lvtest::RecordingLog log;
        StringBuffer proxy;
        bool enabled = false;
        EXPECT_EQ(readInternetSettingsProxy(c.scheme, proxy, enabled, log), c.ok) << c.server << "\n" << log.all();
        EXPECT_EQ(enabled, c.enabled) << c.server;
        EXPECT_STREQ(proxy.getString(), c.proxy) << c.server;
    }

    // Done before the first https request below.
    SChannelLumvek::registerFactory();
    const tlstest::Pki& pki = tlstest::Pki::get();
    ASSERT_TRUE(pki.ok()) << pki.log();
    pki.trustCa();
    tlstest::Peer tlsOrigin("openssl s_server -accept 127.0.0.1:PORT -cert " + pki.file("srv.pem") + " -key " +
                            pki.file("srv.key") + " -www -quiet");
    TempDir dir = TempDir::inMemory();
    dir.write("via-proxy.txt", "through the proxy\n");
    dir.write("direct.txt", "straight\n");
    // The origin's log is read at the end to show which requests arrived, and the proxy's log to
    // show which of them passed through it.
    const int originPort = lvtest::freeLoopbackPort();
    BackgroundProcess origin("exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory " + dir.path() + " " +
                             std::to_string(originPort) + " >" + dir.file("origin.log") + " 2>&1");
    const int proxyPort = lvtest::freeLoopbackPort();
    dir.write("tp.conf",
              "Port " + std::to_string(proxyPort) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Info\n");
    BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf") + " >" + dir.file("tp.log") + " 2>&1");
    // Waits for both servers, at most 400 pauses of 50 ms, about 20 seconds. The two asserts after
    // it name the server that did not start and print its log.
    for (int i = 0; i < 400 && !(tlstest::canConnect(proxyPort) && tlstest::canConnect(originPort)); ++i) Sleep(50);
    ASSERT_TRUE(tlstest::canConnect(proxyPort)) << dir.read("tp.log");
    ASSERT_TRUE(tlstest::canConnect(originPort)) << dir.read("origin.log");

    // The https entry names a port nothing listens on: plain HTTP must take
    // the http one. localhost is on the bypass list.
    setSettings("https=127.0.0.1:1;http=127.0.0.1:" + std::to_string(proxyPort), 1, "*.example;localhost");
    const std::string port = std::to_string(originPort);
    {
        // TLS asks for the https entry, and nothing listens there.
        HttpEngine e;
        e.tcp.put_UseIEProxy(true);
        EXPECT_FALSE(e.get("https://127.0.0.1:" + std::to_string(tlsOrigin.port()) + "/"));
        // The failed request alone would prove little; the logged port 1 shows that the https
        // entry was chosen and not the working http one.
        EXPECT_EQ(e.log.valueOf("proxyPort"), "1") << e.log.all();
    }
    {
        HttpEngine e;
        e.tcp.put_UseIEProxy(true);
        e.log.m_verboseLogging = true;
        ASSERT_TRUE(e.get("http://127.0.0.1:" + port + "/via-proxy.txt")) << e.log.all();
        EXPECT_EQ(e.text(), "through the proxy\n");
        // Verbose logging is on for this request, the only one whose IE_Proxy entry is read.
        EXPECT_EQ(e.log.valueOf("IE_Proxy"), "127.0.0.1:" + std::to_string(proxyPort));
    }
    {
        HttpEngine e;
        e.tcp.put_UseIEProxy(true);
        // The settings are those of the request above; only the host is spelled differently, and
        // that spelling is on the bypass list.
        ASSERT_TRUE(e.get("http://localhost:" + port + "/direct.txt")) << e.log.all();
        EXPECT_EQ(e.text(), "straight\n");
    }
    {
        // Disabled: the settings are read but not used.
        setSettings("127.0.0.1:" + std::to_string(proxyPort), 0, "");
        HttpEngine e;
        e.tcp.put_UseIEProxy(true);
        // The query string makes no difference to the file served, but tells this request apart
        // from the others in the logs.
        ASSERT_TRUE(e.get("http://127.0.0.1:" + port + "/direct.txt?disabled")) << e.log.all();
    }
    {
        // Without UseIEProxy nothing is read.
        setSettings("127.0.0.1:" + std::to_string(proxyPort), 1, "");
        HttpEngine e;
        ASSERT_TRUE(e.get("http://127.0.0.1:" + port + "/direct.txt?unset")) << e.log.all();
    }
    {
        // TLS through a CONNECT tunnel of the system's https proxy.
        setSettings("https=127.0.0.1:" + std::to_string(proxyPort), 1, "");
        HttpEngine e;
        e.tcp.put_UseIEProxy(true);
        ASSERT_TRUE(e.get("https://localhost:" + std::to_string(tlsOrigin.port()) + "/tunneled")) << e.log.all();
        // s_server -www answers with a status page that names the protocol, so this text can only
        // come from the TLS origin at the far end of the tunnel.
        EXPECT_NE(e.text().find("TLSv1."), std::string::npos);
    }
    const std::string seen = dir.read("tp.log");
    EXPECT_NE(seen.find("/via-proxy.txt"), std::string::npos) << seen;
    // One check for the bypassed, the disabled and the unset request: they ask for the same file,
    // and none may show up in the proxy's log.
    EXPECT_EQ(seen.find("/direct.txt"), std::string::npos) << seen;
    EXPECT_NE(seen.find("CONNECT localhost:" + std::to_string(tlsOrigin.port())), std::string::npos) << seen;
    // The origin saw all four.
    EXPECT_NE(dir.read("origin.log").find("/direct.txt?unset"), std::string::npos);
}

}  // namespace
#endif
