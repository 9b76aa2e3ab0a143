// The provider records and choices that are plain code: algorithm OIDs and
// the smart-card provider choice over lists of installed names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "core/StringBuffer.h"
#include "windows/keys/CryptoAlg.h"
#include "windows/keys/SmartcardCspChoice.h"

namespace {

TEST(CryptoAlg, ObjectIdentifiersByClassAndName) {
    const struct {
        uint32_t id;
        int bits;
        const char* name;
        const char* oid;
        bool known;
    } cases[] = {
        {0x6610, 256, "AES 256", "2.16.840.1.101.3.4.1.42", true},
        {0x660F, 192, "AES 192", "2.16.840.1.101.3.4.1.22", true},
        {0x660E, 128, "aes", "2.16.840.1.101.3.4.1.2", true},
        {0x6610, 256, "AES-256", "2.16.840.1.101.3.4.1.42", true},
        {0x6611, 64, "AES", "2.16.840.1.101.3.4.1.42", true},
        {0x6603, 168, "3DES", "1.2.840.113549.3.7", true},
        {0x6609, 112, "3DES TWO KEY", "1.2.840.113549.3.7", true},
        {0x6601, 56, "DES", "1.3.14.3.2.7", true},
        {0x6801, 128, "RC4", "1.2.840.113549.3.4", true},
        {0x6602, 128, "RC2", "1.2.840.113549.3.2", true},
        {0x6699, 64, "Mystery", "1.2.840.113549.3.2", false},
        {0x8004, 160, "SHA-1", "1.3.14.3.2.26", true},
        {0x8003, 128, "MD5", "1.2.840.113549.2.5", true},
        {0x800C, 256, "SHA-256", "2.16.840.1.101.3.4.2.1", true},
        {0x800D, 384, "SHA-384", "2.16.840.1.101.3.4.2.2", true},
        {0x800E, 512, "SHA-512", "2.16.840.1.101.3.4.2.3", true},
        {0x8099, 1, "Mystery", "1.3.14.3.2.26", false},
        {0x2400, 1024, "RSA_SIGN", "", false},
        {0xA400, 1024, "RSA_KEYX", "", false},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        CryptoAlg alg(c.id, c.bits, name.data(), unsigned(name.size()));
        StringBuffer oid;
        EXPECT_EQ(alg.appendOid(oid), c.known) << c.name;
        EXPECT_STREQ(oid.getString(), c.oid) << c.name;
    }
}

TEST(SmartcardCspChoice, HardwareTokenNames) {
    const struct {
        const char* name;
        bool token;
    } cases[] = {{"eToken Base Cryptographic Provider", true},
                 {"eToken", false},
                 {"Microsoft Smart Card Key Storage Provider", true},
                 {"YubiHSM Key Storage Provider", true},
                 {"SafeNet Smart Card Key Storage Provider", true},
                 {"my safenet provider", true},
                 {"Microsoft Enhanced Cryptographic Provider v1.0", false},
                 {"luna provider", false},
                 {"Luna Cryptographic Services for Microsoft Windows", true}};
    for (const auto& c : cases) EXPECT_EQ(SmartcardCspChoice::isHardwareTokenProviderName(c.name), c.token) << c.name;
}

TEST(SmartcardCspChoice, ChoiceAmongInstalledProviders) {
    const std::vector<std::string> cng = {"Microsoft Software Key Storage Provider", "SafeNet Key Storage Provider",
                                          "Gemalto Key Storage Provider", "Microsoft Smart Card Key Storage Provider"};
    const std::vector<std::string> msOnly = {"Microsoft Smart Card Key Storage Provider"};
    const std::vector<std::string> legacy = {"Microsoft Base Smart Card Crypto Provider",
                                             "eToken Base Cryptographic Provider"};
    const struct {
        bool isCng;
        const char* preferred;
        const std::vector<std::string>* installed;
        const char* chosen;
    } cases[] = {
        {true, "my gemalto card", &cng, "Gemalto Key Storage Provider"},
        {true, "  SAFENET key storage PROVIDER ", &cng, "SafeNet Key Storage Provider"},
        {true, "", &msOnly, "Microsoft Smart Card Key Storage Provider"},
        {true, "", &cng, "SafeNet Key Storage Provider"},
        {true, "nothing like it", &cng, "Microsoft Smart Card Key Storage Provider"},
        {false, "", &legacy, "eToken Base Cryptographic Provider"},
        {false, "", &msOnly, "Microsoft Base Smart Card Crypto Provider"},
        {false, "nothing like it", &legacy, "Microsoft Base Smart Card Crypto Provider"},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        StringBuffer chosen;
        chosen.append("stale");
        if (c.isCng) {
            SmartcardCspChoice::chooseCng(c.preferred, *c.installed, chosen, log);
        } else {
            SmartcardCspChoice::chooseLegacy(c.preferred, *c.installed, chosen, log);
        }
        EXPECT_STREQ(chosen.getString(), c.chosen) << c.preferred;
        EXPECT_EQ(log.valueOf("chosenCsp"), c.chosen);
    }
    // The option that always takes the Microsoft provider.
    lvtest::RecordingLog log;
    log.m_uncommonOptions.append("Prefer_Microsoft_Smart_Card_Key_Storage_Provider");
    StringBuffer chosen;
    SmartcardCspChoice::chooseCng("gemalto", cng, chosen, log);
    EXPECT_STREQ(chosen.getString(), "Microsoft Smart Card Key Storage Provider");
}

}  // namespace
