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

// 7z writes method-98 zip entries: a parameter word (order - 1 in bits 0-3,
// megabytes - 1 in bits 4-11, restoration method in bits 12-15), then the
// stream.
TEST(PpmdI, SevenZipEntries) {
    TempDir dir;
    Bytes plain = mixedData(500000, 23);
    writeFileBytes(dir.file("plain"), plain);
    for (const char* options : {"-mm=PPMd", "-mm=PPMd:o=16:mem=1m"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(runTool("cd '" + dir.path() + "' && rm -f e.zip && 7z a -tzip " + options + " e.zip plain > /dev/null")
                      .status,
                  0);
        ASSERT_EQ(runPython("import zipfile,struct\nd='" + dir.path() + "'\nz=zipfile.ZipFile(d+'/e.zip')\n"
                            "i=z.infolist()[0]\nf=open(d+'/e.zip','rb')\nf.seek(i.header_offset)\nh=f.read(30)\n"
                            "n,m=struct.unpack('<HH',h[26:30])\nf.seek(i.header_offset+30+n+m)\n"
                            "open(d+'/entry','wb').write(f.read(i.compress_size))\nprint(i.compress_type)\n"),
                  "98\n");
        const Bytes entry = readFileBytes(dir.file("entry"));
        ASSERT_GT(entry.size(), 2u);
        const unsigned word = entry[0] | entry[1] << 8;
        DataBuffer back;
        _lvIoParams p;
        _lvLogger log;
        ASSERT_TRUE(PpmdI1Platform::DecodeDb(static_cast<int>(word >> 12), static_cast<int>(word & 0x0F) + 1,
                                             static_cast<int>((word >> 4) & 0xFF) + 1,
                                             toDb(Bytes(entry.begin() + 2, entry.end())), back, p, log))
            << logText(log);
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
