#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "KeysTestUtil.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "TestPaths.h"

using namespace keytest;

namespace {

const char* kVectors = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric";

// Files where we differ from python3-cryptography on purpose, with why.
const std::map<std::string, std::string> kExpectedDifferences = {
    // Certificates, not keys: their public key is not what this loader is for.
    {"OpenSSH/dsa-nopsw.key-cert.pub", "certificate"},
    {"OpenSSH/ecdsa-nopsw.key-cert.pub", "certificate"},
    {"OpenSSH/ed25519-nopsw.key-cert.pub", "certificate"},
    {"OpenSSH/rsa-nopsw.key-cert.pub", "certificate"},
    // A DSA public key whose BIT STRING has unused bits set: DER says none.
    {"DER_Serialization/dsa_public_key_invalid_bit_string.der", "strict"},
};

}  // namespace

// Every key file of the OpenSSH, PKCS8, Traditional_OpenSSL_Serialization
// and DER_Serialization folders loads exactly when python3-cryptography
// loads it, to the same key (compared as PKCS#8 or SubjectPublicKeyInfo).
TEST(CryptographyVectors, KeyFoldersMatchPythonCryptography) {
    std::string files;
    for (const char* d : {"OpenSSH", "PKCS8", "Traditional_OpenSSL_Serialization", "DER_Serialization"})
        files += std::string(" ") + kVectors + "/" + d + "/*";
    const std::string table =
        toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/keys/vector_reference.py" + files);
    if (table.empty()) GTEST_SKIP() << "python3-cryptography-vectors is not installed";
    std::istringstream in(table);
    std::string line;
    int compared = 0;
    LogNull log;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string path, kind, pw, hex;
        std::getline(f, path, '\t');
        std::getline(f, kind, '\t');
        std::getline(f, pw, '\t');
        std::getline(f, hex, '\t');
        const std::string name = path.substr(path.find("/asymmetric/") + 12);
        if (name.find("gen.sh") != std::string::npos) continue;
        SCOPED_TRACE(name);
        std::ifstream file(path, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        _lvPublicKey key;
        XString password;
        password.setFromUtf8(pw.empty() ? _lvPublicKey::kNullPassword : pw.c_str());
        const bool loaded = key.loadAnyOptionalPw(kind != "pub", db(data), &password, log);
        DataBuffer out;
        bool same = false;
        if (loaded && kind == "priv") same = key.toPrivKeyDer(false, out, log) && toHex(str(out)) == hex;
        if (loaded && kind == "pub") same = key.toPubKeyDer(key.isEcc(), out, log) && toHex(str(out)) == hex;
        const bool agrees = kind == "fail" ? !loaded : same;
        EXPECT_EQ(agrees, kExpectedDifferences.count(name) == 0) << kind << " loaded=" << loaded;
        ++compared;
    }
    EXPECT_GE(compared, 70);
}
