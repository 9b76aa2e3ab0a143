// SignedData creation (RFC 5652 section 5) and co-signing.

#include <set>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "json/ClsJsonObject.h"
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
#include "pubkey/EccKey.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "util/HttpPostHook.h"
#include "x509/CertPool.h"

using namespace cmsasn;

namespace {

// ECDSA and DSA nonces come from the library's CSPRNG.
class SystemRandom : public _lvPrng {
public:
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override {
        return LumvekRand::randomBytes2(n, out, log);
    }
};

Asn1* digestAlgAsn(int hashId, bool withNull, LogBase& log) {
    AlgorithmIdentifier alg;
    if (!alg.setHashAlgorithm(hashId)) return nullptr;
    return alg.generateDigestAsn(log, withNull);
}

Asn1* signatureAlgorithm(const _lvPublicKey& key, bool usePss, int hashAlg, bool withNull, StringBuffer& oid,
                         LogBase& log) {
    oid.clear();
    if (const rsa_key* rsa = key.getRsaKey_careful()) {
        if (usePss) {
            oid.append(lvoid::kRsaPss);
            const int salt = Pkcs1::pss_selectSaltLen(hashAlg, rsa->get_ModulusBitLen());
            return AlgorithmIdentifier::generateRsaPssAsn(_lvHash::hashOidText(hashAlg), salt, log);
        }
        if (log.m_uncommonOptions.containsSubstringNoCase("CmsForceSha1Oid"))
            oid.append(lvoid::kRsaEncryption);
        else if (hashAlg == _lvHash::kSha256)
            oid.append(lvoid::kSha256WithRsa);
        else if (hashAlg == _lvHash::kSha384)
            oid.append(lvoid::kSha384WithRsa);
        else if (hashAlg == _lvHash::kSha512)
            oid.append(lvoid::kSha512WithRsa);
        else
            oid.append(lvoid::kRsaEncryption);
        Asn1Owner seq(Asn1::newSequence());
        if (!seq || !seq->appendOid(oid.getString()) || (withNull && !seq->appendNull())) return nullptr;
        return seq.release();
    }
    if (key.isEcc()) {
        oid.append(hashAlg == _lvHash::kSha256   ? lvoid::kEcdsaWithSha256
                   : hashAlg == _lvHash::kSha384 ? lvoid::kEcdsaWithSha384
                   : hashAlg == _lvHash::kSha512 ? lvoid::kEcdsaWithSha512
                                                 : lvoid::kEcdsaWithSha1);
    } else if (key.isDsa()) {
        oid.append(hashAlg == _lvHash::kSha256 ? lvoid::kDsaWithSha256 : lvoid::kDsaWithSha1);
    } else {
        log.LogError("The signing key type is not supported.");
        return nullptr;
    }
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->appendOid(oid.getString())) return nullptr;
    return seq.release();
}

bool signValue(_lvPublicKey& key, bool usePss, int hashAlg, const DataBuffer& value, DataBuffer& sig, LogBase& log) {
    if (rsa_key* rsa = key.getRsaKey_careful()) {
        const int padding = usePss ? 3 : 1;
        if (!Rsa2::padAndSignHash(value.getData2(), value.getSize(), padding, hashAlg, -1, *rsa, 1, false, sig, log)) {
            log.LogError("Failed to RSA sign digest of authenticated attributes.");
            return false;
        }
        log.LogDataUint32("rsaSigLen", sig.getSize());
        return true;
    }
    SystemRandom rng;
    if (const _lvEccKey* ecc = key.getEccKey_careful()) {
        if (!ecc->eccSignHash(value.getData2(), value.getSize(), rng, true, sig, log)) {
            log.LogError("Failed to ECC sign digest of authenticated attributes.");
            return false;
        }
        return true;
    }
    if (const dsa_key* dsa = key.getDsaKey_careful()) {
        if (!_lvDsa::sign_hash(value.getData2(), value.getSize(), *dsa, sig, log)) {
            log.LogError("Failed to DSA sign digest of authenticated attributes.");
            return false;
        }
        return true;
    }
    log.LogError("No signature for this key type.");
    return false;
}

// A JSON boolean: the text "true" in any case.
bool jsonBool(ClsJsonObject* json, const char* path) {
    StringBuffer v;
    LogNull quiet;
    return json->sbOfPathUtf8(path, v, quiet) && v.equalsIgnoreCase("true");
}

// The imprint hash of the request: "sha256" by default and for a name
// that names no hash ("none"), SHA-1 for a name not recognised.
int timestampHash(const StringBuffer& name) {
    if (name.getSize() == 0 || name.equalsIgnoreCase("none")) return _lvHash::kSha256;
    const int id = _lvHash::hashId(name.getString());
    return (id > 0 && _lvHash::hashOidText(id) && id != _lvHash::kGost) ? id : _lvHash::kSha1;
}

}  // namespace

bool TimestampCheck::requestToken(ClsJsonObject& options, const DataBuffer& data, TsaTransport& tsa, SystemCerts& pool,
                                  DataBuffer& token, LogBase& log) {
    ClsJsonObject* json = &options;
    LogNull quiet;
    LogContextExitor ctx(log, "getTimestampToken");
    StringBuffer url, policy, hashName;
    if (!json->sbOfPathUtf8("timestampToken.tsaUrl", url, quiet)) {
        log.LogError(
            "timestampToken.tsaUrl is missing.  (The SigningAttributes property must include a "
            "timestampToken.tsaUrl member.)");
        return false;
    }
    url.trim2();
    json->sbOfPathUtf8("timestampToken.policyOid", policy, quiet);
    json->sbOfPathUtf8("timestampToken.hashAlg", hashName, quiet);
    hashName.trim2();
    const int hashId = timestampHash(hashName);
    DataBuffer digest, nonce, query, reply;
    _lvHash::doHash(data.getData2(), data.getSize(), hashId, digest);
    if (!TimestampCheck::createTimestampRequest(hashId, digest, policy.getString(),
                                                jsonBool(json, "timestampToken.addNonce"),
                                                jsonBool(json, "timestampToken.requestTsaCert"), nonce, query, log))
        return false;
    // Credentials only when both are given; the password is wiped with its buffer.
    StringBuffer user, password;
    password.setSecureBuf(true);
    HttpPostLogin login;
    if (json->sbOfPathUtf8("timestampToken.tsaUsername", user, quiet) &&
        json->sbOfPathUtf8("timestampToken.tsaPassword", password, quiet)) {
        login.user = user.getString();
        login.password = password.getString();
    }
    const bool logHttp = log.m_uncommonOptions.containsSubstring("LOG_TIMESTAMP_TOKEN_HTTP");
    if (!tsa.postTimestampQuery(url.getString(), query, login.user ? &login : nullptr, reply,
                                logHttp ? log : static_cast<LogBase&>(quiet))) {
        log.LogError("The time-stamp request failed.");
        return false;
    }
    const int status = TimestampCheck::verifyTimestampReply(reply, hashId, digest, nonce, pool, token, log);
    if (status < 0 || status > 1) {
        log.LogError("Timestamp server reply does not indicate success.");
        return false;
    }
    return true;
}

namespace {

// [1] { Attribute timeStampToken { token } } when the options ask for one.
bool timestampAttributes(_clsCades& opts, const DataBuffer& signature, SystemCerts& pool, Asn1Owner& out,
                         LogBase& log) {
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return false;
    struct Release {
        ClsJsonObject* j;
        ~Release() { j->decRefCount(); }
    } release{json};
    LogNull quiet;
    const StringBuffer& text = opts.get_SigningAttributes();
    if (text.getSize()) json->load(text.getString(), text.getSize(), quiet);
    if (!jsonBool(json, "timestampToken.enabled")) return true;

    DataBuffer token;
    if (!TimestampCheck::requestToken(*json, signature, opts.tsaTransport(), pool, token, log)) return false;
    uint32_t consumed = 0;
    Asn1Owner tok(Asn1::DecodeToAsn(token.getData2(), token.getSize(), consumed, log));
    Asn1Owner attr(Asn1::newSequence());
    Asn1Owner values(Asn1::newSet());
    Asn1Owner block(Asn1::newContextSpecificContructed(1));
    if (!tok) {
        log.LogError("Failed to decode the received timestamp token.");
        return false;
    }
    if (!attr || !values || !block || !attr->appendOid(lvoid::kTimestampToken) || !values->AppendPart(tok.release()) ||
        !attr->AppendPart(values.release()) || !block->AppendPart(attr.release()))
        return false;
    out.reset(block.release());
    return true;
}

// The signer's key: in memory, or (a public key alone) on a linked token
// that holds the private key.
bool signerKey(Certificate& signer, _lvPublicKey& key, bool& onToken, LogBase& log) {
    DataBuffer keyDer;
    keyDer.setSecure(true);
    signer.relinkTokenKey(log);
    if (!signer.hasPrivateKey(log)) {
        XString dn;
        signer.getSubjectDN(dn, log);
        log.LogError("Certificate does not have the associated private key.");
        log.LogDataX("CertDN", dn);
        return false;
    }
    if (signer.getPrivateKeyAsDER(keyDer, onToken, log)) {
        onToken = false;
        if (key.loadAnyDer(keyDer, log)) return true;
        log.LogError("Unable to load private key DER.");
        return false;
    }
    if (!onToken || signer.tokenKeyHandle() == 0) {
        log.LogError("No private key is available.");
        return false;
    }
    LogContextExitor ctx(log, "pkcs11GetPublicKey");
    if (!signer.getCertPublicKey(key, log)) {
        log.LogError("Unable to load public key DER.");
        return false;
    }
    return true;
}

bool tokenSignValue(Certificate& signer, bool usePss, int hashAlg, const DataBuffer& value, DataBuffer& sig,
                    LogBase& log) {
    LogContextExitor ctx(log, "pkcs7_pkcs11_sign");
    if (!signer.signWithTokenKey(usePss, true, hashAlg, value, sig, log)) return false;
    log.LogDataUint32(signer.tokenKeyType() == TokenKeySession::kKeyEc ? "eccSigLen" : "rsaSigLen", sig.getSize());
    return true;
}

// RSA-PSS off for the whole call when a signer's token cannot do it.
void dropPssForTokens(Certificate& signer, bool& usePss, LogBase& log) {
    TokenKeySession* session = signer.tokenSession();
    if (usePss && session && session->tokenLacksRsaPss()) {
        log.LogInfo("This card does not support PSS.  Using PKCSv1_5 instead.");
        usePss = false;
    }
}

// Appends one SignerInfo for the signer over the content digest.
bool addSignerInfo(Asn1& signerInfos, Certificate& signer, const DataBuffer& digest, _clsCades& opts, int hashAlg,
                   bool usePss, bool withNull, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "addSignerInfo");
    bool onToken = false;
    _lvPublicKey key;
    if (!signerKey(signer, key, onToken, log)) return false;
    if (!key.isRsa()) usePss = false;
    Asn1Owner si(Asn1::newSequence());
    StringBuffer sigOid;
    Asn1Owner sigAlg(signatureAlgorithm(key, usePss, hashAlg, withNull, sigOid, log));
    if (!si || !sigAlg || !si->AppendPart(Asn1::newInteger(1)) ||
        !si->AppendPart(issuerAndSerial(*signer.getX509(), log)) ||
        !si->AppendPart(digestAlgAsn(hashAlg, withNull, log))) {
        log.LogError("Failed to get signerInfo AlgorithmIdentifier.");
        return false;
    }
    opts.m_signerHashAlg = hashAlg;
    bool attrFailed = false;
    Asn1Owner attrs(CmsAttributes::createAuthenticatedAttributes(digest, *sigAlg.get(), signer, opts, attrFailed, log));
    if (attrFailed) return false;
    DataBuffer toSign;
    if (attrs) {
        DataBuffer der;
        if (!attrs->EncodeToDer(der, false, log)) return false;
        _lvHash::doHash(der.getData2(), der.getSize(), hashAlg, toSign);
        attrs->setClassAndTag(Asn1::kContextSpecific, 0);
        if (!si->AppendPart(attrs.release())) return false;
    } else {
        toSign.append(digest);
    }
    DataBuffer sig;
    const bool haveSignature = onToken ? tokenSignValue(signer, usePss, hashAlg, toSign, sig, log)
                                       : signValue(key, usePss, hashAlg, toSign, sig, log);
    if (!si->AppendPart(sigAlg.release()) || !haveSignature || !si->appendOctet(sig.getData2(), sig.getSize()))
        return false;
    Asn1Owner unsignedAttrs;
    if (!timestampAttributes(opts, sig, pool, unsignedAttrs, log)) {
        log.LogError("Some or all of the unauthenticated attributes could not be created.");
        return false;
    }
    if (unsignedAttrs && !si->AppendPart(unsignedAttrs.release())) return false;
    return signerInfos.AppendPart(si.release());
}

// Appends the DER of a certificate once (by its SHA-1 thumbprint).
bool addCert(Certificate& cert, Asn1& certs, std::set<std::string>& added, LogBase& log) {
    DataBuffer der, thumb;
    cert.getX509()->getCertDer(der);
    _lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kSha1, thumb);
    const std::string key(reinterpret_cast<const char*>(thumb.getData2()), thumb.getSize());
    if (!added.insert(key).second) return true;
    uint32_t consumed = 0;
    Asn1* node = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!node || !certs.AppendPart(node)) {
        log.LogError("Failed to add certificate to ASN");
        return false;
    }
    return true;
}

// The signer's chain, root (or topmost issuer found) first, then the
// signer, unless the signing certificates go last: then the signer joins
// signersLast. With onlyImmediateIssuer the chain is the signer's issuer.
bool addSignerChain(Certificate& signer, bool includeChain, bool includeRoot, const _clsCades& opts, SystemCerts& pool,
                    Asn1& certs, std::set<std::string>& added, std::vector<Certificate*>& signersLast, LogBase& log) {
    if (includeChain && !signer.isIssuerSelf(log)) {
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reachedRoot = false;
        // The chain is only embedded here; the verifier decides on trust.
        if (!pool.buildCertChain(signer, includeRoot, true, chain, reachedRoot, log)) {
            log.LogError("Failed to build certificate chain");
            return false;
        }
        log.LogDataLong("numCertsInChain", chain.getSize());
        int top = chain.getSize() - 1;
        if (opts.m_onlyImmediateIssuer && chain.getSize() > 2) {
            log.LogInfo("Only including the signing certificate + immediate issuer.");
            top = 1;
        }
        for (int i = top; i >= 1; --i) {
            Certificate* c = CertificateHolder::getNthCert(chain, i);
            if (c && !addCert(*c, certs, added, log)) return false;
        }
    }
    if (opts.m_addSigningCertsLast) {
        signersLast.push_back(&signer);
        return true;
    }
    return addCert(signer, certs, added, log);
}

// After the chains: the certificates of OCSP responses, then the signing
// certificates kept for last.
bool addTrailingCerts(const _clsCades& opts, const std::vector<Certificate*>& signersLast, Asn1& certs,
                      std::set<std::string>& added, LogBase& log) {
    log.LogDataLong("numOcspCerts", static_cast<int>(opts.m_ocspResponderCerts.size()));
    for (const auto& der : opts.m_ocspResponderCerts) {
        LogContextExitor ctx(log, "ocspCerts");
        Certificate* c = Certificate::createFromDer2(der->getData2(), der->getSize(), nullptr, log);
        if (!c) {
            log.LogError("Failed to add OCSP certificate to ASN");
            return false;
        }
        c->incRefCount();
        const bool ok = addCert(*c, certs, added, log);
        c->decRefCount();
        if (!ok) return false;
    }
    for (Certificate* c : signersLast)
        if (!addCert(*c, certs, added, log)) return false;
    return true;
}

bool readContent(_lvDataSource& src, int hashAlg, bool keep, ProgressMonitor* pm, DataBuffer& digest,
                 DataBuffer& content, LogBase& log) {
    _lvHashStream h;
    if (!h.begin(hashAlg)) return false;
    DataBuffer buf;
    if (!buf.ensureBuffer(65536)) return false;
    char* p = reinterpret_cast<char*>(buf.getData2());
    while (!src.endOfStream()) {
        unsigned n = 0;
        if (!src.readSourcePM(p, 65536, n, pm, log)) return false;
        if (n == 0) break;
        h.update(p, n);
        if (keep && !content.append(p, n)) return false;
    }
    unsigned char d[_lvHash::kMaxDigestLen];
    h.finish(d);
    return digest.append(d, _lvHash::hashLen(hashAlg));
}

}  // namespace

bool Pkcs7::createPkcs7Signature(_lvDataSource& content, const DataBuffer& precomputedDigest, bool detached,
                                 bool usePss, int hashAlg, bool includeChain, bool includeRoot, _clsCades& opts,
                                 ExtPtrArray& signingCerts, SystemCerts& pool, ProgressMonitor* pm, DataBuffer& out,
                                 LogBase& log) {
    LogContextExitor ctx(log, "createPkcs7Signature");
    out.clear();
    for (int i = 0; i < signingCerts.getSize(); ++i)
        if (Certificate* c = CertificateHolder::getNthCert(signingCerts, i)) dropPssForTokens(*c, usePss, log);
    if (!_lvHash::hashOidText(hashAlg) || hashAlg == _lvHash::kGost || !_lvHash::isComputable(hashAlg)) {
        log.LogError("Unsupported signing hash algorithm.");
        return false;
    }
    const bool withNull = !opts.m_icpBrasil && opts.emitAlgorithmIdNull(log);
    StringBuffer hashName;
    _lvHash::hashName(hashAlg, hashName);
    log.LogDataSb("hashAlgorithm", hashName);

    DataBuffer digest, data;
    if (!precomputedDigest.empty()) {
        if (precomputedDigest.getSize() != _lvHash::hashLen(hashAlg)) {
            log.LogError("The precomputed digest does not fit the hash algorithm.");
            return false;
        }
        digest.append(precomputedDigest);
        detached = true;
    } else if (!readContent(content, hashAlg, !detached, pm, digest, data, log)) {
        log.LogError("Failed to digest data for PKCS7 signature.");
        return false;
    }
    log.LogDataLong("isDetachedSignature", detached ? 1 : 0);

    Asn1Owner signerInfos(Asn1::newSet());
    Asn1Owner certs(Asn1::newContextSpecificContructed(0));
    if (!signerInfos || !certs) return false;
    std::set<std::string> added;
    std::vector<Certificate*> signersLast;
    int numSigners = 0;
    for (int i = 0; i < signingCerts.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(signingCerts, i);
        if (!c) continue;
        ++numSigners;
        if (!addSignerInfo(*signerInfos.get(), *c, digest, opts, hashAlg, usePss, withNull, pool, log) ||
            !addSignerChain(*c, includeChain, includeRoot, opts, pool, *certs.get(), added, signersLast, log)) {
            log.LogError("Failed to create one or more SignerInfos..");
            return false;
        }
    }
    log.LogDataLong("numSigningCerts", numSigners);
    if (numSigners == 0) {
        // An empty SignerInfos SET signs nothing.
        log.LogError("No signing certificates.");
        return false;
    }
    if (!addTrailingCerts(opts, signersLast, *certs.get(), added, log)) return false;
    const bool digestData = opts.pkcs7DigestData();

    Asn1Owner sd(Asn1::newSequence());
    Asn1Owner algs(Asn1::newSet());
    Asn1Owner eci(Asn1::newSequence());
    if (!sd || !algs || !eci || !sd->AppendPart(Asn1::newInteger(digestData ? 3 : 1)) ||
        !algs->AppendPart(digestAlgAsn(hashAlg, withNull, log)) || !sd->AppendPart(algs.release()) ||
        !eci->appendOid(digestData ? lvoid::kDigestedData : lvoid::kData))
        return false;
    if (!detached) {
        Asn1Owner wrap(Asn1::newContextSpecificContructed(0));
        Asn1Owner octets;
        if (opts.cmsConstructedOctets() || cmsasn::constructedContent(log)) {
            octets.reset(Asn1::newConstructedOctets());
            if (octets && !cmsasn::appendOctetChunks(*octets.get(), data)) return false;
        } else {
            octets.reset(Asn1::newOctetString(data.getData2(), data.getSize()));
        }
        data.clearWithDeallocate();
        if (!wrap || !octets || !wrap->AppendPart(octets.release()) || !eci->AppendPart(wrap.release())) return false;
    }
    if (!sd->AppendPart(eci.release()) || (certs->numAsnParts() && !sd->AppendPart(certs.release())) ||
        !sd->AppendPart(signerInfos.release()))
        return false;
    Asn1Owner ci(Asn1::newSequence());
    Asn1Owner explicit0(Asn1::newContextSpecificContructed(0));
    if (!ci || !explicit0 || !ci->appendOid(lvoid::kSignedData) || !explicit0->AppendPart(sd.release()) ||
        !ci->AppendPart(explicit0.release()))
        return false;
    return ci->EncodeToDer(out, false, log);
}

bool Pkcs7::coSign(const DataBuffer& existingCms, bool usePss, bool includeChain, bool includeRoot, _clsCades& opts,
                   Certificate& signer, SystemCerts& pool, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "coSign");
    out.clear();
    dropPssForTokens(signer, usePss, log);
    uint32_t consumed = 0;
    Asn1Owner ci(Asn1::DecodeToAsn(existingCms.getData2(), existingCms.getSize(), consumed, log));
    StringBuffer oid;
    if (!ci || !ci->isSequence() || !ci->getAsnPart(0) || !ci->getAsnPart(0)->GetOid(oid)) {
        log.LogError("No ContentType (Object-Identifier) found in CMS.");
        return false;
    }
    if (!oid.equals(lvoid::kSignedData)) {
        log.LogError("The ContentInfo OID must equal 1.2.840.113549.1.7.2 (SignedData)");
        log.LogDataSb("oid", oid);
        return false;
    }
    Asn1* explicit0 = ci->getAsnPart(1);
    Asn1* sd = explicit0 ? explicit0->getAsnPart(0) : nullptr;
    if (!sd || !sd->isSequence() || sd->numAsnParts() < 4) {
        log.LogError("No SignedData found in CMS.");
        return false;
    }
    Asn1* signerInfos = sd->getAsnPart(sd->numAsnParts() - 1);
    Asn1* first = signerInfos && signerInfos->isSet() ? signerInfos->getAsnPart(0) : nullptr;
    if (!first) {
        log.LogError("No SignerInfos found.");
        return false;
    }
    // The new signer signs the same digest: the first signer's algorithm
    // and message-digest attribute.
    SignerInfo existing;
    if (!existing.loadSignerInfo(first, log) || !existing.m_hasSignedAttrs || existing.m_numMessageDigests != 1) {
        log.LogError("Existing (1st) SignerInfo has invalid authenticated attributes");
        return false;
    }
    const int hashAlg = AlgorithmIdentifier::hashIdOfOid(existing.m_digestAlgOid.c_str());
    if (!hashAlg) {
        log.LogError("Existing (1st) SignerInfo has unrecognizable DigestAlgorithm OID");
        log.LogData("oid", existing.m_digestAlgOid.c_str());
        return false;
    }
    const Asn1* digestAlg = first->getAsnPart(2);
    const bool withNull =
        digestAlg && digestAlg->getAsnPart(1) && digestAlg->getAsnPart(1)->isUniversal(Asn1::kTagNull);

    // The certificates node is found by its tag, [0]; one is made when the
    // message carries none.
    Asn1* certs = sd->getAsnPart(3);
    if (!certs || certs->getAsnClass() != Asn1::kContextSpecific || certs->getAsnTag() != 0) {
        Asn1Owner fresh(Asn1::newContextSpecificContructed(0));
        Asn1Owner rest[3];
        int moved = 0;
        while (sd->numAsnParts() > 3 && moved < 3) rest[moved++].reset(sd->removeAsnPart(3));
        if (!fresh) return false;
        certs = fresh.get();
        if (!sd->AppendPart(fresh.release())) return false;
        for (int i = 0; i < moved; ++i)
            if (!sd->AppendPart(rest[i].release())) return false;
    }
    std::set<std::string> added;
    for (int i = 0; i < certs->numAsnParts(); ++i) {
        DataBuffer der, thumb;
        if (!certs->getAsnPart(i)->EncodeToDer(der, false, log)) continue;
        _lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kSha1, thumb);
        added.insert(std::string(reinterpret_cast<const char*>(thumb.getData2()), thumb.getSize()));
    }
    log.LogDataLong("numExistingCerts", certs->numAsnParts());
    std::vector<Certificate*> signersLast;
    if (!addSignerChain(signer, includeChain, includeRoot, opts, pool, *certs, added, signersLast, log) ||
        !addTrailingCerts(opts, signersLast, *certs, added, log))
        return false;
    signerInfos = sd->getAsnPart(sd->numAsnParts() - 1);
    if (!addSignerInfo(*signerInfos, signer, existing.m_messageDigest, opts, hashAlg, usePss, withNull, pool, log))
        return false;
    return ci->EncodeToDer(out, false, log);
}
