// The rules of a request's header: field order, body kinds and lengths,
// Content-Type and boundaries, explicit Host, the card-network quirk, line
// breaks refused, credentials masked in verbose logs; and the signatures:
// the HMAC Signature header recomputed by python3 hmac, Amazon Pay's
// RSASSA-PSS verified by openssl pkeyutl (salt 20), Duo's HMAC-SHA1
// recomputed by python3.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/LogBase.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpResult.h"
#include "httpengine/HttpSpecialAuth.h"
#include "net/SocketParams.h"
#include "net/_clsProxyClients.h"

namespace {

// What one rendering gave. text is the start line followed by the header block, and is filled even
// when ok is false, so check ok before relying on it. kind begins at -1, a value no test expects.
struct Rendered {
    bool ok = false;
    std::string text;
    int kind = -1;
};

// Runs generateRequestHeader with a fresh, unconfigured proxy and gathers its outputs. The
// separate target is dropped; the signature scripts are given it or read it from the start line.
Rendered render(_lvHttpRequest& r, HttpControl& control, const char* host = "api.example.test", int port = 443,
                bool tls = true, LogBase* logTo = nullptr, const char* authorization = nullptr, bool authOnly = false) {
    _clsHttpProxyClient proxy;
    StringBuffer h(host), startLine, target, header;
    Rendered out;
    lvtest::RecordingLog own;
    // Uses the caller's log if there is one. Tests pass their own to set options, which travel on
    // the log, or to read back what was written.
    LogBase& log = logTo ? *logTo : own;
    out.ok = r.generateRequestHeader(authOnly, h, port, tls, authorization, control, proxy, startLine, target, header,
                                     out.kind, log, nullptr);
    out.text = std::string(startLine.getString()) + header.getString();
    return out;
}

// The fields are set in a shuffled order and must come out in the fixed one, with the unknown
// X-Custom after the known fields and the Authorization line last.
TEST(RequestHeader, FieldsFollowTheFixedOrder) {
    _lvHttpRequest r;
    r.setRequestVerb("POST");
    r.setPathUtf8("/v1/items");
    for (const char* f : {"X-Custom", "User-Agent", "Accept", "Connection"})
        r.setHeaderFieldUtf8(f, (std::string(f) + "-value").c_str(), false);
    r.m_contentType.setString("application/json");
    r.setAltBody("{}");
    HttpControl control;
    control.m_authToken.setFromUtf8("T0k3n");
    const Rendered got = render(r, control);
    ASSERT_TRUE(got.ok);
    // Kind 4 is the raw body, here the two bytes of "{}" that Content-Length announces.
    EXPECT_EQ(got.kind, 4);
    EXPECT_EQ(got.text,
              "POST /v1/items HTTP/1.1\r\nHost: api.example.test\r\nUser-Agent: User-Agent-value\r\n"
              "Accept: Accept-value\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Connection: Connection-value\r\nX-Custom: X-Custom-value\r\nAuthorization: Bearer T0k3n\r\n\r\n");
}

// Each row gives a request and the start line, length and body kind it must produce. The kinds
// seen here are 0 for no body, 2 for url-encoded parameters and 4 for a raw or text body.
TEST(RequestHeader, BodyKindsAndLengths) {
    // params says how many of the items a=1 and b=2 are added, and option is an uncommon option
    // for the log. A null altBody means that no raw body is set at all.
    struct Case {
        const char* name;
        const char* verb;
        const char* contentType;
        const char* altBody;
        int params;
        const char* option;
        const char* expectStart;
        const char* expectLength;  // null: no Content-Length line
        int expectKind;
    };
    // "a=1&b=2" is 7 bytes, hence the form's length. When the parameters move into the path, the
    // kind stays 2 but the length drops to 0. A DELETE with a parameter likewise puts it in the
    // path and announces no body, although a raw one was set.
    const Case cases[] = {
        {"GET with parameters", "GET", "", nullptr, 2, "", "GET /p?a=1&b=2 HTTP/1.1", nullptr, 0},
        {"form POST", "POST", "application/x-www-form-urlencoded", nullptr, 2, "", "POST /p HTTP/1.1",
         "Content-Length: 7", 2},
        {"form POST, params in path", "POST", "application/x-www-form-urlencoded", nullptr, 2, "SendQueryParamsInPath",
         "POST /p?a=1&b=2 HTTP/1.1", "Content-Length: 0", 2},
        {"empty POST", "POST", "", nullptr, 0, "", "POST /p HTTP/1.1", "Content-Length: 0", 0},
        {"empty GET", "GET", "", nullptr, 0, "", "GET /p HTTP/1.1", nullptr, 0},
        {"DELETE with a raw body", "DELETE", "text/plain", "gone", 0, "", "DELETE /p HTTP/1.1", "Content-Length: 4", 4},
        {"DELETE with a raw body and a parameter", "DELETE", "text/plain", "gone", 1, "", "DELETE /p?a=1 HTTP/1.1",
         "Content-Length: 0", 0},
        // The GET test ignores case, as the body test does.
        {"lower-case get with a body", "get", "text/plain", "q", 0, "", "get /p HTTP/1.1", nullptr, 4},
        {"text body from the first item", "PUT", "text/plain", nullptr, 1, "", "PUT /p HTTP/1.1", "Content-Length: 1",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _lvHttpRequest r;
        r.setRequestVerb(c.verb);
        r.setPathUtf8("/p");
        r.m_contentType.setString(c.contentType);
        if (c.altBody) r.setAltBody(c.altBody);
        if (c.params > 0) r.addRequestDataUtf8("a", "1");
        if (c.params > 1) r.addRequestDataUtf8("b", "2");
        HttpControl control;
        lvtest::RecordingLog log;
        // Has to be set before the rendering, which reads the option from the log it is handed.
        log.m_uncommonOptions.setString(c.option);
        const Rendered got = render(r, control, "h.test", 80, false, &log);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.text.substr(0, got.text.find("\r\n")), c.expectStart);
        // If the field is missing where a length is expected, substr throws on the npos position,
        // and the test fails there instead of comparing.
        const size_t at = got.text.find("Content-Length:");
        if (c.expectLength)
            EXPECT_EQ(got.text.substr(at, got.text.find("\r\n", at) - at), c.expectLength);
        else
            EXPECT_EQ(at, std::string::npos);
        EXPECT_EQ(got.kind, c.expectKind);
    }
}

TEST(RequestHeader, ContentTypeCharsetAndBoundaries) {
    HttpControl control;
    {
        _lvHttpRequest r;
        r.setRequestVerb("POST");
        r.m_contentType.setString("application/json");
        // The flag and the charset go together: the type gets "; charset=utf-8" appended when the
        // request is rendered.
        r.m_sendCharset = true;
        r.m_charset.setString("utf-8");
        r.setAltBody("{}");
        EXPECT_NE(render(r, control).text.find("\r\nContent-Type: application/json; charset=utf-8\r\n"),
                  std::string::npos);
    }
    // Renders a multipart request and returns its Content-Type line, leaving the matching body in
    // the last argument. Each call makes a new request, so no boundary is carried over from the
    // call before.
    auto multipart = [&](const char* contentType, const char* option, std::string& body) {
        _lvHttpRequest r;
        r.setRequestVerb("POST");
        r.m_contentType.setString(contentType);
        // Set here as well, so that the length check below proves that multipart types get no
        // charset even when one is asked for.
        r.m_sendCharset = true;
        r.m_charset.setString("utf-8");
        r.addRequestDataUtf8("f", "v");
        lvtest::RecordingLog log;
        log.m_uncommonOptions.setString(option);
        const Rendered got = render(r, control, "h.test", 80, false, &log);
        DataBuffer bytes;
        SocketParams sp(nullptr);
        // Comes after the header, because the header rendering settles both the boundary and the
        // body kind used here. The result is not tested; the callers examine the bytes.
        r.m_reqData.genRequestBody(got.kind, bytes, sp, 0, log);
        body.assign(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
        const size_t at = got.text.find("Content-Type: ");
        return got.text.substr(at, got.text.find("\r\n", at) - at);
    };
    std::string body1, body2;
    const std::string first = multipart("multipart/form-data", "", body1);
    const std::string second = multipart("multipart/form-data", "", body2);
    // A new boundary each time: 12 dashes and 24 characters; no charset.
    ASSERT_EQ(first.size(), std::string("Content-Type: multipart/form-data; boundary=").size() + 36) << first;
    EXPECT_NE(first, second);
    // Skips the 9 characters of "boundary=" and takes the rest of the line, which works because
    // the value is unquoted by default.
    const std::string boundary = first.substr(first.find("boundary=") + 9);
    EXPECT_EQ(boundary.substr(0, 12), "------------");
    // rfind with position 0 can match only at the start, so this means "begins with": the body
    // opens with the very boundary the header named.
    EXPECT_EQ(body1.rfind("--" + boundary, 0), 0u);
    std::string quotedBody;
    // Under this option the generated boundary is put in quotes, so the line ends with one.
    const std::string quoted = multipart("multipart/form-data", "boundaryquotes", quotedBody);
    EXPECT_EQ(quoted.back(), '"');
    // A boundary named in the type is the one the body uses.
    std::string namedBody;
    EXPECT_EQ(multipart("multipart/related; boundary=\"named-b\"", "", namedBody),
              "Content-Type: multipart/related; boundary=\"named-b\"");
    // The quotes belong to the header's syntax only; the delimiter lines in the body carry the
    // bare name.
    EXPECT_EQ(namedBody.rfind("--named-b\r\n", 0), 0u) << namedBody;
    EXPECT_NE(namedBody.find("\r\n--named-b--"), std::string::npos);
}

TEST(RequestHeader, HostAuthOnlyAndCardNetworkRules) {
    HttpControl control;
    {
        _lvHttpRequest r;
        // An explicit host goes out exactly as given, capitals and port included. The loop below
        // shows the opposite for the host connected to, which is lowered.
        r.m_host.setString("Virtual.Example:8443");
        EXPECT_NE(render(r, control).text.find("\r\nHost: Virtual.Example:8443\r\n"), std::string::npos);
    }
    // Ports 80 and 443 are left out of the Host field, each being the default for the scheme used
    // with it here; 8080 has to be shown.
    for (int port : {80, 443, 8080}) {
        _lvHttpRequest r;
        const std::string text = render(r, control, "UPPER.test", port, port == 443).text;
        const std::string want = port == 8080 ? "Host: upper.test:8080\r\n" : "Host: upper.test\r\n";
        EXPECT_NE(text.find(want), std::string::npos) << text;
    }
    {
        // The auth-only pass of a POST: Content-Length 0 and no type.
        _lvHttpRequest r;
        r.setRequestVerb("POST");
        r.m_contentType.setString("application/json");
        r.setAltBody("{\"big\":1}");
        // The last argument asks for the auth-only pass and the one before it is the finished
        // Authorization value. Kind 0 means the JSON body is held back, so announcing its length
        // or type would be wrong.
        const Rendered got = render(r, control, "h.test", 80, false, nullptr, "NTLM abc", true);
        EXPECT_EQ(got.kind, 0);
        EXPECT_NE(got.text.find("Content-Length: 0\r\n"), std::string::npos);
        EXPECT_EQ(got.text.find("Content-Type"), std::string::npos);
        EXPECT_NE(got.text.find("Authorization: NTLM abc\r\n"), std::string::npos);
    }
    {
        _lvHttpRequest r;
        r.setRequestVerb("POST");
        r.setAltBody("<a/>");
        // The extra label in front shows that names below the card network's host count too. No
        // content type was set on the request, so text/xml comes from the rule for that host.
        const std::string text =
            render(r, control, (std::string("sandbox.") + HttpSpecialAuth::kCardNetworkApiHost).c_str()).text;
        EXPECT_NE(text.find("Content-Type: text/xml\r\n"), std::string::npos) << text;
    }
}

// Each block puts a line break into one value that is copied into the header: the bearer token, a
// ready-made Authorization value, the signature's key id and a quick request's parameters. The
// whole request must fail, or the text after the break would become a field of its own.
TEST(RequestHeader, LineBreaksInInsertedValuesAreRefused) {
    {
        _lvHttpRequest r;
        HttpControl control;
        control.m_authToken.setFromUtf8("tok\r\nX-Evil: 1");
        EXPECT_FALSE(render(r, control).ok);
    }
    {
        _lvHttpRequest r;
        HttpControl control;
        EXPECT_FALSE(render(r, control, "h.test", 80, false, nullptr, "Digest a\r\nX-Evil: 1").ok);
    }
    {
        _lvHttpRequest r;
        HttpControl control;
        // In a raw string \r\n is still a JSON escape, so the line break appears only once the
        // settings are parsed. A check on the settings text alone would miss it. The empty field
        // list is valid, which leaves the key id as the cause.
        control.m_authSignature.setFromUtf8(
            R"({"keyId":"k\r\nX: 1","hmacKey":"s","algorithm":"hmac-sha256","headers":[]})");
        EXPECT_FALSE(render(r, control).ok);
    }
    {
        HttpControl control;
        _clsHttpProxyClient proxy;
        HttpResult result;
        StringBuffer out;
        lvtest::RecordingLog log;
        EXPECT_FALSE(HttpRequestBuilder::buildQuickRequest("http://h.test/", StringBuffer("h.test"), false, false, 80,
                                                           "GET", "/", "a=1\r\nX: 1", control, proxy, nullptr, result,
                                                           false, nullptr, nullptr, out, log, nullptr));
    }
}

// Every secret must be in the request as sent but nowhere in the log. Checking both sides matters,
// since a field that was simply dropped would also be absent from the log.
TEST(RequestHeader, VerboseLogsMaskEveryCredential) {
    _lvHttpRequest r;
    r.setRequestVerb("POST");
    r.setAltBody("x");
    r.setHeaderFieldUtf8("Cookie", "session=CookieSecret1", false);
    r.setHeaderFieldUtf8("X-Api-Key", "KeySecret2", false);
    r.setHeaderFieldUtf8("X-Amz-Security-Token", "TokenSecret3", false);
    HttpControl control;
    control.m_authSignature.setFromUtf8(
        R"({"keyId":"k1","hmacKey":"HmacSecret4","algorithm":"hmac-sha256","headers":["host"]})");
    lvtest::RecordingLog log;
    // The log here must be verbose, or the absence of the secrets would prove little.
    log.m_verboseLogging = true;
    const Rendered got = render(r, control, "h.test", 443, true, &log);
    ASSERT_TRUE(got.ok);
    // Skips the 11 characters of signature=" and takes the first 20 of the value. A base64 SHA-256
    // code has 44 characters, so 20 are there to take.
    const std::string sig = got.text.substr(got.text.find("signature=\"") + 11, 20);
    for (const std::string& secret : {std::string("CookieSecret1"), std::string("KeySecret2"),
                                      std::string("TokenSecret3"), std::string("HmacSecret4"), sig}) {
        // The HMAC key is used to compute the signature and is not itself sent, so for that entry
        // the signature is looked for instead.
        EXPECT_NE(got.text.find(secret == "HmacSecret4" ? sig : secret), std::string::npos);
        EXPECT_EQ(log.all().find(secret), std::string::npos) << secret << "\n" << log.all();
    }
    EXPECT_NE(log.all().find("Authorization: Signature ***"), std::string::npos) << log.all();
}

// Rebuilds the string to sign from the header block as sent and checks the
// Signature value with python3 hmac.
const char* kSignatureCheck = R"PY(
import base64, hashlib, hmac, re, sys
block, key, verb, target = open(sys.argv[1], newline='').read(), sys.argv[2], sys.argv[3], sys.argv[4]
fields = {}
for line in block.split('\r\n')[1:]:
    if ':' in line:
        k, v = line.split(':', 1)
        fields.setdefault(k.strip().lower(), v.strip())
sig = dict(re.findall(r'(\w+)="([^"]*)"', fields['authorization'][len('Signature '):]))
lines = []
for name in sig['headers'].split(' ') if sig['headers'] else []:
    lines.append('(request-target): %s %s' % (verb.lower(), target) if name == '(request-target)'
                 else '%s: %s' % (name, fields[name]))
mac = hmac.new(key.encode(), '\n'.join(lines).encode(), {'hmac-sha256': hashlib.sha256, 'hmac-sha512': hashlib.sha512}[sig['algorithm']])
print('ok' if base64.b64encode(mac.digest()).decode() == sig['signature'] and sig['keyId'] == 'key-1' else 'bad %r' % lines)
)PY";

// Signs requests with several field lists and lets the script rebuild the signed text from the
// block as sent, so what is checked is what a receiver would compute.
TEST(RequestSignatures, SignatureHeaderRecomputedWithPythonHmac) {
    TempDir dir;
    ASSERT_TRUE(dir.write("s.py", kSignatureCheck));
    struct Case {
        const char* algorithm;
        const char* headers;
    };
    // The first list needs the delimiter J, because the )" after "(request-target)" would end a
    // plain raw string. The second gives names and algorithm in capitals; the script looks them up
    // in small letters, so they must be sent lowered. The empty list signs an empty string.
    for (const Case& c :
         {Case{"hmac-sha256", R"J(["(request-target)","host","date","content-type","digest","content-length"])J"},
          Case{"HMAC-SHA512", R"(["Date","X-Custom"])"}, Case{"hmac-sha256", "[]"}}) {
        _lvHttpRequest r;
        r.setRequestVerb("POST");
        // The query is part of the request target and so of the signed text; the script gets the
        // same string as an argument.
        r.setPathUtf8("/foo?param=value&pet=dog");
        r.m_contentType.setString("application/json");
        r.setAltBody("{\"hello\": \"world\"}");
        r.setHeaderFieldUtf8("Digest", "SHA-256=X48E9qOokqqrvdts8nOJRJN3OWDUoyWxBf7kbu9DBPE=", false);
        // The leading spaces check that the value is trimmed before signing, as the script strips
        // it too.
        r.setHeaderFieldUtf8("X-Custom", "  spaced value", false);
        HttpControl control;
        control.m_authSignature.setFromUtf8((std::string(R"({"keyId":"key-1","hmacKey":"s3cr3t","algorithm":")") +
                                             c.algorithm + R"(","headers":)" + c.headers + "}")
                                                .c_str());
        const Rendered got = render(r, control, "example.com", 443, true);
        ASSERT_TRUE(got.ok) << c.headers;
        // A Date field is added when the signature names one.
        EXPECT_EQ(got.text.find("\r\nDate: ") != std::string::npos,
                  std::string(c.headers).find("ate\"") != std::string::npos);
        ASSERT_TRUE(dir.write("block.txt", got.text));
        // The target is in single quotes because its "&" would otherwise split the shell command.
        EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("s.py") + " " + dir.file("block.txt") +
                             " s3cr3t POST '/foo?param=value&pet=dog'"),
                  "ok\n")
            << got.text;
    }
    // An unknown algorithm and a missing field fail the request.
    for (const char* settings : {R"({"keyId":"k","hmacKey":"s","algorithm":"rsa-sha256","headers":["host"]})",
                                 R"({"keyId":"k","hmacKey":"s","algorithm":"hmac-sha256","headers":["x-missing"]})",
                                 R"({"hmacKey":"s","algorithm":"hmac-sha256","headers":[]})"}) {
        // The third settings text has a known algorithm and an empty list, both accepted above;
        // what it lacks is keyId, and that alone must fail the request.
        _lvHttpRequest r;
        HttpControl control;
        control.m_authSignature.setFromUtf8(settings);
        EXPECT_FALSE(render(r, control).ok) << settings;
    }
}

// Rebuilds Amazon Pay's canonical request from the block as sent; prints
// the SHA-256 of the string to sign (for openssl) and the signature bytes.
const char* kAmazonPayCanonical = R"PY(
import base64, hashlib, re, sys
block, verb, body = open(sys.argv[1], newline='').read(), sys.argv[2], open(sys.argv[3], 'rb').read()
start = block.split('\r\n')[0]
target = start.split(' ')[1]
path, _, query = target.partition('?')
fields = {}
for line in block.split('\r\n')[1:]:
    if ':' in line:
        k, v = line.split(':', 1)
        fields.setdefault(k.strip().lower(), []).append(v.strip())
auth = fields['authorization'][0]
m = re.match(r'AMZN-PAY-RSASSA-PSS PublicKeyId=([^,]*), SignedHeaders=([^,]*), Signature=(.*)$', auth)
assert m, auth
signed = m.group(2).split(';')
assert all(len(fields[n]) == 1 for n in signed), 'a signed field is sent twice'
canonical_query = '&'.join(sorted(query.split('&'))) if query else ''
canon = '\n'.join([verb, path, canonical_query] + ['%s:%s' % (n, fields[n][0]) for n in signed]) + '\n\n'
canon += m.group(2) + '\n' + hashlib.sha256(body).hexdigest()
to_sign = 'AMZN-PAY-RSASSA-PSS\n' + hashlib.sha256(canon.encode()).hexdigest()
open(sys.argv[4], 'wb').write(hashlib.sha256(to_sign.encode()).digest())
open(sys.argv[5], 'wb').write(base64.b64decode(m.group(3)))
print(m.group(1) + ' ' + m.group(2))
)PY";

// Signs with a newly made RSA key. The script rebuilds the canonical request from the sent block
// and leaves a hash and the signature in files, and openssl checks one against the other with the
// public key. PSS signatures use a random salt, so they can't be compared with a fixed expected
// value.
TEST(RequestSignatures, AmazonPayVerifiedByOpenssl) {
    TempDir dir;
    ASSERT_TRUE(dir.write("a.py", kAmazonPayCanonical));
    // The two commands are joined by &&, so a status of 0 means that both key files were made.
    ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out " +
                      dir.file("k.der") + " 2>/dev/null && openssl pkey -inform DER -in " + dir.file("k.der") +
                      " -pubout -out " + dir.file("pub.pem"))
                  .status,
              0);
    const std::string der = dir.read("k.der");
    // accept and callerKey say whether the caller sets those fields; expectSigned is the list of
    // signed names, in alphabetical order and separated by semicolons.
    struct Case {
        const char* verb;
        const char* path;
        const char* body;
        bool accept;
        bool callerKey;
        const char* expectSigned;
    };
    // The GET has its parameters out of order, because the canonical query is sorted: b=2&a=1 is
    // signed as a=1&b=2. The POST rows sign an idempotency key whether or not the caller gave one,
    // and the GET row has none.
    const Case cases[] = {
        {"GET", "/v2/checkoutSessions/abc?b=2&a=1", nullptr, false, false,
         "x-amz-pay-date;x-amz-pay-host;x-amz-pay-region"},
        {"POST", "/v2/checkoutSessions", "{\"amount\":\"1.00\"}", true, false,
         "accept;content-type;x-amz-pay-date;x-amz-pay-host;x-amz-pay-idempotency-key;x-amz-pay-region"},
        {"POST", "/v2/charges", "{}", false, true,
         "content-type;x-amz-pay-date;x-amz-pay-host;x-amz-pay-idempotency-key;x-amz-pay-region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        _lvHttpRequest r;
        r.setRequestVerb(c.verb);
        r.setPathUtf8(c.path);
        if (c.body) {
            r.m_contentType.setString("application/json");
            r.setAltBody(c.body);
        }
        if (c.accept) r.setHeaderFieldUtf8("Accept", "application/json", false);
        if (c.callerKey) r.setHeaderFieldUtf8("x-amz-pay-idempotency-key", "caller-key-1", false);
        // The script also asserts that each signed field occurs once, so a leftover "stale" line
        // beside the new one would fail.
        r.setHeaderFieldUtf8("x-amz-pay-region", "stale", false);  // replaced by the signature's own
        HttpControl control;
        control.m_authKeyId.setFromUtf8("LIVE-PUB-1");
        // The key is binary DER, so it is added with its size and not as text.
        control.m_authPrivateKey.append(der.data(), der.size());
        const Rendered got = render(r, control, "pay-api.amazon.eu");
        ASSERT_TRUE(got.ok);
        ASSERT_TRUE(dir.write("block.txt", got.text));
        // Written for the GET too, as an empty file, because the script always opens it and hashes
        // an empty body then.
        ASSERT_TRUE(dir.write("body.bin", c.body ? c.body : ""));
        const std::string out =
            toolOutput("/usr/bin/python3 " + dir.file("a.py") + " " + dir.file("block.txt") + " " + c.verb + " " +
                       dir.file("body.bin") + " " + dir.file("hash.bin") + " " + dir.file("sig.bin") + " 2>&1");
        // The script prints the key id and the signed names it read from the Authorization field,
        // so this checks the list before the signature itself is verified.
        EXPECT_EQ(out, std::string("LIVE-PUB-1 ") + c.expectSigned + "\n") << got.text;
        // pkeyutl expects the digest and not the message, which is why the script stores the
        // SHA-256 of the string to sign. The salt length must be stated, as it has to match the 20
        // bytes used for signing.
        EXPECT_EQ(toolOutput("openssl pkeyutl -verify -pubin -inkey " + dir.file("pub.pem") + " -in " +
                             dir.file("hash.bin") + " -sigfile " + dir.file("sig.bin") +
                             " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:20 -pkeyopt digest:sha256"),
                  "Signature Verified Successfully\n")
            << got.text;
        // The region is derived from the host: the .eu name gives EU.
        EXPECT_NE(got.text.find("x-amz-pay-region: EU\r\n"), std::string::npos);
        if (c.callerKey) EXPECT_NE(got.text.find("x-amz-pay-idempotency-key: caller-key-1\r\n"), std::string::npos);
    }
    _lvHttpRequest r;
    HttpControl control;
    lvtest::RecordingLog log;
    // Here the control has no private key. Only the logged error is checked, not whether the
    // rendering succeeded.
    render(r, control, "pay-api.amazon.com", 443, true, &log);
    EXPECT_TRUE(log.hasError("No private key set via SetAuthPrivateKey"));
}

// Duo's request signature as its documentation gives it, from the block as
// sent: HMAC-SHA1 over date, verb, host, path and the sorted parameters.
const char* kDuoCheck = R"PY(
import base64, hashlib, hmac, sys, urllib.parse
block, skey, ikey, verb, host, path = open(sys.argv[1], newline='').read(), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
params = urllib.parse.parse_qsl(sys.argv[7], keep_blank_values=True)
fields = dict(l.split(': ', 1) for l in block.split('\r\n')[1:] if ': ' in l)
canon = '&'.join('%s=%s' % (urllib.parse.quote(k, '~'), urllib.parse.quote(v, '~')) for k, v in sorted(params))
text = '\n'.join([fields['Date'], verb.upper(), host.lower(), path, canon])
sig = hmac.new(skey.encode(), text.encode(), hashlib.sha1).hexdigest()
want = 'Basic ' + base64.b64encode(('%s:%s' % (ikey, sig)).encode()).decode()
print('ok' if fields['Authorization'] == want else 'bad %r' % text)
)PY";

// Renders a form POST and has the script compute the Basic value again from the Date that was
// really sent, so the test doesn't depend on the clock.
TEST(RequestSignatures, DuoRecomputedWithPythonHmac) {
    TempDir dir;
    ASSERT_TRUE(dir.write("d.py", kDuoCheck));
    // Capitals in the host on purpose: the script lowers the name before signing, so the request
    // must do the same.
    const std::string host = std::string("API-xyz.") + HttpSpecialAuth::kDuoSecurityDomain;
    _lvHttpRequest r;
    r.setRequestVerb("POST");
    r.setPathUtf8("/auth/v2/auth");
    r.m_contentType.setString("application/x-www-form-urlencoded");
    // Not added in sorted order, and with a space and a tilde. The signed text must be
    // device=auto~1&factor=push&username=ali%20ce: sorted, the space as %20 and the tilde left
    // alone.
    r.addRequestDataUtf8("username", "ali ce");
    r.addRequestDataUtf8("factor", "push");
    r.addRequestDataUtf8("device", "auto~1");
    r.setHeaderFieldUtf8("Date", "stale", false);
    HttpControl control;
    // The login becomes the user part of the Basic value. The password is the HMAC key; the
    // signature in hex stands in its place in the field.
    control.m_login.setFromUtf8("DIWJ8X6AEYOR5OMC6TQ1");
    XString skey("Zh5eGmUq9zpfQnyUIu5OL9iWoMMv5ZNmk3zLJ4Ep");
    LogNull quiet;
    control.setPasswordX(skey, quiet);
    const Rendered got = render(r, control, host.c_str());
    ASSERT_TRUE(got.ok);
    ASSERT_TRUE(dir.write("block.txt", got.text));
    // In the parameters given to the script "ali+ce" is the form spelling of "ali ce"; parse_qsl
    // turns the plus back into a space before the script encodes it anew.
    EXPECT_EQ(
        toolOutput("/usr/bin/python3 " + dir.file("d.py") + " " + dir.file("block.txt") + " " + skey.getUtf8() +
                   " DIWJ8X6AEYOR5OMC6TQ1 POST " + host + " /auth/v2/auth 'username=ali+ce&factor=push&device=auto~1'"),
        "ok\n")
        << got.text;
    // The caller's Date must be replaced and not merely joined by a second one, since the
    // signature covers the date.
    EXPECT_EQ(got.text.find("Date: stale"), std::string::npos);

    // "/ping" goes out with neither the signature nor its Date.
    _lvHttpRequest ping;
    ping.setPathUtf8("/auth/v2/ping");
    // Uses the same control, login and password included, so it is the path that keeps the
    // signature out.
    const std::string text = render(ping, control, host.c_str()).text;
    EXPECT_EQ(text.find("Authorization"), std::string::npos) << text;
    EXPECT_EQ(text.find("Date:"), std::string::npos);
}

}  // namespace

namespace {

TEST(RequestBuilder, StartLinesUrlsAndPreview) {
    HttpControl control;
    _clsHttpProxyClient proxy;
    struct Case {
        const char* path;
        bool aws;
        const char* target;
    };
    // A space becomes %20 in the path but "+" in the query. The "!" is left alone in a bare path,
    // yet becomes %21 when a query follows or when the AWS normalization is on. An empty path is
    // sent as "/".
    for (const Case& c :
         {Case{"/a b?x=y z", false, "/a%20b?x=y+z"}, Case{"/a b!", false, "/a%20b!"},
          Case{"/a b!?q=1", false, "/a%20b%21?q=1"}, Case{"/a b!", true, "/a%20b%21"}, Case{"", false, "/"}}) {
        // Set in every round because the control is shared; otherwise the row that turns it on
        // would affect the one after it.
        control.m_awsNormalize = c.aws;
        StringBuffer line, target;
        lvtest::RecordingLog log;
        ASSERT_TRUE(HttpRequestBuilder::genStartLine("GET", "1.1", StringBuffer("h.test"), 80, false, c.path, nullptr,
                                                     control, proxy, line, target, log));
        EXPECT_STREQ(target.getString(), c.target) << c.path;
        EXPECT_EQ(std::string(line.getString()), "GET " + std::string(c.target) + " HTTP/1.1\r\n");
    }
    StringBuffer url;
    // composeUrl writes the port even when it is the default, and buildFullUrl below leaves 443
    // out for https. Port and TLS flag also come in opposite order in the two calls, and as int
    // and bool convert silently, swapping them would still compile.
    HttpRequestBuilder::composeUrl(StringBuffer("H.test"), 443, true, "x", url);
    EXPECT_STREQ(url.getString(), "https://h.test:443/x");
    url.clear();
    HttpRequestBuilder::buildFullUrl(StringBuffer("H.test"), true, 443, "x", url);
    EXPECT_STREQ(url.getString(), "https://h.test/x");

    // The preview of a URL with credentials: they become the login, and
    // Basic goes up front over TLS.
    HttpControl preview;
    StringBuffer out;
    lvtest::RecordingLog log;
    ASSERT_TRUE(HttpRequestBuilder::buildRequestX("https://bob:pw@Example.test:8443/p?q=1", "GET", preview, proxy, out,
                                                  log, nullptr));
    const std::string text = out.getString();
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "GET /p?q=1 HTTP/1.1");
    // 8443 is not the default port, so the Host field names it, with the host in small letters and
    // without the credentials.
    EXPECT_NE(text.find("\r\nHost: example.test:8443\r\n"), std::string::npos) << text;
    // This is "bob:pw" in base64: "bob" gives Ym9i and ":pw" gives OnB3.
    EXPECT_NE(text.find("\r\nAuthorization: Basic Ym9iOnB3\r\n"), std::string::npos) << text;
    // A URL without a host has nothing to build a request for, so the preview reports failure.
    EXPECT_FALSE(HttpRequestBuilder::buildRequestX("http://", "GET", preview, proxy, out, log, nullptr));
}

}  // namespace
