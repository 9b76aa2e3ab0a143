// Request authorisation: Basic, AWS Version 4 re-signed by python3-botocore,
// Azure Storage SharedKey and SharedKeyLite recomputed with
// python3-azure-storage's policy and python3 hmac, shared access
// signatures, attaching and detaching between requests, and verbose logs
// that keep every scheme's credentials out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "OAuthlibCheck.h"
#include "../support/RecordingLog.h"
#include "RestBodyPeer.h"
#include "rest/ClsOAuth1.h"
#include "rest/ClsAuthAws.h"
#include "rest/ClsAuthAzureSAS.h"
#include "rest/ClsAuthAzureStorage.h"
#include "rest/ClsOAuth2.h"

using namespace restbody;

namespace {

std::string field(const std::string& head, const std::string& name) {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
}

std::string send(Rest& r, const char* verb, const char* path, const char* body) {
    r.string(verb, path, body);
    return r.debugCapture();
}

// The captured request (file argv[1]) as a botocore request, with its
// fields in list order and by name.
const char* kCapturedRequest = R"PY(
import datetime, sys
from unittest import mock
from botocore.auth import HmacV1Auth, SigV4Auth, S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
raw = open(sys.argv[1], 'rb').read()
head, body = raw.split(b'\r\n\r\n', 1)
lines = head.decode().split('\r\n')
verb, target, _ = lines[0].split(' ')
fields = [l.split(': ', 1) for l in lines[1:]]
h = {k: v for k, v in fields}
req = AWSRequest(method=verb, url='https://' + h['Host'] + target, data=body)
)PY";

// botocore signs the captured request again at its x-amz-date, over the
// fields our value names, and prints its Authorization value.
const char* kBotocoreV4 = R"PY(
signed = h['Authorization'].split('SignedHeaders=')[1].split(',')[0].split(';')
for k, v in fields:
    if k.lower() in signed and k.lower() != 'x-amz-date':
        req.headers[k] = v
signer = (S3SigV4Auth if sys.argv[2] == 's3' else SigV4Auth)(Credentials(sys.argv[3], sys.argv[4]), sys.argv[2], sys.argv[5])
fixed = datetime.datetime.strptime(h['x-amz-date'], '%Y%m%dT%H%M%SZ')
with mock.patch('botocore.auth.datetime') as dt:
    dt.datetime.utcnow.return_value = fixed
    dt.datetime.now.return_value = fixed
    signer.add_auth(req)
# The signed payload hash is the body's.
import hashlib
if h['x-amz-content-sha256'] != hashlib.sha256(body).hexdigest():
    print('payload hash differs')
# botocore writes ", " between the three parts, we write ","; both are valid.
print(req.headers['Authorization'].replace(', ', ','))
)PY";

// Recomputes the Authorization value of each captured request (argv: key,
// account, then file, scheme and service per request). SharedKey for Blob,
// Queue and File is python3-azure-storage's SharedKeyCredentialPolicy; the
// other forms lay out the same policy's canonical pieces with python3 hmac,
// the Lite resource keeping only "comp". A repeated x-ms- field is handed
// over with its first value, which both copies sign (the policy alone would
// take the last).
const char* kAzureSharedKey = R"PY(
import base64, hashlib, hmac, sys, urllib.parse
from azure.core.pipeline import PipelineContext, PipelineRequest
from azure.core.pipeline.transport import HttpRequest
from azure.storage.blob._shared.authentication import SharedKeyCredentialPolicy

class Fields(list):
    def items(self):
        return list(self)
    def __setitem__(self, k, v):
        if isinstance(k, str):
            self.append((k, v))
        else:
            list.__setitem__(self, k, v)

key, account = sys.argv[1:3]
policy = SharedKeyCredentialPolicy(account, key)
args = sys.argv[3:]
for at in range(0, len(args), 3):
    name, scheme, service = args[at:at + 3]
    head = open(name, 'rb').read().split(b'\r\n\r\n', 1)[0].decode()
    lines = head.split('\r\n')
    verb, target, _ = lines[0].split(' ')
    first = {}
    fields = Fields()
    for l in lines[1:]:
        k, v = l.split(': ', 1)
        first.setdefault(k.lower(), v)
        fields.append((k, first[k.lower()] if k.lower().startswith('x-ms-') else v))
    http = HttpRequest(verb, 'http://' + account + '.example' + target)
    http.headers = fields
    req = PipelineRequest(http, PipelineContext(None))
    h = lambda n: first.get(n, '')
    full = policy._get_canonicalized_resource(req) + policy._get_canonicalized_resource_query(req)
    blobQueueFile = service.lower() in ('blob', 'queue', 'file')
    if scheme.lower() == 'sharedkey' and blobQueueFile:
        policy.on_request(req)
        print(fields[-1][1])
        continue
    if scheme.lower() == 'sharedkey':
        sts = '\n'.join([verb, h('content-md5'), h('content-type'), h('date').strip() or h('x-ms-date')]) + '\n' + full
    else:
        comp = [v for k, v in urllib.parse.parse_qsl(target.partition('?')[2]) if k.lower() == 'comp' and v]
        lite = policy._get_canonicalized_resource(req) + ('?comp=' + comp[0] if comp else '')
        if blobQueueFile:
            sts = '\n'.join([verb, h('content-md5'), h('content-type'), h('date')]) + '\n' + \
                policy._get_canonicalized_headers(req) + lite
        else:
            sts = h('x-ms-date') + '\n' + lite
    mac = hmac.new(base64.b64decode(key), sts.encode(), hashlib.sha256).digest()
    print(scheme + ' ' + account + ':' + base64.b64encode(mac).decode())
)PY";

const char* kAwsAccess = "AKIAIOSFODNN7EXAMPLE";
const char* kAwsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const char* kAzureKey = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

ClsAuthAzureStorage* sharedKeyProvider() {
    ClsAuthAzureStorage* az = ClsAuthAzureStorage::createNewCls();
    X account("acct"), key(kAzureKey), scheme("SharedKey"), service("Blob");
    az->put_Account(account);
    az->put_AccessKey(key);
    az->put_Scheme(scheme);
    az->put_Service(service);
    return az;
}

ClsAuthAzureSAS* sasProvider() {
    ClsAuthAzureSAS* sas = ClsAuthAzureSAS::createNewCls();
    X key(kAzureKey), tmpl("sr=uri,se=expiry"), n("uri"), v("https://x.example/q");
    sas->put_AccessKey(key);
    sas->put_StringToSign(tmpl);
    sas->SetNonTokenParam(n, v);
    return sas;
}

}  // namespace

TEST(RestAuth, BasicSentOnlyWhereAllowedAndClearedByClearAuth) {
    Rest r;
    r.rest->put_DebugMode(true);
    X user("ann");
    X pass("p\xC3\xA4ss:w");
    r.rest->SetAuthBasic(user, pass);
    const std::string head = send(r, "GET", "/a", "");
    // base64 of "ann:päss:w" in UTF-8, as python3 makes it.
    EXPECT_EQ(
        field(head, "Authorization"),
        "Basic " + runPython("import base64;print(base64.b64encode('ann:p\\u00e4ss:w'.encode()).decode(),end='')"));
    XString seen;
    r.rest->get_Authorization(seen);
    EXPECT_EQ(seen.getUtf8(), field(head, "Authorization"));
    r.rest->ClearAuth();
    EXPECT_EQ(field(send(r, "GET", "/a", ""), "Authorization"), "");
}

// One HTTP request on the host given: its head is kept in a file and
// answered with an empty 200.
const char* kHeadKeeper = R"PY(
import os, socket, sys
out, host = sys.argv[1], sys.argv[2]
s = socket.socket()
s.bind((host, 0))
s.listen(1)
open(out + '.tmp', 'w').write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
c, _ = s.accept()
d = b''
while b'\r\n\r\n' not in d:
    d += c.recv(65536)
open(out + '.head.tmp', 'wb').write(d)
os.rename(out + '.head.tmp', out + '.head')
c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n')
c.close()
)PY";

struct HeadKeeper {
    TempDir dir;
    std::unique_ptr<BackgroundProcess> server;
    int port = 0;
    explicit HeadKeeper(const char* host) {
        dir.write("keeper.py", kHeadKeeper);
        server.reset(new BackgroundProcess("exec /usr/bin/python3 " + dir.file("keeper.py") + " " + dir.file("port") +
                                           " " + host));
        const std::string p = waitForFile(dir, "port");
        port = p.empty() ? 0 : std::stoi(p);
    }
    std::string head() { return waitForFile(dir, "port.head"); }
};

TEST(RestAuth, BasicRefusedOverPlainTcpToANonLocalHost) {
    // 127.0.0.2 is outside the local names the rule allows.
    HeadKeeper keeper("127.0.0.2");
    ASSERT_NE(keeper.port, 0);
    Rest r;
    X host("127.0.0.2");
    ASSERT_TRUE(r.rest->Connect(host, keeper.port, false, false, nullptr));
    X user("ann");
    X pass("secret");
    r.rest->SetAuthBasic(user, pass);
    r.string("GET", "/a", "");
    const std::string head = keeper.head();
    EXPECT_NE(head.find("GET /a HTTP/1.1"), std::string::npos);
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    EXPECT_NE(r.errors().find("disallows using Basic authentication"), std::string::npos);
}

TEST(RestAuth, AwsV4RequestsResignedByBotocore) {
    TempDir dir;
    dir.write("v4.py", std::string(kCapturedRequest) + kBotocoreV4);
    ClsAuthAws* aws = ClsAuthAws::createNewCls();
    X ak(kAwsAccess), sk(kAwsSecret), region("eu-west-1");
    aws->put_AccessKey(ak);
    aws->put_SecretKey(sk);
    aws->put_Region(region);
    struct Case {
        const char* service;
        const char* host;
        const char* verb;
        const char* path;
        const char* body;
    } cases[] = {
        {"s3", "bucket.s3.eu-west-1.amazonaws.com", "PUT", "/dir/a%20b.txt?x-id=PutObject", "hello world"},
        {"s3", "bucket.s3.eu-west-1.amazonaws.com", "GET", "/?list-type=2&prefix=a%2Fb", ""},
        {"execute-api", "abc.execute-api.eu-west-1.amazonaws.com", "POST", "/prod/items?b=2&a=1", "{\"k\":1}"},
        // Sent encoded: a raw space for S3, any byte outside the unreserved
        // set for other services.
        {"s3", "bucket.s3.eu-west-1.amazonaws.com", "PUT", "/dir/a b.txt", "x"},
        {"execute-api", "abc.execute-api.eu-west-1.amazonaws.com", "GET", "/prod/it ems;v=1/caf\xc3\xa9?b=2", ""},
    };
    for (const Case& c : cases) {
        X service(c.service);
        aws->put_ServiceName(service);
        Rest r;
        r.rest->put_DebugMode(true);
        r.rest->SetAuthAws(*aws);
        X host(c.host);
        r.rest->put_Host(host);
        const std::string cap = send(r, c.verb, c.path, c.body);
        dir.write("req", cap);
        const std::string theirs = toolOutput("/usr/bin/python3 " + dir.file("v4.py") + " " + dir.file("req") + " " +
                                              c.service + " " + kAwsAccess + " " + kAwsSecret + " eu-west-1");
        EXPECT_EQ(field(cap, "Authorization") + "\n", theirs) << cap;
        const std::string line = cap.substr(0, cap.find("\r\n"));
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 2) << line;
        if (std::string(c.path).find(';') != std::string::npos)
            EXPECT_EQ(line, "GET /prod/it%20ems%3Bv%3D1/caf%C3%A9?b=2 HTTP/1.1");
    }

    // A stream body signs the precomputed SHA-256 it is given (here with
    // the line end sha256sum leaves, which must not be signed).
    const std::string content(70000, 'q');
    X precomputed(toolOutput("printf '%70000s' | tr ' ' q | sha256sum | cut -c1-64").c_str());
    aws->put_PrecomputedSha256(precomputed);
    X s3("s3");
    aws->put_ServiceName(s3);
    Rest r;
    r.rest->put_DebugMode(true);
    r.rest->SetAuthAws(*aws);
    X host("bucket.s3.eu-west-1.amazonaws.com");
    r.rest->put_Host(host);
    ClsStream* stream = fileStream(dir, "body", content);
    r.stream("/big.bin", *stream);
    stream->decRefCount();
    const std::string cap = r.debugCapture();
    dir.write("req", cap);
    EXPECT_EQ(field(cap, "Authorization") + "\n",
              toolOutput("/usr/bin/python3 " + dir.file("v4.py") + " " + dir.file("req") + " s3 " + kAwsAccess + " " +
                         kAwsSecret + " eu-west-1"))
        << cap.substr(0, cap.find("\r\n\r\n"));
    aws->decRefCount();
}

// Version 2 as botocore's HmacV1Auth signs it, with the body's MD5.
const char* kBotocoreV2 = R"PY(
for k, v in fields:
    if k != 'Authorization':
        req.headers[k] = v
# botocore writes its own Date: it is given ours.
with mock.patch('botocore.auth.formatdate', return_value=h['Date']):
    HmacV1Auth(Credentials(sys.argv[2], sys.argv[3])).add_auth(req)
print(req.headers['Authorization'])
)PY";

TEST(RestAuth, AwsV2ResignedByBotocoreAndHostChecks) {
    TempDir dir;
    dir.write("v2.py", std::string(kCapturedRequest) + kBotocoreV2);
    ClsAuthAws* aws = ClsAuthAws::createNewCls();
    X ak(kAwsAccess), sk(kAwsSecret), res("/bucket/key.txt"), s3("s3");
    aws->put_AccessKey(ak);
    aws->put_SecretKey(sk);
    aws->put_SignatureVersion(2);
    aws->put_CanonicalizedResourceV2(res);
    aws->put_ServiceName(s3);
    Rest r;
    r.rest->put_DebugMode(true);
    r.rest->SetAuthAws(*aws);
    X host("s3.amazonaws.com");
    r.rest->put_Host(host);
    r.header("Content-Type", "text/plain");
    r.header("x-amz-meta-colour", "blue");
    const std::string cap = send(r, "PUT", "/bucket/key.txt", "some bytes");
    EXPECT_EQ(
        field(cap, "Content-MD5"),
        runPython(
            "import base64,hashlib;print(base64.b64encode(hashlib.md5(b'some bytes').digest()).decode(),end='')"));
    dir.write("req", cap);
    EXPECT_EQ(field(cap, "Authorization") + "\n", toolOutput("/usr/bin/python3 " + dir.file("v2.py") + " " +
                                                             dir.file("req") + " " + kAwsAccess + " " + kAwsSecret))
        << cap;

    // Replaced by another object, the next request signs with that one.
    ClsAuthAws* other = ClsAuthAws::createNewCls();
    X ak2("AKIDOTHER"), sk2("othersecret");
    other->put_AccessKey(ak2);
    other->put_SecretKey(sk2);
    other->put_SignatureVersion(2);
    other->put_CanonicalizedResourceV2(res);
    r.rest->SetAuthAws(*other);
    EXPECT_EQ(field(send(r, "PUT", "/key.txt", "x"), "Authorization").rfind("AWS AKIDOTHER:", 0), 0u);
    other->decRefCount();
    aws->decRefCount();

    // The host checks (run at Connect and attaching, here called directly:
    // no name outside loopback is looked up): service and region corrected;
    // a dualstack host keeps the region.
    struct Case {
        const char* host;
        const char* service;
        const char* region;
    } cases[] = {{"dynamodb.eu-west-2.amazonaws.com", "dynamodb", "eu-west-2"},
                 {"s3.dualstack.ap-south-1.amazonaws.com", "s3", "us-west-1"}};
    for (const Case& c : cases) {
        ClsAuthAws* a = ClsAuthAws::createNewCls();
        X svc("s3"), reg("us-west-1");
        a->put_ServiceName(svc);
        a->put_Region(reg);
        Rest d;
        d.rest->SetAuthAws(*a);
        StringBuffer h(c.host);
        lvtest::RecordingLog log;
        d.rest->validateAwsService(h, log);
        d.rest->validateAwsRegion(h, log);
        XString got;
        a->get_ServiceName(got);
        EXPECT_STREQ(got.getUtf8(), c.service) << c.host;
        a->get_Region(got);
        EXPECT_STREQ(got.getUtf8(), c.region) << c.host;
        a->decRefCount();
    }
}

TEST(RestAuth, AzureSharedKeyAndLiteRecomputed) {
    TempDir dir;
    dir.write("sk.py", kAzureSharedKey);
    struct Case {
        const char* scheme;
        const char* service;
        const char* verb;
        const char* path;
        const char* body;
        const char* fields;  // "name: value" lines; a name given twice is sent twice
    };
    const Case cases[] = {
        {"SharedKey", "Blob", "PUT", "/c/b.txt", "some text",
         "x-ms-date: NOW\nContent-Type: text/plain\nx-ms-blob-type: BlockBlob"},
        {"SharedKey", "Blob", "GET", "/c?restype=container&comp=list&prefix=a%2Fb%20c&marker=", "", ""},
        {"SharedKey", "Queue", "GET", "/q/messages?numofmessages=2&peekonly=true", "",
         "x-ms-meta-b: two\nx-ms-client-request-id: r1\nx-ms-meta-b: other\nx-ms-meta-a: one"},
        {"SharedKey", "File", "PUT", "/share/dir/a%20b.txt?comp=range", "bytes",
         "x-ms-range: bytes=0-4\nx-ms-write: update"},
        {"SharedKey", "Table", "GET", "/tbl()?$filter=a%20eq%201&comp=x", "", "Content-Type: application/json"},
        {"SharedKeyLite", "Blob", "GET", "/c/b?restype=container&comp=list", "",
         "x-ms-meta-b: two\nx-ms-meta-b: again\nContent-Type: text/plain"},
        {"SharedKeyLite", "Queue", "PUT", "/q/messages?visibilitytimeout=30", "<m/>", ""},
        {"SharedKeyLite", "Table", "GET", "/Tables?comp=acl&x=1", "", "x-ms-date: NOW"},
    };
    std::string args;
    std::string expected;
    int n = 0;
    for (const Case& c : cases) {
        ClsAuthAzureStorage* az = ClsAuthAzureStorage::createNewCls();
        X account("acct"), key(kAzureKey), scheme(c.scheme), service(c.service);
        az->put_Account(account);
        az->put_AccessKey(key);
        az->put_Scheme(scheme);
        az->put_Service(service);
        Rest r;
        r.rest->put_DebugMode(true);
        r.rest->SetAuthAzureStorage(*az);
        az->decRefCount();
        lvtest::RecordingLog log;
        std::set<std::string> given;
        std::istringstream lines(c.fields);
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(": ")), value = line.substr(name.size() + 2);
            if (given.insert(name).second)
                r.header(name.c_str(), value.c_str());
            else
                r.rest->addHeader(name.c_str(), value.c_str(), true, log);
        }
        const std::string cap = send(r, c.verb, c.path, c.body);
        lines = std::istringstream(c.fields);
        for (std::string line; std::getline(lines, line);)
            if (line.find("NOW") == std::string::npos) {
                EXPECT_NE(cap.find("\r\n" + line + "\r\n"), std::string::npos) << line;
            }
        const std::string date = field(cap, "x-ms-date");
        EXPECT_EQ(date.size(), 29u) << date;
        EXPECT_EQ(date.substr(date.size() - 4), " GMT") << date;
        EXPECT_EQ(field(cap, "x-ms-version"), "2014-02-14");
        const std::string name = "req" + std::to_string(n++);
        dir.write(name, cap);
        args += " " + dir.file(name) + " " + c.scheme + " " + c.service;
        expected += field(cap, "Authorization") + "\n";
    }
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("sk.py") + " " + kAzureKey + " acct" + args), expected);
}

TEST(RestAuth, AzureSharedKeyFailuresAndSasSent) {
    ClsAuthAzureStorage* az = ClsAuthAzureStorage::createNewCls();
    X account("acct"), scheme("SharedKey"), service("Blob");
    az->put_Account(account);
    az->put_Scheme(scheme);
    az->put_Service(service);
    Rest r;
    r.rest->put_DebugMode(true);
    r.rest->SetAuthAzureStorage(*az);
    // An empty key fails the request.
    r.string("GET", "/c", "");
    EXPECT_NE(r.errors().find("No Azure storage access key."), std::string::npos);

    // Detached, the next request goes unsigned; a SAS provider then signs.
    r.rest->ClearAuth();
    EXPECT_EQ(field(send(r, "GET", "/c", ""), "Authorization"), "");
    ClsAuthAzureSAS* sas = sasProvider();
    r.rest->SetAuthAzureSas(*sas);
    EXPECT_EQ(field(send(r, "GET", "/c", ""), "Authorization").rfind("SharedAccessSignature ", 0), 0u);
    sas->decRefCount();
    az->decRefCount();
}

TEST(RestAuth, OAuth1RequestsAcceptedByOauthlib) {
    using namespace oauthcheck;
    TempDir dir;
    dir.write("v.py", kVerifier);
    ClsOAuth1* o = ClsOAuth1::createNewCls();
    o->m_params.m_consumerKey.setString(kConsumerKey);
    o->m_params.m_consumerSecret.setString(kConsumerSecret);
    o->m_params.m_token.setString(kToken);
    o->m_params.m_tokenSecret.setString(kTokenSecret);
    for (bool inQuery : {false, true}) {
        HeadKeeper keeper("127.0.0.1");
        ASSERT_NE(keeper.port, 0);
        Rest r;
        ASSERT_TRUE(r.connect(keeper.port));
        r.rest->put_AllowHeaderFolding(true);
        r.rest->SetAuthOAuth1(*o, inQuery);
        EXPECT_FALSE(r.rest->get_AllowHeaderFolding());
        X n("q"), v("a b/ü"), stale("oauth_nonce"), old("left-from-before");
        r.rest->AddQueryParam(n, v);
        if (inQuery) r.rest->AddQueryParam(stale, old);
        r.string("GET", "/photos?size=original", "");
        const std::string head = keeper.head();
        const std::string target = head.substr(4, head.find(' ', 4) - 4);
        const std::string url = "http://127.0.0.1:" + std::to_string(keeper.port) + target;
        EXPECT_EQ(verify(dir, url, "GET", field(head, "Authorization")), "valid\n") << head;
        EXPECT_EQ(head.find("left-from-before"), std::string::npos);
        EXPECT_EQ(field(head, "Authorization").empty(), inQuery);
    }
    o->decRefCount();
}

TEST(RestAuth, MwsSignatureRederivedWithPythonHmac) {
    Rest r;
    r.rest->put_DebugMode(true);
    X a("AWSAccessKeyId"), av("AKIAEXAMPLE"), b("Action"), bv("ListOrders"), c("CreatedAfter"),
        cv("2026-01-01T00:00:00Z"), d("Marketplace.Id"), dv("a b,c");
    r.rest->AddQueryParam(b, bv);
    r.rest->AddQueryParam(a, av);
    r.rest->AddQueryParam(d, dv);
    r.rest->AddQueryParam(c, cv);
    X verb("POST"), path("/Orders/2013-09-01"), domain("mws.amazonservices.com"), secret("s3cr\xC3\xA9t");
    ASSERT_TRUE(r.rest->AddMwsSignature(verb, path, domain, secret));
    ASSERT_TRUE(r.rest->AddMwsSignature(verb, path, domain, secret));  // once more: one of each stays
    const std::string cap = send(r, "POST", "/Orders/2013-09-01", "");
    const std::string target = cap.substr(5, cap.find(' ', 5) - 5);
    const std::string query = target.substr(target.find('?') + 1);
    // python3 re-derives the signature from the query as sent.
    const std::string check = runPython(
        "import base64,hashlib,hmac,urllib.parse\n"
        "q=urllib.parse.parse_qsl('" +
        query +
        "',keep_blank_values=True)\n"
        "names=[k for k,v in q]\n"
        "sig=dict(q).pop('Signature')\n"
        "p=sorted((k,v) for k,v in q if k!='Signature')\n"
        "enc=lambda s:urllib.parse.quote(s,safe='-_.~')\n"
        "s='POST\\nmws.amazonservices.com\\n/Orders/2013-09-01\\n'+'&'.join(enc(k)+'='+enc(v) for k,v in p)\n"
        "m=base64.b64encode(hmac.new('s3cr\\u00e9t'.encode(),s.encode(),hashlib.sha256).digest()).decode()\n"
        "print(names.count('Timestamp'),names.count('Signature'),m==sig)");
    EXPECT_EQ(check, "1 1 True\n") << cap;
}

namespace {

// The text after the first marker in the head, up to one of the stop
// characters.
std::string after(const std::string& head, const std::string& marker, const char* stops) {
    const size_t at = head.find(marker);
    if (at == std::string::npos) return "";
    const size_t from = at + marker.size();
    return head.substr(from, head.find_first_of(stops, from) - from);
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Every scheme with verbose logging, in debug mode and sent to a server:
// neither the credentials given nor what the head carries of them reach
// LastErrorText.
TEST(RestAuth, LastErrorTextHoldsNoCredentialOfAnyScheme) {
    using namespace oauthcheck;
    ClsAuthAws* v4 = ClsAuthAws::createNewCls();
    ClsAuthAws* v2 = ClsAuthAws::createNewCls();
    X ak(kAwsAccess), sk(kAwsSecret), region("us-east-1"), service("s3"), res("/b/k");
    for (ClsAuthAws* a : {v4, v2}) {
        a->put_AccessKey(ak);
        a->put_SecretKey(sk);
        a->put_Region(region);
        a->put_ServiceName(service);
    }
    v2->put_SignatureVersion(2);
    v2->put_CanonicalizedResourceV2(res);
    ClsAuthAzureStorage* az = sharedKeyProvider();
    ClsAuthAzureSAS* sas = sasProvider();
    ClsOAuth1* o1 = ClsOAuth1::createNewCls();
    o1->m_params.m_consumerKey.setString(kConsumerKey);
    o1->m_params.m_consumerSecret.setString(kConsumerSecret);
    o1->m_params.m_token.setString(kToken);
    o1->m_params.m_tokenSecret.setString(kTokenSecret);
    ClsOAuth2* o2 = ClsOAuth2::createNewCls();
    X token("oauth2-access-token-77");
    o2->put_AccessToken(token);

    struct Scheme {
        const char* name;
        std::function<void(Rest&)> attach;
        std::vector<std::string> secrets;
        const char* marker;  // what precedes the credential in the head
        const char* stops;
    } schemes[] = {
        {"Basic",
         [](Rest& r) {
             X user("ann"), pass("basic-pass-31");
             r.rest->SetAuthBasic(user, pass);
         },
         {"basic-pass-31"},
         "Authorization: Basic ",
         "\r"},
        {"Bearer field",
         [](Rest& r) { r.header("Authorization", "Bearer field-token-55"); },
         {},
         "Authorization: Bearer ",
         "\r"},
        {"OAuth2", [o2](Rest& r) { r.rest->SetAuthOAuth2(*o2); }, {}, "Authorization: Bearer ", "\r"},
        {"AWS v4", [v4](Rest& r) { r.rest->SetAuthAws(*v4); }, {kAwsSecret}, "Signature=", ",\r"},
        {"AWS v2", [v2](Rest& r) { r.rest->SetAuthAws(*v2); }, {kAwsSecret}, "EXAMPLE:", "\r"},
        {"Azure shared key", [az](Rest& r) { r.rest->SetAuthAzureStorage(*az); }, {kAzureKey}, "acct:", "\r"},
        {"Azure SAS", [sas](Rest& r) { r.rest->SetAuthAzureSas(*sas); }, {kAzureKey}, "sig=", "&\r"},
        {"OAuth1 field",
         [o1](Rest& r) { r.rest->SetAuthOAuth1(*o1, false); },
         {kConsumerSecret, kTokenSecret},
         "oauth_signature=\"",
         "\""},
        {"OAuth1 query",
         [o1](Rest& r) { r.rest->SetAuthOAuth1(*o1, true); },
         {kConsumerSecret, kTokenSecret},
         "oauth_signature=",
         "& "},
        {"MWS",
         [](Rest& r) {
             X verb("PUT"), path("/b/k"), domain("mws.amazonservices.com"), secret("mws-secret-9");
             r.rest->AddMwsSignature(verb, path, domain, secret);
         },
         {"mws-secret-9"},
         "Signature=",
         "& "},
    };
    for (const Scheme& s : schemes) {
        for (bool debug : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (debug ? " in debug mode" : " sent"));
            HeadKeeper keeper("127.0.0.1");
            Rest r;
            if (debug)
                r.rest->put_DebugMode(true);
            else
                ASSERT_TRUE(r.connect(keeper.port));
            r.rest->put_VerboseLogging(true);
            s.attach(r);
            const std::string attachLog = r.errors();
            r.header("Content-Type", "text/plain");
            r.string("PUT", "/b/k?q=1", "body text");
            const std::string logged = attachLog + r.errors();
            const std::string head = debug ? r.debugCapture() : keeper.head();
            const std::string own = after(head, s.marker, s.stops);
            ASSERT_GT(own.size(), 8u) << head;
            std::vector<std::string> secrets = s.secrets;
            secrets.push_back(own);
            secrets.push_back(percentDecoded(own));
            EXPECT_NE(logged.find("/b/k"), std::string::npos) << logged;
            for (const std::string& secret : secrets)
                EXPECT_EQ(logged.find(secret), std::string::npos) << secret << "\n" << logged;
        }
    }
    for (ClsBase* c : std::initializer_list<ClsBase*>{v4, v2, az, sas, o1, o2}) c->decRefCount();
}
