// S3 operations against a python3 stand-in that re-signs every request
// with botocore (Signature Version 4 and 2) and refuses any that differ,
// keeps buckets and objects in memory, answers a 307 on upload and reports
// a skewed clock like S3 does.
#include <gtest/gtest.h>

#include <string>

#include "../support/Utf16Text.h"
#include "HttpComponentPeers.h"
#include "lumvek/LvHttpU.h"
#include "lumvek/LvTaskU.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"

using namespace httptest;
using lvtest::U16;

namespace {

// argv: port, seconds the server's clock runs ahead, request log.
const char* const kStandIn = R"PY(
import datetime, hashlib, base64, sys, time
import xml.etree.ElementTree as ET
from unittest import mock
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, unquote, quote, parse_qsl
from botocore.auth import HmacV1Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
port, ahead, log = int(sys.argv[1]), int(sys.argv[2]), open(sys.argv[3], 'a', buffering=1)
creds = Credentials('AKIDEXAMPLE', 'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY')
SUFFIX = '.s3.test.example'
buckets, redirected = {}, set()

def signature_ok(method, url, headers, body):
    auth = headers.get('Authorization', '')
    if auth.startswith('AWS4-HMAC-SHA256 '):
        signed = auth.split('SignedHeaders=')[1].split(',')[0].split(';')
        # S3 reads the query decoded; botocore signs it as the URL has it.
        split = urlsplit(url)
        query = '&'.join(quote(unquote(k), safe='-_.~') + '=' + quote(unquote(v), safe='-_.~')
                         for k, _, v in (p.partition('=') for p in split.query.split('&') if p))
        url = split._replace(query=query).geturl()
        req = AWSRequest(method=method, url=url, data=body)
        for name in signed:
            req.headers[name] = headers.get(name, '')
        fixed = datetime.datetime.strptime(headers['x-amz-date'], '%Y%m%dT%H%M%SZ')
        class Clock(datetime.datetime):
            @classmethod
            def utcnow(cls):
                return fixed
        region = auth.split('Credential=')[1].split('/')[2]
        with mock.patch('botocore.auth.datetime.datetime', Clock):
            S3SigV4Auth(creds, 's3', region).add_auth(req)
        return req.headers['Authorization'].replace(', ', ',') == auth.replace(', ', ',')
    if auth.startswith('AWS '):
        split = urlsplit(url)
        host = split.netloc
        # botocore adds the sub-resources of the query itself.
        path = ('/' + host[:-len(SUFFIX)] if host.endswith(SUFFIX) else '') + split.path
        md5 = headers.get('Content-MD5')
        if md5 and base64.b64encode(hashlib.md5(body).digest()).decode() != md5:
            return False
        with mock.patch('botocore.auth.formatdate', return_value=headers.get('Date', '')):
            sig = HmacV1Auth(creds).get_signature(method, split, headers, auth_path=path)
        return auth == 'AWS %s:%s' % (creds.access_key, sig)
    return False

class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a):
        pass
    def reply(self, status, body=b'', extra=()):
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)
    def error(self, status, code):
        self.reply(status, ('<?xml version="1.0"?><Error><Code>%s</Code></Error>' % code).encode())
    def handle_any(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        url = self.path if self.path.startswith('http') else 'http://' + self.headers['Host'] + self.path
        split = urlsplit(url)
        host = self.headers['Host']
        ok = signature_ok(self.command, url, self.headers, body)
        log.write('%s %s %s %s auth=%d\n' % (self.command, host, split.path + ('?' + split.query if split.query else ''),
                                             'signed' if ok else 'REFUSED', 'Authorization' in self.headers))
        if not ok:
            return self.error(403, 'SignatureDoesNotMatch')
        now = time.time() + ahead
        if 'x-amz-date' in self.headers:
            sent = datetime.datetime.strptime(self.headers['x-amz-date'], '%Y%m%dT%H%M%SZ')
            sent = sent.replace(tzinfo=datetime.timezone.utc).timestamp()
            if abs(sent - now) > 900:
                server = datetime.datetime.fromtimestamp(now, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
                return self.reply(403, ('<?xml version="1.0"?><Error><Code>RequestTimeTooSkewed</Code>'
                                        '<RequestTime>%s</RequestTime><ServerTime>%s</ServerTime></Error>'
                                        % (self.headers['x-amz-date'], server)).encode())
        bucket = host[:-len(SUFFIX)] if host.endswith(SUFFIX) else None
        key = unquote(split.path[1:])
        q = dict(parse_qsl(split.query, keep_blank_values=True))
        if bucket is None:
            names = ''.join('<Bucket><Name>%s</Name></Bucket>' % b for b in sorted(buckets))
            return self.reply(200, ('<ListAllMyBucketsResult><Buckets>%s</Buckets></ListAllMyBucketsResult>'
                                    % names).encode())
        if not key and self.command != 'POST':
            if self.command == 'PUT':
                buckets.setdefault(bucket, {})
                return self.reply(200)
            if bucket not in buckets:
                return self.error(404, 'NoSuchBucket')
            if self.command == 'DELETE':
                if buckets[bucket]:
                    return self.error(409, 'BucketNotEmpty')
                del buckets[bucket]
                return self.reply(204)
            keys = sorted(k for k in buckets[bucket] if k.startswith(q.get('prefix', '')))
            keys = keys[:int(q.get('max-keys', 1000))]
            items = ''.join('<Contents><Key>%s</Key></Contents>' % k for k in keys)
            return self.reply(200, ('<ListBucketResult><Name>%s</Name>%s</ListBucketResult>' % (bucket, items)).encode())
        objects = buckets.get(bucket)
        if objects is None:
            return self.error(404, 'NoSuchBucket')
        if self.command == 'POST' and 'delete' in q:
            if 'Content-MD5' not in self.headers:
                return self.error(400, 'MissingContentMD5')
            for o in ET.fromstring(body).findall('Object'):
                log.write('delete key=%s version=%s\n' % (o.findtext('Key'), o.findtext('VersionId')))
                objects.pop(o.findtext('Key'), None)
            return self.reply(200, b'<DeleteResult/>')
        if self.command == 'PUT':
            if key == 'always-moved' or (key == 'moved-once' and key not in redirected):
                redirected.add(key)
                return self.reply(307, extra=[('Location', 'http://' + host + '/' + key)])
            objects[key] = body
            return self.reply(200, extra=[('ETag', '"%s"' % hashlib.md5(body).hexdigest())])
        if key not in objects:
            return self.error(404, 'NoSuchKey')
        if self.command == 'DELETE':
            del objects[key]
            return self.reply(204)
        return self.reply(200, objects[key], [('Content-Type', 'application/octet-stream')])
    do_GET = do_PUT = do_DELETE = do_HEAD = do_POST = handle_any

ThreadingHTTPServer(('127.0.0.1', port), H).serve_forever()
)PY";

struct StandIn {
    TempDir dir;
    std::unique_ptr<Peer> server;
    explicit StandIn(int ahead = 0) {
        dir.write("s3.py", kStandIn);
        dir.write("requests.log", "");
        server.reset(new Peer("/usr/bin/python3 " + dir.file("s3.py") + " PORT " + std::to_string(ahead) + " " +
                              dir.file("requests.log") + " 2>" + dir.file("err.log")));
    }
    std::string requests() { return dir.read("requests.log"); }
};

// A component that reaches the stand-in as its HTTP proxy, so every
// bucket host lands there.
struct S3Http : Http {
    S3Http(const StandIn& s, int version) {
        X access("AKIDEXAMPLE"), secret("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"), region("eu-west-3"),
            endpoint("s3.test.example"), proxy("127.0.0.1");
        h->put_AwsAccessKey(access);
        h->put_AwsSecretKey(secret);
        h->put_AwsRegion(region);
        h->put_AwsEndpoint(endpoint);
        h->put_AwsSignatureVersion(version);
        h->put_S3Ssl(false);
        h->put_ProxyDomain(proxy);
        h->put_ProxyPort(s.server->port());
    }
    std::string field(const char* name) {
        X n(name), out;
        h->GetRequestHeader(n, out);
        return out.getUtf8();
    }
};

TEST(HttpS3, OperationsSignedAsBotocoreSigns) {
    for (int version : {4, 2}) {
        SCOPED_TRACE(version);
        StandIn s;
        ASSERT_TRUE(canConnect(s.server->port())) << s.dir.read("err.log");
        S3Http h(s, version);
        // The application's own fields: Content-Type comes back after each
        // operation, and the signing fields never stay.
        ASSERT_TRUE(h.header("Content-Type", "text/x-app"));
        ASSERT_TRUE(h.header("x-amz-meta-owner", "tests"));

        X bucket("Bucket-One"), charset("utf-8"), type("text/plain"), out;
        ASSERT_TRUE(h->S3_CreateBucket(bucket, nullptr)) << h.log() << s.requests();
        EXPECT_EQ(std::string(bucket.getUtf8()), "bucket-one");
        ASSERT_TRUE(h->S3_ListBuckets(nullptr, out)) << h.log();
        EXPECT_TRUE(contains(out.getUtf8(), "<Name>bucket-one</Name>")) << out.getUtf8();

        X text("caf\xc3\xa9 au lait"), a1("//a/one.txt"), a2("a/two.bin"), b1("b.txt");
        ASSERT_TRUE(h->S3_UploadString(text, charset, type, bucket, a1, nullptr)) << h.log() << s.requests();
        DataBuffer bytes;
        bytes.append("\x00\x01\xff", 3);
        ASSERT_TRUE(h->S3_UploadBytes(bytes, type, bucket, a2, nullptr)) << h.log();
        ClsBinData* bd = ClsBinData::createNewCls();
        bd->m_data.append("bd", 2);
        ASSERT_TRUE(h->S3_UploadBd(*bd, type, bucket, b1, nullptr)) << h.log();

        // Files: an empty one signs the digest of nothing.
        s.dir.write("empty.txt", "");
        s.dir.write("up.txt", std::string(100000, 'u'));
        X emptyPath(s.dir.file("empty.txt")), upPath(s.dir.file("up.txt")), downPath(s.dir.file("down.txt"));
        X emptyKey("files/empty.txt"), upKey("files/up.txt");
        ASSERT_TRUE(h->S3_UploadFile(emptyPath, type, bucket, emptyKey, nullptr)) << h.log() << s.requests();
        ASSERT_TRUE(h->S3_UploadFile(upPath, type, bucket, upKey, nullptr)) << h.log();
        ASSERT_TRUE(h->S3_DownloadFile(bucket, upKey, downPath, nullptr)) << h.log();
        EXPECT_EQ(s.dir.read("down.txt"), std::string(100000, 'u'));
        X missingPath(s.dir.file("no-such-file"));
        EXPECT_FALSE(h->S3_UploadFile(missingPath, type, bucket, upKey, nullptr));
        X missingKey("files/missing.txt"), freshPath(s.dir.file("fresh.txt"));
        EXPECT_FALSE(h->S3_DownloadFile(bucket, missingKey, freshPath, nullptr));
        EXPECT_TRUE(contains(h.get(&ClsHttp::get_LastResponseBody), "NoSuchKey")) << h.log();
        ClsStringArray* names = ClsStringArray::createNewCls();
        X n1("files/empty.txt"), n2("files/up.txt;VersionId=3");
        names->Append(n1);
        names->Append(n2);
        ClsHttpResponse* deleted = h->S3_DeleteMultipleObjects(bucket, *names, nullptr);
        names->deleteSelf();
        ASSERT_NE(deleted, nullptr) << h.log();
        EXPECT_EQ(deleted->get_StatusCode(), 200) << s.requests();
        deleted->deleteSelf();
        EXPECT_EQ(h->S3_FileExists(bucket, upKey, nullptr), 0);

        X one("a/one.txt"), none("missing.txt");
        EXPECT_EQ(h->S3_FileExists(bucket, one, nullptr), 1);
        EXPECT_EQ(h->S3_FileExists(bucket, none, nullptr), 0);
        ASSERT_TRUE(h->S3_DownloadString(bucket, one, charset, nullptr, out)) << h.log();
        EXPECT_EQ(std::string(out.getUtf8()), "caf\xc3\xa9 au lait");
        DataBuffer got;
        ASSERT_TRUE(h->S3_DownloadBytes(bucket, a2, nullptr, got));
        EXPECT_TRUE(got.equals(bytes));
        ASSERT_TRUE(h->S3_DownloadBd(bucket, b1, *bd, nullptr));
        EXPECT_EQ(std::string((const char*)bd->m_data.getData2(), bd->m_data.getSize()), "bd");
        bd->deleteSelf();
        EXPECT_FALSE(h->S3_DownloadBytes(bucket, none, nullptr, got));
        EXPECT_EQ(h->get_LastStatus(), 404);
        EXPECT_TRUE(contains(h.get(&ClsHttp::get_LastResponseBody), "NoSuchKey"));

        // Parameters after the bucket go into the query, and are signed.
        X listed("bucket-one?prefix=a/&max-keys=1");
        ASSERT_TRUE(h->S3_ListBucketObjects(listed, nullptr, out)) << h.log() << s.requests();
        EXPECT_TRUE(contains(out.getUtf8(), "<Key>a/one.txt</Key>")) << out.getUtf8();
        EXPECT_FALSE(contains(out.getUtf8(), "two.bin")) << out.getUtf8();

        for (X* key : {&one, &a2, &b1}) EXPECT_TRUE(h->S3_DeleteObject(bucket, *key, nullptr)) << h.log();
        // Bucket not found: not 204.
        X other("no-such-bucket");
        EXPECT_FALSE(h->S3_DeleteBucket(other, nullptr));
        EXPECT_TRUE(h->S3_DeleteBucket(bucket, nullptr)) << h.log();

        const std::string log = s.requests();
        EXPECT_FALSE(contains(log, "REFUSED")) << log;
        EXPECT_TRUE(contains(log, "PUT bucket-one.s3.test.example /a/one.txt signed")) << log;
        EXPECT_TRUE(contains(log, "GET bucket-one.s3.test.example /?prefix=a/&max-keys=1 signed")) << log;
        EXPECT_TRUE(contains(log, "delete key=files/empty.txt version=None\ndelete key=files/up.txt version=3\n"))
            << log;
        EXPECT_EQ(h.field("Content-Type"), "text/x-app");
        EXPECT_EQ(h.field("x-amz-meta-owner"), "tests");
        for (const char* f : {"Authorization", "Date", "Content-MD5", "x-amz-date", "x-amz-content-sha256", "Host"})
            EXPECT_EQ(h.field(f), "") << f;
    }
}

TEST(HttpS3, SkewedClockAndRedirectedUploads) {
    // The server's clock runs an hour ahead: the first request is refused
    // and reports both times; the next is signed an hour later.
    StandIn s(3600);
    ASSERT_TRUE(canConnect(s.server->port()));
    S3Http h(s, 4);
    X bucket("skewed"), out;
    EXPECT_FALSE(h->S3_CreateBucket(bucket, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 403);
    const int skew = h->getLogBase().m_clockSkewSeconds;
    EXPECT_GE(skew, -3610);
    EXPECT_LE(skew, -3590);
    ASSERT_TRUE(h->S3_CreateBucket(bucket, nullptr)) << h.log();

    X type("text/plain"), once("moved-once"), always("always-moved");
    DataBuffer bytes;
    bytes.append("payload", 7);
    EXPECT_TRUE(h->S3_UploadBytes(bytes, type, bucket, once, nullptr)) << h.log() << s.requests();
    EXPECT_FALSE(h->S3_UploadBytes(bytes, type, bucket, always, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 307);
    const std::string log = s.requests();
    EXPECT_EQ(log.find("REFUSED"), std::string::npos) << log;

    // The skew scan looks at the first 2000 bytes only.
    LogNull quiet;
    quiet.m_clockSkewSeconds = 5;
    const std::string late = std::string(2000, ' ') +
                             "RequestTimeTooSkewed<RequestTime>20260101T000000Z</RequestTime>"
                             "<ServerTime>2026-01-01T01:00:00Z</ServerTime>";
    ClsHttp::checkSetAwsTimeSkew((const unsigned char*)late.data(), (unsigned)late.size(), quiet);
    EXPECT_EQ(quiet.m_clockSkewSeconds, 5);
    ClsHttp::checkSetAwsTimeSkew((const unsigned char*)late.data() + 2000, (unsigned)late.size() - 2000, quiet);
    EXPECT_EQ(quiet.m_clockSkewSeconds, -3600);
}

TEST(HttpS3, NoServerMeansNoAnswer) {
    StandIn s;
    S3Http h(s, 4);
    Peer gone("true", false);
    h->put_ProxyPort(gone.port());
    X bucket("b"), key("k");
    EXPECT_EQ(h->S3_FileExists(bucket, key, nullptr), -1);

    // The same through the public object, synchronously and on the pool.
    LvHttpU http;
    http.put_ProxyDomain(U16("127.0.0.1"));
    http.put_ProxyPort(gone.port());
    http.put_S3Ssl(false);
    EXPECT_EQ(http.S3_FileExists(U16("b"), U16("k")), -1);
    std::unique_ptr<LvTaskU> task(http.S3_FileExistsAsync(U16("b"), U16("k")));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->Wait(60000));
    EXPECT_EQ(task->GetResultInt(), -1);
}

}  // namespace
