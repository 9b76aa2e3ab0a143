// Every test program points the peers it starts at the tests' own OpenSSL
// configuration and GnuTLS priority file before any test runs: the
// machine's system-wide TLS policy would otherwise decide which suites,
// groups and signatures a case gets. The children inherit the environment.
#include <cstdlib>
#include <string>

#include "TestPaths.h"

namespace {

struct PeerTlsPolicy {
    PeerTlsPolicy() {
        setenv("OPENSSL_CONF", (std::string(LV_TEST_DATA_DIR) + "/peers/openssl.cnf").c_str(), 1);
        setenv("GNUTLS_SYSTEM_PRIORITY_FILE", (std::string(LV_TEST_DATA_DIR) + "/peers/gnutls.config").c_str(), 1);
    }
} const kPeerTlsPolicy;

}  // namespace
