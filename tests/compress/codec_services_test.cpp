// The codecs this folder registers for the XML, crypto and JOSE components:
// what they write is read by python3's zlib and bz2, and the decoders stop
// at their output cap.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "platform/CodecServices.h"

namespace {

DataBuffer bytesOf(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), uint32_t(s.size()));
    return d;
}

std::string str(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

const std::string kText = "header-free payload " + std::string(2000, 'z') + " tail";

}  // namespace

TEST(CodecServices, DeflateBothFormsReadByPython) {
    for (bool zlib : {false, true}) {
        lvtest::RecordingLog log;
        DataBuffer packed;
        ASSERT_TRUE(lvcodec::deflate(zlib, bytesOf(kText), 6, packed, log)) << log.all();
        const std::string py = runPython("import sys,zlib\nd=bytes.fromhex('" + toHex(str(packed)) +
                                         "')\nprint(zlib.decompress(d," + (zlib ? "15" : "-15") + ").hex())\n");
        EXPECT_EQ(py, toHex(kText) + "\n") << zlib;
        DataBuffer back;
        ASSERT_TRUE(lvcodec::inflate(zlib, packed, 0, back, log)) << log.all();
        EXPECT_EQ(str(back), kText);
    }
}

TEST(CodecServices, Bzip2ReadByPythonAndBack) {
    lvtest::RecordingLog log;
    DataBuffer packed;
    ASSERT_TRUE(lvcodec::bzip2(bytesOf(kText), packed, log)) << log.all();
    EXPECT_EQ(runPython("import bz2\nprint(bz2.decompress(bytes.fromhex('" + toHex(str(packed)) + "')).hex())\n"),
              toHex(kText) + "\n");
    DataBuffer back;
    ASSERT_TRUE(lvcodec::bunzip2(packed, 0, back, log)) << log.all();
    EXPECT_EQ(str(back), kText);
}

TEST(CodecServices, DecodersStopAtTheCap) {
    // A megabyte of zeros packs into a few hundred bytes: the cap, not the
    // input size, must bound what comes out.
    const std::string zeros(1 << 20, '\0');
    lvtest::RecordingLog log;
    DataBuffer deflated, bzipped, out;
    ASSERT_TRUE(lvcodec::deflate(false, bytesOf(zeros), 6, deflated, log));
    ASSERT_TRUE(lvcodec::bzip2(bytesOf(zeros), bzipped, log));
    EXPECT_FALSE(lvcodec::inflate(false, deflated, 4096, out, log));
    EXPECT_LE(out.getSize(), 4096u);
    out.clear();
    EXPECT_FALSE(lvcodec::bunzip2(bzipped, 4096, out, log));
    EXPECT_LE(out.getSize(), 4096u);
    out.clear();
    EXPECT_TRUE(lvcodec::inflate(false, deflated, 1 << 20, out, log)) << log.all();
    EXPECT_EQ(out.getSize(), uint32_t(1 << 20));
}
