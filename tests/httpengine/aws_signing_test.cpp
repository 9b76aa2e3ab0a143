// AWS Signature Version 2 and 4 beside python3-botocore's HmacV1Auth,
// SigV4Auth and S3SigV4Auth on one fixed clock, and the canonical forms
// the signers and the request signatures share.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/AwsS3.h"
#include "httpengine/HttpFieldText.h"
#include "mime/MimeHeader.h"

namespace {

const char* kAccessKey = "AKIDEXAMPLE";
const char* kSecretKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// One signing per input line of hex fields: kind (v2, v4, s3v4), method,
// URL, header lines, body, timestamp, region, service. Prints the
// Authorization value with ", " between its parts closed up.
const char* kBotocore = R"PY(
import datetime, sys
from unittest import mock
from botocore.auth import HmacV1Auth, SigV4Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
from urllib.parse import urlsplit
creds = Credentials(sys.argv[1], sys.argv[2])
for line in sys.stdin.read().split('\n'):
    if not line:
        continue
    f = [bytes.fromhex(x) for x in line.split('\t')]
    kind, method, url, hdrs, body, ts, region, service = [x.decode() for x in f[:4]] + [f[4]] + [x.decode() for x in f[5:]]
    req = AWSRequest(method=method, url=url, data=body)
    for h in hdrs.split('\n'):
        if h:
            k, v = h.split(':', 1)
            req.headers[k] = v
    fixed = datetime.datetime.strptime(ts, '%Y%m%dT%H%M%SZ') if ts else None
    class Clock(datetime.datetime):
        @classmethod
        def utcnow(cls):
            return fixed
    if kind == 'v2':
        # The signer's own clock would replace the Date field.
        with mock.patch('botocore.auth.formatdate', return_value=req.headers.get('Date', '')):
            sig = HmacV1Auth(creds).get_signature(method, urlsplit(url), req.headers)
        req.headers['Authorization'] = 'AWS %s:%s' % (creds.access_key, sig)
    else:
        auth = (S3SigV4Auth if kind == 's3v4' else SigV4Auth)(creds, service, region)
        with mock.patch('botocore.auth.datetime.datetime', Clock):
            auth.add_auth(req)
    print(req.headers['Authorization'].replace(', ', ','))
)PY";

struct Case {
    const char* kind;
    const char* method;
    const char* url;
    const char* uri;    // what our caller passes: the path
    const char* query;  // and the query, without "?"
    std::vector<std::pair<const char*, const char*>> headers;
    std::string body;
    const char* timestamp;
    const char* region;
    const char* service;
    const char* resource;  // V2 only
};

int64_t unixOf(const char* ts) {
    struct tm t = {};
    strptime(ts, "%Y%m%dT%H%M%SZ", &t);
    return timegm(&t);
}

std::string ours(const Case& c, LogBase& log) {
    _lvAwsS3 aws;
    aws.m_accessKey.setString(kAccessKey);
    aws.m_secretKey.setString(kSecretKey);
    aws.m_region.setString(c.region);
    aws.m_service.setString(c.service);
    MimeHeader header;
    HttpFieldText::setHttpMode(header);
    std::string contentType, contentMd5, date;
    for (const auto& h : c.headers) {
        header.addMimeField(h.first, h.second, false, log);
        if (!strcasecmp(h.first, "Content-Type")) contentType = h.second;
        if (!strcasecmp(h.first, "Content-MD5")) contentMd5 = h.second;
        if (!strcasecmp(h.first, "Date")) date = h.second;
    }
    StringBuffer out, md5, payload;
    const unsigned char* body = (const unsigned char*)c.body.data();
    if (std::string(c.kind) == "v2") {
        aws.awsAuthHeaderV2(c.method, header, c.resource, nullptr, 0, contentMd5.empty() ? nullptr : contentMd5.c_str(),
                            contentType.c_str(), date.c_str(), md5, out, log);
    } else if (!aws.awsAuthHeaderV4At(unixOf(c.timestamp), c.method, c.uri, c.query, header, body,
                                      (unsigned)c.body.size(), payload, out, log)) {
        return "(failed)";
    }
    return out.getString();
}

TEST(AwsSigning, MatchesBotocore) {
    const std::string big(70000, 'z');
    const std::vector<Case> cases = {
        {"v2",
         "PUT",
         "http://s3.amazonaws.com/bucket/photos/a%20b.jpg",
         "",
         "",
         {{"Content-Type", "image/jpeg"},
          {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="},
          {"Date", "Tue, 27 Mar 2007 21:15:45 +0000"},
          {"X-Amz-Meta-B", " two  words "},
          {"x-amz-meta-a", "1"}},
         "",
         "",
         "",
         "",
         "/bucket/photos/a%20b.jpg"},
        {"v2",
         "GET",
         "http://s3.amazonaws.com/bucket/key?acl",
         "",
         "",
         {{"Date", "Tue, 27 Mar 2007 19:36:42 +0000"}, {"x-amz-acl", "public-read"}},
         "",
         "",
         "",
         "",
         "/bucket/key?acl"},
        {"s3v4",
         "GET",
         "http://examplebucket.s3.amazonaws.com/test.txt",
         "/test.txt",
         "",
         {{"Host", "examplebucket.s3.amazonaws.com"}},
         "",
         "20130524T000000Z",
         "us-east-1",
         "s3",
         nullptr},
        {"s3v4",
         "PUT",
         "http://examplebucket.s3.amazonaws.com/a%20b/%C3%A9%2Fx.txt",
         "/a b/\xC3\xA9%2Fx.txt",
         "",
         {{"Host", "examplebucket.s3.amazonaws.com"},
          {"Content-Type", "text/plain"},
          {"X-Amz-Storage-Class", "REDUCED_REDUNDANCY"},
          {"x-amz-meta-Mixed", "  two   spaces  "}},
         "Welcome to Amazon S3.",
         "20240101T235900Z",
         "eu-west-1",
         "s3",
         nullptr},
        {"s3v4",
         "GET",
         "http://b.s3.amazonaws.com/?list-type=2&prefix=a%20b&delimiter=%2F&max-keys=10",
         "/",
         "list-type=2&prefix=a%20b&delimiter=%2F&max-keys=10",
         {{"Host", "b.s3.amazonaws.com"}},
         "",
         "20240102T000100Z",
         "us-west-2",
         "s3",
         nullptr},
        {"s3v4",
         "POST",
         "http://b.s3.amazonaws.com/big?uploads",
         "/big",
         "uploads",
         {{"Host", "b.s3.amazonaws.com"}, {"Content-Type", "application/octet-stream"}},
         big,
         "20240229T120000Z",
         "us-east-1",
         "s3",
         nullptr},
        {"v4",
         "GET",
         "https://abc.execute-api.us-east-1.amazonaws.com/stage/a%20b",
         "/stage/a b",
         "",
         {{"Host", "abc.execute-api.us-east-1.amazonaws.com"}},
         "",
         "20240101T000000Z",
         "us-east-1",
         "execute-api",
         nullptr},
        {"v4",
         "POST",
         "https://sqs.eu-west-1.amazonaws.com/123/q%2Fx",
         "/123/q%2Fx",
         "",
         {{"Host", "sqs.eu-west-1.amazonaws.com"}, {"Content-Type", "application/x-www-form-urlencoded"}},
         "Action=SendMessage&MessageBody=hi",
         "20240101T000000Z",
         "eu-west-1",
         "sqs",
         nullptr},
    };
    std::string input;
    for (const Case& c : cases) {
        std::string hdrs, payloadHeader;
        for (const auto& h : c.headers) hdrs += std::string(h.first) + ":" + h.second + "\n";
        // Our signer always signs the payload hash; botocore's general
        // signer signs it when the request carries it.
        if (std::string(c.kind) == "v4") {
            LogNull log;
            StringBuffer hash;
            _lvAwsS3::hexSha256(c.body.c_str(), hash, log);
            hdrs += std::string("X-Amz-Content-SHA256:") + hash.getString() + "\n";
        }
        input += toHex(c.kind) + "\t" + toHex(c.method) + "\t" + toHex(c.url) + "\t" + toHex(hdrs) + "\t" +
                 toHex(c.body) + "\t" + toHex(c.timestamp) + "\t" + toHex(c.region) + "\t" + toHex(c.service) + "\n";
    }
    TempDir dir;
    ASSERT_TRUE(dir.write("in.txt", input));
    ASSERT_TRUE(dir.write("b.py", kBotocore));
    const std::string theirs = toolOutput("/usr/bin/python3 " + dir.file("b.py") + " " + kAccessKey + " " + kSecretKey +
                                          " < " + dir.file("in.txt") + " 2>&1");
    std::string mine;
    for (const Case& c : cases) {
        LogNull log;
        mine += ours(c, log) + "\n";
    }
    EXPECT_EQ(mine, theirs);
}

TEST(AwsSigning, CanonicalForms) {
    LogNull log;
    StringBuffer out;
    _lvAwsS3::uriEncode("a b/c~%2f", out, log);
    EXPECT_STREQ(out.getString(), "a%20b%2Fc~%2F");
    out.clear();
    _lvAwsS3::uriEncode("\xC3\xA9", out, log);
    EXPECT_STREQ(out.getString(), "%C3%A9");
    out.clear();
    _lvAwsS3::uriEncodeQueryStr("b=2&a", out, log);
    EXPECT_STREQ(out.getString(), "a=&b=2");
    _lvAwsS3::buildAwsCanonicalQueryParams("b=x+y&a", out, log);
    EXPECT_STREQ(out.getString(), "a=&b=x%20y");
    // By encoded name first: "a" sorts before "a1" though "1" < "=".
    _lvAwsS3::buildAwsCanonicalQueryParams("a1=x&a=y&a=b", out, log);
    EXPECT_STREQ(out.getString(), "a=b&a=y&a1=x");
    out.clear();
    _lvAwsS3::hexSha256("", out, log);
    EXPECT_STREQ(out.getString(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// An x-amz-date field is the signed date and stays out of the x-amz- lines.
TEST(AwsSigning, V2SignsTheAmzDate) {
    _lvAwsS3 aws;
    MimeHeader header;
    LogNull log;
    header.addMimeField("X-Amz-Date", "Tue, 27 Mar 2007 19:36:42 +0000", false, log);
    header.addMimeField("X-Amz-Meta-B", "b", false, log);
    header.addMimeField("x-amz-meta-a", "a", false, log);
    StringBuffer amz, sts, md5;
    aws.constuctAmzHeaders(header, amz, log);
    EXPECT_STREQ(amz.getString(), "x-amz-meta-a:a\nx-amz-meta-b:b\n");
    aws.buildV2StringToSign("GET", header, nullptr, 0, nullptr, nullptr, "ignored", amz, "/b/k e?acl", md5, sts, log);
    EXPECT_STREQ(sts.getString(),
                 "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\nx-amz-meta-a:a\nx-amz-meta-b:b\n/b/k%20e?acl");
    const unsigned char body[] = {'a', 'b', 'c'};
    aws.buildV2StringToSign("PUT", header, body, 3, nullptr, nullptr, "", amz, nullptr, md5, sts, log);
    EXPECT_STREQ(md5.getString(), "kAFQmDzST7DWlj99KOF/cg==");
}

// The S3 developer guide's DELETE example, whose date comes in x-amz-date:
// its published signature is the one made with that date as the date line
// (botocore's HmacV1Auth adds a Date of its own and signs another string).
TEST(AwsSigning, V2AmzDateMatchesThePublishedExample) {
    _lvAwsS3 aws;
    aws.m_accessKey.setString("AKIAIOSFODNN7EXAMPLE");
    aws.m_secretKey.setString("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    MimeHeader header;
    LogNull log;
    header.addMimeField("User-Agent", "dotnet", false, log);
    header.addMimeField("x-amz-date", "Tue, 27 Mar 2007 21:20:26 +0000", false, log);
    StringBuffer md5, out;
    aws.awsAuthHeaderV2("DELETE", header, "/johnsmith/photos/puppy.jpg", nullptr, 0, nullptr, "", "", md5, out, log);
    EXPECT_STREQ(out.getString(), "AWS AKIAIOSFODNN7EXAMPLE:lx3byBScXR6KzyMaifNkardMwNk=");
}

TEST(AwsSigning, HeaderFieldsSkewAndMissingHost) {
    _lvAwsS3 aws;
    aws.m_accessKey.setString(kAccessKey);
    aws.m_secretKey.setString(kSecretKey);
    MimeHeader header;
    HttpFieldText::setHttpMode(header);
    LogNull quiet;
    header.addMimeField("Host", "b.s3.amazonaws.com", false, quiet);
    lvtest::RecordingLog log;
    log.m_clockSkewSeconds = 300;
    StringBuffer payload, out;
    ASSERT_TRUE(aws.awsAuthHeaderV4("get", "/", "", header, nullptr, 0, payload, out, log));
    StringBuffer amzDate, sha;
    header.getMimeFieldUtf8("x-amz-date", amzDate);
    header.getMimeFieldUtf8("x-amz-content-sha256", sha);
    EXPECT_STREQ(sha.getString(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    struct tm t = {};
    ASSERT_TRUE(strptime(amzDate.getString(), "%Y%m%dT%H%M%SZ", &t));
    EXPECT_NEAR((double)(time(nullptr) - 300 - timegm(&t)), 0.0, 5.0);
    const std::string value = out.getString();
    EXPECT_NE(value.find(",SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature="), std::string::npos);
    EXPECT_EQ(value.size() - value.find("Signature=") - 10, 64u);
    EXPECT_EQ(log.all().find(kSecretKey), std::string::npos);

    // The date stamp follows the skewed time across midnight.
    StringBuffer early;
    payload.clear();
    ASSERT_TRUE(aws.awsAuthHeaderV4At(unixOf("20240102T000200Z") - 300, "GET", "/", "", header, nullptr, 0, payload,
                                      early, log));
    EXPECT_NE(std::string(early.getString()).find("/20240101/us-east-1/s3/aws4_request,"), std::string::npos);

    MimeHeader noHost;
    lvtest::RecordingLog rec;
    payload.clear();
    EXPECT_FALSE(aws.awsAuthHeaderV4("GET", "/", "", noHost, nullptr, 0, payload, out, rec));
    EXPECT_TRUE(rec.hasError("The AWS Signature Version 4 algorithm requires the HOST header to be present."));
}

// Re-verifies each request's Version 4 signature with botocore: the signed
// fields as received, the clock of its x-amz-date.
const char* kVerifier = R"PY(
import datetime, http.server, os, sys
from unittest import mock
from botocore.auth import SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
creds = Credentials(sys.argv[2], sys.argv[3])
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.check()
    def do_POST(self):
        self.check()
    def check(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        kind, rest = self.headers['Authorization'].split(' ', 1)
        parts = dict(p.split('=', 1) for p in rest.replace(', ', ',').split(','))
        scope = parts['Credential'].split('/')
        req = AWSRequest(method=self.command, url='http://%s%s' % (self.headers['Host'], self.path), data=body)
        for name in parts['SignedHeaders'].split(';'):
            req.headers[name] = self.headers[name]
        fixed = datetime.datetime.strptime(self.headers['X-Amz-Date'], '%Y%m%dT%H%M%SZ')
        class Clock(datetime.datetime):
            @classmethod
            def utcnow(cls):
                return fixed
        with mock.patch('botocore.auth.datetime.datetime', Clock):
            SigV4Auth(creds, scope[3], scope[2]).add_auth(req)
        good = req.headers['Authorization'].replace(', ', ',').split('Signature=')[1] == parts['Signature']
        text = ('ok' if good else 'bad') + ' ' + parts['SignedHeaders']
        self.send_response(200)
        self.send_header('Content-Length', str(len(text)))
        self.end_headers()
        self.wfile.write(text.encode())
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
open(sys.argv[1] + '.tmp', 'w').write(str(s.server_address[1]))
os.rename(sys.argv[1] + '.tmp', sys.argv[1])
s.serve_forever()
)PY";

// curl's signer and ours sign the same request; botocore accepts both.
TEST(AwsSigning, CurlAndOursVerifyAtOneServer) {
    TempDir dir;
    ASSERT_TRUE(dir.write("v.py", kVerifier));
    BackgroundProcess server("exec /usr/bin/python3 " + dir.file("v.py") + " " + dir.file("port") + " " + kAccessKey +
                             " " + kSecretKey);
    const std::string port = waitForFile(dir, "port");
    ASSERT_FALSE(port.empty());
    const std::string host = "127.0.0.1:" + port;
    // One query parameter: curl 7.88 does not sort them.
    const std::string url = "http://" + host + "/p/x?a=1";
    const std::string curl =
        toolOutput("curl -s -m 10 --aws-sigv4 aws:amz:eu-west-1:execute-api --user " + std::string(kAccessKey) + ":" +
                   kSecretKey + " -H 'Content-Type: text/plain' -d 'hello body' '" + url + "'");
    EXPECT_EQ(curl.substr(0, 3), "ok ") << curl;

    _lvAwsS3 aws;
    aws.m_accessKey.setString(kAccessKey);
    aws.m_secretKey.setString(kSecretKey);
    aws.m_region.setString("eu-west-1");
    aws.m_service.setString("execute-api");
    MimeHeader header;
    HttpFieldText::setHttpMode(header);
    LogNull log;
    header.addMimeField("Host", host.c_str(), false, log);
    header.addMimeField("Content-Type", "text/plain", false, log);
    const std::string body = "hello body";
    StringBuffer payload, auth, amzDate, sha;
    ASSERT_TRUE(aws.awsAuthHeaderV4("POST", "/p/x", "a=1", header, (const unsigned char*)body.data(),
                                    (unsigned)body.size(), payload, auth, log));
    header.getMimeFieldUtf8("x-amz-date", amzDate);
    header.getMimeFieldUtf8("x-amz-content-sha256", sha);
    const std::string mine =
        toolOutput(std::string("curl -s -m 10 -H 'Content-Type: text/plain' -H 'Authorization: ") + auth.getString() +
                   "' -H 'X-Amz-Date: " + amzDate.getString() + "' -H 'X-Amz-Content-SHA256: " + sha.getString() +
                   "' -d '" + body + "' '" + url + "'");
    EXPECT_EQ(mine, "ok content-type;host;x-amz-content-sha256;x-amz-date");
}

}  // namespace
