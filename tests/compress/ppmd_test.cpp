// PPMd variant I (zip method 98) against python3-ppmd, byte for byte, both
// directions.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/PpmdI1Platform.h"
#include "core/StringBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvLogger.h"
#include "../support/ToolRunner.h"

namespace {

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

Bytes pythonPpmd(const TempDir& dir, const Bytes& plain, int order, int mb, int method) {
    writeFileBytes(dir.file("plain"), plain);
    runPython("import ppmd,io\nd='" + dir.path() + "'\nb=io.BytesIO()\ne=ppmd.Ppmd8Encoder(b," + std::to_string(order) +
              "," + std::to_string(mb) + "<<20," + std::to_string(method) + ")\ne.encode(open(d+'/plain','rb').read())\ne.flush()\ne.close()\n"
              "open(d+'/py.ppmd','wb').write(b.getvalue())\n");
    return readFileBytes(dir.file("py.ppmd"));
}

TEST(PpmdI, SameBytesAsPythonAndBack) {
    TempDir dir;
    struct Case {
        size_t size;
        int order;
        int mb;
        int method;
    };
    // 1 MB heaps fill up: the model restarts (method 0) or cuts old
    // branches off (method 1) many times.
    for (const Case& c : {Case{0, 8, 16, 0}, Case{1, 8, 16, 0}, Case{20000, 8, 16, 0}, Case{600000, 2, 1, 0},
                          Case{600000, 16, 1, 0}, Case{200000, 8, 16, 0}, Case{600000, 16, 1, 1},
                          Case{600000, 4, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.order) + "/" + std::to_string(c.mb) + "/" +
                     std::to_string(c.method));
        Bytes plain = mixedData(c.size, static_cast<uint32_t>(c.size + c.order));
        // Random bytes use memory fastest.
        uint32_t x = 77;
        for (size_t i = 0; i < plain.size() / 2; ++i) plain[i] = static_cast<unsigned char>((x = x * 69069u + 1u) >> 24);
        DataBuffer packed;
        _lvIoParams p;
        _lvLogger log;
        ASSERT_TRUE(PpmdI1Platform::EncodeDb(c.method, c.order, c.mb, toDb(plain), packed, p, log)) << logText(log);
        const Bytes ref = pythonPpmd(dir, plain, c.order, c.mb, c.method);
        EXPECT_EQ(toBytes(packed).size(), ref.size());
        EXPECT_TRUE(toBytes(packed) == ref);
        DataBuffer back;
        ASSERT_TRUE(PpmdI1Platform::DecodeDb(c.method, c.order, c.mb, toDb(ref), back, p, log)) << logText(log);
        EXPECT_TRUE(toBytes(back) == plain);
    }
}

TEST(PpmdI, CutsFlipsAndParameters) {
    Bytes plain = mixedData(30000, 6);
    DataBuffer packed;
    _lvIoParams p;
    LogNull quiet;
    ASSERT_TRUE(PpmdI1Platform::EncodeDb(0, 8, 16, toDb(plain), packed, p, quiet));
    const Bytes good = toBytes(packed);
    for (size_t cut = 0; cut + 4 < good.size(); cut += good.size() / 23 + 1) {
        DataBuffer out;
        EXPECT_FALSE(PpmdI1Platform::DecodeDb(0, 8, 16, toDb(Bytes(good.begin(), good.begin() + cut)), out, p, quiet))
            << cut;
    }
    for (size_t i = 0; i < good.size(); i += 29) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        DataBuffer out;
        PpmdI1Platform::DecodeDb(0, 8, 16, toDb(b), out, p, quiet);
    }
    struct Bad {
        int method, order;
        const char* error;
    };
    for (const Bad& b : {Bad{0, 1, "Unsupported PPMd parameters."}, Bad{0, 17, "Unsupported PPMd parameters."},
                         Bad{3, 8, "Unsupported PPMd parameters."},
                         Bad{2, 8, "The freeze restoration method of PPMd is not supported."}}) {
        DataBuffer out;
        _lvLogger log;
        EXPECT_FALSE(PpmdI1Platform::DecodeDb(b.method, b.order, 16, packed, out, p, log));
        EXPECT_NE(logText(log).find(b.error), std::string::npos) << logText(log);
    }
}

}  // namespace
