// REST request bodies against python3 on loopback: a server that reads
// each request by its Content-Length or its chunks, undoes gzip and
// deflate, parses multipart bodies with the email package, python3-multipart
// and werkzeug and answers with what each found. Also the wire
// framing of chunked streams, the retry on a new connection, a POST whose
// answer broke off, 417 and a server that never sends "100 Continue".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RestBodyPeer.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "files/ClsStream.h"
#include "rest/ClsRest.h"
#include "util/ClsBinData.h"

using namespace restbody;

namespace {

// A stream the application fills from another thread while the request
// reads it.
ClsStream* writtenStream(const std::string& content, std::unique_ptr<std::thread>& writer) {
    ClsStream* s = ClsStream::createNewCls();
    writer.reset(new std::thread([s, content]() {
        DataBuffer d;
        d.append(content.data(), static_cast<unsigned>(content.size()));
        s->WriteBytes2(d);
        s->WriteClose();
    }));
    return s;
}

const char* const kZipped = "zipped zipped zipped zipped zipped\n";

// The form parts of the multipart table: its forms with streams end with
// two stream parts, one of them compressed.
void addFormParts(Rest& r, TempDir& dir, ClsStream*& streamOut) {
    r.header("Content-Type", "multipart/form-data");
    r.select("1");
    r.header("Content-Disposition", "form-data; name=\"text\"");
    r.header("Content-Type", "text/plain; charset=iso-8859-1");
    r.text("caf\xc3\xa9");
    r.select("2");
    r.header("Content-Disposition", "form-data; name=\"bytes\"");
    r.header("Content-Type", "application/octet-stream");
    r.header("Content-Transfer-Encoding", "base64");
    DataBuffer bytes;
    bytes.append("raw bytes", 9);
    r.rest->SetMultipartBodyBinary(bytes);
    r.select("3");
    r.header("Content-Disposition", "form-data; name=\"packed\"");
    r.header("Content-Type", "application/json");
    r.header("Content-Encoding", "gzip");
    r.header("Content-Transfer-Encoding", "base64");
    r.text("{\"a\":1}");
    r.select("4");
    r.header("Content-Disposition", "form-data; name=\"qp\"");
    r.header("Content-Type", "text/plain");
    r.header("Content-Transfer-Encoding", "quoted-printable");
    r.text("a=b \xe2\x82\xac");
    r.select("5");
    r.header("Content-Disposition", "form-data; name=\"nested\"");
    r.header("Content-Type", "multipart/mixed");
    r.select("5.1");
    r.header("Content-Type", "text/plain");
    r.text("inner one");
    r.select("5.2");
    r.header("Content-Type", "text/xml");
    r.text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9</a>");
    if (!streamOut) return;
    r.select("6");
    r.header("Content-Disposition", "form-data; name=\"file\"; filename=\"f.txt\"");
    r.header("Content-Type", "text/plain");
    // Not applied to a stream, so it must not be announced.
    r.header("Content-Transfer-Encoding", "base64");
    r.rest->SetMultipartBodyStream(*streamOut);
    r.select("7");
    r.header("Content-Disposition", "form-data; name=\"zipped\"; filename=\"z.txt\"");
    r.header("Content-Type", "text/plain");
    r.header("Content-Encoding", "deflate");
    ClsStream* zipped = fileStream(dir, "z.txt", kZipped);
    r.rest->SetMultipartBodyStream(*zipped);
    zipped->decRefCount();
}

// What each parser makes of a field of the table. email.parser reads every
// field; python3-multipart and werkzeug leave some alone by design.
enum class Reads {
    Yes,
    Coded,   // listed by name, its bytes as they were on the wire
    Unseen,  // inside a part the parser does not open
};

struct FormField {
    const char* name;
    const char* filename;  // "-": none
    const char* type;
    std::string bytes;  // what was sent, once its codings are undone
    Reads multipart;
    Reads werkzeug;
};

// Neither form parser knows Content-Encoding on a part, werkzeug knows no
// transfer encodings (RFC 7578 section 4.7), and neither opens a nested
// multipart part: it is one field holding the nested body.
std::vector<FormField> formFields(const std::string& file, bool chunked) {
    std::vector<FormField> f = {
        {"text", "-", "text/plain", "caf\xe9", Reads::Yes, Reads::Yes},
        {"bytes", "-", "application/octet-stream", "raw bytes", Reads::Yes, Reads::Coded},
        {"packed", "-", "application/json", "{\"a\":1}", Reads::Coded, Reads::Coded},
        {"qp", "-", "text/plain", "a=b \xe2\x82\xac", Reads::Yes, Reads::Coded},
        {"nested", "-", "multipart/mixed", "", Reads::Coded, Reads::Coded},
        {"nested.1", "-", "text/plain", "inner one", Reads::Unseen, Reads::Unseen},
        {"nested.2", "-", "text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>", Reads::Unseen,
         Reads::Unseen},
    };
    if (file.empty()) return f;
    f.push_back({"file", "f.txt", "text/plain", file, Reads::Yes, Reads::Yes});
    // A stream part goes as read with a length, its Content-Encoding left
    // out, and compressed in chunks.
    const Reads zipped = chunked ? Reads::Coded : Reads::Yes;
    f.push_back({"zipped", "z.txt", "text/plain", kZipped, zipped, zipped});
    return f;
}

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The server's field lines: parser, name, file name, type, hex bytes.
std::vector<std::vector<std::string>> fieldLines(const std::string& account) {
    std::vector<std::vector<std::string>> lines;
    size_t at = 0;
    while (at < account.size()) {
        size_t nl = account.find('\n', at);
        if (nl == std::string::npos) nl = account.size();
        std::vector<std::string> cols;
        size_t c = at;
        for (size_t tab; (tab = account.find('\t', c)) < nl; c = tab + 1) cols.push_back(account.substr(c, tab - c));
        cols.push_back(account.substr(c, nl - c));
        if (cols.size() > 1) lines.push_back(cols);
        at = nl + 1;
    }
    return lines;
}

// Each parser's account of the form against what was sent, field by field.
void checkFields(const std::string& account, const std::vector<FormField>& sent, const std::string& row) {
    const auto lines = fieldLines(account);
    for (const std::string parser : {"email", "multipart", "werkzeug"}) {
        std::vector<std::vector<std::string>> got;
        for (const auto& l : lines)
            if (l[0] == parser) got.push_back(l);
        size_t next = 0;
        for (const FormField& f : sent) {
            const Reads reads = parser == "email" ? Reads::Yes : parser == "multipart" ? f.multipart : f.werkzeug;
            if (reads == Reads::Unseen) continue;
            SCOPED_TRACE(row + " " + parser + " " + f.name);
            ASSERT_LT(next, got.size()) << account.substr(0, 2000);
            const auto& g = got[next++];
            ASSERT_EQ(g.size(), 5u) << g[1];
            EXPECT_EQ(g[1], f.name);
            EXPECT_EQ(g[2], f.filename);
            // python3-multipart gives no types, werkzeug only those of files.
            const bool typed = parser == "email" || (parser == "werkzeug" && g[2] != "-");
            EXPECT_EQ(g[3], typed ? f.type : "-");
            if (reads == Reads::Yes) {
                const std::string bytes = fromHex(g[4]);
                EXPECT_TRUE(bytes == f.bytes) << bytes.substr(0, 200);
            }
        }
        EXPECT_EQ(next, got.size()) << row << " " << parser << ": more fields than were sent";
    }
}

}  // namespace

// The table in memory, with a stream of known size (Content-Length counted
// first) and with a stream without a length (chunked), read back by three
// parsers. The body exactly fills its length or its chunks: it is framed by
// its delimiters, and the next request on the connection is read as one.
TEST(RestBody, MultipartTableReadByThreeParsers) {
    BodyServer server;
    ASSERT_GT(server.port(), 0);
    TempDir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "file line " + std::to_string(i) + "\n";

    for (int form = 0; form < 3; ++form) {
        const std::string row = form == 0 ? "in memory" : form == 1 ? "stream with length" : "stream in chunks";
        Rest r;
        ASSERT_TRUE(r.connect(server.port()));
        ClsStream* stream = form ? fileStream(dir, "f" + std::to_string(form), big) : nullptr;
        std::unique_ptr<std::thread> writer;
        if (form == 2) {
            // A stream the application writes into has no length.
            stream->decRefCount();
            stream = writtenStream(big, writer);
        }
        addFormParts(r, dir, stream);
        const std::string got = r.multipart("/form");
        if (writer) writer->join();
        if (stream) stream->decRefCount();
        const std::string framing = form == 2 ? "POST chunks=" : "POST cl=";
        EXPECT_EQ(got.compare(0, framing.size(), framing), 0) << row << ": " << got.substr(0, 300);
        EXPECT_NE(got.find("\nframed=True\n"), std::string::npos) << row << ": " << got.substr(0, 300);
        checkFields(got, formFields(form ? big : "", form == 2), row);
        EXPECT_EQ(r.string("GET", "/served", ""), "2") << row;
    }
}

TEST(RestBody, DebugModeCaptureAndChunkFraming) {
    TempDir dir;
    std::string content(100000, 'z');
    for (size_t i = 0; i < content.size(); i += 7) content[i] = 'a';
    Rest r;
    r.rest->put_DebugMode(true);
    r.rest->put_StreamNonChunked(false);
    ClsStream* s = fileStream(dir, "s", content);
    EXPECT_EQ(r.stream("/up", *s), "");
    s->decRefCount();
    const std::string cap = r.debugCapture();
    const size_t bodyAt = cap.find("\r\n\r\n") + 4;
    EXPECT_NE(cap.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << cap.substr(0, bodyAt);
    EXPECT_EQ(cap.find("Content-Length"), std::string::npos);
    EXPECT_TRUE(cap.substr(bodyAt) ==
                "10000\r\n" + content.substr(0, 65536) + "\r\n86a0\r\n" + content.substr(65536) + "\r\n0\r\n\r\n");
    EXPECT_EQ(r.rest->get_ResponseStatusCode(), 201);

    // The same stream with a length: no framing.
    r.rest->put_StreamNonChunked(true);
    s = fileStream(dir, "s2", content);
    EXPECT_EQ(r.stream("/up", *s), "");
    s->decRefCount();
    const std::string cap2 = r.debugCapture();
    EXPECT_NE(cap2.find("Content-Length: 100000\r\n"), std::string::npos);
    EXPECT_TRUE(cap2.substr(cap2.find("\r\n\r\n") + 4) == content);

    // Form body: names escaped like values, empty names skipped.
    X n1("");
    X v1("skipped");
    X n2("a&b");
    X v2("a b&c%41%zz");
    r.rest->AddQueryParam(n1, v1);
    r.rest->AddQueryParam(n2, v2);
    X verb("POST");
    X path("/form");
    XString out;
    ASSERT_TRUE(r.rest->FullRequestFormUrlEncoded(verb, path, nullptr, out));
    const std::string cap3 = r.debugCapture();
    EXPECT_EQ(cap3.substr(cap3.find("\r\n\r\n") + 4), "a%26b=a+b%26c%41%25zz");
    EXPECT_NE(cap3.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);

    // Verbose debug logs keep credentials out.
    r.rest->put_VerboseLogging(true);
    r.header("Authorization", "Bearer secret-token-123");
    X body("{\"k\":1}"), verb2("PUT"), path2("/v?access_token=qs-secret-456");
    r.header("Content-Type", "application/json");
    ASSERT_TRUE(r.rest->FullRequestString(verb2, path2, body, nullptr, out));
    const std::string logged = r.errors();
    EXPECT_EQ(logged.find("secret-token-123"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("qs-secret-456"), std::string::npos);
    EXPECT_NE(r.debugCapture().find("Authorization: Bearer secret-token-123\r\n"), std::string::npos);
    r.rest->put_VerboseLogging(false);

    // A body setter with no part selected fails and changes nothing.
    X t("x");
    EXPECT_FALSE(r.rest->SetMultipartBodyString(t));
    r.select(" 1002 ");
    EXPECT_FALSE(r.rest->SetMultipartBodyString(t));
    r.select("1001");
    EXPECT_TRUE(r.rest->SetMultipartBodyString(t));
}

TEST(RestBody, StreamsCompressedAndShortStreams) {
    BodyServer server;
    ASSERT_GT(server.port(), 0);
    TempDir dir;
    std::string content;
    for (int i = 0; i < 30000; ++i) content += "compressible " + std::to_string(i % 97) + "\n";
    for (const char* coding : {"gzip", "deflate"}) {
        for (bool chunked : {false, true}) {
            Rest r;
            ASSERT_TRUE(r.connect(server.port()));
            r.rest->put_StreamNonChunked(!chunked);
            r.header("Content-Encoding", coding);
            ClsStream* s = fileStream(dir, "c", content);
            const std::string got = r.stream("/c", *s);
            s->decRefCount();
            EXPECT_EQ(got.compare(0, chunked ? 10 : 7, chunked ? "PUT chunks" : "PUT cl="), 0) << got.substr(0, 200);
            EXPECT_TRUE(got.substr(got.find('\n') + 1) == "body=" + content) << coding << chunked;
        }
    }
    // A stream that ends before its announced length fails the request.
    Rest r;
    ASSERT_TRUE(r.connect(server.port()));
    std::unique_ptr<std::thread> writer;
    ClsStream* s = writtenStream("only these bytes", writer);
    s->put_Length(1000);
    const std::string got = r.stream("/short", *s);
    writer->join();
    s->decRefCount();
    EXPECT_EQ(got.compare(0, 8, "(failed)"), 0) << got;
    EXPECT_NE(got.find("The stream ended before its announced length."), std::string::npos);
}

TEST(RestBody, RetryRulesAndContinue) {
    BodyServer server;
    ASSERT_GT(server.port(), 0);
    Rest r;
    ASSERT_TRUE(r.connect(server.port()));
    // The second request on a connection is dropped after its head: sent
    // once more on a new connection.
    EXPECT_EQ(r.string("POST", "/second-closes", "one"), "POST cl=3\nbody=one");
    EXPECT_EQ(r.string("POST", "/second-closes", "two"), "POST cl=3\nbody=two");
    // A POST whose answer broke off after bytes arrived is not repeated.
    EXPECT_EQ(r.string("POST", "/broken-answer", "x").compare(0, 8, "(failed)"), 0);
    X verb("GET");
    X path("/count-broken-answer");
    XString out;
    ASSERT_TRUE(r.rest->FullRequestNoBody(verb, path, nullptr, out));
    EXPECT_EQ(std::string(out.getUtf8()), "1");

    r.header("Expect", "100-continue");
    EXPECT_EQ(r.string("PUT", "/continue", "after 100"), "PUT cl=9\nbody=after 100");
    EXPECT_EQ(r.string("PUT", "/silent", "no 100"), "PUT cl=6\nbody=no 100");
    EXPECT_EQ(r.string("PUT", "/refuse", "never").compare(0, 8, "(failed)"), 0);
    EXPECT_EQ(r.rest->get_ResponseStatusCode(), 417);
}
