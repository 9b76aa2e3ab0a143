// RFC 3161 time stamps with openssl ts: our requests answered by openssl,
// openssl's replies checked by us, signature time-stamp tokens made and
// verified, a token over other data, and the request posted over HTTP to a
// loopback time-stamp authority.
#include "CmsTestUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "crypto/Hash.h"
#include "json/ClsJsonObject.h"
#include "pkcs/CmsAsn.h"
#include "pkcs/LastSignerCerts.h"
#include "platform/LumvekSysTime.h"
#include "pkcs/Timestamp.h"
#include "pubkey/Asn1.h"
#include "util/HttpPostHook.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "TestPaths.h"

using namespace cmstest;

namespace {

// The tests exchange requests, replies and signed messages with openssl, so each side checks what
// the other wrote. When a test signs, the JSON attributes ask signWith for a token. The query goes
// through the transport in m_tsa or, when that is unset, through the poster registered with
// HttpPostHook. The reply's token ends up among the signer's unsigned attributes. verifyCms then
// records its findings as JSON in the log it was given, and jsonValue reads them back by the paths
// tokenKey builds. The registered poster and the trusted roots outlive a test, so the tests that
// set them also reset them.
const std::string kContent = "Time-stamped content.\n";

// Answers in-process through `openssl ts -reply` (no HTTP).
class OpensslTsa : public TsaTransport {
public:
    // Passes the query to the openssl command through files and returns the bytes it wrote. True
    // means that a reply exists, not that a token was granted: openssl also exits with 0 when its
    // reply is a refusal, and the caller has to find that in the reply's status.
    bool postTimestampQuery(const char* url, const DataBuffer& query, const HttpPostLogin* login, DataBuffer& reply,
                            LogBase& log) override {
        (void)url;
        (void)log;
        gotLogin = login != nullptr;
        // Both file names are reused, so when two signers ask for tokens the second query and
        // reply overwrite the first. That is enough because each reply is read back before the
        // call returns.
        writeFile(s.path("q"), str(query));
        if (runTool(tsReplyCommand(s.path("q"), s.path("r")) + " 2>/dev/null").status != 0) return false;
        db(reply, readFile(s.path("r")));
        return true;
    }
    Scratch s;
    bool gotLogin = false;
};

// Looks a dotted path up in the last JSON the log holds. A log without JSON and a path that does
// not exist both give an empty string, so a comparison with "" tests for absence. The lookup
// writes to its own null log and so adds nothing to the log under test.
std::string jsonValue(LogBase& log, const std::string& path) {
    ClsJsonObject* json = log.getLastJsonData2();
    StringBuffer v;
    LogNull quiet;
    if (json) json->sbOfPathUtf8(path.c_str(), v, quiet);
    return v.getString();
}

// The JSON keys of signer i's signature time-stamp token attribute.
std::string tokenKey(int i, const char* name) {
    // The OID is quoted because its dots would otherwise split it into path steps. For i = 0 and
    // "tstInfo.serialNumber" the path ends in
    // unauthAttr."1.2.840.113549.1.9.16.2.14".tstInfo.serialNumber.
    return "pkcs7.verify.signerInfo[" + std::to_string(i) + "].unauthAttr.\"1.2.840.113549.1.9.16.2.14\"." + name;
}

// Asks for a signing time as well as a token, so that the tests can see the signing time being
// left out. Nothing connects to port 1: OpensslTsa ignores the URL, and the HTTP test puts the
// real port in its place.
const char* kTsAttrs =
    "{\"contentType\":1,\"messageDigest\":1,\"signingTime\":1,"
    "\"timestampToken\":{\"enabled\":true,\"tsaUrl\":\"http://127.0.0.1:1/tsa\",\"addNonce\":true,"
    "\"requestTsaCert\":true,\"hashAlg\":\"sha256\"}}";

}  // namespace

TEST(CmsTimestamp, RequestsAndReplies) {
    Scratch s;
    writeFile(s.path("data"), kContent);
    DataBuffer data, digest, nonce, query;
    db(data, kContent);
    _lvHash::doHash(data.getData2(), data.getSize(), _lvHash::kSha256, digest);
    LogNull log;
    // The nonce is an output. It has to be kept until the reply arrives, because
    // verifyTimestampReply compares it with the one in the token.
    ASSERT_TRUE(
        TimestampCheck::createTimestampRequest(_lvHash::kSha256, digest, "1.2.3.4.5", true, true, nonce, query, log));
    EXPECT_EQ(nonce.getSize(), 8u);
    writeFile(s.path("q"), str(query));
    const std::string text = toolOutput("openssl ts -query -in " + s.path("q") + " -text 2>&1");
    EXPECT_NE(text.find("Policy OID: 1.2.3.4.5"), std::string::npos) << text;
    EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
    ASSERT_EQ(runTool(tsReplyCommand(s.path("q"), s.path("r")) + " 2>&1").status, 0);
    // openssl accepts its reply to our request, and so do we.
    const ToolResult v = runTool("openssl ts -verify -queryfile " + s.path("q") + " -in " + s.path("r") + " -CAfile " +
                                 pkiPath("ca.pem") + " -untrusted " + pkiPath("tsa.pem") + " 2>&1");
    EXPECT_EQ(v.status, 0) << v.out;
    Pool pool;
    DataBuffer reply, token;
    db(reply, readFile(s.path("r")));
    lvtest::RecordingLog rlog;
    // The result is a status, not a truth value: 0 accepts the reply, -1 reports a token that does
    // not match the request, and a refusal comes back as the authority's own status, as the 2
    // further down shows.
    EXPECT_EQ(TimestampCheck::verifyTimestampReply(reply, _lvHash::kSha256, digest, nonce, *pool, token, rlog), 0)
        << rlog.all();
    EXPECT_FALSE(token.empty());

    // A reply to another request: its nonce and imprint are not ours.
    DataBuffer otherNonce, otherDigest, t2;
    otherNonce.append(nonce);
    // Index 7 is the last of the eight nonce bytes. Flipping its lowest bit, say 0x40 to 0x41,
    // keeps the length, so the mismatch can come from the value alone. The change is made in a
    // copy because the true nonce is needed again below.
    otherNonce.getData2()[7] ^= 1;
    EXPECT_EQ(TimestampCheck::verifyTimestampReply(reply, _lvHash::kSha256, digest, otherNonce, *pool, t2, log), -1);
    otherDigest.append(digest);
    // This time the nonce is right and one bit of the digest is wrong, so the failure must come
    // from the imprint comparison.
    otherDigest.getData2()[0] ^= 1;
    EXPECT_EQ(TimestampCheck::verifyTimestampReply(reply, _lvHash::kSha256, otherDigest, nonce, *pool, t2, log), -1);
    // Both failed checks were given t2, so this shows that neither handed out the token of a reply
    // it had rejected.
    EXPECT_TRUE(t2.empty());

    // A refusal (a policy the authority does not serve) gives its status.
    DataBuffer q2, n2;
    ASSERT_TRUE(TimestampCheck::createTimestampRequest(_lvHash::kSha256, digest, "1.2.3.9", false, false, n2, q2, log));
    writeFile(s.path("q2"), str(q2));
    // The command succeeds although the policy is refused, since the refusal is a well-formed
    // reply.
    ASSERT_EQ(runTool(tsReplyCommand(s.path("q2"), s.path("r2")) + " 2>&1").status, 0);
    db(reply, readFile(s.path("r2")));
    // In RFC 3161 status 2 is a rejection. It is returned as it stands, which lets a caller tell a
    // refusing authority from a reply that fails our own checks.
    EXPECT_EQ(TimestampCheck::verifyTimestampReply(reply, _lvHash::kSha256, digest, n2, *pool, t2, log), 2);

    // openssl's own request and reply.
    ASSERT_EQ(runTool("openssl ts -query -data " + s.path("data") + " -sha384 -cert -out " + s.path("q3") + " && " +
                      tsReplyCommand(s.path("q3"), s.path("r3")) + " 2>&1")
                  .status,
              0);
    // openssl put a nonce of its own into this request and the test does not know it. The empty
    // buffer says that no nonce is expected, and the reply must still be accepted.
    DataBuffer d384, none;
    _lvHash::doHash(data.getData2(), data.getSize(), _lvHash::kSha384, d384);
    db(reply, readFile(s.path("r3")));
    EXPECT_EQ(TimestampCheck::verifyTimestampReply(reply, _lvHash::kSha384, d384, none, *pool, t2, log), 0);
}

TEST(CmsTimestamp, SignatureTokens) {
    Pool pool;
    addPkiCerts(*pool);
    OpensslTsa tsa;
    _clsCades opts;
    opts.put_SigningAttributes(kTsAttrs);
    opts.m_tsa = &tsa;
    lvtest::RecordingLog log;
    // The first false embeds the content, which is why verifyCms gets nullptr for it below. The
    // loopback test passes true there and has to supply the content when it verifies.
    const std::string sig = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(sig.empty()) << log.all();
    // Same signer and same options with other content, so the signature value differs, and with it
    // the imprint of the token. Its token is the one transplanted below.
    const std::string other = signWith(*pool, {"signer"}, "other content", false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(other.empty());

    Scratch s;
    writeFile(s.path("sig"), sig);
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    EXPECT_NE(printed.find("id-smime-aa-timeStampToken"), std::string::npos);
    // The token dates the signature: the only signing time is the token's own.
    EXPECT_EQ(printed.find("signingTime"), printed.rfind("signingTime"));
    // The token is an unsigned attribute, added after the signature value exists, so the outer
    // signature must still verify in openssl with the token present.
    const ToolResult v = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                                 pkiPath("ca.pem") + " -out /dev/null 2>&1");
    EXPECT_EQ(v.status, 0) << v.out;

    _clsCades check;
    // With this option a bad token makes the whole verification fail. The lenient object at the
    // end of the test leaves it out to show the difference.
    check.put_CmsOptions("{\"ValidateTimestampTokens\":true}");
    {
        // Every verification gets a fresh log, because jsonValue reads the last JSON a log holds
        // and an earlier result could otherwise be mistaken for this one.
        lvtest::RecordingLog vlog;
        EXPECT_TRUE(verifyCms(sig, nullptr, check, *pool, vlog)) << vlog.all();
        EXPECT_EQ(jsonValue(vlog, tokenKey(0, "timestampTokenValidated")), "true");
        // The authority's default policy (ts.cnf) and the imprint's hash.
        EXPECT_EQ(jsonValue(vlog, tokenKey(0, "tstInfo.tsaPolicyId")), "1.2.3.4.1");
        EXPECT_EQ(jsonValue(vlog, tokenKey(0, "tstInfo.messageImprint.hashAlg")), "sha256");
        EXPECT_FALSE(jsonValue(vlog, tokenKey(0, "tstInfo.serialNumber")).empty());
        EXPECT_EQ(jsonValue(vlog, "pkcs7.verify.signerInfo[0].unauthAttr.\"1.2.840.113549.1.9.16.2.14\".name"),
                  "timestampToken");
    }
    // Under trust, the TSA's certificate must chain and be for time stamping.
    check.m_verifyTrust = true;
    trustPkiRoot();
    {
        lvtest::RecordingLog vlog;
        EXPECT_TRUE(verifyCms(sig, nullptr, check, *pool, vlog)) << vlog.all();
    }
    ExtPtrArray none;
    LogNull quiet;
    // The roots are static state, so the empty list takes the test root out again for whatever
    // runs next. The check above is an EXPECT, which lets a failure still reach this line; an
    // ASSERT would return first.
    TrustedRoots::setTrustedRoots(none, quiet);
    check.m_verifyTrust = false;

    // The token of the other message moved into this one: the imprint is
    // over another signature value.
    LogNull q;
    uint32_t consumed = 0;
    Asn1Owner a(
        Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(sig.data()), uint32_t(sig.size()), consumed, q));
    Asn1Owner b(
        Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(other.data()), uint32_t(other.size()), consumed, q));
    // Walks from the ContentInfo to its first SignerInfo: part 1 is the [0] wrapper and its part 0
    // the SignedData. The signer set is taken from the end because the certificates and CRLs
    // before it are optional. With certificates and no CRLs there are five parts and the set is at
    // index 4; without certificates it is at index 3.
    auto signer0 = [](Asn1* ci) {
        Asn1* sd = ci->getAsnPart(1)->getAsnPart(0);
        return sd->getAsnPart(sd->numAsnParts() - 1)->getAsnPart(0);
    };
    Asn1* sa = signer0(a.get());
    Asn1* sb = signer0(b.get());
    // The unsigned attributes come last in a SignerInfo. removeAsnPart hands the part to the
    // caller, hence the decRefCount here. In the next line the removed part goes straight to
    // AppendPart, which takes it over, so it needs no release.
    sa->removeAsnPart(sa->numAsnParts() - 1)->decRefCount();
    sa->AppendPart(sb->removeAsnPart(sb->numAsnParts() - 1));
    DataBuffer forged;
    // The signed attributes and the signature value are encoded as they were, so the signer's own
    // signature stays valid and just the token is wrong.
    a->EncodeToDer(forged, false, q);
    {
        lvtest::RecordingLog vlog;
        EXPECT_FALSE(verifyCms(str(forged), nullptr, check, *pool, vlog));
        EXPECT_EQ(jsonValue(vlog, tokenKey(0, "tstInfo.messageImprint.digestMatches")), "false");
    }
    _clsCades lenient;  // without the option the signer's verdict stands
    lvtest::RecordingLog vlog;
    EXPECT_TRUE(verifyCms(str(forged), nullptr, lenient, *pool, vlog)) << vlog.all();
    // The failed token is still reported in the JSON although the verdict is true, so a caller
    // without the option has to read this value to learn of it.
    EXPECT_EQ(jsonValue(vlog, tokenKey(0, "timestampTokenValidated")), "false");
}

// Two signers, each with a token from openssl ts: the facts of each token
// stay under its own signer, the token's own signer under the token, and
// the outer signers' facts are not overwritten by the nested verification.
TEST(CmsTimestamp, TokensOfTwoSignersKeepTheirPlaces) {
    Pool pool;
    addPkiCerts(*pool);
    OpensslTsa tsa;
    _clsCades opts;
    opts.put_SigningAttributes(kTsAttrs);
    opts.m_tsa = &tsa;
    lvtest::RecordingLog log;
    // Each signer has its own signature value and so needs its own token. Signing here sends two
    // queries to the authority, one after the other.
    const std::string sig = signWith(*pool, {"signer", "signer2"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(sig.empty()) << log.all();
    Scratch s;
    writeFile(s.path("sig"), sig);
    const ToolResult v = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                                 pkiPath("ca.pem") + " -out /dev/null 2>&1");
    ASSERT_EQ(v.status, 0) << v.out;

    _clsCades check;
    check.put_CmsOptions("{\"ValidateTimestampTokens\":true}");
    lvtest::RecordingLog vlog;
    ASSERT_TRUE(verifyCms(sig, nullptr, check, *pool, vlog)) << vlog.all();
    // Collected per signer so that the values can be compared with each other after the loop.
    // Being non-empty would not reveal one signer's facts stored under both.
    std::string tokenSerials[2], signerSerials[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(jsonValue(vlog, tokenKey(i, "timestampTokenValidated")), "true");
        EXPECT_EQ(jsonValue(vlog, tokenKey(i, "timestampSignatureVerified")), "true");
        tokenSerials[i] = jsonValue(vlog, tokenKey(i, "tstInfo.serialNumber"));
        EXPECT_FALSE(tokenSerials[i].empty());
        // The token's signer is the authority, one level down.
        EXPECT_FALSE(jsonValue(vlog, tokenKey(i, "verify.signerInfo[0].cert.serialNumber")).empty());
        signerSerials[i] = jsonValue(vlog, "pkcs7.verify.signerInfo[" + std::to_string(i) + "].cert.serialNumber");
        EXPECT_FALSE(signerSerials[i].empty());
    }
    // Equal serials would mean that one token had been used or reported twice.
    EXPECT_NE(tokenSerials[0], tokenSerials[1]);
    EXPECT_NE(signerSerials[0], signerSerials[1]);
    // The authority's certificate is not the signer's. The two serials would agree if verifying
    // the token had written its signer over the outer one.
    EXPECT_NE(jsonValue(vlog, tokenKey(0, "verify.signerInfo[0].cert.serialNumber")), signerSerials[0]);
    // Nothing of a token lands beside the signers themselves.
    EXPECT_EQ(jsonValue(vlog, "pkcs7.verify.signerInfo[2].cert.serialNumber"), "");
}

// ---- Over HTTP: a loopback python3 http.server running openssl ts. ----

namespace {

// A one-shot HTTP/1.0 POST on 127.0.0.1, registered as the library's
// poster for this test.
bool loopbackPost(const char* url, const char* contentType, const DataBuffer& body, const HttpPostLogin* login,
                  unsigned, uint64_t maxReply, HttpPostReply& reply, LogBase&) {
    unsigned port = 0;
    char path[256] = {0};
    if (std::sscanf(url, "http://127.0.0.1:%u%255s", &port, path) != 2) return false;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{30, 0};
    // A server that never answers makes recv fail after 30 seconds, which ends the read loop below
    // instead of hanging the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    std::string auth;
    if (login) {
        // Basic authentication joins user and password with a colon, and the receiver splits at
        // the first one. A password may therefore contain colons, as the one in the login test
        // does, but a user name may not.
        const std::string pair = std::string(login->user) + ":" + login->password;
        StringBuffer b64;
        b64.appendBase64(reinterpret_cast<const unsigned char*>(pair.data()), unsigned(pair.size()));
        auth = std::string("Authorization: Basic ") + b64.getString() + "\r\n";
    }
    // Under HTTP/1.0 the server closes the connection after its answer and does not send the body
    // in chunks, so reading to the end of the stream yields the complete body without parsing a
    // length. The query is binary and is appended by its size, not as a C string.
    std::string req = std::string("POST ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
                      "\r\n" + auth + "Content-Length: " + std::to_string(body.getSize()) + "\r\n\r\n" + str(body);
    send(fd, req.data(), req.size(), 0);
    std::string resp;
    char buf[4096];
    // Ends when the server closes the connection, on an error or timeout, or once maxReply bytes
    // have been collected.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0 && resp.size() < maxReply;) resp.append(buf, size_t(n));
    close(fd);
    const size_t end = resp.find("\r\n\r\n");
    if (end == std::string::npos || resp.compare(0, 5, "HTTP/") != 0) return false;
    // The number follows the first space: "HTTP/1.0 200 OK" gives 200.
    reply.status = std::atoi(resp.c_str() + resp.find(' ') + 1);
    const size_t ct = resp.find("Content-Type: ");
    // The match must lie before the blank line, or text in the body could pass for a header. The
    // value starts 14 characters on, the length of "Content-Type: ", and runs to the end of that
    // line.
    if (ct != std::string::npos && ct < end)
        reply.contentType.append(resp.substr(ct + 14, resp.find("\r\n", ct) - ct - 14).c_str());
    reply.body.append(resp.data() + end + 4, uint32_t(resp.size() - end - 4));
    // True says that an answer was parsed, whatever its status. A refused login also arrives here,
    // and the caller has to look at reply.status.
    return true;
}

}  // namespace

TEST(CmsTimestamp, PostedToLoopbackAuthority) {
    // The last argument is 1 here, where one signature asks for one token, and 2 in the login
    // test, which signs twice.
    FILE* server =
        popen(("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/pkcs/tsa_server.py " + pkiPath("ts.cnf") + " 1")
                  .c_str(),
              "r");
    ASSERT_NE(server, nullptr);
    unsigned port = 0;
    // The read blocks until the server has printed its port, so nothing is posted before the
    // address is known.
    ASSERT_EQ(std::fscanf(server, "%u", &port), 1);
    HttpPostHook::registerPoster(&loopbackPost);

    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;  // no transport of its own: the HTTP hook
    std::string attrs = kTsAttrs;
    attrs.replace(attrs.find("127.0.0.1:1/"), 12, "127.0.0.1:" + std::to_string(port) + "/");
    opts.put_SigningAttributes(attrs.c_str());
    lvtest::RecordingLog log;
    const std::string sig = signWith(*pool, {"ecsigner"}, kContent, true, _lvHash::kSha256, false, opts, log);
    // The hook is cleared and the server awaited before the result is asserted. A failed signature
    // would otherwise leave the test function with the poster still registered.
    HttpPostHook::registerPoster(nullptr);
    pclose(server);
    ASSERT_FALSE(sig.empty()) << log.all();
    _clsCades check;
    check.put_CmsOptions("{\"ValidateTimestampTokens\":true}");
    lvtest::RecordingLog vlog;
    EXPECT_TRUE(verifyCms(sig, &kContent, check, *pool, vlog)) << vlog.all();
    EXPECT_EQ(jsonValue(vlog, tokenKey(0, "timestampTokenValidated")), "true");
}

TEST(CmsTimestamp, LastSignerCertificates) {
    Pool pool;
    addPkiCerts(*pool);
    OpensslTsa tsa;
    _clsCades opts;
    opts.m_tsa = &tsa;
    LogNull log;
    // Two signers: the first with a time-stamp token and no signing time,
    // the second (signed separately, then co-signing) with a signing time.
    opts.put_SigningAttributes(kTsAttrs);
    const std::string first = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(first.empty());
    // No signing attributes are set here, so the co-signer gets the defaults. Those include a
    // signing time, which the query for index 1 relies on.
    _clsCades plain;
    DataBuffer in, both;
    // The existing signer keeps index 0 and signer2 becomes index 1. The lookups below depend on
    // that order.
    ASSERT_TRUE(
        Pkcs7::coSign(db(in, first), false, true, false, plain, *loadSigner(*pool, "signer2"), *pool, both, log));

    Pkcs7 p7;
    lvtest::RecordingLog vlog;
    ASSERT_TRUE(verifyCms(str(both), nullptr, plain, *pool, vlog, nullptr, &p7)) << vlog.all();
    _clsLastSignerCerts last;
    // Takes its data from p7, which verifyCms has just filled, so the verification has to come
    // first.
    last.setLastSigningCertInfo(p7, log);
    EXPECT_EQ(last.get_NumSignerCerts(), 2);
    EXPECT_EQ(last.get_NumStoredCerts(), 2);  // signer and signer2; the root is not embedded
    EXPECT_EQ(last.get_NumTstSignerCerts(), 1);
    EXPECT_GE(last.get_NumTstStoredCerts(), 1);
    lvtest::RecordingLog t0;
    // This signer has a token, yet the answer is no: the question concerns the signing-time
    // attribute, and a token does not stand in for it.
    EXPECT_FALSE(last.hasSignatureSigningTime(0, t0));
    EXPECT_TRUE(t0.hasError("No timestamp included in digital signature.")) << t0.all();
    LumvekSysTime when;
    lvtest::RecordingLog t1;
    EXPECT_TRUE(last.getSignatureSigningTime(1, when, t1)) << t1.all();
    EXPECT_GE(when.m_year, 2026);
    lvtest::RecordingLog t2;
    EXPECT_FALSE(last.hasSignatureSigningTime(2, t2));
    EXPECT_TRUE(t2.hasError("Index out of range.")) << t2.all();
    XString cn;
    last.getTimestampCertificate(0, log)->getX509()->get_SubjectCN(cn, log);
    EXPECT_STREQ(cn.getUtf8(), "tsa");
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    // The root is not embedded in the message, so the chain can reach it only through the pool
    // passed here.
    EXPECT_TRUE(last.getSignerCertChain(1, *pool, chain, log));
    EXPECT_EQ(chain.getSize(), 2);  // signer2 and the root
    lvtest::RecordingLog c9;
    EXPECT_FALSE(last.getStoredCertChain(9, *pool, chain, c9));
    EXPECT_TRUE(c9.hasError("No signer cert at the given index.")) << c9.all();
    // The same as components.
    ClsCert* second = last.getSignerCert(1, log);
    ASSERT_NE(second, nullptr);
    XString secondCn;
    second->get_SubjectCN(secondCn);
    EXPECT_STREQ(secondCn.getUtf8(), "signer2");
    ClsCert* target = ClsCert::createNewCls();
    // Fills an object the caller already has, where getSignerCert returns a new one. Both have to
    // be released at the end of the test.
    EXPECT_TRUE(last.getSignerCert2(0, *target, log));
    target->get_SubjectCN(secondCn);
    EXPECT_STREQ(secondCn.getUtf8(), "signer");
    lvtest::RecordingLog bad;
    EXPECT_EQ(last.getSignerCert(2, bad), nullptr);
    EXPECT_TRUE(bad.hasError("Invalid index.")) << bad.all();
    EXPECT_EQ(bad.valueOf("num_signer_certs"), "2");
    ClsCertChain* tsaChain = last.getTstSignerCertChain(0, *pool, log);
    ASSERT_NE(tsaChain, nullptr);
    EXPECT_EQ(tsaChain->get_NumCerts(), 2);  // the TSA and the root
    EXPECT_TRUE(tsaChain->get_ReachesRoot());
    lvtest::RecordingLog c9c;
    EXPECT_EQ(last.getStoredCertChain(9, *pool, c9c), nullptr);
    EXPECT_TRUE(c9c.hasError("No signer cert at the given index.")) << c9c.all();
    second->decRefCount();
    target->decRefCount();
    tsaChain->decRefCount();
    last.clearLastSigningCertInfo(log);
    // Counts are not negative, so a sum of 0 means that the signers and the token signers are both
    // gone.
    EXPECT_EQ(last.get_NumSignerCerts() + last.get_NumTstSignerCerts(), 0);
}

TEST(CmsTimestamp, NestedTokensStopAtFixedDepth) {
    Pool pool;
    addPkiCerts(*pool);
    OpensslTsa tsa;
    _clsCades opts;
    opts.m_tsa = &tsa;
    opts.put_SigningAttributes(kTsAttrs);
    LogNull q;
    const std::string sig = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, q);
    ASSERT_FALSE(sig.empty());
    uint32_t consumed = 0;
    Asn1Owner msg(
        Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(sig.data()), uint32_t(sig.size()), consumed, q));
    // Works on the message and on a token alike, because a time-stamp token is itself a
    // ContentInfo holding SignedData.
    auto signer0 = [](Asn1* ci) {
        Asn1* sd = ci->getAsnPart(1)->getAsnPart(0);
        return sd->getAsnPart(sd->numAsnParts() - 1)->getAsnPart(0);
    };
    // The token's attribute block [1] { timeStampToken { token } }.
    Asn1* block = signer0(msg.get())->getAsnPart(signer0(msg.get())->numAsnParts() - 1);
    DataBuffer blockDer;
    // The block and the token are kept as DER so that each round can decode fresh copies, whatever
    // has been done to the trees before.
    block->EncodeToDer(blockDer, false, q);
    // Each round puts the current block into a copy of the token's own
    // signer: token inside token, three deep.
    Asn1* token = block->getAsnPart(0)->getAsnPart(1)->getAsnPart(0);
    DataBuffer tokenDer;
    token->EncodeToDer(tokenDer, false, q);
    DataBuffer current;
    current.append(blockDer);
    // Wraps from the inside out. current starts with one token; the first round puts it under the
    // signer of a second, and after three rounds four tokens stand in line, three of them inside
    // another.
    for (int round = 0; round < 3; ++round) {
        Asn1Owner t(Asn1::DecodeToAsn(tokenDer.getData2(), tokenDer.getSize(), consumed, q));
        Asn1* si = signer0(t.get());
        // Unsigned attributes are not covered by the token's signature, so adding them leaves the
        // token itself valid and the depth is what the verification trips over.
        si->AppendPart(Asn1::DecodeToAsn(current.getData2(), current.getSize(), consumed, q));
        Asn1Owner b(Asn1::DecodeToAsn(blockDer.getData2(), blockDer.getSize(), consumed, q));
        Asn1* values = b->getAsnPart(0)->getAsnPart(1);
        values->removeAsnPart(0)->decRefCount();
        values->AppendPart(t.release());
        current.clear();
        b->EncodeToDer(current, false, q);
    }
    Asn1* s0 = signer0(msg.get());
    // block and token point into the part released here, so everything needed from them has to be
    // encoded before this line.
    s0->removeAsnPart(s0->numAsnParts() - 1)->decRefCount();
    s0->AppendPart(Asn1::DecodeToAsn(current.getData2(), current.getSize(), consumed, q));
    DataBuffer nested;
    msg->EncodeToDer(nested, false, q);
    _clsCades check;
    check.put_CmsOptions("{\"ValidateTimestampTokens\":true}");
    lvtest::RecordingLog vlog;
    EXPECT_FALSE(verifyCms(str(nested), nullptr, check, *pool, vlog));
    // Checks the reason as well, since a damaged structure would also make the verification fail.
    EXPECT_TRUE(vlog.hasError("Time-stamp tokens are nested too deeply.")) << vlog.all();
}

TEST(CmsTimestamp, SigningFailsWithoutAToken) {
    Pool pool;
    addPkiCerts(*pool);
    OpensslTsa tsa;
    struct Case {
        const char* name;
        const char* attrs;
        const char* error;
    };
    // In the first case "enabled" is the string "TRUE". It counts as a yes, for the expected error
    // comes from the authority's reply. The second has a working transport, and the missing URL
    // must still stop it.
    const Case cases[] = {
        {"refused",
         "{\"timestampToken\":{\"enabled\":\"TRUE\",\"tsaUrl\":\"http://127.0.0.1:1/\",\"policyOid\":\"1.2.3.9\"}}",
         "Timestamp server reply does not indicate success."},
        {"no url", "{\"timestampToken\":{\"enabled\":true}}", "timestampToken.tsaUrl is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _clsCades opts;
        opts.m_tsa = &tsa;
        opts.put_SigningAttributes(c.attrs);
        lvtest::RecordingLog log;
        // An empty result shows that no signature without the requested token is handed out.
        EXPECT_EQ(signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log), "");
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
    }
    // enabled as the number 1 asks for no token, yet the token rule still
    // keeps the signing time out.
    _clsCades opts;
    opts.m_tsa = &tsa;
    // Compare "TRUE" above, which does ask for a token. Here signing succeeds, and neither
    // attribute may appear in the printed message.
    opts.put_SigningAttributes(
        "{\"contentType\":1,\"messageDigest\":1,\"signingTime\":1,\"timestampToken\":{\"enabled\":1}}");
    LogNull log;
    const std::string sig = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(sig.empty());
    Scratch s;
    writeFile(s.path("sig"), sig);
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    EXPECT_EQ(printed.find("timeStampToken"), std::string::npos);
    EXPECT_EQ(printed.find("signingTime"), std::string::npos);
}

// An authority that wants a login: the credentials go with the request only
// when both members are given.
TEST(CmsTimestamp, AuthorityLogin) {
    // The login holds spaces, a colon inside the password and a two-byte UTF-8 letter. It
    // therefore exercises the split at the first colon and the encoding, and needs the single
    // quotes to reach the server as one argument.
    FILE* server = popen(("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/pkcs/tsa_server.py " +
                          pkiPath("ts.cnf") + " 2 'tsa user:pa:ss w\xC3\xB6rd'")
                             .c_str(),
                         "r");
    ASSERT_NE(server, nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::fscanf(server, "%u", &port), 1);
    HttpPostHook::registerPoster(&loopbackPost);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tsa";
    // Both JSON objects are left open on purpose: each case appends its login members and then the
    // two closing braces.
    const std::string base = "{\"timestampToken\":{\"enabled\":true,\"tsaUrl\":\"" + url + "\"";
    Pool pool;
    addPkiCerts(*pool);

    _clsCades onlyUser;
    onlyUser.put_SigningAttributes((base + ",\"tsaUsername\":\"tsa user\"}}").c_str());
    lvtest::RecordingLog ulog;
    // Without a password no login is passed on, the authority turns the request away and signing
    // yields nothing. This still uses up one of the server's two requests.
    EXPECT_TRUE(signWith(*pool, {"signer"}, kContent, true, _lvHash::kSha256, false, onlyUser, ulog).empty());
    EXPECT_TRUE(ulog.hasError("The time-stamp request failed.")) << ulog.all();

    _clsCades both;
    both.put_SigningAttributes(
        (base + ",\"tsaUsername\":\"tsa user\",\"tsaPassword\":\"pa:ss w\xC3\xB6rd\"}}").c_str());
    lvtest::RecordingLog log;
    const std::string sig = signWith(*pool, {"signer"}, kContent, true, _lvHash::kSha256, false, both, log);
    HttpPostHook::registerPoster(nullptr);
    pclose(server);
    EXPECT_FALSE(sig.empty()) << log.all();
    // The password must not show up in the log, even after a successful signature. Searching for
    // its ASCII start avoids depending on how a log would write the other letter.
    EXPECT_EQ(log.all().find("pa:ss"), std::string::npos);
}
