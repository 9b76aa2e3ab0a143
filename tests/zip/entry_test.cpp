// Entry handles over archives python3's zipfile wrote: content as text in
// several charsets, as bytes and through a stream; replacing, appending and
// copying between archives, checked by python3's reading of the rewritten
// archive.
#include <gtest/gtest.h>

#include "ZipComponentSupport.h"
#include "files/ClsStream.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using namespace lvziptest;

namespace {

// Gives null when the archive does not open, so callers assert on the pointer; the error text goes
// with the discarded object.
ZipPtr openPath(const std::string& path) {
    ZipPtr zip = newZip();
    XString p = X(path);
    return zip->OpenZip(p, nullptr) ? std::move(zip) : nullptr;
}

// The returned EntryPtr takes over the handle, and is null if GetEntryByName finds no such name.
EntryPtr entry(ClsZip& zip, const char* name) {
    XString n = X(name);
    return EntryPtr(zip.GetEntryByName(n));
}

// Python's reading of every entry: name=hex lines.
std::string pythonEntries(const std::string& path) {
    // testzip() reads every entry and names the first whose CRC is wrong, so the assert stops the
    // script before it prints. Content is printed as hex to show the exact bytes, then a bar and
    // the comment, in the order of the central directory.
    return runPython(
        "import zipfile\nz=zipfile.ZipFile('" + path +
        "')\nassert z.testzip() is None\nfor i in z.infolist(): print(i.filename+'='+z.read(i).hex()+'|'+i.comment.decode())");
}

}  // namespace

TEST(ZipEntryHandle, ContentAsTextBytesAndStream) {
    TempDir t;
    const std::string path = t.file("t.zip");
    runPython("import zipfile\nz=zipfile.ZipFile('" + path +
              "','w',zipfile.ZIP_DEFLATED)\n"
              "z.writestr('latin1.txt','Grüße\\nzwei\\r\\ndrei'.encode('iso-8859-1'))\n"
              "z.writestr('sjis.txt','日本語テキスト\\n'.encode('shift_jis'))\n"
              "z.writestr('utf16.txt','Ω≈ç\\n'.encode('utf-16-le'))\n"
              "z.writestr('u8.txt','a\\nb\\n')\nz.close()\n");
    ZipPtr zip = openPath(path);
    ASSERT_TRUE(zip);
    // lineEndings 0 keeps the line ends, 1 makes them LF and 2 makes them CRLF. latin1.txt has one
    // LF and one CRLF, so modes 1 and 2 each have one to change. Windows-1252 and Latin-1 agree on
    // its letters.
    const struct {
        const char* name;
        const char* charset;
        int lineEndings;
        const char* text;
    } cases[] = {
        {"latin1.txt", "iso-8859-1", 0, "Grüße\nzwei\r\ndrei"},
        {"latin1.txt", "windows-1252", 1, "Grüße\nzwei\ndrei"},
        {"latin1.txt", "iso-8859-1", 2, "Grüße\r\nzwei\r\ndrei"},
        {"sjis.txt", "shift_jis", 0, "日本語テキスト\n"},
        {"utf16.txt", "utf-16", 0, "Ω≈ç\n"},
        {"u8.txt", "utf-8", 2, "a\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        EntryPtr e = entry(*zip, c.name);
        ASSERT_TRUE(e) << c.name;
        // The text already in out must be gone afterwards: UnzipToString replaces, while UnzipToSb
        // and UnzipToBd below append.
        XString out = X("cleared first"), cs = X(c.charset);
        EXPECT_TRUE(e->UnzipToString(c.lineEndings, cs, nullptr, out)) << lastError(*e);
        EXPECT_EQ(std::string(out.getUtf8()), c.text) << c.name << " " << c.charset << " " << c.lineEndings;
    }

    EntryPtr e = entry(*zip, "u8.txt");
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    XString start = X("x\n"), utf8 = X("utf-8");
    sb->m_str.copyFromX(start);
    EXPECT_TRUE(e->UnzipToSb(2, utf8, *sb, nullptr));
    EXPECT_EQ(std::string(sb->m_str.getUtf8()), "x\r\na\r\nb\r\n");  // earlier text converted too
    sb->deleteSelf();

    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append("pre", 3);
    // Bytes are added unconverted after "pre": the LFs stay as they are, and there is no charset
    // or line-end argument.
    EXPECT_TRUE(e->UnzipToBd(*bd, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bd->m_data.getData2()), bd->m_data.getSize()), "prea\nb\n");
    bd->deleteSelf();

    ClsStream* stream = ClsStream::createNewCls();
    XString sink = X(t.file("streamed.bin"));
    stream->put_SinkFile(sink);
    EntryPtr latin = entry(*zip, "latin1.txt");
    // The stream gets the entry's Latin-1 bytes without conversion, so the sink file must equal
    // what Python reads. The script prints with end='' because toHex adds no newline.
    EXPECT_TRUE(latin->UnzipToStream(*stream, nullptr)) << lastError(*latin);
    stream->deleteSelf();
    EXPECT_EQ(toHex(t.read("streamed.bin")),
              runPython("import zipfile\nprint(zipfile.ZipFile('" + path + "').read('latin1.txt').hex(),end='')"));
}

TEST(ZipEntryHandle, ReplaceAppendAndCopyAgreeWithPython) {
    TempDir t;
    const std::string path = t.file("r.zip");
    runPython("import zipfile\nz=zipfile.ZipFile('" + path +
              "','w',zipfile.ZIP_DEFLATED)\n"
              "z.writestr('keep.txt','unchanged')\n"
              "i=zipfile.ZipInfo('swap.txt'); i.comment=b'note'; z.writestr(i,'old content')\n"
              "z.writestr('grow.txt','start-')\nz.writestr('big.txt','copy me '*500)\nz.close()\n");
    ZipPtr zip = openPath(path);
    ASSERT_TRUE(zip);

    EntryPtr swap = entry(*zip, "swap.txt");
    // Taken before the replacement, to show that the entry keeps its ID and comment while its type
    // changes.
    const int id = swap->get_EntryID();
    XString text = X("neu: äöü"), latin = X("iso-8859-1");
    ASSERT_TRUE(swap->ReplaceString(text, latin)) << lastError(*swap);
    EXPECT_EQ(swap->get_EntryType(), 2);
    EXPECT_EQ(swap->get_EntryID(), id);
    XString comment;
    swap->get_Comment(comment);
    EXPECT_STREQ(comment.getUtf8(), "note");
    DataBuffer none;
    // Copy hands out the compressed bytes of an entry in an opened archive. After ReplaceString
    // the content no longer comes from there, so the call fails.
    EXPECT_FALSE(swap->Copy(none));
    EXPECT_NE(lastError(*swap).find("Must be an entry within an opened zip archive."), std::string::npos);

    EntryPtr grow = entry(*zip, "grow.txt");
    DataBuffer more;
    more.append("one", 3);
    ASSERT_TRUE(grow->AppendData(more, nullptr)) << lastError(*grow);  // decompress, append, replace
    EXPECT_EQ(grow->get_EntryType(), 2);
    ASSERT_TRUE(grow->AppendData(more, nullptr));  // in place now
    XString twoText = X("|two"), utf8 = X("utf-8");
    ASSERT_TRUE(grow->AppendString(twoText, utf8, nullptr));
    // "start-" from the archive, "one" from each of the two AppendData calls, then "|two".
    EXPECT_EQ(inflateText(*grow), "start-oneone|two");

    XString n = X("data.txt"), d = X("abc");
    EntryPtr data(zip->AppendString(n, d));
    DataBuffer x;
    x.append("d", 1);
    ASSERT_TRUE(data->AppendData(x, nullptr) && data->AppendData(x, nullptr));
    EXPECT_EQ(inflateText(*data), "abcdd");

    EntryPtr method = entry(*zip, "keep.txt");
    // The setter does not take 9 over: the entry still reports 8, deflate.
    method->put_CompressionMethod(9);
    EXPECT_EQ(method->get_CompressionMethod(), 8);

    // The stored bytes of a deflated entry move to another archive.
    EntryPtr big = entry(*zip, "big.txt");
    DataBuffer raw;
    ASSERT_TRUE(big->Copy(raw));
    EXPECT_EQ(int64_t(raw.getSize()), big->get_CompressedLength64());
    XString hex, b64;
    EXPECT_TRUE(big->CopyToHex(hex) && big->CopyToBase64(b64));
    EXPECT_EQ(std::string(hex.getUtf8()).size(), raw.getSize() * 2);
    ZipPtr other = newZip();
    XString copyName = X("copied.txt");
    // AppendBase64 takes the decoded bytes as data that is already deflated. Python then reads the
    // 4000 bytes of plain text back from the new archive, with a matching CRC.
    EntryPtr copied(other->AppendBase64(copyName, b64));
    ASSERT_TRUE(copied) << lastError(*other);
    const std::string otherPath = t.file("other.zip");
    ASSERT_TRUE(writeTo(*other, otherPath));
    std::string bigText;
    for (int i = 0; i < 500; ++i) bigText += "copy me ";
    EXPECT_EQ(pythonEntries(otherPath), "copied.txt=" + toHex(bigText) + "|\n");

    // No new file name was set, so this rewrites r.zip, the archive the entries were opened from.
    ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
    // Entries keep their order and the new data.txt comes last. The replaced text is in Latin-1,
    // one byte for each umlaut, and swap.txt still has its comment.
    EXPECT_EQ(pythonEntries(path), "keep.txt=" + toHex("unchanged") + "|\nswap.txt=" + toHex("neu: \xE4\xF6\xFC") +
                                       "|note\ngrow.txt=" + toHex("start-oneone|two") + "|\nbig.txt=" + toHex(bigText) +
                                       "|\ndata.txt=" + toHex("abcdd") + "|\n");
}
