// The gzip component against gzip(1): members both ways, names and times
// (-N, -l), concatenated members, damaged input, output-name rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "compress/ClsGzip.h"
#include "util/ClsDateTime.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "../support/ToolRunner.h"

namespace {

struct Gz {
    Gz() : g(ClsGzip::createNewCls()) {}
    ~Gz() { g->deleteSelf(); }
    ClsGzip* operator->() { return g; }
    std::string log() {
        XString s;
        g->get_LastErrorText(s);
        return s.getUtf8();
    }
    ClsGzip* g;
};

DataBuffer db(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

std::string str(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

TEST(GzipComponent, HeaderFieldsAndGzipTool) {
    Gz gz;
    DataBuffer in = db("hello gzip\n"), out;
    ASSERT_TRUE(gz->CompressMemory(in, nullptr, out));
    EXPECT_EQ(toHex(str(out).substr(0, 10)),
              "1f8b08000000000000"
              "0b");

    XString name("stored.txt"), comment("a comment");
    gz->put_Filename(name);
    gz->put_Comment(comment);
    XString date("Tue, 14 Nov 2023 22:13:20 GMT");
    gz->put_LastModStr(date);
    DataBuffer named;
    ASSERT_TRUE(gz->CompressMemory(in, nullptr, named));
    EXPECT_EQ(named.getData2()[3], 0x18);

    TempDir d;
    d.write("n.gz", str(named));
    EXPECT_EQ(runTool("gzip -t '" + d.file("n.gz") + "'").status, 0);
    // gzip -N restores the stored name and time.
    EXPECT_NE(toolOutput("gzip -lN '" + d.file("n.gz") + "'").find("stored.txt"), std::string::npos);
    runTool("cd '" + d.path() + "' && gzip -dN n.gz");
    EXPECT_EQ(d.read("stored.txt"), "hello gzip\n");
    struct stat st;
    ASSERT_EQ(stat(d.file("stored.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000);
    ClsDateTime* dt = gz->GetDt();
    ASSERT_NE(dt, nullptr);
    LumvekSysTime t;
    dt->GetAsDateTime(false, t);
    EXPECT_EQ(t.toUnixTime_gmt64(), 1700000000);
    dt->deleteSelf();

    // The other way: gzip's member, name and comment read back.
    d.write("plain.txt", "from the tool\n");
    runTool("gzip -N '" + d.file("plain.txt") + "'");
    Gz reader;
    DataBuffer file, back;
    XString path(d.file("plain.txt.gz").c_str());
    ASSERT_TRUE(reader->ReadFile(path, file));
    ASSERT_TRUE(reader->UncompressMemory(file, nullptr, back)) << reader.log();
    EXPECT_EQ(str(back), "from the tool\n");
    XString fn;
    reader->get_Filename(fn);
    EXPECT_STREQ(fn.getUtf8(), "plain.txt");
}

TEST(GzipComponent, MembersAndDamagedData) {
    TempDir d;
    d.write("a", "first\n");
    d.write("b", "second\n");
    runTool("cd '" + d.path() + "' && gzip -k a b && cat a.gz b.gz > ab.gz");
    Gz gz;
    DataBuffer ab, out;
    XString path(d.file("ab.gz").c_str());
    ASSERT_TRUE(gz->ReadFile(path, ab));
    ASSERT_TRUE(gz->UncompressMemory(ab, nullptr, out)) << gz.log();
    EXPECT_EQ(str(out), "first\nsecond\n");

    const std::string member = d.read("a.gz");
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        const char* expect;  // output, or a log text when it fails
    };
    std::string badCrc = member;
    badCrc[badCrc.size() - 8] ^= 0x55;
    const Case cases[] = {
        {"junk before the signature", "xyz" + member, true, "first\n"},
        {"cut before the trailer", member.substr(0, member.size() - 8), true, "first\n"},
        {"zip archive", "PK\x03\x04" + member, false, "This is a zip archive, not a GZIP."},
        {"corrupt CRC", badCrc, false, "CRC-32"},
        {"cut inside the trailer", member.substr(0, member.size() - 3), false, "Failed to get CRC32 and ISIZE"},
        {"trailing garbage", member + "garbage", true, "first\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gz g;
        DataBuffer in = db(c.bytes), o;
        EXPECT_EQ(g->UncompressMemory(in, nullptr, o), c.ok) << g.log();
        if (c.ok) {
            EXPECT_EQ(str(o), c.expect);
        } else {
            EXPECT_NE(g.log().find(c.expect), std::string::npos) << g.log();
        }
    }

    // Text forms: encoded gzip that decodes to the text, and a decode failure.
    Gz t;
    XString text("Grüße, gzip"), cs("utf-8"), enc("base64"), packed, back;
    ASSERT_TRUE(t->CompressStringENC(text, cs, enc, packed));
    ASSERT_TRUE(t->UncompressStringENC(packed, cs, enc, back));
    EXPECT_STREQ(back.getUtf8(), "Grüße, gzip");
    XString junk("bm90IGd6aXA=");
    EXPECT_FALSE(t->UncompressStringENC(junk, cs, enc, back));
    ASSERT_TRUE(t->DeflateStringENC(text, cs, enc, packed));
    XString inflated;
    ASSERT_TRUE(t->InflateStringENC(packed, cs, enc, inflated));
    EXPECT_STREQ(inflated.getUtf8(), "Grüße, gzip");
}

TEST(GzipComponent, OutputNamesNeverOverwrite) {
    TempDir d;
    d.write("data.txt", "payload\n");
    runTool("cd '" + d.path() + "' && mkdir sub && gzip -k data.txt");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    {
        // An empty output path names the output after the stored name, and
        // an existing file of that name is left alone.
        Gz gz;
        XString in("data.txt.gz"), none("");
        EXPECT_FALSE(gz->UncompressFile(in, none, nullptr));
        EXPECT_NE(gz.log().find("already exists"), std::string::npos) << gz.log();
        EXPECT_EQ(d.read("data.txt"), "payload\n");
        unlink("data.txt");
        ASSERT_TRUE(gz->UncompressFile(in, none, nullptr)) << gz.log();
        EXPECT_EQ(d.read("data.txt"), "payload\n");
        // An existing directory takes the input name less its extension.
        XString sub("sub");
        ASSERT_TRUE(gz->UncompressFile(in, sub, nullptr)) << gz.log();
        EXPECT_EQ(d.read("sub/data.txt"), "payload\n");
        // The input is never the output.
        XString self("data.txt.gz");
        EXPECT_FALSE(gz->UncompressFile(in, self, nullptr));
        EXPECT_EQ(runTool("gzip -t '" + d.file("data.txt.gz") + "'").status, 0);
    }
    ASSERT_EQ(chdir(cwd), 0);

    // .tar.gz extraction through the gzip component.
    runTool("cd '" + d.path() + "' && tar czf t.tgz data.txt");
    Gz gz;
    XString tgz(d.file("t.tgz").c_str()), dest(d.file("untar").c_str());
    ASSERT_TRUE(gz->UnTarGz(tgz, dest, true, nullptr)) << gz.log();
    EXPECT_EQ(d.read("untar/data.txt"), "payload\n");
}

TEST(GzipComponent, XfdlForms) {
    // Both forms made by python3: a base64 gzip member, and asc-gzip blocks.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XFDL>caf\u00e9</XFDL>";
    const std::string forms = runPython(
        "import base64,gzip,zlib,struct\n"
        "x='<?xml version=\"1.0\" encoding=\"UTF-8\"?><XFDL>caf\\u00e9</XFDL>'.encode()\n"
        "print('application/vnd.xfdl; content-encoding=\"base64-gzip\"\\n'+base64.b64encode(gzip.compress(x)).decode())\n"
        "b=b''\n"
        "for part in (x[:20],x[20:]):\n"
        " z=zlib.compress(part); b+=struct.pack('>HH',len(z),len(part))+z\n"
        "print('application/vnd.xfdl; content-encoding=\"asc-gzip\"\\n'+base64.b64encode(b).decode())\n");
    const size_t split = forms.find("application", 10);
    ASSERT_NE(split, std::string::npos) << forms;
    for (const std::string& form : {forms.substr(0, split), forms.substr(split)}) {
        Gz gz;
        XString in(form.c_str()), out;
        ASSERT_TRUE(gz->XfdlToXml(in, out)) << gz.log();
        EXPECT_EQ(std::string(out.getUtf8()), xml);
    }
}

}  // namespace
