/*
 * Turns a document's text into a list of Signature elements and checks the selected one. A load
 * keeps two views of the document: the exact UTF-8 text and a parsed tree, from which the
 * signatures are collected. Verification takes the selected tree node, finds the same element in
 * the text, parses those bytes on their own, then checks the reference digests and after them the
 * signature over SignedInfo. Methods called from outside take the object's lock and the helpers
 * rely on it being held. The selector, the signature list and the signer certificate are shared by
 * these steps, so a document must be loaded before a signature is selected or verified.
 */
#include "xmldsig/ClsXmlDSig.h"

#include <new>

#include "core/StringBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "keys/ClsPublicKey.h"
#include "pubkey/Rsa2.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"
#include "xml/ClsXml.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlSigLocate.h"
#include "xmldsig/_lvXmlDtd.h"

namespace {

// The digest a SignatureMethod names; -1 for one this verifier does not
// perform, which fails the check before any key is looked at.
int signatureMethodToHashAlg(const StringBuffer& m) {
    // Two spellings per digest, because a method URI can end with the digest or start its fragment
    // with it: "#rsa-sha256" matches "-sha256", while "#sha256-rsa-MGF1" matches "#sha256". No
    // entry is contained in another, so the order of the rows does not matter.
    static const struct {
        const char* a;
        const char* b;
        int id;
    } kRows[] = {{"-sha256", "#sha256", 7},
                 {"-sha1", "#sha1", 1},
                 {"-sha384", "#sha384", 2},
                 {"-sha512", "#sha512", 3},
                 {"-ripemd160", "#ripemd160", 10}};
    for (const auto& r : kRows)
        if (m.containsSubstring(r.a) || m.containsSubstring(r.b)) return r.id;
    return -1;
}

// 1 RSA, 2 DSA, 3 ECDSA, 4 HMAC, -1 unknown.
int signatureMethodToKeyType(const StringBuffer& m) {
    // The '#' is what separates DSA from ECDSA: "#ecdsa-sha256" contains "dsa-" but not "#dsa-",
    // so it falls through to the last test and gives 3.
    if (m.containsSubstring("#dsa-")) return 2;
    if (m.containsSubstring("#rsa-") || m.containsSubstring("-rsa-") || m.containsSubstring("/rsa-")) return 1;
    if (m.containsSubstring("#hmac-")) return 4;
    if (m.containsSubstring("#ecdsa-")) return 3;
    return -1;
}

}  // namespace

// Null when memory runs out or when the object has no system certificate store to work with, so a
// caller never gets a half-usable verifier.
ClsXmlDSig* ClsXmlDSig::createNewCls() {
    ClsXmlDSig* c = new (std::nothrow) ClsXmlDSig();
    if (c && !c->getSystemCertsPtr()) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsXmlDSig::ClsXmlDSig()
    : m_withComments(false), m_ignoreExternalRefs(false), m_refFailReason(0), m_selector(0), m_xmlDoc(nullptr),
      m_signerCert(nullptr) {
    setClassNumber(kClassNumber);
    m_extData.setOwnsObjects(true);
    m_hmacKey.setSecure(true);
}

// The two pointers are released differently: the document is deleted through deleteSelf, while the
// certificate is counted and this object gives back its one reference.
ClsXmlDSig::~ClsXmlDSig() {
    CritSecExitor cs(this);
    if (m_xmlDoc) m_xmlDoc->deleteSelf();
    if (m_signerCert) m_signerCert->decRefCount();
    m_hmacKey.secureClear();
}

// ---- Loading and selection ----

bool ClsXmlDSig::LoadSignature(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadSignature");
    xml.checkFixUtf8Windows1252(m_log);
    checkSetZatca(m_log);
    const bool ok = loadText(xml.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// The text is copied while the builder is locked, and the parse then runs on the copy with that
// lock already released.
bool ClsXmlDSig::LoadSignatureSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadSignatureSb");
    if (!checkClsArg(&sb, m_log)) return false;
    StringBuffer text;
    {
        CritSecExitor other(&sb);
        text.append(sb.m_str.getUtf8Sb());
    }
    checkSetZatca(m_log);
    const bool ok = loadText(text, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Works on a copy of the bytes, so the conversion to UTF-8 leaves the caller's data as it was. The
// conversion comes first because loadText takes UTF-8, and the offsets used later count bytes of
// that text.
bool ClsXmlDSig::LoadSignatureBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadSignatureBd");
    if (!checkClsArg(&bd, m_log)) return false;
    DataBuffer bytes;
    {
        CritSecExitor other(&bd);
        bytes.append(bd.m_data);
    }
    bool ok = bytes.convertXmlToUtf8(m_log);
    if (ok) {
        StringBuffer text;
        text.appendN((const char*)bytes.getData2(), bytes.getSize());
        ok = loadText(text, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// Runs on the string loads and again at the start of VerifySignature, so a keyword added or
// removed after loading still decides which rules the verification follows.
void ClsXmlDSig::checkSetZatca(LogBase& log) {
    m_zatca = log.m_uncommonOptions.containsSubstringNoCase("ZATCA");
    if (!m_zatca) return;
    m_noSortingRetry = true;
    log.LogInfo("Will validate according to ZATCA rules...");
}

// Drops everything that belongs to the previous document before it parses the new one, so a failed
// load leaves no signatures behind and a later verification fails instead of checking old data.
// The HMAC key, the application's keys and the external data are not touched and carry over to the
// next document.
bool ClsXmlDSig::loadText(const StringBuffer& utf8, LogBase& log) {
    m_selector = 0;
    if (m_xmlDoc) m_xmlDoc->deleteSelf();
    m_xmlDoc = nullptr;
    m_signatures.removeAllObjects();
    if (m_signerCert) m_signerCert->decRefCount();
    m_signerCert = nullptr;
    // The text is kept beside the tree because canonicalization and the located offsets need the
    // original bytes, which the tree does not stand in for.
    m_xmlText.setString(utf8);
    detectSpecial(m_xmlText, log);
    ClsXml* doc = ClsXml::createNewCls();
    if (!doc) return false;
    // Loaded untrimmed, so element content keeps its surrounding whitespace; code that compares
    // content has to trim it itself.
    if (!doc->loadXml(m_xmlText, false, log)) {
        doc->deleteSelf();
        m_xmlText.clear();
        return false;
    }
    m_xmlDoc = doc;
    m_xmlDoc->findSignatures(m_signatures, log);
    return true;
}

int ClsXmlDSig::get_NumSignatures() {
    CritSecExitor cs(this);
    return m_signatures.getSize();
}

int ClsXmlDSig::get_Selector() {
    CritSecExitor cs(this);
    return m_selector;
}

void ClsXmlDSig::put_Selector(int index) {
    CritSecExitor cs(this);
    const int n = m_signatures.getSize();
    // Clamps instead of failing. With 3 signatures, 5 becomes 2 and -1 becomes 0; with none loaded
    // the result is 0. Since loadText also resets the selector to 0, it has to be set after the
    // load.
    m_selector = n == 0 || index < 0 ? 0 : index >= n ? n - 1 : index;
}

// The pointer is borrowed from m_signatures: callers test it for null, which they take as no
// signature, and must not release it.
ClsXml* ClsXmlDSig::selectedSignature() { return static_cast<ClsXml*>(m_signatures.elementAt(m_selector)); }

// Gives 0 both for a missing SignedInfo and for one without references; VerifySignature treats
// either as a failure.
int ClsXmlDSig::numReferences(ClsXml& signature) {
    ClsXml* si = signature.getChildWithTagUtf8("*:SignedInfo");
    if (!si) return 0;
    LogNull quiet;
    const int n = si->numChildrenHavingTagUtf8("*:Reference", quiet);
    si->deleteSelf();
    return n;
}

int ClsXmlDSig::get_NumReferences() {
    CritSecExitor cs(this);
    ClsXml* sig = selectedSignature();
    return sig ? numReferences(*sig) : 0;
}

// The index counts from 0. The caller owns the returned element and must call deleteSelf on it;
// null means that SignedInfo or the reference is absent, and the cause has been logged.
ClsXml* ClsXmlDSig::getReference(ClsXml& signature, int index, LogBase& log) {
    ClsXml* si = signature.getChildWithTagUtf8("*:SignedInfo");
    if (!si) {
        log.LogError("No SignedInfo child.");
        return nullptr;
    }
    ClsXml* ref = si->getNthChildWithTagUtf8("*:Reference", index, log);
    si->deleteSelf();
    if (!ref) {
        log.LogError("No Reference element at the requested index.");
        log.LogDataLong("index", index);
    }
    return ref;
}

// An empty Id counts as no Id. findSelected ignores the result and looks at the length of out,
// which is why out is cleared before anything can fail.
bool ClsXmlDSig::selectedSignatureId(StringBuffer& out) {
    out.clear();
    ClsXml* sig = selectedSignature();
    return sig && sig->getAttrValue("Id", out) && out.getSize() > 0;
}

// The first signature with a matching Id wins, and the selector keeps its old value when none
// matches.
bool ClsXmlDSig::selectBySignatureId(const char* id, LogBase& log) {
    LogContextExitor ctx(log, "selectBySignatureId");
    log.LogData("signatureId", id);
    for (int i = 0; i < m_signatures.getSize(); ++i) {
        ClsXml* sig = static_cast<ClsXml*>(m_signatures.elementAt(i));
        StringBuffer sigId;
        if (sig && sig->getAttrValue("Id", sigId) && sigId.equals(id)) {
            m_selector = i;
            return true;
        }
    }
    log.LogError("Signature with Id not found.");
    return false;
}

// Appends four numbers joined by hyphens, in the form 4821-1003-9977-5640. Each number has four
// digits over the whole range, so the length is fixed at 4 * 4 + 3 = 19 characters. Text already
// in out stays in front.
void ClsXmlDSig::genRandomId(StringBuffer& out) {
    for (int i = 0; i < 4; ++i) {
        if (i) out.appendChar('-');
        out.append(LumvekRand::randomInt(1000, 9998));
    }
}

// Leads from the tree node to its place in the text. The Id is used when there is one; otherwise
// the DigestValue of the first reference serves as the search key.
bool ClsXmlDSig::findSelected(XmlSigLocate& loc, LogBase& log) {
    ClsXml* sel = selectedSignature();
    if (!sel) {
        log.LogError("There are no signatures.");
        return false;
    }
    StringBuffer id;
    selectedSignatureId(id);
    log.LogDataSb("SignatureId", id);
    _lvXmlDtd dtd;
    bool found;
    if (id.getSize()) {
        found = loc.FindXmlSigById(id.getString(), m_xmlText, dtd, log);
    } else {
        ClsXml* ref0 = getReference(*sel, 0, log);
        DSigReference r;
        if (ref0) {
            r.parseReference(*ref0, log);
            ref0->deleteSelf();
        }
        // The digest must name one Signature: a copy of it elsewhere could
        // otherwise be the one whose bytes are checked.
        loc.m_requireUnique = true;
        found = loc.FindXmlSigByRefDigest(r.m_digestValue.getString(), m_xmlText, dtd, log);
    }
    if (!found) {
        log.LogError(id.getSize() ? "Unable to find the Signature by Id." : "Unable to find the Signature.");
        return false;
    }
    return true;
}

// Fills out with offsets into m_xmlText and with a tree parsed from just those bytes, so the
// offsets hold until the next load. On failure out may be partly filled and must not be used.
bool ClsXmlDSig::locateSelected(Located& out, LogBase& log) {
    XmlSigLocate loc;
    if (!findSelected(loc, log)) return false;
    ClsXml* sel = selectedSignature();
    // Zero can stand for "absent" here, because a SignatureValue lies inside its Signature and so
    // cannot begin at offset 0.
    if (!loc.m_signatureValueLoc) {
        log.LogError("The Signature has no SignatureValue child.");
        return false;
    }
    out.sigLoc = loc.m_sigLoc;
    out.sigLen = loc.m_sigLen;
    out.signedInfoLoc = loc.m_signedInfoLoc;
    out.signedInfoLen = loc.m_signedInfoLen;
    StringBuffer sigText;
    sigText.appendN(m_xmlText.getString() + loc.m_sigLoc, loc.m_sigLen);
    out.sig.reset(ClsXml::createNewCls());
    if (!out.sig || !out.sig->loadXml(sigText, false, log)) {
        log.LogError("The located Signature does not parse.");
        return false;
    }
    out.signedInfo.reset(out.sig->getChildWithTagUtf8("*:SignedInfo"));
    if (!out.signedInfo) {
        log.LogError("No SignedInfo child.");
        return false;
    }
    // Ties the two views together: if the element found in the text has another number of
    // references than the selected tree node, the search has hit a different signature.
    if (numReferences(*out.sig) != numReferences(*sel)) {
        log.LogError("The located Signature is not the selected one.");
        return false;
    }
    return true;
}

// ---- Verification ----

bool ClsXmlDSig::VerifySignature(bool verifyReferenceDigests) {
    // Both halves are needed for a full result: the reference digests tie the data to SignedInfo,
    // and the signature ties SignedInfo to a key. When verifyReferenceDigests is false, success
    // says nothing about the referenced data.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifySignature");
    m_log.LogDataSb("uncommonOptions", m_log.m_uncommonOptions);
    checkSetZatca(m_log);
    m_log.LogDataLong("verifyReferenceDigests", verifyReferenceDigests ? 1 : 0);
    m_log.LogDataLong("selector", m_selector);
    // Released before any check can return, so that a failed verification does not leave the
    // signer of an earlier one in place.
    if (m_signerCert) m_signerCert->decRefCount();
    m_signerCert = nullptr;
    Located sig;
    if (!locateSelected(sig, m_log)) return false;
    const int numRefs = numReferences(*sig.sig);
    // A signature without references covers no data, so it fails even if its SignatureValue would
    // match.
    if (numRefs == 0) {
        m_log.LogError("There are no references.");
        return false;
    }
    if (verifyReferenceDigests) {
        ExtPtrArraySb dirs;
        dirs.setOwnsObjects(true);
        splitRefDirs(dirs, m_log);
        int failures = 0;
        int firstReason = kRefOk;
        for (int i = 0; i < numRefs; ++i) {
            bool extMissing = false;
            if (verifyReferenceDigest(sig, i, extMissing, dirs, m_log)) continue;
            // Forgives just the case where the external data could not be had; every other failure
            // still counts.
            if (extMissing && m_ignoreExternalRefs) continue;
            m_log.LogError("Failed to verify reference digest");
            m_log.LogDataLong("referenceIndex", i);
            // The post-increment makes this true for the first failure alone. If references 1 and
            // 2 both fail, the count is 0 at reference 1 and its reason is stored; at reference 2
            // the count is 1 and the reason stays. The loop goes on so that each failing index is
            // logged.
            if (!failures++) firstReason = m_refFailReason;
        }
        if (failures) {
            // A reference checked after the failing one must not report
            // success.
            m_refFailReason = firstReason;
            m_log.LogDataLong("refFailureCount", failures);
            m_log.LogError("Failed.");
            return false;
        }
    }
    bool ok = checkSignedInfo(sig, m_log);
    // Opt-in, and reached only after the signature itself has held. A signature without a time
    // stamp passes this step.
    if (ok && m_log.m_uncommonOptions.containsSubstringNoCase("VerifyEncapsulatedTimeStamp")) {
        StringBuffer text;
        text.appendN(m_xmlText.getString() + sig.sigLoc, sig.sigLen);
        if (text.containsSubstring("EncapsulatedTimeStamp")) {
            LogContextExitor tctx(m_log, "checkEncapsulatedTimeStamp");
            ok = verifyEncapsulatedTimeStamp(text, *sig.sig, m_log);
            if (!ok) m_log.LogError("Verification of encapsulated timestamp failed.");
        }
    }
    m_log.LogInfo(ok ? "Success." : "Failed.");
    return ok;
}

// Canonicalizes SignedInfo as its own CanonicalizationMethod asks, decodes the SignatureValue,
// maps the SignatureMethod to a digest and a key type, and hands the results to checkWithKeys. A
// method that is missing or not recognised ends the check; no default is put in its place.
bool ClsXmlDSig::checkSignedInfo(Located& sig, LogBase& log) {
    LogContextExitor ctx(log, "checkSignedInfo");
    if (log.m_verboseLogging && !m_zatca)
        log.LogTextN("signedInfo", m_xmlText.getString() + sig.signedInfoLoc, sig.signedInfoLen);
    ClsXml* cm = sig.signedInfo->getChildWithTagUtf8("*:CanonicalizationMethod");
    StringBuffer canonMethod, prefixList;
    if (cm) {
        cm->getAttrValue("Algorithm", canonMethod);
        ClsXml* inc = cm->getChildWithTagUtf8("*:InclusiveNamespaces");
        if (inc) {
            inc->getAttrValue("PrefixList", prefixList);
            inc->deleteSelf();
        }
        cm->deleteSelf();
    }
    const int mode = canonModeOf(canonMethod.getString());
    if (!mode) {
        log.LogError("Unable to get SignedInfo CanonicalizationMethod.");
        log.LogDataSb("canonicalizationMethod", canonMethod);
        return false;
    }
    XmlCanon canon;
    canon.m_mode = mode;
    // Comments are kept or dropped as the algorithm URI says, for example one ending in
    // "#WithComments". The WithComments property has no part in this choice.
    canon.m_withComments = canonMethod.containsSubstringNoCase("WithComments");
    // The prefix list belongs to exclusive canonicalization, so it is not applied in the other
    // modes.
    if (mode == XML_CANON_EXCL_C14N) canon.setInclusivePrefixes(prefixList.getString());
    if (m_skSignedDoc) canon.m_renderInclusiveNs = false;
    applySortingBug(canon, log);
    StringBuffer canonSignedInfo;
    // Under ZATCA rules canonSignedInfo stays empty, since signedInfoDigest takes its input from
    // the first reference instead.
    if (!m_zatca) {
        // The tax-document and customs profiles sign their element as a
        // document of its own.
        StringBuffer view;
        // base is where the view begins in m_xmlText, so an offset into the text becomes an offset
        // into the view by subtraction. If the view began at 500 and SignedInfo at 740,
        // canonicalization would start at 240; with base 0 the offset is unchanged. The
        // surrounding text is passed along because namespaces declared on outer elements can be
        // part of the canonical form.
        unsigned base = 0;
        profileView(m_xmlText, sig.sigLoc, view, base, log);
        if (!canon.xmlCanonicalize(view, nullptr, sig.signedInfoLoc - base, canonSignedInfo, log)) {
            log.LogError(m_dodaProfile && base  ? "Failed to canonicalize doda SignedInfo fragment."
                         : m_dteProfile && base ? "Failed to canonicalize the tax-document SignedInfo fragment."
                                                : "Failed to canonicalize SignedInfo fragment.");
            return false;
        }
        if (log.m_verboseLogging) log.LogDataSb("canonicalizedSignedInfo", canonSignedInfo);
    }

    StringBuffer sigValueText;
    ClsXml* sv = sig.sig->getChildWithTagUtf8("*:SignatureValue");
    if (sv) {
        sv->getContentSb(sigValueText);
        sv->deleteSelf();
        cleanBase64(sigValueText);
    }
    DataBuffer sigValue;
    // sv has already been released here; the pointer is tested for null and must not be used to
    // reach the element. A value that decodes to zero bytes is refused as well.
    if (!sv || !ContentCoding::decodeBase64ToDb(sigValueText.getString(), sigValueText.getSize(), sigValue) ||
        sigValue.getSize() == 0) {
        log.LogError("Unable to find or decode the SignatureValue.");
        return false;
    }
    StringBuffer method;
    ClsXml* sm = sig.signedInfo->getChildWithTagUtf8("*:SignatureMethod");
    if (sm) {
        sm->getAttrValue("Algorithm", method);
        sm->deleteSelf();
    }
    log.LogDataSb("SignatureMethod", method);
    const int hashId = signatureMethodToHashAlg(method);
    if (hashId < 0) {
        log.LogError("Hash algorithm not implemented yet by Lumvek.");
        return false;
    }
    const int keyType = signatureMethodToKeyType(method);
    if (keyType < 0) {
        log.LogError("Key type not implemented yet by Lumvek.");
        return false;
    }
    if (m_zatca && keyType == 4) {
        // The MAC would cover only the invoice hash, which anyone can compute.
        log.LogError("ZATCA rules do not apply to HMAC signatures.");
        return false;
    }
    // Sized for the longest digest, so it fits whichever algorithm hashId names; checkWithKeys
    // works out the length in use from the same hashId.
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!signedInfoDigest(sig, hashId, canonSignedInfo, digest, log)) return false;
    return checkWithKeys(sig, method, hashId, keyType, sigValue, canonSignedInfo, digest, log);
}

// Compares the transforms position by position: exactly four, the three XPath filters in the order
// of kXPaths and then the canonicalization. The same transforms in another order, or with one
// added, are refused.
bool ClsXmlDSig::isZatcaInvoiceReference(ClsXml& reference, LogBase& log) {
    // Nothing signs the SignedInfo under these rules, so the transforms
    // that make the invoice hash must be the fixed ones: another list could
    // leave inserted elements out of the hash.
    static const char* const kXPaths[] = {"not(//ancestor-or-self::ext:UBLExtensions)",
                                          "not(//ancestor-or-self::cac:Signature)",
                                          "not(//ancestor-or-self::cac:AdditionalDocumentReference[cbc:ID='QR'])"};
    StringBuffer uri;
    // A missing URI and an empty one are different things: the attribute has to be present and
    // empty, which in XML signatures means the whole document containing it.
    const bool hasUri = reference.getAttrValue("URI", uri);
    DSigPtr<ClsXml> transforms(reference.getChildWithTagUtf8("*:Transforms"));
    bool ok = hasUri && uri.getSize() == 0 && transforms && transforms->get_NumChildren() == 4;
    for (int i = 0; ok && i < 4; ++i) {
        DSigPtr<ClsXml> t(transforms->getChild(i));
        StringBuffer alg, xpath;
        if (t) t->getAttrValue("Algorithm", alg);
        if (i == 3) {
            ok = alg.equals("http://www.w3.org/2006/12/xml-c14n11");
            break;
        }
        DSigPtr<ClsXml> x(t ? t->getChildWithTagUtf8("*:XPath") : nullptr);
        if (x) x->getContentSb(xpath);
        // The document was loaded untrimmed, so line breaks around the expression would otherwise
        // make the exact comparison fail.
        xpath.trim2();
        ok = alg.equals("http://www.w3.org/TR/1999/REC-xpath-19991116") && xpath.equals(kXPaths[i]);
    }
    if (!ok) log.LogError("The first reference is not the invoice reference of the ZATCA form.");
    return ok;
}

bool ClsXmlDSig::signedInfoDigest(Located& sig, int hashId, StringBuffer& canonSignedInfo, unsigned char* digest,
                                  LogBase& log) {
    // In the usual case the digest is taken over the canonical SignedInfo.
    if (!m_zatca) return _lvHash::doHash(canonSignedInfo.getString(), canonSignedInfo.getSize(), hashId, digest);
    // The ZATCA form signs the invoice hash: the DigestValue of the first
    // reference, whose own check covers the invoice.
    DSigPtr<ClsXml> first(sig.signedInfo->getNthChildWithTagUtf8("*:Reference", 0, log));
    if (!first) {
        log.LogError("Failed to get first reference for signature verification.");
        return false;
    }
    if (!isZatcaInvoiceReference(*first, log)) return false;
    // The decoded DigestValue is hashed once more with the digest of the SignatureMethod. With
    // SHA-256 for both, 44 base64 characters decode to 32 bytes, and those 32 bytes are the input
    // here. The invoice itself is compared with this value only when VerifySignature is asked to
    // verify reference digests.
    DSigReference ref;
    ref.parseReference(*first, log);
    DataBuffer invoiceHash;
    if (ref.m_digestValue.getSize() == 0 ||
        !ContentCoding::decodeBase64ToDb(ref.m_digestValue.getString(), ref.m_digestValue.getSize(), invoiceHash)) {
        log.LogError("Failed to get invoiceHash for signature verification.");
        return false;
    }
    return _lvHash::doHash(invoiceHash.getData2(), invoiceHash.getSize(), hashId, digest);
}

// HMAC is settled first, with the key from SetHmacKey. For the other types a list of candidate
// keys is built and tried in order until one verifies. digest must hold hashLen(hashId) bytes,
// made with the same hashId.
bool ClsXmlDSig::checkWithKeys(Located& sig, const StringBuffer& method, int hashId, int keyType,
                               const DataBuffer& sigValue, const StringBuffer& canonSignedInfo,
                               const unsigned char* digest, LogBase& log) {
    if (keyType == 4) {
        if (m_hmacKey.getSize() == 0) {
            log.LogError("No HMAC key available to verify signature.");
            return false;
        }
        // HMACOutputLength is not honoured: the whole MAC must match, so a
        // truncated value never passes.
        DataBuffer mac;
        // Takes the canonical text and not digest, because HMAC does its own hashing with the key
        // mixed in.
        if (!Hmac::doHMAC((const unsigned char*)canonSignedInfo.getString(), (int)canonSignedInfo.getSize(),
                          m_hmacKey.getData2(), (int)m_hmacKey.getSize(), hashId, mac, log)) {
            log.LogError("HMAC verify failed.");
            return false;
        }
        const bool ok = mac.getSize() == sigValue.getSize() && lvConstTimeEqualsDb(mac, sigValue);
        // The buffer holds the correct MAC for this text even when the comparison fails, so it is
        // wiped before either result is returned.
        mac.secureClear();
        if (!ok) log.LogError("HMAC validation failed.");
        return ok;
    }

    const unsigned digestLen = _lvHash::hashLen(hashId);

    // The application's key, when it set one, is the only key that counts:
    // a key the document brings along cannot stand in for it.
    std::vector<Candidate> keys;
    // Application keys are stored by signature index, so a key held for selector 0 is not used
    // when selector 1 is being verified.
    ClsPublicKey* appKey = static_cast<ClsPublicKey*>(m_appKeys.elementAt(m_selector));
    if (appKey) {
        log.LogInfo("Verifying with the application's key only.");
        Candidate c;
        // The candidate gives up a reference when the list is destroyed; taking one here leaves
        // the reference held by m_appKeys intact.
        appKey->incRefCount();
        c.key.reset(appKey);
        keys.push_back(std::move(c));
    } else {
        ClsXml* keyInfo = getKeyInfo(*sig.sig, log);
        if (keyInfo) {
            keysFromKeyInfo(*keyInfo, keys, log);
            keyInfo->deleteSelf();
        }
    }
    if (keys.empty()) {
        log.LogError("No public key available to verify signature.");
        return false;
    }
    // "MGF1" in the URI marks RSA-PSS and selects 3 as the padding argument below; other RSA
    // methods pass 1.
    const bool pss = method.containsSubstring("MGF1");
    for (Candidate& c : keys) {
        _lvPublicKey& k = c.key->key();
        // Starts as false for each key and is set back to false whenever the verify call reports
        // failure, so a key counts only if the call succeeded and also found the signature valid.
        bool valid = false;
        if (keyType == 1) {
            rsa_key* rsa = k.getRsaKey_careful();
            if (!rsa) {
                log.LogInfo("Public key is not an RSA key.");
                continue;
            }
            bool notThisKey = false;
            if (!Rsa2::verifyHashExt(sigValue.getData2(), sigValue.getSize(), digest, digestLen, hashId, pss ? 3 : 1,
                                     hashId, valid, *rsa, 0, true, notThisKey, log)) {
                log.LogInfo(notThisKey ? "Not the correct key." : "RSA verify hash failed.");
                valid = false;
            }
        } else if (keyType == 2) {
            dsa_key* dsa = k.getDsaKey_careful();
            // A key of another type is passed over rather than treated as an error, since KeyInfo
            // can yield several keys and a later one may fit.
            if (!dsa) continue;
            // r then s, each as long as the subgroup.
            const unsigned half = sigValue.getSize() / 2;
            LogNull quiet;
            // The value is split in the middle: 40 bytes give 20 for r and 20 for s. An odd length
            // such as 41 is refused before the verify call is made.
            if (sigValue.getSize() % 2 ||
                !_lvDsa::verify_hash_raw(sigValue.getData2(), half, sigValue.getData2() + half, half, digest, digestLen,
                                         *dsa, valid, quiet))
                valid = false;
        } else {
            _lvEccKey* ecc = k.getEccKey_careful();
            if (!ecc) continue;
            // A candidate that does not fit is an ordinary event, so its messages are dropped; if
            // no key verifies, the error after the loop reports it.
            LogNull quiet;
            if (!ecc->eccVerifyHash(sigValue.getData2(), sigValue.getSize(), false, digest, digestLen, valid, quiet, 0))
                valid = false;
        }
        if (!valid) continue;
        log.LogInfo("The signature was verified.");
        // Trust is looked at after the signature has verified. A signer that is not trusted ends
        // the check at once, and the remaining candidates are not tried.
        if (c.cert && log.m_uncommonOptions.containsSubstringNoCase(kRequireTrustedSigner) &&
            !signerIsTrusted(*c.cert, log))
            return false;
        // The application's key is exempt from the keyword, because it did not come from the
        // document.
        if (!c.cert && !appKey && log.m_uncommonOptions.containsSubstringNoCase(kRequireTrustedSigner)) {
            log.LogError("The key came with the document and no certificate vouches for it.");
            return false;
        }
        if (c.cert) {
            // The candidate's own reference ends with the list, so a further one is taken for
            // m_signerCert. The plain assignment relies on VerifySignature having released and
            // nulled the member beforehand; otherwise the old reference would be lost.
            c.cert->incRefCount();
            m_signerCert = c.cert;
        }
        return true;
    }
    log.LogError(keyType == 1   ? "RSA verify hash found the signature to be invalid."
                 : keyType == 2 ? "DSA verify hash failed."
                                : "ECDSA verify hash found the signature to be invalid.");
    return false;
}

// One HMAC key serves all signatures, whatever the selector, and it stays in place when another
// document is loaded.
bool ClsXmlDSig::SetHmacKey(XString& key, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHmacKey");
    const bool ok = decodeHmacKey(key, encoding, m_hmacKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

// After a VerifySignature in which references failed, this is the reason of the first one that
// failed, not of the last one checked.
int ClsXmlDSig::get_RefFailReason() {
    CritSecExitor cs(this);
    return m_refFailReason;
}

bool ClsXmlDSig::get_WithComments() {
    CritSecExitor cs(this);
    return m_withComments;
}

void ClsXmlDSig::put_WithComments(bool on) {
    CritSecExitor cs(this);
    m_withComments = on;
}

bool ClsXmlDSig::get_IgnoreExternalRefs() {
    CritSecExitor cs(this);
    return m_ignoreExternalRefs;
}

// When on, VerifySignature can succeed although the data of an external reference was never seen;
// the log of that run is where such a reference can be traced.
void ClsXmlDSig::put_IgnoreExternalRefs(bool on) {
    CritSecExitor cs(this);
    m_ignoreExternalRefs = on;
}
