/*
 * Detects, adds and checks a time stamp over the SignatureValue of the selected XML signature.
 * Adding finds the signature's parts as offsets in m_xmlText, gives SignatureValue an Id if it has
 * none, canonicalizes that element, requests a token for the bytes and splices the new XML into a
 * copy of the text. Checking takes the token out of the signature text, verifies it, canonicalizes
 * the same element and compares digests. Both directions have to normalize the canonical text in
 * the same way, or the digests would not agree.
 */
#include "xmldsig/ClsXmlDSig.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "pkcs/Timestamp.h"
#include "x509/CertPool.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlSigLocate.h"
#include "json/ClsJsonObject.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"

bool ClsXmlDSig::HasEncapsulatedTimeStamp() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasEncapsulatedTimeStamp");
    return hasEncapsulatedTimeStamp(m_log);
}

// Answers for the signature that m_selector picks. A selector without a signature gives false just
// as a missing time stamp does; the log tells the two apart.
bool ClsXmlDSig::hasEncapsulatedTimeStamp(LogBase& log) {
    LogContextExitor ctx(log, "hasEncapsulatedTimeStamp");
    log.LogDataLong("numSignatures", m_signatures.getSize());
    log.LogDataLong("selector", m_selector);
    ClsXml* sig = selectedSignature();
    if (!sig) {
        log.LogError("No signature at the selector index.");
        return false;
    }
    ClsXml* found = sig->searchForTag(nullptr, "*:EncapsulatedTimeStamp");
    if (!found) {
        log.LogError("No EncapsulatedTimestamp.");
        return false;
    }
    // The node returned by the search is released here, while the one from selectedSignature is
    // left alone, as in the other methods.
    found->deleteSelf();
    return true;
}

bool ClsXmlDSig::AddEncapsulatedTimeStamp(ClsJsonObject& options, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEncapsulatedTimeStamp");
    if (!checkClsArg(&options, m_log) || !checkClsArg(&out, m_log)) return false;
    out.Clear();
    // Tested here because hasEncapsulatedTimeStamp below also returns false for a missing
    // signature, and its messages are discarded.
    if (!selectedSignature()) {
        m_log.LogError("No signature at the selector index.");
        logSuccessFailure(false);
        return false;
    }
    // Finding no time stamp is the normal case here, so that error message goes to a null log and
    // not to m_log.
    LogNull quiet;
    // The worker method does not look for an existing stamp itself; this test is what keeps a
    // signature from getting a second one.
    if (hasEncapsulatedTimeStamp(quiet)) {
        m_log.LogError("Already has an EncapsulatedTimeStamp.");
        logSuccessFailure(false);
        return false;
    }
    XString text;
    const bool ok = addEncapsulatedTimeStamp(options, text, m_log);
    if (ok) {
        CritSecExitor other(&out);
        out.m_str.appendUtf8(text.getUtf8());
    }
    logSuccessFailure(ok);
    return ok;
}

namespace {

// The start tag beginning at loc: its qualified name's prefix and whether
// it declares the xades prefix itself.
void startTagFacts(const StringBuffer& doc, unsigned loc, StringBuffer& prefix, bool& declaresXades) {
    // loc is the offset of the opening bracket, so the name begins one character further on. A
    // name such as ds:Signature gives the prefix "ds"; without a colon the prefix is left as the
    // caller passed it.
    const char* p = doc.getString() + loc + 1;
    const char* end = doc.getString() + doc.getSize();
    const char* nameEnd = p;
    while (nameEnd < end && !strchr(" \t\r\n/>", *nameEnd)) ++nameEnd;
    const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(nameEnd - p)));
    if (colon) prefix.appendN(p, static_cast<unsigned>(colon - p));
    // A text search limited to this one start tag. A declaration inherited from an ancestor is not
    // seen, and the prefix is then declared once more, which XML allows.
    const char* gt = static_cast<const char*>(memchr(p, '>', static_cast<size_t>(end - p)));
    StringBuffer tag;
    if (gt) tag.appendN(p, static_cast<unsigned>(gt - p));
    declaresXades = tag.containsSubstring("xmlns:xades=");
}

// The offset just after the ">" that ends the start tag at or after loc.
unsigned afterStartTag(const StringBuffer& doc, unsigned loc) {
    // 0 can stand for failure because a bracket that is found gives at least 1.
    const char* s = doc.getString();
    const char* gt = static_cast<const char*>(memchr(s + loc, '>', doc.getSize() - loc));
    return gt ? static_cast<unsigned>(gt - s) + 1 : 0;
}

}  // namespace

bool ClsXmlDSig::addEncapsulatedTimeStamp(ClsJsonObject& options, XString& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addEncapsulatedTimeStamp");
    out.clear();
    ClsXml* sel = selectedSignature();
    if (!sel) {
        log.LogError("No signature at the selector.");
        return false;
    }
    StringBuffer sigId;
    selectedSignatureId(sigId);
    XmlSigLocate loc;
    loc.m_trackXades = true;
    // Fills loc with offsets into m_xmlText. The code below reads an offset of 0 as "this part is
    // absent".
    if (!findSelected(loc, log)) return false;
    log.LogDataLong("m_signatureValueLoc", static_cast<int32_t>(loc.m_signatureValueLoc));
    log.LogDataLong("m_qualifyingPropertiesLoc", static_cast<int32_t>(loc.m_qualifyingPropertiesLoc));
    log.LogDataLong("m_unsignedPropertiesLoc", static_cast<int32_t>(loc.m_unsignedPropertiesLoc));
    log.LogDataLong("m_unsignedSignaturePropertiesLoc", static_cast<int32_t>(loc.m_unsignedSignaturePropertiesLoc));
    log.LogDataLong("m_signedPropertiesLoc", static_cast<int32_t>(loc.m_signedPropertiesLoc));
    log.LogDataLong("m_signedPropertiesLen", static_cast<int32_t>(loc.m_signedPropertiesLen));
    // The signature exists twice, as a tree (sel) and as exact text (m_xmlText). The Id is read
    // from the tree, but the text is what gets hashed and returned, so a change to one has to be
    // made to the other.
    DSigPtr<ClsXml> sigValue(sel->getChildWithTagUtf8("*:SignatureValue"));
    if (!sigValue) {
        log.LogError("No SignatureValue found.");
        return false;
    }
    if (!loc.m_signatureValueLoc) {
        log.LogError("No SignatureValue location found.");
        return false;
    }

    // The time stamp covers the SignatureValue element, selected by its Id.
    StringBuffer valueId;
    // An empty Id counts as none, since it could not select the element. The generated one goes
    // into the tree and the text alike.
    if (!sigValue->getAttrValue("Id", valueId) || valueId.getSize() == 0) {
        valueId.append("signature-value-");
        genRandomId(valueId);
        sigValue->addAttribute("Id", valueId.getString(), false);
        StringBuffer attr;
        attr.append(" Id=\"");
        attr.append(valueId);
        attr.append("\"");
        const unsigned at = afterStartTag(m_xmlText, loc.m_signatureValueLoc);
        if (!at) {
            log.LogError("No SignatureValue location found.");
            return false;
        }
        // A start tag of 19 characters at offset 1000 has its closing bracket at 1018.
        // afterStartTag gives 1019, and one less puts the attribute just before the bracket.
        m_xmlText.insertAt(attr, at - 1);
        // Text behind the new attribute has moved by its length, so offsets beyond SignatureValue
        // move too; otherwise the stamp would be inserted in the wrong place. An offset of 0 fails
        // the comparison and keeps its meaning of absent.
        for (unsigned* pos :
             {&loc.m_qualifyingPropertiesLoc, &loc.m_unsignedPropertiesLoc, &loc.m_unsignedSignaturePropertiesLoc,
              &loc.m_signedPropertiesLoc, &loc.m_objectLoc, &loc.m_keyInfoLoc})
            if (*pos > loc.m_signatureValueLoc) *pos += attr.getSize();
    }

    StringBuffer prefix;
    bool declaresXades = false;
    startTagFacts(m_xmlText, loc.m_sigLoc, prefix, declaresXades);
    StringBuffer dsPrefix(prefix);
    if (dsPrefix.getSize()) dsPrefix.appendChar(':');

    // Where the time stamp goes, and the containers it needs there.
    int containers = 0;  // 1: signature properties, 2: unsigned properties, 3: qualifying properties, 4: Object
    unsigned insertAt = 0;
    // The tests go from the innermost container outwards, so the stamp lands in the deepest one
    // present and just the missing ones are written. A signature with SignedProperties but no
    // unsigned part gives 2: new UnsignedProperties and UnsignedSignatureProperties elements
    // around the stamp.
    if (loc.m_unsignedSignaturePropertiesLoc) {
        insertAt = afterStartTag(m_xmlText, loc.m_unsignedSignaturePropertiesLoc);
    } else if (loc.m_unsignedPropertiesLoc) {
        containers = 1;
        insertAt = afterStartTag(m_xmlText, loc.m_unsignedPropertiesLoc);
    } else if (loc.m_signedPropertiesLoc) {
        containers = 2;
        // UnsignedProperties is a sibling that follows SignedProperties, so the place is past that
        // element's end. The branches that use afterStartTag insert a first child instead.
        insertAt = loc.m_signedPropertiesLoc + loc.m_signedPropertiesLen;
    } else if (loc.m_qualifyingPropertiesLoc) {
        containers = 2;
        insertAt = afterStartTag(m_xmlText, loc.m_qualifyingPropertiesLoc);
    } else if (loc.m_objectLoc) {
        containers = 3;
        insertAt = afterStartTag(m_xmlText, loc.m_objectLoc);
    } else if (loc.m_keyInfoLoc) {
        containers = 4;
        insertAt = loc.m_keyInfoLoc + loc.m_keyInfoLen;
    }
    // Catches both cases: no branch applied, or afterStartTag found no end of the tag and returned
    // 0.
    if (!insertAt) {
        log.LogError("The signature has no place for a time stamp (no XAdES properties, Object or KeyInfo).");
        return false;
    }

    StringBuffer canon;
    XmlCanon c14n;
    c14n.m_mode = XML_CANON_EXCL_C14N;
    c14n.m_withComments = false;
    // Has to run after the Id is in the text, because the element is selected by it. The Id
    // attribute is also part of the canonical bytes, so changing it later would break the stamp.
    if (!c14n.xmlCanonicalize(m_xmlText, valueId.getString(), 0, canon, log)) {
        log.LogError("Failed to canonicalize the SignatureValue.");
        return false;
    }
    // verifyEncapsulatedTimeStamp makes the same replacement before it hashes; the two must stay
    // alike.
    canon.replaceAllOccurances("\r\n", "\n");
    DataBuffer bytes, token;
    bytes.append(canon.getString(), canon.getSize());
    SystemCerts* pool = getSystemCertsPtr();
    // The token request is the last step that can fail. What follows only builds text, and out
    // stays empty until then.
    if (!pool || !TimestampCheck::requestToken(options, bytes, tsaTransport(), *pool, token, log)) return false;

    // Start tags are appended from the outside in and end tags are prepended, which keeps them
    // nested. Each number includes the containers of the lower ones: 3 writes
    // QualifyingProperties, UnsignedProperties and UnsignedSignatureProperties.
    StringBuffer open, close;
    if (containers == 4) {
        StringBuffer objectId("signature-object-");
        genRandomId(objectId);
        open.append3("<", dsPrefix.getString(), "Object Id=\"");
        open.append(objectId);
        open.append("\">");
        close.append3("</", dsPrefix.getString(), "Object>");
    }
    if (containers >= 3) {
        open.append("<xades:QualifyingProperties");
        if (!declaresXades) open.append(" xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"");
        // Target ties the properties to their signature by Id, so it is left out when the
        // Signature has none.
        if (sigId.getSize()) {
            open.append(" Target=\"#");
            open.append(sigId);
            open.append("\"");
        }
        open.appendChar('>');
        close.prepend("</xades:QualifyingProperties>");
    }
    if (containers >= 2) {
        open.append("<xades:UnsignedProperties>");
        close.prepend("</xades:UnsignedProperties>");
    }
    if (containers >= 1) {
        open.append("<xades:UnsignedSignatureProperties>");
        close.prepend("</xades:UnsignedSignatureProperties>");
    }
    StringBuffer stamp(open);
    stamp.append("<xades:SignatureTimeStamp Id=\"signature-timestamp-");
    genRandomId(stamp);
    // CanonicalizationMethod is written with the Signature's own prefix: a
    // fixed "ds" would be unbound in a signature that uses another.
    stamp.append3("\"><", dsPrefix.getString(),
                  "CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
                  "<xades:EncapsulatedTimeStamp Encoding=\"http://uri.etsi.org/01903/v1.2.2#DER\">");
    stamp.appendBase64(token.getData2(), token.getSize());
    stamp.append("</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>");
    stamp.append(close);

    // The stamped document is put together in a copy. m_xmlText may have gained an Id above, but
    // the stamp itself goes only to out.
    StringBuffer result;
    result.appendN(m_xmlText.getString(), insertAt);
    result.append(stamp);
    result.appendN(m_xmlText.getString() + insertAt, m_xmlText.getSize() - insertAt);
    out.appendUtf8N(result.getString(), result.getSize());
    log.LogInfo("Success.");
    return true;
}

bool ClsXmlDSig::verifyEncapsulatedTimeStamp(const StringBuffer& signatureText, ClsXml& signature, LogBase& log) {
    LogContextExitor ctx(log, "verifyEncapsulatedTimeStamp");
    const char* s = signatureText.getString();
    const char* at = strstr(s, "EncapsulatedTimeStamp");
    // A signature without a time stamp passes, as there is nothing to check.
    if (!at) return true;
    // The token is taken as the text between the next closing bracket and the opening bracket
    // after it.
    const char* gt = strchr(at, '>');
    const char* lt = gt ? strchr(gt, '<') : nullptr;
    StringBuffer b64;
    if (lt) b64.appendN(gt + 1, static_cast<unsigned>(lt - gt - 1));
    cleanBase64(b64);
    b64.trim2();
    DataBuffer token, tstDer;
    SystemCerts* pool = getSystemCertsPtr();
    // An element that is cut short leaves b64 empty and ends here too, along with text that
    // decodes to nothing.
    if (!b64.getSize() || !token.appendEncoded(b64.getString(), "base64") || !token.getSize() || !pool) {
        log.LogError("Failed to parse ASN.1 of encapsulated timestamp.");
        return false;
    }
    // 0 means success. The token is verified before the imprint in tstDer is read, so the digest
    // compared below comes from signed content.
    if (TimestampCheck::verifyToken(token, *this, *pool, tstDer, log) != 0) {
        log.LogError("Verification of encapsulated timestamp failed.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataHexDb("extractedAsn", tstDer);
    TstInfo info;
    if (!info.load(tstDer, log)) {
        log.LogError("Failed to decoded ASN.1 extracted from the encapsulated timestamp signature.");
        return false;
    }
    log.LogDataLong("hashAlg", info.m_imprintHashId);
    log.LogDataBase64("expected_hash", info.m_imprint.getData2(), info.m_imprint.getSize());

    DSigPtr<ClsXml> sigValue(signature.getChildWithTagUtf8("*:SignatureValue"));
    StringBuffer valueId;
    if (!sigValue || !sigValue->getAttrValue("Id", valueId) || !valueId.getSize()) {
        log.LogError("The time-stamped SignatureValue has no Id.");
        return false;
    }
    // Inclusive canonicalization applies when the stamp names no method. The algorithm written by
    // addEncapsulatedTimeStamp contains "exc-" and switches to the exclusive form.
    int mode = XML_CANON_C14N;
    DSigPtr<ClsXml> stamp(signature.searchForTag(nullptr, "*:SignatureTimeStamp"));
    DSigPtr<ClsXml> method(stamp ? stamp->getChildWithTagUtf8("*:CanonicalizationMethod") : nullptr);
    if (!stamp) {
        log.LogInfo("Did not find SignatureTimeStamp tag.");
    } else if (!method) {
        log.LogInfo("Did not find CanonicalizationMethod tag.");
    } else {
        StringBuffer alg;
        method->getAttrValue("Algorithm", alg);
        log.LogDataSb("encapsulatedTimestampCanonMethod", alg);
        if (alg.containsSubstring("exc-")) mode = XML_CANON_EXCL_C14N;
    }
    XmlCanon c14n;
    c14n.m_mode = mode;
    c14n.m_withComments = false;
    StringBuffer canon;
    // Works on the whole m_xmlText and not on signatureText, since the canonical form can depend
    // on namespaces declared outside the signature.
    if (!c14n.xmlCanonicalize(m_xmlText, valueId.getString(), 0, canon, log)) {
        log.LogError("Failed to canonicalize the SignatureValue.");
        return false;
    }
    canon.replaceAllOccurances("\r\n", "\n");
    if (log.m_verboseLogging) log.LogDataSb("sbCanonSigValue", canon);
    // The first pass hashes text with LF, the second with CR LF. The replacement above left no CR
    // LF pair, so the second pass cannot double a CR.
    for (int pass = 0; pass < 2; ++pass) {
        // A stamp over text with CR LF line breaks is accepted too.
        if (pass == 1) canon.replaceAllOccurances("\n", "\r\n");
        unsigned char digest[_lvHash::kMaxDigestLen];
        // The digest algorithm is the one named in the token, and a length of 0 means it is not
        // supported.
        const unsigned n = _lvHash::hashLen(info.m_imprintHashId);
        if (!n || !_lvHash::doHash(canon.getString(), canon.getSize(), info.m_imprintHashId, digest)) {
            log.LogError("The time stamp's digest algorithm is not supported.");
            return false;
        }
        log.LogDataBase64(pass ? "computed_hash_with_CRLF" : "computed_hash", digest, n);
        // Lengths are compared first so that memcmp stays inside both buffers; a SHA-256 imprint
        // has to be exactly 32 bytes.
        if (info.m_imprint.getSize() == n && !memcmp(info.m_imprint.getData2(), digest, n)) {
            log.LogInfo("The computed hash is equal to the expected hash.");
            return true;
        }
    }
    log.LogError("Computed hash not equal to the expected hash.");
    return false;
}
