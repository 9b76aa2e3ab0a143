#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "keys/KeyEncoding.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/LumvekMp.h"
#include "text/ContentCoding.h"
#include "xml/ClsXml.h"

namespace {

const char* localName(const char* tag) {
    const char* colon = strrchr(tag, ':');
    return colon ? colon + 1 : tag;
}

// The decoded base64 content of the first child with the local name.
bool childBytes(ClsXml& xml, const char* name, DataBuffer& out) {
    out.clear();
    out.setSecure(true);
    const int n = xml.get_NumChildren();
    for (int i = 0; i < n; ++i) {
        if (strcmp(localName(xml.getChildTagPtr(i)), name) != 0) continue;
        StringBuffer text;
        text.setSecureBuf(true);
        return xml.getChildContentByIndex(i, text) && keyenc::fromBase64(text, out) && !out.empty();
    }
    return false;
}

bool hasChild(ClsXml& xml, const char* name) {
    for (int i = 0, n = xml.get_NumChildren(); i < n; ++i)
        if (strcmp(localName(xml.getChildTagPtr(i)), name) == 0) return true;
    return false;
}

bool loadRsaXml(_lvPublicKey& key, ClsXml& xml, LogBase& log) {
    DataBuffer v[8];
    const char* names[] = {"Modulus", "Exponent", "D", "P", "Q", "DP", "DQ", "InverseQ"};
    if (!childBytes(xml, names[0], v[0]) || !childBytes(xml, names[1], v[1])) {
        log.LogError("The RSA key XML has no Modulus or Exponent.");
        return false;
    }
    std::unique_ptr<rsa_key> rsa(new (std::nothrow) rsa_key());
    if (!rsa) return false;
    if (!hasChild(xml, "D")) {
        if (!rsa->setPublicKey(v[0].getData2(), v[0].getSize(), v[1].getData2(), v[1].getSize(), log)) return false;
    } else {
        for (int i = 2; i < 8; ++i)
            if (!childBytes(xml, names[i], v[i])) {
                log.LogError("The private RSA key XML lacks one of D, P, Q, DP, DQ, InverseQ.");
                return false;
            }
        if (!rsa->setPrivateKey(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], log)) return false;
    }
    key.adoptRsa(std::move(rsa));
    return true;
}

bool loadDsaXml(_lvPublicKey& key, ClsXml& xml, LogBase& log) {
    DataBuffer v[5];
    const char* names[] = {"P", "Q", "G", "Y", "X"};
    for (int i = 0; i < 4; ++i)
        if (!childBytes(xml, names[i], v[i])) {
            log.LogError("The DSA key XML lacks one of P, Q, G, Y.");
            return false;
        }
    if (hasChild(xml, "X") && !childBytes(xml, "X", v[4])) return false;
    std::unique_ptr<dsa_key> dsa(new (std::nothrow) dsa_key());
    if (!dsa || !dsa->setKey(v[0], v[1], v[2], v[3], v[4], log)) return false;
    key.adoptDsa(std::move(dsa));
    return true;
}

// ECKeyValue: <NamedCurve URI="urn:oid:..."/> and <PublicKey>; ECCKeyValue:
// a curve attribute, <PublicKey> and optionally <PrivateKey>.
bool loadEcXml(_lvPublicKey& key, ClsXml& xml, bool ours, LogBase& log) {
    StringBuffer curve;
    if (ours) {
        xml.getAttrValue("curve", curve);
    } else {
        for (int i = 0, n = xml.get_NumChildren(); i < n; ++i) {
            if (strcmp(localName(xml.getChildTagPtr(i)), "NamedCurve") != 0) continue;
            ClsXml* child = xml.getChild(i);
            if (!child) return false;
            _clsOwner o;
            o.m_p = child;
            child->getAttrValue("URI", curve);
        }
        if (curve.beginsWith("urn:oid:")) curve.removeChunk(0, 8);
    }
    DataBuffer point, d;
    std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
    if (!ecc || curve.getSize() == 0 || !childBytes(xml, "PublicKey", point) ||
        !ecc->loadSshPubKey(curve, point, log)) {
        log.LogError("Invalid EC key XML.");
        return false;
    }
    if (ours && hasChild(xml, "PrivateKey")) {
        DataBuffer derived;
        if (!childBytes(xml, "PrivateKey", d) || !ecc->loadPrivateScalar(curve, d.getData2(), d.getSize(), log) ||
            !ecc->exportEccPoint(derived, log) || !derived.equals(point)) {
            log.LogError("The EC private key does not match its public key.");
            return false;
        }
    }
    key.adoptEcc(std::move(ecc));
    return true;
}

bool loadEdXml(_lvPublicKey& key, ClsXml& xml, LogBase& log) {
    DataBuffer pub, seed;
    std::unique_ptr<_lvEd25519> ed(new (std::nothrow) _lvEd25519());
    if (!ed || !childBytes(xml, "PublicKey", pub) || pub.getSize() != 32) {
        log.LogError("Invalid Ed25519 key XML.");
        return false;
    }
    if (hasChild(xml, "PrivateKey")) {
        if (!childBytes(xml, "PrivateKey", seed) || seed.getSize() != 32 || !ed->setSeed(seed.getData2(), log) ||
            !ed->m_pubKey.equals(pub)) {
            log.LogError("The Ed25519 private key does not match its public key.");
            return false;
        }
    } else if (!ed->m_pubKey.append(pub)) {
        return false;
    }
    key.adoptEd25519(std::move(ed));
    return true;
}

bool appendB64Element(StringBuffer& out, const char* name, const DataBuffer& bytes) {
    return out.append3("<", name, ">") && ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), out) &&
           out.append3("</", name, ">");
}

bool appendMpElement(StringBuffer& out, const char* name, const mp_int& v) {
    DataBuffer b;
    b.setSecure(true);
    return LumvekMp::mpint_to_db(v, b) && appendB64Element(out, name, b);
}

bool ecXml(const _lvEccKey& k, bool priv, StringBuffer& out, LogBase& log) {
    DataBuffer point;
    StringBuffer curve;
    k.m_curve.getCurveName(curve);
    return k.exportEccPoint(point, log) && out.append3("<ECCKeyValue curve=\"", curve.getString(), "\">") &&
           appendB64Element(out, "PublicKey", point) && (!priv || appendB64Element(out, "PrivateKey", k.m_d)) &&
           out.append("</ECCKeyValue>");
}

bool edXml(const _lvEd25519& k, bool priv, StringBuffer& out) {
    return out.append("<Ed25519KeyValue>") && appendB64Element(out, "PublicKey", k.m_pubKey) &&
           (!priv || appendB64Element(out, "PrivateKey", k.m_privKey)) && out.append("</Ed25519KeyValue>");
}

}  // namespace

bool _lvPublicKey::loadAnyXml(const StringBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "loadAnyXml");
    clearPublicKey();
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    _clsOwner owner;
    owner.m_p = xml;
    if (!xml->loadXml(text, true, log)) {
        log.LogError("The key is not XML.");
        return false;
    }
    StringBuffer tag;
    xml->get_Tag(tag);
    const char* name = localName(tag.getString());
    bool ok = false;
    if (!strcmp(name, "RSAKeyValue") || !strcmp(name, "RSAPublicKey"))
        ok = loadRsaXml(*this, *xml, log);
    else if (!strcmp(name, "DSAKeyValue") || !strcmp(name, "DSAPublicKey"))
        ok = loadDsaXml(*this, *xml, log);
    else if (!strcmp(name, "ECKeyValue"))
        ok = loadEcXml(*this, *xml, false, log);
    else if (!strcmp(name, "ECCKeyValue"))
        ok = loadEcXml(*this, *xml, true, log);
    else if (!strcmp(name, "Ed25519KeyValue"))
        ok = loadEdXml(*this, *xml, log);
    else {
        log.LogError("Not an XML key form.");
        log.LogDataSb("tag", tag);
    }
    if (ok) logKeyType(log);
    return ok;
}

bool _lvPublicKey::toPubKeyXml(StringBuffer& out, LogBase& log) const {
    switch (m_type) {
        case kRsa:
            return out.append("<RSAPublicKey>") && appendMpElement(out, "Modulus", m_rsa->n) &&
                   appendMpElement(out, "Exponent", m_rsa->e) && out.append("</RSAPublicKey>");
        case kDsa:
            return out.append("<DSAPublicKey>") && appendMpElement(out, "P", m_dsa->p) &&
                   appendMpElement(out, "Q", m_dsa->q) && appendMpElement(out, "G", m_dsa->g) &&
                   appendMpElement(out, "Y", m_dsa->y) && out.append("</DSAPublicKey>");
        case kEcc: return m_ecc->toEccPublicKeyXmlDSig(out, log);
        case kEd25519: return edXml(*m_ed, false, out);
        default: log.LogError("No public key."); return false;
    }
}

bool _lvPublicKey::toXml(StringBuffer& out, LogBase& log) const {
    if (!isPrivateKey()) return toPubKeyXml(out, log);
    switch (m_type) {
        case kRsa: {
            const rsa_key& k = *m_rsa;
            return out.append("<RSAKeyValue>") && appendMpElement(out, "Modulus", k.n) &&
                   appendMpElement(out, "Exponent", k.e) && appendMpElement(out, "P", k.p) &&
                   appendMpElement(out, "Q", k.q) && appendMpElement(out, "DP", k.dP) &&
                   appendMpElement(out, "DQ", k.dQ) && appendMpElement(out, "InverseQ", k.qInv) &&
                   appendMpElement(out, "D", k.d) && out.append("</RSAKeyValue>");
        }
        case kDsa: {
            const dsa_key& k = *m_dsa;
            return out.append("<DSAKeyValue>") && appendMpElement(out, "P", k.p) && appendMpElement(out, "Q", k.q) &&
                   appendMpElement(out, "G", k.g) && appendMpElement(out, "Y", k.y) && appendMpElement(out, "X", k.x) &&
                   out.append("</DSAKeyValue>");
        }
        case kEcc: return ecXml(*m_ecc, true, out, log);
        case kEd25519: return edXml(*m_ed, true, out);
        default: return false;
    }
}
