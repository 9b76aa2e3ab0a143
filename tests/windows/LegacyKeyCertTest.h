// The fixture of the tests whose certificate keeps its key in a legacy
// container of its own (a PFX import puts every key into the user's
// default container, which tests running side by side would share): the
// container's public key in a certificate openssl makes, added with the
// container in its key record to the current user's "MY" store, and both
// removed at the end.
#pragma once
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/MsCertificate.h"
#include "windows/keys/LegacyKeyContainer.h"

inline DataBuffer db(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

class LegacyKeyCertTest : public ::testing::Test {
protected:
    void SetUp() override {
        container.appendUtf8(("lvtest-legacy-" + std::to_string(GetCurrentProcessId())).c_str());
        std::unique_ptr<LegacyKeyContainer> keys(LegacyKeyContainer::create(container, false, log));
        ASSERT_TRUE(keys) << log.all();
        made = true;
        ASSERT_TRUE(keys->generateKeyExchangePair(2048, log)) << log.all();
        if (!exportable) {
            // The same container's key made anew without CRYPT_EXPORTABLE.
            HCRYPTKEY kept = 0;
            ASSERT_TRUE(CryptGenKey(keys->provider(), AT_KEYEXCHANGE, 2048u << 16, &kept));
            CryptDestroyKey(kept);
            ASSERT_TRUE(keys->getUserKey(true, log)) << log.all();
        }
        DataBuffer pub;
        ASSERT_TRUE(keys->exportPublicKeyDer(true, pub, log)) << log.all();
        ASSERT_TRUE(dir.write("rcpt.pub.der", keytest::str(pub)));
        // wine hands out process ids again soon: the random part keeps a
        // certificate an earlier run left in the store from sharing the
        // serial (the store search finds the first of a serial).
        const ToolResult cert = runTool(
            "cd " + dir.path() +
            " && openssl rsa -RSAPublicKey_in -inform DER -in rcpt.pub.der -pubout -out rcpt.pub"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/CN=lvtest decrypt CA'"
            " -days 2 && openssl req -new -newkey rsa:2048 -nodes -keyout other.key -out rcpt.csr"
            " -subj '/CN=lvtest decrypt recipient' && openssl x509 -req -in rcpt.csr -CA ca.pem -CAkey ca.key"
            " -force_pubkey rcpt.pub -set_serial 0x" +
            std::to_string(GetCurrentProcessId()) +
            "$(openssl rand -hex 8) -days 2 -out rcpt.pem && openssl x509 -in rcpt.pem -outform DER -out rcpt.der"
            " && printf 'kept in a legacy container' >plain.txt 2>&1");
        ASSERT_EQ(cert.status, 0) << cert.out;
        const std::string der = dir.read("rcpt.der");
        recipient = MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(der.data()),
                                                 static_cast<uint32_t>(der.size()), log);
        ASSERT_TRUE(recipient) << log.all();
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = const_cast<LPWSTR>(container.getWideStr());
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = AT_KEYEXCHANGE;
        ASSERT_TRUE(recipient->setCryptKeyProvInfo(info, log)) << log.all();
        std::unique_ptr<CertificateStore> my = CertificateStore::openCurrentUserMy(false, log);
        ASSERT_TRUE(my) << log.all();
        ASSERT_TRUE(my->addCertificateToMsStore(*recipient, CERT_STORE_ADD_REPLACE_EXISTING,
                                                CERT_STORE_ADD_REPLACE_EXISTING, true, log))
            << log.all();
        added = true;
    }
    void TearDown() override {
        LogNull quiet;
        // wine keeps what a system store deletes (measured); the registry
        // store under it deletes for good.
        if (added) {
            std::unique_ptr<CertificateStore> registry =
                CertificateStore::openRegistryStore(false, "Software/Microsoft/SystemCertificates/My", false, quiet);
            EXPECT_TRUE(registry && registry->removeCertificate(*recipient, quiet));
        }
        if (made) LegacyKeyContainer::deleteKeySet(container, false, quiet);
    }

    TempDir dir;
    lvtest::RecordingLog log;
    // Whether the container's key may leave it; set before SetUp.
    bool exportable = true;
    XString container;
    bool made = false, added = false;
    std::unique_ptr<MsCertificate> recipient;
};

#endif
