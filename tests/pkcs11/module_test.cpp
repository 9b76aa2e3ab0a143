// Loading and initialising token modules as Debian ships them: what
// Discover reports against pkcs11-tool's own reading of the module, which
// file SharedLibPath loads, and the calls the module sees, logged by the
// pass-through module pkcs11-spy in front of the software token.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SpyFixture.h"
#include "TestPaths.h"

using namespace tokentest;

namespace {

std::string openscModule() {
    return loadable({"/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", "/usr/lib/i386-linux-gnu/opensc-pkcs11.so"});
}

std::string textAt(ClsJsonObject& json, const char* path) {
    LogNull quiet;
    StringBuffer sb;
    json.sbOfPathUtf8(path, sb, quiet);
    return sb.getString();
}

bool discover(ClsPkcs11& p11, const std::string& module, ClsJsonObject& json) {
    XString path;
    path.setFromUtf8(module.c_str());
    p11.put_SharedLibPath(path);
    return p11.Discover(false, json);
}

}  // namespace

// The module's version, maker and description as pkcs11-tool reads them,
// for a module whose library major version is 0 (OpenSC) and one whose is
// not (SoftHSM).
TEST(Pkcs11Module, DiscoverReadsTheInfoBlockAsPkcs11ToolDoes) {
    REQUIRE_TOKEN();
    std::vector<std::string> modules = {token().module};
    const std::string opensc = openscModule();
    if (!opensc.empty()) modules.push_back(opensc);
    for (const std::string& module : modules) {
        SCOPED_TRACE(module);
        // Its status is 1 for a module with no slot; the block is printed first.
        const ToolResult tool = runTool("pkcs11-tool --module " + lvtest::toolModule(module) + " -I 2>&1");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(tool.out, m, std::regex(R"(Cryptoki version (\d+)\.(\d+))"))) << tool.out;
        const int cryptokiMajor = std::stoi(m[1]), cryptokiMinor = std::stoi(m[2]);
        ASSERT_TRUE(std::regex_search(tool.out, m, std::regex(R"(Manufacturer +(.*)\n)"))) << tool.out;
        const std::string manufacturer = m[1];
        ASSERT_TRUE(std::regex_search(tool.out, m, std::regex(R"(Library +(.*) \(ver (\d+)\.(\d+)\))"))) << tool.out;
        const std::string description = m[1];
        const int libMajor = std::stoi(m[2]), libMinor = std::stoi(m[3]);

        Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
        Owned<ClsJsonObject> json = make<ClsJsonObject>();
        ASSERT_TRUE(discover(*p11, module, *json)) << lastError(*p11);
        LogNull quiet;
        EXPECT_EQ(json->intOf("cryptokiVersion.major", quiet), cryptokiMajor);
        EXPECT_EQ(json->intOf("cryptokiVersion.minor", quiet), cryptokiMinor);
        EXPECT_EQ(textAt(*json, "manufacturerID"), manufacturer);
        EXPECT_EQ(textAt(*json, "libraryDescription"), description);
        EXPECT_EQ(json->intOf("libraryVersion.major", quiet), libMajor);
        EXPECT_EQ(json->intOf("libraryVersion.minor", quiet), libMinor);
    }
}

// A path with a directory is that file only: a file of its base name in the
// current directory, and the same name on the loader's search path, are not
// taken in its place. A bare name is the loader's to find.
TEST(Pkcs11Module, SharedLibPathLoadsExactlyWhatItNames) {
    REQUIRE_SPY(spy);
    TempDir cwd;
    ASSERT_TRUE(cwd.write("pkcs11-spy.so", ""));
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    struct Case {
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {"/nope/dir/pkcs11-spy.so", false},
        {spy.module, true},
        {"pkcs11-spy.so", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        unlink(spy.logFile.c_str());
        Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
        Owned<ClsJsonObject> json = make<ClsJsonObject>();
        EXPECT_EQ(discover(*p11, c.path, *json), c.loads) << lastError(*p11);
        const std::vector<std::string> calls = spyCalls(spy.read());
        EXPECT_EQ(count(calls, "C_Initialize"), c.loads ? 1u : 0u);
        if (c.loads) {
            EXPECT_EQ(textAt(*json, "manufacturerID"), "SoftHSM");
        }
    }
    ASSERT_EQ(chdir(before), 0);
}

// Switching modules with a session open closes the session and finalises
// the module before it goes; each load initialises once, with the system's
// locking allowed, and a module stays loaded while SharedLibPath names it.
TEST(Pkcs11Module, SwitchingModulesClosesAndFinalisesTheOldOne) {
    REQUIRE_SPY(spy);
    Owned<ClsPkcs11> p11 = openToken(true, spy.module);
    ASSERT_TRUE(p11->hasOpenSession());
    ASSERT_TRUE(p11->FindAllCerts()) << lastError(*p11);
    EXPECT_GT(p11->get_NumCerts(), 0);
    Owned<ClsJsonObject> json = make<ClsJsonObject>();
    ASSERT_TRUE(discover(*p11, spy.module, *json)) << lastError(*p11);

    ASSERT_TRUE(discover(*p11, token().module, *json)) << lastError(*p11);
    EXPECT_FALSE(p11->hasOpenSession());
    EXPECT_FALSE(p11->userLoggedIn());
    EXPECT_EQ(p11->get_NumCerts(), 0);
    std::vector<std::string> calls = spyCalls(spy.read());
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "C_CloseSession");
    EXPECT_EQ(calls.back(), "C_Finalize");
    EXPECT_EQ(count(calls, "C_Initialize"), 1u);

    ASSERT_TRUE(discover(*p11, spy.module, *json)) << lastError(*p11);
    const std::string log = spy.read();
    calls = spyCalls(log);
    EXPECT_EQ(count(calls, "C_Initialize"), 2u);
    EXPECT_EQ(log.find("pInitArgs = (nil)"), std::string::npos);
    EXPECT_NE(log.find("CKF_OS_LOCKING_OK"), std::string::npos) << log;
}

// A JSON PIN with no PIN for the user's role fails without logging in.
TEST(Pkcs11Module, JsonPinWithoutTheUsersRoleDoesNotLogIn) {
    REQUIRE_SPY(spy);
    Owned<ClsPkcs11> p11 = openToken(false, spy.module);
    XString pin;
    pin.setFromUtf8("{\"auditor\":\"1234\"}");
    EXPECT_FALSE(p11->Login(1, pin));
    EXPECT_FALSE(p11->userLoggedIn());
    EXPECT_NE(lastError(*p11).find("no PIN for the role"), std::string::npos) << lastError(*p11);
    EXPECT_EQ(count(spyCalls(spy.read()), "C_Login"), 0u);
    pin.setFromUtf8("{\"user\":\"1234\"}");
    EXPECT_TRUE(p11->Login(1, pin)) << lastError(*p11);
    EXPECT_EQ(count(spyCalls(spy.read()), "C_Login"), 1u);
}

// A slot the module cannot describe is logged and left out; the others are
// listed and Discover succeeds, also when that slot is the last one asked.
TEST(Pkcs11Module, DiscoverListsTheSlotsThatCanBeRead) {
    REQUIRE_TOKEN();
    LogNull quiet;
    Owned<ClsJsonObject> json = make<ClsJsonObject>();
    {
        Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
        ASSERT_TRUE(discover(*p11, token().module, *json)) << lastError(*p11);
    }
    const int n = json->sizeOfArray("slot", quiet);
    ASSERT_GE(n, 2) << "the token's module lists its free slot too";
    const std::string lastSlot = std::to_string(json->intOf(("slot[" + std::to_string(n - 1) + "].id").c_str(), quiet));
    setenv("LV_SHIM_MODULE", token().module.c_str(), 1);
    setenv("LV_SHIM_FAIL_SLOT", lastSlot.c_str(), 1);
    Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
    const bool ok = discover(*p11, LV_TOKEN_SHIM, *json);
    unsetenv("LV_SHIM_FAIL_SLOT");
    ASSERT_TRUE(ok) << lastError(*p11);
    EXPECT_EQ(json->sizeOfArray("slot", quiet), n - 1);
    EXPECT_NE(lastError(*p11).find("C_GetSlotInfo failed."), std::string::npos);
    EXPECT_NE(lumvekSlot(*p11), -1);
}
