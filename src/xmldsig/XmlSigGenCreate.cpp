// The generator's driver: where the Signature goes, the two streaming
// passes that find the referenced elements, the pieces of the Signature
// inserted into the exact text, and the signature value.
#include <strings.h>

#include <cstring>

#include "core/StringPair.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/prng.h"
#include "keys/ClsPrivateKey.h"
#include "keys/PublicKey.h"
#include "pubkey/Dsa.h"
#include "pubkey/EccKey.h"
#include "pubkey/Rsa2.h"
#include "text/NamedEncodings.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"
#include "xml/ClsXml.h"
#include "xmldsig/ClsXmlDSig.h"
#include "xmldsig/ClsXmlDSigGen.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlSigGenRecords.h"
#include "xmldsig/_lvXmlDtd.h"

// ---- Public members ----

bool ClsXmlDSigGen::CreateXmlDSig(XString& in, XString& out) {
    // This method and the two below wrap createXmlDSig. Its flag is false to get the whole signed
    // document and true to get the canonical SignedInfo alone. The result is built aside, so a
    // failed call leaves out empty.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateXmlDSig");
    out.clear();
    StringBuffer result;
    const bool ok = createXmlDSig(in.getUtf8Sb(), false, result, m_log);
    if (ok) out.appendUtf8N(result.getString(), result.getSize());
    logSuccessFailure(ok);
    return ok;
}

// Signs in place: the text of sb is replaced after success, and a failure leaves it as it was. sb
// stays locked from reading its text to writing the result back.
bool ClsXmlDSigGen::CreateXmlDSigSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateXmlDSigSb");
    if (!checkClsArg(&sb, m_log)) return false;
    CritSecExitor other(&sb);
    StringBuffer result;
    const bool ok = createXmlDSig(sb.m_str.getUtf8Sb(), false, result, m_log);
    if (ok) {
        sb.m_str.clear();
        sb.m_str.appendUtf8N(result.getString(), result.getSize());
    }
    logSuccessFailure(ok);
    return ok;
}

// Follows the signing path up to the canonical SignedInfo and stops there, so it produces neither
// KeyInfo nor a signature value.
bool ClsXmlDSigGen::ConstructSignedInfo(ClsStringBuilder& sb, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConstructSignedInfo");
    out.clear();
    if (!checkClsArg(&sb, m_log)) return false;
    StringBuffer input, result;
    {
        // sb is locked just while its text is copied, because nothing is written back to it.
        CritSecExitor other(&sb);
        input.append(sb.m_str.getUtf8Sb());
    }
    const bool ok = createXmlDSig(input, true, result, m_log);
    if (ok) out.appendUtf8N(result.getString(), result.getSize());
    logSuccessFailure(ok);
    return ok;
}

// ---- The call ----

void ClsXmlDSigGen::detectProfiles(const StringBuffer& input, LogBase& log) {
    // Sets the switches for this document from substring tests on the input and from the
    // behaviours. The order matters: a later test replaces the m_dnFormat an earlier one chose.
    m_ebicsAuthSignature = false;
    m_dnFormat = 0;
    m_mspSignature = input.containsSubstring("/MSPPrestacao") && input.containsSubstring("<msp:");
    m_ticketBaiProfile = input.containsSubstring("ticketbai");
    // Spanish Facturae invoices, by either namespace form.
    const bool facturae1 = input.containsSubstring("www.facturae.es/Facturae");
    const bool facturae2 = input.containsSubstring("www.facturae.gob.es/formato/Versiones");
    m_facturae = facturae1 || facturae2;
    // When the text has both namespace forms, the second assignment wins and the format is 5.
    if (facturae1) m_dnFormat = 4;
    if (facturae2) m_dnFormat = 5;
    // The lower-case form wins if both behaviours are set. detectPolishProfiles can still put the
    // value back to 0.
    m_issuerSerialForm = behavior("IssuerSerialHexLower") ? 2 : behavior("IssuerSerialHex") ? 1 : 0;
    if (behavior("DN_CSIOZ_2")) {
        m_dnFormat = 22;
        m_plHealthDnFormat = true;
    }
    // The base's detection clears the sorting switch; the behaviour keeps
    // it on.
    detectSpecial(input, log);
    if (behavior("AttributeSortingBug")) {
        log.LogInfo("Will duplicate the XML canonicalization attribute sorting bug...");
        m_dupSortingBug = true;
    }
    // Colombian electronic invoices (DIAN).
    m_colombianInvoice =
        input.containsSubstring("dian.gov.co") || input.containsSubstring("dian:gov:co:facturaelectronica");
    if (m_colombianInvoice) {
        log.LogInfo("Colombian DIAN electronic invoice.");
        // Replaces a 4, 5 or 22 chosen above. detectPolishProfiles restores 22 at its end if
        // m_plHealthDnFormat is still set.
        m_dnFormat = 1;
    }
    detectPolishProfiles(input, log);
    m_zatcaProfile = behavior("ZATCA") || log.m_uncommonOptions.containsSubstringNoCase("ZATCA");
    // Must follow detectPolishProfiles, which clears m_dnReverseOrder first. The behaviour can
    // turn the order on but not off.
    if (behavior("DnReverseOrder")) m_dnReverseOrder = true;
    m_indented = behavior("IndentedSignature");
    // One EBICS reference is enough: startTag then names the element AuthSignature, and
    // createXmlDSig closes it under that name.
    for (int i = 0; i < m_references.getSize(); ++i)
        if (refAt(i) && refAt(i)->m_ebicsRef) m_ebicsAuthSignature = true;
}

// m_colombianInvoice has to be set before this call, since it rules out the first two profiles.
void ClsXmlDSigGen::detectPolishProfiles(const StringBuffer& input, LogBase& log) {
    m_plHealthProfile = m_plEHealthProfile = m_dnReverseOrder = false;
    const char* const sortingBug = "Will duplicate the XML canonicalization attribute sorting bug...";
    // One of these profiles at most, and none for a Colombian invoice.
    if (!m_colombianInvoice && input.containsSubstring(kHealthInfoMarkerHost)) {
        log.LogInfo("Polish health-information centre document.");
        // Its revision-2 extension forms take names in the reversed order.
        StringBuffer r2(kHealthInfoMarkerHost);
        r2.append("/xsd/extPL/r2");
        m_dnReverseOrder = !input.containsSubstring(r2.getString());
        log.LogInfo(sortingBug);
        m_dupSortingBug = true;
        m_plHealthProfile = true;
        m_dnFormat = 2;
    } else if (!m_colombianInvoice &&
               (input.containsSubstring(kFinanceMinistryHost) || input.containsSubstring(kCentralRegisterHost))) {
        log.LogInfo("Polish finance ministry or central register document.");
        log.LogInfo(sortingBug);
        // Their verifiers read serial numbers in decimal only.
        m_issuerSerialForm = 0;
        m_dupSortingBug = true;
    }
    // A UBL invoice that merely mentions the centre is no health document.
    if (input.containsSubstring("UBLExtensions") && input.containsSubstring("Invoice-2")) m_plHealthProfile = false;
    // A document matched above already has m_dupSortingBug set, so this condition fails for it and
    // the e-health test still runs. The two chains can therefore both leave their mark on one
    // document.
    if (!m_dupSortingBug &&
        (input.containsSubstring(kTaxPortalHost) ||
         (input.containsSubstring(kHealthRecordHost) && input.containsSubstring("ClinicalDocument")))) {
        log.LogInfo(sortingBug);
        m_dupSortingBug = true;
    } else if (input.containsSubstring(kEHealthPlatformHost)) {
        log.LogInfo("Polish e-health platform document.");
        m_plEHealthProfile = true;
        m_plHealthDnFormat = false;
    }
    // Comes last so that 22 replaces the 2 given to a health-information centre document above.
    if (m_plHealthDnFormat) m_dnFormat = 22;
}

// Fills work with the text that will be signed. With nothing to rewrite that is the input
// unchanged, otherwise what the tree writes out. Later offsets and digests refer to work, not to
// input, so no step after this may go back to input.
bool ClsXmlDSigGen::prepareDocument(const StringBuffer& input, StringBuffer& work, bool& compact, LogBase& log) {
    compact = behavior("CompactSignedXml") && input.containsChar('<');
    // STP messages carry their signature in Body|AppHdr|Sgntr, made here
    // when the message has none.
    const bool sgntr = m_stpDocument && input.containsChar('<') && !input.containsSubstring("<Sgntr");
    if (!compact && !sgntr) {
        work.setString(input);
        return true;
    }
    // The tree reader takes text that is not XML; its rewrite would sign
    // something other than the document, so the strict reader comes first.
    _lvXmlSax strict;
    _lvXmlDtd dtd;
    DSigPtr<ClsXml> doc(ClsXml::createNewCls());
    if (!doc) return false;
    if (!strict.saxParse(input, dtd, log) || !doc->loadXml(input, false, log)) {
        log.LogError("The XML document does not parse.");
        return false;
    }
    if (sgntr) {
        // The text test above looks for the tag without a prefix. The tree lookup settles whether
        // the element exists before an empty one is made.
        DSigPtr<ClsXml> existing(doc->getChildWithTagUtf8("Body|AppHdr|Sgntr"));
        if (!existing) {
            log.LogInfo("Auto-creating Sgntr element...");
            if (!doc->updateChildContent("Body|AppHdr|Sgntr", "")) return false;
        }
    }
    // Withdraws the switch set by detectProfiles, so that createXmlDSig adds no line break before
    // the Signature's end tag in a compact document.
    if (compact) m_indented = false;
    // Keeps the declaration in step with the input: none is written where there was none.
    doc->put_EmitXmlDecl(input.containsSubstring("<?xml"));
    work.clear();
    return doc->getXml(compact, work, log);
}

// Returns the state shared by the reader handlers to its start. createXmlDSig calls this before
// countSameDocIds, which counts up from the zero set here; a count left over would make the first
// pass look for Ids that no reference has.
void ClsXmlDSigGen::resetSearch() {
    // A second signing finds its references anew.
    for (int i = 0; i < m_references.getSize(); ++i)
        if (refAt(i)) refAt(i)->resetSearch();
    m_path.clear();
    m_elemDepth = 0;
    m_passNumber = 0;
    m_sigLocFound = m_sigLocIsEmptyElem = false;
    m_sigLocOffset = m_sigStartTagLen = m_signedInfoSize = 0;
    m_numSameDocIdsToFind = m_numSameDocIdsStarted = m_numSameDocIdsEnded = 0;
    m_numObjectRefIdsToFind = m_numObjectRefIdsStarted = m_numObjectRefIdsEnded = 0;
    m_hasEmptyUriRef = false;
    m_sigNsAlreadyDefined = false;
}

// Counts the references that the first pass must find by Id; startElement stops comparing
// attributes once that many have started. An empty URI stands for the whole document, so it is
// flagged and not counted. With the URIs "a", "b" and an empty one, the count is 2 and
// m_hasEmptyUriRef is true.
void ClsXmlDSigGen::countSameDocIds(LogBase& log) {
    LogContextExitor ctx(log, "calcNumSameDocIdsToFind");
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        if (!r) continue;
        if (log.m_verboseLogging) r->logReference(log);
        if (!r->isPlainSameDoc()) continue;
        if (r->m_uri.isEmpty()) {
            m_hasEmptyUriRef = true;
            log.LogInfo("Has same doc empty Id reference.");
        } else if (r->m_ebicsRef) {
            log.LogInfo("Has an EBICS reference: #xpointer(//*[@authenticate='true'])");
            m_ebicsAuthSignature = true;
        } else {
            ++m_numSameDocIdsToFind;
            log.LogDataX("URI", r->m_uri);
        }
    }
}

// Needs the first pass to be over, because that pass sets m_sigNsAlreadyDefined. The length of
// this tag becomes m_sigStartTagLen, which places SignedInfo, so the tag must not change after it
// is built.
void ClsXmlDSigGen::startTag(StringBuffer& out) {
    out.clear();
    StringBuffer prefix(m_mspSignature ? "msp" : m_sigNamespacePrefix.getUtf8());
    if (m_ebicsAuthSignature) {
        out.append("<AuthSignature");
    } else {
        out.appendChar('<');
        if (prefix.getSize()) out.append2(prefix.getString(), ":");
        out.append("Signature");
    }
    // The generated Id is kept in m_sigId, where the attribute code below picks it up.
    if (m_sigId.isEmpty() && behavior("AutoSignatureId")) {
        StringBuffer id("signature-");
        ClsXmlDSig::genRandomId(id);
        m_sigId.appendUtf8(id.getString());
    }
    // Colombian invoices have the Id before the namespace declarations, other documents after
    // them. The two conditions exclude each other, so the attribute is written once.
    if (m_colombianInvoice && !m_sigId.isEmpty()) dsigAppendAttr(out, "Id", m_sigId.getUtf8());
    if (m_sigNamespacePrefix.isEmpty()) {
        dsigAppendAttr(out, "xmlns", m_sigNamespaceUri.getUtf8());
    } else if (!m_sigNsAlreadyDefined) {
        StringBuffer name("xmlns:");
        name.append(m_sigNamespacePrefix.getUtf8Sb());
        dsigAppendAttr(out, name.getString(), m_sigNamespaceUri.getUtf8());
    }
    for (int i = 0; i < m_sigNamespaces.getSize(); ++i) {
        StringPair* ns = static_cast<StringPair*>(m_sigNamespaces.elementAt(i));
        // The signature's own prefix is declared above or already in the document. Repeating it
        // could give the tag the same attribute twice, which is not well-formed XML. An empty key
        // is the default namespace and becomes a plain xmlns.
        if (!ns || m_sigNamespacePrefix.getUtf8Sb().equals(ns->getKey())) continue;
        StringBuffer name("xmlns");
        if (*ns->getKey()) name.append2(":", ns->getKey());
        dsigAppendAttr(out, name.getString(), ns->getValue());
    }
    if (!m_colombianInvoice && !m_sigId.isEmpty()) dsigAppendAttr(out, "Id", m_sigId.getUtf8());
    out.appendChar('>');
}

// Applies when the Signature goes inside an element written in the empty form. With
// m_sigLocationMod 1 or 2 it goes beside the element, which can then stay as it is.
void ClsXmlDSigGen::expandEmptyElement(StringBuffer& work, LogBase& log) {
    if (!m_sigLocIsEmptyElem || m_sigLocOffset <= 2 || m_sigLocation.isEmpty() || m_sigLocationMod != 0) return;
    LogContextExitor ctx(log, "expandEmptyElement");
    const char* loc = m_sigLocation.getUtf8();
    const char* bar = strrchr(loc, '|');
    // The location equals a path of names as the document writes them, so its last part includes
    // any prefix and the new end tag matches the start tag.
    StringBuffer tag(bar ? bar + 1 : loc);
    log.LogDataLong("sigLocOffset", (int)m_sigLocOffset);
    log.LogDataSb("tag", tag);
    // endElement2 left the offset just past the element, so the two characters before it should be
    // the slash and bracket. With anything else there the text is left alone.
    const char* p = work.getString() + m_sigLocOffset - 2;
    if (p[0] != '/' || p[1] != '>') return;
    // "<t/>" becomes "<t></t>", the Signature going between the tags.
    StringBuffer pair("></");
    pair.append2(tag.getString(), ">");
    work.removeChunk(m_sigLocOffset - 2, 2);
    work.insertAt(pair, m_sigLocOffset - 2);
    // For an empty element t at offsets 3 to 6 the offset was 7. Its last two characters, at 5,
    // give way to the longer form, the start tag now ends at 5, and the Signature belongs at 6.
    m_sigLocOffset -= 1;
}

// Works in the order in which the parts depend on each other: digests of the document's own
// elements, a Signature skeleton with KeyInfo and Objects, digests of those, SignedInfo holding
// the digests, and last the value over SignedInfo. Each failure returns with out empty, since out
// is filled only at the two successful ends.
bool ClsXmlDSigGen::createXmlDSig(const StringBuffer& input, bool signedInfoOnly, StringBuffer& out, LogBase& log) {
    out.clear();
    log.LogDataSb("uncommonOptions", log.m_uncommonOptions);
    log.LogDataX("behaviors", m_behaviors);
    // Cleared so that a time stamp request or an invoice hash from an earlier document does not
    // carry over into this one.
    m_addEncapsulatedTimeStamp = false;
    m_zatcaInvoiceHash.clear();
    detectProfiles(input, log);
    resetSearch();
    if (!xadesSubstitutions(log)) return false;
    if (m_addEncapsulatedTimeStamp && m_sigId.isEmpty()) {
        // The time stamp is added to this signature by its Id.
        StringBuffer id("signature-");
        ClsXmlDSig::genRandomId(id);
        m_sigId.appendUtf8(id.getString());
    }

    StringBuffer work;
    bool compact = false;
    if (!prepareDocument(input, work, compact, log)) return false;
    // Comes before the first parse, so offsets and digests are taken from the changed text.
    if (m_facturae) work.replaceFirstOccurance("encoding=\"utf-8\"?>", "encoding=\"UTF-8\"?>", false);
    // CR LF is used if the document has it anywhere, and also if it has no line break at all. A
    // one-line document therefore gets CR LF, and one with bare LF breaks gets LF.
    m_useCrLf = work.containsSubstring("\r\n") || !work.containsChar('\n');
    countSameDocIds(log);

    _lvXmlDtd dtd;
    // Empty input is allowed. There is nothing to search, and the declaration and Signature
    // written further down become the whole document.
    if (work.getSize()) {
        log.LogInfo("Doing first SAX parse...");
        m_passNumber = 1;
        if (!saxParse(work, dtd, log)) {
            // Signing what the reader could not follow would sign something
            // other than the document.
            log.LogError("The XML document does not parse.");
            return false;
        }
        if (!m_sigLocFound) {
            log.LogError("The location of where to insert the Signature was not found.");
            log.LogDataX("SigLocation", m_sigLocation);
            log.LogDataLong("SigLocationMod", (int)m_sigLocationMod);
            return false;
        }
    } else {
        m_sigLocOffset = 0;
        m_sigLocFound = true;
    }
    expandEmptyElement(work, log);
    if (!allReferencesFound(1, log)) return false;
    assignBehaviorsToReferences(m_behaviors.getUtf8Sb(), log);
    // These digests are computed while work has no Signature in it, so the signature does not
    // become part of what it signs.
    if (!computeReferenceDigests(work, 1, log)) return false;

    // The skeleton is the Signature without SignedInfo and SignatureValue. Those two are inserted
    // later, directly behind the start tag and so ahead of KeyInfo and the Objects.
    StringBuffer skeleton;
    startTag(skeleton);
    m_sigStartTagLen = skeleton.getSize();
    if (!signedInfoOnly) {
        m_keyInfoType.trim2();
        if (!m_keyInfoType.isEmpty() && !m_keyInfoType.getUtf8Sb().equalsIgnoreCase("None")) {
            StringBuffer keyInfo;
            if (!buildKeyInfo(keyInfo, log)) {
                log.LogError("Failed to build KeyInfo.");
                return false;
            }
            skeleton.append(keyInfo);
        }
    }
    buildObjectElements(skeleton, log);
    if (m_indented) skeleton.append(m_useCrLf ? "\r\n" : "\n");
    if (m_ebicsAuthSignature) {
        skeleton.append("</AuthSignature>");
    } else {
        StringBuffer prefix(m_mspSignature ? "msp" : m_sigNamespacePrefix.getUtf8());
        skeleton.append("</");
        if (prefix.getSize()) skeleton.append2(prefix.getString(), ":");
        skeleton.append("Signature>");
    }
    if (m_sigLocOffset || work.getSize()) {
        work.insertAt(skeleton, m_sigLocOffset);
    } else {
        work.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        work.append(m_useCrLf ? "\r\n" : "\n");
        // For empty input m_useCrLf is true, as there is no LF. The declaration has 38 characters
        // and the line break 2, so the Signature starts at 40.
        m_sigLocOffset = work.getSize();
        work.append(skeleton);
    }

    for (int i = 0; i < m_references.getSize(); ++i)
        if (refAt(i) && (refAt(i)->m_objectRef || refAt(i)->m_keyInfoRef)) ++m_numObjectRefIdsToFind;
    // The second pass also reads what the application wrote into the
    // Signature (Objects, a custom KeyInfo): content that does not parse
    // is not signed.
    const bool appXml = m_objects.getSize() || m_keyInfoType.getUtf8Sb().equalsIgnoreCase("Custom");
    // KeyInfo and Object elements are in the text only from here on, so references to them need a
    // second pass. Their digests have to be ready before createSignedInfo runs.
    if (m_numObjectRefIdsToFind || appXml) {
        log.LogInfo("Doing 2nd SAX parse...");
        // Both passes share the path and the depth, which must start empty again. The Id counters
        // are separate for each pass and are left alone.
        m_path.clear();
        m_elemDepth = 0;
        m_passNumber = 2;
        _lvXmlDtd dtd2;
        if (!saxParse(work, dtd2, log)) {
            log.LogError("The signed document does not parse.");
            return false;
        }
        if (m_numObjectRefIdsToFind && !allReferencesFound(2, log)) return false;
        if (m_numObjectRefIdsToFind && !computeReferenceDigests(work, 2, log)) {
            log.LogError("Failed to compute reference digests...");
            return false;
        }
    }

    StringBuffer signedInfo;
    if (!createSignedInfo(signedInfo, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("sbSignedInfo", signedInfo);
    // SignedInfo goes into the document before it is canonicalized, because the namespaces in
    // scope at that place can be part of its canonical form.
    work.insertAt(signedInfo, m_sigLocOffset + m_sigStartTagLen);

    // The ZATCA form signs the invoice hash, not SignedInfo.
    StringBuffer canon;
    if (!m_zatcaProfile && !canonicalizeSignedInfo(work, canon, log)) return false;
    if (signedInfoOnly) {
        out.takeSb(canon);
        return true;
    }
    if (log.m_verboseLogging && !m_zatcaProfile) log.LogTextN("canonSignedInfo", canon.getString(), canon.getSize());

    DataBuffer sig;
    const bool signedOk = signValue(canon, sig, log);
    canon.secureClear();
    if (!signedOk) return false;
    StringBuffer value;
    appendSignatureValue(sig, value);
    // m_signedInfoSize must equal the length of the text inserted above, or the value would split
    // an element. With the Signature at 40, a start tag of 60 characters and a SignedInfo of 500,
    // SignedInfo starts at 100 and the value at 600.
    work.insertAt(value, m_sigLocOffset + m_sigStartTagLen + m_signedInfoSize);
    // The stamp covers the SignatureValue, so it can be requested only once that is in the text.
    if (m_addEncapsulatedTimeStamp && !addTimeStampToResult(work, log)) return false;
    out.takeSb(work);
    return true;
}

// ---- Signing ----

bool ClsXmlDSigGen::signValue(const StringBuffer& canonSignedInfo, DataBuffer& sig, LogBase& log) {
    // Picks one means of signing: the private key if there is one, then the HMAC key, and a token
    // session when neither is set. A negative hash id ends the call before anything is hashed.
    const int hashId = referenceHashId(m_signedInfoDigestMethod, log);
    if (hashId < 0) return false;
    const void* data = canonSignedInfo.getString();
    unsigned dataLen = canonSignedInfo.getSize();
    if (m_zatcaProfile) {
        log.LogDataLong("zatcaInvoiceHashSize", (int)m_zatcaInvoiceHash.getSize());
        if (m_zatcaInvoiceHash.getSize() == 0) {
            // Signing an empty hash would give a signature that covers nothing.
            log.LogError("The ZATCA form needs the invoice as its first reference, a same-document reference.");
            return false;
        }
        if (m_hmacKey.getSize() && !m_privateKey) {
            // The MAC would cover only the invoice hash, which anyone can compute.
            log.LogError("ZATCA rules do not apply to HMAC signatures.");
            return false;
        }
        // From here on the digest is taken over the stored invoice hash. canonSignedInfo is empty
        // in this form, since createXmlDSig skips the canonicalization.
        data = m_zatcaInvoiceHash.getData2();
        dataLen = m_zatcaInvoiceHash.getSize();
    }
    DataBuffer hash;
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(data, dataLen, hashId, digest)) return false;
    hash.append(digest, _lvHash::hashLen(hashId));
    if (log.m_verboseLogging) log.LogDataHexDb("signedInfoHash", hash);

    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    // A failure on the token is not returned at once. As there is no private key and no HMAC key
    // in this case, control falls through to the general errors at the end.
    if (!m_privateKey && c && !m_hmacKey.getSize() && c->tokenSession()) {
        if (signWithToken(hash, hashId, sig, log)) return true;
        log.LogInfo("Failed to sign using the PKCS11 session.");
    }
    if (m_privateKey) return signWithKey(hash, hashId, sig, log);
    if (m_hmacKey.getSize()) {
        // The MAC runs over the canonical SignedInfo itself and not over the digest computed
        // above, with the same hash algorithm inside.
        if (!Hmac::doHMAC((const unsigned char*)canonSignedInfo.getString(), (int)canonSignedInfo.getSize(),
                          m_hmacKey.getData2(), (int)m_hmacKey.getSize(), hashId, sig, log)) {
            log.LogError("HMAC failed.");
            return false;
        }
        return true;
    }
    log.LogError("No signature was created because no certificate, private key, or HMAC key was provided.");
    log.LogError("If your application called SetX509Cert, make sure it returned a success status.");
    log.LogError(
        "Make sure all previous calls to Lumvek methods involving private keys, certificates, etc, returned "
        "successful.");
    return false;
}

// Relies on signValue having checked that m_cert is set and has a token session; neither is tested
// again here.
bool ClsXmlDSigGen::signWithToken(const DataBuffer& hash, int hashId, DataBuffer& sig, LogBase& log) {
    LogContextExitor ctx(log, "pkcs11_sign");
    Certificate* c = m_cert->getCertificateDoNotDelete();
    TokenKeySession* session = c->tokenSession();
    if (session->tokenUserLoggedIn()) {
        log.LogInfo("Already PIN authenticated with the smart card...");
    } else {
        XString pin;
        pin.setSecureX(true);
        // Without a PIN no login is tried, and the signing goes ahead in the session as it stands.
        if (c->getSmartCardPin(pin) && !pin.isEmpty()) {
            log.LogInfo("Smart card PIN authentication by PKCS11...");
            session->tokenLogin(TokenKeySession::kUserNormal, pin, false, log);
        }
    }
    // The padding follows from the name of the signing algorithm, in any letter case, and matters
    // for RSA keys alone.
    const bool pss = m_signingAlg.getUtf8Sb().containsSubstringNoCase("PSS");
    const int type = c->tokenKeyType();
    if (type != TokenKeySession::kKeyRsa && type != TokenKeySession::kKeyEc) {
        log.LogError("The token key must be an RSA or EC key.");
        return false;
    }
    // RSA over the DigestInfo of the hash, or PSS; EC gives r then s.
    return session->tokenSign(c->tokenKeyHandle(), type, c->tokenSignatureSize(), pss && type == 1, hashId,
                              type == TokenKeySession::kKeyRsa && !pss, hashId, hash, sig, log);
}

// Signs a finished hash with the kind of key at hand. DSA and EC are tested first, and a key that
// is neither must hold an RSA key or the call fails.
bool ClsXmlDSigGen::signWithKey(const DataBuffer& hash, int hashId, DataBuffer& sig, LogBase& log) {
    _lvPublicKey& key = m_privateKey->key();
    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    if (c) {
        XString dn;
        getDsigCertDN(*m_cert, true, dn, log);
        log.LogDataX("signingCertDN", dn);
        // A value made with another key could not be verified with the certificate, so a mismatch
        // stops the signing. Either of the two options turns the check off, and without a
        // certificate there is nothing to compare.
        if (!behavior("NoVerifySameCert") && !log.m_uncommonOptions.containsSubstring("NoVerifyPublicMatchesPrivate") &&
            !c->keyMatchesCert(key, log)) {
            log.LogError("Trying to sign with a private key that does not match the certificate.");
            return false;
        }
    }
    if (key.isDsa()) {
        if (!_lvDsa::sign_hash_raw(hash.getData2(), hash.getSize(), *key.getDsaKey_careful(), sig, log)) {
            log.LogError("Unable to create DSA signature.");
            return false;
        }
        return true;
    }
    if (key.isEcc()) {
        // The process-wide generator: a fresh nonce from the kernel-seeded
        // source for every signature.
        _lvPrngR250 prng;
        if (!key.getEccKey_careful()->eccSignHash(hash.getData2(), hash.getSize(), prng, m_zatcaProfile, sig, log)) {
            log.LogError("Unable to create ECDSA signature.");
            return false;
        }
        return true;
    }
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA key.");
        return false;
    }
    const bool pss = m_signingAlg.getUtf8Sb().containsSubstringNoCase("PSS");
    // For PSS the hash's own length is passed along, 32 for SHA-256; otherwise 0.
    if (!Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), pss ? 3 : 1, hashId, pss ? (int)hash.getSize() : 0, *rsa,
                              1, false, sig, log)) {
        log.LogError("Failed to RSA sign.");
        return false;
    }
    return true;
}

// The start tag is put together by hand because it may carry an Id. The base64 form changes how
// the value is written but not what was signed, since this element lies outside SignedInfo.
void ClsXmlDSigGen::appendSignatureValue(const DataBuffer& sig, StringBuffer& out) {
    out.appendChar('<');
    tagPrefix(out);
    out.append("SignatureValue");
    if (!m_sigValueId.isEmpty()) dsigAppendAttr(out, "Id", m_sigValueId.getUtf8());
    out.appendChar('>');
    lvnamedenc::encodeNamed(m_colombianInvoice ? "base64_crEntity" : base64Form(), sig.getData2(), sig.getSize(), out);
    openTag(out, "SignatureValue", true);
}

// ---- Reader handlers ----

void ClsXmlDSigGen::startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls,
                                 ExtPtrArray& attrs, bool&, LogBase& log) {
    // The path is the names of the open elements joined by bars, as in a|b|c, so it can be
    // compared directly with m_sigLocation. Names keep their prefixes, so a location must use the
    // ones the document uses.
    if (m_path.getSize()) m_path.appendChar('|');
    m_path.append(qname);
    if (m_passNumber == 1) {
        // Just the root is examined, since a declaration there reaches the elements inside it.
        if (m_elemDepth == 0 && !m_sigNamespacePrefix.isEmpty() && behavior("OmitAlreadyDefinedSigNamespace"))
            m_sigNsAlreadyDefined = nsDecls.findByLocalName(m_sigNamespacePrefix.getUtf8()) != nullptr;
        // Mod 2 puts the Signature before the element, so the start tag's offset is the place. The
        // other modes are settled at the end tag. Each further element with the same path
        // overwrites the offset, so the last one counts.
        if (m_sigLocationMod == 2 && m_path.equals(m_sigLocation.getUtf8Sb())) {
            m_sigLocFound = true;
            m_sigLocOffset = offset;
        }
    }
    const bool findFirst = m_passNumber == 1 && m_numSameDocIdsStarted < m_numSameDocIdsToFind;
    // The second pass skips empty elements, while the first accepts them and has endElement2
    // complete them.
    const bool findSecond = m_passNumber == 2 && !isEmpty && m_numObjectRefIdsStarted < m_numObjectRefIdsToFind;
    // An empty URI is measured from the root's start tag. closeElement completes it when the depth
    // is back at 0.
    if (m_passNumber == 1 && m_hasEmptyUriRef && m_elemDepth == 0) {
        bool marked = false;
        for (int i = 0; i < m_references.getSize() && !marked; ++i) {
            _xmlSigReference* r = refAt(i);
            if (!r || !r->isPlainSameDoc() || r->m_ebicsRef || !r->m_uri.isEmpty() || r->m_found) continue;
            r->m_found = true;
            r->m_startOffset = offset;
            marked = true;
        }
        if (!marked) log.LogInfo("Did not find empty same doc reference.");
    } else if (findFirst || findSecond) {
        bool started = false;
        for (int a = 0; a < attrs.getSize() && !started; ++a) {
            StringPair* attr = static_cast<StringPair*>(attrs.elementAt(a));
            if (!attr) continue;
            const char* name = attr->getKey();
            const char* colon = strrchr(name, ':');
            // The part after the last colon decides, in any letter case, so ID and wsu:Id both
            // qualify.
            if (strcasecmp(colon ? colon + 1 : name, "Id") != 0) continue;
            for (int i = 0; i < m_references.getSize(); ++i) {
                _xmlSigReference* r = refAt(i);
                if (!r || r->m_found || r->m_external) continue;
                const bool candidate =
                    findFirst ? r->isPlainSameDoc() && !r->m_ebicsRef : (r->m_objectRef || r->m_keyInfoRef);
                if (!candidate || !r->m_uri.getUtf8Sb().equals(attr->getValue())) continue;
                r->m_found = true;
                r->m_startOffset = offset;
                r->m_length = 0;
                // The depth is recorded before it is raised at the end of this method, and
                // closeElement lowers it before comparing. Both therefore see the same number for
                // the same element.
                r->m_startDepth = m_elemDepth;
                ++(findFirst ? m_numSameDocIdsStarted : m_numObjectRefIdsStarted);
                started = true;
                break;
            }
        }
    }
    ++m_elemDepth;
}

void ClsXmlDSigGen::endElement(unsigned offset, unsigned gtOffset, const char*, bool&, LogBase&) {
    // Take a root r with one child x, where r's end tag runs from 11 to 14 and the location is r.
    // Mod 0 gives 11, making the Signature the last child, and mod 1 gives 15, just after the
    // element.
    if (m_passNumber == 1 && m_sigLocationMod != 2 && m_path.equals(m_sigLocation.getUtf8Sb())) {
        m_sigLocFound = true;
        m_sigLocOffset = m_sigLocationMod == 1 ? gtOffset + 1 : offset;
        m_sigLocIsEmptyElem = false;
    }
    // Has to come after the path test, because it takes the element's name off m_path.
    closeElement(gtOffset);
}

// Handles an element that is start and end in one tag. There is no end tag to insert before, so
// the offset is past the element in both modes, and the flag lets expandEmptyElement open it up
// for mod 0.
void ClsXmlDSigGen::endElement2(unsigned, unsigned gtOffset, const char*, bool&, LogBase&) {
    if (m_passNumber == 1 && m_sigLocationMod != 2 && m_path.equals(m_sigLocation.getUtf8Sb())) {
        m_sigLocFound = true;
        m_sigLocOffset = gtOffset + 1;
        m_sigLocIsEmptyElem = true;
    }
    closeElement(gtOffset);
}

// Leaves the current element and completes the reference that began at it, if there is one. At
// most one reference is completed for each element closed.
void ClsXmlDSigGen::closeElement(unsigned gtOffset) {
    // The bar is cut off with the name: a|bc has 4 characters and its bar at 1, so 3 go and a
    // remains. A path without a bar is the root's and becomes empty.
    const char* bar = strrchr(m_path.getString(), '|');
    if (bar)
        m_path.shorten((unsigned)(m_path.getString() + m_path.getSize() - bar));
    else
        m_path.clear();
    if (m_elemDepth > 0) --m_elemDepth;
    // A reference with an empty URI is not among the started Ids, so the end of the root needs its
    // own test. Without it the length would stay 0.
    const bool first =
        m_passNumber == 1 && (m_numSameDocIdsEnded < m_numSameDocIdsStarted || (m_hasEmptyUriRef && m_elemDepth == 0));
    const bool second = m_passNumber == 2 && m_numObjectRefIdsEnded < m_numObjectRefIdsStarted;
    if (!first && !second) return;
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        // An open reference has m_found set and a length of 0. Among those the start depth
        // identifies the element, since no two open elements share a depth.
        if (!r || !r->m_found || r->m_length || r->m_startDepth != m_elemDepth) continue;
        if (first ? !r->isPlainSameDoc() : (r->m_external || !(r->m_objectRef || r->m_keyInfoRef))) continue;
        // Both ends count: an element that starts at 3 and has its last bracket at 17 is 17 - 3 +
        // 1 = 15 long.
        r->m_length = gtOffset - r->m_startOffset + 1;
        ++(first ? m_numSameDocIdsEnded : m_numObjectRefIdsEnded);
        return;
    }
}
