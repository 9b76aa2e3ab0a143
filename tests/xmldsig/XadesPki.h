// The revocation services and time-stamping authority of the XAdES tests,
// all on 127.0.0.1: an openssl CA ("Xades Intermediate" under "Xades
// Root") whose leaves name a CRL from `openssl ca -gencrl` served by
// `python3 -m http.server` and an `openssl ocsp -index` responder. "good"
// is valid, "revoked" is revoked, "deadcrl" names a CRL on a port where
// nothing listens and "ldapcrl" an ldap: distribution point. A time-stamp
// authority answers POSTs with `openssl ts -reply` (tests/data/pkcs). Each
// leaf also has a PEM file with its chain before it ("<name>-chain.pem").
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/LoopbackPort.h"
#include "../support/ToolRunner.h"
#include "TestPaths.h"

namespace xadestest {

// The constructor does all the work: it writes the CA configuration, runs one shell script that
// makes every key, certificate and CRL, starts three servers and waits for them. It reports
// failure only through ready, so a test has to check that before it uses a URL or a file.
class XadesPki {
public:
    XadesPki() {
        const std::string d = dir.path();
        const std::string base = "http://127.0.0.1:";
        // Builds one extension section for a leaf: "good" yields [ext_good], the name that
        // -extensions asks for in the script below. Only the CRL address differs between leaves;
        // all name the same OCSP responder.
        auto ext = [&](const std::string& name, const std::string& crl) {
            return "[ext_" + name +
                   "]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation\n"
                   "crlDistributionPoints=URI:" +
                   crl + "\nauthorityInfoAccess=OCSP;URI:" + base + std::to_string(m_ocspPort) + "\n";
        };
        // Set before ca.cnf is written, because the certificates carry this address and the
        // download check at the end uses it too.
        crlUrl = base + std::to_string(m_crlPort) + "/int.crl";
        dir.write("ca.cnf",
                  "[ca]\ndefault_ca=c\n[c]\ndir=" + d +
                      "\ndatabase=$dir/index.txt\nnew_certs_dir=$dir\ncertificate=$dir/int.pem\n"
                      "private_key=$dir/int.key\nserial=$dir/serial\ncrlnumber=$dir/crlnumber\ndefault_md=sha256\n"
                      "default_days=30\ndefault_crl_days=7\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n"
                      "organizationName=optional\n" +
                      ext("good", crlUrl) + ext("revoked", crlUrl) +
                      ext("deadcrl", base + std::to_string(m_deadPort) + "/int.crl") +
                      ext("ldapcrl", "ldap://127.0.0.1/cn=crl"));
        // openssl ca needs these three files to exist. Serials are hexadecimal and count up in
        // signing order, so good gets 2000, revoked 2001, deadcrl 2002 and ldapcrl 2003.
        dir.write("index.txt", "");
        dir.write("serial", "2000\n");
        dir.write("crlnumber", "05\n");
        // With set -e the script ends at the first failing command, and its status tells the
        // constructor. The keys are made with -nodes so that no later step or server stops to ask
        // for a passphrase.
        std::string script =
            "set -e; cd " + d +
            "; openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 30"
            " -subj '/CN=Xades Root/O=Lumvek Tests' -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign"
            "; openssl req -newkey rsa:2048 -nodes -keyout int.key -out int.csr"
            " -subj '/C=DE/O=Lumvek Tests/CN=Xades Intermediate'"
            "; printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > int.ext"
            "; openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -set_serial 0x51 -days 30"
            " -extfile int.ext -out int.pem";
        // Each name must have a matching ext() section in ca.cnf. The chain file is put together
        // as intermediate, root, leaf.
        for (const char* n : {"good", "revoked", "deadcrl", "ldapcrl"}) {
            const std::string s = n;
            script += "; openssl req -newkey rsa:2048 -nodes -keyout " + s + ".key -out " + s + ".csr -subj '/CN=" + s +
                      "/O=Lumvek Tests'; openssl ca -batch -config ca.cnf -extensions ext_" + s + " -in " + s +
                      ".csr -out " + s + ".pem; cat int.pem root.pem " + s + ".pem > " + s + "-chain.pem";
        }
        // The revocation has to come before -gencrl, or the CRL would not list it. The CRL gets a
        // directory of its own, so the web server does not publish the private keys next to it.
        // The responder's certificate is issued by the intermediate with the OCSPSigning usage,
        // which lets it answer on that CA's behalf.
        script +=
            "; openssl ca -config ca.cnf -revoke revoked.pem"
            "; openssl ca -config ca.cnf -gencrl -out crl.pem"
            "; mkdir crl; openssl crl -in crl.pem -outform DER -out crl/int.crl"
            "; printf 'extendedKeyUsage=OCSPSigning\\n' > resp.ext"
            "; openssl req -newkey rsa:2048 -nodes -keyout resp.key -out resp.csr -subj '/CN=responder'"
            "; openssl x509 -req -in resp.csr -CA int.pem -CAkey int.key -days 30 -set_serial 0x99"
            " -extfile resp.ext -out resp.pem"
            "; mkdir tsa; sh " +
            std::string(LV_TEST_DATA_DIR) + "/pkcs/make_pki.sh " + d + "/tsa";
        dir.write("gen.sh", script + "\n");
        // On failure gen.log keeps the tools' output, no server is started, ready stays false and
        // tsaUrl stays empty.
        if (runTool("sh " + dir.file("gen.sh") + " >" + dir.file("gen.log") + " 2>&1").status != 0) return;

        // The peers die with the test, also when it crashes.
        auto start = [&](const std::string& command) {
            // exec replaces the shell with setpriv, which in turn becomes the server, so the death
            // signal is tied to the process that launched the shell and not to a shell in between.
            m_peers.emplace_back(new BackgroundProcess("exec setpriv --pdeathsig KILL -- " + command));
        };
        // The responder reads the index that openssl ca updated, so it knows the revoked leaf. Its
        // stderr goes to ocsp.log, where the wait below looks for the start message.
        start("openssl ocsp -index " + d + "/index.txt -port " + std::to_string(m_ocspPort) + " -rsigner " + d +
              "/resp.pem -rkey " + d + "/resp.key -CA " + d + "/int.pem -nmin 5 -timeout 5 2>" + d + "/ocsp.log");
        start("/usr/bin/python3 -m http.server " + std::to_string(m_crlPort) + " --bind 127.0.0.1 --directory " + d +
              "/crl >/dev/null 2>&1");
        // The server's output is its port, captured in tsa.port.
        start("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/pkcs/tsa_server.py " + d + "/tsa/ts.cnf 1000 >" +
              d + "/tsa.port");
        // The checks run in turn and stop at the first that times out. Waiting for the newline in
        // tsa.port avoids reading a half-written number. The web server gives no sign that is
        // watched here, so fetching the CRL proves it is up.
        ready = waitFor([&] { return dir.read("ocsp.log").find("waiting for OCSP client") != std::string::npos; }) &&
                waitFor([&] { return dir.read("tsa.port").find('\n') != std::string::npos; }) && waitFor([&] {
                    return runTool("/usr/bin/python3 -c \"import urllib.request as u; u.urlopen('" + crlUrl +
                                   "')\" 2>/dev/null")
                               .status == 0;
                });
        if (ready) tsaUrl = "http://127.0.0.1:" + dir.read("tsa.port").substr(0, dir.read("tsa.port").find('\n'));
    }

    std::string path(const std::string& name) const { return dir.file(name); }

    TempDir dir;
    bool ready = false;
    std::string tsaUrl;
    std::string crlUrl;

private:
    template <class Done>
    static bool waitFor(Done done) {
        // Up to 600 tries 50 ms apart give about 30 seconds, plus the time the checks themselves
        // take. The last call after the loop covers a condition met during the final sleep.
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }

    // The initializers run before the constructor body, which needs the ports for the
    // certificates. The third one goes only into the deadcrl address.
    int m_ocspPort = lvtest::freeLoopbackPort();
    int m_crlPort = lvtest::freeLoopbackPort();
    int m_deadPort = lvtest::freeLoopbackPort();
    // Declared last, so it is destroyed first, while the directory the servers read from still
    // exists.
    std::vector<std::unique_ptr<BackgroundProcess>> m_peers;
};

// Built on the first call and shared by every test in the program, so the slow key generation
// happens once. A failed set-up is not tried again.
inline XadesPki& xadesPki() {
    static XadesPki p;
    return p;
}

}  // namespace xadestest
