// The CGI request reader on fixed environments and bodies: query strings,
// boundaries, multipart bodies split at every read size, hostile lengths and
// file names, the size limit, and the reading thread with its abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/XString.h"
#include "platform/lvLogger.h"
#include "rest/CgiInput.h"
#include "rest/CgiMultipartReader.h"
#include "rest/ClsCgi.h"

namespace {

// Holds the reference from createNewCls() and gives it back at the end of the scope, also when an
// ASSERT leaves the test early. Calls go through the arrow; helpers that want a ClsCgi& get
// *cgi.p.
struct Cgi {
    ClsCgi* p = ClsCgi::createNewCls();
    ~Cgi() { p->decRefCount(); }
    ClsCgi* operator->() { return p; }
};

// The result of one read together with its log, because many tests check which fault was reported
// and not just that the read failed.
struct Outcome {
    bool ok;
    std::string log;
};

// Feeds the reader a request without touching the process's environment or standard input. length
// is a text of its own and is not derived from body, so a test can declare a length that is
// malformed or that the body does not fill.
Outcome run(ClsCgi& cgi, const char* method, const char* type, const char* length, const std::string& body,
            const char* query = "") {
    CgiEnvironment env;
    env.requestMethod.append(method);
    env.contentType.append(type);
    env.contentLength.append(length);
    env.queryString.append(query);
    CgiMemoryInput input(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    _lvLogger log;
    const bool ok = cgi.consumeRequest(env, input, log);
    StringBuffer text;
    log.getText(text);
    return {ok, text.getString()};
}

// The honest case: the declared length is the body's real size.
Outcome post(ClsCgi& cgi, const std::string& type, const std::string& body) {
    return run(cgi, "POST", type.c_str(), std::to_string(body.size()).c_str(), body);
}

std::string param(ClsCgi& cgi, int i, bool name) {
    XString out;
    if (name)
        cgi.GetParamName(i, out);
    else
        cgi.GetParamValue(i, out);
    return out.getUtf8();
}

std::string lookup(ClsCgi& cgi, const char* name) {
    XString n, v;
    n.setFromUtf8(name);
    return cgi.GetParam(n, v) ? v.getUtf8() : "<none>";
}

// filePart() and fieldPart() write "--XYZ" into their text, so this boundary and theirs have to
// change together.
const char kType[] = "multipart/form-data; boundary=XYZ";

// The CRLF at the end belongs to the next delimiter and is not data. The caller adds the following
// part or "--XYZ--" to finish the body. Names go in as they are, without escaping, which lets
// tests send hostile ones.
std::string filePart(const std::string& field, const std::string& file, const std::string& data) {
    return "--XYZ\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + file +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}

// Without a filename the part becomes a parameter and not an upload.
std::string fieldPart(const std::string& field, const std::string& value) {
    return "--XYZ\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n";
}

// A missing file reads as an empty string, so comparing with the expected content also shows that
// the file exists.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Uploads go to "up" inside path and not to path itself. A file that climbed one level out of the
// upload directory would then appear in list(path).
struct TempDir {
    std::string path;
    TempDir() {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
        char t[] = "/tmp/lvcgiXXXXXX";
        path = mkdtemp(t);
        std::string up = path + "/up";
        mkdir(up.c_str(), 0700);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string up() const { return path + "/up"; }
    std::vector<std::string> list(const std::string& dir) const {
        std::vector<std::string> names;
        // -A also lists names that start with a dot, so a hidden upload would not go unnoticed.
        FILE* p = popen(("ls -A '" + dir + "'").c_str(), "r");
        char line[512];
        while (fgets(line, sizeof line, p)) names.push_back(std::string(line, strcspn(line, "\n")));
        pclose(p);
        return names;
    }
};

void setUploadDir(ClsCgi& cgi, const std::string& dir) {
    XString d;
    d.setFromUtf8(dir.c_str());
    cgi.put_UploadDir(d);
}

}  // namespace

TEST(Cgi, QueryStrings) {
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, std::string>> items;
    };
    // Items keep their order and their repeats. Values are decoded but names are not, so
    // "first+name" keeps its plus. Only the first "=" splits, which makes "k=v=w" the value "v=w".
    // A cut-off escape is dropped ("ab%4" gives "ab"), a decoded zero ends the value ("a%00b"
    // gives "a"), and an empty stretch between or after "&" is an item with empty name and value.
    const Case cases[] = {
        {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
        {"a=1&a", {{"a", "1"}, {"a", ""}}},
        {"a=1&", {{"a", "1"}, {"", ""}}},
        {"x=a+b%20c", {{"x", "a b c"}}},
        {"first+name=x", {{"first+name", "x"}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"k=ab%4", {{"k", "ab"}}},
        {"k=a%00b&&j=%C3%A9", {{"k", "a"}, {"", ""}, {"j", "\xC3\xA9"}}},
    };
    for (const Case& c : cases) {
        Cgi cgi;
        // The method is sent in lower case here, and IsGet() must still hold.
        EXPECT_TRUE(run(*cgi.p, "get", "", "", "", c.query).ok) << c.query;
        EXPECT_TRUE(cgi->IsGet());
        // An ASSERT, since the loop below uses the expected count as its index range.
        ASSERT_EQ(cgi->get_NumParams(), static_cast<int>(c.items.size())) << c.query;
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(param(*cgi.p, static_cast<int>(i), true), c.items[i].first) << c.query;
            EXPECT_EQ(param(*cgi.p, static_cast<int>(i), false), c.items[i].second) << c.query;
        }
    }
    Cgi cgi;
    run(*cgi.p, "GET", "", "", "", "a=1&b=2&a=3");
    // Of repeated names GetParam gives the last one, here "3", and it minds upper and lower case.
    EXPECT_EQ(lookup(*cgi.p, "a"), "3");
    EXPECT_EQ(lookup(*cgi.p, "A"), "<none>");
    XString out;
    EXPECT_FALSE(cgi->GetParamName(-1, out));
    // Three items have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(cgi->GetParamName(3, out));
    Cgi noValue;
    run(*noValue.p, "GET", "", "", "", "a=1&a");
    // The last "a" has no "=". It hides the earlier value, so the lookup finds nothing and does
    // not fall back to "1".
    EXPECT_EQ(lookup(*noValue.p, "a"), "<none>");
}

// One component serves four requests in a row, so the checks also show that each read replaces the
// method flags of the one before.
TEST(Cgi, Methods) {
    Cgi cgi;
    Outcome o = run(*cgi.p, "PUT", "", "", "");
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.log.find("Unsupported HTTP method"), std::string::npos);
    EXPECT_FALSE(cgi->IsGet() || cgi->IsPost() || cgi->IsHead());
    o = run(*cgi.p, "GET", "", "", "");
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.log.find("No query string found in GET request."), std::string::npos);
    EXPECT_TRUE(cgi->IsGet());
    // HEAD succeeds without a query string, where the GET above fails.
    EXPECT_TRUE(run(*cgi.p, "HEAD", "", "", "").ok);
    EXPECT_TRUE(cgi->IsHead());
    // With no method given, the reader takes the request for a POST and notes that in its log.
    o = run(*cgi.p, "", "text/plain", "3", "abc");
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(cgi->IsPost());
    EXPECT_NE(o.log.find("Assuming this is a POST..."), std::string::npos);
}

TEST(Cgi, Boundaries) {
    // The result carries the leading "--" of a delimiter line. An unquoted space ends the value,
    // so "XYZ; charset" leaves "XYZ;" with its semicolon, and 'a b' leaves "a" even inside
    // apostrophes. One quote character comes off each end: "q" followed by an apostrophe keeps its
    // second double quote. A null marks a type from which no boundary can be taken.
    const std::pair<const char*, const char*> cases[] = {
        {"multipart/form-data; boundary=XYZ", "--XYZ"},
        {"multipart/form-data; boundary=\"XYZ\"", "--XYZ"},
        {"multipart/form-data; boundary=XYZ; charset=UTF-8", "--XYZ;"},
        {"multipart/form-data; BOUNDARY = 'a b'", "--a"},
        {"multipart/form-data; boundary=\"q\"'", "--q\""},
        {"multipart/form-data; boundary=\"\"", nullptr},
        {"multipart/form-data", nullptr},
        {"multipart/form-data; boundary", nullptr},
    };
    for (const auto& c : cases) {
        StringBuffer type, boundary;
        type.append(c.first);
        LogNull log;
        EXPECT_EQ(ClsCgi::getBoundary(type, boundary, log), c.second != nullptr) << c.first;
        if (c.second) EXPECT_STREQ(boundary.getString(), c.second) << c.first;
    }
}

TEST(Cgi, PlainAndUrlEncodedBodies) {
    Cgi cgi;
    // A space in front, mixed case and a line end after the type must not stop it from being
    // recognised.
    EXPECT_TRUE(post(*cgi.p, " Application/X-WWW-Form-Urlencoded\r\n", "a=1&b=x+y").ok);
    EXPECT_EQ(lookup(*cgi.p, "b"), "x y");
    Cgi raw;
    // The explicit 5 is needed: without it the string would end at its first byte, which is zero.
    const std::string bytes("\x00\x01\xFF\r\n", 5);
    EXPECT_TRUE(post(*raw.p, "application/octet-stream", bytes).ok);
    DataBuffer got;
    raw->GetRawPostData(got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.getData2()), got.getSize()), bytes);
    EXPECT_EQ(raw->get_NumParams(), 0);
}

// Lengths that are not a plain 32-bit decimal, or that the body does not
// fill, fail the read for every kind of body.
TEST(Cgi, HostileContentLengths) {
    const std::string multipart = fieldPart("a", "1") + "--XYZ--\r\n";
    for (const char* type : {"text/plain", kType}) {
        // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits. "12abc", " 5" and "+5" are texts
        // that a lenient number parser would accept.
        for (const char* length : {"4294967297", "-1", "12abc", " 5", "+5", "", "0", "99999999999"}) {
            Cgi cgi;
            Outcome o = run(*cgi.p, "POST", type, length, multipart);
            EXPECT_FALSE(o.ok) << type << " " << length;
            DataBuffer raw;
            cgi->GetRawPostData(raw);
            // A refused request must leave no raw data behind.
            EXPECT_EQ(raw.getSize(), 0u);
        }
    }
    // A multipart body that ends before its closing delimiter.
    const std::string cut = multipart.substr(0, multipart.size() - 9);
    Cgi cgi;
    // Declares the size of the whole body but sends 9 bytes less, the length of "--XYZ--" and its
    // CRLF, so the input runs out where the closing delimiter should be.
    EXPECT_FALSE(run(*cgi.p, "POST", kType, std::to_string(multipart.size()).c_str(), cut).ok);
    Cgi plain;
    const Outcome o = run(*plain.p, "POST", "text/plain", "100", std::string(40, 'x'));
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.log.find("Failed to read post data."), std::string::npos);
}

TEST(Cgi, SizeLimit) {
    for (const char* type : {"text/plain", kType}) {
        Cgi cgi;
        // The size is compared in whole kilobytes. 11264 / 1024 is 11, more than 10, and is
        // refused; 11263 / 1024 rounds down to 10 and passes.
        cgi->put_SizeLimitKB(10);
        Outcome o = run(*cgi.p, "POST", type, "11264", std::string(11264, 'x'));
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.log.find("Upload size exceeds maximum allowed"), std::string::npos);
        o = run(*cgi.p, "POST", type, "11263", std::string(11263, 'x'));
        // Checks just that the size message is absent. With the multipart type this read has no
        // delimiter to find, so its result says nothing about the limit.
        EXPECT_EQ(o.log.find("Upload size exceeds maximum allowed"), std::string::npos);
    }
    // Without a limit the built-in ceiling applies.
    Cgi cgi;
    // 2^32 - 1 is the largest length that fits in 32 bits. The body is empty, so the size message
    // shows that the length was judged before the data.
    EXPECT_NE(run(*cgi.p, "POST", "text/plain", "4294967295", "").log.find("Upload size exceeds maximum allowed"),
              std::string::npos);
}

TEST(Cgi, MultipartFaults) {
    // Each body is paired with the message it must leave in the log. The body has to open with the
    // delimiter: a preamble, or even a lone CRLF, is a mismatch. A closing delimiter at the very
    // start fails because "--" stands where a CRLF is expected, and so do spaces after a later
    // delimiter. In the last case "X: " comes on top of kMaxPartHeader characters and takes the
    // header over its limit.
    const std::pair<std::string, const char*> cases[] = {
        {"preamble\r\n" + fieldPart("a", "1") + "--XYZ--", "Boundary string does not match"},
        {"\r\n" + fieldPart("a", "1") + "--XYZ--", "Boundary string does not match"},
        {"--XYZ--\r\n", "Failed to read CRLF after boundary."},
        {fieldPart("a", "1") + "--XYZ  \r\n" + fieldPart("b", "2"), "Failed to read final CRLF."},
        {"--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", "Failed to read HTTP request header."},
        {fieldPart("a", "1"), "Failed to read query parameter data."},
        {"--XYZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\nabc", "Failed to read file data."},
        {"--XYZ\r\nX: " + std::string(ClsCgi::kMaxPartHeader, 'h') + "\r\n\r\n1\r\n--XYZ--",
         "Failed to read HTTP request header."},
    };
    for (const auto& c : cases) {
        Cgi cgi;
        const Outcome o = post(*cgi.p, kType, c.first);
        EXPECT_FALSE(o.ok) << c.second;
        EXPECT_NE(o.log.find(c.second), std::string::npos) << c.second << "\n" << o.log;
        // The flag that reports the reading thread's result is also kept on this path, where the
        // read runs on the caller's thread.
        EXPECT_FALSE(cgi->get_AsyncSuccess());
    }
    std::string many;
    // The comparison is <=, so the loop makes kMaxParts + 1 parts, one more than the reader
    // accepts.
    for (uint32_t i = 0; i <= ClsCgi::kMaxParts; ++i) many += fieldPart("f", "v");
    Cgi cgi;
    EXPECT_NE(post(*cgi.p, kType, many + "--XYZ--").log.find("Too many parts."), std::string::npos);
}

// The delimiter found wherever the reads cut it, in memory and streamed.
TEST(Cgi, DelimiterAcrossEveryReadSize) {
    // Near misses of the delimiter: one with its last letter missing, one with a single dash, and
    // one after a bare line feed. A matcher that gives up a partial match must put those bytes
    // back into the data. The run of 3000 letters makes the file longer than the largest read size
    // below, 2048.
    const std::string data = "binary\r\n--XY\r\n-XYZ\n--XYZ\r\x00\xFFtail" + std::string(3000, 'd');
    // The part with an empty file name counts as a parameter, which makes three parameters and one
    // upload. What follows the closing delimiter must be ignored.
    const std::string body = fieldPart("first", "one") + filePart("file", "a.bin", data) + fieldPart("last", "") +
                             filePart("nofile", "", "ignored") + "--XYZ--\r\nepilogue";
    std::vector<int> sizes;
    // Steps of one byte put the cut between two reads at each position within a delimiter. A size
    // of 0 must be survived too.
    for (int n = 0; n <= 80; ++n) sizes.push_back(n);
    for (int n : {127, 128, 255, 511, 1000, 1023, 1024, 2047, 2048}) sizes.push_back(n);
    for (bool stream : {false, true}) {
        for (int size : sizes) {
            // A new directory for each round, so the file count at the end speaks of this round
            // alone.
            TempDir dir;
            Cgi cgi;
            cgi->put_ReadChunkSize(size);
            cgi->put_StreamToUploadDir(stream);
            setUploadDir(*cgi.p, dir.up());
            const Outcome o = post(*cgi.p, kType, body);
            ASSERT_TRUE(o.ok) << size << "\n" << o.log;
            EXPECT_TRUE(cgi->get_AsyncSuccess());
            ASSERT_EQ(cgi->get_NumParams(), 3) << size;
            EXPECT_EQ(lookup(*cgi.p, "first"), "one");
            EXPECT_EQ(lookup(*cgi.p, "last"), "");
            EXPECT_EQ(lookup(*cgi.p, "nofile"), "ignored");
            ASSERT_EQ(cgi->get_NumUploadFiles(), 1);
            DataBuffer got;
            // The same check runs in both modes: a file that was streamed to disk must come back
            // through GetUploadData just like one kept in memory.
            ASSERT_TRUE(cgi->GetUploadData(0, got));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.getData2()), got.getSize()), data) << size;
            EXPECT_EQ(cgi->GetUploadSize(0), static_cast<int>(data.size()));
            EXPECT_EQ(dir.list(dir.up()).size(), stream ? 1u : 0u);
        }
    }
}

// Client file names never leave UploadDir, never hide a file and never
// replace one.
TEST(Cgi, HostileFileNames) {
    // The first text is the name as sent, the second the name expected. The second is also sent as
    // the file's content, so a file on disk tells which entry it came from. Directories are cut
    // off at "/" and at "\", a leading dot becomes "_", and so does a control character. The
    // literal with \x01 is in two pieces because the letters a and b would otherwise be read as
    // more hex digits.
    const std::pair<const char*, const char*> names[] = {
        {"../x", "x"},
        {"..", "__"},
        {".bashrc", "_bashrc"},
        {"a/b", "b"},
        {"C:\\photos\\x", "x"},
        {"../../cat.jpg", "cat.jpg"},
        {"t\x01"
         "ab",
         "t_ab"},
        {"x", "x-1"},
    };
    for (bool stream : {true, false}) {
        TempDir dir;
        {
            // The inner block closes the file, and so writes "keep" out, before the uploads that
            // want the same name.
            std::ofstream existing(dir.up() + "/x");
            existing << "keep";
        }
        Cgi cgi;
        cgi->put_StreamToUploadDir(stream);
        setUploadDir(*cgi.p, dir.up());
        std::string body;
        for (const auto& n : names) body += filePart("f", n.first, n.second);
        ASSERT_TRUE(post(*cgi.p, kType, body + "--XYZ--").ok);
        ASSERT_EQ(cgi->get_NumUploadFiles(), 8);
        for (int i = 0; i < 8; ++i) {
            // In memory mode nothing is on disk until this call. Saving in index order gives the
            // same numbering as streaming does.
            if (!stream) ASSERT_TRUE(cgi->SaveNthToUploadDir(i)) << i;
            XString name;
            cgi->GetUploadFilename(i, name);
            // The last entry is left out because its second text marks the content and is not the
            // name under which it is reported.
            if (names[i].second != std::string("x-1")) EXPECT_STREQ(name.getUtf8(), names[i].second);
        }
        // Each file holds the name it was expected to get.
        EXPECT_EQ(readFile(dir.up() + "/x"), "keep");
        // Three uploads end up wanting the name "x", which is taken. The first two hold the
        // content "x" and become x-1 and x-2; the others hold their own name.
        for (const char* name : {"x-1", "x-2", "__", "_bashrc", "b", "cat.jpg", "t_ab"})
            EXPECT_EQ(readFile(dir.up() + "/" + name), name[0] == 'x' ? "x" : name) << name;
        // The third of them sent "x-1" as its content and lands in x-3, since x-1 and x-2 are in
        // use.
        EXPECT_EQ(readFile(dir.up() + "/x-3"), "x-1");
        // Nothing may stand beside "up"; "../x" would have landed here.
        EXPECT_EQ(dir.list(dir.path), std::vector<std::string>{"up"});
        // Index 8 is one past the last upload. A file that was streamed is on disk already, and
        // saving it again is refused.
        if (!stream)
            EXPECT_FALSE(cgi->SaveNthToUploadDir(8));
        else
            EXPECT_FALSE(cgi->SaveNthToUploadDir(0));
    }
    Cgi cgi;
    // The zero byte is added as a std::string of length 1, because within the literal it would end
    // the text there.
    const std::string nul = "--XYZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a" + std::string(1, '\0') +
                            "b\"\r\n\r\nx\r\n--XYZ--";
    // A zero byte in a file name fails the whole request, and no upload is kept from it.
    EXPECT_FALSE(post(*cgi.p, kType, nul).ok);
    EXPECT_EQ(cgi->get_NumUploadFiles(), 0);
    Cgi noDir;
    noDir->put_StreamToUploadDir(true);
    EXPECT_NE(post(*noDir.p, kType, filePart("f", "x", "1") + "--XYZ--").log.find("UploadDir is not set."),
              std::string::npos);
}

TEST(Cgi, NullUploadDirDropsData) {
    Cgi cgi;
    cgi->put_StreamToUploadDir(true);
    // "<NULL>" is a marker and not a path: the upload is read to its end and listed, but its data
    // is thrown away, so its size is 0.
    setUploadDir(*cgi.p, "<NULL>");
    ASSERT_TRUE(post(*cgi.p, kType, filePart("f", "cat.jpg", "data") + "--XYZ--").ok);
    ASSERT_EQ(cgi->get_NumUploadFiles(), 1);
    EXPECT_EQ(cgi->GetUploadSize(0), 0);
}

TEST(Cgi, SavedBody) {
    TempDir dir;
    const std::string path = dir.path + "/body";
    {
        std::ofstream f(path, std::ios::binary);
        f << fieldPart("a", "1") << filePart("f", "x.txt", "hello") << "--XYZ--\r\n";
    }
    Cgi cgi;
    XString p;
    p.setFromUtf8(path.c_str());
    // Only a path is passed, with no content type, so the boundary has to come from the saved body
    // itself.
    ASSERT_TRUE(cgi->TestConsumeAspUpload(p));
    EXPECT_EQ(lookup(*cgi.p, "a"), "1");
    EXPECT_EQ(cgi->GetUploadSize(0), 5);
}

namespace {

// Standard input held back until the test lets it go, to abort a read that
// is under way.
class GatedInput : public CgiInput {
public:
    explicit GatedInput(std::string data) : m_data(std::move(data)) {}
    // Serves the first half freely, then holds the caller until release(). At 100 bytes a read, a
    // body of 5002 bytes has its half at 2501: the read at position 2500 still passes and the one
    // at 2600 waits. At the end of the data it returns 0.
    uint32_t read(unsigned char* into, uint32_t max) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counted and announced before the wait, so waitForReads() also sees a read that is being
        // held.
        m_reads++;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open || m_position < m_data.size() / 2; });
        size_t n = m_data.size() - m_position;
        if (n > max) n = max;
        std::memcpy(into, m_data.data() + m_position, n);
        m_position += n;
        return static_cast<uint32_t>(n);
    }
    void close() override {}
    // Returns once read() has been entered n times, whether or not those reads have finished.
    void waitForReads(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_reads >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stays open from here on, so later reads do not wait.
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::string m_data;
    size_t m_position = 0;
    int m_reads = 0;
    bool m_open = false;
    // Guards the position, the read count and the gate, which the test and the reading thread both
    // use. Waiting on m_changed lets go of it, which is how release() gets in while a read is
    // held.
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

void waitIdle(ClsCgi& cgi) {
    while (cgi.get_AsyncInProgress()) usleep(1000);
}

}  // namespace

TEST(Cgi, ReadingThread) {
    const std::string multipart = fieldPart("a", std::string(5000, 'v')) + "--XYZ--";
    for (bool isMultipart : {false, true}) {
        for (bool abort : {false, true}) {
            const std::string body = isMultipart ? multipart : "k=" + std::string(5000, 'v');
            // Lives on this thread's stack while the reading thread uses it, so the round must not
            // end before that thread has let go of the component.
            GatedInput input(body);
            ClsCgi* cgi = ClsCgi::createNewCls();
            cgi->put_ReadChunkSize(100);
            CgiEnvironment env;
            env.requestMethod.append("POST");
            env.contentType.append(isMultipart ? kType : "application/x-www-form-urlencoded");
            env.contentLength.append(std::to_string(body.size()).c_str());
            LogNull log;
            ASSERT_TRUE(cgi->startReadingThread(env, input, log));
            // A second start is refused while a read is under way. The gate makes this certain, as
            // the thread cannot get past half of the body.
            EXPECT_FALSE(cgi->startReadingThread(env, input, log));
            // Three reads of 100 bytes are far from the half, so the read has begun and cannot
            // have finished.
            input.waitForReads(3);
            EXPECT_TRUE(cgi->get_AsyncInProgress());
            EXPECT_EQ(cgi->get_AsyncPostSize(), static_cast<int>(body.size()));
            // Comes before release(), so the thread cannot reach the end of the body without the
            // abort having been asked for.
            if (abort) cgi->AbortAsync();
            // A second holder watches; the application's reference may go
            // while the thread still reads.
            ClsCgi* watched = cgi;
            watched->incRefCount();
            cgi->decRefCount();
            input.release();
            waitIdle(*watched);
            EXPECT_EQ(watched->get_AsyncSuccess(), !abort);
            if (!abort) EXPECT_EQ(watched->get_NumParams(), 1);
            if (!abort && !isMultipart) EXPECT_EQ(watched->get_AsyncBytesRead(), static_cast<int>(body.size()));
            // The thread's reference goes after the flags: wait until it is gone.
            while (watched->getRefCount() > 1) usleep(1000);
            // The last reference, given up on this thread now that the reading thread has dropped
            // its own.
            watched->decRefCount();
        }
    }
    // A GET is answered on the caller's thread.
    Cgi cgi;
    CgiEnvironment env;
    env.requestMethod.append("GET");
    env.queryString.append("q=1");
    // A GET takes its data from the query string, so an input with no bytes is enough.
    CgiMemoryInput none(nullptr, 0);
    LogNull log;
    EXPECT_TRUE(cgi->startReadingThread(env, none, log));
    EXPECT_FALSE(cgi->get_AsyncInProgress());
    EXPECT_EQ(lookup(*cgi.p, "q"), "1");
    // With neither a method nor a content type nor a length there is nothing to read, and the
    // start itself fails.
    CgiEnvironment unset;
    EXPECT_FALSE(cgi->startReadingThread(unset, none, log));
}
