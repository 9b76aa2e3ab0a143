// An openssl CA for the long-term validation tests. Its certificate names a
// CRL (from `openssl ca -gencrl`) served by `python3 -m http.server`; each
// leaf names an OCSP responder: `openssl ocsp` with a delegated signer
// ("good", "revoked", "stranger" which its database lacks), one signing
// with a key the CA never delegated ("forged"), and misbehaving peers: a
// reply for another certificate ("otherserial"), half a reply
// ("truncated"), status 500 ("err500"), 10 MB ("huge"), and a file: URL
// ("fileurl"). A second CA's CRL URL never finishes ("stalled" signs under
// it). Each leaf has a PKCS #12 file with its CA (password "p"); "good" is
// also in an NSS database for pdfsig.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/LoopbackPort.h"
#include "../support/ToolRunner.h"
#include "TestPaths.h"

namespace pdftest {

inline bool portOpen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    lvtest::closeSocket(fd);
    return ok;
}

class LtvPki {
public:
    LtvPki() {
        const std::string d = dir.path();
        auto url = [](int port) { return "http://127.0.0.1:" + std::to_string(port); };
        struct Leaf {
            const char* name;
            std::string ocsp;
            bool inDatabase;
        };
        const std::vector<Leaf> leaves = {
            {"good", url(m_respPort), true},          {"revoked", url(m_respPort), true},
            {"stranger", url(m_respPort), false},     {"forged", url(m_forgerPort), true},
            {"otherserial", url(m_replayPort), true}, {"truncated", url(m_truncPort), true},
            {"err500", url(m_errorPort), true},       {"huge", url(m_hugePort), true},
            {"fileurl", "file:///etc/passwd", true},
        };
        std::string cnf = "[ca]\ndefault_ca=c\n[c]\ndir=" + d +
                          "\ndatabase=$dir/index.txt\nnew_certs_dir=$dir\ncertificate=$dir/ca.pem\n"
                          "private_key=$dir/ca.key\nserial=$dir/serial\ndefault_md=sha256\ndefault_days=30\n"
                          "default_crl_days=7\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n";
        for (const Leaf& leaf : leaves)
            cnf += std::string("[ext_") + leaf.name +
                   "]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\n"
                   "authorityInfoAccess=OCSP;URI:" +
                   leaf.ocsp + "\n";
        cnf += "[ext_plain]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\n";
        dir.write("ca.cnf", cnf);
        dir.write("index.txt", "");
        dir.write("serial", "1000\n");
        auto ca = [&](const std::string& name, const std::string& cn, int crlPort) {
            return "; openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                   ".pem -days 30 -subj '/CN=" + cn +
                   "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
                   " -addext crlDistributionPoints=URI:" +
                   url(crlPort) + "/ca.crl";
        };
        std::string script = "set -e; cd " + d + ca("ca", "Ltv CA", m_crlPort) + ca("stallca", "Stall CA", m_stallPort);
        auto p12 = [](const std::string& n, const std::string& issuer) {
            return "; openssl pkcs12 -export -inkey " + n + ".key -in " + n + ".pem -certfile " + issuer +
                   ".pem -name " + n + " -passout pass:p -out " + n + ".p12";
        };
        for (const Leaf& leaf : leaves) {
            const std::string n = leaf.name;
            script +=
                "; openssl req -newkey rsa:2048 -nodes -keyout " + n + ".key -out " + n + ".csr -subj '/CN=" + n + "'";
            if (leaf.inDatabase)
                script +=
                    "; openssl ca -batch -config ca.cnf -extensions ext_" + n + " -in " + n + ".csr -out " + n + ".pem";
            else
                script += "; openssl x509 -req -in " + n +
                          ".csr -CA ca.pem -CAkey ca.key -days 30 -set_serial 0x7777"
                          " -extfile ca.cnf -extensions ext_" +
                          n + " -out " + n + ".pem";
            script += p12(n, "ca");
        }
        script +=
            "; openssl req -newkey rsa:2048 -nodes -keyout stalled.key -out stalled.csr -subj '/CN=stalled'"
            "; openssl x509 -req -in stalled.csr -CA stallca.pem -CAkey stallca.key -days 30 -set_serial 0x55"
            " -extfile ca.cnf -extensions ext_plain -out stalled.pem" +
            p12("stalled", "stallca");
        script +=
            "; openssl ca -config ca.cnf -revoke revoked.pem"
            "; openssl ca -config ca.cnf -gencrl -out crl.pem"
            "; mkdir crl; openssl crl -in crl.pem -outform DER -out crl/ca.crl"
            "; printf 'extendedKeyUsage=OCSPSigning\\n' > resp.ext"
            "; openssl req -newkey rsa:2048 -nodes -keyout resp.key -out resp.csr -subj '/CN=responder'"
            "; openssl x509 -req -in resp.csr -CA ca.pem -CAkey ca.key -days 30 -set_serial 0x99 -extfile resp.ext"
            " -out resp.pem"
            // A reply about "good", replayed for another certificate.
            "; openssl ocsp -issuer ca.pem -cert good.pem -no_nonce -reqout good.req"
            "; openssl ocsp -index index.txt -rsigner resp.pem -rkey resp.key -CA ca.pem -reqin good.req"
            " -respout good.resp -nmin 5"
            "; mkdir db && certutil -N -d sql:db --empty-password && pk12util -i good.p12 -d sql:db -W p"
            " && certutil -A -d sql:db -n ca -t CT,C,C -i ca.pem";
        dir.write("gen.sh", script + "\n");
        if (runTool("sh " + dir.file("gen.sh") + " >" + dir.file("gen.log") + " 2>&1").status != 0) return;

        // The peers die with the test, also when it crashes.
        auto start = [&](const std::string& command) {
            m_peers.emplace_back(new BackgroundProcess("exec setpriv --pdeathsig KILL -- " + command));
        };
        auto responder = [&](int port, const std::string& signer, const std::string& logName) {
            start("openssl ocsp -index " + d + "/index.txt -port " + std::to_string(port) + " -rsigner " + d + "/" +
                  signer + ".pem -rkey " + d + "/" + signer + ".key -CA " + d + "/ca.pem -nmin 5 -timeout 5 2>" + d +
                  "/" + logName);
        };
        responder(m_respPort, "resp", "ocsp.log");
        responder(m_forgerPort, "good", "forger.log");
        const std::string peer = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/ltv_peer.py ";
        start(peer + "replay " + std::to_string(m_replayPort) + " " + d + "/good.resp");
        start(peer + "truncated " + std::to_string(m_truncPort) + " " + d + "/good.resp");
        start(peer + "error " + std::to_string(m_errorPort));
        start(peer + "huge " + std::to_string(m_hugePort));
        start(peer + "stall " + std::to_string(m_stallPort));
        start("/usr/bin/python3 -m http.server " + std::to_string(m_crlPort) + " --bind 127.0.0.1 --directory " + d +
              "/crl >/dev/null 2>&1");
        ready = listening("ocsp.log") && listening("forger.log");
        for (int port : {m_replayPort, m_truncPort, m_errorPort, m_hugePort, m_stallPort, m_crlPort})
            ready = ready && waitForPort(port);
    }

    std::string path(const std::string& name) const { return dir.file(name); }

    TempDir dir;
    bool ready = false;

private:
    // A bare connect would hold up a single-threaded openssl responder: its
    // log says when it listens.
    bool listening(const std::string& logName) const {
        const char* line = "waiting for OCSP client connections";
        for (int i = 0; i < 600 && dir.read(logName).find(line) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return dir.read(logName).find(line) != std::string::npos;
    }
    static bool waitForPort(int port) {
        for (int i = 0; i < 600 && !portOpen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return portOpen(port);
    }

    int m_respPort = lvtest::freeLoopbackPort();
    int m_forgerPort = lvtest::freeLoopbackPort();
    int m_replayPort = lvtest::freeLoopbackPort();
    int m_truncPort = lvtest::freeLoopbackPort();
    int m_errorPort = lvtest::freeLoopbackPort();
    int m_hugePort = lvtest::freeLoopbackPort();
    int m_stallPort = lvtest::freeLoopbackPort();
    int m_crlPort = lvtest::freeLoopbackPort();
    std::vector<std::unique_ptr<BackgroundProcess>> m_peers;
};

inline LtvPki& ltvPki() {
    static LtvPki p;
    return p;
}

}  // namespace pdftest
