// The keys, certificates and NSS database of the signature tests, and
// pdfsig's verdicts on a file.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"

namespace pdftest {

template <class T>
struct RcReleaser {
    void operator()(T* p) const { p->decRefCount(); }
};
template <class T>
using Cls = std::unique_ptr<T, RcReleaser<T>>;

// Keys and certificates made once: a CA with an RSA and an ECDSA signer, a
// self-signed signer, and an NSS database holding the two signers (for
// pdfsig -add-signature) and the CA as trusted.
class Pki {
public:
    Pki() {
        const std::string d = dir.path();
        ok = runTool("(cd " + d +
                     " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650"
                     " -subj /CN=PdfTestCA -addext basicConstraints=critical,CA:TRUE"
                     " -addext keyUsage=critical,keyCertSign,cRLSign"
                     " && printf 'keyUsage=digitalSignature,nonRepudiation\\n' > leaf.ext"
                     " && openssl req -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.csr -subj /CN=RsaSigner"
                     " && openssl x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 3650"
                     " -extfile leaf.ext -out rsa.pem"
                     " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ec.key"
                     " -out ec.csr -subj /CN=EcSigner"
                     " && openssl x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 3650"
                     " -extfile leaf.ext -out ec.pem"
                     " && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 3650"
                     " -subj /CN=SelfSigner"
                     " && openssl pkcs12 -export -inkey rsa.key -in rsa.pem -name rsa -passout pass:p -out rsa.p12"
                     " && openssl pkcs12 -export -inkey ec.key -in ec.pem -name ec -passout pass:p -out ec.p12"
                     " && mkdir db && certutil -N -d sql:db --empty-password"
                     " && pk12util -i rsa.p12 -d sql:db -W p && pk12util -i ec.p12 -d sql:db -W p"
                     " && certutil -A -d sql:db -n ca -t CT,C,C -i ca.pem) >/dev/null 2>&1")
                 .status == 0;
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    std::string signer(const std::string& who) const {
        return path(who + ".pem") + " " + path(who + ".key") + " " + (who == "self" ? "-" : path("ca.pem"));
    }

    TempDir dir;
    bool ok = false;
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
