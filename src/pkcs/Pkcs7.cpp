/*
 * Reads a DER-encoded PKCS #7 or CMS message into objects that the rest of the library can query.
 * loadPkcs7Der drops the previous message, has decodeMessage build the ASN.1 tree, and lets
 * loadContentInfo choose a loader by the content's OID; m_type then tells which of the content
 * pointers is set. For SignedData the signers stay encoded in the tree and are decoded one at a
 * time, which limits memory use. Signatures and MACs are only extracted here, not checked. A
 * failed load leaves the object empty, and platformFallback tells the caller when the cause was a
 * GOST digest.
 */
#include "pkcs/Pkcs7.h"

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "pkcs/CmsAsn.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"
#include "x509/LumvekX509.h"

using namespace cmsasn;

namespace {

// Decodes every part of node whole.
bool decodeParts(Asn1& node, LogBase& log) {
    // The node itself must already be open one level, since the loop goes over its direct parts.
    // Primitive parts have nothing inside to decode and are passed over.
    for (int i = 0; i < node.numAsnParts(); ++i) {
        Asn1* p = node.getAsnPart(i);
        if (p->isConstructed() && !p->DecodeInner(true, log)) return false;
    }
    return true;
}

// The message's tree, decoded whole except a SignedData's SignerInfos: each
// stays one node of encoded bytes, decoded in turn as it is read, so that a
// message of thousands of signers never holds all their trees at once.
Asn1* decodeMessage(const DataBuffer& der, LogBase& log) {
    Asn1Owner root(Asn1::DecodeToAsn_1Step(der.getData2(), der.getSize(), log));
    if (!root) return nullptr;
    // A primitive root is handed back as it is; loadContentInfo then refuses it because it is not
    // a SEQUENCE.
    if (!root->isConstructed()) return root.release();
    // DecodeInner(false) opens a single level and DecodeInner(true) the whole subtree. The path
    // down to the SignedData is opened level by level, because one full decode at the top would
    // also expand the SignerInfos.
    if (!root->DecodeInner(false, log)) return nullptr;
    StringBuffer oid;
    Asn1* explicit0 = root->getAsnPart(1);
    Asn1* sd = nullptr;
    if (root->isSequence() && root->getAsnPart(0) && root->getAsnPart(0)->GetOid(oid) &&
        oid.equals(lvoid::kSignedData) && explicit0 && explicit0->isConstructed() && explicit0->DecodeInner(false, log))
        sd = explicit0->getAsnPart(0);
    if (!sd || !sd->isSequence() || !sd->DecodeInner(false, log)) {
        // Not a SignedData: everything decoded.
        if (!decodeParts(*root.get(), log) || (explicit0 && !decodeParts(*explicit0, log))) return nullptr;
        return root.release();
    }
    // Whatever else stands beside the SignedData inside the [0] wrapper is decoded in full.
    for (int i = 0; i < explicit0->numAsnParts(); ++i) {
        Asn1* p = explicit0->getAsnPart(i);
        if (p != sd && p->isConstructed() && !p->DecodeInner(true, log)) return nullptr;
    }
    const int last = sd->numAsnParts() - 1;
    for (int i = 0; i <= last; ++i) {
        Asn1* p = sd->getAsnPart(i);
        if (!p->isConstructed()) continue;
        // SignerInfos is the last part and a SET. The first three parts are version,
        // digestAlgorithms and encapContentInfo, so its index is at least 3; that bound keeps the
        // digestAlgorithms SET at index 1 from being mistaken for it. With certificates but no
        // CRLs there are five parts, and it is number 4.
        const bool signerInfos = i == last && i >= 3 && p->isSet();
        if (!p->DecodeInner(!signerInfos, log)) return nullptr;
    }
    return root.release();
}

}  // namespace

// ---------------------------------------------------------------------------
// SignerInfo

SignerInfo::SignerInfo() : m_numMessageDigests(0), m_numContentTypes(0), m_hasSignedAttrs(false) {}

SignerInfo::~SignerInfo() {}

// The parts are walked with idx, because the optional ones shift what follows. Without signedAttrs
// the signature algorithm is part 3 and the signature part 4, which gives the minimum of five;
// with them these are parts 4 and 5. The object should be fresh, since a failure midway leaves the
// fields read so far.
bool SignerInfo::loadSignerInfo(const Asn1* seq, LogBase& log) {
    LogContextExitor ctx(log, "signerInfoLoad");
    // SignerInfo ::= SEQUENCE { version, sid, digestAlgorithm, [0] signedAttrs OPTIONAL,
    //   signatureAlgorithm, signature OCTET STRING, [1] unsignedAttrs OPTIONAL }
    if (!seq || !seq->isSequence() || seq->numAsnParts() < 5) {
        log.LogError("Invalid SignerInfo");
        return false;
    }
    const Asn1* sid = seq->getAsnPart(1);
    // A signer is named either by a subject key identifier under [0], kept as Base64, or by issuer
    // and serial number. Only the fields of the form found are filled, so a lookup must handle
    // both.
    if (sid->getAsnClass() == Asn1::kContextSpecific && sid->getAsnTag() == 0) {
        DataBuffer ski;
        if (!sid->getAsnContent(ski) || ski.empty()) {
            log.LogError("Empty subjectKeyIdentifier in SignerInfo");
            return false;
        }
        StringBuffer b64;
        b64.appendBase64(ski.getData2(), ski.getSize());
        m_subjectKeyIdentifier = b64.getString();
    } else {
        StringBuffer serial, issuerCN;
        if (!readIssuerAndSerial(sid, m_issuerNameDer, serial, issuerCN, log)) {
            log.LogError("Failed to get signing certificate's serial number from SignerInfo.");
            return false;
        }
        m_serialNumber = serial.getString();
        m_issuerCN = issuerCN.getString();
    }

    int idx = 2;
    StringBuffer digestOid;
    if (!algOid(seq->getAsnPart(idx), digestOid)) {
        log.LogError("Failed to get digest algorithm identifier in SignerInfo");
        return false;
    }
    m_digestAlgOid = digestOid.getString();
    ++idx;
    const Asn1* part = seq->getAsnPart(idx);
    if (part && part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 0) {
        m_hasSignedAttrs = true;
        // CMS computes the signature over the signed attributes encoded as a SET OF, not under the
        // [0] tag they have in the message, so m_authAttrsDer keeps them in that form.
        if (!attributesDer(part, m_authAttrsDer, log)) return false;
        // This step cannot fail the load: an attribute it cannot use is skipped, and the counts it
        // keeps show what was found.
        readSignedAttrValues(part, log);
        part = seq->getAsnPart(++idx);
    }
    if (!part || !m_signingAlg.loadAlgId(part, log)) {
        log.LogError("Failed to get digest encryption algorithm identifier in SignerInfo");
        return false;
    }
    part = seq->getAsnPart(++idx);
    if (!part || !part->isUniversal(Asn1::kTagOctetString) || !part->getAsnContent(m_signature)) {
        log.LogError("Failed to get encrypted digest bytes in SignerInfo");
        return false;
    }
    // unsignedAttrs is optional, and a part with another tag here is ignored.
    part = seq->getAsnPart(++idx);
    if (part && part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 1) {
        if (!attributesDer(part, m_unauthAttrsDer, log)) return false;
    }
    // A message may carry thousands of signers: each keeps only the bytes it
    // holds, not the spare room an append reserves (20,000 bytes a buffer).
    // A fresh exact copy, rather than shrinking in place, frees whole blocks
    // that the next signer's appends reuse.
    for (DataBuffer* b : {&m_issuerNameDer, &m_messageDigest, &m_signature, &m_authAttrsDer, &m_unauthAttrsDer})
        if (!b->copyData(b->getData2(), b->getSize())) return false;
    return true;
}

// Picks content type, message digest and signing time out of the decoded attributes. The counts
// add up values over all attributes of a kind, so two messageDigest attributes with one value
// each, or one with two values, both give 2. A caller can thus notice a repeated attribute,
// although only one value is stored.
void SignerInfo::readSignedAttrValues(const Asn1* attrs, LogBase& log) {
    for (int i = 0; i < attrs->numAsnParts(); ++i) {
        const Asn1* attr = attrs->getAsnPart(i);
        StringBuffer oid;
        const Asn1* values = attr ? attr->getAsnPart(1) : nullptr;
        if (!attr->isSequence() || !attr->getAsnPart(0) || !attr->getAsnPart(0)->GetOid(oid) || !values ||
            !values->isSet())
            continue;
        // Only the first value of a set is kept, and a later attribute of the same kind replaces
        // the earlier one.
        const Asn1* v = values->getAsnPart(0);
        if (oid.equals(lvoid::kContentType)) {
            m_numContentTypes += values->numAsnParts();
            StringBuffer type;
            if (v) v->GetOid(type);
            m_contentType = type.getString();
            log.LogDataSb("contentType", type);
        } else if (oid.equals(lvoid::kMessageDigest)) {
            m_numMessageDigests += values->numAsnParts();
            // Clearing first means that a value which is not an OCTET STRING leaves an empty
            // digest, while the count has still gone up.
            m_messageDigest.clear();
            if (v && v->isUniversal(Asn1::kTagOctetString)) v->getAsnContent(m_messageDigest);
        } else if (oid.equals(lvoid::kSigningTime) && v) {
            m_signingTime.clear();
            // The time is kept as the text in the message, not converted. UTCTime has a two-digit
            // year and GeneralizedTime a four-digit one, and the tag is not stored, so whoever
            // parses the text has to tell them apart by its form.
            if (v->isUniversal(Asn1::kTagUtcTime) || v->isUniversal(Asn1::kTagGeneralizedTime)) {
                DataBuffer t;
                v->getAsnContent(t);
                StringBuffer text;
                text.append(t);
                m_signingTime = text.getString();
                log.LogDataSb("signingTime", text);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// SignedData

Pkcs7_SignedData::Pkcs7_SignedData() : m_hasContent(false), m_contentFromConstructed(false) {}

Pkcs7_SignedData::~Pkcs7_SignedData() { clearSignerCerts(); }

// Gives back the reference held on each certificate. The three lists are emptied together because
// an index into the certificates is also used for the signing times; clearing one alone would
// break that match.
void Pkcs7_SignedData::clearSignerCerts() {
    for (LumvekX509* x : m_signerCerts) x->decRefCount();
    m_signerCerts.clear();
    m_signingTimes.clear();
    m_timestampTokens.clear();
}

// Meant for a new object: the algorithm, certificate and signer lists are appended to and not
// cleared here, so a second load would mix two messages. loadContentInfo creates a new object for
// each message.
bool Pkcs7_SignedData::loadSignedData(const Asn1* sd, LogBase& log) {
    LogContextExitor ctx(log, "loadSignedData");
    // SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo,
    //   [0] certificates OPTIONAL, [1] crls OPTIONAL, signerInfos SET }
    if (!sd || !sd->isSequence() || sd->numAsnParts() < 4) {
        log.LogError("Invalid SignedData");
        return false;
    }
    const Asn1* algs = sd->getAsnPart(1);
    if (!algs->isSet()) {
        log.LogError("Failed to find DigestAlgorithmIdentifiers");
        return false;
    }
    log.LogDataLong("NumDigestAlgorithmIdentifiers", algs->numAsnParts());
    for (int i = 0; i < algs->numAsnParts(); ++i) {
        std::unique_ptr<AlgorithmIdentifier> alg(new AlgorithmIdentifier());
        if (!alg->loadAlgId(algs->getAsnPart(i), log)) {
            log.LogError("Failed to load AlgorithmIdentifier");
            return false;
        }
        m_digestAlgs.push_back(std::move(alg));
    }

    const Asn1* eci = sd->getAsnPart(2);
    if (!eci->isSequence() || !eci->getAsnPart(0) || !eci->getAsnPart(0)->GetOid(m_contentTypeOid)) {
        log.LogError("No ContentInfo found.");
        return false;
    }
    const Asn1* wrapped = eci->getAsnPart(1);
    // A missing [0] wrapper means the signed content travels separately. m_hasContent then stays
    // false, which tells this case from content that is present but zero bytes long.
    if (!wrapped) {
        log.LogInfo("This is a detached signature.");
    } else {
        log.LogInfo("This is an opaque signature.");
        const Asn1* octets = wrapped->getAsnPart(0);
        if (wrapped->getAsnClass() != Asn1::kContextSpecific || wrapped->getAsnTag() != 0 || !octets ||
            !octets->isUniversal(Asn1::kTagOctetString)) {
            log.LogError("Unexpected ContentInfo..");
            return false;
        }
        // A constructed OCTET STRING is the BER form in which content is split into chunks; the
        // flag remembers that the message used it.
        m_contentFromConstructed = octets->isConstructed();
        if (!octets->getAsnContent(m_content)) return false;
        m_hasContent = true;
        log.LogDataUint32("OriginalContentLen", m_content.getSize());
    }

    int idx = 3;
    const Asn1* part = sd->getAsnPart(idx);
    if (part && part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 0) {
        // Other certificate formats allowed in this set are skipped, so numCerts may be lower than
        // the number of entries. An entry with the X.509 shape that cannot be encoded again fails
        // the load.
        for (int i = 0; i < part->numAsnParts(); ++i) {
            const Asn1* c = part->getAsnPart(i);
            // Only X.509 certificates (a SEQUENCE starting with the TBS SEQUENCE).
            if (!c->isSequence() || !c->getAsnPart(0) || !c->getAsnPart(0)->isSequence()) continue;
            std::unique_ptr<DataBuffer> der(new DataBuffer());
            if (!c->EncodeToDer(*der, false, log)) {
                log.LogError("Failed to encoded certificate ASN.1 to DER.");
                return false;
            }
            m_storedCertsDer.push_back(std::move(der));
        }
        log.LogDataLong("numCerts", static_cast<int>(m_storedCertsDer.size()));
        part = sd->getAsnPart(++idx);
    }
    // CRLs are stepped over and not kept.
    if (part && part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 1) part = sd->getAsnPart(++idx);
    // After the optional parts the signer SET must be the very last one. With both certificates
    // and CRLs it has index 5 of six parts; anything following it makes the load fail. An empty
    // SET is accepted, which is how certificate-only bundles look.
    if (!part || !part->isSet() || idx != sd->numAsnParts() - 1) {
        log.LogError("Failed to find SignerInfos");
        return false;
    }
    log.LogDataLong("numSigners", part->numAsnParts());
    for (int i = 0; i < part->numAsnParts(); ++i) {
        // Left encoded by the loader: decoded alone and dropped once read.
        const Asn1* seq = part->getAsnPart(i);
        Asn1Owner alone;
        // decodeMessage left this signer as raw bytes, so it is encoded and decoded into a tree of
        // its own. That tree belongs to alone and goes away at the end of the turn, before the
        // next signer is decoded. A signer already decoded is read in place.
        if (seq->hasEncodedContent()) {
            DataBuffer der;
            uint32_t used = 0;
            if (!seq->EncodeToDer(der, false, log)) return false;
            alone.reset(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
            if (!alone) {
                log.LogError("Invalid SignerInfo");
                return false;
            }
            seq = alone.get();
        }
        std::unique_ptr<SignerInfo> si(new SignerInfo());
        // One unreadable signer fails the whole message, so m_signerInfos matches the message's
        // signers one to one and in order after a successful load.
        if (!si->loadSignerInfo(seq, log)) return false;
        m_signerInfos.push_back(std::move(si));
    }
    return true;
}

// ---------------------------------------------------------------------------
// RecipientInfo and EnvelopedData

bool RecipientInfo::loadRecipientInfo(const Asn1* seq, LogBase& log) {
    LogContextExitor ctx(log, "RecipientInfo");
    // KeyTransRecipientInfo ::= SEQUENCE { version, rid, keyEncryptionAlgorithm, encryptedKey }
    if (!seq || !seq->isSequence() || seq->numAsnParts() != 4) {
        log.LogError("Expected 4 parts in RecipientInfo");
        return false;
    }
    const Asn1* rid = seq->getAsnPart(1);
    // As with a signer, the recipient is named by a key identifier, kept as Base64, or by issuer
    // and serial number. Decryption needs one of them to find the matching private key.
    if (rid->getAsnClass() == Asn1::kContextSpecific && rid->getAsnTag() == 0) {
        DataBuffer ski;
        if (!rid->getAsnContent(ski) || ski.empty()) return false;
        m_subjectKeyIdentifier.appendBase64(ski.getData2(), ski.getSize());
        log.LogDataSb("subjectKeyIdentifier", m_subjectKeyIdentifier);
    } else if (!readIssuerAndSerial(rid, m_issuerNameDer, m_serialNumber, m_issuerCN, log)) {
        log.LogError("Failed to load issuer/serial ASN.1");
        return false;
    }
    if (!m_keyEncAlg.loadAlgId(seq->getAsnPart(2), log)) {
        log.LogError("Failed to load the algorithm identifier.");
        return false;
    }
    const Asn1* ek = seq->getAsnPart(3);
    // An empty encrypted key is refused here, since there would be nothing for the recipient's
    // private key to decrypt.
    if (!ek->isUniversal(Asn1::kTagOctetString) || !ek->getAsnContent(m_encryptedKey) || m_encryptedKey.empty()) {
        log.LogError("The encrypted key is missing.");
        return false;
    }
    log.LogDataUint32("encryptedKeyNumBytes", m_encryptedKey.getSize());
    return true;
}

// Handles both forms, which share their layout up to the encrypted content; authenticated adds the
// attributes and the MAC after it. Nothing is decrypted here. The lists and buffers are appended
// to, so the object must be new, as loadContentInfo makes it.
bool Pkcs7_EnvelopedData::loadEnvelopedData(const Asn1* ed, bool authenticated, LogBase& log) {
    LogContextExitor ctx(log, authenticated ? "Pkcs7_AuthEnvelopedData" : "Pkcs7_EnvelopedData");
    // EnvelopedData ::= SEQUENCE { version, [0] originatorInfo OPTIONAL, recipientInfos SET,
    //   encryptedContentInfo, [1] unprotectedAttrs OPTIONAL }
    // AuthEnvelopedData (RFC 5083) ::= SEQUENCE { version, [0] originatorInfo OPTIONAL,
    //   recipientInfos SET, authEncryptedContentInfo, [1] authAttrs OPTIONAL, mac OCTET STRING,
    //   [2] unauthAttrs OPTIONAL }
    m_authenticated = authenticated;
    // The minimum counts the required parts alone: version, recipientInfos and encrypted content
    // make three, and the MAC is the fourth.
    if (!ed || !ed->isSequence() || ed->numAsnParts() < (authenticated ? 4 : 3)) {
        log.LogError(authenticated ? "Invalid AuthEnvelopedData" : "Invalid EnvelopedData");
        return false;
    }
    int idx = 1;
    const Asn1* part = ed->getAsnPart(idx);
    // originatorInfo is stepped over. It moves recipientInfos from part 1 to part 2, and the later
    // ++idx steps follow from there.
    if (part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 0) part = ed->getAsnPart(++idx);
    if (!part || !part->isSet()) {
        log.LogError("Failed to find RecipientInfos");
        return false;
    }
    log.LogDataLong("numRecipients", part->numAsnParts());
    for (int i = 0; i < part->numAsnParts(); ++i) {
        const Asn1* riAsn = part->getAsnPart(i);
        // Key agreement [1], KEK [2], password [3] and other [4] recipients
        // are tagged; only key transport (a SEQUENCE) is decrypted here, and
        // the others must not keep a key-transport recipient from its content.
        if (riAsn->getAsnClass() == Asn1::kContextSpecific) {
            log.LogInfo("Skipping a recipient that does not use key transport.");
            log.LogDataLong("recipientInfoTag", static_cast<int>(riAsn->getAsnTag()));
            continue;
        }
        std::unique_ptr<RecipientInfo> ri(new RecipientInfo());
        if (!ri->loadRecipientInfo(riAsn, log)) {
            log.LogError("Some RecipientInfos are not valid.");
            return false;
        }
        // If every recipient was of a skipped kind, m_recipients stays empty and the load still
        // succeeds, so callers must not count on a first entry.
        m_recipients.push_back(std::move(ri));
    }
    const Asn1* eci = ed->getAsnPart(++idx);
    // EncryptedContentInfo ::= SEQUENCE { contentType, contentEncryptionAlgorithm,
    //   [0] IMPLICIT encryptedContent OPTIONAL }
    if (!eci || !eci->isSequence() || eci->numAsnParts() != 3) {
        // The standard lets encryptedContent be absent, but this loader requires it: two parts end
        // here as an error.
        log.LogError("EncryptedContentInfo not complete.");
        return false;
    }
    if (!m_contentEncAlg.loadAlgId(eci->getAsnPart(1), log)) {
        log.LogError("Invalid or unsupported AlgorithmIdentifier");
        return false;
    }
    const Asn1* enc = eci->getAsnPart(2);
    if (enc->getAsnClass() != Asn1::kContextSpecific || enc->getAsnTag() != 0) {
        log.LogError("Unrecognized encrypted content ASN.1");
        return false;
    }
    // IMPLICIT tagging replaces the OCTET STRING tag, so a primitive [0] holds the encrypted bytes
    // directly.
    if (!enc->isConstructed()) {
        if (!enc->getAsnContent(m_encryptedContent)) return false;
    } else {
        // Constructed [0]: the content is the joined OCTET STRING parts.
        for (int i = 0; i < enc->numAsnParts(); ++i) {
            const Asn1* o = enc->getAsnPart(i);
            if (!o->isUniversal(Asn1::kTagOctetString) || !o->getAsnContent(m_encryptedContent)) {
                log.LogError("Unrecognized encrypted content ASN.1");
                return false;
            }
        }
    }
    // For plain EnvelopedData the reading ends here, and any unprotectedAttrs are left unread.
    if (!authenticated) return true;

    const Asn1* next = ed->getAsnPart(++idx);
    if (next && next->getAsnClass() == Asn1::kContextSpecific && next->getAsnTag() == 1) {
        // The MAC covers the attributes' DER with the SET OF tag.
        if (!attributesDer(next, m_authAttrsDer, log)) return false;
        next = ed->getAsnPart(++idx);
    }
    // The MAC is compulsory: without it the content could not be authenticated, so a missing or
    // empty one fails the load. unauthAttrs after it are not read.
    if (!next || !next->isUniversal(Asn1::kTagOctetString) || !next->getAsnContent(m_mac) || m_mac.empty()) {
        log.LogError("The message authentication code is missing.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pkcs7

Pkcs7::Pkcs7() : m_type(kNothing) {}

Pkcs7::~Pkcs7() { clear(); }

// Pointers and m_type are reset together, because getData and the signer getters trust the two to
// agree. Certificates handed out by getSignerCert_DoNotDelete lose this object's reference here.
void Pkcs7::clear() {
    m_data.reset();
    m_signedData.reset();
    m_envelopedData.reset();
    m_encryptedData.reset();
    m_type = kNothing;
}

void Pkcs7::log_pkcs7_type(LogBase& log) const {
    // The order of the names must follow the numeric values of m_type. A value outside 0 to 6 is
    // logged as "Nothing": for 9 the index becomes 0.
    static const char* const kNames[] = {
        "Nothing", "Data", "SignedData", "EnvelopedData", "SignedAndEnvelopedData", "DigestedData", "EncryptedData"};
    log.LogData("pkcs7_type", kNames[(m_type >= 0 && m_type <= 6) ? m_type : 0]);
}

// Only Data and EncryptedData have content to give here. For signed and enveloped messages an
// error is logged and out stays empty, and as nothing is returned, the caller cannot tell that
// from empty data except by the type.
void Pkcs7::getData(DataBuffer& out, LogBase& log) {
    out.clear();
    if (m_type == kData && m_data) {
        out.append(*m_data);
    } else if (m_type == kEncryptedData && m_encryptedData) {
        m_encryptedData->getData(out, log);
    } else if (m_type == kSignedData) {
        log.LogError("Pkcs7_SignedData getData.");
    } else if (m_type == kEnvelopedData) {
        log.LogError("Pkcs7_EnvelopedData getData.");
    }
}

bool Pkcs7::loadPkcs7Der(const DataBuffer& der, const char* password, int defaultType, bool& platformFallback,
                         SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "loadPkcs7Der");
    // The old message goes before the new one is decoded, so even input that is not DER leaves the
    // object empty.
    clear();
    platformFallback = false;
    Asn1Owner root(decodeMessage(der, log));
    if (!root) {
        log.LogError("Failed to decode DER.");
        return false;
    }
    if (!loadContentInfo(root.get(), password, defaultType, platformFallback, pool, log)) {
        // A loader may have set m_type and filled part of its object before failing; clearing
        // keeps callers from seeing half a message. platformFallback belongs to the caller and
        // keeps its value.
        clear();
        return false;
    }
    return true;
}

// root must not be null. Each branch sets m_type before it loads, so a false return can leave
// partial state, which loadPkcs7Der clears.
bool Pkcs7::loadContentInfo(const Asn1* root, const char* password, int defaultType, bool& platformFallback,
                            SystemCerts* pool, LogBase& log) {
    if (!root->isSequence()) {
        log.LogError("Expected PKCS7 to begin with a sequence tag..");
        return false;
    }
    const Asn1* first = root->getAsnPart(0);
    const Asn1* content = nullptr;
    StringBuffer oid;
    if (first && first->isUniversal(Asn1::kTagInteger)) {
        // A bare content of version 0 (an EnvelopedData without its
        // ContentInfo): the caller says what it is.
        uint32_t version = 1;
        // Bare content has no OID, so defaultType supplies it. A SEQUENCE that starts with INTEGER
        // 0 is read as EnvelopedData when the caller passes kEnvelopedData; another version or
        // another default type is refused.
        if (!first->getUnsignedLong(version) || version != 0 ||
            (defaultType != kSignedData && defaultType != kEnvelopedData)) {
            log.LogError("Expected oid tag for 1st child in PKCS7");
            return false;
        }
        oid.append(defaultType == kSignedData ? lvoid::kSignedData : lvoid::kEnvelopedData);
        // With no wrapper the root is itself the content, so the loaders below get the same kind
        // of node in both cases.
        content = root;
    } else {
        if (!first || !first->GetOid(oid)) {
            log.LogError("Expected oid tag for 1st child in PKCS7");
            return false;
        }
        // content stays null when there is no [0] part. The Data branch takes that as empty data,
        // while the signed and enveloped loaders refuse a null node.
        const Asn1* explicit0 = root->getAsnPart(1);
        if (explicit0 && explicit0->getAsnClass() == Asn1::kContextSpecific && explicit0->getAsnTag() == 0)
            content = explicit0->getAsnPart(0);
    }

    if (oid.equals(lvoid::kData)) {
        m_type = kData;
        m_data.reset(new DataBuffer());
        if (content && (!content->isUniversal(Asn1::kTagOctetString) || !content->getAsnContent(*m_data))) {
            log.LogError("Failed to load PKCS7_DATA");
            return false;
        }
        log.LogDataUint32("dataSize", m_data->getSize());
        return true;
    }
    if (oid.equals(lvoid::kSignedData)) {
        m_type = kSignedData;
        m_signedData.reset(new Pkcs7_SignedData());
        // Runs at most once, because of the break at its end; it is a loop only to declare and
        // test a in one place. It looks for a GOST digest before the full load, so the caller
        // learns through platformFallback that the message was turned down for its digest and not
        // for being malformed.
        for (const Asn1* a = content ? content->getAsnPart(1) : nullptr; a && a->isSet();) {
            for (int i = 0; i < a->numAsnParts(); ++i) {
                StringBuffer d;
                if (algOid(a->getAsnPart(i), d) && d.equals(lvoid::kGostR3411)) {
                    log.LogInfo("GOST digests are not supported here.");
                    platformFallback = true;
                    return false;
                }
            }
            break;
        }
        if (!m_signedData->loadSignedData(content, log)) {
            log.LogError("Failed to load PKCS7_SIGNED_DATA");
            return false;
        }
        // The setting is recorded only when no digest algorithm carried NULL parameters; a single
        // one that did is enough to leave it out. An empty list counts as having none.
        bool anyNull = false;
        for (const auto& alg : m_signedData->m_digestAlgs) anyNull = anyNull || alg->m_hasNullParams;
        if (!anyNull) log.updateLastJsonBool("pkcs7.verify.omitAlgorithmIdNull", true);
        for (size_t i = 0; i < m_signedData->m_storedCertsDer.size(); ++i) {
            const DataBuffer& c = *m_signedData->m_storedCertsDer[i];
            LumvekX509Holder* h = LumvekX509Holder::createFromDer(c.getData2(), c.getSize(), log);
            // A certificate that cannot be parsed is just not logged. It stays in m_storedCertsDer
            // and does not fail the load.
            if (h && h->getX509Ptr()) {
                XString issuerCn, serial;
                h->getX509Ptr()->get_IssuerCN(issuerCn, log);
                h->getX509Ptr()->get_SerialNumber(serial, log);
                log.setLastJsonI(static_cast<int>(i));
                log.updateLastJsonData("pkcs7.verify.certs[i].issuerCN", issuerCn.getUtf8());
                log.updateLastJsonData("pkcs7.verify.certs[i].serial", serial.getUtf8());
            }
            delete h;
            // pool may be null. The bytes are offered to it even when the parse above failed, but
            // entries of 40 bytes or fewer are held back.
            if (pool && c.getSize() > 40) pool->addCertDer(c, log);
        }
        return true;
    }
    // Both kinds end up as kEnvelopedData in the same class; what tells them apart afterwards is
    // the authenticated flag passed to the loader.
    if (oid.equals(lvoid::kEnvelopedData) || oid.equals(lvoid::kAuthEnvelopedData)) {
        m_type = kEnvelopedData;
        m_envelopedData.reset(new Pkcs7_EnvelopedData());
        if (!m_envelopedData->loadEnvelopedData(content, oid.equals(lvoid::kAuthEnvelopedData), log)) {
            log.LogError("Failed to load PKCS7_ENVELOPED_DATA");
            return false;
        }
        return true;
    }
    if (oid.equals(lvoid::kEncryptedData)) {
        m_type = kEncryptedData;
        m_encryptedData.reset(new Pkcs7_EncryptedData());
        LogContextExitor encCtx(log, "loadXml_pkcs7_encrypted_data");
        // This loader gets the whole ContentInfo and not content as the others do. It also takes
        // the password, which none of the other branches use.
        if (!m_encryptedData->loadPkcs7Enc(*root, password, false, log)) {
            log.LogError("Failed to load PKCS7_ENCRYPTED_DATA XML");
            return false;
        }
        return true;
    }
    // This type and DigestedData are recognised only to log a specific error; neither can be
    // loaded.
    if (oid.equals(lvoid::kSignedAndEnvelopedData)) {
        log.LogError("Failed to load PKCS7_SE_DATA");
        return false;
    }
    if (oid.equals(lvoid::kDigestedData)) {
        log.LogError("Failed to load PKCS7_DIGESTED_DATA");
        return false;
    }
    log.LogDataSb("UnexpectedOid", oid);
    return false;
}

// Gives 0 for a message that is not signed, and also right after a load, because loading fills
// m_signerInfos and not m_signerCerts.
int Pkcs7::numSignerCerts() const { return m_signedData ? static_cast<int>(m_signedData->m_signerCerts.size()) : 0; }

// The pointer is borrowed. It holds good only while this object keeps its reference, so a caller
// that needs it past a clear or another load must take its own.
LumvekX509* Pkcs7::getSignerCert_DoNotDelete(int i) const {
    if (!m_signedData || i < 0 || i >= numSignerCerts()) return nullptr;
    return m_signedData->m_signerCerts[static_cast<size_t>(i)];
}

bool Pkcs7::getSignerTime(int i, StringBuffer& out) const {
    out.clear();
    if (!m_signedData || i < 0 || i >= numSignerCerts()) return false;
    // The index was checked against the certificates, so this relies on m_signingTimes having an
    // entry for each of them. A signer without a time has an empty string there, and the result is
    // false.
    const std::string& t = m_signedData->m_signingTimes[static_cast<size_t>(i)];
    return !t.empty() && out.append(t.c_str());
}

// Here the index counts SignerInfos in message order and not signer certificates, so signatures
// can be read straight after a load, while numSignerCerts is still 0. The upper bound is the size
// of m_signerInfos.
bool Pkcs7::getSignerSignature(int i, DataBuffer& out) const {
    out.clear();
    if (!m_signedData || i < 0 || static_cast<size_t>(i) >= m_signedData->m_signerInfos.size()) return false;
    return out.append(m_signedData->m_signerInfos[static_cast<size_t>(i)]->m_signature);
}
