#include <gtest/gtest.h>

#include <cstring>

#include "KeysTestUtil.h"
#include "keys/PemBlock.h"
#include "core/LogBase.h"

using namespace keytest;

// Blocks with headers, the preamble before each, and the failures that a
// damaged text must give rather than a half-read key.
TEST(PemBlock, ReadsBlocksHeadersAndPreamble) {
    const std::string text =
        "Bag Attributes\n    friendlyName: k\n"
        "-----BEGIN RSA PRIVATE KEY-----\r\n"
        "Proc-Type: 4,ENCRYPTED\r\n"
        "DEK-Info: DES-EDE3-CBC,\r\n 0011223344556677\r\n\r\n"
        "AAEC\r\nAw==\r\n"
        "-----END RSA PRIVATE KEY-----\r\n"
        "junk\n-----BEGIN PUBLIC KEY-----\nBAU=\n-----END PUBLIC KEY-----\n";
    std::vector<PemBlock> blocks;
    LogNull log;
    ASSERT_TRUE(PemBlock::parseAll(text.data(), unsigned(text.size()), blocks, log));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(str(blocks[0].m_label), "RSA PRIVATE KEY");
    ASSERT_NE(blocks[0].header("dek-info"), nullptr);
    EXPECT_EQ(str(*blocks[0].header("DEK-Info")), "DES-EDE3-CBC,0011223344556677");
    EXPECT_EQ(str(blocks[0].m_der), std::string("\x00\x01\x02\x03", 4));
    EXPECT_NE(str(blocks[0].m_preamble).find("friendlyName: k"), std::string::npos);
    EXPECT_EQ(str(blocks[1].m_der), "\x04\x05");

    const char* bad[] = {
        "-----BEGIN X-----\nAAAA\n",                   // no END line
        "-----BEGIN X-----\nAAAA\n-----END Y-----\n",  // END of another label
        "-----BEGIN X-----\nAA*A\n-----END X-----\n",  // not base64
    };
    for (const char* b : bad) EXPECT_FALSE(PemBlock::parseAll(b, unsigned(strlen(b)), blocks, log)) << b;
}

TEST(PemBlock, WritesWhatOpensslReads) {
    DataBuffer der;
    for (int i = 0; i < 100; ++i) der.appendChar(static_cast<unsigned char>(i));
    StringBuffer out;
    ASSERT_TRUE(PemBlock::write("TEST DATA", nullptr, der, out));
    TempDir dir;
    ASSERT_TRUE(dir.write("t.pem", str(out)));
    // openssl reads lines of up to 64 characters.
    const std::string back = toolOutput("sed -e '/-----/d' " + dir.file("t.pem") + " | openssl base64 -d");
    EXPECT_EQ(back, str(der));
}
