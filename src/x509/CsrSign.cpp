// Generation of a certificate request: the key, the attributes, the
// algorithm identifiers and the signature written into the request tree.
// What the request declares is what was used: the PSS hash, MGF1 hash and
// salt length of the signature, and Ed25519 over the request itself.

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "crypto/KnownOids.h"
#include "platform/lvInetText.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "keys/ClsPrivateKey.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "x509/ClsCsr.h"
#include "x509/DistinguishedName.h"
#include "x509/XmlHandle.h"

namespace {

// ECDSA nonces come from the library's CSPRNG.
class SystemRandom : public _lvPrng {
public:
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override {
        return LumvekRand::randomBytes2(n, out, log);
    }
};

// SHA-1, SHA-384 and SHA-512 as named; anything else SHA-256.
int rsaHash(XString& name) {
    const int h = _lvHash::hashId(name.getUtf8());
    return h == _lvHash::kSha1 || h == _lvHash::kSha384 || h == _lvHash::kSha512 ? h : _lvHash::kSha256;
}

// ECDSA with SHA-1 is not offered: SHA-384 and SHA-512 as named, else
// SHA-256.
int ecHash(XString& name) {
    const int h = rsaHash(name);
    return h == _lvHash::kSha1 ? _lvHash::kSha256 : h;
}

const char* hashOid(int h) {
    switch (h) {
        case _lvHash::kSha1: return lvoid::kSha1;
        case _lvHash::kSha384: return lvoid::kSha384;
        case _lvHash::kSha512: return lvoid::kSha512;
        default: return lvoid::kSha256;
    }
}

const char* rsaSigOid(int h) {
    switch (h) {
        case _lvHash::kSha1: return lvoid::kSha1WithRsa;
        case _lvHash::kSha384: return lvoid::kSha384WithRsa;
        case _lvHash::kSha512: return lvoid::kSha512WithRsa;
        default: return lvoid::kSha256WithRsa;
    }
}

const char* ecSigOid(int h) {
    return h == _lvHash::kSha384   ? lvoid::kEcdsaWithSha384
           : h == _lvHash::kSha512 ? lvoid::kEcdsaWithSha512
                                   : lvoid::kEcdsaWithSha256;
}

Asn1* bitString(const DataBuffer& bytes) {
    DataBuffer content;
    content.appendChar(0);
    content.append(bytes);
    return Asn1::newNode(Asn1::kUniversal, Asn1::kTagBitString, false, content.getData2(), content.getSize());
}

// Replaces child index of parent by the XML form of node.
bool graft(ClsXml& parent, int index, const Asn1& node, LogBase& log) {
    DataBuffer der;
    StringBuffer xml;
    XmlHandle part(ClsXml::createNewCls());
    if (!node.EncodeToDer(der, false, log) || !Der::der_to_xml(der, true, true, xml, nullptr, log) || !part ||
        !part->loadXml(xml, true, log))
        return false;
    parent.RemoveChildByIndex(index);
    return parent.addChildTree(index, *part.xml, log);
}

// The RSASSA-PSS parameters (RFC 4055): hash, MGF1 over the same hash, salt
// length; the trailer field keeps its default.
Asn1* pssParams(int hashId, int saltLen) {
    Asn1Owner params(Asn1::newSequence());
    Asn1Owner hash(Asn1::newContextSpecificContructed(0));
    Asn1Owner hashAlg(Asn1::newSequence());
    Asn1Owner mgf(Asn1::newContextSpecificContructed(1));
    Asn1Owner mgfAlg(Asn1::newSequence());
    Asn1Owner mgfHash(Asn1::newSequence());
    Asn1Owner salt(Asn1::newContextSpecificContructed(2));
    if (!params || !hash || !hashAlg || !mgf || !mgfAlg || !mgfHash || !salt || !hashAlg->appendOid(hashOid(hashId)) ||
        !hash->append(hashAlg.release()) || !mgfHash->appendOid(hashOid(hashId)) || !mgfAlg->appendOid(lvoid::kMgf1) ||
        !mgfAlg->append(mgfHash.release()) || !mgf->append(mgfAlg.release()) ||
        !salt->append(Asn1::newInteger(saltLen)) || !params->append(hash.release()) || !params->append(mgf.release()) ||
        !params->append(salt.release()))
        return nullptr;
    return params.release();
}

// One GeneralName (RFC 5280 section 4.2.1.6) of a kind and its text.
Asn1* generalName(const std::string& kind, const std::string& value, LogBase& log) {
    auto primitive = [&](uint32_t tag, const void* p, uint32_t n) {
        return Asn1::newNode(Asn1::kContextSpecific, tag, false, static_cast<const unsigned char*>(p), n);
    };
    if (kind == "rfc822name") return primitive(1, value.data(), uint32_t(value.size()));
    if (kind == "uniformresourceindicator" || kind == "uniformresourceidentifier" || kind == "uri")
        return primitive(6, value.data(), uint32_t(value.size()));
    if (kind == "ipaddress") {
        unsigned char addr[16];
        if (lvParseIpAddress(4, value.c_str(), addr)) return primitive(7, addr, 4);
        if (lvParseIpAddress(6, value.c_str(), addr)) return primitive(7, addr, 16);
        log.LogError("Invalid IPv4 SAN address");
        log.LogData("IPAddress", value.c_str());
        return nullptr;
    }
    if (kind == "registeredid") {
        Asn1* oid = Asn1::newOid(value.c_str());
        if (oid) oid->setClassAndTag(Asn1::kContextSpecific, 8);
        return oid;
    }
    if (kind == "directoryname") {
        Asn1Owner name(DistinguishedName::stringToAsn(value.c_str(), log));
        Asn1Owner explicitName(Asn1::newContextSpecificContructed(4));
        if (!name || !explicitName || !explicitName->append(name.release())) return nullptr;
        return explicitName.release();
    }
    if (kind == "othername") {
        // "OID:value" or a bare value, which is a user principal name; the
        // value is a UTF8String in [0] EXPLICIT.
        std::string oid = lvoid::kMsUpn, text = value;
        const size_t colon = value.find(':');
        if (colon != std::string::npos && colon > 0 && value.find_first_not_of("0123456789.") >= colon) {
            oid = value.substr(0, colon);
            text = value.substr(colon + 1);
        }
        Asn1Owner other(Asn1::newContextSpecificContructed(0));
        Asn1Owner explicitValue(Asn1::newContextSpecificContructed(0));
        if (!other || !explicitValue || !other->appendOid(oid.c_str()) ||
            !explicitValue->append(Asn1::newAsnString(Asn1::kTagUtf8String, text.c_str())) ||
            !other->append(explicitValue.release()))
            return nullptr;
        return other.release();
    }
    static const struct {
        const char* kind;
        uint32_t tag;
    } kOthers[] = {{"x400address", 3}, {"edipartyname", 5}};
    for (const auto& o : kOthers)
        if (kind == o.kind) return primitive(o.tag, value.data(), uint32_t(value.size()));
    return primitive(2, value.data(), uint32_t(value.size()));  // dNSName, also for unknown kinds
}

}  // namespace

bool ClsCsr::sanExtensionDer(DataBuffer& out, LogBase& log) {
    Asn1Owner names(Asn1::newSequence());
    if (!names) return false;
    for (const auto& san : m_sans)
        if (!names->append(generalName(san.first, san.second, log))) return false;
    return names->EncodeToDer(out, false, log);
}

// The attributes [0]: an extensionRequest first (the held one, or one with
// the subject alternative names), then every other attribute the request
// already had.
bool ClsCsr::writeAttributes(LogBase& log) {
    Asn1Owner values;
    if (m_extensionRequest) {
        DataBuffer der;
        uint32_t used = 0;
        if (!Der::xml_to_der(*m_extensionRequest, der, log)) return false;
        values.reset(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
        if (!values || !values->isSet()) {
            log.LogError("The extension request is not a SET.");
            return false;
        }
    } else if (!m_sans.empty()) {
        DataBuffer san;
        if (!sanExtensionDer(san, log)) return false;
        Asn1Owner ext(Asn1::newSequence());
        Asn1Owner exts(Asn1::newSequence());
        values.reset(Asn1::newSet());
        if (!ext || !exts || !values || !ext->appendOid(lvoid::kSubjectAltName) ||
            !ext->appendOctet(san.getData2(), san.getSize()) || !exts->append(ext.release()) ||
            !values->append(exts.release()))
            return false;
    } else {
        return true;
    }
    XmlHandle cri(m_csr->getChild(0));
    XmlHandle old(cri ? cri->getChild(3) : nullptr);
    DataBuffer oldDer;
    uint32_t used = 0;
    if (!old || !Der::xml_to_der(*old.xml, oldDer, log)) return false;
    Asn1Owner oldAttrs(Asn1::DecodeToAsn(oldDer.getData2(), oldDer.getSize(), used, log));
    Asn1Owner attrs(Asn1::newContextSpecificContructed(0));
    Asn1Owner attr(Asn1::newSequence());
    if (!oldAttrs || !attrs || !attr || !attr->appendOid(lvoid::kExtensionRequest) || !attr->append(values.release()) ||
        !attrs->append(attr.release()))
        return false;
    for (int i = 0; oldAttrs->isConstructed() && i < oldAttrs->numAsnParts(); ++i) {
        const Asn1* a = oldAttrs->getAsnPart(i);
        StringBuffer oid;
        const Asn1* type = a->getAsnPart(0);
        if (type && type->isOid() && type->GetOid(oid) && oid.equals(lvoid::kExtensionRequest)) continue;
        DataBuffer d;
        uint32_t n = 0;
        if (!a->EncodeToDer(d, false, log) || !attrs->append(Asn1::DecodeToAsn(d.getData2(), d.getSize(), n, log)))
            return false;
    }
    return graft(*cri.xml, 3, *attrs.get(), log);
}

bool ClsCsr::signCsrXml(ClsPrivateKey& privKey, LogBase& log) {
    LogContextExitor ctx(log, "signCsrXml");
    if (!m_csr) {
        log.LogError("No XML.");
        return false;
    }
    _lvPublicKey& key = privKey.key();
    const bool rsa = key.isRsa(), ec = key.isEcc(), ed = key.isEd25519();
    if (!rsa && !ec && !ed) {
        log.LogError("Private key must be an RSA, ECC, or EdDSA private key.");
        return false;
    }
    if (!key.isPrivateKey()) {
        log.LogError(ed ? "No Ed25519 private key.." : "The key has no private part.");
        return false;
    }
    XmlHandle cri(m_csr->getChild(0));
    if (!cri || cri->get_NumChildren() < 4 || m_csr->get_NumChildren() < 3) {
        log.LogError("Failed to navigate to the algorithm identifier.");
        return false;
    }

    // The SubjectPublicKeyInfo.
    Asn1Owner keyAlg(Asn1::newSequence());
    DataBuffer pub;
    bool ok = static_cast<bool>(keyAlg);
    if (rsa) {
        ok = ok && keyAlg->appendOid(m_pssPadding ? lvoid::kRsaPss : lvoid::kRsaEncryption) &&
             (m_pssPadding || keyAlg->appendNull()) && key.toPubKeyDer(true, pub, log);
    } else if (ec) {
        StringBuffer curve;
        key.getEccKey_careful()->getCurveOid(curve);
        ok = ok && keyAlg->appendOid(lvoid::kEcPublicKey) && keyAlg->appendOid(curve.getString()) &&
             key.getEccKey_careful()->exportEccPoint(pub, log);
    } else {
        ok = ok && keyAlg->appendOid(lvoid::kEd25519) && pub.append(key.getEd25519Key_careful()->m_pubKey);
    }
    if (!ok || pub.empty()) {
        log.LogError("Failed to get public key DER.");
        return false;
    }
    log.LogDataLong("numPubKeyBits", int(pub.getSize() * 8));
    Asn1Owner spki(Asn1::newSequence());
    if (!spki || !spki->append(keyAlg.release()) || !spki->append(bitString(pub)) ||
        !graft(*cri.xml, 2, *spki.get(), log)) {
        log.LogError("Failed to navigate to public key bits.");
        return false;
    }

    if (!writeAttributes(log)) return false;

    // The signature algorithm.
    int hashId = 0;
    int saltLen = 0;
    Asn1Owner sigAlg(Asn1::newSequence());
    if (!sigAlg) return false;
    if (rsa) {
        hashId = rsaHash(m_hashAlgorithm);
        if (m_pssPadding) {
            // The salt is the hash length where the modulus has room for it.
            saltLen = int(_lvHash::hashLen(hashId));
            const int room = Pkcs1::pss_selectSaltLen(hashId, key.getRsaKey_careful()->get_ModulusBitLen());
            if (saltLen > room) saltLen = room;
            if (rsaHash(m_mgfHashAlg) != hashId)
                log.LogInfo("The MGF1 hash is the signing hash; MgfHashAlg names another one.");
            ok = sigAlg->appendOid(lvoid::kRsaPss) && sigAlg->append(pssParams(hashId, saltLen));
        } else {
            ok = sigAlg->appendOid(rsaSigOid(hashId)) && sigAlg->appendNull();
        }
    } else if (ec) {
        hashId = ecHash(m_hashAlgorithm);
        ok = sigAlg->appendOid(ecSigOid(hashId));
    } else {
        ok = sigAlg->appendOid(lvoid::kEd25519);
    }
    if (!ok || !graft(*m_csr, 1, *sigAlg.get(), log)) {
        log.LogError("Failed to navigate to the signing alg.");
        return false;
    }

    DataBuffer tbs;
    cri.reset(m_csr->getChild(0));
    if (!cri || !Der::xml_to_der(*cri.xml, tbs, log)) {
        log.LogError("Failed to get DER to sign.");
        return false;
    }
    DataBuffer sig;
    unsigned char digest[_lvHash::kMaxDigestLen];
    const unsigned hLen = hashId ? _lvHash::hashLen(hashId) : 0;
    if (hashId && !_lvHash::doHash(tbs.getData2(), tbs.getSize(), hashId, digest)) return false;
    if (rsa) {
        ok = Rsa2::padAndSignHash(digest, hLen, m_pssPadding ? 3 : 1, hashId, saltLen, *key.getRsaKey_careful(), 1,
                                  false, sig, log);
        if (!ok) log.LogError("Failed to sign certificateRequestInfo.");
    } else if (ec) {
        SystemRandom rng;
        ok = key.getEccKey_careful()->eccSignHash(digest, hLen, rng, true, sig, log);
        if (!ok) log.LogError("Failed to ECDSA sign certificateRequestInfo.");
    } else {
        // PureEdDSA (RFC 8410): the request itself is signed.
        const _lvEd25519* k = key.getEd25519Key_careful();
        unsigned char out[64];
        DataBuffer scratch;
        ok = _lvSignEd25519::ed25519_sign_2(out, tbs.getData2(), tbs.getSize(), k->m_privKey.getData2(),
                                            k->m_pubKey.getData2(), scratch, false) &&
             sig.append(out, 64);
        if (!ok) log.LogError("Failed to Ed25519 sign certificateRequestInfo.");
    }
    if (!ok) return false;
    Asn1Owner bits(bitString(sig));
    if (!bits || !graft(*m_csr, 2, *bits.get(), log)) {
        log.LogError("Failed to find signature bits in XML.");
        return false;
    }
    if (log.m_verboseLogging) {
        StringBuffer xml;
        if (m_csr->getXml(false, xml, log)) log.LogData("signedCsr", xml.getString());
    }
    return true;
}
