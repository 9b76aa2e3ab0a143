// SignedData verification: the content is hashed once for every digest the
// signers use, and every signer must verify for the whole to verify.

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "keys/PublicKey.h"
#include "pkcs/CmsAsn.h"
#include "pkcs/CmsAttributes.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/Timestamp.h"
#include "core/LogBase.h"
#include "platform/lvDataSource.h"
#include "pubkey/Asn1.h"
#include "pubkey/Dsa.h"
#include "pubkey/Ed25519.h"
#include "pubkey/Rsa2.h"
#include "x509/CertPool.h"

using namespace cmsasn;

namespace {

// Upper limit in bytes for one read of streamed content. The content passes through a single
// buffer of this size, so memory use does not grow with its length.
constexpr unsigned kReadBlock = 65536;

// Digests of the content by algorithm, held in parallel arrays: digest[i] belongs to ids[i], and
// entries from count upwards are uninitialised. There is room for eight different algorithms,
// however many signers there are.
struct ContentDigests {
    int ids[8];
    unsigned char digest[8][_lvHash::kMaxDigestLen];
    int count = 0;

    // Returns a pointer into this struct, or null for an algorithm that was not registered. While
    // computeDigests is still running, a non-null result means just that the id has a slot; the
    // bytes are written at its end.
    const unsigned char* get(int id) const {
        for (int i = 0; i < count; ++i)
            if (ids[i] == id) return digest[i];
        return nullptr;
    }
};

// Works in three passes: give each distinct digest algorithm a slot and a stream, feed the content
// to all streams, then finish them. Signers using SHA-256, SHA-256 and SHA-1 make count 2 and the
// content is still read once. A null source selects the content embedded in the SignedData.
bool computeDigests(Pkcs7_SignedData& sd, _lvDataSource* source, ContentDigests& out, LogBase& log) {
    _lvHashStream streams[8];
    for (const auto& si : sd.m_signerInfos) {
        const int id = AlgorithmIdentifier::hashIdOfOid(si->m_digestAlgOid.c_str());
        // One signer with an unusable algorithm fails the call before any content is read, so the
        // source has not been consumed at that point. kGost is refused whatever isComputable says
        // about it.
        if (!id || !_lvHash::isComputable(id) || id == _lvHash::kGost) {
            log.LogError("Unrecognized sigInfo digest algorithm");
            log.LogData("sigInfoDigestAlgOid", si->m_digestAlgOid.c_str());
            return false;
        }
        if (out.get(id)) continue;
        // A ninth distinct algorithm would run past the fixed arrays. Signers that repeat an
        // algorithm have already been passed over above and take no slot.
        if (out.count == 8) return false;
        out.ids[out.count] = id;
        streams[out.count].begin(id);
        ++out.count;
    }
    uint64_t total = 0;
    if (!source) {
        for (int i = 0; i < out.count; ++i) streams[i].update(sd.m_content.getData2(), sd.m_content.getSize());
        total = sd.m_content.getSize();
    } else {
        DataBuffer buf;
        if (!buf.ensureBuffer(kReadBlock)) {
            log.LogError("Failed to allocate memory for hashing.");
            return false;
        }
        char* p = reinterpret_cast<char*>(buf.getData2());
        while (!source->endOfStream()) {
            unsigned n = 0;
            if (!source->readSourcePM(p, kReadBlock, n, nullptr, log)) {
                log.LogError("Failed to read the signed content.");
                return false;
            }
            // A read that succeeds with zero bytes also ends the content. Without this test, a
            // source that does not report its end at once would keep the loop spinning.
            if (n == 0) break;
            for (int i = 0; i < out.count; ++i) streams[i].update(p, n);
            total += n;
        }
    }
    log.LogDataInt64("numBytesDigested", static_cast<int64_t>(total));
    // The digests become readable through get() here. Content of zero length is no special case:
    // each stream yields the hash of empty input.
    for (int i = 0; i < out.count; ++i) streams[i].finish(out.digest[i]);
    return true;
}

// The signature over data (already hashed to hash unless the key is
// Ed25519, which signs the data itself).
bool checkSignature(_lvPublicKey& key, const SignerInfo& si, int hashId, const DataBuffer& hash, const DataBuffer* data,
                    LogBase& log) {
    // Stays false until a verify routine sets it, so a path that verifies nothing cannot report
    // success.
    bool valid = false;
    const DataBuffer& sig = si.m_signature;
    // The type of the certificate's key picks the algorithm. The signer's signature OID is
    // consulted just for RSA, to tell PSS from the other padding.
    if (rsa_key* rsa = key.getRsaKey_careful()) {
        if (si.m_signingAlg.m_oid.equals(lvoid::kRsaPss)) {
            // The PSS hash must be the signer's digest: the attributes were
            // hashed with it.
            if (si.m_signingAlg.m_rsaPaddingHashAlg != hashId) {
                log.LogError("RSASSA-PSS hash differs from the signer's digest algorithm.");
                return false;
            }
            // PSS parameters name the mask generation hash separately from the message hash, so it
            // is passed on its own and need not equal hashId.
            valid = Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), hash.getData2(), hash.getSize(), hashId,
                                       si.m_signingAlg.m_mgfHashAlg, *rsa, log);
        } else if (!Rsa2::verifyHash(sig.getData2(), sig.getSize(), hash.getData2(), hash.getSize(), hashId, 1, hashId,
                                     valid, *rsa, 0, log)) {
            valid = false;
        }
    } else if (const _lvEccKey* ecc = key.getEccKey_careful()) {
        // A false return overrides whatever the call left in valid, so an operation that broke off
        // cannot count as a good signature. The RSA and DSA branches follow the same rule.
        if (!ecc->eccVerifyHash(sig.getData2(), sig.getSize(), true, hash.getData2(), hash.getSize(), valid, log, 0))
            valid = false;
    } else if (const dsa_key* dsa = key.getDsaKey_careful()) {
        if (!_lvDsa::verify_hash(sig.getData2(), sig.getSize(), hash.getData2(), hash.getSize(), *dsa, valid, log))
            valid = false;
    } else if (const _lvEd25519* ed = key.getEd25519Key_careful()) {
        // The verify call receives the signature and the key as bare pointers without lengths, so
        // the sizes 64 and 32 must be established first. data is null when detached content was
        // signed without attributes, because the streamed message is then not in memory.
        if (!data || sig.getSize() != 64 || ed->m_pubKey.getSize() != 32) {
            log.LogError("Ed25519 signers need signed attributes.");
            return false;
        }
        DataBuffer scratch;
        valid = _lvSignEd25519::ed25519_verify_signature(sig.getData2(), data->getData2(), data->getSize(),
                                                         ed->m_pubKey.getData2(), scratch, false, log);
    } else {
        log.LogError("Unrecognized key");
        return false;
    }
    log.LogInfo(valid ? "Signature verified." : "Signature is invalid.");
    return valid;
}

// Looks for the certificate by subject key identifier first and by serial number with issuer
// second. Returns null when neither finds one; the caller uses the pointer without releasing it.
Certificate* findSignerCert(const SignerInfo& si, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "getSignerInfoCert");
    if (!si.m_subjectKeyIdentifier.empty()) {
        log.LogData("subjectKeyIdentifier", si.m_subjectKeyIdentifier.c_str());
        // A miss is not final: the search goes on with the serial number if the signer gives one.
        if (Certificate* c = pool.findBySubjectKeyId(si.m_subjectKeyIdentifier.c_str(), log)) return c;
    }
    if (si.m_serialNumber.empty()) {
        log.LogInfo("Serial number is emtpy.");
        return nullptr;
    }
    log.LogData("serialNum", si.m_serialNumber.c_str());
    // Serial numbers are unique only within one issuer, so the encoded issuer name has to be part
    // of the lookup.
    Certificate* c = pool.findBySerialAndIssuerName(si.m_serialNumber.c_str(), si.m_issuerNameDer, log);
    if (!c) log.LogInfo("Cannot find the signing certificate.");
    return c;
}

// Records what the signer claims about itself. It runs before any check, so these entries also
// appear for signers that fail, and optional fields are written only when present.
void logSignerJson(const SignerInfo& si, int i, const StringBuffer& prefix, LogBase& log) {
    // Sets the index that the literal [i] in the path stands for, so it has to come before the
    // updates.
    log.setLastJsonI(i);
    StringBuffer p;
    p.append(prefix);
    p.append("signerInfo[i]");
    if (!si.m_subjectKeyIdentifier.empty())
        log.updateLastJsonData(p, "cert.subjectKeyIdentifier", si.m_subjectKeyIdentifier.c_str());
    if (!si.m_serialNumber.empty()) log.updateLastJsonData(p, "cert.serialNumber", si.m_serialNumber.c_str());
    if (!si.m_issuerCN.empty()) log.updateLastJsonData(p, "cert.issuerCN", si.m_issuerCN.c_str());
    log.updateLastJsonData(p, "cert.digestAlgOid", si.m_digestAlgOid.c_str());
    if (!si.m_contentType.empty()) log.updateLastJsonData(p, "contentType", si.m_contentType.c_str());
    if (!si.m_signingTime.empty()) log.updateLastJsonData(p, "signingTime", si.m_signingTime.c_str());
    if (si.m_messageDigest.getSize()) {
        StringBuffer b64;
        b64.appendBase64(si.m_messageDigest.getData2(), si.m_messageDigest.getSize());
        log.updateLastJsonData(p, "messageDigest", b64.getString());
    }
    log.updateLastJsonData(p, "signingAlgOid", si.m_signingAlg.m_oid.getString());
}

// Chain to a trusted root with the RFC 5280 path checks; a time-stamping
// certificate must also carry that extended key usage.
bool checkTrust(Certificate& cert, SystemCerts& pool, bool timeStamping, LogBase& log) {
    LogContextExitor ctx(log, timeStamping ? "checkTsaTrust" : "checkSignerTrust");
    // The chain is built just for the verdict. The array owns the entries put into it and releases
    // them on return.
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reachedRoot = false;
    // A successful build is not enough: reachedRoot must be set too, or a chain that stops short
    // of a root would pass.
    if (!pool.buildCertChain(cert, true, false, chain, reachedRoot, log) || !reachedRoot) {
        log.LogError("The certificate does not chain to a trusted root.");
        return false;
    }
    // The signing time claimed by the signer is not passed in and has no influence on this check.
    if (cert.getX509()->isCertExpired(log)) {
        log.LogError("The certificate is expired or not yet valid.");
        return false;
    }
    if (timeStamping) {
        StringBuffer eku;
        if (!cert.getExtendedKeyUsage(eku, log) || !eku.containsSubstring("timeStamping")) {
            log.LogError("The time-stamping certificate lacks the timeStamping key usage.");
            return false;
        }
    }
    return true;
}

}  // namespace

// A null source makes verifyAtDepth hash the embedded content. That content is copied to out
// before the signers are checked, so out can be filled even when the result is false.
bool Pkcs7::verifyOpaqueSignature(DataBuffer& out, const _clsCades& opts, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "verifyOpaqueSignature");
    out.clear();
    if (m_type != kSignedData || !m_signedData) {
        log.LogError("Cannot verify opaque signature -- not a PKCS7 SignedData object.");
        log.LogDataLong("m_type", m_type);
        return false;
    }
    return verifyAtDepth(nullptr, &out, opts, pool, 0, "pkcs7.verify.", log);
}

// The digests come from source alone; content embedded in the SignedData is not hashed when a
// source is given. The source is read forward to its end and is not rewound here.
bool Pkcs7::verifyDetachedSignature(_lvDataSource& source, const _clsCades& opts, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "verifyDetachedSignature");
    if (m_type != kSignedData || !m_signedData) {
        log.LogError("Cannot verify detached signature -- not a PKCS7 SignedData object.");
        log.LogDataLong("m_type", m_type);
        return false;
    }
    return verifyAtDepth(&source, nullptr, opts, pool, 0, "pkcs7.verify.", log);
}

// Shared by messages and time-stamp tokens: depth 0 is the message itself, and each level below is
// a token found in a signer one level up, reached through TimestampCheck::checkSignerTokens.
// m_signedData must be set, as it is dereferenced at once. After success m_signerCerts holds one
// certificate per signer, in signer order.
bool Pkcs7::verifyAtDepth(_lvDataSource* source, DataBuffer* opaqueOut, const _clsCades& opts, SystemCerts& pool,
                          int depth, const char* jsonPrefix, LogBase& log) {
    LogContextExitor ctx(log, "verifySignature");
    Pkcs7_SignedData& sd = *m_signedData;
    // The loop below appends, so certificates left by an earlier call have to go first.
    sd.clearSignerCerts();
    if (opaqueOut) opaqueOut->append(sd.m_content);
    log.LogDataLong("numSigners", static_cast<int>(sd.m_signerInfos.size()));
    // With no signers the loop would never run and allVerified would stay true, making an unsigned
    // object count as verified.
    if (sd.m_signerInfos.empty()) {
        log.LogError("The SignedData has no signers.");
        log.LogError("Failed to verify signature.");
        return false;
    }
    ContentDigests digests;
    if (!computeDigests(sd, source, digests, log)) return false;

    StringBuffer prefix;
    prefix.append(jsonPrefix);
    bool allVerified = true;
    for (size_t i = 0; i < sd.m_signerInfos.size(); ++i) {
        LogContextExitor signerCtx(log, "Signer");
        SignerInfo& si = *sd.m_signerInfos[i];
        logSignerJson(si, static_cast<int>(i), prefix, log);
        CmsAttributeJson::recordAttributes(si.m_authAttrsDer, true, static_cast<int>(i), prefix, log);
        CmsAttributeJson::recordAttributes(si.m_unauthAttrsDer, false, static_cast<int>(i), prefix, log);
        const int hashId = AlgorithmIdentifier::hashIdOfOid(si.m_digestAlgOid.c_str());
        const unsigned hashLen = _lvHash::hashLen(hashId);
        DataBuffer contentDigest;
        // get() cannot return null here, because computeDigests either registered the algorithm of
        // each signer or returned false.
        contentDigest.append(digests.get(hashId), hashLen);

        DataBuffer toVerify;
        // The unhashed message for Ed25519: the attributes if there are signed ones, otherwise the
        // embedded content, otherwise null for detached content.
        const DataBuffer* signedBytes = nullptr;
        // A failed check clears ok instead of leaving the loop, so the later checks and the
        // remaining signers are still examined and logged.
        bool ok = true;
        if (si.m_hasSignedAttrs) {
            // RFC 5652 section 5.3: with signed attributes, exactly one
            // content-type (matching eContentType) and one message digest
            // of the content.
            if (si.m_numContentTypes != 1 || !sd.m_contentTypeOid.equals(si.m_contentType.c_str())) {
                log.LogError("The content-type attribute is missing, repeated or does not match.");
                ok = false;
            }
            // The lengths are compared before the bytes because the comparison reads hashLen bytes
            // from both buffers. A 20-byte attribute from a SHA-256 signer fails on its length, as
            // hashLen is 32.
            if (si.m_numMessageDigests != 1 || si.m_messageDigest.empty()) {
                log.LogError("SignerInfo message digest is missing, empty or repeated.");
                ok = false;
            } else if (si.m_messageDigest.getSize() != hashLen ||
                       !lvConstTimeEquals(si.m_messageDigest.getData2(), contentDigest.getData2(), hashLen)) {
                log.LogError("Message digest does not match.");
                log.LogDataHexDb("computedHash", contentDigest);
                log.LogDataHexDb("receivedHash", si.m_messageDigest);
                ok = false;
            }
            // The signature covers the attributes, and they bind the content through the message
            // digest checked above, so neither check can stand without the other. The bytes are
            // hashed as they are: m_authAttrsDer must hold the encoding that was signed, which in
            // CMS carries the SET OF tag.
            _lvHash::doHash(si.m_authAttrsDer.getData2(), si.m_authAttrsDer.getSize(), hashId, toVerify);
            signedBytes = &si.m_authAttrsDer;
        } else {
            toVerify.append(contentDigest);
            if (!source) signedBytes = &sd.m_content;
        }

        Certificate* cert = findSignerCert(si, pool, log);
        _lvPublicKey key;
        if (!cert || !cert->getCertPublicKey(key, log)) {
            log.LogError("No usable signing certificate for this signer.");
            ok = false;
        } else if (!checkSignature(key, si, hashId, toVerify, signedBytes, log)) {
            ok = false;
        }
        // Time-stamp tokens are verified one level down: their signers are TSAs.
        if (ok && opts.verifyTrust() && !checkTrust(*cert, pool, depth > 0, log)) ok = false;

        // Unsigned attributes lie outside the signature. Tokens in them vouch for this signature
        // value, so they are examined only once it has verified.
        if (ok && !si.m_unauthAttrsDer.empty()) {
            bool tokenFailed = false;
            TimestampCheck::checkSignerTokens(sd, si, static_cast<int>(i), opts, pool, depth, jsonPrefix, tokenFailed,
                                              log);
            // A bad token rejects the signer just when the options ask for it; otherwise it shows
            // in the log and the JSON record.
            if (tokenFailed && opts.validateTimestampTokens()) {
                log.LogError("The signature time-stamp token did not validate.");
                ok = false;
            }
        }

        if (!ok) {
            allVerified = false;
            continue;
        }
        LumvekX509* x = cert->getX509();
        // The list keeps the pointer after this loop, so it takes a reference of its own.
        x->incRefCount();
        sd.m_signerCerts.push_back(x);
        // Pushed even when the signer gave no time, which keeps the two lists in step: entry n of
        // both belongs to the same signer.
        sd.m_signingTimes.push_back(si.m_signingTime.c_str());
    }
    if (!allVerified) {
        // Every signer must verify: one good signature beside a bad one is
        // not a verified message.
        log.LogError("Failed to verify signature.");
        // Removes the certificates of signers that did verify, so a failed call does not leave a
        // partial list.
        sd.clearSignerCerts();
        return false;
    }
    log.LogInfo("All signatures verified.");
    return true;
}

// Verifies each time-stamp token among a signer's unsigned attributes as a SignedData of its own,
// then compares its imprint with the signer's signature. The verdict is in failed; the return
// value tells just whether the attributes could be decoded.
bool TimestampCheck::checkSignerTokens(Pkcs7_SignedData& sd, const SignerInfo& si, int signerIndex,
                                       const _clsCades& opts, SystemCerts& pool, int depth, const char* jsonPrefix,
                                       bool& failed, LogBase& log) {
    LogContextExitor ctx(log, "unauthenticatedAttributes");
    failed = false;
    uint32_t consumed = 0;
    Asn1Owner attrs(Asn1::DecodeToAsn(si.m_unauthAttrsDer.getData2(), si.m_unauthAttrsDer.getSize(), consumed, log));
    if (!attrs) return false;
    for (int a = 0; a < attrs->numAsnParts(); ++a) {
        const Asn1* attr = attrs->getAsnPart(a);
        StringBuffer oid;
        if (!attr->getAsnPart(0) || !attr->getAsnPart(0)->GetOid(oid) || !oid.equals(lvoid::kTimestampToken)) continue;
        const Asn1* values = attr->getAsnPart(1);
        // The attribute may hold several tokens. One bad token sets failed, and a later good one
        // does not clear it.
        for (int v = 0; values && v < values->numAsnParts(); ++v) {
            // A token's signers can carry tokens themselves, so this bounds the recursion. When
            // depth equals kMaxTimestampDepth, the next level would exceed it and the whole scan
            // ends as failed.
            if (depth + 1 > Pkcs7::kMaxTimestampDepth) {
                log.LogError("Time-stamp tokens are nested too deeply.");
                failed = true;
                return true;
            }
            DataBuffer der;
            std::unique_ptr<Pkcs7> token(new Pkcs7());
            bool fallback = false;
            if (!values->getAsnPart(v)->EncodeToDer(der, false, log) ||
                !token->loadPkcs7Der(der, nullptr, 2, fallback, &pool, log) || token->m_type != Pkcs7::kSignedData) {
                log.LogError("Failed to create PKCS7 from DER.");
                failed = true;
                continue;
            }
            // The signer's index is written out in the key: the token's own
            // verification moves the record's index to the token's signers.
            StringBuffer facts;
            // For signer 0 of the message this gives pkcs7.verify.signerInfo[0].unauthAttr."OID".
            // with the token OID in the quotes; the nested call gets the same path with verify.
            // added.
            facts.append(jsonPrefix);
            facts.append("signerInfo[");
            facts.append(signerIndex);
            facts.append("].unauthAttr.\"");
            facts.append(lvoid::kTimestampToken);
            facts.append("\".");
            StringBuffer nested;
            nested.append(facts);
            nested.append("verify.");
            DataBuffer tstInfo;
            // The token carries its content, so there is no source and the TSTInfo bytes land in
            // tstInfo. Depth 1 or more makes checkTrust demand the time-stamping key usage.
            const bool sigOk = token->verifyAtDepth(nullptr, &tstInfo, opts, pool, depth + 1, nested.getString(), log);
            // Without this, later entries of the outer signer that rely on [i] would be filed
            // under an index left by the token.
            log.setLastJsonI(signerIndex);
            log.updateLastJsonBool(facts, "timestampSignatureVerified", sigOk);
            TstInfo info;
            bool imprintOk = false;
            // A correctly signed object of another content type is no time-stamp: imprintOk then
            // stays false and the token fails.
            if (token->signedData()->m_contentTypeOid.equals(lvoid::kTstInfo) && info.load(tstInfo, log)) {
                // The token's imprint covers this signer's signature value.
                DataBuffer h;
                // An imprint algorithm without an id, or a hash that cannot be computed, leaves
                // imprintOk false. The length test comes first because the comparison reads
                // h.getSize() bytes from both sides.
                if (info.m_imprintHashId &&
                    _lvHash::doHash(si.m_signature.getData2(), si.m_signature.getSize(), info.m_imprintHashId, h))
                    imprintOk = h.getSize() == info.m_imprint.getSize() &&
                                lvConstTimeEquals(h.getData2(), info.m_imprint.getData2(), h.getSize());
                log.updateLastJsonData(facts, "tstInfo.genTime", info.m_genTime.getString());
                log.updateLastJsonData(facts, "tstInfo.serialNumber", info.m_serialHex.getString());
                log.updateLastJsonData(facts, "tstInfo.tsaPolicyId", info.m_policyOid.getString());
                StringBuffer hashName, imprint64;
                _lvHash::hashNameNoHyphen(info.m_imprintHashId, hashName);
                hashName.toLowerCase();
                imprint64.appendBase64(info.m_imprint.getData2(), info.m_imprint.getSize());
                if (info.m_imprintHashId)
                    log.updateLastJsonData(facts, "tstInfo.messageImprint.hashAlg", hashName.getString());
                log.updateLastJsonData(facts, "tstInfo.messageImprint.digest", imprint64.getString());
            }
            log.updateLastJsonBool(facts, "tstInfo.messageImprint.digestMatches", imprintOk);
            log.updateLastJsonBool(facts, "timestampTokenValidated", sigOk && imprintOk);
            // Both parts are needed. A genuine token moved here from another signature has a good
            // signature of its own, but its imprint does not match.
            if (!sigOk || !imprintOk) {
                log.LogError("The time-stamp token did not validate.");
                failed = true;
            }
            // A token that loaded is kept whatever the verdict. The move comes last because the
            // code above still reads the token.
            sd.m_timestampTokens.push_back(std::move(token));
        }
    }
    return true;
}
