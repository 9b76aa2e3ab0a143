// Presigned S3 URLs against botocore's generate_presigned_url at the same
// clock (Version 4 and Version 2 query authentication), and the Version 2
// string to sign against python's hmac.
#include <gtest/gtest.h>

#include <ctime>

#include "HttpComponentPeers.h"
#include "util/ClsDateTime.h"

using namespace httptest;

namespace {

// Prints "same" when both URLs have the scheme, host, path and query
// parameters, else both URLs. argv: our URL, signature version, unix time,
// verb, https, bucket, key, lifetime, addressing style.
const char* const kBotocore = R"PY(
import sys, types, datetime as real, urllib.parse as up
import botocore.auth, botocore.session
from botocore.config import Config
ours, version, now, verb, https, bucket, key, lifetime, style = sys.argv[1:]
now, lifetime = int(now), int(lifetime)
class Frozen(real.datetime):
    @classmethod
    def utcnow(cls):
        return real.datetime.utcfromtimestamp(now)
botocore.auth.datetime = types.SimpleNamespace(datetime=Frozen, timedelta=real.timedelta, timezone=real.timezone)
botocore.auth.time = types.SimpleNamespace(time=lambda: now)
client = botocore.session.get_session().create_client(
    's3', region_name='eu-west-3', endpoint_url=('https' if https == '1' else 'http') + '://s3.test.example',
    aws_access_key_id='AKIDEXAMPLE', aws_secret_access_key='wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY',
    config=Config(signature_version=version, s3={'addressing_style': style}))
op = {'GET': 'get_object', 'PUT': 'put_object', 'DELETE': 'delete_object'}[verb]
theirs = client.generate_presigned_url(op, Params={'Bucket': bucket, 'Key': key}, ExpiresIn=lifetime, HttpMethod=verb)
def form(url):
    u = up.urlsplit(url)
    return (u.scheme, u.netloc, u.path, sorted(up.parse_qsl(u.query, keep_blank_values=True)))
print('same' if form(ours) == form(theirs) else 'ours   ' + ours + '\ntheirs ' + theirs)
)PY";

struct DateTime {
    ClsDateTime* dt = ClsDateTime::createNewCls();
    ~DateTime() {
        if (dt) dt->deleteSelf();
    }
};

struct S3Http : Http {
    S3Http() {
        X access("AKIDEXAMPLE"), secret("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"), region("eu-west-3"),
            endpoint("s3.test.example");
        h->put_AwsAccessKey(access);
        h->put_AwsSecretKey(secret);
        h->put_AwsRegion(region);
        h->put_AwsEndpoint(endpoint);
    }
};

TEST(HttpS3Url, Version4EqualsBotocore) {
    TempDir dir;
    dir.write("boto.py", kBotocore);
    const int64_t now = 1767236400;  // 2026-01-01 03:00:00 GMT
    struct Case {
        const char* verb;
        bool https;
        const char* bucket;  // as the caller gives it
        const char* theirs;  // as botocore is given it
        const char* key;
        int lifetime;
        const char* style;
    } cases[] = {
        {"GET", true, "MyBucket", "mybucket", "dir/a b+\xc3\xa9~x.txt", 600, "virtual"},
        {"PUT", false, "uploads", "uploads", "new/file(1).bin", 86400, "virtual"},
        // A dotted bucket goes into the path; leading slashes of the key are dropped.
        {"DELETE", true, "my.bucket", "my.bucket", "//old/x.txt", 60, "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        S3Http h;
        X verb(c.verb), bucket(c.bucket), key(c.key), service("s3"), url;
        LogNull log;
        ASSERT_TRUE(h->s3_GenerateUrlV4(now, verb, c.https, bucket, key, c.lifetime, service, url, log));
        std::string theirsKey = c.key;
        theirsKey.erase(0, theirsKey.find_first_not_of('/'));
        const ToolResult r = runTool("/usr/bin/python3 " + dir.file("boto.py") + " '" + url.getUtf8() + "' s3v4 " +
                                     std::to_string(now) + " " + c.verb + " " + (c.https ? "1" : "0") + " " + c.theirs +
                                     " '" + theirsKey + "' " + std::to_string(c.lifetime) + " " + c.style + " 2>&1");
        EXPECT_EQ(r.out, "same\n");
    }
    // The public forms sign the present moment, whatever skew S3 reported.
    S3Http h;
    h->getLogBase().m_clockSkewSeconds = 7200;
    X bucket("b"), key("k.txt"), service("s3"), url;
    ASSERT_TRUE(h->S3_GenerateUrlV4(false, bucket, key, 300, service, url));
    const std::string u = url.getUtf8();
    EXPECT_EQ(u.rfind("http://b.s3.test.example/k.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&", 0), 0u) << u;
    const std::string date = u.substr(u.find("X-Amz-Date=") + 11, 16);
    char expected[20];
    const time_t t = time(nullptr);
    strftime(expected, sizeof expected, "%Y%m%dT%H", gmtime(&t));
    EXPECT_EQ(date.substr(0, 11), expected) << u;
}

TEST(HttpS3Url, Version2EqualsBotocoreAndTheStringToSign) {
    TempDir dir;
    dir.write("boto.py", kBotocore);
    const int64_t expires = 1700000000;
    S3Http h;
    DateTime expiry;
    ASSERT_TRUE(expiry.dt->SetFromUnixTime64(false, expires));
    X bucket("Photos"), key("dir/x.txt"), url;
    ASSERT_TRUE(h->S3_GenerateUrl(bucket, key, *expiry.dt, url)) << h.log();
    EXPECT_EQ(runTool("/usr/bin/python3 " + dir.file("boto.py") + " '" + url.getUtf8() + "' s3 " +
                      std::to_string(expires - 900) + " GET 1 photos dir/x.txt 900 virtual 2>&1")
                  .out,
              "same\n");

    // A space becomes "+" in the URL and in what is signed.
    X spaced("a b.txt"), mixedCase("MyBucket");
    ASSERT_TRUE(h->S3_GenerateUrl(mixedCase, spaced, *expiry.dt, url));
    const std::string signature = runPython(
        "import base64, hashlib, hmac, urllib.parse\n"
        "m = hmac.new(b'wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY', b'GET\\n\\n\\n1700000000\\n/mybucket/a+b.txt',"
        " hashlib.sha1)\n"
        "print(urllib.parse.quote(base64.b64encode(m.digest()).decode(), safe=''), end='')\n");
    EXPECT_EQ(std::string(url.getUtf8()),
              "https://mybucket.s3.test.example/a+b.txt?AWSAccessKeyId=AKIDEXAMPLE"
              "&Expires=1700000000&Signature=" +
                  signature);

    // Without keys nothing is made.
    Http bare;
    EXPECT_FALSE(bare->S3_GenerateUrl(bucket, key, *expiry.dt, url));
    EXPECT_TRUE(contains(bare.log(), "AwsAccessKey and AwsSecretKey properties must be set.")) << bare.log();
}

}  // namespace
