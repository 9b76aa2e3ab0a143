// The CSP component through its public wrapper under wine's providers.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/Utf16Text.h"
#include "lumvek/LvCspU.h"
#include "lumvek/LvStringArrayU.h"
#include "lumvek/LvStringTableU.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

constexpr const char* kAesProvider = "Microsoft Enhanced RSA and AES Cryptographic Provider";

TEST(CspComponent, DefaultProviderCountsWithoutAChoice) {
    std::unique_ptr<LvCspU> csp(LvCspU::createNew());
    EXPECT_EQ(utf8(csp->providerName()), "Microsoft Enhanced Cryptographic Provider v1.0");
    EXPECT_EQ(csp->get_ProviderType(), 1);
    EXPECT_GT(csp->get_NumEncryptAlgorithms(), 0);
    EXPECT_GT(csp->get_NumHashAlgorithms(), 0);
    EXPECT_EQ(utf8(csp->encryptAlgorithm()), "");
    EXPECT_EQ(utf8(csp->hashAlgorithm()), "");
    EXPECT_EQ(csp->get_EncryptNumBits(), 0);
    // The index past the last hash gives nothing.
    const int n = csp->get_NumHashAlgorithms();
    EXPECT_EQ(csp->nthHashAlgorithmName(n), nullptr);
    EXPECT_EQ(csp->NthHashNumBits(n), 0);
    EXPECT_FALSE(utf8(csp->nthHashAlgorithmName(n - 1)).empty());

    std::unique_ptr<LvStringTableU> providers(LvStringTableU::createNew());
    ASSERT_TRUE(csp->GetProviders(*providers));
    EXPECT_GE(providers->get_Count(), 1);
}

// Initialize takes the strongest cipher and hash; the weak ones only by name.
TEST(CspComponent, InitializeAndChoiceByName) {
    std::unique_ptr<LvCspU> csp(LvCspU::createNew());
    csp->put_ProviderName(U16(kAesProvider));
    EXPECT_EQ(utf8(csp->providerName()), kAesProvider);
    ASSERT_TRUE(csp->Initialize()) << utf8(csp->lastErrorText());
    EXPECT_EQ(csp->get_EncryptAlgorithmID(), 0x6610);  // AES-256
    EXPECT_EQ(csp->get_EncryptNumBits(), 256);
    EXPECT_EQ(csp->get_HashAlgorithmID(), 0x800C);  // SHA-256
    // The same name again, or none, changes nothing.
    csp->put_ProviderName(U16(kAesProvider));
    EXPECT_NE(utf8(csp->lastErrorText()).find("Provider name did not change."), std::string::npos);
    csp->put_ProviderName(U16(""));
    EXPECT_NE(utf8(csp->lastErrorText()).find("Empty provider name"), std::string::npos);
    EXPECT_EQ(utf8(csp->providerName()), kAesProvider);

    EXPECT_EQ(csp->SetHashAlgorithm(U16("sha 1")), 160);
    EXPECT_EQ(utf8(csp->hashAlgorithm()), "SHA-1");
    EXPECT_EQ(csp->SetHashAlgorithm(U16("no such hash")), 0);
    EXPECT_EQ(utf8(csp->hashAlgorithm()), "SHA-1");
    EXPECT_EQ(csp->SetEncryptAlgorithm(U16(" rc4 ")), 128);
    EXPECT_EQ(csp->get_EncryptAlgorithmID(), 0x6801);
    // An earlier choice the provider still lists stays through Initialize.
    ASSERT_TRUE(csp->Initialize());
    EXPECT_EQ(csp->get_EncryptAlgorithmID(), 0x6801);
    EXPECT_EQ(utf8(csp->hashAlgorithm()), "SHA-1");

    EXPECT_TRUE(csp->HasHashAlgorithm(U16("SHA-256"), 256));
    EXPECT_FALSE(csp->HasHashAlgorithm(U16("SHA-256"), 255));
    EXPECT_FALSE(csp->HasEncryptAlgorithm(U16("RC2"), 1));
    // The containers are the prefix's, which other tests running beside
    // this one add to and remove from: the list and the count agree when
    // the store did not change between the two.
    bool compared = false;
    for (int attempt = 0; attempt < 20 && !compared; ++attempt) {
        const int before = csp->get_NumKeyContainers();
        std::unique_ptr<LvStringArrayU> names(csp->GetKeyContainerNames());
        ASSERT_TRUE(names);
        if (csp->get_NumKeyContainers() != before) continue;
        EXPECT_EQ(names->get_Count(), before);
        compared = true;
    }
    EXPECT_TRUE(compared) << "the key containers changed on every one of 20 readings";
}

}  // namespace
#endif
