/*
 * Reads a JWK into the key object and writes the key back as one. loadJwk clears the key, parses
 * the JSON and lets kty choose the RSA, EC or OKP loader; that loader builds a separate key object
 * and hands it over when its checks have passed. toJwk goes the other way, appending members by
 * hand through small helpers that share the flag first for the commas. In both directions the
 * member d is what makes a JWK private.
 */
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "json/ClsJsonObject.h"
#include "keys/KeyEncoding.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/LumvekMp.h"

namespace {

// The text of a member, or empty.
void member(ClsJsonObject& json, const char* name, StringBuffer& out) {
    // A missing member and an empty one look the same to the caller, so the loaders test for d
    // with indexOfName.
    out.clear();
    const int i = json.indexOfName(name);
    if (i >= 0) json.sbAt(i, out);
}

bool b64Member(ClsJsonObject& json, const char* name, DataBuffer& out) {
    StringBuffer text;
    member(json, name, text);
    out.setSecure(true);
    // Missing, empty and badly encoded values give the same false, so the callers' messages cover
    // the three cases together.
    const bool ok = text.getSize() > 0 && keyenc::fromBase64Url(text, out);
    text.secureClear();
    return ok;
}

// Gives the curve name that the ECC loaders are called with, or null for an unknown crv. Two JWK
// spellings lead to secp256k1.
const char* curveOfJwk(const StringBuffer& crv) {
    if (crv.equals("P-256")) return "secp256r1";
    if (crv.equals("P-384")) return "secp384r1";
    if (crv.equals("P-521")) return "secp521r1";
    if (crv.equals("secp256k1") || crv.equals("P-256K")) return "secp256k1";
    return nullptr;
}

bool loadRsaJwk(_lvPublicKey& key, ClsJsonObject& json, LogBase& log) {
    DataBuffer v[8];
    // The order ties names to v: names[2] is "d" and fills v[2], and setPrivateKey below takes the
    // values in this same sequence.
    const char* names[] = {"n", "e", "d", "p", "q", "dp", "dq", "qi"};
    if (!b64Member(json, "n", v[0]) || !b64Member(json, "e", v[1])) {
        log.LogError("The RSA JWK has no n or e.");
        return false;
    }
    std::unique_ptr<rsa_key> rsa(new (std::nothrow) rsa_key());
    if (!rsa) return false;
    // The presence of d decides the kind. Without it p, q and the rest are ignored; with it the
    // other five must be there too, as nothing here computes them from n, e and d.
    if (json.indexOfName("d") < 0) {
        if (!rsa->setPublicKey(v[0].getData2(), v[0].getSize(), v[1].getData2(), v[1].getSize(), log)) return false;
    } else {
        for (int i = 2; i < 8; ++i)
            if (!b64Member(json, names[i], v[i])) {
                log.LogError("The private RSA JWK lacks one of d, p, q, dp, dq, qi.");
                return false;
            }
        if (!rsa->setPrivateKey(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], log)) return false;
    }
    // Ownership passes over as the last step. A failure above frees the unfinished rsa_key and
    // leaves the key as empty as loadJwk made it.
    key.adoptRsa(std::move(rsa));
    return true;
}

bool loadEcJwk(_lvPublicKey& key, ClsJsonObject& json, LogBase& log) {
    StringBuffer crv;
    member(json, "crv", crv);
    const char* curve = curveOfJwk(crv);
    DataBuffer x, y, d, point;
    if (!curve || !b64Member(json, "x", x) || !b64Member(json, "y", y)) {
        log.LogError("The EC JWK has no known crv, or no x or y.");
        return false;
    }
    StringBuffer name(curve);
    std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
    // The byte 4 marks an uncompressed point, followed by x and y. They are joined as they stand,
    // so both need their full width with leading zeros: for P-256 that is 1 + 32 + 32 = 65 bytes.
    point.appendChar(4);
    point.append(x);
    point.append(y);
    if (!ecc || !ecc->loadSshPubKey(name, point, log)) return false;
    if (json.indexOfName("d") >= 0) {
        DataBuffer derived;
        // After the scalar is loaded, the exported point must equal the one built from x and y
        // byte for byte. This refuses a JWK whose private and public halves come from different
        // keys.
        if (!b64Member(json, "d", d) || !ecc->loadPrivateScalar(name, d.getData2(), d.getSize(), log) ||
            !ecc->exportEccPoint(derived, log) || !derived.equals(point)) {
            log.LogError("The EC JWK's d does not belong to its x and y.");
            return false;
        }
    }
    key.adoptEcc(std::move(ecc));
    return true;
}

bool loadOkpJwk(_lvPublicKey& key, ClsJsonObject& json, LogBase& log) {
    StringBuffer crv;
    member(json, "crv", crv);
    DataBuffer x, d;
    if (!crv.equals("Ed25519") || !b64Member(json, "x", x) || x.getSize() != 32) {
        log.LogError("Only Ed25519 OKP keys are supported.");
        return false;
    }
    std::unique_ptr<_lvEd25519> ed(new (std::nothrow) _lvEd25519());
    if (!ed) return false;
    if (json.indexOfName("d") >= 0) {
        // The length test has to come before setSeed, which receives a bare pointer and no size.
        // The public key held after setSeed is then compared with x, so a d from another key is
        // refused.
        if (!b64Member(json, "d", d) || d.getSize() != 32 || !ed->setSeed(d.getData2(), log) ||
            !ed->m_pubKey.equals(x)) {
            log.LogError("The OKP JWK's d does not belong to its x.");
            return false;
        }
    } else if (!ed->m_pubKey.append(x)) {
        return false;
    }
    key.adoptEd25519(std::move(ed));
    return true;
}

// The first call writes "kty":"RSA" and later ones start with a comma, because first is cleared
// here and shared by the whole object. Values are not escaped, so they must be base64url or plain
// names without quotes or backslashes.
bool appendMember(StringBuffer& out, const char* name, const char* value, bool& first) {
    const bool ok = out.append(first ? "\"" : ",\"") && out.append(name) && out.append("\":\"") && out.append(value) &&
                    out.appendChar('"');
    first = false;
    return ok;
}

bool appendMp(StringBuffer& out, const char* name, const mp_int& v, bool& first, LogBase& log) {
    StringBuffer b64;
    b64.setSecureBuf(true);
    return LumvekMp::mpint_to_base64url(v, b64, log) && appendMember(out, name, b64.getString(), first);
}

// Encodes the bytes at their stored length, so leading zeros of a coordinate stay in the output.
bool appendBytes(StringBuffer& out, const char* name, const DataBuffer& v, bool& first) {
    StringBuffer b64;
    b64.setSecureBuf(true);
    return keyenc::toBase64Url(v, b64) && appendMember(out, name, b64.getString(), first);
}

}  // namespace

bool _lvPublicKey::loadJwk(const StringBuffer& jsonText, LogBase& log) {
    LogContextExitor ctx(log, "loadJwk");
    // The old key goes before anything is parsed, so a failed load does not leave it in place.
    clearPublicKey();
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return false;
    _clsOwner owner;
    // The owner holds the JSON object from here on, which is why the returns below have no release
    // of their own.
    owner.m_p = json;
    if (!json->load(jsonText.getString(), jsonText.getSize(), log)) {
        log.LogError("The JWK is not JSON.");
        return false;
    }
    StringBuffer kty;
    member(*json, "kty", kty);
    bool ok = false;
    if (kty.equals("RSA"))
        ok = loadRsaJwk(*this, *json, log);
    else if (kty.equals("EC"))
        ok = loadEcJwk(*this, *json, log);
    else if (kty.equals("OKP"))
        ok = loadOkpJwk(*this, *json, log);
    else {
        log.LogError("Unsupported JWK key type.");
        // The type is logged because it is the value that the refusal rests on.
        log.LogDataSb("kty", kty);
    }
    if (ok) logKeyType(log);
    return ok;
}

bool _lvPublicKey::toJwk(bool includePrivate, StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "toJwk");
    // Asking for the private form of a public key is not an error; the result is then the public
    // JWK.
    const bool priv = includePrivate && isPrivateKey();
    // The opening brace is appended to whatever out already holds. After a failed step the &&
    // chains skip the remaining members.
    bool first = true, ok = out.appendChar('{');
    switch (m_type) {
        case kRsa: {
            const rsa_key& k = *m_rsa;
            ok = ok && appendMember(out, "kty", "RSA", first) && appendMp(out, "n", k.n, first, log) &&
                 appendMp(out, "e", k.e, first, log);
            // These are the six members that loadRsaJwk demands of a private key, so leaving one
            // out would make the text unreadable to it.
            if (priv)
                ok = ok && appendMp(out, "d", k.d, first, log) && appendMp(out, "p", k.p, first, log) &&
                     appendMp(out, "q", k.q, first, log) && appendMp(out, "dp", k.dP, first, log) &&
                     appendMp(out, "dq", k.dQ, first, log) && appendMp(out, "qi", k.qInv, first, log);
            break;
        }
        case kEcc: {
            const _lvEccKey& k = *m_ecc;
            StringBuffer crv;
            k.getJwkCurveName(crv, log);
            ok = ok && appendMember(out, "kty", "EC", first) && appendMember(out, "crv", crv.getString(), first) &&
                 appendBytes(out, "x", k.m_pub.m_x, first) && appendBytes(out, "y", k.m_pub.m_y, first);
            if (priv) ok = ok && appendBytes(out, "d", k.m_d, first);
            break;
        }
        case kEd25519:
            ok = ok && appendMember(out, "kty", "OKP", first) && appendMember(out, "crv", "Ed25519", first) &&
                 appendBytes(out, "x", m_ed->m_pubKey, first);
            if (priv) ok = ok && appendBytes(out, "d", m_ed->m_privKey, first);
            break;
        default: log.LogError(m_type == kDsa ? "DSA keys have no JWK form." : "No public key."); return false;
    }
    // On false, out may keep a partial object without its closing brace, so its content counts
    // only when the result is true.
    return ok && out.appendChar('}');
}
