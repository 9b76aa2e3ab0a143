#include "pkcs/Pkcs7EncryptedData.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "crypto/_lvCrypt.h"
#include "keys/Pkcs8.h"
#include "keys/PublicKey.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

struct PbeText {
    const char* oid;
    const char* what;
};

const PbeText kPbeTexts[] = {
    {lvoid::kPbeSha1Rc4_128, "SHA1 and 128-bit RC4"},   {lvoid::kPbeSha1Rc4_40, "SHA1 and 40-bit RC4"},
    {lvoid::kPbeSha1Des3, "SHA1 and 3 key triple DES"}, {lvoid::kPbeSha1Des2, "SHA1 and 2 key triple DES"},
    {lvoid::kPbeSha1Rc2_128, "SHA1 and 128-bit RC2"},   {lvoid::kPbeSha1Rc2_40, "SHA1 and 40-bit RC2"},
};

const PbeText* pbeText(const StringBuffer& oid) {
    for (const PbeText& t : kPbeTexts)
        if (oid.equals(t.oid)) return &t;
    return nullptr;
}

bool algOid(const Asn1& alg, StringBuffer& oid) { return alg.isSequence() && alg.digForOid("1", oid); }

// EncryptedContentInfo of ContentInfo { OID, [0] { EncryptedData } }.
const Asn1* encryptedContentInfo(const Asn1& contentInfo) {
    const Asn1* explicit0 = contentInfo.isSequence() ? contentInfo.getAsnPart(1) : nullptr;
    if (!explicit0 || explicit0->getAsnClass() != Asn1::kContextSpecific || explicit0->getAsnTag() != 0) return nullptr;
    const Asn1* ed = explicit0->getAsnPart(0);
    if (!ed || !ed->isSequence()) return nullptr;
    const Asn1* eci = ed->getAsnPart(1);
    return eci && eci->isSequence() ? eci : nullptr;
}

}  // namespace

bool Pkcs7_EncryptedData::getData(DataBuffer& out, LogBase&) const {
    out.clear();
    return out.append(m_content);
}

bool Pkcs7_EncryptedData::appendOctets(const Asn1& node, DataBuffer& out) {
    if (!node.isConstructed()) return node.getAsnContent(out);
    // Chunks may nest once more (a constructed OCTET STRING inside).
    for (int i = 0; i < node.numAsnParts(); ++i) {
        const Asn1* part = node.getAsnPart(i);
        if (!part->isUniversal(Asn1::kTagOctetString) || !part->getAsnContent(out)) return false;
    }
    return true;
}

bool Pkcs7_EncryptedData::passwordEncryptData(const Asn1& alg, const DataBuffer& in, DataBuffer& out,
                                              const PbePassword& password, LogBase& log) {
    out.clear();
    StringBuffer oid;
    algOid(alg, oid);
    const PbeText* t = pbeText(oid);
    if (!t && !oid.equals(lvoid::kPbes2)) {
        log.LogError("Cannot password encrypt using this algorithm");
        log.LogDataSb("oid", oid);
        return false;
    }
    int cipherId = 0, keyBits = 0, iterations = 0;
    DataBuffer salt;
    const bool ok = Pkcs8::pkcs12PbeParams(alg, cipherId, keyBits, salt, iterations)
                        ? Pkcs12::encryptPkcs12(password.text(), "sha1", cipherId, keyBits,
                                                cipherId == _lvCrypt::kArc4 ? 1u : 8u, salt, iterations, in, out, log)
                        : t == nullptr && Pkcs8::pbeEncrypt(alg, in, password.text(), out, log);
    if (ok) return true;
    StringBuffer msg;
    msg.append("PKCS12 encryption failed (");
    msg.append(t ? t->what : "pbes2");
    msg.append(")");
    log.LogError(msg.getString());
    return false;
}

bool Pkcs7_EncryptedData::passwordDecryptData(const Asn1& alg, const DataBuffer& in, DataBuffer& out,
                                              const PbePassword& password, bool limit64, LogBase& log) {
    LogContextExitor ctx(log, "passwordDecryptData");
    out.clear();
    StringBuffer oid;
    algOid(alg, oid);
    if (log.m_verboseLogging) log.LogDataSb("alg_oid", oid);
    const PbeText* t = pbeText(oid);
    if (!t) {
        log.LogError("Cannot password decrypt using this algorithm");
        log.LogDataSb("oid", oid);
        return false;
    }
    int cipherId = 0, keyBits = 0, iterations = 0;
    DataBuffer salt;
    if (!Pkcs8::pkcs12PbeParams(alg, cipherId, keyBits, salt, iterations)) {
        log.LogError("Invalid PBE parameters.");
        return false;
    }
    if (Pkcs12::decryptPkcs12(password.text(), limit64, "sha1", cipherId, keyBits, salt, iterations, in, out, log))
        return true;
    StringBuffer msg;
    msg.append("PKCS12 decryption failed (");
    msg.append(t->what);
    msg.append(")");
    log.LogError(msg.getString());
    return false;
}

Asn1* Pkcs7_EncryptedData::createPkcs7EncryptedData(const PbePassword& password, const Asn1& alg,
                                                    const DataBuffer& content, LogBase& log) {
    DataBuffer enc;
    if (!passwordEncryptData(alg, content, enc, password, log)) {
        log.LogError("Failed to PBE encrypt data for PKCS7 EncryptedData.");
        return nullptr;
    }
    DataBuffer algDer;
    if (!alg.EncodeToDer(algDer, false, log)) return nullptr;
    uint32_t used = 0;
    Asn1* algCopy = Asn1::DecodeToAsn(algDer.getData2(), algDer.getSize(), used, log);
    Asn1Owner root(Asn1::newSequence());
    Asn1* explicit0 = Asn1::newContextSpecificContructed(0);
    Asn1* ed = Asn1::newSequence();
    Asn1* eci = Asn1::newSequence();
    const bool ok = root && algCopy && root->appendOid(lvoid::kEncryptedData) && root->AppendPart(explicit0) &&
                    explicit0->AppendPart(ed) && ed->AppendPart(Asn1::newInteger(0)) && ed->AppendPart(eci) &&
                    eci->appendOid(lvoid::kData) && eci->AppendPart(algCopy) &&
                    eci->AppendPart(Asn1::newNode(Asn1::kContextSpecific, 0, false, enc.getData2(), enc.getSize()));
    if (!ok) {
        log.LogError("Failed to build PKCS7 EncryptedData.");
        return nullptr;
    }
    return root.release();
}

bool Pkcs7_EncryptedData::loadPkcs7Enc(const Asn1& contentInfo, const PbePassword& password, bool limit64,
                                       LogBase& log) {
    LogContextExitor ctx(log, "Pkcs7_EncryptedData");
    m_content.clear();
    if (!contentInfo.isSequence()) {
        log.LogError("PKCS7 EncryptedData root tag must be a sequence.");
        return false;
    }
    StringBuffer type;
    if (!contentInfo.digForOid("1", type) || !type.equals(lvoid::kEncryptedData)) {
        log.LogError("Not a PKCS7 EncryptedData.");
        log.LogDataSb("contentType", type);
        return false;
    }
    return passwordDecrypt(contentInfo, password, limit64, log);
}

bool Pkcs7_EncryptedData::passwordDecrypt(const Asn1& contentInfo, const PbePassword& password, bool limit64,
                                          LogBase& log) {
    LogContextExitor ctx(log, "pkcs7_passwordDecrypt");
    m_content.clear();
    const Asn1* eci = encryptedContentInfo(contentInfo);
    const Asn1* alg = eci ? eci->getAsnPart(1) : nullptr;
    if (!alg || !alg->isSequence()) {
        log.LogError("Failed to navigate to AlgorithmIdentifier in PKCS7 EncryptedData.");
        return false;
    }
    const Asn1* data = eci->getAsnPart(2);
    DataBuffer encrypted;
    if (!data || data->getAsnClass() != Asn1::kContextSpecific || data->getAsnTag() != 0 ||
        !appendOctets(*data, encrypted)) {
        log.LogError("Failed to get encrypted data from PKCS7 EncryptedData");
        return false;
    }
    log.LogDataLong("numEncryptedBytes", int32_t(encrypted.getSize()));
    StringBuffer oid;
    algOid(*alg, oid);
    bool ok;
    if (oid.equals(lvoid::kPbes2)) {
        LogContextExitor ctx2(log, "Pkcs5_Pbes2");
        StringBuffer prf, cipher;
        ok = Pkcs8::pbeDecrypt(*alg, encrypted, password.text(), limit64, m_content, prf, cipher, log);
        log.LogDataBool("pkcs8_decrypt_success", ok);
    } else {
        ok = passwordDecryptData(*alg, encrypted, m_content, password, limit64, log);
    }
    if (!ok) m_content.clear();
    return ok;
}
