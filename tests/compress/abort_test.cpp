// An abort requested through the progress monitor makes every decoder
// return false, whatever it had decoded so far.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CompressFixtures.h"
#include "compress/Gzip.h"
#include "compress/LumvekBzip2.h"
#include "compress/LumvekLzw.h"
#include "compress/LzmaFraming.h"
#include "compress/PpmdI1Platform.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

namespace {

TEST(DecoderAbort, EveryDecoderStops) {
    const Bytes plain = mixedData(200000, 4);
    LogNull log;
    DataBuffer gz, bz, lzw, ppmd, lzma;
    ASSERT_TRUE(Gzip::gzipDb(toDb(plain), 6, gz, nullptr, log));
    LumvekBzip2 bzip;
    ASSERT_TRUE(bzip.bzipNoHeader(toDb(plain), bz, log, nullptr));
    _lvIoParams none;
    ASSERT_TRUE(LumvekLzw().CompressDb(toDb(plain), lzw, none, log));
    ASSERT_TRUE(PpmdI1Platform::EncodeDb(0, 8, 16, toDb(plain), ppmd, none, log));
    {
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(plain.data()), static_cast<unsigned>(plain.size()));
        OutputDataBuffer sink(&lzma);
        ASSERT_TRUE(_lvLzmaEncode(src, sink, static_cast<int64_t>(plain.size()), log));
    }
    const std::vector<std::pair<const char*, std::function<bool(ProgressMonitor*)>>> decoders = {
        {"gzip",
         [&](ProgressMonitor* m) {
             DataBuffer o;
             return Gzip::unGzipData(gz, o, m, log);
         }},
        {"bzip2",
         [&](ProgressMonitor* m) {
             DataBuffer o;
             return LumvekBzip2().unBzipNoHeader(bz, o, log, m);
         }},
        {"lzw",
         [&](ProgressMonitor* m) {
             DataBuffer o;
             _lvIoParams p(m);
             return LumvekLzw().UncompressDb(lzw, o, p, log);
         }},
        {"ppmd",
         [&](ProgressMonitor* m) {
             DataBuffer o;
             _lvIoParams p(m);
             return PpmdI1Platform::DecodeDb(0, 8, 16, ppmd, o, p, log);
         }},
        {"lzma",
         [&](ProgressMonitor* m) {
             DataBuffer o;
             _lvIoParams p(m);
             return LzmaDecodeMem(lzma.getData2(), lzma.getSize(), false, static_cast<int64_t>(plain.size()), o, p,
                                  log);
         }},
    };
    for (const auto& d : decoders) {
        SCOPED_TRACE(d.first);
        ProgressMonitor running(nullptr, 0, 100, 0);
        EXPECT_TRUE(d.second(&running));
        ProgressMonitor stopped(nullptr, 0, 100, 0);
        stopped.forceAsyncAbort();
        EXPECT_FALSE(d.second(&stopped));
    }
}

}  // namespace
