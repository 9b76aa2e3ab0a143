// The request model: its defaults and setters, header fields (and the
// injection they refuse), parameters from a URL, bodies built from text or
// bytes (checked with python3's gzip and hashlib), and the saved XML form.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestItem.h"
#include "net/LumvekUrl.h"
#include "xml/ClsXml.h"

namespace {

std::string headerValue(const _lvHttpRequest& req, const char* name) {
    StringBuffer out;
    req.getHeaderFieldUtf8(name, out);
    return out.getString();
}

std::string paramValue(const _lvHttpRequest& req, int i) {
    LogNull log;
    XString v;
    req.getParamValue(i, v, log);
    return v.getUtf8();
}

TEST(RequestModel, DefaultsVerbAndPath) {
    _lvHttpRequest req;
    StringBuffer verb, path;
    req.getRequestVerb(verb);
    req.getPathUtf8(path);
    EXPECT_STREQ(verb.getString(), "GET");
    EXPECT_STREQ(path.getString(), "/");
    EXPECT_STREQ(req.get_HttpVersion().getString(), "1.1");
    EXPECT_EQ(req.get_NumHeaderFields(), 0);
    EXPECT_TRUE(req.setRequestVerb("   "));
    verb.clear();
    req.getRequestVerb(verb);
    EXPECT_STREQ(verb.getString(), "GET");
    EXPECT_TRUE(req.setRequestVerb(" head "));
    EXPECT_TRUE(req.isHeadRequest());
    EXPECT_FALSE(req.setRequestVerb("GET / HTTP/1.1\r\nX:"));

    const struct {
        const char* in;
        const char* out;
    } paths[] = {{"\\dir\\file.txt", "/dir/file.txt"}, {"a/b", "/a/b"}, {"", "/"}, {"  /x?y=1 ", "/x?y=1"}};
    for (const auto& p : paths) {
        ASSERT_TRUE(req.setPathUtf8(p.in));
        EXPECT_STREQ(req.m_path.getString(), p.out) << p.in;
    }
    EXPECT_FALSE(req.setPathUtf8("/a HTTP/1.1\r\nHost: evil"));
    EXPECT_STREQ(req.m_path.getString(), "/x?y=1");
}

TEST(RequestModel, HeaderFieldsAndInjection) {
    _lvHttpRequest req;
    EXPECT_TRUE(req.setHeaderFieldUtf8("Content-Length", "99", false));
    EXPECT_EQ(req.get_NumHeaderFields(), 0);
    EXPECT_TRUE(req.setHeaderFieldUtf8(" host ", "example.test", false));
    EXPECT_EQ(req.get_NumHeaderFields(), 0);
    EXPECT_EQ(headerValue(req, "HOST"), "example.test");
    EXPECT_TRUE(req.hasHeaderField("Host"));
    EXPECT_TRUE(req.setHeaderFieldUtf8("Content-Type", "text/plain", false));
    EXPECT_TRUE(req.isContentType("TEXT/PLAIN"));
    EXPECT_TRUE(req.setHeaderFieldUtf8("X-A", "1", false));
    EXPECT_TRUE(req.setHeaderFieldUtf8("x-a", "2", false));
    EXPECT_EQ(req.get_NumHeaderFields(), 1);
    EXPECT_EQ(headerValue(req, "X-A"), "2");
    EXPECT_TRUE(req.setHeaderFieldUtf8("X-A", "", true));
    EXPECT_TRUE(req.hasHeaderField("X-A"));
    EXPECT_TRUE(req.setHeaderFieldUtf8("X-A", "", false));
    EXPECT_FALSE(req.hasHeaderField("X-A"));

    // Nothing that could end the line early or smuggle a field gets in.
    const struct {
        const char* name;
        const char* value;
    } refused[] = {{"X-B", "1\r\nX-Evil: 1"}, {"X-B", "1\nX"},         {"X-B", "1\rX"},
                   {"X-B\r\nX-Evil", "1"},    {"X: Y", "1"},           {"", "1"},
                   {"Host", "h\r\nX: 1"},     {"Content-Type", "a\nb"}};
    for (const auto& r : refused) EXPECT_FALSE(req.setHeaderFieldUtf8(r.name, r.value, false)) << r.name;
    EXPECT_EQ(req.get_NumHeaderFields(), 0);
    EXPECT_EQ(headerValue(req, "Host"), "example.test");

    req.setHeaderFieldUtf8("Authorization", " Digest username=\"u\"", false);
    LogNull log;
    req.checkRemoveDigestAuthHeader(log);
    EXPECT_FALSE(req.hasHeaderField("Authorization"));
    req.setHeaderFieldUtf8("Authorization", "Basic dTpw", false);
    req.checkRemoveDigestAuthHeader(log);
    EXPECT_TRUE(req.hasHeaderField("Authorization"));
}

TEST(RequestModel, ParametersFromAUrl) {
    LogNull log;
    _lvHttpRequest req;
    req.addRequestDataUtf8(" my name ", "v");
    req.addRequestDataUtf8("myname", "w");
    EXPECT_EQ(req.get_NumParams(), 2);
    XString v;
    EXPECT_TRUE(req.getParamUtf8("MYNAME", v, log));
    EXPECT_STREQ(v.getUtf8(), "v");
    req.removeRequestDataUtf8("MYNAME");
    EXPECT_EQ(req.get_NumParams(), 2);
    req.removeRequestDataUtf8("myname");
    EXPECT_EQ(req.get_NumParams(), 1);

    ASSERT_TRUE(req.setFromFullUrlUtf8("http://h.test/p?a=1&b&c=x%20y", false, true, log));
    EXPECT_STREQ(req.m_path.getString(), "/p");
    ASSERT_EQ(req.get_NumParams(), 3);
    EXPECT_EQ(paramValue(req, 0), "1");
    EXPECT_EQ(paramValue(req, 1), "");
    EXPECT_EQ(paramValue(req, 2), "x y");
    StringBuffer enc;
    req.put_Charset("utf-8");
    ASSERT_TRUE(req.getUrlEncodedParams(enc, log));
    EXPECT_STREQ(enc.getString(), "a=1&b&c=x%20y");

    _lvHttpRequest kept;
    ASSERT_TRUE(kept.setFromFullUrlUtf8("http://h.test/p?a=1&b&c=x%20y", true, true, log));
    EXPECT_STREQ(kept.m_path.getString(), "/p?a=1&b&c=x%20y");
    EXPECT_EQ(kept.get_NumParams(), 0);
}

// The gzip body and the Content-MD5 of the uncompressed text, read back by
// python3.
TEST(RequestModel, TextAndBinaryBodies) {
    LogNull log;
    UrlObject url;
    ASSERT_TRUE(url.loadUrlUtf8("https://h.test/up/load?x=1", log));
    _lvHttpRequest req;
    XString text, charset, type;
    text.appendUtf8("caf\xC3\xA9 ");
    for (int i = 0; i < 50; ++i) text.appendUtf8("repeated words ");
    charset.appendUtf8("iso-8859-1");
    type.appendUtf8("text/plain");
    ASSERT_TRUE(req.buildTextRequest("PUT", url, text, charset, type, true, true, log));
    EXPECT_STREQ(req.m_path.getString(), "/up/load?x=1");
    EXPECT_EQ(headerValue(req, "Content-Encoding"), "gzip");
    TempDir dir;
    const DataBuffer& body = req.m_reqData.m_altBody;
    ASSERT_TRUE(dir.write("b.gz", std::string((const char*)body.getData2(), body.getSize())));
    const std::string py =
        "import gzip,hashlib,base64,sys\n"
        "d = gzip.decompress(open(sys.argv[1],'rb').read())\n"
        "print(d.decode('latin-1') == 'caf\\xe9 ' + 'repeated words ' * 50)\n"
        "print(base64.b64encode(hashlib.md5(d).digest()).decode())\n";
    ASSERT_TRUE(dir.write("c.py", py));
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("c.py") + " " + dir.file("b.gz")),
              "True\n" + headerValue(req, "Content-MD5") + "\n");

    _lvHttpRequest empty;
    XString none;
    ASSERT_TRUE(empty.buildTextRequest("POST", url, none, charset, type, false, true, log));
    EXPECT_EQ(empty.m_reqData.m_altBody.getSize(), 0u);
    EXPECT_FALSE(empty.hasHeaderField("Content-Encoding"));

    _lvHttpRequest file;
    DataBuffer bytes;
    bytes.appendStr("ignored");
    ASSERT_TRUE(file.buildBinaryRequest("PUT", url, "/tmp/some/file", bytes, type, true, true, log));
    EXPECT_STREQ(file.m_reqData.m_bodyFilePath.getUtf8(), "/tmp/some/file");
    EXPECT_FALSE(file.hasHeaderField("Content-MD5"));
    EXPECT_FALSE(file.hasHeaderField("Content-Encoding"));
    EXPECT_TRUE(file.m_alwaysSendContentType);

    StringBuffer md5;
    DataBuffer abc;
    abc.appendStr("abc");
    _lvHttpRequest::digestMd5ToBase64(abc, md5);
    // RFC 1321: MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
    EXPECT_STREQ(md5.getString(), "kAFQmDzST7DWlj99KOF/cg==");
}

TEST(RequestModel, XmlFormRoundTrips) {
    LogNull log;
    _lvHttpRequest req;
    req.setRequestVerb("PATCH");
    req.setPathUtf8("/a/b?c=d");
    req.setHttpVersion("1.0");
    req.put_Charset("windows-1252");
    req.put_SendCharset(true);
    req.setHeaderFieldUtf8("Content-Type", "multipart/form-data", false);
    req.setHeaderFieldUtf8("Host", "kept.out", false);
    req.setHeaderFieldUtf8("X-One", "1 = one", false);
    req.setHeaderFieldUtf8("X-Two", "caf\xC3\xA9", false);
    req.setAltBody("raw\x01body");
    req.m_boundary.setString("BB");
    req.m_reqData.m_bodyFilePath.setFromUtf8("/x");
    req.addRequestDataUtf8("p", "v=1&\xC3\xA9");
    DataBuffer bin;
    bin.append("\0\x01\xFF", 3);
    req.addUploadBytes("u", "f.bin", bin, "application/x-test", log);
    req.addUploadFile("s", "/tmp/stream.dat", nullptr, log);

    ClsXml* xml = ClsXml::createNewCls();
    ASSERT_TRUE(xml);
    ASSERT_TRUE(req.toXml(*xml, log, false));
    StringBuffer text;
    xml->getXml(false, text, log);
    ClsXml* again = ClsXml::createNewCls();
    ASSERT_TRUE(again->loadXml(text, true, log));
    _lvHttpRequest back;
    ASSERT_TRUE(back.fromXml(*again, log));
    xml->deleteSelf();
    again->deleteSelf();

    EXPECT_STREQ(back.m_verb.getString(), "PATCH");
    EXPECT_STREQ(back.m_path.getString(), "/a/b?c=d");
    EXPECT_STREQ(back.m_httpVersion.getString(), "1.0");
    EXPECT_STREQ(back.m_charset.getString(), "windows-1252");
    EXPECT_TRUE(back.get_SendCharset());
    EXPECT_STREQ(back.m_contentType.getString(), "multipart/form-data");
    EXPECT_TRUE(back.m_reqData.m_altBody.equals(req.m_reqData.m_altBody));
    EXPECT_EQ(headerValue(back, "X-One"), "1 = one");
    EXPECT_EQ(headerValue(back, "X-Two"), "caf\xC3\xA9");
    EXPECT_EQ(back.get_NumHeaderFields(), 2);
    EXPECT_EQ(back.m_host.getSize(), 0u);
    EXPECT_EQ(back.m_boundary.getSize(), 0u);
    EXPECT_TRUE(back.m_reqData.m_bodyFilePath.isEmpty());
    ASSERT_EQ(back.get_NumParams(), 3);
    HttpRequestItem* p = back.m_reqData.getHttpRequestItem(0);
    HttpRequestItem* u = back.m_reqData.getHttpRequestItem(1);
    HttpRequestItem* s = back.m_reqData.getHttpRequestItem(2);
    EXPECT_TRUE(p->m_isParam);
    EXPECT_EQ(paramValue(back, 0), "v=1&\xC3\xA9");
    EXPECT_FALSE(u->m_isParam);
    EXPECT_STREQ(u->m_filename.getUtf8(), "f.bin");
    EXPECT_STREQ(u->m_contentType.getString(), "application/x-test");
    EXPECT_TRUE(u->m_data.equals(bin));
    EXPECT_TRUE(s->m_streamFromFile);
    EXPECT_STREQ(s->m_filename.getUtf8(), "/tmp/stream.dat");
}

TEST(RequestModel, LoggedRequestHoldsNoLargeValues) {
    _lvHttpRequest req;
    req.addRequestDataUtf8("small", "v");
    req.addRequestDataUtf8("large", std::string(600, 'x').c_str());
    lvtest::RecordingLog log;
    req.logRequest(log);
    EXPECT_EQ(log.valueOf("paramValue"), "v");
    EXPECT_EQ(log.valueOf("paramValueLen"), "600");
}

}  // namespace
