#include "pkcs/Timestamp.h"

#include <atomic>
#include <memory>

#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/CmsAsn.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "util/HttpPostHook.h"

using namespace cmsasn;

namespace {
std::atomic<TsaHttpObjectHook::PostFn> g_objectPoster{nullptr};
}

void TsaHttpObjectHook::registerPoster(PostFn fn) { g_objectPoster.store(fn); }

TsaHttpObjectHook::PostFn TsaHttpObjectHook::poster() { return g_objectPoster.load(); }

HttpTsaTransport& HttpTsaTransport::instance() {
    static HttpTsaTransport transport;
    return transport;
}

bool HttpTsaTransport::postTimestampQuery(const char* url, const DataBuffer& query, const HttpPostLogin* login,
                                          DataBuffer& reply, LogBase& log) {
    LogContextExitor ctx(log, "tsaHttpPost");
    reply.clear();
    HttpPostReply r;
    const char* type = "application/timestamp-query";
    if (m_http) {
        // The caller chose this component for its settings: never fall
        // back to a plain connection that would ignore them.
        const TsaHttpObjectHook::PostFn post = TsaHttpObjectHook::poster();
        if (!post) {
            log.LogError("The HTTP object set for the time-stamp authority cannot send requests in this build.");
            return false;
        }
        if (!post(*m_http, url, type, query, login, kTimeoutMs, kMaxReply, r, log)) return false;
    } else if (!HttpPostHook::post(url, type, query, kTimeoutMs, r, log, kMaxReply, login)) {
        return false;
    }
    log.LogDataLong("responseStatus", r.status);
    if (r.status != 200) {
        log.LogError("The time-stamp authority answered with an error status.");
        return false;
    }
    if (!r.contentType.beginsWithIgnoreCase("application/timestamp-reply")) {
        log.LogError("The time-stamp authority's reply is not a time-stamp reply.");
        log.LogDataSb("contentType", r.contentType);
        return false;
    }
    return reply.takeData(r.body);
}

bool TstInfo::load(const DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "TSTInfo");
    uint32_t consumed = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log));
    // TSTInfo ::= SEQUENCE { version, policy, messageImprint, serialNumber, genTime,
    //   accuracy OPTIONAL, ordering DEFAULT FALSE, nonce OPTIONAL, [0] tsa OPTIONAL, [1] extensions OPTIONAL }
    if (!root || !root->isSequence() || root->numAsnParts() < 5) {
        log.LogError("Invalid TSTInfo");
        return false;
    }
    const Asn1* imprint = root->getAsnPart(2);
    const Asn1* serial = root->getAsnPart(3);
    const Asn1* genTime = root->getAsnPart(4);
    StringBuffer hashOid;
    DataBuffer serialBytes, t;
    if (!root->getAsnPart(1)->GetOid(m_policyOid) || !imprint->isSequence() ||
        !algOid(imprint->getAsnPart(0), hashOid) || !imprint->digForOctets("2", m_imprint) ||
        !serial->isUniversal(Asn1::kTagInteger) || !serial->getAsnContent(serialBytes) ||
        !genTime->isUniversal(Asn1::kTagGeneralizedTime) || !genTime->getAsnContent(t)) {
        log.LogError("Invalid TSTInfo");
        return false;
    }
    m_imprintHashId = AlgorithmIdentifier::hashIdOfOid(hashOid.getString());
    appendHex(serialBytes, m_serialHex);
    m_genTime.append(t);
    for (int i = 5; i < root->numAsnParts(); ++i) {
        const Asn1* p = root->getAsnPart(i);
        if (p->isUniversal(Asn1::kTagInteger)) p->getAsnContent(m_nonce);
    }
    log.LogDataSb("messageImprintOid", hashOid);
    log.LogDataSb("genTime", m_genTime);
    return true;
}

bool TimestampCheck::createTimestampRequest(int hashId, const DataBuffer& digest, const char* policyOid, bool addNonce,
                                            bool requestTsaCert, DataBuffer& nonceOut, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createTimestampRequest");
    out.clear();
    nonceOut.clear();
    AlgorithmIdentifier alg;
    if (!alg.setHashAlgorithm(hashId) || digest.getSize() != _lvHash::hashLen(hashId)) {
        log.LogError("Invalid hash for the time-stamp request.");
        return false;
    }
    Asn1Owner req(Asn1::newSequence());
    Asn1Owner imprint(Asn1::newSequence());
    if (!req || !imprint || !req->AppendPart(Asn1::newInteger(1)) ||
        !imprint->AppendPart(alg.generateDigestAsn(log, true)) ||
        !imprint->appendOctet(digest.getData2(), digest.getSize()) || !req->AppendPart(imprint.release()))
        return false;
    if (policyOid && *policyOid && !req->appendOid(policyOid)) {
        log.LogError("Invalid policy OID");
        return false;
    }
    if (addNonce) {
        if (!LumvekRand::randomBytes2(8, nonceOut, log)) return false;
        nonceOut.getData2()[0] &= 0x7F;
        if (nonceOut.getData2()[0] == 0) nonceOut.getData2()[0] = 1;  // keeps the INTEGER minimal
        if (!req->AppendPart(Asn1::newSignedInteger3(nonceOut.getData2(), nonceOut.getSize()))) return false;
    }
    if (requestTsaCert && !req->AppendPart(Asn1::newBoolean(true))) return false;
    return req->EncodeToDer(out, false, log);
}

int TimestampCheck::checkTimestampReply(const DataBuffer& reply, SystemCerts& pool, DataBuffer& token,
                                        DataBuffer& tstInfo, LogBase& log) {
    token.clear();
    tstInfo.clear();
    uint32_t consumed = 0;
    Asn1Owner resp(Asn1::DecodeToAsn(reply.getData2(), reply.getSize(), consumed, log));
    // TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken OPTIONAL }
    const Asn1* statusInfo = resp ? resp->getAsnPart(0) : nullptr;
    uint32_t status = 0;
    if (!resp || !resp->isSequence() || !statusInfo || !statusInfo->isSequence() ||
        !statusInfo->getChildUnsignedLong(0, status)) {
        log.LogError("Invalid TimeStampResp");
        return -1;
    }
    log.LogDataLong("pkiStatus", static_cast<int>(status));
    if (status > 1) {
        log.LogError("The time-stamp authority refused the request.");
        return static_cast<int>(status);
    }
    const Asn1* tok = resp->getAsnPart(1);
    if (!tok || !tok->EncodeToDer(token, false, log)) {
        log.LogError("The granted reply carries no token.");
        return -1;
    }
    _clsCades plain;
    const int verified = verifyToken(token, plain, pool, tstInfo, log);
    if (verified < 0) {
        token.clear();
        return verified;
    }
    return static_cast<int>(status);
}

int TimestampCheck::verifyToken(const DataBuffer& token, const _clsCades& opts, SystemCerts& pool, DataBuffer& tstInfo,
                                LogBase& log) {
    tstInfo.clear();
    Pkcs7 p7;
    bool fallback = false;
    if (!p7.loadPkcs7Der(token, nullptr, 2, fallback, &pool, log) || p7.m_type != Pkcs7::kSignedData ||
        !p7.signedData()->m_contentTypeOid.equals(lvoid::kTstInfo)) {
        log.LogError("The time-stamp token is not a signed TSTInfo.");
        return -1;
    }
    if (!p7.verifyOpaqueSignature(tstInfo, opts, pool, log)) {
        log.LogError("The time-stamp token does not verify.");
        tstInfo.clear();
        return -2;
    }
    return 0;
}

int TimestampCheck::verifyTimestampReply(const DataBuffer& reply, int hashId, const DataBuffer& digest,
                                         const DataBuffer& nonce, SystemCerts& pool, DataBuffer& token, LogBase& log) {
    LogContextExitor ctx(log, "verifyTimestampReply");
    DataBuffer tstDer;
    const int status = checkTimestampReply(reply, pool, token, tstDer, log);
    if (status < 0) return -1;
    if (status > 1) return status;
    TstInfo info;
    if (!info.load(tstDer, log) || info.m_imprintHashId != hashId || !info.m_imprint.equals(digest)) {
        log.LogError("The token's message imprint is not the one requested.");
        token.clear();
        return -1;
    }
    if (!nonce.empty() && !info.m_nonce.equals(nonce)) {
        log.LogError("The token's nonce is not the one sent.");
        token.clear();
        return -1;
    }
    return static_cast<int>(status);
}
