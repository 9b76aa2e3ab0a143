// The suite table, the protocol-range codes and their texts.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include <vector>

#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"
#include "net/TlsProtocolCode.h"
#include "tls/TlsProtocol.h"

TEST(TlsCipherSuites, LookupsAndOrder) {
    // 0x00FF is the renegotiation signalling value of RFC 5746: it may stand in a client's list
    // but is no cipher suite, so the lookup must not find it.
    const unsigned char aes[2] = {0x13, 0x01}, ecdsa[2] = {0xC0, 0x2B}, scsv[2] = {0x00, 0xFF};
    ASSERT_NE(TlsCipherSuites::findCipherSuite(aes), nullptr);
    EXPECT_STREQ(TlsCipherSuites::findCipherSuite(aes)->name, "TLS_AES_128_GCM_SHA256");
    EXPECT_STREQ(TlsCipherSuites::findCipherSuite(ecdsa)->name, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(TlsCipherSuites::findCipherSuite(scsv), nullptr);
    EXPECT_EQ(TlsCipherSuites::findCipherSuite(nullptr), nullptr);
    // AEAD suites come before every CBC suite, and only RC4, DES and 3DES
    // are legacy (offered only on request).
    bool seenCbc = false;
    for (unsigned i = 0; const TlsCipherSuite* s = TlsCipherSuites::row(i); ++i) {
        if (!s->isAead()) seenCbc = true;
        // Once a row without AEAD has been met, seenCbc stays true, so an AEAD row further down
        // fails here under its own name.
        EXPECT_FALSE(seenCbc && s->isAead()) << s->name;
        EXPECT_EQ(s->legacy, s->cipher == 9 || s->cipher == 7 || s->cipher == 777) << s->name;
        // The MAC length in bytes must agree with the hash code of the same row; a row with a hash
        // code other than these four must have length 0.
        EXPECT_EQ(s->macLen, s->macHash == 1   ? 20
                             : s->macHash == 7 ? 32
                             : s->macHash == 2 ? 48
                             : s->macHash == 5 ? 16
                                               : 0)
            << s->name;
    }
    // Other checks depend on this number: 38 rows less the eight legacy ones make the 30 default
    // suites expected below.
    EXPECT_EQ(TlsCipherSuites::count(), 38u);
    StringBuffer name;
    EXPECT_TRUE(TlsCipherSuites::curveIdToName(23, name));
    EXPECT_STREQ(name.getString(), "secp256r1");
    // The buffer still holds secp256r1 from the call before, so size 0 shows that a failed lookup
    // empties it.
    EXPECT_FALSE(TlsCipherSuites::curveIdToName(26, name));
    EXPECT_EQ(name.getSize(), 0u);
}

TEST(TlsProtocolRange, TextsAndCodes) {
    // The text read back may differ from the one put in: "TLS 1.3 or lower" becomes 34 and returns
    // as "TLS 1.3", while a text that is not understood becomes 0 and returns as DEFAULT. Case and
    // outer spaces do not matter.
    const struct {
        const char* text;
        int code;
        const char* back;
    } cases[] = {
        {"TLS 1.2 or higher", 333, "TLS 1.2 or higher"},
        {"  tls1.2 OR HIGHER ", 333, "TLS 1.2 or higher"},
        {"TLS 1.3 or lower", 34, "TLS 1.3"},
        {"TLS 1.1 or lower", 111, "TLS 1.1 or lower"},
        {"SSL 3.0 or higher", 0, "DEFAULT"},
        {"SSL 3.0", 30, "SSL 3.0"},
        {"whatever", 0, "DEFAULT"},
        {"", 0, "DEFAULT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protocolStrToInt(c.text), c.code) << c.text;
        StringBuffer sb;
        protocolIntToStr(c.code, sb);
        EXPECT_STREQ(sb.getString(), c.back);
    }
}

TEST(TlsProtocolRange, EngineVersionFields) {
    lvtest::RecordingLog log;
    TlsProtocol engine;
    EXPECT_STREQ(engine.getNegotiatedTlsVersionDescrip(), "NONE");
    EXPECT_STREQ(engine.m_cipherSuite.name, "NULL");
    // The default range is TLS 1.2 and 1.3.
    ASSERT_TRUE(engine.setSslProtocol(0, log));
    // Minor version n stands for TLS 1.(n-1), so 3 and 4 are TLS 1.2 and 1.3.
    EXPECT_EQ(engine.m_minMinorVersion, 3);
    EXPECT_EQ(engine.m_maxMinorVersion, 4);
    EXPECT_TRUE(engine.m_tls13Enabled);
    ASSERT_TRUE(engine.setSslProtocol(112, log));
    EXPECT_EQ(engine.m_minMinorVersion, 1);
    EXPECT_EQ(engine.m_maxMinorVersion, 3);
    EXPECT_EQ(engine.m_reqMinorVersion, 3);
    EXPECT_FALSE(engine.m_tls13Enabled);
    // This switch wins over the range: code 333 still raises the maximum to 4, but TLS 1.3 stays
    // off. The maximum alone therefore does not tell whether TLS 1.3 is enabled.
    engine.m_tls13Disabled = true;
    ASSERT_TRUE(engine.setSslProtocol(333, log));
    EXPECT_EQ(engine.m_maxMinorVersion, 4);
    EXPECT_FALSE(engine.m_tls13Enabled);
    // SSL 3.0 is never spoken; the range stays as it was.
    EXPECT_FALSE(engine.setSslProtocol(30, log));
    EXPECT_EQ(engine.m_minMinorVersion, 3);
    ASSERT_TRUE(engine.setSslProtocol(100, log));
    EXPECT_EQ(engine.m_minMinorVersion, 1);
    const unsigned char unknown[2] = {0x12, 0x34};
    EXPECT_FALSE(engine.setNegotiatedCipherSuite(unknown, log));
    EXPECT_TRUE(log.hasError("Did not find cipher suite!"));
    EXPECT_STREQ(engine.m_cipherSuite.name, "NULL");
}

namespace {

std::vector<uint16_t> idsOf(const DataBuffer& list) {
    std::vector<uint16_t> ids;
    // Comparing i + 1 with the size handles an empty list, where size - 1 would wrap around, and
    // drops an odd last byte. The bytes 13 01 C0 2B give 0x1301 and 0xC02B.
    for (unsigned i = 0; i + 1 < list.getSize(); i += 2)
        ids.push_back(uint16_t((list.byteAt(i) << 8) | list.byteAt(i + 1)));
    return ids;
}

}  // namespace

// The offered order of the AEAD suites follows the processor: AES-GCM
// first with AES and carry-less multiply instructions, ChaCha20-Poly1305
// first without; the suites without forward secrecy and the rest keep their
// places. The AES order is checked only where the processor has them.
TEST(TlsCipherSuites, DefaultOrderFollowsTheProcessor) {
    // These ids must follow directly after the twelve AEAD suites of a case, so 17 of the 30 ids
    // are compared.
    const std::vector<uint16_t> rest = {0x009C, 0x009D, 0xC013, 0x0033, 0x002F};
    const struct {
        bool aes;
        std::vector<uint16_t> first;
    } cases[] = {
        {true, {0x1301, 0x1302, 0x1303, 0xC02B, 0xC02F, 0x009E, 0xC030, 0x009F, 0xC02C, 0xCCA8, 0xCCA9, 0xCCAA}},
        {false, {0x1303, 0x1301, 0x1302, 0xCCA8, 0xCCA9, 0xCCAA, 0xC02B, 0xC02F, 0x009E, 0xC030, 0x009F, 0xC02C}},
    };
    const uint32_t aesMask = CpuFeatures::kAesNi | CpuFeatures::kPclmul;
    for (const auto& c : cases) {
        if (c.aes && (CpuFeatures::detected() & aesMask) != aesMask) continue;
        SCOPED_TRACE(c.aes);
        // Masking out one of the two instruction sets is enough to change the order, so the second
        // case runs on any processor.
        CpuFeatures::setDisabled(c.aes ? 0 : CpuFeatures::kPclmul);
        TlsSuiteFilter filter;
        ExtIntArray offered;
        DataBuffer list;
        EXPECT_EQ(TlsCipherSuites::defaultCipherList(filter, offered, list), 30u);
        // The mask is static state that outlives the test; left set, it would change the order in
        // later tests.
        CpuFeatures::setDisabled(0);
        std::vector<uint16_t> want = c.first;
        want.insert(want.end(), rest.begin(), rest.end());
        const std::vector<uint16_t> ids = idsOf(list);
        EXPECT_TRUE(std::vector<uint16_t>(ids.begin(), ids.begin() + want.size()) == want);
    }
}

TEST(TlsCipherSuites, ClientHelloLists) {
    TlsSuiteFilter filter;
    {
        ExtIntArray offered;
        DataBuffer list;
        const unsigned n = TlsCipherSuites::defaultCipherList(filter, offered, list);
        EXPECT_EQ(n, 30u);  // every row but the eight legacy ones
        EXPECT_TRUE(TlsCipherSuites::findById(idsOf(list).front())->isTls13());
        for (uint16_t id : idsOf(list)) EXPECT_FALSE(TlsCipherSuites::findById(id)->legacy) << id;
    }
    {
        // A TLS 1.1 hello offers no AEAD suite, ChaCha20-Poly1305 included.
        TlsSuiteFilter old = filter;
        // Minor version 2 is TLS 1.1.
        old.reqMinor = 2;
        ExtIntArray offered;
        DataBuffer list;
        TlsCipherSuites::defaultCipherList(old, offered, list);
        for (uint16_t id : idsOf(list)) EXPECT_FALSE(TlsCipherSuites::findById(id)->isAead()) << id;
        EXPECT_EQ(idsOf(list).front(), 0xC013);
    }
    {
        ExtIntArray offered;
        DataBuffer list;
        // With a name given, the name selects the suite, whatever its case and despite the space
        // at its end.
        EXPECT_EQ(TlsCipherSuites::addClientHelloCiphers(0, 0, "tls_rsa_with_aes_128_cbc_sha ", filter, offered, list),
                  1u);
        EXPECT_EQ(idsOf(list), (std::vector<uint16_t>{0x002F}));
        // Without a name, cipher code and key length select. 0x002F matches as well but is already
        // in offered, so 12 are added and the list holds 13; the same call again adds none.
        EXPECT_EQ(TlsCipherSuites::addClientHelloCiphers(2, 16, nullptr, filter, offered, list), 12u);
        EXPECT_EQ(TlsCipherSuites::addClientHelloCiphers(2, 16, nullptr, filter, offered, list), 0u);
        EXPECT_EQ(idsOf(list), (std::vector<uint16_t>{0x002F, 0x1301, 0xC02B, 0xC02F, 0x009E, 0x009C, 0xC013, 0x0033,
                                                      0xC027, 0x0067, 0x003C, 0xC009, 0xC023}));
    }
    {
        // Legacy ciphers only when named and allowed; filters apply.
        ExtIntArray offered;
        DataBuffer list;
        EXPECT_EQ(TlsCipherSuites::addClientHelloCiphers(0, 0, "TLS_RSA_WITH_RC4_128_SHA", filter, offered, list), 0u);
        TlsSuiteFilter legacy = filter;
        legacy.allowLegacy = true;
        // With ECDHE off, this cipher and key length yield the DHE suite and the plain RSA one.
        legacy.allowEcdhe = false;
        EXPECT_EQ(TlsCipherSuites::addClientHelloCiphers(777, 24, nullptr, legacy, offered, list), 2u);
        EXPECT_EQ(idsOf(list), (std::vector<uint16_t>{0x0016, 0x000A}));
        EXPECT_EQ(TlsCipherSuites::addClientHelloCiphersByMode(6, legacy, offered, list), 6u);  // GCM without ECDHE
    }
    // The server picks from the client's list by cipher and key length.
    DataBuffer client;
    client.appendChar(0x00);
    client.appendChar(0x9C);
    const TlsCipherSuite* picked = TlsCipherSuites::pickCipherSuite(2, 16, client, false);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->id, 0x009C);
    // The client offered the cipher with a 16-byte key, so asking for 32 bytes finds nothing.
    EXPECT_EQ(TlsCipherSuites::pickCipherSuite(2, 32, client, false), nullptr);
    client.clear();
    client.appendChar(0x00);
    client.appendChar(0x0A);
    // The client does offer this suite and it fits the code and key length, but a legacy suite is
    // not picked while the last argument is false.
    EXPECT_EQ(TlsCipherSuites::pickCipherSuite(777, 24, client, false), nullptr);
}
