// The signing code's time-stamp requests through an application's HTTP
// component: a CMS signature stamped by a python3 authority (replies from
// `openssl ts -reply`) reached through the component's tinyproxy setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../net/NetPeer.h"
#include "../pkcs/CmsTestUtil.h"
#include "HttpComponentPeers.h"
#include "crypt/ClsZorar2.h"
#include "keys/ClsPrivateKey.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

using namespace httptest;

namespace {

TEST(HttpTsa, SignatureStampedThroughTheComponentsProxy) {
    FILE* server = popen(("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/pkcs/tsa_server.py " +
                          cmstest::pkiPath("ts.cnf") + " 1")
                             .c_str(),
                         "r");
    ASSERT_NE(server, nullptr);
    unsigned tsaPort = 0;
    ASSERT_EQ(std::fscanf(server, "%u", &tsaPort), 1);

    TempDir dir = TempDir::inMemory();
    const int proxyPort = lvtest::freeLoopbackPort();
    dir.write("tp.conf",
              "Port " + std::to_string(proxyPort) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Info\n");
    BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf") + " >" + dir.file("out") + " 2>&1");
    for (int i = 0; i < 200 && !canConnect(proxyPort); ++i) usleep(50000);
    ASSERT_TRUE(canConnect(proxyPort)) << dir.read("out");

    Http http;
    X proxyHost("127.0.0.1");
    http->put_ProxyDomain(proxyHost);
    http->put_ProxyPort(proxyPort);

    ClsZorar2* z = ClsZorar2::createNewCls();
    ClsCert* cert = ClsCert::createNewCls();
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    X certPath(cmstest::pkiPath("signer.pem")), keyPem(cmstest::readFile(cmstest::pkiPath("signer.key")));
    ASSERT_TRUE(cert->LoadFromFile(certPath));
    ASSERT_TRUE(key->LoadPem(keyPem));
    ASSERT_TRUE(z->SetSigningCert2(*cert, *key));
    const std::string tsaUrl = "http://127.0.0.1:" + std::to_string(tsaPort) + "/stamp";
    X attrs("{\"contentType\":1,\"messageDigest\":1,\"timestampToken\":{\"enabled\":true,\"tsaUrl\":\"" + tsaUrl +
            "\",\"requestTsaCert\":true}}");
    z->put_SigningAttributes(attrs);
    z->SetTsaHttpObj(*http.h);
    DataBuffer in, sig;
    cmstest::db(in, "stamped through the component");
    const bool ok = z->SignBytes(in, nullptr, sig);
    pclose(server);
    X err;
    z->get_LastErrorText(err);
    ASSERT_TRUE(ok) << err.getUtf8();
    cmstest::writeFile(dir.file("sig"), cmstest::str(sig));
    EXPECT_TRUE(contains(runTool("openssl cms -cmsout -print -inform DER -in " + dir.file("sig")).out,
                         "id-smime-aa-timeStampToken"));
    // The request went through the proxy, as an absolute URI.
    EXPECT_TRUE(contains(dir.read("out"), "POST " + tsaUrl)) << dir.read("out");
    key->deleteSelf();
    cert->deleteSelf();
    z->deleteSelf();
}

}  // namespace
