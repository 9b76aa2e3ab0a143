// Every allocation of a call may fail: the Nth allocation of a PFX load and
// of a TLS connect, for every N up to the call's count, fails (a throwing new
// throws std::bad_alloc, a nothrow one returns null). The call must come back
// through the C interface with no crash and no leak, and it either fails or
// gives the whole result.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "AllocationFaults.h"
#include "lumvek/C_LvPfxU.h"
#include "lumvek/C_LvSocketU.h"

namespace {

using lvtest::U16;

// A PFX file made by openssl (one RSA key and its certificate), once.
const TempDir& fixtures() {
    static TempDir d;
    static const bool made = [] {
        const ToolResult r =
            runTool("cd '" + d.path() +
                    "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 30 -subj /CN=Faults "
                    "2>&1 && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:secret -out p.pfx 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return r.status == 0;
    }();
    (void)made;
    return d;
}

struct PfxResult {
    bool ok = false;
    int certs = 0, keys = 0;
    long allocations = 0;
};

// Loads the PFX with the Nth allocation failing (none for 0).
PfxResult loadPfx(long failAt) {
    PfxResult r;
    LvPfxU* pfx = LvPfxU_CreateW();
    if (!pfx) return r;
    const U16 path(fixtures().file("p.pfx")), password("secret");
    {
        Armed armed(failAt);
        try {
            r.ok = LvPfxU_LoadPfxFileW(pfx, path, password);
        } catch (...) {
            r.ok = false;
            ADD_FAILURE() << "an exception left the C interface at allocation " << failAt;
        }
        r.certs = LvPfxU_getNumCertsW(pfx);
        r.keys = LvPfxU_getNumPrivateKeysW(pfx);
        r.allocations = armed.count();
    }
    LvPfxU_DisposeW(pfx);
    return r;
}

// Connects with TLS to port with the Nth allocation failing (none for 0);
// the number of allocations the connect made, and whether it connected.
long connectTls(int port, long failAt, bool& ok, std::string* log = nullptr) {
    LvSocketU* s = LvSocketU_CreateW();
    if (!s) return 0;
    long made = 0;
    {
        const U16 host("127.0.0.1");
        Armed armed(failAt);
        try {
            ok = LvSocketU_ConnectW(s, host, port, 1, 10000);
        } catch (...) {
            ok = false;
            ADD_FAILURE() << "an exception left the C interface at allocation " << failAt;
        }
        made = armed.count();
    }
    if (log) *log = lvtest::utf8(LvSocketU_lastErrorTextW(s));
    if (ok) LvSocketU_CloseW(s, 2000);
    LvSocketU_DisposeW(s);
    return made;
}

}  // namespace

TEST(FailedAllocation, PfxLoadAtEveryAllocation) {
    const PfxResult whole = loadPfx(0);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.certs, 1);
    ASSERT_EQ(whole.keys, 1);
    ASSERT_GT(whole.allocations, 0);
    int failed = 0;
    const char* only = getenv("LV_FAULTS_ONLY");
    for (long n = only ? atol(only) : 1; n <= (only ? atol(only) : whole.allocations); ++n) {
        const PfxResult r = loadPfx(n);
        if (getenv("LV_FAULTS_EACH") && leaksFound()) fprintf(stderr, "LEAK at allocation %ld\n", n);
        if (!r.ok) {
            ++failed;
            continue;
        }
        EXPECT_EQ(r.certs, 1) << "allocation " << n;
        EXPECT_EQ(r.keys, 1) << "allocation " << n;
    }
    EXPECT_GT(failed, 0);
    EXPECT_FALSE(leaksFound());
}

// The connects are spread over shards that ctest runs side by side, each
// against a server of its own.
class FailedAllocationTls : public ::testing::TestWithParam<int> {};
constexpr int kShards = 8;

TEST_P(FailedAllocationTls, ConnectAtEveryAllocation) {
    const tlstest::Pki& pki = tlstest::Pki::get();
    ASSERT_TRUE(pki.ok()) << pki.log();
    pki.trustCa();
    tlstest::Peer server("openssl s_server -quiet -www -accept 127.0.0.1:PORT -cert " + pki.file("srv.pem") + " -key " +
                         pki.file("srv.key"));
    bool ok = false;
    std::string log;
    const long total = connectTls(server.port(), 0, ok, &log);
    ASSERT_TRUE(ok) << log;
    ASSERT_GT(total, 0);
    const char* only = getenv("LV_FAULTS_ONLY");
    for (long n = only ? atol(only) : 1 + GetParam(); n <= (only ? atol(only) : total); n += kShards) {
        connectTls(server.port(), n, ok);
        if (getenv("LV_FAULTS_EACH") && leaksFound()) fprintf(stderr, "LEAK at allocation %ld\n", n);
    }
    if (getenv("LV_FAULTS_EACH")) fprintf(stderr, "allocations %ld\n", total);
    // The server still serves a whole connect.
    connectTls(server.port(), 0, ok, &log);
    EXPECT_TRUE(ok) << log;
    EXPECT_FALSE(leaksFound());
}

INSTANTIATE_TEST_SUITE_P(Shards, FailedAllocationTls, ::testing::Range(0, kShards));
