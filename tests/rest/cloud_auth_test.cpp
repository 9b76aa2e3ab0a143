// The cloud credential components through their C functions: AWS pre-signed
// URLs against the example of the S3 documentation and python3-botocore's
// query signers at a fixed clock; shared access signatures against
// python3-azure-storage's account and blob tokens and python3 hmac for a
// template with unset names and trailing commas; the marketplace request
// signature checked by openssl dgst -verify; the shared-key settings; then
// every member of the four through their C++ wrappers.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "core/XString.h"
#include "lumvek/C_LvAuthAwsU.h"
#include "lumvek/C_LvAuthAzureSASU.h"
#include "lumvek/C_LvAuthAzureStorageU.h"
#include "lumvek/C_LvAuthUtilU.h"
#include "lumvek/LvAuthAwsU.h"
#include "lumvek/LvAuthAzureSASU.h"
#include "lumvek/LvAuthAzureStorageU.h"
#include "lumvek/LvAuthUtilU.h"
#include "lumvek/LvString.h"
#include "rest/ClsAuthAws.h"
#include "rest/ClsAuthUtil.h"
#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "WrapperMembers.h"

using lvtest::U16;
using lvtest::utf8;

namespace {

const char* kAwsAccess = "AKIAIOSFODNN7EXAMPLE";
const char* kAwsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

std::string presigned(ClsAuthAws& aws, const char* when, const char* verb, bool https, const char* domain,
                      const char* path, int seconds, const char* service) {
    XString v, d, p, s, out;
    v.setFromUtf8(verb);
    d.setFromUtf8(domain);
    p.setFromUtf8(path);
    s.setFromUtf8(service);
    lvtest::RecordingLog log;
    EXPECT_TRUE(aws.genPresignedUrlAt(when, v, https, d, p, seconds, s, out, log));
    return out.getUtf8();
}

const char* kBotocore = R"PY(
import datetime, sys
from unittest import mock
from botocore.auth import SigV4QueryAuth, S3SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
ak, sk, when, verb, url, seconds, service, region, s3 = sys.argv[1:10]
req = AWSRequest(method=verb, url=url)
signer = (S3SigV4QueryAuth if s3 == '1' else SigV4QueryAuth)(Credentials(ak, sk), service, region, expires=int(seconds))
fixed = datetime.datetime.strptime(when, '%Y%m%dT%H%M%SZ')
with mock.patch('botocore.auth.datetime') as dt:
    dt.datetime.utcnow.return_value = fixed
    dt.datetime.now.return_value = fixed
    signer.add_auth(req)
print(req.url)
)PY";

// botocore's pre-signed form of our URL (its path as we encoded it) at the
// time our URL names.
std::string botocoreUrl(const TempDir& dir, const std::string& ours, const char* verb, int seconds, const char* service,
                        const char* region) {
    const size_t at = ours.find("X-Amz-Date=") + 11;
    return toolOutput("/usr/bin/python3 " + dir.file("b.py") + " " + kAwsAccess + " " + kAwsSecret + " " +
                      ours.substr(at, 16) + " " + verb + " '" + ours.substr(0, ours.find('?')) + "' " +
                      std::to_string(seconds) + " " + service + " " + region + " 1");
}

// The query parameters of a URL, order ignored.
std::multiset<std::string> queryOf(const std::string& url) {
    std::multiset<std::string> out;
    size_t at = url.find('?');
    while (at != std::string::npos) {
        const size_t next = url.find('&', at + 1);
        out.insert(url.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return out;
}

}  // namespace

TEST(AuthAws, PresignedUrlsEqualTheDocumentedExampleAndBotocore) {
    ClsAuthAws* aws = ClsAuthAws::createNewCls();
    XString ak, sk;
    ak.setFromUtf8(kAwsAccess);
    sk.setFromUtf8(kAwsSecret);
    aws->put_AccessKey(ak);
    aws->put_SecretKey(sk);
    // The pre-signed URL example of the S3 documentation (Signature Version 4).
    const std::string doc =
        presigned(*aws, "20130524T000000Z", "GET", true, "examplebucket.s3.amazonaws.com", "/test.txt", 86400, "s3");
    EXPECT_EQ(doc,
              "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
              "AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-"
              "Expires=86400&X-Amz-SignedHeaders=host&X-Amz-Signature="
              "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");

    TempDir dir;
    ASSERT_TRUE(dir.write("b.py", kBotocore));
    struct Case {
        const char* verb;
        bool https;
        const char* domain;
        const char* path;
        int seconds;
        const char* service;
        const char* region;
    };
    const Case cases[] = {
        {"GET", true, "bucket.s3.eu-west-1.amazonaws.com", "//dir/a file \xc3\xbc.txt", 3600, "s3", "eu-west-1"},
        {"PUT", false, "bucket.s3.amazonaws.com", "already%20encoded/x", 604800, "s3", "us-east-1"},
        {"GET", true, "bucket.s3.amazonaws.com", "", 60, "s3", "us-east-1"},
    };
    for (const Case& c : cases) {
        XString region;
        region.setFromUtf8(c.region);
        aws->put_Region(region);
        const std::string ours =
            presigned(*aws, "20240229T235959Z", c.verb, c.https, c.domain, c.path, c.seconds, c.service);
        EXPECT_EQ(ours.rfind(std::string(c.https ? "https://" : "http://") + c.domain + "/", 0), 0u) << ours;
        const std::string theirs = botocoreUrl(dir, ours, c.verb, c.seconds, c.service, c.region);
        EXPECT_EQ(ours.substr(0, ours.find('?')), theirs.substr(0, theirs.find('?'))) << c.path;
        EXPECT_EQ(queryOf(ours), queryOf(theirs.substr(0, theirs.size() - 1))) << ours << "\n" << theirs;
    }
    aws->decRefCount();
}

TEST(AuthAws, MembersThroughC) {
    LvAuthAwsU* a = LvAuthAwsU_CreateW();
    EXPECT_EQ(utf8(LvAuthAwsU_regionW(a)), "us-east-1");
    EXPECT_EQ(utf8(LvAuthAwsU_serviceNameW(a)), "");
    EXPECT_EQ(LvAuthAwsU_getSignatureVersionW(a), 4);
    for (int v : {0, 1, 2, -3}) {
        LvAuthAwsU_putSignatureVersionW(a, v);
        EXPECT_EQ(LvAuthAwsU_getSignatureVersionW(a), 2);
    }
    for (int v : {3, 4, 7}) {
        LvAuthAwsU_putSignatureVersionW(a, v);
        EXPECT_EQ(LvAuthAwsU_getSignatureVersionW(a), 4);
    }
    LvAuthAwsU_putAccessKeyW(a, U16("  AKID\r\n"));
    EXPECT_EQ(utf8(LvAuthAwsU_accessKeyW(a)), "AKID");
    LvAuthAwsU_putPrecomputedMd5W(a, U16(" md5 "));
    EXPECT_EQ(utf8(LvAuthAwsU_precomputedMd5W(a)), " md5 ");
    const std::string url =
        utf8(LvAuthAwsU_genPresignedUrlW(a, U16("GET"), false, U16("h.example"), U16(""), -5, U16("execute-api")));
    EXPECT_EQ(url.compare(0, 18, "http://h.example/?"), 0) << url;
    EXPECT_NE(url.find("%2Fexecute-api%2Faws4_request&"), std::string::npos);
    EXPECT_NE(url.find("X-Amz-Expires=-5&"), std::string::npos);
    const std::string sig = url.substr(url.rfind("X-Amz-Signature=") + 16);
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(LvAuthAwsU_getLastMethodSuccessW(a));
    LvAuthAwsU_DisposeW(a);
    EXPECT_EQ(LvAuthAwsU_getSignatureVersionW(nullptr), -1);
    EXPECT_EQ(LvAuthAwsU_genPresignedUrlW(nullptr, U16("GET"), true, U16("h"), U16("p"), 1, U16("s3")), nullptr);
}

// Every member through the C++ wrapper: the properties, and pre-signed URLs
// of both forms equal to botocore's at the time they name.
TEST(AuthAws, EveryMemberThroughTheWrapper) {
    using W = LvAuthAwsU;
    const wrappercheck::TextProperty<W> props[] = {
        {"AccessKey", &W::get_AccessKey, &W::accessKey, LvAuthAwsU_accessKeyW, &W::put_AccessKey, kAwsAccess},
        {"SecretKey", &W::get_SecretKey, &W::secretKey, LvAuthAwsU_secretKeyW, &W::put_SecretKey, kAwsSecret},
        {"Region", &W::get_Region, &W::region, LvAuthAwsU_regionW, &W::put_Region, "eu-west-1"},
        {"ServiceName", &W::get_ServiceName, &W::serviceName, LvAuthAwsU_serviceNameW, &W::put_ServiceName, "s3"},
        {"PrecomputedSha256", &W::get_PrecomputedSha256, &W::precomputedSha256, LvAuthAwsU_precomputedSha256W,
         &W::put_PrecomputedSha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"PrecomputedMd5", &W::get_PrecomputedMd5, &W::precomputedMd5, LvAuthAwsU_precomputedMd5W,
         &W::put_PrecomputedMd5, "1B2M2Y8AsgTpgAmY7PhCfg=="},
        {"CanonicalizedResourceV2", &W::get_CanonicalizedResourceV2, &W::canonicalizedResourceV2,
         LvAuthAwsU_canonicalizedResourceV2W, &W::put_CanonicalizedResourceV2, "/bucket/key"},
    };
    W a;
    wrappercheck::putAndReadBack(a, props);
    a.put_LastMethodSuccess(false);
    for (int v : {2, 4}) {
        a.put_SignatureVersion(v);
        EXPECT_EQ(a.get_SignatureVersion(), v);
        EXPECT_EQ(LvAuthAwsU_getSignatureVersionW(&a), v);
    }
    EXPECT_FALSE(a.get_LastMethodSuccess());

    TempDir dir;
    ASSERT_TRUE(dir.write("b.py", kBotocore));
    const char* domain = "bucket.s3.eu-west-1.amazonaws.com";
    std::string filled, ring;
    const wrappercheck::Method<W> calls[] = {
        wrappercheck::filling<W>(
            "GenPresignedUrl",
            [&](W& w, LvString& out) {
                return w.GenPresignedUrl(U16("GET"), true, U16(domain), U16("/dir/a file.txt"), 900, U16("s3"), out);
            },
            true, filled),
        wrappercheck::ringing<W>(
            "genPresignedUrl",
            [&](W& w) { return w.genPresignedUrl(U16("PUT"), false, U16(domain), U16("/k"), 60, U16("s3")); }, true,
            ring),
    };
    wrappercheck::methodResults(a, calls);
    for (const auto& [ours, verb, seconds] :
         {std::tuple<std::string, const char*, int>{filled, "GET", 900}, {ring, "PUT", 60}}) {
        const std::string theirs = botocoreUrl(dir, ours, verb, seconds, "s3", "eu-west-1");
        EXPECT_EQ(ours.substr(0, ours.find('?')), theirs.substr(0, theirs.find('?')));
        EXPECT_EQ(queryOf(ours), queryOf(theirs.substr(0, theirs.size() - 1))) << ours << "\n" << theirs;
    }

    W none(static_cast<ClsAuthAws*>(nullptr));
    wrappercheck::emptyWrapper(none, props);
    EXPECT_EQ(none.get_SignatureVersion(), 0);
    EXPECT_EQ(none.genPresignedUrl(U16("GET"), true, U16(domain), U16("/k"), 60, U16("s3")), nullptr);
}

namespace {

const char* kSasKey = "a2V5IGJ5dGVzIGZvciB0ZXN0aW5nIHRoZSBzaWduYXR1cmUh";

const char* kAzure = R"PY(
import sys
from azure.storage.blob import generate_account_sas, generate_blob_sas, ResourceTypes, AccountSasPermissions, \
    BlobSasPermissions
key = sys.argv[1]
if sys.argv[2] == 'account':
    print(generate_account_sas('acct', key, ResourceTypes(object=True, container=True),
                               AccountSasPermissions(read=True, list=True), '2030-01-01T00:00:00Z',
                               start='2029-12-31T00:00:00Z', protocol='https'))
else:
    print(generate_blob_sas('acct', 'cont', 'dir/blob one.txt', account_key=key,
                            permission=BlobSasPermissions(read=True), expiry='2030-01-01T00:00:00Z',
                            content_type='text/plain'))
)PY";

// base64 of HMAC-SHA256 over the text, percent-encoded, as python3 makes it.
std::string pythonSig(const std::string& keyExpr, const std::string& text) {
    std::string bytes;
    for (char c : text) bytes += c == '\n' ? std::string("\\n") : std::string(1, c);
    return runPython("import base64,hashlib,hmac,urllib.parse\nm=hmac.new(" + keyExpr + ",b'" + bytes +
                     "',hashlib.sha256).digest()\nprint(urllib.parse.quote(base64.b64encode(m).decode(),safe=''))");
}

// A generator driven through its C functions or, with cpp, through the
// C++ members of the same object.
struct Sas {
    LvAuthAzureSASU* h = LvAuthAzureSASU_CreateW();
    bool cpp;
    Sas(const char* key, const char* tmpl, bool viaCpp = false) : cpp(viaCpp) {
        if (cpp) {
            h->put_AccessKey(U16(key));
            h->put_StringToSign(U16(tmpl));
            return;
        }
        LvAuthAzureSASU_putAccessKeyW(h, U16(key));
        LvAuthAzureSASU_putStringToSignW(h, U16(tmpl));
    }
    ~Sas() { LvAuthAzureSASU_DisposeW(h); }
    void token(const char* name, const char* value) {
        EXPECT_TRUE(cpp ? h->SetTokenParam(U16(name), U16(name), U16(value))
                        : LvAuthAzureSASU_SetTokenParamW(h, U16(name), U16(name), U16(value)));
    }
    void plain(const char* name, const char* value) {
        EXPECT_TRUE(cpp ? h->SetNonTokenParam(U16(name), U16(value))
                        : LvAuthAzureSASU_SetNonTokenParamW(h, U16(name), U16(value)));
    }
    bool clear() { return cpp ? h->Clear() : LvAuthAzureSASU_ClearW(h); }
    // Through C++ both forms, which give the same token.
    std::string generate() {
        if (!cpp) return utf8(LvAuthAzureSASU_generateTokenW(h));
        LvString out;
        const bool ok = h->GenerateToken(out);
        EXPECT_EQ(h->get_LastMethodSuccess(), ok);
        EXPECT_EQ(utf8(h->generateToken()), out.getUtf8());
        return out.getUtf8();
    }
};

// The token with "/" written as the python library writes it (the same
// to a server).
std::string slashes(std::string s) {
    for (size_t at; (at = s.find("%2F")) != std::string::npos;) s.replace(at, 3, "/");
    return s;
}

}  // namespace

TEST(AuthAzureSas, TokensEqualAzureStorage) {
    TempDir dir;
    ASSERT_TRUE(dir.write("a.py", kAzure));
    for (bool cpp : {false, true}) {
        Sas s(kSasKey, "accountName,sp,ss,srt,st,se,sip,spr,sv,ses,", cpp);
        s.plain("accountName", "acct");
        s.token("st", "2029-12-31T00:00:00Z");
        s.token("se", "2030-01-01T00:00:00Z");
        s.token("sp", "rl");
        s.token("spr", "https");
        s.token("sv", "2021-12-02");
        s.token("ss", "b");
        s.token("srt", "co");
        EXPECT_EQ(slashes(s.generate()) + "\n",
                  toolOutput("/usr/bin/python3 " + dir.file("a.py") + " " + kSasKey + " account"));
    }
    for (bool cpp : {false, true}) {
        Sas s(kSasKey,
              "sp, st, se, canonicalizedResource, si, sip, spr, sv, sr, snapshot, ses, rscc, rscd, rsce, rscl, rsct",
              cpp);
        s.token("se", "2030-01-01T00:00:00Z");
        s.token("sp", "r");
        s.token("sv", "2021-12-02");
        s.token("sr", "b");
        s.token("rsct", "text/plain");
        s.plain("canonicalizedResource", "/blob/acct/cont/dir/blob one.txt");
        const std::string ours = s.generate();
        EXPECT_NE(ours.find("rsct=text%2Fplain&"), std::string::npos) << ours;
        EXPECT_EQ(slashes(ours) + "\n", toolOutput("/usr/bin/python3 " + dir.file("a.py") + " " + kSasKey + " blob"));
    }
}

TEST(AuthAzureSas, TemplatesRederivedWithPythonHmac) {
    // Unset names, an empty field between two commas, two trailing commas,
    // a value already encoded, and a service bus key used as text.
    struct Case {
        const char* tmpl;
        bool serviceBus;
        const char* stringToSign;
        const char* params;
    };
    const Case cases[] = {
        {" a , unset ,b,,c,,", false, "1\n\n2/x\n\nhttp%3A%2F%2Fh\n\n", "a=1&c=http%3A%2F%2Fh&sig="},
        {"resourceURI,a", true, "https://ns.ServiceBus.windows.net/q\n1",
         "resourceURI=https%3A%2F%2Fns.ServiceBus.windows.net%2Fq&a=1&c=http%3A%2F%2Fh&sig="},
    };
    for (bool cpp : {false, true}) {
        for (const Case& c : cases) {
            Sas s(c.serviceBus ? "plain key text" : kSasKey, c.tmpl, cpp);
            if (c.serviceBus) s.token("resourceURI", "https://ns.ServiceBus.windows.net/q");
            s.token("a", "0");
            s.plain("b", "2/x");
            s.token("c", "http%3A%2F%2Fh");
            s.token("a", "1");  // again: same place, new value
            const std::string token = s.generate();
            const std::string keyExpr =
                c.serviceBus ? "b'plain key text'" : std::string("base64.b64decode('") + kSasKey + "')";
            EXPECT_EQ(token + "\n", c.params + pythonSig(keyExpr, c.stringToSign)) << c.tmpl;
            EXPECT_EQ(token.substr(token.size() - 3), "%3D");
        }
        // After Clear: empty lines, and a token of the signature alone.
        Sas s(kSasKey, "a,b,c", cpp);
        s.token("a", "1");
        EXPECT_TRUE(s.clear());
        EXPECT_EQ(s.generate() + "\n", "sig=" + pythonSig(std::string("base64.b64decode('") + kSasKey + "')", "\n\n"));
        // A key that is not base64 signs nothing.
        Sas bad("not base64!", "a", cpp);
        EXPECT_EQ(bad.generate(), "");
        EXPECT_FALSE(LvAuthAzureSASU_getLastMethodSuccessW(bad.h));
        EXPECT_NE(utf8(LvAuthAzureSASU_lastErrorTextW(bad.h)).find("The access key is not valid base64."),
                  std::string::npos);
    }
    EXPECT_EQ(LvAuthAzureSASU_generateTokenW(nullptr), nullptr);
}

namespace {

// openssl's verdict on the signature of a marketplace answer over the
// signed lines and the answer's timestamp (k.pem's public half in pub.pem).
std::string opensslVerdict(TempDir& dir, const std::string& json, const std::string& lines) {
    const std::string sigField = "\"signature\": \"", timeField = "\"timestamp\": \"";
    const size_t sig = json.find(sigField) + sigField.size(), time = json.find(timeField) + timeField.size();
    if (!dir.write("data.txt", lines + json.substr(time, json.find('"', time) - time) + "\n") ||
        !dir.write("sig.b64", json.substr(sig, json.find('"', sig) - sig) + "\n"))
        return "not written";
    return toolOutput("openssl base64 -d -A -in " + dir.file("sig.b64") + " -out " + dir.file("sig.bin") +
                      " && openssl dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " + dir.file("sig.bin") +
                      " " + dir.file("data.txt"));
}

}  // namespace

TEST(AuthUtil, MarketplaceSignatureVerifiedByOpenssl) {
    TempDir dir;
    ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.file("k.pem") +
                      " 2>/dev/null && openssl pkey -in " + dir.file("k.pem") + " -pubout -out " + dir.file("pub.pem"))
                  .status,
              0);
    ClsAuthUtil* util = ClsAuthUtil::createNewCls();
    XString url, consumer, key, method, out, out2;
    url.setFromUtf8(" https://marketplace.example/v3/items?limit=2\t");
    consumer.setFromUtf8("\r\nconsumer-id-1 ");
    key.setFromUtf8(dir.read("k.pem").c_str());
    method.setFromUtf8(" GET ");
    lvtest::RecordingLog log;
    ASSERT_TRUE(util->walmartSignatureAt(1700000000, url, consumer, key, method, out, log)) << log.all();
    ASSERT_TRUE(util->walmartSignatureAt(1700000000, url, consumer, key, method, out2, log));
    const std::string json = out.getUtf8();
    const std::string prefix = "{ \"signature\": \"";
    ASSERT_EQ(json.compare(0, prefix.size(), prefix), 0) << json;
    const size_t sigEnd = json.find('"', prefix.size());
    const std::string id = json.substr(json.size() - 19, 16);
    EXPECT_EQ(json.substr(sigEnd), "\", \"timestamp\": \"1700000000000\", \"correlation_id\": \"" + id + "\" }");
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The same signature, another correlation id.
    const std::string json2 = out2.getUtf8();
    EXPECT_EQ(json2.substr(0, sigEnd), json.substr(0, sigEnd));
    EXPECT_NE(json2.substr(json2.size() - 19), json.substr(json.size() - 19));
    const std::string lines = "consumer-id-1\nhttps://marketplace.example/v3/items?limit=2\nGET\n";
    EXPECT_EQ(opensslVerdict(dir, json, lines), "Verified OK\n");

    // Through C: a text that is no key.
    LvAuthUtilU* c = LvAuthUtilU_CreateW();
    EXPECT_EQ(LvAuthUtilU_walmartSignatureW(c, U16("u"), U16("c"), U16("not a key"), U16("GET")), nullptr);
    EXPECT_NE(utf8(LvAuthUtilU_lastErrorTextW(c)).find("Invalid private key."), std::string::npos);
    EXPECT_FALSE(LvAuthUtilU_getLastMethodSuccessW(c));
    LvAuthUtilU_DisposeW(c);
    util->decRefCount();

    // Through the C++ wrapper, both forms, signed now.
    using W = LvAuthUtilU;
    const std::string pem = dir.read("k.pem");
    const U16 u(url.getUtf8()), who(consumer.getUtf8()), k(pem), bad("not a key");
    std::string filled, ring, failed;
    const wrappercheck::Method<W> calls[] = {
        wrappercheck::filling<W>(
            "WalmartSignature", [&](W& w, LvString& out) { return w.WalmartSignature(u, who, k, U16(" GET "), out); },
            true, filled),
        wrappercheck::ringing<W>(
            "walmartSignature", [&](W& w) { return w.walmartSignature(u, who, k, U16("GET")); }, true, ring),
        wrappercheck::filling<W>(
            "WalmartSignature", [&](W& w, LvString& out) { return w.WalmartSignature(u, who, bad, U16("GET"), out); },
            false, failed),
        wrappercheck::ringing<W>(
            "walmartSignature", [&](W& w) { return w.walmartSignature(u, who, bad, U16("GET")); }, false, failed),
    };
    W w;
    wrappercheck::methodResults(w, calls);
    EXPECT_EQ(opensslVerdict(dir, filled, lines), "Verified OK\n") << filled;
    EXPECT_EQ(opensslVerdict(dir, ring, lines), "Verified OK\n") << ring;
    W none(static_cast<ClsAuthUtil*>(nullptr));
    EXPECT_EQ(none.walmartSignature(U16("u"), U16("c"), U16(pem), U16("GET")), nullptr);
    wrappercheck::noComponent(none);
}

TEST(AuthAzureStorage, SettingsStoredAsGiven) {
    LvAuthAzureStorageU* a = LvAuthAzureStorageU_CreateW();
    EXPECT_EQ(utf8(LvAuthAzureStorageU_xMsVersionW(a)), "2014-02-14");
    EXPECT_EQ(utf8(LvAuthAzureStorageU_schemeW(a)), "");
    LvAuthAzureStorageU_putSchemeW(a, U16("sharedkeylite"));
    LvAuthAzureStorageU_putServiceW(a, U16("Blob"));
    LvAuthAzureStorageU_putAccountW(a, U16("acct"));
    LvAuthAzureStorageU_putAccessKeyW(a, U16(" a2V5 "));
    LvAuthAzureStorageU_putXMsVersionW(a, U16(""));
    EXPECT_EQ(utf8(LvAuthAzureStorageU_schemeW(a)), "sharedkeylite");
    EXPECT_EQ(utf8(LvAuthAzureStorageU_serviceW(a)), "Blob");
    EXPECT_EQ(utf8(LvAuthAzureStorageU_accountW(a)), "acct");
    EXPECT_EQ(utf8(LvAuthAzureStorageU_accessKeyW(a)), " a2V5 ");
    EXPECT_EQ(utf8(LvAuthAzureStorageU_xMsVersionW(a)), "");
    LvAuthAzureStorageU_DisposeW(a);
    EXPECT_EQ(LvAuthAzureStorageU_schemeW(nullptr), nullptr);
}

// Every member through the C++ wrapper; a new one reads the default version.
TEST(AuthAzureStorage, EveryMemberThroughTheWrapper) {
    using W = LvAuthAzureStorageU;
    const wrappercheck::TextProperty<W> props[] = {
        {"AccessKey", &W::get_AccessKey, &W::accessKey, LvAuthAzureStorageU_accessKeyW, &W::put_AccessKey, kSasKey},
        {"Account", &W::get_Account, &W::account, LvAuthAzureStorageU_accountW, &W::put_Account, "acct"},
        {"Scheme", &W::get_Scheme, &W::scheme, LvAuthAzureStorageU_schemeW, &W::put_Scheme, "SharedKeyLite"},
        {"Service", &W::get_Service, &W::service, LvAuthAzureStorageU_serviceW, &W::put_Service, "queue"},
        {"XMsVersion", &W::get_XMsVersion, &W::xMsVersion, LvAuthAzureStorageU_xMsVersionW, &W::put_XMsVersion,
         "2021-12-02"},
    };
    W a;
    EXPECT_EQ(utf8(a.xMsVersion()), "2014-02-14");
    wrappercheck::putAndReadBack(a, props);
    W none(static_cast<ClsAuthAzureStorage*>(nullptr));
    wrappercheck::emptyWrapper(none, props);
}

// The generator's two properties through the C++ wrapper (its methods run
// through it in the tests above).
TEST(AuthAzureSas, PropertiesThroughTheWrapper) {
    using W = LvAuthAzureSASU;
    const wrappercheck::TextProperty<W> props[] = {
        {"AccessKey", &W::get_AccessKey, &W::accessKey, LvAuthAzureSASU_accessKeyW, &W::put_AccessKey, kSasKey},
        {"StringToSign", &W::get_StringToSign, &W::stringToSign, LvAuthAzureSASU_stringToSignW, &W::put_StringToSign,
         "sp,se,sv"},
    };
    W a;
    wrappercheck::putAndReadBack(a, props);
    W none(static_cast<ClsAuthAzureSAS*>(nullptr));
    wrappercheck::emptyWrapper(none, props);
    EXPECT_FALSE(none.SetTokenParam(U16("a"), U16("a"), U16("1")));
    EXPECT_FALSE(none.Clear());
    EXPECT_EQ(none.generateToken(), nullptr);
}

namespace {

// Answers 200 "valid" to a GET whose pre-signed query botocore signs the
// same way for the request's own URL and time, 403 otherwise.
const char* kPresignedServer = R"PY(
import datetime, http.server, os, sys, urllib.parse
from unittest import mock
from botocore.auth import S3SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
ak, sk, out = sys.argv[1:4]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path, _, query = self.path.partition('?')
        q = dict(urllib.parse.parse_qsl(query))
        req = AWSRequest(method='GET', url='http://' + self.headers['Host'] + path)
        signer = S3SigV4QueryAuth(Credentials(ak, sk), 's3', q['X-Amz-Credential'].split('/')[2],
                                  expires=int(q['X-Amz-Expires']))
        fixed = datetime.datetime.strptime(q['X-Amz-Date'], '%Y%m%dT%H%M%SZ')
        with mock.patch('botocore.auth.datetime') as dt:
            dt.datetime.utcnow.return_value = fixed
            signer.add_auth(req)
        want = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(req.url).query))['X-Amz-Signature']
        ok = want == q.get('X-Amz-Signature')
        body = b'valid' if ok else b'invalid'
        self.send_response(200 if ok else 403)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
with open(out + '.tmp', 'w') as f:
    f.write(str(s.server_address[1]))
os.rename(out + '.tmp', out)
s.serve_forever()
)PY";

}  // namespace

TEST(AuthAws, PresignedUrlAcceptedWhenFetchedWithCurl) {
    TempDir dir;
    ASSERT_TRUE(dir.write("s.py", kPresignedServer));
    BackgroundProcess server("exec /usr/bin/python3 " + dir.file("s.py") + " " + kAwsAccess + " " + kAwsSecret + " " +
                             dir.file("port"));
    const std::string port = waitForFile(dir, "port", 20000);
    ASSERT_FALSE(port.empty());
    LvAuthAwsU* a = LvAuthAwsU_CreateW();
    LvAuthAwsU_putAccessKeyW(a, U16(kAwsAccess));
    LvAuthAwsU_putSecretKeyW(a, U16(kAwsSecret));
    LvAuthAwsU_putRegionW(a, U16("eu-central-1"));
    for (const char* path : {"/bucket/key with space.txt", "/b/\xc3\xbc/x"}) {
        const std::string url = utf8(
            LvAuthAwsU_genPresignedUrlW(a, U16("GET"), false, U16("127.0.0.1:" + port), U16(path), 300, U16("s3")));
        EXPECT_EQ(toolOutput("curl -s '" + url + "'"), "valid") << url;
        // One changed byte of the signature is refused.
        std::string bad = url;
        bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';
        EXPECT_EQ(toolOutput("curl -s '" + bad + "'"), "invalid");
    }
    LvAuthAwsU_DisposeW(a);
}
