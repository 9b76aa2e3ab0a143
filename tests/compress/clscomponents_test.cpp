// The bzip2, Unix-compress and compression components against bzip2(1),
// compress(1) (ncompress) and python3 zlib.
#include <gtest/gtest.h>

#include <string>

#include "compress/ClsBz2.h"
#include "compress/ClsCompression.h"
#include "compress/ClsUnixCompress.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "../support/ToolRunner.h"

namespace {

template <class C>
struct Owned {
    Owned() : c(C::createNewCls()) {}
    ~Owned() { c->deleteSelf(); }
    C* operator->() { return c; }
    std::string log() {
        XString s;
        c->get_LastErrorText(s);
        return s.getUtf8();
    }
    C* c;
};

DataBuffer db(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

std::string str(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

std::string text(const std::string& seed) {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += seed + std::to_string(i * 7919 % 1000) + "\n";
    return s;
}

TEST(Bz2Component, BzipToolBothWaysAndEmptyStream) {
    TempDir d;
    Owned<ClsBz2> bz;
    const std::string payload = text("bzip2 line ");
    DataBuffer in = db(payload), packed;
    ASSERT_TRUE(bz->CompressMemory(in, nullptr, packed));
    d.write("a.bz2", str(packed));
    EXPECT_EQ(toolOutput("bzip2 -dc '" + d.file("a.bz2") + "'"), payload);

    // An empty input still makes a valid (empty) stream.
    DataBuffer empty, emptyPacked, back;
    ASSERT_TRUE(bz->CompressMemory(empty, nullptr, emptyPacked));
    d.write("e.bz2", str(emptyPacked));
    EXPECT_EQ(runTool("bzip2 -t '" + d.file("e.bz2") + "'").status, 0);
    ASSERT_TRUE(bz->UncompressMemory(emptyPacked, nullptr, back));
    EXPECT_EQ(back.getSize(), 0u);

    d.write("t.txt", payload);
    runTool("bzip2 -k '" + d.file("t.txt") + "'");
    XString bzPath(d.file("t.txt.bz2").c_str()), outPath(d.file("t.out").c_str());
    ASSERT_TRUE(bz->UncompressFile(bzPath, outPath, nullptr)) << bz.log();
    EXPECT_EQ(d.read("t.out"), payload);
    DataBuffer notBz = db("this is not bzip2"), o;
    EXPECT_FALSE(bz->UncompressMemory(notBz, nullptr, o));
}

TEST(UnixCompressComponent, NcompressBothWaysAndGzipFallback) {
    TempDir d;
    Owned<ClsUnixCompress> z;
    const std::string payload = text("lzw ");
    DataBuffer in = db(payload), packed;
    ASSERT_TRUE(z->CompressMemory(in, packed));
    EXPECT_EQ(toHex(str(packed).substr(0, 2)), "1f9d");
    d.write("a.Z", str(packed));
    EXPECT_EQ(toolOutput("compress -dc < '" + d.file("a.Z") + "'"), payload);

    d.write("b.txt", payload);
    runTool("compress -f '" + d.file("b.txt") + "'");
    runTool("mkdir '" + d.file("out") + "'");
    XString zPath(d.file("b.txt.Z").c_str()), outDir(d.file("out").c_str());
    ASSERT_TRUE(z->UncompressFile(zPath, outDir, nullptr)) << z.log();
    EXPECT_EQ(d.read("out/b.txt"), payload);
    // Decompressing a file onto itself would destroy it unread.
    EXPECT_FALSE(z->UncompressFile(zPath, zPath, nullptr));
    EXPECT_EQ(toolOutput("compress -dc < '" + d.file("b.txt.Z") + "'"), payload);

    // gzip data is accepted through the fallback.
    d.write("c.txt", "gzip inside\n");
    runTool("gzip '" + d.file("c.txt") + "'");
    DataBuffer gz = db(d.read("c.txt.gz")), out;
    ASSERT_TRUE(z->UncompressMemory(gz, out)) << z.log();
    EXPECT_EQ(str(out), "gzip inside\n");
    EXPECT_NE(z.log().find("Successfully ungzipped data."), std::string::npos);

    // .tar.Z extraction into a directory that does not exist yet.
    runTool("cd '" + d.path() + "' && tar cf - out | compress -c > t.tar.Z");
    XString tarZ(d.file("t.tar.Z").c_str()), dest(d.file("new/dir").c_str());
    ASSERT_TRUE(z->UnTarZ(tarZ, dest, true, nullptr)) << z.log();
    EXPECT_EQ(d.read("new/dir/out/b.txt"), payload);
}

TEST(CompressionComponent, AlgorithmNamesAndOneShot) {
    Owned<ClsCompression> c;
    struct Case {
        const char* set;
        const char* reads;
    };
    for (const Case& k : {Case{" ZLIB ", "zlib"}, Case{"BZIP2", "bz2"}, Case{"deflate", "deflate"},
                          Case{"gzip", "deflate"}, Case{"deflate64", "deflate"}, Case{"lzma", "deflate"}}) {
        XString a("deflate");
        c->put_Algorithm(a);
        XString v(k.set), back;
        c->put_Algorithm(v);
        c->get_Algorithm(back);
        EXPECT_STREQ(back.getUtf8(), k.reads) << k.set;
    }
    c->put_DeflateLevel(10);
    EXPECT_EQ(c->get_DeflateLevel(), 6);

    XString zlib("zlib");
    c->put_Algorithm(zlib);
    DataBuffer empty, out;
    ASSERT_TRUE(c->CompressBytes(empty, nullptr, out));
    EXPECT_EQ(toHex(str(out)), "789c030000000001");
    const std::string payload = text("zlib ");
    DataBuffer in = db(payload), packed;
    ASSERT_TRUE(c->CompressBytes(in, nullptr, packed));
    TempDir d;
    d.write("z", str(packed));
    EXPECT_EQ(runPython("import zlib\nprint(len(zlib.decompress(open('" + d.file("z") + "','rb').read())))"),
              std::to_string(payload.size()) + "\n");

    // A text that does not decode fails instead of decompressing nothing.
    XString bad("!!!not base64!!!"), s;
    DataBuffer o;
    EXPECT_FALSE(c->DecompressBytesENC(bad, nullptr, o));
}

TEST(CompressionComponent, StreamingEncodedTextMatchesOneShot) {
    const std::string payload = text("stream ");
    for (const char* mode : {"base64", "base64url"}) {
        SCOPED_TRACE(mode);
        Owned<ClsCompression> c;
        XString alg("deflate"), m(mode);
        c->put_Algorithm(alg);
        c->put_EncodingMode(m);
        std::string all;
        XString piece;
        DataBuffer first = db(payload.substr(0, 1000));
        ASSERT_TRUE(c->BeginCompressBytesENC(first, nullptr, piece));
        all += piece.getUtf8();
        for (size_t at = 1000; at < payload.size(); at += 777) {
            DataBuffer chunk = db(payload.substr(at, 777));
            ASSERT_TRUE(c->MoreCompressBytesENC(chunk, nullptr, piece));
            all += piece.getUtf8();
        }
        ASSERT_TRUE(c->EndCompressBytesENC(nullptr, piece));
        all += piece.getUtf8();
        if (std::string(mode) == "base64url") {
            EXPECT_EQ(all.find_first_of("+/"), std::string::npos);
        }
        // python3 decodes the whole text to a raw deflate stream of the payload.
        TempDir d;
        d.write("t", all);
        const std::string decoder = std::string(mode) == "base64url" ? "urlsafe_b64decode" : "b64decode";
        EXPECT_EQ(runPython("import base64,zlib\ns=open('" + d.file("t") +
                            "').read()\ns+='='*(-len(s)%4)\n"
                            "print(len(zlib.decompress(base64." +
                            decoder + "(s),-15)))"),
                  std::to_string(payload.size()) + "\n");

        // Decoding in odd pieces, with line breaks that are not data.
        std::string wrapped;
        for (size_t i = 0; i < all.size(); i += 60) wrapped += all.substr(i, 60) + "\r\n";
        DataBuffer result, part;
        XString start(wrapped.substr(0, 5).c_str());
        ASSERT_TRUE(c->BeginDecompressBytesENC(start, nullptr, part));
        result.append(part);
        for (size_t at = 5; at < wrapped.size(); at += 13) {
            XString chunk(wrapped.substr(at, 13).c_str());
            part.clear();
            ASSERT_TRUE(c->MoreDecompressBytesENC(chunk, nullptr, part)) << c.log();
            result.append(part);
        }
        part.clear();
        ASSERT_TRUE(c->EndDecompressBytesENC(nullptr, part)) << c.log();
        result.append(part);
        EXPECT_EQ(str(result), payload);
    }
}

}  // namespace
