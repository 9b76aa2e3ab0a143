// The crypto component's compression members, whose codecs this folder
// registers: bzip2 behind the component's 8-byte header, read back by the
// bzip2 tool, and refused when the data is not in that form.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"
#include "../support/ToolRunner.h"

namespace {

struct Zorar2 {
    Zorar2() : z(ClsZorar2::createNewCls()) {}
    ~Zorar2() { z->deleteSelf(); }
    ClsZorar2* z;
};

TEST(Zorar2Compress, HeaderedBzip2RoundTripsAndTheToolReadsTheBody) {
    Zorar2 c;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    DataBuffer in, packed, back;
    in.append(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_TRUE(c.z->CompressBytes(in, packed));
    ASSERT_GT(packed.getSize(), 8u);
    const unsigned char* p = packed.getData2();
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24, 0xB394A7E1u);
    EXPECT_EQ(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24, text.size());
    TempDir d;
    d.write("body.bz2", std::string(reinterpret_cast<const char*>(p) + 8, packed.getSize() - 8));
    EXPECT_EQ(toolOutput("bzip2 -dc '" + d.file("body.bz2") + "'"), text);
    ASSERT_TRUE(c.z->InflateBytes(packed, back));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData2()), back.getSize()), text);

    XString s, enc, plain;
    s.setFromUtf8("text through the encoded forms");
    ASSERT_TRUE(c.z->CompressStringENC(s, enc));
    ASSERT_TRUE(c.z->InflateStringENC(enc, plain));
    EXPECT_STREQ(plain.getUtf8(), "text through the encoded forms");
}

TEST(Zorar2Compress, DataWithoutTheHeaderOrWithAWrongSizeFails) {
    Zorar2 c;
    DataBuffer in, out;
    in.append("not compressed at all", 21);
    EXPECT_FALSE(c.z->InflateBytes(in, out));
    XString text;
    EXPECT_FALSE(c.z->InflateString(in, text));
    // A header that promises fewer bytes than the body holds.
    DataBuffer packed;
    in.clear();
    in.appendCharN('a', 5000);
    ASSERT_TRUE(c.z->CompressBytes(in, packed));
    packed.getData2()[4] = 10;
    packed.getData2()[5] = 0;
    EXPECT_FALSE(c.z->InflateBytes(packed, out));
    EXPECT_EQ(out.getSize(), 0u);
}

}  // namespace
