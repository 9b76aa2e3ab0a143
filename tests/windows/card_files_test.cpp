// The minidriver card files and blobs: certificate files compressed by
// python's zlib and made by openssl, public-key blobs openssl writes, and
// hand-laid container-map records.
#include <gtest/gtest.h>

#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "windows/smartcard/CardFiles.h"
#include "windows/smartcard/KnownCards.h"

namespace {

using keytest::db;
using keytest::sh;
using keytest::str;
using lvtest::RecordingLog;

class CardFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        const std::string k = dir->file("k.pem"), e = dir->file("e.pem");
        made = dir->ok() && sh("openssl genrsa -out " + k + " 2048") &&
               sh("openssl req -new -x509 -key " + k + " -subj /CN=card -days 10 -outform DER -out " +
                  dir->file("c.der")) &&
               sh("python3 -c \"import sys,zlib,struct; d=open(sys.argv[1],'rb').read(); "
                  "open(sys.argv[2],'wb').write(b'\\x01\\x00'+struct.pack('<H',len(d))+zlib.compress(d,9))\" " +
                  dir->file("c.der") + " " + dir->file("c.z")) &&
               sh("openssl rsa -in " + k + " -pubout -outform MSBLOB -out " + dir->file("pub.blob")) &&
               sh("openssl rsa -in " + k + " -RSAPublicKey_out -outform DER -out " + dir->file("pub.der")) &&
               sh("openssl ecparam -name prime256v1 -genkey -noout -out " + e) &&
               sh("openssl ec -in " + e + " -pubout -outform DER -out " + dir->file("ec.der"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!made) GTEST_SKIP() << "openssl or python3 could not make the files";
    }
    static TempDir* dir;
    static bool made;
};
TempDir* CardFilesTest::dir = nullptr;
bool CardFilesTest::made = false;

TEST_F(CardFilesTest, CertificateFilesInBothFormsGiveTheDer) {
    const std::string der = dir->read("c.der");
    LogNull log;
    DataBuffer out;
    // python's zlib stream behind the 4-byte header.
    ASSERT_TRUE(cardfiles::decodeCertFile(db(dir->read("c.z")), out, log));
    EXPECT_EQ(str(out), der);
    // Plain DER stands as it is.
    ASSERT_TRUE(cardfiles::decodeCertFile(db(der), out, log));
    EXPECT_EQ(str(out), der);
    // What is written reads back, and python inflates it too.
    DataBuffer file;
    ASSERT_TRUE(cardfiles::encodeCertFile(db(der), file, log));
    EXPECT_EQ(file.byteAt(0), 0x01);
    EXPECT_EQ(file.byteAt(1), 0x00);
    EXPECT_EQ(file.byteAt(2) | (file.byteAt(3) << 8), int(der.size() & 0xFFFF));
    ASSERT_TRUE(dir->write("w.z", str(file)));
    ASSERT_TRUE(
        sh("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
           "sys.exit(zlib.decompress(d[4:])!=open(sys.argv[2],'rb').read())\" " +
           dir->file("w.z") + " " + dir->file("c.der")));
    ASSERT_TRUE(cardfiles::decodeCertFile(file, out, log));
    EXPECT_EQ(str(out), der);
}

TEST(CardFiles, ShortOrBrokenCertificateFilesFail) {
    LogNull log;
    DataBuffer out;
    // 127 bytes is never a certificate; 128 bytes of other bytes is "DER".
    EXPECT_FALSE(cardfiles::decodeCertFile(db(std::string(127, 'x')), out, log));
    EXPECT_TRUE(cardfiles::decodeCertFile(db(std::string(128, 'x')), out, log));
    EXPECT_EQ(out.getSize(), 128u);
    RecordingLog rec;
    EXPECT_FALSE(cardfiles::decodeCertFile(db(std::string("\x01\x00\x10\x00", 4) + std::string(200, 'q')), out, rec));
    EXPECT_TRUE(rec.hasError("Failed to zlib inflate the certificate data."));
    EXPECT_TRUE(out.empty());
}

TEST_F(CardFilesTest, PublicKeyBlobsGiveOpensslsKeys) {
    LogNull log;
    DataBuffer key;
    cardfiles::BlobKeyType type;
    const std::string rsa = dir->read("pub.blob");
    ASSERT_TRUE(cardfiles::decodePublicKeyBlob(db(rsa).getData2(), unsigned(rsa.size()), key, type, log));
    EXPECT_EQ(type, cardfiles::BlobKeyType::Rsa);
    EXPECT_EQ(str(key), dir->read("pub.der"));

    // The SubjectPublicKeyInfo of a P-256 key ends in its 65-byte point.
    const std::string spki = dir->read("ec.der");
    const std::string point = spki.substr(spki.size() - 65);
    ASSERT_EQ(point[0], '\x04');
    for (uint32_t magic : {0x31534345u, 0x314B4345u}) {
        std::string blob("\0\0\0\0\x20\0\0\0", 8);
        for (int i = 0; i < 4; ++i) blob[i] = char((magic >> (8 * i)) & 0xFF);
        blob += point.substr(1);
        ASSERT_TRUE(cardfiles::decodePublicKeyBlob(db(blob).getData2(), unsigned(blob.size()), key, type, log));
        EXPECT_EQ(type, cardfiles::BlobKeyType::Ec);
        EXPECT_EQ(str(key), point);
        // The P-384 magic wants 96 bytes of point.
        blob[2] = 'S';
        blob[3] = '3';
        RecordingLog rec;
        EXPECT_FALSE(cardfiles::decodePublicKeyBlob(db(blob).getData2(), unsigned(blob.size()), key, type, rec));
        EXPECT_TRUE(rec.hasError("unexpected key data len"));
    }
    RecordingLog rec;
    const std::string unknown = "XXXX" + std::string(68, '\0');
    EXPECT_FALSE(cardfiles::decodePublicKeyBlob(db(unknown).getData2(), unsigned(unknown.size()), key, type, rec));
    EXPECT_TRUE(rec.hasError("unknown key type"));
    EXPECT_EQ(type, cardfiles::BlobKeyType::None);
}

std::string record(const std::string& name, unsigned char flags, unsigned sig, unsigned kex) {
    std::string r(cardfiles::kRecordSize, '\0');
    for (size_t i = 0; i < name.size(); ++i) r[2 * i] = name[i];
    r[80] = char(flags);
    r[82] = char(sig & 0xFF);
    r[83] = char(sig >> 8);
    r[84] = char(kex & 0xFF);
    r[85] = char(kex >> 8);
    return r;
}

TEST(CardFiles, ContainerMapRecordsRoundTrip) {
    const std::string bytes = record("{abc}", 0x03, 0, 2048) + record("", 0, 0, 0) + record("second", 0x01, 1024, 0);
    cardfiles::ContainerMap map;
    // A trailing fragment of a record is no record.
    const std::string withTail = bytes + "tail";
    map.parse(db(withTail).getData2(), unsigned(withTail.size()));
    ASSERT_EQ(map.count(), 3u);
    StringBuffer name;
    map.at(0).guidText(name);
    EXPECT_STREQ(name.getString(), "{abc}");
    EXPECT_TRUE(map.at(0).valid());
    EXPECT_TRUE(map.at(0).isDefault());
    EXPECT_EQ(map.at(0).kexKeySizeBits, 2048);
    EXPECT_FALSE(map.at(1).valid());
    EXPECT_TRUE(map.at(1).guidEmpty());
    EXPECT_EQ(map.at(2).sigKeySizeBits, 1024);
    EXPECT_FALSE(map.at(2).isDefault());
    DataBuffer out;
    map.serialize(out);
    EXPECT_EQ(str(out), bytes);

    // Extending to index 5 of a 3-record map adds zero records.
    map.extendTo(5);
    ASSERT_EQ(map.count(), 6u);
    map.serialize(out);
    EXPECT_EQ(str(out), bytes + std::string(3 * cardfiles::kRecordSize, '\0'));

    LogNull log;
    ASSERT_TRUE(map.at(5).newGuid(log));
    map.at(5).guidText(name);
    ASSERT_EQ(name.getSize(), 38u);
    EXPECT_EQ(name.getString()[0], '{');
    EXPECT_EQ(name.getString()[37], '}');
    EXPECT_EQ(name.getString()[15], '4');  // version 4
    EXPECT_NE(std::string("89ab").find(name.getString()[20]), std::string::npos);
}

TEST(CardFiles, FileNamesAndCardGuid) {
    StringBuffer sb;
    cardfiles::certFileName(true, 10, sb);
    EXPECT_STREQ(sb.getString(), "kxc0a");
    cardfiles::certFileName(false, 0, sb);
    EXPECT_STREQ(sb.getString(), "ksc00");
    LogNull log;
    const unsigned char g[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    ASSERT_TRUE(cardfiles::cardGuidText(g, 16, sb, log));
    EXPECT_STREQ(sb.getString(), "00112233-4455-6677-8899-aabbccddeeff");
    RecordingLog rec;
    EXPECT_FALSE(cardfiles::cardGuidText(g, 15, sb, rec));
    EXPECT_TRUE(rec.hasError("GUID is not 16 bytes"));
}

TEST(KnownCards, TableRowsMatchByTheirKind) {
    struct Case {
        const char* atr;
        const char* card;  // null: no row
    } cases[] = {
        {"3BFF9600008131FE4380318065B085040120120FFF829000D0", "PTeid (GemSafe) 4"},
        {"3BFF9600008131FE4380318065B085040120120FFF829000D000", nullptr},  // exact row, longer ATR
        {"3bff9600008131fe4380318065b085040120120fff829000d0", nullptr},    // case-sensitive
        {"3BDD96FF8131FE4580595F5374645F496E697481059B0102", "cryptoCertum3.5"},
        {"3B7F11000080318065B012345678120FFE829000", "IDPrime MD T=0"},  // masked positions differ
        {"3B7F11000080318065B012345678120FFE82900000", nullptr},         // mask row, other length
        {"3B7E11000080318065B012345678120FFE829000", nullptr},           // an F position differs
        {"3BD218008131FE58C90316", "CardOS V5.3"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const knowncards::KnownCard* row = knowncards::findByAtr(c.atr);
        if (!c.card) {
            EXPECT_EQ(row, nullptr) << c.atr;
        } else {
            ASSERT_NE(row, nullptr) << c.atr;
            EXPECT_STREQ(row->cardName, c.card);
        }
    }
    EXPECT_STREQ(knowncards::findByAtr("3BD218008131FE58C90316")->dll, "cardoscm.dll");
}

TEST(KnownCards, DatabaseMaskNeedsEqualLengths) {
    auto b = [](const char* s, size_t n) { return db(std::string(s, n)); };
    const DataBuffer atr = b("\x3b\x12\x34", 3), mask = b("\xff\x00\xff", 3), card = b("\x3b\x99\x34", 3);
    EXPECT_TRUE(knowncards::atrMatchesMask(atr, mask, card));
    EXPECT_FALSE(knowncards::atrMatchesMask(atr, b("\xff\xff\xff", 3), card));
    EXPECT_FALSE(knowncards::atrMatchesMask(atr, b("\xff\x00", 2), card));
    EXPECT_FALSE(knowncards::atrMatchesMask(atr, mask, b("\x3b\x99\x34\x00", 4)));
    EXPECT_FALSE(knowncards::atrMatchesMask(DataBuffer(), DataBuffer(), DataBuffer()));
}

}  // namespace
