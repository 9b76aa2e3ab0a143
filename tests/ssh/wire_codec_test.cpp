// The SSH-2 data types (RFC 4251 section 5) as the codec writes and reads
// them, with the length limits of the readers, the name-list splitting and
// the message names of the logs.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

std::string hexOf(const DataBuffer& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned i = 0; i < b.getSize(); ++i) {
        h += digits[b.getData2()[i] >> 4];
        h += digits[b.getData2()[i] & 15];
    }
    return h;
}

DataBuffer bytes(const std::string& s) {
    DataBuffer b;
    b.append(s.data(), unsigned(s.size()));
    return b;
}

std::string lengthField(uint32_t n) {
    std::string s;
    for (int sh = 24; sh >= 0; sh -= 8) s += char((n >> sh) & 0xff);
    return s;
}

std::vector<std::string> names(const ExtPtrArraySb& a) {
    std::vector<std::string> v;
    for (int i = 0; i < a.getSize(); ++i) v.push_back(a.strAt(i));
    return v;
}

}  // namespace

TEST(SshWireCodec, Writers) {
    DataBuffer out;
    EXPECT_TRUE(SshMessage::pack_string(nullptr, out));
    EXPECT_TRUE(SshMessage::pack_string("", out));
    EXPECT_EQ("0000000000000000", hexOf(out));
    struct {
        std::string magnitude, mpint;
    } cases[] = {{std::string("\0\0\x80\x01", 4), "00000003008001"},
                 {std::string("\0\x7f", 2), "000000017F"},
                 {std::string("\0\0", 2), "00000000"},
                 {"", "00000000"}};
    for (const auto& c : cases) {
        out.clear();
        EXPECT_TRUE(SshMessage::pack_bignumBytes(reinterpret_cast<const unsigned char*>(c.magnitude.data()),
                                                 uint32_t(c.magnitude.size()), out));
        EXPECT_EQ(c.mpint, hexOf(out));
    }
    out.clear();
    SshMessage::pack_bool(true, out);
    SshMessage::pack_uint32(0x01020304, out);
    SshMessage::pack_int64(-2, out);
    EXPECT_EQ("0101020304FFFFFFFFFFFFFFFE", hexOf(out));
    out.clear();
    XString name;
    name.appendUtf8("\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(SshMessage::pack_filename(name, StringBuffer("UTF-8"), out));
    EXPECT_EQ("00000005C3A974C3A9", hexOf(out));
    out.clear();
    EXPECT_TRUE(SshMessage::pack_filename(name, StringBuffer("iso-8859-1"), out));
    EXPECT_EQ("00000003E974E9", hexOf(out));
}

TEST(SshWireCodec, ReadersCheckLengthsAndLimits) {
    lvtest::RecordingLog log;
    const std::string text65000(65000, 'a');
    DataBuffer in = bytes(lengthField(65000) + text65000 + lengthField(65001) + std::string(65001, 'b'));
    uint32_t idx = 0;
    StringBuffer s;
    EXPECT_TRUE(SshMessage::parseString(in, idx, s));
    EXPECT_EQ(65000u, s.getSize());
    const uint32_t second = idx;
    EXPECT_FALSE(SshMessage::parseString(in, idx, s));
    EXPECT_EQ(second, idx);
    // The same 65,001 bytes are fine as binary.
    DataBuffer b;
    EXPECT_TRUE(SshMessage::parseBinaryString(in, idx, b, log));
    EXPECT_EQ(in.getSize(), idx);

    struct {
        std::string wire, error;
    } bad[] = {{"", "Error 1 parsing binary string"},
               {std::string("\0\0\0", 3), "Error 2 parsing binary string"},
               {lengthField(99000001) + "x", "Error 3 parsing binary string"},
               {lengthField(5) + "abcd", "Error 4 parsing binary string"}};
    for (const auto& c : bad) {
        lvtest::RecordingLog l;
        DataBuffer d = bytes(c.wire);
        idx = 0;
        DataBuffer outBytes;
        EXPECT_FALSE(SshMessage::parseBinaryString(d, idx, outBytes, l));
        EXPECT_TRUE(l.hasError(c.error)) << l.all();
    }
    // A zero-length string at the very end.
    DataBuffer tail = bytes(std::string("\x05", 1) + lengthField(0));
    idx = 1;
    EXPECT_TRUE(SshMessage::parseBinaryString(tail, idx, b, log));
    EXPECT_EQ(tail.getSize(), idx);
    // Raw bytes: none at the very end is a field, one more than there is not.
    DataBuffer raw;
    for (uint32_t n : {0u, 1u}) {
        idx = tail.getSize();
        EXPECT_EQ(SshMessage::parseBytes(tail, idx, n, raw), n == 0) << n;
        EXPECT_EQ(tail.getSize(), idx);
    }
    idx = tail.getSize() + 1;
    EXPECT_FALSE(SshMessage::parseBytes(tail, idx, 0, raw));

    DataBuffer nums = bytes(std::string("\x02\0\0\0\x2a\xff\xff\xff\xff\xff\xff\xff\xfe", 13));
    idx = 0;
    bool flag = false;
    uint32_t u = 0;
    int64_t i64 = 0;
    EXPECT_TRUE(SshMessage::parseBool(nums, idx, flag) && flag);
    EXPECT_TRUE(SshMessage::parseUint32(nums, idx, u));
    EXPECT_EQ(42u, u);
    EXPECT_TRUE(SshMessage::parseInt64(nums, idx, i64));
    EXPECT_EQ(-2, i64);
    EXPECT_FALSE(SshMessage::parseUint32(nums, idx, u));
    EXPECT_EQ(0u, u);
    EXPECT_EQ(999999u, SshTransport::msgType(DataBuffer()));
}

TEST(SshWireCodec, NameLists) {
    struct {
        std::string list;
        std::vector<std::string> names;
    } cases[] = {{"zlib,zlib@openssh.com,none", {"zlib", "zlib@openssh.com", "none"}},
                 {"aes128-ctr,", {"aes128-ctr", ""}},
                 {"a,,b", {"a", "", "b"}},
                 {"\"x,y\",z", {"\"x,y\"", "z"}},
                 {"p\\,q,r", {"p\\,q", "r"}},
                 {"", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        DataBuffer in = bytes(lengthField(uint32_t(c.list.size())) + c.list);
        uint32_t idx = 0;
        ExtPtrArraySb got;
        StringBuffer raw;
        ASSERT_TRUE(SshTransport::parseNameList3(in, idx, got, raw));
        EXPECT_EQ(c.names, names(got));
        EXPECT_EQ(c.list, raw.getString());
        got.removeAllSbs();
    }
    // The user-authentication form has no quoting.
    DataBuffer in = bytes(lengthField(7) + "\"a,b\",c");
    uint32_t idx = 0;
    ExtPtrArraySb got;
    ASSERT_TRUE(SshTransport::parseNameList2(in, idx, got));
    EXPECT_EQ((std::vector<std::string>{"\"a", "b\"", "c"}), names(got));
    got.removeAllSbs();
}

TEST(SshWireCodec, MessageNames) {
    EXPECT_STREQ("KEXINIT", SshTransport::msgTypeName(20));
    EXPECT_STREQ("KEX_DH_GEX_GROUP/KEXDH_REPLY", SshTransport::msgTypeName(31));
    EXPECT_STREQ("CHANNEL_FAILURE", SshTransport::msgTypeName(100));
    EXPECT_STREQ("7", SshTransport::msgTypeName(7));
    EXPECT_STREQ("255", SshTransport::msgTypeName(255));
}
