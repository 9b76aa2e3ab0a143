// The HTTP component's certificate helpers: a TLS server's certificate, the
// one-call OCSP check of that certificate, OCSP requests from a JSON
// description and replies read back into JSON, RFC 3161 time-stamp
// requests and the check of their replies.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "httpengine/HttpResult.h"
#include "json/ClsJsonObject.h"
#include "net/LumvekUrl.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pkcs/Timestamp.h"
#include "platform/Psdk.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDateParser.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "util/ClsBinData.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/OcspCheck.h"

namespace {

// DER of SEQUENCE { id-pkix-ocsp-basic }, the only response type we read.
constexpr const char* kBasicResponseTypes64 = "MAsGCSsGAQUFBzABAQ==";
// Size of the random nonce ocspCheckServer makes for each check. Requests built from a JSON
// description take the caller's nonce instead, at whatever length it decodes to.
constexpr unsigned kOcspNonceBytes = 16;

// Tells a URL from a bare domain by its scheme alone, ignoring case. The test is on the very start
// of the string, so the caller trims leading blanks first; a host with a path but no scheme still
// counts as a domain.
bool isUrl(const StringBuffer& s) {
    return s.beginsWithIgnoreCase("https://") || s.beginsWithIgnoreCase("http://") ||
           s.beginsWithIgnoreCase("wss://") || s.beginsWithIgnoreCase("ws://");
}

// An Extension { extnID, extnValue } without the critical flag.
Asn1* newExtension(const char* oid, const DataBuffer& value) {
    // The value goes into the OCTET STRING byte for byte, with no inner encoding added or checked
    // here. The result has no owner yet, so callers pass it straight to AppendPart.
    Asn1* ext = Asn1::newSequence();
    if (!ext) return nullptr;
    ext->appendOid(oid);
    ext->appendOctet(value.getData2(), value.getSize());
    return ext;
}

// One Request { CertID } from the description's entry i; false (logged)
// when a required member is missing.
bool appendCertRequest(ClsJsonObject& desc, int i, Asn1& list, LogBase& log) {
    // Builds the common path of one entry's members: i = 0 gives "request[0].cert.". Even a
    // ten-digit index needs only 26 bytes with the terminator, so the buffer cannot cut the path
    // short.
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "request[%d].cert.", i);
    StringBuffer path, hashAlg, nameHash, keyHash, serial;
    // Reads one member of this entry. An absent member and an empty one both count as missing, and
    // the lookup itself logs nothing, so the caller decides whether that is an error.
    auto member = [&](const char* name, StringBuffer& out) {
        path.setString(prefix);
        path.append(name);
        LogNull quiet;
        return desc.sbOfPathUtf8(path.getString(), out, quiet) && out.getSize() != 0;
    };
    // The result is ignored on purpose: hashAlg is optional, and an empty value becomes "sha1"
    // below.
    member("hashAlg", hashAlg);
    const char* required[] = {"issuerNameHash", "issuerKeyHash", "serialNumber"};
    StringBuffer* values[] = {&nameHash, &keyHash, &serial};
    // The two arrays run in parallel, so a name and its target buffer must keep the same index.
    // The first missing member ends the entry, with its full path in the log, such as "No
    // request[1].cert.issuerKeyHash".
    for (int k = 0; k < 3; ++k) {
        if (!member(required[k], *values[k])) {
            StringBuffer msg("No ");
            msg.append(prefix);
            msg.append(required[k]);
            log.LogError(msg.getString());
            return false;
        }
    }
    StringBuffer oid;
    if (!_lvHash::hashNameToOid(hashAlg.getSize() ? hashAlg.getString() : "sha1", oid)) {
        log.LogDataSb("unknownHashAlg", hashAlg);
        return false;
    }
    // The hashes are base64 but the serial number is hex. The serial is also tested after
    // decoding, since the INTEGER made from it needs at least one byte.
    DataBuffer nameBytes, keyBytes, serialBytes;
    if (!nameBytes.appendEncoded(nameHash.getString(), "base64") ||
        !keyBytes.appendEncoded(keyHash.getString(), "base64") ||
        !serialBytes.appendEncoded(serial.getString(), "hex") || serialBytes.empty()) {
        log.LogError("A CertID member is not in its encoding (base64 hashes, hex serial number).");
        return false;
    }
    // A part handed to its parent is the parent's, even when the hand-over
    // fails.
    Asn1Owner certId(Asn1::newSequence());
    // alg joins the tree before it is filled. From then on certId owns it, and the raw pointer
    // stays usable only as long as certId lives.
    Asn1* alg = Asn1::newSequence();
    if (!certId || !certId->AppendPart(alg)) return false;
    alg->appendOid(oid.getString());
    alg->appendNull();
    // A CertID is positional: algorithm, issuer name hash, issuer key hash, serial number. The
    // order of these appends is the order in the encoding, so it must not change.
    if (!certId->appendOctet(nameBytes.getData2(), nameBytes.getSize()) ||
        !certId->appendOctet(keyBytes.getData2(), keyBytes.getSize()) ||
        !certId->AppendPart(Asn1::newUnsignedInteger2(serialBytes.getData2(), serialBytes.getSize())))
        return false;
    // request has no owner until the list takes it, so the failure path between here and there
    // must drop the reference by hand. certId is released into it first and is no longer this
    // function's to free.
    Asn1* request = Asn1::newSequence();
    if (!request) return false;
    if (!request->AppendPart(certId.release())) {
        request->decRefCount();
        return false;
    }
    return list.AppendPart(request);
}

// What was made replaces the caller's bytes; they stay as they were when
// nothing was.
bool replaceBytes(ClsBinData& out, const DataBuffer& made) {
    // Clearing comes first, so this may run only once the new bytes are complete. Callers put it
    // last in an && chain, which keeps the caller's data intact when an earlier step fails.
    out.m_data.clear();
    return out.m_data.append(made);
}

// The status is the index into the table: 2 gives "rejection", while 6 or a negative number gives
// "unknown".
const char* pkiStatusMeaning(int status) {
    static const char* const kMeanings[] = {"granted", "grantedWithMods",   "rejection",
                                            "waiting", "revocationWarning", "revocationNotification"};
    return status >= 0 && status < 6 ? kMeanings[status] : "unknown";
}

}  // namespace

// ---- The TLS server's certificate ----

ClsCert* ClsHttp::serverCertificate(XString& domain, int port, ProgressMonitor* pm, LogBase& log) {
    // Connects with TLS, copies the certificates the server sent and closes the connection again.
    // The returned object belongs to the caller, who frees it with deleteSelf; null means failure,
    // already logged. Whether an unverified server is accepted depends on the object's
    // RequireSslCertVerify setting at the time of the call.
    SocketParams sp(pm);
    Socket2Ref socket(Socket2Ref::createWithRef());
    if (!socket) return nullptr;
    StringBuffer host(domain.getUtf8());
    host.trim2();
    // The read timeout stands in for the connect timeout during this one connect. The setting
    // belongs to the whole object, so it is put back right after the call, before any return can
    // skip it.
    const int savedConnectMs = get_ConnectTimeoutMs();
    put_ConnectTimeoutMs(m_control.m_readTimeoutMs);
    const bool connected =
        socket->socket2Connect(host, port, true, *this, static_cast<unsigned>(m_control.m_readTimeoutMs), sp, log);
    put_ConnectTimeoutMs(savedConnectMs);
    // Runs before the test of connected, so the outcome of a failed connect is taken over too.
    takeSocketOutcome(sp);
    if (!connected) {
        log.LogError("Failed to connect to the TLS server.");
        return nullptr;
    }
    std::vector<DataBuffer> ders;
    const bool haveCerts = socket->getRemoteServerCerts(ders) && !ders.empty();
    // The certificates are already in ders, so the socket can go now. Closing before the test
    // covers the path without certificates as well.
    socket->sockCloseNoLogging(true, false, 100, pm);
    if (!haveCerts) {
        log.LogError("No SSL certificate.");
        return nullptr;
    }
    // The first entry is the server's own certificate. If it does not load, the new object is
    // freed here because nobody else has seen it.
    ClsCert* cert = ClsCert::createNewCls();
    if (!cert || !cert->loadFromBinary(ders[0], log)) {
        if (cert) cert->deleteSelf();
        log.LogError("Failed to load the server's certificate.");
        return nullptr;
    }
    // The rest of the chain the server sent is where its issuer is looked
    // for first.
    if (SystemCerts* pool = cert->getSystemCertsPtr())
        for (size_t i = 1; i < ders.size(); ++i) pool->addCertDer(ders[i], log);
    return cert;
}

ClsCert* ClsHttp::GetServerSslCert(XString& domain, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetServerSslCert");
    m_log.LogDataX("domain", domain);
    m_log.LogDataLong("port", port);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    // The certificate is wanted whether or not it verifies.
    const bool savedVerify = get_RequireSslCertVerify();
    // The setting is changed on the shared object, under its lock, and restored as soon as the
    // helper returns. OcspCheck uses the same helper without this step, so there the caller's own
    // setting applies.
    put_RequireSslCertVerify(false);
    ClsCert* cert = serverCertificate(domain, port, pmp.getPm(), m_log);
    put_RequireSslCertVerify(savedVerify);
    logSuccessFailure(cert != nullptr);
    return cert;
}

// ---- OCSP ----

void ClsHttp::logOcspStatus(int status, LogBase& log) {
    static const char* const kTexts[] = {
        "OCSP status 0:  Successful - Response has valid confirmations.",
        "OCSP_status 1:  Malformed request - Illegal confirmation request.",
        "OCSP_status 2:  Internal error - Internal error in issuer.",
        "OCSP_status 3:  Try later -  Try again later.",
        "OCSP_status 4:  Not used - This value is never returned.",
        "OCSP_status 5:  Sig required - Must sign the request.",
        "OCSP_status 6:  Unauthorized - Request unauthorized.",
    };
    // The status indexes the table directly, so the texts must stay in numeric order. Anything
    // outside 0 to 6 gets the general message.
    log.LogInfo(status >= 0 && status <= 6 ? kTexts[status] : "The response does not contain a valid OCSP reply.");
}

// Builds the request as a tree under top: each node is attached to its parent first and filled
// afterwards, so an early return frees what was attached. out is cleared at the start and written
// only by the final encoding, so a failed build leaves it empty.
bool ClsHttp::createOcspRequest(ClsJsonObject& desc, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createOcspRequest");
    out.clear();
    LogNull quiet;
    StringBuffer nonce64;
    const bool hasNonce = desc.sbOfPathUtf8("extensions.ocspNonce", nonce64, quiet) && nonce64.getSize() != 0;
    // A negative size is logged as 0 and makes the loop below run zero times, so a description
    // without entries still yields a request.
    const int numRequests = desc.sizeOfArray("request", quiet);
    log.LogDataLong("numRequests", numRequests < 0 ? 0 : numRequests);

    Asn1Owner top(Asn1::newSequence());
    Asn1* tbs = Asn1::newSequence();
    if (!top || !tbs || !top->AppendPart(tbs)) return false;
    Asn1* version = Asn1::newContextSpecificContructed(0);
    if (!version || !tbs->AppendPart(version) || !version->AppendPart(Asn1::newInteger(0))) return false;
    // requestList is not optional: without entries it is written empty.
    Asn1* list = Asn1::newSequence();
    if (!tbs->AppendPart(list)) return false;
    for (int i = 0; i < numRequests; ++i)
        if (!appendCertRequest(desc, i, *list, log)) {
            // One bad entry fails the whole request; entries are not skipped. appendCertRequest
            // has usually logged the precise reason just before.
            log.LogError("Invalid JSON.");
            return false;
        }
    // The extensions sit under context tag 2 and must follow the list. Tag 1, the requestor's
    // name, is optional in OCSP and is not written.
    Asn1* tagged = Asn1::newContextSpecificContructed(2);
    Asn1* exts = Asn1::newSequence();
    if (!tagged || !tbs->AppendPart(tagged) || !exts || !tagged->AppendPart(exts)) return false;
    DataBuffer acceptable;
    acceptable.appendEncoded(kBasicResponseTypes64, "base64");
    // This extension is written in every request, so the extension list is never empty, even
    // without a nonce.
    if (!exts->AppendPart(newExtension(lvoid::kOcspResponse, acceptable))) return false;
    if (hasNonce) {
        log.LogDataSb("ocspNonce", nonce64);
        DataBuffer nonce;
        // A nonce that was given but cannot be decoded is an error; the request is not quietly
        // built without it.
        if (!nonce.appendEncoded(nonce64.getString(), "base64") || nonce.empty()) {
            log.LogError("The nonce is not base64.");
            return false;
        }
        if (!exts->AppendPart(newExtension(lvoid::kOcspNonce, nonce))) return false;
    }
    return top->EncodeToDer(out, false, log) && !out.empty();
}

bool ClsHttp::CreateOcspRequest(ClsJsonObject& desc, ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateOcspRequest");
    // The request is built in a local buffer, so out keeps its old bytes if the description is
    // rejected.
    DataBuffer der;
    const bool ok = createOcspRequest(desc, der, m_log) && replaceBytes(out, der);
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::ParseOcspReply(ClsBinData& reply, ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseOcspReply");
    // The result is the reply's own status, not a certificate's. ocspCheckServer reads it the same
    // way: negative for an invalid reply, 0 for success, positive for an error reported by the
    // responder.
    return Der::parseOcspReply(reply.m_data, json, nullptr, m_log, nullptr);
}

int ClsHttp::OcspCheck(XString& domainArg, int port, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OcspCheck");
    XString domain;
    // Works on a copy, because the domain may be replaced by the host taken from a URL and the
    // caller's string must not change.
    domain.copyFromX(domainArg);
    StringBuffer arg(domain.getUtf8());
    arg.trim2();
    if (isUrl(arg)) {
        m_log.LogError("The 1st arg SHOULD be a domain.  It should NOT be a URL.");
        m_log.LogDataSb("arg1", arg);
        StringBuffer host;
        if (!LumvekUrl::getHttpUrlHostname(arg.getString(), host) || host.getSize() == 0) {
            m_log.LogError("Sorry, unable to parse the malformed URL that was passed in arg1.");
            return -1;
        }
        m_log.LogDataSb("extractedDomain", host);
        domain.setFromSbUtf8(host);
    }
    m_log.LogDataX("domain", domain);
    m_log.LogDataLong("port", port);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    const int verdict = ocspCheckServer(domain, port, progress, pmp.getPm(), m_log);
    // Only failures are logged here. For a verdict of 0 or more, ocspCheckServer has already
    // written the outcome line.
    if (verdict < 0) logSuccessFailure(false);
    return verdict;
}

int ClsHttp::ocspCheckServer(XString& domain, int port, ProgressEvent* progress, ProgressMonitor* pm, LogBase& log) {
    // cert owns everything borrowed below, so it must outlive leaf. The deleter accepts null
    // because serverCertificate may return it.
    std::unique_ptr<ClsCert, void (*)(ClsCert*)> cert(serverCertificate(domain, port, pm, log), [](ClsCert* c) {
        if (c) c->deleteSelf();
    });
    Certificate* leaf = cert ? cert->getCertificateDoNotDelete() : nullptr;
    if (!leaf) return -1;
    XString subject;
    leaf->getSubjectDN(subject, log);
    log.LogDataX("serverCertSubjectDN", subject);
    StringBuffer urls;
    if (!leaf->getOcspUrl(urls, log) || urls.getSize() == 0) {
        log.LogError("Cert has no OCSP URL.");
        return -1;
    }
    // The first of the URLs is the responder.
    const char* all = urls.getString();
    // Cuts at the first comma: for "u1, u2" the comma is at offset 2, so "u1" remains. Without a
    // comma the whole string is used.
    const char* comma = std::strchr(all, ',');
    StringBuffer responder;
    responder.appendN(all, comma ? static_cast<unsigned>(comma - all) : urls.getSize());
    responder.trim2();
    log.LogDataSb("ocspUrl", responder);
    if (leaf->isIssuerSelf(log)) log.LogInfo("The server's certificate is self-issued.");
    // serverCertificate has already put the rest of the server's chain into this pool. The issuer
    // is needed twice: to build the request and later to judge the reply.
    Certificate* issuer = leaf->findIssuerCertificate(*cert->getSystemCertsPtr(), log);
    if (!issuer) {
        log.LogError("Failed to get issuer cert.");
        return -1;
    }
    DataBuffer nonce, request;
    // The nonce must live until judgeReply, which compares the reply against the same bytes that
    // went into the request.
    if (!LumvekRand::randomBytes2(kOcspNonceBytes, nonce, log) ||
        !OcspCheck::buildRequest(*leaf, *issuer, nonce, request, log)) {
        log.LogError("Failed to create OCSP request.");
        return -1;
    }
    XString url, contentType;
    url.appendSbUtf8(responder);
    contentType.appendUtf8("application/ocsp-request");
    HttpResult result;
    DataBuffer reply;
    const bool posted =
        binaryRequest("POST", url, nullptr, request, contentType, false, false, result, reply, progress, log);
    // A failed post ends the check only when no HTTP status came back. With an error status such
    // as 500, the body is still parsed, as it may hold an OCSP reply.
    if (!posted && result.m_responseHeader.get_StatusCode() == 0) {
        log.LogError("POST to OCSP URL failed.");
        return -1;
    }
    LogNull quiet;
    std::unique_ptr<ClsJsonObject, void (*)(ClsJsonObject*)> json(ClsJsonObject::createNewCls(), [](ClsJsonObject* j) {
        if (j) j->deleteSelf();
    });
    const int status = json ? Der::parseOcspReply(reply, *json, nullptr, log, nullptr) : -1;
    log.LogDataLong("ocspStatus", status);
    // A positive status is logged but does not return by itself; the test for a certificate status
    // below ends the check if the reply has none.
    if (status > 0) logOcspStatus(status, log);
    if (status < 0) {
        log.LogError("Invalid OCSP reply");
        return -1;
    }
    json->put_EmitCompact(false);
    XString emitted;
    json->Emit(emitted);
    log.LogDataX("sbReplyJson", emitted);
    // The JSON only serves the log and this presence test. The verdict comes from the raw reply
    // bytes, so a status seen here is not yet an answer.
    if (!json->hasMember("response.cert[0].status", quiet)) {
        log.LogError("Cert status not found in the OCSP reply.");
        return -1;
    }
    // Only a reply the judge trusts (signer, CertID, nonce, freshness)
    // gives a status.
    const int verdict = OcspCheck::judgeReply(reply, *leaf, *issuer, nonce, Psdk::getCurrentUnixTime(), log);
    log.LogDataLong("certStatus", verdict);
    if (verdict < 0) return -1;
    logSuccessFailure(posted);
    return verdict;
}

// ---- Time stamps ----

bool ClsHttp::CreateTimestampRequest(XString& hashAlg, XString& hashValue64, XString& policyOid, bool addNonce,
                                     bool requestTsaCert, ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateTimestampRequest");
    m_log.LogDataX("hashAlg", hashAlg);
    m_log.LogDataX("hashVal64", hashValue64);
    m_log.LogDataX("policyOid", policyOid);
    m_log.LogDataBool("addNonce", addNonce);
    m_log.LogDataBool("reqTsaCert", requestTsaCert);
    const int hashId = _lvHash::hashId(hashAlg.getUtf8());
    DataBuffer digest, nonce, der;
    StringBuffer policy(policyOid.getUtf8());
    policy.trim2();
    // The tests run left to right: hash id 0 means an unknown algorithm, and then the digest is
    // not decoded at all. The later && chain leaves out untouched after any failure up to
    // replaceBytes.
    bool ok = hashId != 0 && digest.appendEncoded(hashValue64.getUtf8(), "base64") && !digest.empty();
    if (!ok) m_log.LogError("The hash algorithm or the base64 hash value is not usable.");
    ok = ok &&
         TimestampCheck::createTimestampRequest(hashId, digest, policy.getSize() ? policy.getString() : nullptr,
                                                addNonce, requestTsaCert, nonce, der, m_log) &&
         replaceBytes(out, der);
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::VerifyTimestampReply(ClsBinData& reply, ClsCert& tsaCert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyTimestampReply");
    // Clears the previous call's results first, so a reply whose status cannot be read does not
    // show an older one.
    m_log.clearLastJsonData();
    SystemCerts* pool = SystemCerts::createNewRcObject();
    if (!pool) return -1;
    RefCountedObjectOwner poolOwner(pool);
    // The time-stamp authority's certificate reaches the check through a pool made for this call,
    // which poolOwner releases on return. If tsaCert holds no certificate, the check still runs
    // without that entry.
    if (Certificate* c = tsaCert.getCertificateDoNotDelete()) pool->addCertificate(c, m_log);
    DataBuffer token, tstInfo;
    const int result = TimestampCheck::checkTimestampReply(reply.m_data, *pool, token, tstInfo, m_log);
    m_log.LogDataLong("retval", result);
    // The status as received, whatever the signature's verdict.
    uint32_t consumed = 0;
    // Decodes the reply a second time, independently of the check: its first part is the status
    // info, whose first child is the status number. A status of 2 is stored as value "2" and
    // meaning "rejection". If decoding fails, both members are left out and the result is
    // unchanged.
    Asn1Owner resp(Asn1::DecodeToAsn(reply.m_data.getData2(), reply.m_data.getSize(), consumed, m_log));
    uint32_t pkiStatus = 0;
    const Asn1* statusInfo = resp ? resp->getAsnPart(0) : nullptr;
    if (statusInfo && statusInfo->getChildUnsignedLong(0, pkiStatus)) {
        char value[16];
        std::snprintf(value, sizeof value, "%u", pkiStatus);
        m_log.updateLastJsonData("timestampReply.pkiStatus.value", value);
        // A number too large for int turns negative in the cast, which pkiStatusMeaning maps to
        // "unknown"; the value member still shows the number as received.
        m_log.updateLastJsonData("timestampReply.pkiStatus.meaning", pkiStatusMeaning(static_cast<int>(pkiStatus)));
    }
    return result;
}

bool ClsHttp::GenTimeStamp(XString& out) {
    LightContextExitor ctx(*this, "GenTimeStamp");
    StringBuffer date;
    // Gives the current time in GMT as an RFC 822 date string, not an RFC 3161 token. It needs no
    // connection and shares no data with the time-stamp methods above.
    _lvDateParser::generateCurrentGmtDateRFC822(date, m_log);
    out.setFromSbUtf8(date);
    return true;
}
