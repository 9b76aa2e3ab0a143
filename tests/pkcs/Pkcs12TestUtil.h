// Helpers of the PKCS #12 and PEM tests: a key, a leaf certificate and its
// CA made once by openssl.
#pragma once

#include <memory>
#include <string>

#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"

namespace p12test {

inline DataBuffer db(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), unsigned(s.size()));
    return d;
}

inline std::string str(const DataBuffer& d) {
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

inline bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

// ca.pem/ca.key, leaf.pem/leaf.key (RSA, signed by the CA), ec.pem/ec.key
// (self-signed P-256), made once for every test process. Each process works
// in a copy of its own, as tests write their files beside the keys.
class Pki {
public:
    static Pki& get() {
        static Pki pki;
        return pki;
    }
    const TempDir& dir() const { return m_dir; }
    std::string file(const std::string& n) const { return m_dir.file(n); }
    bool ok() const { return m_ok; }

private:
    Pki()
        : m_keys("pkcs12-pki",
                 "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30"
                 " -subj /CN=Test-CA -addext basicConstraints=critical,CA:TRUE\n"
                 "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=leaf.example/O=Lumvek\n"
                 "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 30\n"
                 "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
                 " -keyout ec.key -out ec.pem -days 30 -subj /CN=ec.example\n") {
        m_ok = m_dir.ok() && m_keys.copyTo(m_dir.path());
    }
    lvtest::SharedFixture m_keys;
    TempDir m_dir;
    bool m_ok = false;
};

}  // namespace p12test
