// EnvelopedData (RFC 5652 section 6) with RSA key transport: creation for a
// list of recipient certificates, and decryption with a key from the pool
// or one the caller gives.

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCrypt.h"
#include "keys/PublicKey.h"
#include "pkcs/CmsAsn.h"
#include "pkcs/Pkcs7KeyUnwrap.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Rsa2.h"
#include "x509/CertMgr.h"
#include "x509/CertPool.h"

using namespace cmsasn;

namespace {

// The content key length the cipher takes, in bytes.
uint32_t contentKeyBytes(const AlgorithmIdentifier& alg) {
    int cipherId = 0, mode = 0, bits = 0;
    LogNull quiet;
    if (!alg.contentCipher(cipherId, mode, bits, quiet)) return 16;
    if (cipherId == _lvCrypt::kDes) return bits > 64 ? 24 : 8;
    if (bits <= 0) return 16;
    return static_cast<uint32_t>(bits) / 8;
}

Asn1* keyTransRecipient(Certificate& cert, const DataBuffer& cek, bool useOaep, int oaepHashId, int mgfHashId,
                        bool useSki, LogBase& log) {
    LogContextExitor ctx(log, "recipient");
    DataBuffer spki, encryptedKey;
    if (!cert.getPublicKeyAsDER_2(false, spki, log)) return nullptr;
    _lvPublicKey key;
    if (!cert.getCertPublicKey(key, log) || !key.isRsa()) {
        XString dn;
        cert.getSubjectDN(dn, log);
        log.LogError("This certificate is not RSA-based.  Only RSA certificates can be used for encryption.");
        log.LogDataX("certDN", dn);
        log.LogData("certKeyType", key.keyTypeStr());
        return nullptr;
    }
    if (!Rsa2::simpleRsaEncrypt(spki, oaepHashId, mgfHashId, !useOaep, cek, encryptedKey, log)) {
        log.LogError("Failed to encrypt the content key.");
        return nullptr;
    }
    AlgorithmIdentifier keyAlg;
    keyAlg.m_oid.append(useOaep ? lvoid::kRsaOaep : lvoid::kRsaEncryption);
    keyAlg.m_rsaPaddingHashAlg = oaepHashId;
    keyAlg.m_mgfHashAlg = mgfHashId;
    Asn1Owner ri(Asn1::newSequence());
    if (!ri) return nullptr;
    if (useSki) {
        StringBuffer ski64;
        DataBuffer ski;
        if (!cert.getSubjectKeyIdentifier(ski64, log) || !ski.appendEncoded(ski64.getString(), "base64") ||
            ski.empty()) {
            log.LogError("The recipient certificate has no subject key identifier.");
            return nullptr;
        }
        DataBuffer* content = new (std::nothrow) DataBuffer();
        if (!content || !content->append(ski)) {
            delete content;
            return nullptr;
        }
        if (!ri->AppendPart(Asn1::newInteger(2)) || !ri->AppendPart(Asn1::newContextSpecificPrimitive(0, content)))
            return nullptr;
    } else if (!ri->AppendPart(Asn1::newInteger(0)) || !ri->AppendPart(issuerAndSerial(*cert.getX509(), log))) {
        return nullptr;
    }
    if (!ri->AppendPart(keyAlg.generateEncryptAsn(log)) ||
        !ri->appendOctet(encryptedKey.getData2(), encryptedKey.getSize()))
        return nullptr;
    return ri.release();
}

// text + path + ")".
StringBuffer numbered(const char* text, int path) {
    StringBuffer msg;
    msg.append(text);
    msg.append(path);
    msg.append(")");
    return msg;
}

// Decrypts the content with the content key (an AEAD cipher checks the
// MAC over it and the authenticated attributes).
bool decryptContent(const Pkcs7_EnvelopedData& ed, const DataBuffer& cek, DataBuffer& out, LogBase& log) {
    LogNull quiet;
    AlgorithmIdentifier contentAlg;
    contentAlg.m_oid.append(ed.m_contentEncAlg.m_oid);
    contentAlg.m_iv.append(ed.m_contentEncAlg.m_iv);
    contentAlg.m_gcmNonce.append(ed.m_contentEncAlg.m_gcmNonce);
    contentAlg.m_gcmIcvLen = ed.m_contentEncAlg.m_gcmIcvLen;
    // RC4 carries no key length: it is the key's own.
    contentAlg.m_keyLengthBits =
        ed.m_contentEncAlg.m_oid.equals(lvoid::kRc4) ? int(cek.getSize() * 8) : ed.m_contentEncAlg.m_keyLengthBits;
    bool decrypted = false;
    if (ed.m_authenticated) {
        // The MAC is the AEAD tag; a cipher without one would leave the
        // content unauthenticated.
        if (!contentAlg.isAead() || ed.m_mac.getSize() != uint32_t(contentAlg.m_gcmIcvLen)) {
            out.clear();
            log.LogError("The authenticated content's cipher or MAC is not supported.");
            log.LogDataSb("contentEncryptionOid", contentAlg.m_oid);
            log.LogDataUint32("macSize", ed.m_mac.getSize());
            return false;
        }
        DataBuffer sealed;
        sealed.append(ed.m_encryptedContent);
        sealed.append(ed.m_mac);
        decrypted = contentAlg.symmetricCrypt(false, cek, sealed, out, quiet, &ed.m_authAttrsDer);
    } else {
        decrypted = contentAlg.symmetricCrypt(false, cek, ed.m_encryptedContent, out, quiet);
    }
    if (!decrypted) {
        out.secureClear();
        log.LogError("Failed to decrypt the enveloped content.");
        return false;
    }
    return true;
}

// Decrypts the content key and then the content. Every failure after the
// recipient is found gives one message: a PKCS #1 v1.5 padding fault is
// not told apart from a wrong content key (implicit rejection: a key
// derived from the private key and the ciphertext stands in, so the
// content decryption fails as it would with any wrong key).

// path numbers the messages by the way the key was found (1 pool, 2 vault,
// 3 the caller's key).
bool decryptWithKey(Pkcs7_EnvelopedData& ed, const RecipientInfo& ri, const DataBuffer& keyDer, int path,
                    DataBuffer& out, LogBase& log) {
    const StringBuffer& alg = ri.m_keyEncAlg.m_oid;
    ri.m_keyEncAlg.logAlgorithm(log);
    if (!alg.equals(lvoid::kRsaEncryption) && !alg.equals(lvoid::kRsaOaep)) {
        log.LogError(numbered("Unsupported public key algorithm (", path).getString());
        log.LogDataSb("keyEncryptionOid", alg);
        return false;
    }
    if (log.m_verboseLogging) log.LogInfo(numbered("Decrypting symmetric key...(", path).getString());
    const bool oaep = alg.equals(lvoid::kRsaOaep);
    DataBuffer cek;
    cek.setSecure(true);
    LogNull quiet;
    const bool keyOk = Rsa2::simpleRsaDecrypt(keyDer, oaep, ri.m_keyEncAlg.m_rsaPaddingHashAlg,
                                              ri.m_keyEncAlg.m_mgfHashAlg, ri.m_keyEncAlg.m_oaepLabel.getData2(),
                                              ri.m_keyEncAlg.m_oaepLabel.getSize(), ri.m_encryptedKey, cek, quiet);
    const uint32_t want = contentKeyBytes(ed.m_contentEncAlg);
    if (!keyOk || cek.getSize() != want) {
        DataBuffer keyHash;
        keyHash.setSecure(true);
        _lvHash::doHash(keyDer.getData2(), keyDer.getSize(), _lvHash::kSha256, keyHash);
        cek.secureClear();
        for (unsigned char counter = 0; cek.getSize() < want; ++counter) {
            DataBuffer msg, block;
            msg.append(ri.m_encryptedKey);
            msg.appendChar(counter);
            Hmac::doHMAC(msg.getData2(), int(msg.getSize()), keyHash.getData2(), int(keyHash.getSize()),
                         _lvHash::kSha256, block, quiet);
            cek.append(block);
        }
        cek.shorten(cek.getSize() - want);
    }
    return decryptContent(ed, cek, out, log);
}

void logRecipients(const Pkcs7_EnvelopedData& ed, LogBase& log) {
    LogContextExitor ctx(log, "RecipientInfos");
    for (const auto& ri : ed.m_recipients) {
        LogContextExitor one(log, "recipient");
        if (ri->m_subjectKeyIdentifier.getSize()) {
            log.LogDataSb("subjectKeyIdentifier", ri->m_subjectKeyIdentifier);
        } else {
            log.LogDataSb("certSerialNum", ri->m_serialNumber);
            log.LogDataSb("certIssuerCN", ri->m_issuerCN);
        }
    }
}

// The first recipient whose private key the vault holds; keyDer and
// certDer receive the key and its certificate.
const RecipientInfo* findVaultRecipient(const Pkcs7_EnvelopedData& ed, CertMgr& vault, DataBuffer& keyDer,
                                        DataBuffer& certDer, LogBase& log) {
    LogContextExitor ctx(log, "findMatchingPrivateKey");
    log.LogDataLong("NumRecipientInfos", static_cast<int>(ed.m_recipients.size()));
    for (const auto& ri : ed.m_recipients) {
        keyDer.secureClear();
        const char* ski = ri->m_subjectKeyIdentifier.getString();
        const bool byKeyId = ri->m_subjectKeyIdentifier.getSize() != 0;
        const bool found =
            byKeyId ? vault.findPrivateKeyBySubjectKeyId(ski, keyDer, log)
                    : vault.findPrivateKey(ri->m_serialNumber.getString(), ri->m_issuerCN.getString(), keyDer, log);
        if (!found) continue;
        log.LogDataSb("RecipientCertSerialNum", ri->m_serialNumber);
        log.LogDataSb("RecipientCertIssuerCN", ri->m_issuerCN);
        log.LogInfo("Found matching private key");
        if (byKeyId)
            vault.findCertDerBySubjectKeyId(ski, certDer, log);
        else
            vault.findCertDer(ri->m_serialNumber.getString(), ri->m_issuerCN.getString(), certDer, log);
        return ri.get();
    }
    keyDer.secureClear();
    return nullptr;
}

}  // namespace

bool Pkcs7::createPkcs7Enveloped(const DataBuffer& content, std::vector<Certificate*>& recipients, int cipherId,
                                 int keyLengthBits, bool useOaep, int oaepHashId, int oaepMgfHashId,
                                 bool useSubjectKeyId, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createPkcs7Enveloped");
    out.clear();
    if (recipients.empty()) {
        // Nobody could ever open an EnvelopedData without recipients.
        log.LogError("No recipient certificates.");
        return false;
    }
    AlgorithmIdentifier contentAlg;
    if (!contentAlg.fillAlgorithmIdentifier(cipherId, keyLengthBits, log)) return false;
    DataBuffer cek;
    cek.setSecure(true);
    // DES keys are 8 bytes whatever their effective strength.
    const uint32_t keyBytes = cipherId == _lvCrypt::kDes ? (contentAlg.m_keyLengthBits > 64 ? 24 : 8)
                                                         : static_cast<uint32_t>(contentAlg.m_keyLengthBits + 7) / 8;
    if (!LumvekRand::randomBytes2(keyBytes, cek, log)) return false;

    Asn1Owner ris(Asn1::newSet());
    if (!ris) return false;
    for (Certificate* c : recipients) {
        if (!c ||
            !ris->AppendPart(keyTransRecipient(*c, cek, useOaep, oaepHashId, oaepMgfHashId, useSubjectKeyId, log))) {
            log.LogError("Failed to create a RecipientInfo.");
            return false;
        }
    }
    DataBuffer encrypted;
    if (!contentAlg.symmetricCrypt(true, cek, content, encrypted, log)) return false;
    Asn1Owner ed(Asn1::newSequence());
    Asn1Owner eci(Asn1::newSequence());
    log.LogDataUint32("symmetricEncryptedDataSize", encrypted.getSize());
    Asn1Owner encContent;
    if (cmsasn::constructedContent(log)) {
        // [0] IMPLICIT OCTET STRING in its constructed form.
        encContent.reset(Asn1::newContextSpecificContructed(0));
        if (encContent && !cmsasn::appendOctetChunks(*encContent.get(), encrypted)) return false;
    } else {
        DataBuffer* bytes = new (std::nothrow) DataBuffer();
        if (!bytes) return false;
        bytes->takeData(encrypted);
        encContent.reset(Asn1::newContextSpecificPrimitive(0, bytes));
    }
    if (!ed || !eci || !encContent || !ed->AppendPart(Asn1::newInteger(useSubjectKeyId ? 2 : 0)) ||
        !ed->AppendPart(ris.release()) || !eci->appendOid(lvoid::kData) ||
        !eci->AppendPart(contentAlg.generateEncryptAsn(log)) || !eci->AppendPart(encContent.release()) ||
        !ed->AppendPart(eci.release()))
        return false;
    Asn1Owner ci(Asn1::newSequence());
    Asn1Owner explicit0(Asn1::newContextSpecificContructed(0));
    if (!ci || !explicit0 || !ci->appendOid(lvoid::kEnvelopedData) || !explicit0->AppendPart(ed.release()) ||
        !ci->AppendPart(explicit0.release()))
        return false;
    return ci->EncodeToDer(out, false, log);
}

bool Pkcs7::unEnvelopeEncrypted(SystemCerts& pool, DataBuffer& out, DataBuffer& certDer, bool& useTokenSession,
                                LogBase& log) {
    LogContextExitor ctx(log, "unEnvelopeEncrypted");
    out.clear();
    certDer.clear();
    useTokenSession = false;
    if (m_type != kEnvelopedData || !m_envelopedData) {
        log.LogError("Not enveloped (encrypted) data.");
        log_pkcs7_type(log);
        return false;
    }
    Pkcs7_EnvelopedData& ed = *m_envelopedData;
    log.LogDataLong("numRecipientInfos", static_cast<int>(ed.m_recipients.size()));
    const bool firstCert = log.m_uncommonOptions.containsSubstring("DecryptWithFirstCert");
    DataBuffer keyDer;
    keyDer.setSecure(true);
    for (size_t i = 0; i < ed.m_recipients.size(); ++i) {
        const RecipientInfo& ri = *ed.m_recipients[i];
        LogContextExitor riCtx(log, "RecipientInfo");
        keyDer.secureClear();
        bool onToken = false;
        if (firstCert) {
            if (!pool.findFirstPrivateKeyInRepos(keyDer, &certDer, onToken, log)) break;
        } else {
            Certificate* cert =
                ri.m_subjectKeyIdentifier.getSize()
                    ? pool.findBySubjectKeyId(ri.m_subjectKeyIdentifier.getString(), log)
                    : pool.findBySerialAndIssuerName(ri.m_serialNumber.getString(), ri.m_issuerNameDer, log);
            if (!cert || !cert->hasPrivateKey(log) || !cert->getPrivateKeyAsDER(keyDer, onToken, log)) {
                // The caller may try the token's own session instead.
                useTokenSession = useTokenSession || onToken;
                continue;
            }
            useTokenSession = false;
            cert->getX509()->getCertDer(certDer);
        }
        return decryptWithKey(ed, ri, keyDer, 1, out, log);
    }
    log.LogError("No certificate with private key found.");
    if (log.m_verboseLogging) logRecipients(ed, log);
    return false;
}

bool Pkcs7::unEnvelope2(const char* serialHex, const char* issuerCN, const DataBuffer& keyDer, DataBuffer& out,
                        LogBase& log) {
    LogContextExitor ctx(log, "unEnvelope2");
    out.clear();
    if (m_type != kEnvelopedData || !m_envelopedData) {
        log.LogError("Cannot unenvelope (2) -- not a PKCS7 EnvelopedData object.");
        return false;
    }
    Pkcs7_EnvelopedData& ed = *m_envelopedData;
    if (ed.m_recipients.empty()) {
        log.LogError("No matching RecipientInfo found.");
        return false;
    }
    StringBuffer want;
    want.append(serialHex);
    if (want.beginsWith("00")) want.removeChunk(0, 2);
    const RecipientInfo* match = nullptr;
    for (const auto& ri : ed.m_recipients) {
        StringBuffer have;
        have.append(ri->m_serialNumber);
        if (have.beginsWith("00")) have.removeChunk(0, 2);
        if (ri->m_serialNumber.getSize() && have.equalsIgnoreCase(want) && ri->m_issuerCN.equals(issuerCN)) {
            match = ri.get();
            break;
        }
    }
    if (!match) {
        log.LogInfo("Using the last RecipientInfo by default...");
        match = ed.m_recipients.back().get();
    }
    return decryptWithKey(ed, *match, keyDer, 3, out, log);
}

bool Pkcs7::unEnvelope1(CertMgr& vault, DataBuffer& out, DataBuffer& certDer, LogBase& log) {
    LogContextExitor ctx(log, "UnEnvelope");
    out.clear();
    certDer.clear();
    if (m_type != kEnvelopedData || !m_envelopedData) {
        log.LogError("Cannot unenvelope (1) -- not a PKCS7 EnvelopedData object.");
        return false;
    }
    Pkcs7_EnvelopedData& ed = *m_envelopedData;
    DataBuffer keyDer;
    keyDer.setSecure(true);
    if (const RecipientInfo* ri = findVaultRecipient(ed, vault, keyDer, certDer, log))
        return decryptWithKey(ed, *ri, keyDer, 2, out, log);
    log.LogError("No certificate with private key found.");
    if (log.m_verboseLogging) {
        vault.logCertsWithPrivateKeys(log);
        logRecipients(ed, log);
    }
    return false;
}

bool Pkcs7::decryptNonExportable(SystemCerts& pool, DataBuffer& out, CertificateHolder** cert, LogBase& log) {
    (void)pool;
    LogContextExitor ctx(log, "decryptNonExportable");
    out.clear();
    if (cert) *cert = nullptr;
    if (m_type != kEnvelopedData || !m_envelopedData) {
        log.LogError("Not enveloped (encrypted) data.");
        log_pkcs7_type(log);
        return false;
    }
    // The system unwraps the content key with a recipient key it keeps;
    // without an unwrapper the recipients are logged so that the caller
    // sees which key was wanted.
    const Pkcs7_EnvelopedData& ed = *m_envelopedData;
    const Pkcs7KeyUnwrap::UnwrapFn unwrap = Pkcs7KeyUnwrap::get();
    LogContextExitor inner(log, "decrypt_nonExportable");
    log.LogDataLong("numRecipientInfos", static_cast<int>(ed.m_recipients.size()));
    for (const auto& ri : ed.m_recipients) {
        LogContextExitor riCtx(log, "recipientInfo");
        if (ri->m_subjectKeyIdentifier.getSize()) {
            log.LogDataSb("subjectKeyIdentifier", ri->m_subjectKeyIdentifier);
        } else {
            log.LogDataSb("certSerialNumber", ri->m_serialNumber);
            log.LogDataSb("certIssuerCN", ri->m_issuerCN);
        }
        ri->m_keyEncAlg.logAlgorithm(log);
        log.LogDataUint32("szEncryptedKey", ri->m_encryptedKey.getSize());
        DataBuffer cek;
        cek.setSecure(true);
        CertificateHolder* holder = nullptr;
        if (!unwrap || !unwrap(*ri, cek, cert ? &holder : nullptr, log) || cek.getSize() == 0) continue;
        if (holder) {
            delete *cert;
            *cert = holder;
        }
        LogContextExitor symmetric(log, "decryptUsingSymmetricKey");
        if (cek.getSize() == contentKeyBytes(ed.m_contentEncAlg) && decryptContent(ed, cek, out, log)) return true;
        log.LogError("Symmetric decryption failed.");
    }
    // No recipient's certificate is handed back for content that did not
    // decrypt.
    if (cert) {
        delete *cert;
        *cert = nullptr;
    }
    log.LogError("Failed to decrypt with non-exportable private key.");
    return false;
}
