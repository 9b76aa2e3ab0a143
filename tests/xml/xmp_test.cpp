// XMP in JPEG and TIFF files: the packet item, the segment and directory
// code, and the component end to end. Every written image is read back by
// exiftool (with -validate), exiv2, djpeg and tiffinfo, and what they report
// must be what was set. The fixtures were made with exiftool, cjpeg and
// tiffcp (tests/data/xml/xmp/README).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "XmlHandle.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXmp.h"
#include "xml/Jpeg.h"
#include "xml/Tiff.h"
#include "xml/XmpContainer.h"
#include "xml/XmpItem.h"
#include "platform/lvMemoryDataSource.h"
#include "TestPaths.h"

using lvtest::Handle;
using lvtest::Xs;

namespace {

// The value ends in a slash, so fixture names are appended to it directly.
const std::string kDir = std::string(LV_TEST_DATA_DIR) + "/xml/xmp/";

// Reads in binary mode so that image bytes compare exactly. A file that cannot be opened gives an
// empty string, not an error, so a mistyped fixture name shows up only in the checks that follow.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The pointer borrows the string's storage, so the string must outlive every use of it.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Ties a component to a test's scope: it is created here and released by deleteSelf when the test
// ends, also when a failed ASSERT returns early. The arrow operator forwards to the component,
// while p is there for helpers that need a reference to it.
struct Xmp {
    Xmp() : p(ClsXmp::createNewCls()) {}
    ~Xmp() { p->deleteSelf(); }
    ClsXmp* operator->() const { return p; }
    std::string lastError() const {
        XString t;
        p->get_LastErrorText(t);
        return t.getUtf8();
    }
    ClsXmp* p;
};

// The list owns what is appended to it, so items made by the loader or by createNewObject are not
// deleted by the tests. The unchecked cast in at() holds only as long as nothing but _lvXmpItem
// objects goes into the list.
struct Items {
    Items() { list.setOwnsObjects(true); }
    _lvXmpItem* at(int i) const { return static_cast<_lvXmpItem*>(list.elementAt(i)); }
    ExtPtrArray list;
};

// One tag of exiftool's short output ("-s3") for a file.
std::string exiftoolTag(const std::string& path, const std::string& tag) {
    // With -s3 only the value is printed, and -sep joins the items of a list tag with a comma and
    // a space, which is the form the expected strings use. A tag that is absent gives an empty
    // string. Error output is merged in, so a tool that fails leaves its message in the result and
    // cannot pass for an absent tag.
    std::string out = toolOutput("exiftool -s3 -sep ', ' '-" + tag + "' '" + path + "' 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// exiftool's validation warnings, which a rewrite must not add to.
// The first line (the count) is left out, and so is exiftool's minor note
// on XMP outside the first directory, where packets added to a file of
// several directories go.
std::string validate(const std::string& path) {
    const std::string out = toolOutput("exiftool -validate -warning -a -s3 '" + path + "' 2>&1");
    if (out == "OK\n") return "OK";
    std::string kept;
    size_t start = out.find('\n');
    // Each pass takes the line after the newline at start. For "2 Warnings\nA\n" start is 10 and
    // end is 12, so the line is "A"; then start is 12, 13 is not below the size of 13, and the
    // loop stops. A last line without a newline makes end npos, which takes the rest and ends the
    // loop. A file whose one warning is the ignored note gives an empty string, not "OK", so
    // results are best compared with those of the source file.
    while (start != std::string::npos && start + 1 < out.size()) {
        const size_t end = out.find('\n', start + 1);
        const std::string line = out.substr(start + 1, end - start - 1);
        if (line.find("[minor] Non-standard XMP at TIFF-IFD1") == std::string::npos) kept += line + "\n";
        start = end;
    }
    return kept;
}

// The result of GetSimpleStr is not checked here; a failed lookup has to show in the text the
// caller compares.
std::string str(ClsXmp& xmp, ClsXml& xml, const char* name) {
    XString out;
    xmp.GetSimpleStr(xml, Xs(name), out);
    return out.getUtf8();
}

// Takes over the array and releases it after copying the strings out, so a getter's result can be
// passed straight in and must not be used afterwards. A null array becomes an empty vector, which
// then fails the comparison instead of crashing the test.
std::vector<std::string> strings(ClsStringArray* array) {
    std::vector<std::string> out;
    if (!array) return out;
    for (int i = 0; i < array->get_Count(); ++i) out.push_back(array->getStringUtf8(i));
    array->deleteSelf();
    return out;
}

// ---- The packet item -------------------------------------------------------------------

TEST(XmpPacketItem, NewPacketTemplate) {
    Xmp xmp;
    Handle doc(xmp->NewXmp());
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:format"), Xs("image/jpeg")));
    _lvXmpItem item;
    item.setXml(doc->GetRoot());
    LogNull log;
    ASSERT_TRUE(item.renderToXmpPacket(log));
    const std::string packet(item.m_packet.getString(), item.m_packet.getSize());
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // packet begins with this text.
    EXPECT_EQ(packet.rfind("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta ", 0), 0u);
    const std::string trailer = std::string(40 * 101, ' ') + "<?xpacket end='w'?>";
    std::string padding;
    // The padding is 40 lines of 100 spaces and a newline, 4040 bytes in all. The size check after
    // it keeps the unsigned subtraction from wrapping when a packet is shorter than the padding.
    for (int i = 0; i < 40; ++i) padding += std::string(100, ' ') + "\n";
    ASSERT_GT(packet.size(), padding.size());
    // 19 is the length of the closing xpacket instruction, so the compared piece is the last 4059
    // bytes: the padding and then the trailer, with nothing after it.
    EXPECT_EQ(packet.substr(packet.size() - padding.size() - 19), padding + "<?xpacket end='w'?>");
    EXPECT_NE(packet.find("<dc:format>image/jpeg</dc:format>"), std::string::npos);
    // An XML declaration is allowed only at the very start of a document. Behind the opening
    // xpacket instruction it would make the packet malformed, so rendering has to leave it out.
    EXPECT_EQ(packet.find("<?xml"), std::string::npos);
}

// Follows a packet through its life in an item: cacheXml parses the bytes of m_packet into m_xml,
// an edit changes that tree, and renderToXmpPacket writes it back between the old head and tail.
// The head has a byte order mark and a newline and the tail has its own padding, neither of which
// matches the template for new packets, so a render that used the template would fail here.
TEST(XmpPacketItem, RenderKeepsWrapperAndPadding) {
    const std::string head = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n";
    const std::string tail = "\n" + std::string(300, ' ') + "\n<?xpacket end='w'?>";
    const std::string body =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='a'/>"
        "</rdf:RDF></x:xmpmeta>";
    _lvXmpItem item;
    item.m_packet.append((head + body + tail).c_str());
    LogNull log;
    // Never built: nothing to render, the packet stays as it is.
    EXPECT_FALSE(item.renderToXmpPacket(log));
    ASSERT_TRUE(item.cacheXml(log));
    Xmp xmp;
    ASSERT_TRUE(xmp->AddSimpleStr(*item.m_xml, Xs("dc:format"), Xs("b")));
    ASSERT_TRUE(item.renderToXmpPacket(log));
    const std::string packet(item.m_packet.getString(), item.m_packet.getSize());
    EXPECT_EQ(packet.rfind(head + "<x:xmpmeta ", 0), 0u);
    EXPECT_EQ(packet.substr(packet.size() - tail.size()), tail);
    // The property was an attribute in the source and must still be one. This shows that
    // AddSimpleStr updates the existing attribute instead of adding an element beside it. The
    // double quotes come from the writer, as the source used single ones.
    EXPECT_NE(packet.find("dc:format=\"b\""), std::string::npos) << packet;

    // A packet of only rdf:RDF builds a document rooted there.
    _lvXmpItem bare;
    bare.m_packet.append("junk<rdf:RDF xmlns:rdf='x'><a/></rdf:RDF>junk");
    ASSERT_TRUE(bare.cacheXml(log));
    StringBuffer tag;
    bare.m_xml->get_Tag(tag);
    EXPECT_STREQ(tag.getString(), "rdf:RDF");
    _lvXmpItem broken;
    // The root element is opened but never closed, so there is no complete document to build.
    broken.m_packet.append("<x:xmpmeta xmlns:x='adobe:ns:meta/'>");
    EXPECT_FALSE(broken.cacheXml(log));
}

// The root element is found by following the markup: an end tag inside a
// comment neither cuts the document nor the rendered packet, which python's
// XML parser must take whole; and a packet rooted at rdf:RDF takes its edits.
TEST(XmpPacketItem, RootFoundThroughTheMarkup) {
    const std::string head = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>";
    const std::string tail = std::string(100, ' ') + "<?xpacket end='w'?>";
    const std::string rdf =
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='a'/>"
        "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Label='kept &lt;/x:xmpmeta&gt;'/>"
        "</rdf:RDF>";
    struct Case {
        const char* what;
        std::string body;
    };
    // In the first case a plain search for the end tag would stop inside the comment, and a search
    // that skips only comments would stop inside the processing instruction. The escaped end tag
    // in the xmp:Label value covers the opposite mistake: it must come out still escaped, since a
    // bare less-than sign in an attribute is malformed XML.
    const Case cases[] = {
        {"end tag in a comment",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><!-- was </x:xmpmeta> --><?pi </x:xmpmeta>?>" + rdf + "</x:xmpmeta>"},
        {"rdf:RDF as the root", rdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _lvXmpItem item;
        item.m_packet.append((head + c.body + tail).c_str());
        LogNull log;
        ASSERT_TRUE(item.cacheXml(log));
        // The first description holds dc:format, whatever the root.
        Handle description(item.m_xml->SearchForTag(nullptr, Xs("rdf:Description")));
        ASSERT_TRUE(description);
        ASSERT_TRUE(description->updateAttribute("dc:format", "b", log));
        ASSERT_TRUE(item.renderToXmpPacket(log));
        const std::string packet(item.m_packet.getString(), item.m_packet.getSize());
        EXPECT_EQ(packet.rfind(head, 0), 0u);
        EXPECT_EQ(packet.substr(packet.size() - tail.size()), tail);
        TempDir dir;
        ASSERT_TRUE(dir.write("p.xml", packet));
        // The parser raises an error on malformed input, so a cut packet cannot print the expected
        // list. The values are sorted to make the output independent of element order, and the
        // label appears unescaped because the parser has decoded it.
        EXPECT_EQ(runPython("import xml.dom.minidom as m\n"
                            "d = m.parse('" +
                            dir.file("p.xml") +
                            "')\n"
                            "e = d.getElementsByTagName('rdf:Description')\n"
                            "print(sorted(x.getAttribute(a) for x in e for a in ('dc:format', 'xmp:Label') if "
                            "x.hasAttribute(a)))\n"),
                  "['b', 'kept </x:xmpmeta>']\n");
    }
}

// ---- JPEG segments ---------------------------------------------------------------------

TEST(XmpJpeg, FrameHeaderOfEverySofKind) {
    LogNull log;
    for (const char* name : {"plain.jpg", "progressive.jpg", "with_xmp.jpg"}) {
        SCOPED_TRACE(name);
        const std::string jpg = readFile(kDir + name);
        uint32_t w = 0, h = 0, bits = 0, comps = 0;
        ASSERT_TRUE(_lvJpeg::getJpegInfo(bytes(jpg), jpg.size(), w, h, bits, comps, log));
        EXPECT_EQ(std::to_string(w), exiftoolTag(kDir + name, "ImageWidth"));
        EXPECT_EQ(std::to_string(h), exiftoolTag(kDir + name, "ImageHeight"));
        EXPECT_EQ(std::to_string(bits), exiftoolTag(kDir + name, "BitsPerSample"));
        EXPECT_EQ(std::to_string(comps), exiftoolTag(kDir + name, "ColorComponents"));
    }
    // No frame header before the scan, or one cut short: no size.
    const std::string noFrame("\xFF\xD8\xFF\xDA", 4);
    // The frame header declares a length of 0x11, or 17 bytes, but only four follow the marker:
    // the length itself, the precision and the first byte of the height. The explicit size of 8 is
    // needed because the literal contains zero bytes.
    const std::string cutFrame("\xFF\xD8\xFF\xC0\x00\x11\x08\x00", 8);
    for (const std::string& bad : {noFrame, cutFrame}) {
        // The outputs start at 1 so that the sum of 0 below proves that a failed call clears all
        // four, not merely that it leaves them alone.
        uint32_t w = 1, h = 1, bits = 1, comps = 1;
        EXPECT_FALSE(_lvJpeg::getJpegInfo(bytes(bad), bad.size(), w, h, bits, comps, log));
        EXPECT_EQ(w + h + bits + comps, 0u);
    }
}

// The packet is first loaded to prove that the fixture has one; otherwise its absence from the
// stripped copy would mean nothing. The JFIF version must survive, so not every application
// segment may be dropped, and djpeg must still decode the picture.
TEST(XmpJpeg, StripsXmpAndExif) {
    TempDir dir;
    const std::string jpg = readFile(kDir + "with_xmp.jpg");
    LogNull log;
    Items items;
    ASSERT_TRUE(_lvJpeg::loadJpeg(bytes(jpg), jpg.size(), items.list, log));
    ASSERT_EQ(items.list.getSize(), 1);
    EXPECT_NE(std::string(items.at(0)->m_packet.getString()).find("Python logo"), std::string::npos);
    DataBuffer out;
    ASSERT_TRUE(_lvJpeg::writeJpegWithoutMetaData(bytes(jpg), jpg.size(), out, log));
    ASSERT_TRUE(dir.write("s.jpg", std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize())));
    EXPECT_EQ(exiftoolTag(dir.file("s.jpg"), "XMP:all"), "");
    EXPECT_EQ(exiftoolTag(dir.file("s.jpg"), "EXIF:Artist"), "");
    EXPECT_EQ(exiftoolTag(dir.file("s.jpg"), "JFIFVersion"), "1.01");
    EXPECT_EQ(runTool("djpeg -outfile /dev/null '" + dir.file("s.jpg") + "' 2>&1").status, 0);
}

TEST(XmpJpeg, TruncatedAndHostileStreams) {
    const std::string jpg = readFile(kDir + "with_xmp.jpg");
    LogNull log;
    // Cut anywhere: the reader keeps what it found, the writer never
    // passes on a damaged copy.
    for (size_t cut :
         {size_t(1), size_t(3), size_t(5), size_t(30), size_t(200), size_t(600), jpg.size() / 2, jpg.size() - 300}) {
        SCOPED_TRACE(cut);
        Items items;
        // The result is ignored on purpose, since a cut may fall before or after the packet. What
        // matters is that the call returns and leaves a list that writeJpeg can be given.
        _lvJpeg::loadJpeg(bytes(jpg), cut, items.list, log);
        DataBuffer out;
        EXPECT_FALSE(_lvJpeg::writeJpeg(bytes(jpg), cut, items.list, out, log));
    }
    // Garbage between segments is dropped, fill bytes kept.
    const std::string garbage("\xFF\xD8junk\xFF\xFF\xFE\x00\x04hi\xFF\xDA\x01\x02", 17);
    Items none;
    DataBuffer out;
    ASSERT_TRUE(_lvJpeg::writeJpeg(bytes(garbage), garbage.size(), none.list, out, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()),
              std::string("\xFF\xD8\xFF\xFF\xFE\x00\x04hi\xFF\xDA\x01\x02", 13));
}

// The length field of a JPEG segment holds at most 65535 and counts its own 2 bytes. The XMP
// identifier with its closing zero takes 29 more, which leaves 65504 for the packet. The test
// writes a packet of exactly that size and one a byte larger. The content is filler and not XML,
// so only its length decides the result.
TEST(XmpJpeg, PacketSizeLimit) {
    LogNull log;
    const std::string base = readFile(kDir + "plain.jpg");
    for (size_t size : {size_t(65504), size_t(65505)}) {
        Items items;
        _lvXmpItem* item = _lvXmpItem::createNewObject();
        item->m_packet.append(std::string(size, 'x').c_str());
        items.list.appendObject(item);
        DataBuffer out;
        EXPECT_EQ(_lvJpeg::writeJpeg(bytes(base), base.size(), items.list, out, log), size == 65504);
    }
}

// ---- TIFF directories ------------------------------------------------------------------

// A little-endian TIFF of one directory with the given entries (tag, type,
// count, value) and next-directory offset, with extra bytes after it.
std::string tiff(const std::vector<std::vector<uint32_t>>& entries, uint32_t next = 0,
                 const std::string& tailBytes = "") {
    // The eight header bytes are the byte order, the number 42 and the offset 8, so the directory
    // starts right behind the header. Each entry takes 12 bytes. The value is always written as 32
    // bits, which also works for a 16-bit type with a count of 1, because little-endian order puts
    // the low half first.
    std::string t("II*\0\x08\0\0\0", 8);
    auto u16 = [&](uint32_t v) { t += char(v & 0xFF), t += char(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        u16(e[0]), u16(e[1]), u32(e[2]), u32(e[3]);
    }
    u32(next);
    return t + tailBytes;
}

TEST(XmpTiff, HostileDirectoriesFailCleanly) {
    // The offset just past a directory of three entries: 8 for the header, 2 for the entry count,
    // 36 for the entries and 4 for the next offset make 50. The strip bytes start there, and a
    // case with another number of entries would need another value.
    const uint32_t dirEnd = 8 + 2 + 12 * 3 + 4;
    const std::string strip = std::string(16, 's');
    // The flag says whether loading succeeds; writing must fail for every case. Loading fails
    // where the directory chain or the XMP entry (tag 700) is bad, while faults in other entries
    // matter only once data has to be moved. The large counts are chosen to wrap in 32 bits:
    // 0x20000001 doubles of 8 bytes come to 0x100000008, which would look like 8 bytes, and
    // 0x40000000 offsets of 4 bytes would look like 0.
    const struct {
        const char* name;
        std::string file;
        bool loads;
    } cases[] = {
        {"chain loops back to itself", tiff({{256, 3, 1, 16}, {273, 4, 1, dirEnd}, {279, 4, 1, 16}}, 8, strip), false},
        {"count overflows 32 bits",
         tiff({{256, 12, 0x20000001u, dirEnd}, {273, 4, 1, dirEnd}, {279, 4, 1, 16}}, 0, strip), true},
        {"strip offsets past the end",
         tiff({{256, 3, 1, 16}, {273, 4, 0x40000000u, dirEnd}, {279, 4, 1, 16}}, 0, strip), true},
        {"strip past the end", tiff({{256, 3, 1, 16}, {273, 4, 1, dirEnd}, {279, 4, 1, 1600}}, 0, strip), true},
        {"strip counts differ", tiff({{256, 3, 1, 16}, {273, 4, 2, dirEnd}, {279, 4, 1, 16}}, 0, strip), true},
        {"tiles", tiff({{256, 3, 1, 16}, {324, 4, 1, dirEnd}, {325, 4, 1, 16}}, 0, strip), true},
        {"xmp past the end", tiff({{256, 3, 1, 16}, {700, 1, 4000, dirEnd}, {279, 4, 1, 16}}, 0, strip), false},
        {"xmp too large", tiff({{256, 3, 1, 16}, {700, 1, 5000001, dirEnd}, {279, 4, 1, 16}}, 0, strip), false},
        {"next directory past the end", tiff({{256, 3, 1, 16}, {273, 4, 1, dirEnd}, {279, 4, 1, 16}}, 99999, strip),
         false},
        {"directory cut short", tiff({{256, 3, 1, 16}, {273, 4, 1, dirEnd}, {279, 4, 1, 16}}).substr(0, 30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogNull log;
        Items items;
        EXPECT_EQ(_lvTiff::loadTiff(bytes(c.file), c.file.size(), items.list, log), c.loads);
        DataBuffer out;
        // This runs even when loading failed, so the writer has to check the directories itself
        // and may not rely on an earlier successful load.
        EXPECT_FALSE(_lvTiff::writeTiff(bytes(c.file), c.file.size(), items.list, out, log));
    }
    // The sound one of the same shape rewrites.
    const std::string good = tiff({{256, 3, 1, 16}, {273, 4, 1, dirEnd}, {279, 4, 1, 16}}, 0, strip);
    LogNull log;
    Items items;
    ASSERT_TRUE(_lvTiff::loadTiff(bytes(good), good.size(), items.list, log));
    DataBuffer out;
    ASSERT_TRUE(_lvTiff::writeTiff(bytes(good), good.size(), items.list, out, log));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()).find(strip), std::string::npos);
}

// ---- The component end to end ----------------------------------------------------------

// The header test on files and sources, with the reason a short or foreign
// start gives.
TEST(XmpTiff, HeaderTestOnFilesAndSources) {
    LogNull quiet;
    EXPECT_TRUE(XmpContainer::isTiffFile((kDir + "be_multi.tiff").c_str(), quiet));
    EXPECT_TRUE(XmpContainer::isTiffFile((kDir + "with_xmp.tiff").c_str(), quiet));
    EXPECT_FALSE(XmpContainer::isTiffFile((kDir + "plain.jpg").c_str(), quiet));
    EXPECT_FALSE(XmpContainer::isTiffFile((kDir + "no such file.tiff").c_str(), quiet));
    // Each start breaks off or goes wrong one step later than the one before: no byte, one byte,
    // half of the second word, and a complete big-endian header start that holds 43 instead of 42.
    // A real logger is needed here because the reason is read back from its text.
    const struct {
        std::string start;
        const char* reason;
    } cases[] = {
        {std::string(), "Failed to input 1st byte of TIFF file"},
        {std::string("I"), "Failed to input 2nd byte of TIFF file"},
        {std::string("II*"), "Failed to input 2nd word of TIFF file"},
        {std::string("MM\0\x2B", 4), "Invalid TIFF file.  Did not find 42."},
    };
    for (const auto& c : cases) {
        _lvMemoryDataSource src;
        src.initializeMemSource(c.start.data(), static_cast<unsigned>(c.start.size()));
        _lvLogger log;
        EXPECT_FALSE(XmpContainer::isTiffSrc(src, log)) << c.reason;
        StringBuffer text;
        log.getText(text);
        EXPECT_NE(std::string(text.getString()).find(c.reason), std::string::npos) << text.getString();
    }
    // Four bytes are enough to pass: the test looks at the byte order and the number 42, not at
    // the directory offset.
    const std::string good("II\x2A\0", 4);
    _lvMemoryDataSource src;
    src.initializeMemSource(good.data(), 4);
    EXPECT_TRUE(XmpContainer::isTiffSrc(src, quiet));
}

TEST(XmpComponent, JpegEditReadByExiftoolAndExiv2) {
    TempDir dir;
    Xmp xmp;
    ASSERT_TRUE(xmp->LoadAppFile(Xs((kDir + "with_xmp.jpg").c_str()))) << xmp.lastError();
    ASSERT_EQ(xmp->get_NumEmbedded(), 1);
    Handle doc(xmp->GetEmbedded(0));
    ASSERT_TRUE(doc);
    // What exiftool put there reads back.
    EXPECT_EQ(str(*xmp.p, *doc.xml, "tiff:Orientation"), "6");
    EXPECT_EQ(xmp->GetSimpleInt(*doc.xml, Xs("tiff:Orientation")), 6);
    // A missing property gives -1, which a stored -1 would give as well; the error text checked
    // next tells them apart.
    EXPECT_EQ(xmp->GetSimpleInt(*doc.xml, Xs("tiff:Missing")), -1);
    EXPECT_NE(xmp.lastError().find("No prop name or attribute exists."), std::string::npos);
    EXPECT_EQ(strings(xmp->GetArray(*doc.xml, Xs("dc:subject"))), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    SYSTEMTIME date = {};
    ASSERT_TRUE(xmp->GetSimpleDate(*doc.xml, Xs("xmp:CreateDate"), date));
    XString dateText;
    ASSERT_TRUE(xmp->DateToString(date, dateText));
    EXPECT_STREQ(dateText.getUtf8(), "2024-05-06T07:08:09Z");

    // Edits: a simple value, a replaced array whose items would be markup,
    // an appended item of an existing array, a structure.
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("xmp:Label"), Xs("Tested & <ok>")));
    ClsStringArray* values = ClsStringArray::createNewCls();
    for (const char* v : {"x & y", "<rdf:li>z</rdf:li>", "w"}) values->appendUtf8(v);
    ASSERT_TRUE(xmp->AddArray(*doc.xml, Xs("rdf:Seq"), Xs("dc:subject"), *values));
    // The array is released before the save, so AddArray must have taken over its text by the time
    // it returns.
    values->deleteSelf();
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:subject"), Xs("v")));
    ASSERT_TRUE(xmp->AddStructProp(*doc.xml, Xs("xmpMM:DerivedFrom"), Xs("stRef:documentID"), Xs("doc-1")));
    // The edited document is not handed back to the component. Saving picks up the edits because
    // GetEmbedded gives access to the packet's own tree, not to a detached copy.
    ASSERT_TRUE(xmp->SaveAppFile(Xs(dir.file("out.jpg").c_str()))) << xmp.lastError();

    const std::string out = dir.file("out.jpg");
    EXPECT_EQ(validate(out), "OK");
    EXPECT_EQ(exiftoolTag(out, "XMP-xmp:Label"), "Tested & <ok>");
    EXPECT_EQ(exiftoolTag(out, "XMP-dc:Subject"), "x & y, <rdf:li>z</rdf:li>, w, v");
    EXPECT_EQ(exiftoolTag(out, "XMP-dc:Title"), "Python logo");
    EXPECT_EQ(exiftoolTag(out, "XMP-xmpMM:DerivedFromDocumentID"), "doc-1");
    EXPECT_EQ(exiftoolTag(out, "EXIF:Artist"), "Guido");
    const std::string exiv2 = toolOutput("exiv2 -pX '" + out + "' 2>&1");
    // exiv2 prints the packet as stored, so this checks the escaping in the file itself, which
    // exiftool's decoded values cannot show.
    EXPECT_NE(exiv2.find("<rdf:li>x &amp; y</rdf:li>"), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("<?xpacket end='w'?>"), std::string::npos);
    EXPECT_EQ(runTool("djpeg -outfile /dev/null '" + out + "' 2>&1").status, 0);

    // Removing the only packet drops its segment and keeps Exif.
    Xmp again;
    ASSERT_TRUE(again->LoadAppFile(Xs(out.c_str())));
    // The count still reads 1 after the successful removal, so it does not tell whether a packet
    // was removed; the effect is checked in the saved file. An index outside the list is refused.
    // The save goes to the path the image was loaded from.
    EXPECT_TRUE(again->RemoveEmbedded(0));
    EXPECT_FALSE(again->RemoveEmbedded(5));
    EXPECT_EQ(again->get_NumEmbedded(), 1);
    ASSERT_TRUE(again->SaveAppFile(Xs(out.c_str())));
    EXPECT_EQ(exiftoolTag(out, "XMP:all"), "");
    EXPECT_EQ(exiftoolTag(out, "EXIF:Artist"), "Guido");
    EXPECT_EQ(validate(out), "OK");
}

TEST(XmpComponent, NewPacketInPlainJpegFromMemory) {
    TempDir dir;
    Xmp xmp;
    DataBuffer jpg;
    const std::string plain = readFile(kDir + "plain.jpg");
    jpg.append(plain.data(), static_cast<uint32_t>(plain.size()));
    // The type is given without a dot. The next call shows that case and a trailing space do not
    // matter.
    EXPECT_FALSE(xmp->LoadFromBuffer(jpg, Xs(".jpg")));
    ASSERT_TRUE(xmp->LoadFromBuffer(jpg, Xs("JPG ")));
    EXPECT_EQ(xmp->get_NumEmbedded(), 0);
    Handle doc(xmp->NewXmp());
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:format"), Xs("image/jpeg")));
    ASSERT_TRUE(xmp->AddSimpleInt(*doc.xml, Xs("tiff:Orientation"), 3));
    ASSERT_TRUE(xmp->Append(*doc.xml));
    // Changes made after Append are what gets written.
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("xmp:Label"), Xs("late")));
    DataBuffer out;
    ASSERT_TRUE(xmp->SaveToBuffer(out));
    ASSERT_TRUE(dir.write("n.jpg", std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize())));
    EXPECT_EQ(validate(dir.file("n.jpg")), "OK");
    EXPECT_EQ(exiftoolTag(dir.file("n.jpg"), "XMP-dc:Format"), "image/jpeg");
    // The # suffix asks exiftool for the stored number instead of its description of the
    // orientation.
    EXPECT_EQ(exiftoolTag(dir.file("n.jpg"), "XMP-tiff:Orientation#"), "3");
    EXPECT_EQ(exiftoolTag(dir.file("n.jpg"), "XMP-xmp:Label"), "late");
    EXPECT_EQ(runTool("djpeg -outfile /dev/null '" + dir.file("n.jpg") + "' 2>&1").status, 0);

    // A packet too large for a segment fails the write and keeps the
    // source for the next one.
    ASSERT_TRUE(xmp->LoadFromBuffer(jpg, Xs("jpg")));
    Handle big(xmp->NewXmp());
    // 70000 bytes of text alone exceed the 65504 a segment can take, so the packet cannot fit
    // whatever its wrapper adds.
    ASSERT_TRUE(xmp->AddSimpleStr(*big.xml, Xs("dc:format"), Xs(std::string(70000, 'b').c_str())));
    ASSERT_TRUE(xmp->Append(*big.xml));
    EXPECT_FALSE(xmp->SaveToBuffer(out));
    EXPECT_NE(xmp.lastError().find("XMP is too large for a JPG segment."), std::string::npos);
    ASSERT_TRUE(xmp->RemoveAllEmbedded());
    ASSERT_TRUE(xmp->SaveToBuffer(out));
    // With no packets left the output must equal the source byte for byte, which proves both that
    // the failed save did not alter the loaded image and that a rewrite without changes adds
    // nothing.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), plain);
}

// A JPEG whose segments end at EOI with no scan still takes a new packet:
// it is written before the end, not dropped while the save reports success.
TEST(XmpComponent, NewPacketInJpegWithoutScan) {
    // Start marker, a JFIF segment of 16 bytes (0x0010) and the end marker. A writer that places
    // new packets only on reaching the scan marker would never get to do so here.
    static const unsigned char kJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                          0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
    Xmp xmp;
    DataBuffer jpg, out;
    jpg.append(kJfif, sizeof kJfif);
    ASSERT_TRUE(xmp->LoadFromBuffer(jpg, Xs("jpg")));
    Handle doc(xmp->NewXmp());
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:format"), Xs("image/jpeg")));
    ASSERT_TRUE(xmp->Append(*doc.xml));
    ASSERT_TRUE(xmp->SaveToBuffer(out)) << xmp.lastError();
    const std::string written(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    EXPECT_EQ(written.substr(written.size() - 2), "\xFF\xD9");
    TempDir dir;
    ASSERT_TRUE(dir.write("n.jpg", written));
    EXPECT_EQ(exiftoolTag(dir.file("n.jpg"), "XMP-dc:Format"), "image/jpeg");
    Xmp back;
    ASSERT_TRUE(back->LoadFromBuffer(out, Xs("jpg")));
    EXPECT_EQ(back->get_NumEmbedded(), 1);
}

// Edits a packet in a TIFF of each byte order and compares the result with the source, not with
// fixed values. A rewrite moves data and must adjust the offsets that point to it, so the checks
// cover the Exif and GPS directories, the number of directories and the pixels as well as the
// packet.
TEST(XmpComponent, TiffLittleAndBigEndian) {
    TempDir dir;
    for (const char* name : {"with_xmp.tiff", "be_multi_xmp.tiff"}) {
        SCOPED_TRACE(name);
        const std::string src = kDir + name;
        const std::string out = dir.file(name);
        Xmp xmp;
        ASSERT_TRUE(xmp->LoadAppFile(Xs(src.c_str()))) << xmp.lastError();
        ASSERT_EQ(xmp->get_NumEmbedded(), 1);
        Handle doc(xmp->GetEmbedded(0));
        ASSERT_TRUE(doc);
        // Joins the component's items with the same separator that exiftoolTag asks for, so that
        // both readings of the array can be compared as one string.
        EXPECT_EQ(exiftoolTag(src, "XMP-dc:Subject"), [&] {
            std::string joined;
            for (const std::string& s : strings(xmp->GetArray(*doc.xml, Xs("dc:subject"))))
                joined += (joined.empty() ? "" : ", ") + s;
            return joined;
        }());
        ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:format"), Xs("image/tiff")));
        ASSERT_TRUE(xmp->SaveAppFile(Xs(out.c_str()))) << xmp.lastError();
        EXPECT_EQ(readFile(out).substr(0, 2), readFile(src).substr(0, 2));
        EXPECT_EQ(validate(out), validate(src));
        EXPECT_EQ(exiftoolTag(out, "XMP-dc:Format"), "image/tiff");
        EXPECT_EQ(exiftoolTag(out, "XMP-dc:Title"), exiftoolTag(src, "XMP-dc:Title"));
        EXPECT_NE(toolOutput("exiv2 -pX '" + out + "' 2>&1").find("image/tiff"), std::string::npos);
        // The Exif and GPS directories move with their data.
        for (const char* tag : {"ExifIFD:DateTimeOriginal", "ExifIFD:UserComment", "GPS:GPSLatitude"})
            EXPECT_EQ(exiftoolTag(out, tag), exiftoolTag(src, tag)) << tag;
        // The pixels and every directory survive.
        EXPECT_EQ(toolOutput("tiffinfo -D '" + out + "' 2>&1 | grep -c 'TIFF Directory'"),
                  toolOutput("tiffinfo -D '" + src + "' 2>&1 | grep -c 'TIFF Directory'"));
        // tiffcmp exits with 0 when it finds no differences, and its output is shown only when the
        // check fails.
        EXPECT_EQ(runTool("tiffcmp '" + src + "' '" + out + "' 2>&1").status, 0)
            << toolOutput("tiffcmp '" + src + "' '" + out + "' 2>&1");
    }
}

TEST(XmpComponent, TiffAppendToLastDirectory) {
    TempDir dir;
    Xmp xmp;
    ASSERT_TRUE(xmp->LoadAppFile(Xs((kDir + "be_multi.tiff").c_str())));
    EXPECT_EQ(xmp->get_NumEmbedded(), 0);
    Handle doc(xmp->NewXmp());
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:format"), Xs("second")));
    ASSERT_TRUE(xmp->Append(*doc.xml));
    const std::string out = dir.file("m.tiff");
    ASSERT_TRUE(xmp->SaveAppFile(Xs(out.c_str()))) << xmp.lastError();
    // The explicit length of 4 is needed because the big-endian header has a zero byte before the
    // asterisk.
    EXPECT_EQ(readFile(out).substr(0, 4), std::string("MM\0*", 4));
    EXPECT_EQ(validate(out), validate(kDir + "be_multi.tiff"));
    // The search text includes the column spacing of exiftool's listing, so the options and the
    // number of spaces belong together. -a keeps repeated tags and -G1 prints the group in front
    // of each.
    EXPECT_NE(toolOutput("exiftool -a -G1 -s '" + out + "'").find("[XMP-dc]        Format"), std::string::npos);
    Xmp back;
    ASSERT_TRUE(back->LoadAppFile(Xs(out.c_str())));
    ASSERT_EQ(back->get_NumEmbedded(), 1);
    Handle read(back->GetEmbedded(0));
    EXPECT_EQ(str(*back.p, *read.xml, "dc:format"), "second");
}

// The fixture is a tiled image, which loads and can be edited but whose data the writer refuses to
// move. Saving goes to the path it was loaded from, the case where a write begun too early would
// destroy the original. The directory listing at the end also proves that no temporary file is
// left behind.
TEST(XmpComponent, FailedRewriteLeavesFileUntouched) {
    TempDir dir;
    const std::string path = dir.file("tiled.tiff");
    const std::string original = readFile(kDir + "tiled.tiff");
    ASSERT_TRUE(dir.write("tiled.tiff", original));
    Xmp xmp;
    ASSERT_TRUE(xmp->LoadAppFile(Xs(path.c_str())));
    Handle doc(xmp->GetEmbedded(0));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:format"), Xs("x")));
    EXPECT_FALSE(xmp->SaveAppFile(Xs(path.c_str())));
    EXPECT_NE(xmp.lastError().find("cannot be relocated"), std::string::npos);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(toolOutput("ls '" + dir.path() + "'"), "tiled.tiff\n");
}

TEST(XmpComponent, PropertiesOnNewDocument) {
    Xmp xmp;
    Handle doc(xmp->NewXmp());
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:title"), Xs("one")));
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("dc:title"), Xs("two")));
    EXPECT_EQ(str(*xmp.p, *doc.xml, "dc:title"), "two");
    // Unknown prefix: empty namespace until mapped; built-in ones win.
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("zz:a"), Xs("1")));
    // The prefix is given with a leading space and "xmlns:", yet the property yy:b finds the
    // mapping, so both are removed before it is stored. The mapping for dc is accepted without
    // effect, as the check on its namespace below shows.
    xmp->AddNsMapping(Xs(" xmlns:yy"), Xs("urn:yy"));
    xmp->AddNsMapping(Xs("dc"), Xs("urn:other"));
    ASSERT_TRUE(xmp->AddSimpleStr(*doc.xml, Xs("yy:b"), Xs("2")));
    const std::string text = lvtest::xmlOf(*doc.xml);
    EXPECT_NE(text.find("xmlns:zz=\"\""), std::string::npos) << text;
    EXPECT_NE(text.find("xmlns:yy=\"urn:yy\""), std::string::npos);
    EXPECT_NE(text.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""), std::string::npos);
    // Structures in both forms.
    for (bool inner : {true, false}) {
        // The setting selects how a new structure is written. Each form gets its own property
        // name, so the second pass builds a fresh structure instead of extending the first. The
        // second AddStructProp in each pass must add to the structure made by the one before it.
        xmp->put_StructInnerDescrip(inner);
        const char* name = inner ? "xmpMM:A" : "xmpMM:B";
        ASSERT_TRUE(xmp->AddStructProp(*doc.xml, Xs(name), Xs("stRef:x"), Xs("1")));
        ASSERT_TRUE(xmp->AddStructProp(*doc.xml, Xs(name), Xs("stRef:y"), Xs("2")));
        EXPECT_EQ(strings(xmp->GetStructPropNames(*doc.xml, Xs(name))),
                  (std::vector<std::string>{"stRef:x", "stRef:y"}));
        ASSERT_TRUE(xmp->RemoveStructProp(*doc.xml, Xs(name), Xs("stRef:x")));
        EXPECT_EQ(strings(xmp->GetStructPropNames(*doc.xml, Xs(name))), (std::vector<std::string>{"stRef:y"}));
    }
    EXPECT_NE(lvtest::xmlOf(*doc.xml).find("rdf:parseType=\"Resource\""), std::string::npos);
    // Removing the last property removes its description.
    ASSERT_TRUE(xmp->RemoveSimple(*doc.xml, Xs("zz:a")));
    // zz:a was the only property with this prefix, so if its description goes, the namespace
    // declaration on it must vanish from the text too.
    EXPECT_EQ(lvtest::xmlOf(*doc.xml).find("xmlns:zz"), std::string::npos);

    SYSTEMTIME bad = {};
    EXPECT_FALSE(xmp->StringToDate(Xs("not a date"), bad));
    SYSTEMTIME good = {};
    ASSERT_TRUE(xmp->StringToDate(Xs("2031-02-03T04:05:06Z"), good));
    XString back;
    xmp->DateToString(good, back);
    EXPECT_STREQ(back.getUtf8(), "2031-02-03T04:05:06Z");
}

}  // namespace

namespace {

// Content wins only in one direction. A TIFF named .jpg loads, but a JPEG named .tif is read as a
// TIFF and fails the header test, and one named .png is refused as an unknown type.
TEST(XmpComponent, ContentBeatsFileName) {
    TempDir dir;
    ASSERT_TRUE(dir.write("tiff.jpg", readFile(kDir + "with_xmp.tiff")));
    ASSERT_TRUE(dir.write("jpeg.tif", readFile(kDir + "with_xmp.jpg")));
    ASSERT_TRUE(dir.write("jpeg.png", readFile(kDir + "with_xmp.jpg")));
    Xmp xmp;
    // The path is padded with a space and a tab, which must be trimmed before the file is opened.
    ASSERT_TRUE(xmp->LoadAppFile(Xs((" " + dir.file("tiff.jpg") + "\t").c_str())));
    EXPECT_EQ(xmp->get_NumEmbedded(), 1);
    EXPECT_FALSE(xmp->LoadAppFile(Xs(dir.file("jpeg.tif").c_str())));
    EXPECT_NE(xmp.lastError().find("Did not find 42."), std::string::npos);
    EXPECT_FALSE(xmp->LoadAppFile(Xs(dir.file("jpeg.png").c_str())));
    EXPECT_NE(xmp.lastError().find("Unrecognized file type"), std::string::npos);
    // The first load found one packet, so a count of 0 proves that a failed load does not leave
    // the packets of an earlier file in place. This depends on the good load coming first.
    EXPECT_EQ(xmp->get_NumEmbedded(), 0);
}

}  // namespace
