// The keys, certificates and NSS database of the signature tests, and
// pdfsig's verdicts on a file.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"

namespace pdftest {

template <class T>
struct RcReleaser {
    void operator()(T* p) const { p->decRefCount(); }
};
template <class T>
using Cls = std::unique_ptr<T, RcReleaser<T>>;

// Keys and certificates made once for every test process: a CA with an RSA
// and an ECDSA signer, a self-signed signer, the signers' keys as PKCS #8 and
// certificates as DER for the token tests, and an NSS database holding the
// two signers (for pdfsig -add-signature) and the CA as trusted. Tests read
// these files and write none there.
class Pki {
public:
    Pki() : m_files("pdf-pki", script()) { ok = m_files.ok(); }
    std::string path(const std::string& name) const { return m_files.file(name); }
    std::string signer(const std::string& who) const {
        return path(who + ".pem") + " " + path(who + ".key") + " " + (who == "self" ? "-" : path("ca.pem"));
    }
    std::string log() const { return m_files.log(); }
    bool ok = false;

private:
    static std::string script() {
        return "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650"
               " -subj /CN=PdfTestCA -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign,cRLSign\n"
               "printf 'keyUsage=digitalSignature,nonRepudiation\\n' > leaf.ext\n"
               "openssl req -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.csr -subj /CN=RsaSigner\n"
               "openssl x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 3650"
               " -extfile leaf.ext -out rsa.pem\n"
               "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ec.key"
               " -out ec.csr -subj /CN=EcSigner\n"
               "openssl x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 3650"
               " -extfile leaf.ext -out ec.pem\n"
               "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 3650"
               " -subj /CN=SelfSigner\n"
               "openssl pkcs12 -export -inkey rsa.key -in rsa.pem -name rsa -passout pass:p -out rsa.p12\n"
               "openssl pkcs12 -export -inkey ec.key -in ec.pem -name ec -passout pass:p -out ec.p12\n"
               "for k in rsa ec; do openssl pkcs8 -topk8 -nocrypt -in $k.key -out ${k}tok.p8; "
               "openssl x509 -in $k.pem -outform der -out $k.der; done\n"
               "mkdir db && certutil -N -d sql:db --empty-password\n"
               "pk12util -i rsa.p12 -d sql:db -W p && pk12util -i ec.p12 -d sql:db -W p\n"
               "certutil -A -d sql:db -n ca -t CT,C,C -i ca.pem\n";
    }
    lvtest::SharedFixture m_files;
};

inline const Pki& pki() {
    static Pki p;
    return p;
}

// pdfsig's verdicts, one per signature, in order.
struct PdfsigVerdict {
    bool valid = false, trusted = false, total = false;
};

// userPassword: the password of an encrypted file.
inline std::vector<PdfsigVerdict> pdfsig(const std::string& file, const std::string& userPassword = "") {
    std::vector<PdfsigVerdict> out;
    const std::string upw = userPassword.empty() ? "" : " -upw '" + userPassword + "'";
    std::istringstream lines(
        toolOutput("pdfsig -nssdir sql:" + pki().path("db") + upw + " '" + file + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Signature #", 0) == 0) out.emplace_back();
        if (out.empty()) continue;
        if (line.find("Signature Validation: Signature is Valid.") != std::string::npos) out.back().valid = true;
        if (line.find("Certificate is Trusted.") != std::string::npos) out.back().trusted = true;
        if (line.find("- Total document signed") != std::string::npos) out.back().total = true;
    }
    return out;
}

}  // namespace pdftest
