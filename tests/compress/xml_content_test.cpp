// The XML component's compressed content through the deflate codec this
// folder registers: what it stores is checked by python3's zlib, damaged
// compressed content fails, and content that would inflate past the
// decoders' memory limit (a deflate bomb made by python3) fails too.
#include <gtest/gtest.h>

#include <string>

#include "../support/DecodeLimit.h"
#include "../support/ToolRunner.h"
#include "../xml/XmlHandle.h"
#include "core/DataBuffer.h"

using lvtest::Handle;
using lvtest::lastError;
using lvtest::load;
using lvtest::xmlOf;
using lvtest::Xs;

namespace {

Handle loaded(const char* text) {
    Handle xml(ClsXml::createNewCls());
    EXPECT_TRUE(load(*xml.xml, text));
    return xml;
}

// python3 reading stored content: base64, then raw inflate; prints hex.
std::string pythonInflate(const std::string& content) {
    return runPython("import base64,zlib\nprint(zlib.decompress(base64.b64decode('''" + content +
                     "'''), -15).hex())\n");
}

std::string content(ClsXml& xml) {
    XString out;
    xml.get_Content(out);
    return out.getUtf8();
}

TEST(XmlCompressedContent, ZipContentInflatesWithPython) {
    const std::string text = "caf\xC3\xA9 & <tags> " + std::string(300, 'x');
    Handle xml = loaded("<a/>");
    xml->put_Content(Xs(text.c_str()));
    ASSERT_TRUE(xml->ZipContent());
    EXPECT_TRUE(xml->get_Cdata());
    const std::string stored = xml->getContentPtr_careful();
    EXPECT_EQ(pythonInflate(stored), toHex(text) + "\n");
    // Line-broken base64: 76 characters a line, CRLF after each.
    EXPECT_EQ(stored.substr(stored.size() - 2), "\r\n");

    ASSERT_TRUE(xml->UnzipContent());
    EXPECT_EQ(content(*xml.xml), text);
    EXPECT_TRUE(xml->get_Cdata());

    // No content: nothing changes, not even the CDATA flag.
    Handle empty = loaded("<b/>");
    ASSERT_TRUE(empty->ZipContent());
    EXPECT_FALSE(empty->get_Cdata());
    EXPECT_EQ(content(*empty.xml), "");
}

TEST(XmlCompressedContent, ZipTreeRoundTrip) {
    Handle root = loaded(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><r v=\"1\">"
        "<c k=\"x&amp;y\">one</c><d>two<e/></d></r>");
    Handle child(root->GetChild(1));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->ZipTree());
    EXPECT_EQ(child->get_NumChildren(), 0);
    EXPECT_TRUE(child->get_Cdata());
    EXPECT_EQ(pythonInflate(child->getContentPtr_careful()), toHex("<d>two<e/></d>") + "\n");
    ASSERT_TRUE(child->UnzipTree());
    EXPECT_FALSE(child->get_Cdata());
    EXPECT_EQ(content(*child.xml), "two");
    ASSERT_EQ(child->get_NumChildren(), 1);

    // The root carries its declaration into the compressed text.
    const std::string before = xmlOf(*root.xml);
    ASSERT_TRUE(root->ZipTree());
    const std::string inflated = fromHex(pythonInflate(root->getContentPtr_careful()));
    EXPECT_EQ(inflated.rfind("<?xml", 0), 0u) << inflated;
    EXPECT_EQ(root->get_NumAttributes(), 1);
    ASSERT_TRUE(root->UnzipTree());
    EXPECT_EQ(xmlOf(*root.xml), before);
}

TEST(XmlCompressedContent, BinaryContentZipAndEncrypt) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7) % 13);
    DataBuffer data;
    data.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Handle xml = loaded("<a/>");
    ASSERT_TRUE(xml->SetBinaryContent(data, true, false, Xs("")));
    EXPECT_EQ(pythonInflate(xml->getContentPtr_careful()), toHex(bytes) + "\n");
    for (bool encrypt : {false, true}) {
        ASSERT_TRUE(xml->SetBinaryContent(data, true, encrypt, Xs("pw")));
        DataBuffer back;
        ASSERT_TRUE(xml->GetBinaryContent(true, encrypt, Xs("pw"), back));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData2()), back.getSize()), bytes);
    }
}

TEST(XmlCompressedContent, DamagedContentFails) {
    // Raw deflate of a text cut short, and bytes that are no deflate stream
    // at all (a reserved block type).
    const struct {
        const char* name;
        const char* base64;
    } cases[] = {
        {"truncated", "y0jNyclX"},
        {"reserved block type", "/////w=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Handle xml = loaded("<a/>");
        xml->put_Content(Xs(c.base64));
        DataBuffer out;
        EXPECT_FALSE(xml->GetBinaryContent(true, false, Xs(""), out));
        EXPECT_FALSE(xml->UnzipContent());
        EXPECT_EQ(content(*xml.xml), c.base64);
        EXPECT_FALSE(xml->UnzipTree());
        EXPECT_EQ(xml->get_NumChildren(), 0);
    }
}

// Base64 of n zero bytes in raw deflate, made by python3's zlib.
std::string zeroBomb(size_t n) {
    return runPython(
        "import base64,zlib,sys\nc = zlib.compressobj(9, zlib.DEFLATED, -15)\nz = b''.join(c.compress(bytes(1 << 20)) for _ in range(" +
        std::to_string(n >> 20) + "))\nsys.stdout.write(base64.b64encode(z + c.compress(bytes(" +
        std::to_string(n & 0xFFFFF) + ")) + c.flush()).decode())\n");
}

TEST(XmlCompressedContent, InflatesWithinTheMemoryLimit) {
    lvtest::DecodeLimit limit(2 << 20);
    // 64 MiB of zeros in about 64 KB: every member that inflates it fails at
    // the limit, and the content stays as it was.
    const std::string bomb = zeroBomb(64 << 20);
    ASSERT_GT(bomb.size(), 1000u);
    ASSERT_LT(bomb.size(), 200000u);
    Handle xml = loaded("<a/>");
    xml->put_Content(Xs(bomb.c_str()));
    DataBuffer out;
    EXPECT_FALSE(xml->GetBinaryContent(true, false, Xs(""), out));
    EXPECT_LE(out.getSize(), 2u << 20);
    EXPECT_NE(lastError(*xml.xml).find("Decompressed data exceeds the output limit."), std::string::npos)
        << lastError(*xml.xml);
    EXPECT_FALSE(xml->UnzipContent());
    EXPECT_TRUE(content(*xml.xml) == bomb);
    EXPECT_FALSE(xml->UnzipTree());
    EXPECT_EQ(xml->get_NumChildren(), 0);
    // Up to the limit itself it inflates whole.
    for (size_t n : {size_t(2 << 20), size_t((2 << 20) + 1)}) {
        SCOPED_TRACE(n);
        xml->put_Content(Xs(zeroBomb(n).c_str()));
        EXPECT_EQ(xml->GetBinaryContent(true, false, Xs(""), out), n == (2u << 20));
        if (n == (2u << 20)) EXPECT_EQ(out.getSize(), n);
    }
}

}  // namespace
