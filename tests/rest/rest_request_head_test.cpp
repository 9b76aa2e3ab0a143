// The REST request head as built in debug mode (captured, not sent): query
// and path parameters with their encodings, the fixed header order, refused
// line breaks, the Host value and what verbose logging shows of secrets.
// Percent-encodings are checked against python3's urllib.parse.quote.
#include <gtest/gtest.h>

#include <string>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "net/ClsSocket.h"
#include "net/SocketParams.h"
#include "rest/ClsRest.h"

namespace {

// Checks the text of a request head without sending it: debug mode makes ClsRest keep the head,
// and DebugRest::head() cuts the newest one out of what was kept. A test fills in parameters and
// fields first, then calls head(), which fixes them into text, and compares that text or searches
// it. The last two tests leave debug mode off and call ClsRest directly, one over a real IPv6
// connection and one with no connection, where building the head has to fail.
struct DebugRest {
    ClsRest* rest = ClsRest::createNewCls();
    lvtest::RecordingLog log;

    DebugRest() { rest->put_DebugMode(true); }
    ~DebugRest() { rest->decRefCount(); }

    // The head the component would send for verb and path.
    std::string head(const char* verb, const char* path) {
        SocketParams sp(nullptr);
        DataBuffer before;
        // The bytes captured so far are measured first and skipped below, so a second call on the
        // same object returns just its own head.
        rest->getLastDebugRequest(before);
        // No real head reads like this marker, so a refusal can be compared as plain text.
        if (!rest->sendReqHeader2(verb, path, "", sp, 0, false, log)) return "(failed)";
        DataBuffer all;
        rest->getLastDebugRequest(all);
        return std::string(reinterpret_cast<const char*>(all.getData2()) + before.getSize(),
                           all.getSize() - before.getSize());
    }
    void header(const char* name, const char* value) {
        XString n, v;
        n.setFromUtf8(name);
        v.setFromUtf8(value);
        rest->AddHeader(n, v);
    }
    void query(const char* name, const char* value) {
        XString n, v;
        n.setFromUtf8(name);
        v.setFromUtf8(value);
        rest->AddQueryParam(n, v);
    }
};

// Without a line break find() gives npos and the whole text comes back, so "(failed)" shows up
// unchanged in a mismatch.
std::string startLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

TEST(RestRequestHead, QueryParametersKeepOrderAndEncodeNamesAndValues) {
    // Adding a second "a" drops a=1 and puts a=3 at the end, after b=2; with the option set both
    // stay in the order added. A path that ends in "?" gets no second one, and a path with a query
    // is continued with "&".
    struct Case {
        const char* path;
        const char* uncommon;
        std::string expected;
    } cases[] = {
        {"/p", "", "GET /p?b=2&a=3 HTTP/1.1"},
        {"/p", "AllowDuplicateQueryParams", "GET /p?a=1&b=2&a=3 HTTP/1.1"},
        {"/p?", "", "GET /p?b=2&a=3 HTTP/1.1"},
        {"/p?x=0", "", "GET /p?x=0&b=2&a=3 HTTP/1.1"},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps the parameters and the option of one case out of the
        // next.
        DebugRest r;
        r.rest->getLogBase().m_uncommonOptions.setString(c.uncommon);
        r.query("a", "1");
        r.query("b", "2");
        r.query("a", "3");
        EXPECT_EQ(startLine(r.head("GET", c.path)), c.expected) << c.path << " " << c.uncommon;
    }

    // Names and values are encoded alike: only unreserved bytes stay.
    const std::string raw = "a b/c&d=e\xc3\xa9~";
    const std::string quoted =
        runPython("import urllib.parse;print(urllib.parse.quote('a b/c&d=e\\u00e9~', safe='-._~'), end='')");
    DebugRest r;
    r.query(raw.c_str(), raw.c_str());
    EXPECT_EQ(startLine(r.head("GET", "/")), "GET /?" + quoted + "=" + quoted + " HTTP/1.1");

    DebugRest parsed;
    XString qs;
    // Parsing a whole query keeps the repeated x, unlike adding parameters singly. A bare y gets
    // an empty value, the quotes shield the "&" and are encoded themselves, "+" counts as a space
    // and becomes %20, and %21 is not encoded twice.
    qs.setFromUtf8("x=1&x=2&y&q=\"a&b\"&s=a+b%21");
    parsed.rest->AddQueryParams(qs);
    EXPECT_EQ(startLine(parsed.head("GET", "/")), "GET /?x=1&x=2&y=&q=%22a%26b%22&s=a%20b%21 HTTP/1.1");

    // A form body carries the parameters instead of the path.
    DebugRest form;
    form.query("k", "v");
    form.header("Content-Type", "application/x-www-form-urlencoded");
    EXPECT_EQ(startLine(form.head("POST", "/f")), "POST /f HTTP/1.1");
}

TEST(RestRequestHead, PathParametersAreEncodedAsOneSegment) {
    DebugRest r;
    XString n, v;
    n.setFromUtf8("{id}");
    v.setFromUtf8("../a b?x#");
    r.rest->AddPathParam(n, v);
    StringBuffer path("/items/{id}/parts");
    // The slash in the value turns into %2F, so "../a b?x#" can't open another segment, a query or
    // a fragment; dots are unreserved and stay.
    r.rest->applyPathParams(path);
    EXPECT_STREQ(path.getString(), "/items/..%2Fa%20b%3Fx%23/parts");
}

TEST(RestRequestHead, FieldsGoOutInTheirFixedOrder) {
    DebugRest r;
    r.header("X-First", "1");
    r.header("DNT", "1");
    r.header("Accept", "a/b");
    // With true as third argument the Accept already present wins: a/b is expected below and c/d
    // is not.
    r.rest->addHeader("Accept", "c/d", true, r.log);
    r.header("User-Agent", "ua");
    r.header("Content-Length", "5");
    r.header("X-Last", "2");
    // The Content-Length of 5 set above is left out because of this flag.
    r.rest->m_omit.contentLength = true;
    // User-Agent, Accept, DNT and Host lead whatever the order of adding; X-First and X-Last
    // follow as they were added. Host has a placeholder value, since neither a field nor a
    // connection supplies one.
    EXPECT_EQ(r.head("GET", "/"),
              "GET / HTTP/1.1\r\nUser-Agent: ua\r\nAccept: a/b\r\nDNT: 1\r\nHost: domain.com\r\nX-First: 1\r\n"
              "X-Last: 2\r\n\r\n");
    XString last;
    // This property holds the fields alone, without the start line and the closing blank line.
    r.rest->get_LastRequestHeader(last);
    EXPECT_STREQ(last.getUtf8(),
                 "User-Agent: ua\r\nAccept: a/b\r\nDNT: 1\r\nHost: domain.com\r\nX-First: 1\r\nX-Last: 2\r\n");

    // An empty value removes the field; a set Host is kept as it is.
    r.header("X-First", "");
    r.header("Host", "example.test:81");
    const std::string h = r.head("GET", "/");
    EXPECT_EQ(h.find("X-First"), std::string::npos);
    EXPECT_NE(h.find("\r\nHost: example.test:81\r\n"), std::string::npos);
}

TEST(RestRequestHead, LineBreaksInFieldsOrPathAreRefused) {
    // A lone CR or LF is tried as well as the pair, since a lenient receiver may end a line at
    // either.
    for (const char* value : {"a\r\nX-Injected: 1", "a\nb", "a\rb"}) {
        DebugRest r;
        XString n, v;
        n.setFromUtf8("X-Value");
        v.setFromUtf8(value);
        EXPECT_FALSE(r.rest->AddHeader(n, v)) << value;
        // The refused field must not spoil the object: a head is still built, without the rejected
        // text.
        EXPECT_EQ(r.head("GET", "/").find("X-Injected"), std::string::npos);
    }
    DebugRest r;
    EXPECT_FALSE(r.rest->addHeader("Bad Name", "v", false, r.log));
    EXPECT_FALSE(r.rest->addHeader("Bad\r\nName", "v", false, r.log));
    // A bad path is noticed when the head is built, so here the whole call fails.
    EXPECT_EQ(r.head("GET", "/a HTTP/1.1\r\nHost: x\r\n\r\nGET /b"), "(failed)");
}

TEST(RestRequestHead, VerboseLogMasksEveryCredential) {
    DebugRest r;
    r.log.m_verboseLogging = true;
    r.header("Authorization", "SharedKey acct:c2VjcmV0");
    r.header("Cookie", "session=s3cr3t");
    r.header("x-amz-security-token", "t0ken");
    r.header("X-Plain", "visible");
    r.query("sig", "S1GNATURE");
    r.query("sv", "2020");
    const std::string h = r.head("GET", "/c");
    EXPECT_NE(h.find("sig=S1GNATURE"), std::string::npos);  // the wire keeps them
    const std::string logged = r.log.all();
    for (const char* secret : {"c2VjcmV0", "s3cr3t", "t0ken", "S1GNATURE"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret << "\n" << logged;
    EXPECT_NE(logged.find("X-Plain: visible"), std::string::npos);
    EXPECT_NE(logged.find("sv=2020"), std::string::npos);
    // The scheme name stays readable, while the account name is masked together with the key.
    EXPECT_NE(logged.find("Authorization: SharedKey ***"), std::string::npos);
}

// A borrowed connection to an IPv6 literal: the Host value brackets the
// address and keeps the port.
TEST(RestRequestHead, HostOfABorrowedIpv6Connection) {
    PythonServer server("silent", true);
    ASSERT_NE(server.port(), 0);
    ClsSocket* socket = ClsSocket::createNewCls();
    XString host;
    host.setFromUtf8("::1");
    ASSERT_TRUE(socket->Connect(host, server.port(), false, 20000, nullptr));
    ClsRest* rest = ClsRest::createNewCls();
    lvtest::RecordingLog log;
    ASSERT_TRUE(rest->useConnection(*socket, false, log)) << log.all();
    SocketParams sp(nullptr);
    // With the optional fields omitted Host is the sole field, so the whole header can be
    // compared.
    rest->m_omit.setAll(true);
    ASSERT_TRUE(rest->sendReqHeader2("GET", "/", "", sp, 0, false, log)) << log.all();
    XString header;
    rest->get_LastRequestHeader(header);
    EXPECT_EQ(std::string(header.getUtf8()), "Host: [::1]:" + std::to_string(server.port()) + "\r\n");
    rest->decRefCount();
    socket->decRefCount();
}

TEST(RestRequestHead, WithoutConnectionOrAutoReconnectTheHeadFails) {
    ClsRest* rest = ClsRest::createNewCls();
    lvtest::RecordingLog log;
    SocketParams sp(nullptr);
    // Debug mode is off here, so unlike in DebugRest a connection is needed before a head is
    // built.
    EXPECT_FALSE(rest->sendReqHeader2("GET", "/", "", sp, 0, false, log));
    EXPECT_TRUE(log.hasError("Auto reconnect is not turned on."));
    EXPECT_TRUE(log.hasError("Unable to establish connection."));
    rest->decRefCount();
}

}  // namespace
