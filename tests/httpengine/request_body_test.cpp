// Request bodies re-parsed by independent readers: multipart bodies by
// python3's email parser, python-multipart and werkzeug; url-encoded
// bodies by urllib.parse; and the body-file ranges and exact sizes the
// connection relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestItem.h"
#include "mime/BoundaryGen.h"
#include "net/SocketParams.h"
#include "platform/OutputDataBuffer.h"

namespace {

// Reads body.bin (argv 1) with boundary argv 2 three ways and compares each
// reading with expect.txt (argv 3: name, filename or "-", content, in hex).
const char* kMultipartReaders = R"PY(
import io, sys, email.parser, email.policy
from multipart.multipart import MultipartParser, parse_options_header
from werkzeug.formparser import parse_form_data
body = open(sys.argv[1], 'rb').read()
boundary = sys.argv[2].encode()
def unhex(x):
    return None if x == '-' else bytes.fromhex(x)
expected = [tuple(unhex(x) for x in l.split('\t')) for l in open(sys.argv[3]).read().splitlines()]
def report(tool, got):
    print(tool, 'ok' if got == expected else 'MISMATCH %r' % (got,))

msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b'Content-Type: multipart/form-data; boundary="' + boundary + b'"\r\n\r\n' + body)
enc = lambda s: None if s is None else s.encode('utf-8', 'surrogateescape')
report('email', [(enc(p.get_param('name', header='content-disposition')), enc(p.get_filename()),
                  p.get_payload(decode=True)) for p in msg.iter_parts()])

parts, cur = [], {}
def begin():
    cur.update(h=[], f=b'', v=b'', d=b'')
def field(d, s, e):
    cur['f'] += d[s:e]
def value(d, s, e):
    cur['v'] += d[s:e]
def header_end():
    cur['h'].append((cur['f'].lower(), cur['v'])); cur['f'] = cur['v'] = b''
def data(d, s, e):
    cur['d'] += d[s:e]
def end():
    opts = parse_options_header(dict(cur['h']).get(b'content-disposition', b''))[1]
    parts.append((opts.get(b'name'), opts.get(b'filename'), cur['d']))
p = MultipartParser(boundary, callbacks=dict(on_part_begin=begin, on_header_field=field,
    on_header_value=value, on_header_end=header_end, on_part_data=data, on_part_end=end))
p.write(body); p.finalize()
report('python-multipart', parts)

environ = {'REQUEST_METHOD': 'POST', 'CONTENT_LENGTH': str(len(body)), 'wsgi.input': io.BytesIO(body),
           'CONTENT_TYPE': 'multipart/form-data; boundary="%s"' % boundary.decode()}
_, form, files = parse_form_data(environ)
got = [(k.encode(), None, v.encode()) for k, v in form.items(multi=True)]
got += [(k.encode(), f.filename.encode(), f.read()) for k, f in files.items(multi=True)]
key = lambda t: (t[0], t[1] or b'', t[2])
print('werkzeug', 'ok' if sorted(got, key=key) == sorted(expected, key=key) else 'MISMATCH %r' % (got,))
)PY";

// One part as the readers should report it. hasFilename keeps "no filename" apart from "empty
// filename", which the content of filename alone could not do.
struct Part {
    std::string name, filename, content;
    bool hasFilename;
};

// Writes one line per part with tab-separated hex fields, so that tabs, line breaks and non-text
// bytes in a value cannot upset the script's line and tab splitting. "plain" becomes 706c61696e; a
// part without a filename gets "-", which the script turns into None, while an empty field decodes
// to empty bytes.
std::string partLines(const std::vector<Part>& parts) {
    std::string out;
    for (const Part& p : parts)
        out += toHex(p.name) + "\t" + (p.hasFilename ? toHex(p.filename) : "-") + "\t" + toHex(p.content) + "\n";
    return out;
}

// Builds the string from pointer and size, so zero bytes inside a body are kept rather than ending
// it.
std::string bytesOf(const DataBuffer& db) { return std::string((const char*)db.getData2(), db.getSize()); }

// The six items that the tests below share, with a matching list of what a reader should get back.
// Two of the three readers compare the parts in order, so an item added in SetUp needs its entry
// at the same place in expected.
class MultipartBody : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Repeatable binary content: i = 1 gives 7919 >> 3 = 989, whose low byte is 0xDD. The
        // largest product, 99999 * 7919 = 791892081, still fits a 32-bit int, so the count can't
        // grow much past 270000 without overflow.
        for (int i = 0; i < 100000; ++i) fileBytes += (char)((i * 7919) >> 3);
        ASSERT_TRUE(dir.write("big data.dat", fileBytes));
        req.put_Charset("utf-8");
        req.setHeaderFieldUtf8("Content-Type", "multipart/form-data", false);
        req.addRequestDataUtf8("plain", "hello world");
        // A quote and a backslash in the name have to be escaped in the part's header, or the
        // readers would end the quoted name too early.
        req.addRequestDataUtf8("q\"uo\\te", "v \"x\"");
        req.addRequestDataUtf8("na\xC3\xAFve", "caf\xC3\xA9");
        std::string all;
        // Holds each byte value once, so zero, CR and LF pass through the part's content too; the
        // append below therefore gives an explicit size.
        for (int i = 0; i < 256; ++i) all += (char)i;
        DataBuffer bytes;
        bytes.append(all.data(), (uint32_t)all.size());
        // The name mixes both kinds of path separator. Only what follows the last of them, we
        // "ird" and so on, is expected as the filename.
        ASSERT_TRUE(req.addUploadBytes("bin", "C:\\dir\\sub/we \"ird\" \xC3\xB1.bin", bytes, nullptr, log));
        ASSERT_TRUE(req.addUploadString("txt", "notes.txt", "line1\r\nline2\r\n", "utf-8", "text/plain", log));
        ASSERT_TRUE(req.addUploadFile("file", dir.file("big data.dat").c_str(), nullptr, log));
        // In the order the items were added. The position is also the zero-based index the
        // sub-header setters take, so "bin" is item 3.
        expected = {{"plain", "", "hello world", false},
                    {"q\"uo\\te", "", "v \"x\"", false},
                    {"na\xC3\xAFve", "", "caf\xC3\xA9", false},
                    {"bin", "we \"ird\" \xC3\xB1.bin", all, true},
                    {"txt", "notes.txt", "line1\r\nline2\r\n", true},
                    {"file", "big data.dat", fileBytes, true}};
        BoundaryGen::generateBoundary(boundary);
    }

    TempDir dir;
    std::string fileBytes;
    _lvHttpRequest req;
    std::vector<Part> expected;
    StringBuffer boundary;
    LogNull log;
};

// Lays the body out twice, first only to count it and then to produce it, and hands the produced
// bytes to the three readers. The count is what would be announced as the length, so it must match
// to the byte.
TEST_F(MultipartBody, ThreeReadersAgreeAndTheCountIsExact) {
    SocketParams sp(nullptr);
    HttpRequestData& data = req.m_reqData;
    // With a null output this pass writes nothing and leaves the total in m_computedBodySize. It
    // must come first: genRequestBody takes no boundary, so the one the readers are told has to be
    // set here.
    ASSERT_TRUE(data.genMultipartFormData("utf-8", boundary.getString(), nullptr, sp, 0, log));
    // Copied before the rendering, so that the checks below can tell if the second pass arrives at
    // another total or alters the field.
    const int64_t counted = data.m_computedBodySize;
    DataBuffer body;
    // Kind 1 selects the multipart body.
    ASSERT_TRUE(data.genRequestBody(1, body, sp, 0, log));
    EXPECT_EQ(counted, (int64_t)body.getSize());
    EXPECT_EQ(counted, data.m_computedBodySize);
    // The approximation is close for progress, never used as the length.
    EXPECT_NEAR((double)data.computeApproxRequestDataSize(1, log), (double)counted, 400.0);

    ASSERT_TRUE(dir.write("body.bin", bytesOf(body)));
    ASSERT_TRUE(dir.write("expect.txt", partLines(expected)));
    ASSERT_TRUE(dir.write("readers.py", kMultipartReaders));
    // Errors are sent to the same output, so a Python traceback shows up in the failed comparison
    // instead of vanishing. The paths are not quoted, which is why the names written here have no
    // spaces.
    const std::string out = toolOutput("/usr/bin/python3 " + dir.file("readers.py") + " " + dir.file("body.bin") + " " +
                                       boundary.getString() + " " + dir.file("expect.txt") + " 2>&1");
    // The whole output is compared, so a reader that stops early, or prints anything extra, fails
    // the test as surely as a mismatch does.
    EXPECT_EQ(out, "email ok\npython-multipart ok\nwerkzeug ok\n");
}

// Shows that an announced part length counts the bytes as sent, after encoding, and that the total
// of the body still agrees with it.
TEST_F(MultipartBody, ContentLengthSubFieldCountsItsEncodedPart) {
    SocketParams sp(nullptr);
    HttpRequestData& data = req.m_reqData;
    // The 256-byte upload goes base64-encoded with its length announced.
    ASSERT_TRUE(data.setSubHeaderFieldUtf8(3, "Content-Transfer-Encoding", "base64", false, log));
    // The "1" only asks for the field; the layout puts in the real number. Each of the 5 base64
    // lines ends in CR LF, so 344 + 5 * 2 = 354.
    ASSERT_TRUE(data.setSubHeaderFieldUtf8(3, "Content-Length", "1", false, log));
    ASSERT_TRUE(data.genMultipartFormData("utf-8", boundary.getString(), nullptr, sp, 0, log));
    const int64_t counted = data.m_computedBodySize;
    DataBuffer body;
    ASSERT_TRUE(data.genRequestBody(1, body, sp, 0, log));
    EXPECT_EQ(counted, (int64_t)body.getSize());
    const std::string text = bytesOf(body);
    // 256 bytes are 344 base64 characters in 5 lines of at most 76.
    EXPECT_NE(text.find("Content-Length: 354\r\n"), std::string::npos);
    EXPECT_NE(text.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
}

// The counting pass sees 100000 bytes, then the file grows to 100004. Sending it anyway would put
// 4 bytes more on the wire than the length already announced, so the second pass has to fail.
TEST_F(MultipartBody, AFileThatChangedSizeFailsTheSend) {
    SocketParams sp(nullptr);
    HttpRequestData& data = req.m_reqData;
    ASSERT_TRUE(data.genMultipartFormData("utf-8", boundary.getString(), nullptr, sp, 0, log));
    ASSERT_TRUE(dir.write("big data.dat", fileBytes + "more"));
    DataBuffer body;
    // The sink writes through a pointer to body, so body is declared first and outlives it.
    OutputDataBuffer sink(&body);
    lvtest::RecordingLog rec;
    // The boundary and charset are null here because the counting pass above was already given
    // them.
    EXPECT_FALSE(data.genMultipartFormData(nullptr, nullptr, &sink, sp, 0, rec));
    // Checks the reason too; a bare false could come from some other failure.
    EXPECT_TRUE(rec.hasError("changed size")) << rec.all();
}

// A line break in a filename or field value would let it start a header line of its own. The
// upload call accepts such a name, and the layout refuses it; the sub-header setter refuses such a
// value at once.
TEST_F(MultipartBody, NamesWithLineBreaksAreRefused) {
    SocketParams sp(nullptr);
    DataBuffer bytes;
    bytes.appendStr("x");
    ASSERT_TRUE(req.addUploadBytes("ok", "evil\r\nX-Injected: 1.txt", bytes, nullptr, log));
    lvtest::RecordingLog rec;
    // The output is null, so the refusal comes in the counting pass, before a byte of the body
    // exists.
    EXPECT_FALSE(req.m_reqData.genMultipartFormData("utf-8", boundary.getString(), nullptr, sp, 0, rec));
    EXPECT_TRUE(rec.hasError("CR, LF")) << rec.all();
    EXPECT_FALSE(req.m_reqData.setSubHeaderFieldUtf8(0, "X-A", "1\r\nX-B: 2", false, rec));
    // The field itself is acceptable here and in the next call, so it is the index, too large or
    // negative, that is refused.
    EXPECT_FALSE(req.m_reqData.setSubHeaderFieldUtf8(1001, "X-A", "1", false, rec));
    EXPECT_FALSE(req.m_reqData.setSubHeaderFieldUtf8(-1, "X-A", "1", false, rec));
}

TEST(MultipartLayout, CarrierQuirkAndEmptyData) {
    LogNull log;
    SocketParams sp(nullptr);
    HttpRequestData data;
    // Without items there is no closing boundary either: the body is empty and its size is 0, not
    // the length of "--B--".
    ASSERT_TRUE(data.genMultipartFormData("utf-8", "B", nullptr, sp, 0, log));
    EXPECT_EQ(data.m_computedBodySize, 0);
    // With no items, the raw body is what counts: "raw" gives 3 bytes.
    data.m_altBody.appendStr("raw");
    ASSERT_TRUE(data.genMultipartFormData(nullptr, nullptr, nullptr, sp, 0, log));
    EXPECT_EQ(data.m_computedBodySize, 3);

    _lvHttpRequest req;
    DataBuffer bytes;
    bytes.appendStr("<x/>");
    req.addUploadBytes("a", "a.xml", bytes, "application/x-ups-binary", log);
    // As in the base64 test, the value given is replaced by the part's real length, here 4 for
    // "<x/>".
    req.m_reqData.setSubHeaderFieldUtf8(0, "Content-Length", "0", false, log);
    DataBuffer body;
    ASSERT_TRUE(req.m_reqData.genMultipartFormData("utf-8", "BND", nullptr, sp, 0, log));
    ASSERT_TRUE(req.m_reqData.genRequestBody(1, body, sp, 0, log));
    // Compared byte for byte because the spelling matters: for this content type the fields go out
    // as "Content-type" and "Content-length", with a small letter after the hyphen.
    EXPECT_EQ(bytesOf(body),
              "--BND\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.xml\"\r\n"
              "Content-type: application/x-ups-binary\r\nContent-length: 4\r\n\r\n<x/>\r\n--BND--\r\n");
}

// The url-encoded rendering read back by urllib.parse.parse_qsl in the
// request charset.
TEST(UrlEncodedBody, ParseQslReadsBackAwkwardNamesAndValues) {
    LogNull log;
    // No entry may hold a tab or a line break, since those separate the fields and records of the
    // comparison. The item "e" with an empty value is there for keep_blank_values, without which
    // parse_qsl would drop it.
    const std::vector<std::pair<std::string, std::string>> table = {{"a", "x y"},
                                                                    {"b", "1&2"},
                                                                    {"c=d", "e=f"},
                                                                    {"100%", "+plus+"},
                                                                    {"amp&name", "~-._,!*'()"},
                                                                    {"caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                                                                    {"e", ""},
                                                                    {"slash/?#", "[]{}|\\^`\"<>"}};
    // Both charsets can express every entry: the accented e is C3 A9 in one and E9 in the other.
    // The script decodes with the same charset and prints UTF-8, so the expected text is the same
    // for both.
    for (const char* charset : {"utf-8", "iso-8859-1"}) {
        _lvHttpRequest req;
        req.put_Charset(charset);
        std::string expect;
        for (const auto& kv : table) {
            req.addRequestDataUtf8(kv.first.c_str(), kv.second.c_str());
            expect += kv.first + "\t" + kv.second + "\n";
        }
        StringBuffer body;
        ASSERT_TRUE(req.getUrlEncodedParams(body, log));
        // strict_parsing makes Python raise an error on a malformed field instead of skipping it.
        // The doubled backslashes leave \t and \n for Python to interpret.
        const std::string code =
            "import urllib.parse,sys\n"
            "for k, v in urllib.parse.parse_qsl(sys.argv[1], keep_blank_values=True, "
            "strict_parsing=True, encoding=sys.argv[2]):\n"
            "    sys.stdout.buffer.write((k + '\\t' + v + '\\n').encode())\n";
        TempDir dir;
        ASSERT_TRUE(dir.write("q.py", code));
        // The body stands in single quotes for the shell, so the command only holds together if
        // the rendering escapes the apostrophe in the "amp&name" value.
        EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("q.py") + " '" + body.getString() + "' " + charset), expect)
            << charset << ": " << body.getString();
    }
}

TEST(UrlEncodedBody, PublishedFormsOfTheRendering) {
    LogNull log;
    _lvHttpRequest req;
    req.put_Charset("utf-8");
    req.addRequestDataUtf8("a", "x y");
    req.addRequestDataUtf8("b", "1&2");
    StringBuffer out;
    ASSERT_TRUE(req.getUrlEncodedParams(out, log));
    // In "1%262" the escape is %26, for the ampersand, and the last 2 belongs to the value.
    EXPECT_STREQ(out.getString(), "a=x%20y&b=1%262");

    _lvHttpRequest latin;
    latin.put_Charset("iso-8859-1");
    latin.addRequestDataUtf8("v", "\xC3\xA9");
    // The buffer still holds the first result; the exact match below also shows that the call
    // replaces it rather than adding to it.
    ASSERT_TRUE(latin.getUrlEncodedParams(out, log));
    EXPECT_STREQ(out.getString(), "v=%E9");

    // A name with a space (kept by the upload setters) turns it into "+";
    // a bare query word stays bare; an unnamed first item is left out.
    HttpRequestData data;
    StringBuffer empty, one("1"), bare("flag"), spaced("my name");
    data.addRequestParamUtf8(empty, one, true, false);
    data.addRequestParamUtf8(spaced, one, true, false);
    // The last argument marks a bare word. The next item has an empty value as well but not the
    // mark, and so keeps its "=", giving "1=".
    data.addRequestParamUtf8(bare, empty, true, true);
    data.addRequestParamUtf8(one, empty, true, false);
    StringBuffer enc;
    ASSERT_TRUE(data.getEncodedData2(enc, "utf-8", log));
    EXPECT_STREQ(enc.getString(), "my+name=1&flag&1=");
    StringBuffer plain;
    // This rendering escapes nothing and writes "=" even after the bare word, so its result is not
    // fit for parsing back.
    ASSERT_TRUE(data.getNameValueData(plain, nullptr, log));
    EXPECT_STREQ(plain.getString(), "my name=1&flag=&1=");
}

// Offsets and lengths past 4 GiB would not fit a 32-bit count; the range
// rule is one for the size, the memory rendering and the stream.
TEST(BodyFile, RangesAgreeAcrossSizeAndRenderings) {
    LogNull log;
    TempDir dir;
    std::string content;
    // Letters repeat every 26 bytes, so a range that starts a few bytes off gives different text.
    // Position 990 holds 'c', as 990 % 26 = 2.
    for (int i = 0; i < 1000; ++i) content += (char)('a' + i % 26);
    ASSERT_TRUE(dir.write("f.bin", content));
    // offset and length are the settings; from and count are the slice expected. A length of 0
    // means "to the end of the file": offset 990 then gives 10 bytes, and offset 1000, exactly at
    // the end, gives an empty body and not an error.
    struct Case {
        int64_t offset, length;
        size_t from, count;
    } cases[] = {{0, 0, 0, 1000}, {0, 10, 0, 10}, {990, 0, 990, 10}, {100, 50, 100, 50}, {1000, 0, 1000, 0}};
    for (const Case& c : cases) {
        HttpRequestData data;
        data.m_bodyFilePath.setFromUtf8(dir.file("f.bin").c_str());
        data.m_bodyFileOffset = c.offset;
        data.m_bodyFileLength = c.length;
        SocketParams sp(nullptr);
        DataBuffer body;
        // Kind 3 selects the body file.
        ASSERT_TRUE(data.genRequestBody(3, body, sp, 0, log)) << c.offset << "+" << c.length;
        EXPECT_EQ(bytesOf(body), content.substr(c.from, c.count));
        // For a body file the approximate size is expected to be exact, unlike the multipart one.
        EXPECT_EQ(data.computeApproxRequestDataSize(3, log), (int64_t)c.count);
    }
    HttpRequestData past;
    past.m_bodyFilePath.setFromUtf8(dir.file("f.bin").c_str());
    // Cut to 32 bits this would be 705032704, which also lies past the 1000 bytes, so the failure
    // alone would not reveal the loss. The logged offset checked at the end does.
    past.m_bodyFileOffset = 5000000000LL;
    SocketParams sp(nullptr);
    DataBuffer body;
    lvtest::RecordingLog rec;
    EXPECT_FALSE(past.genRequestBody(3, body, sp, 0, rec));
    EXPECT_TRUE(rec.hasError("does not lie inside")) << rec.all();
    EXPECT_EQ(rec.valueOf("fileOffset"), "5000000000");
}

}  // namespace
