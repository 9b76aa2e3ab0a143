#include <gtest/gtest.h>

#include <memory>

#include "KeysTestUtil.h"
#include "keys/ClsPrivateKey.h"
#include "keys/Pkcs8.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "TestPaths.h"

using namespace keytest;

namespace {

std::string jksTool(const std::string& args) {
    return toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/keys/jks_tool.py " + args);
}

// The key of a store as PKCS#8 DER, by keytool and openssl.
std::string storeKeyByTools(const TempDir& dir, const std::string& store, const std::string& type) {
    runTool("rm -f " + dir.file("ref.p12"));
    if (!sh("keytool -importkeystore -srckeystore " + dir.file(store) + " -srcstoretype " + type +
            " -srcalias a -srcstorepass storepw -srckeypass keypw1 -destkeystore " + dir.file("ref.p12") +
            " -deststoretype PKCS12 -deststorepass p12pass -destkeypass p12pass -noprompt"))
        return "";
    const std::string java = toolOutput("openssl pkcs12 -in " + dir.file("ref.p12") +
                                        " -passin pass:p12pass -nocerts -nodes 2>/dev/null"
                                        " | openssl pkcs8 -topk8 -nocrypt -outform DER");
    // Java leaves the public key out of the EC key; our writer puts it in.
    _lvPublicKey key;
    DataBuffer out;
    LogNull log;
    if (!key.loadAnyDer(db(java), log) || !key.toPrivKeyDer(false, out, log)) return "";
    return str(out);
}

}  // namespace

// keytool's JKS (key protector) and JCEKS (PBEWithMD5AndTripleDES) keys
// decrypt to the key keytool exports; a key we protect is read by keytool.
TEST(JavaKeyStores, KeyProtectorsAgainstKeytool) {
    if (!sh("which keytool")) GTEST_SKIP() << "keytool (a headless JRE) is not installed";
    TempDir dir;
    LogNull log;
    for (const char* type : {"JKS", "JCEKS"}) {
        SCOPED_TRACE(type);
        const std::string store = std::string("k.") + type;
        ASSERT_TRUE(sh("keytool -genkeypair -keyalg EC -groupname secp256r1 -alias a -dname CN=t -storetype " +
                       std::string(type) + " -keystore " + dir.file(store) + " -storepass storepw -keypass keypw1"));
        jksTool("extract " + dir.file(store) + " " + dir.file("epki.der"));
        const std::string ref = storeKeyByTools(dir, store, type);
        ASSERT_FALSE(ref.empty());
        XString pw;
        pw.setFromUtf8("keypw1");
        DataBuffer plain;
        StringBuffer prf, cipher;
        int failPoint = 0;
        ASSERT_TRUE(
            Pkcs8::pkcs8_dezorar2(db(dir.read("epki.der")), pw, false, plain, nullptr, prf, cipher, failPoint, log));
        _lvPublicKey key;
        ASSERT_TRUE(key.loadAnyDer(plain, log));
        DataBuffer p8;
        ASSERT_TRUE(key.toPrivKeyDer(false, p8, log));
        EXPECT_TRUE(str(p8) == ref);
        pw.setFromUtf8("keypW1");
        EXPECT_FALSE(
            Pkcs8::pkcs8_dezorar2(db(dir.read("epki.der")), pw, false, plain, nullptr, prf, cipher, failPoint, log));
        EXPECT_NE(failPoint, 0);

        // The same key loads through the private-key component's any-form
        // loader with the Java hint.
        std::unique_ptr<ClsPrivateKey> cls(ClsPrivateKey::createNewCls());
        pw.setFromUtf8("keypw1");
        ASSERT_TRUE(cls->loadAnything(db(dir.read("epki.der")), pw, 3, log));

        if (std::string(type) == "JKS") {
            // Our protector in keytool's store: keytool reads the key back.
            DataBuffer ours;
            ASSERT_TRUE(cls->toJksProtectedKey(pw, ours, log));
            ASSERT_TRUE(dir.write("ours.der", str(ours)));
            jksTool("replace " + dir.file(store) + " " + dir.file("ours.der") + " " + dir.file("ours.JKS") +
                    " storepw");
            EXPECT_TRUE(storeKeyByTools(dir, "ours.JKS", "JKS") == ref);
        }
    }
}
