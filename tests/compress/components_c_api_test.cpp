// The exported C functions of the five compression components: null guards
// and one round trip through each, with the results checked by the tools.
#include <gtest/gtest.h>

#include <string>

#include "core/XString.h"
#include "lumvek/C_LvBz2U.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvCompressionU.h"
#include "lumvek/C_LvGzipU.h"
#include "lumvek/C_LvTarU.h"
#include "lumvek/C_LvUnixCompressU.h"
#include "../support/ToolRunner.h"

namespace {

class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

std::string bytes(LvByteData* b) {
    return std::string(reinterpret_cast<const char*>(LvByteData_getData(b)), LvByteData_getSize(b));
}

TEST(CompressCApi, NullHandlesGiveTheDefaults) {
    EXPECT_EQ(LvTarU_UntarW(nullptr, U("x")), -1);
    EXPECT_EQ(LvTarU_getHeartbeatMsW(nullptr), -1);
    EXPECT_FALSE(LvTarU_WriteTarW(nullptr, U("x")));
    EXPECT_EQ(LvTarU_listXmlW(nullptr, U("x")), nullptr);
    LvTarU* tar = LvTarU_CreateW();
    EXPECT_EQ(LvTarU_UntarFromMemoryW(tar, nullptr), -1);
    LvTarU_DisposeW(tar);
    EXPECT_EQ(LvUnixCompressU_getHeartbeatMsW(nullptr), -1);
    EXPECT_EQ(LvUnixCompressU_uncompressStringW(nullptr, nullptr, U("utf-8")), nullptr);
    EXPECT_FALSE(LvBz2U_CompressMemoryW(nullptr, nullptr, nullptr));
    EXPECT_FALSE(LvGzipU_CompressMemoryW(nullptr, nullptr, nullptr));
    EXPECT_EQ(LvCompressionU_getDeflateLevelW(nullptr), -1);
}

TEST(CompressCApi, EachComponentRoundTrips) {
    TempDir d;
    const std::string payload = "through the C interface\n";
    LvByteData* in = LvByteData_CreateA();
    LvByteData* out = LvByteData_CreateA();
    LvByteData* back = LvByteData_CreateA();
    LvByteData_append2(in, payload.data(), static_cast<int>(payload.size()));

    LvGzipU* gz = LvGzipU_CreateW();
    ASSERT_TRUE(LvGzipU_CompressMemoryW(gz, in, out));
    d.write("a.gz", bytes(out));
    EXPECT_EQ(toolOutput("gzip -dc '" + d.file("a.gz") + "'"), payload);
    ASSERT_TRUE(LvGzipU_UncompressMemoryW(gz, out, back));
    EXPECT_EQ(bytes(back), payload);
    EXPECT_TRUE(LvGzipU_getLastMethodSuccessW(gz));
    LvGzipU_DisposeW(gz);

    LvByteData_clear(out);
    LvByteData_clear(back);
    LvBz2U* bz = LvBz2U_CreateW();
    ASSERT_TRUE(LvBz2U_CompressMemoryW(bz, in, out));
    d.write("a.bz2", bytes(out));
    EXPECT_EQ(toolOutput("bzip2 -dc '" + d.file("a.bz2") + "'"), payload);
    LvBz2U_DisposeW(bz);

    LvByteData_clear(out);
    LvUnixCompressU* z = LvUnixCompressU_CreateW();
    ASSERT_TRUE(LvUnixCompressU_CompressMemoryW(z, in, out));
    d.write("a.Z", bytes(out));
    EXPECT_EQ(toolOutput("compress -dc < '" + d.file("a.Z") + "'"), payload);
    const uint16_t* text = LvUnixCompressU_uncompressStringW(z, out, U("utf-8"));
    ASSERT_NE(text, nullptr);
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(text));
    EXPECT_EQ(std::string(x.getUtf8()), payload);
    LvUnixCompressU_DisposeW(z);

    LvByteData_clear(out);
    LvCompressionU* c = LvCompressionU_CreateW();
    LvCompressionU_putAlgorithmW(c, U("deflate"));
    ASSERT_TRUE(LvCompressionU_CompressBytesW(c, in, out));
    d.write("a.raw", bytes(out));
    EXPECT_EQ(runPython("import zlib\nprint(zlib.decompress(open('" + d.file("a.raw") +
                        "','rb').read(),-15).decode(),end='')"),
              payload);
    LvCompressionU_DisposeW(c);

    d.write("f.txt", payload);
    LvTarU* tar = LvTarU_CreateW();
    ASSERT_TRUE(LvTarU_AddFileW(tar, U(d.file("f.txt"))));
    ASSERT_TRUE(LvTarU_WriteTarW(tar, U(d.file("a.tar"))));
    EXPECT_EQ(toolOutput("tar -xOf '" + d.file("a.tar") + "' f.txt"), payload);
    LvTarU_putUntarFromDirW(tar, U(d.file("x")));
    EXPECT_EQ(LvTarU_UntarW(tar, U(d.file("a.tar"))), 1);
    EXPECT_EQ(d.read("x/f.txt"), payload);
    LvTarU_DisposeW(tar);

    LvByteData_DisposeA(in);
    LvByteData_DisposeA(out);
    LvByteData_DisposeA(back);
}

}  // namespace
