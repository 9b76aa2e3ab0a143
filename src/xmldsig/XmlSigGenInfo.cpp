// The generator's SignedInfo, KeyInfo and Object elements, and the
// signing certificate.
#include <cstring>

#include "crypto/Hash.h"
#include "keys/ClsPrivateKey.h"
#include "keys/PublicKey.h"
#include "text/NamedEncodings.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "xmldsig/ClsXmlDSigGen.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlSigGenRecords.h"

namespace {

// Signature method URIs by digest and key kind.
struct SigMethodRow {
    // Compared with the id that referenceHashId gives for the SignedInfo digest method.
    int hashId;
    const char* rsa;
    // Used for RSA signing when m_signingAlg contains "PSS" in either case; otherwise the rsa
    // column applies.
    const char* pss;
    const char* dsa;  // null: no standard identifier, refused
    const char* ecdsa;
    const char* hmac;
};

// Each non-negative id that referenceHashId can return needs a row here, because
// getSigMethodAlgUri goes on to use the row it finds. A digest added here also needs its case in
// getDigestMethodUri.
const SigMethodRow kSigMethods[] = {
    {_lvHash::kSha256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
     "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", "http://www.w3.org/2009/xmldsig11#dsa-sha256",
     "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256"},
    {_lvHash::kSha384, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384",
     "http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", "http://www.w3.org/2009/xmldsig11#dsa-sha384",
     "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", "http://www.w3.org/2001/04/xmldsig-more#hmac-sha384"},
    {_lvHash::kSha512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
     "http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", nullptr,
     "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", "http://www.w3.org/2001/04/xmldsig-more#hmac-sha512"},
    {_lvHash::kMd5, "http://www.w3.org/2001/04/xmldsig-more#rsa-md5",
     "http://www.w3.org/2007/05/xmldsig-more#md5-rsa-MGF1", "http://www.w3.org/2009/xmldsig11#dsa-md5",
     "http://www.w3.org/2001/04/xmldsig-more#ecdsa-md5", "http://www.w3.org/2001/04/xmldsig-more#hmac-md5"},
    {_lvHash::kRipemd160, "http://www.w3.org/2001/04/xmldsig-more#rsa-ripemd160",
     "http://www.w3.org/2007/05/xmldsig-more#ripemd160-rsa-MGF1", "http://www.w3.org/2009/xmldsig11#dsa-ripemd160",
     "http://www.w3.org/2007/05/xmldsig-more#ecdsa-ripemd160", "http://www.w3.org/2001/04/xmldsig-more#hmac-ripemd160"},
    {_lvHash::kSha1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
     "http://www.w3.org/2007/05/xmldsig-more#sha1-rsa-MGF1", "http://www.w3.org/2000/09/xmldsig#dsa-sha1",
     "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha1", "http://www.w3.org/2000/09/xmldsig#hmac-sha1"},
};

}  // namespace

// ---- Methods ----

bool ClsXmlDSigGen::getSigMethodAlgUri(StringBuffer& out, LogBase& log) {
    // Picks the table row by digest, then the column by the key that will sign. out is non-empty
    // only on success, so a caller can append it straight into an attribute.
    out.clear();
    const int hashId = referenceHashId(m_signedInfoDigestMethod, log);
    if (hashId < 0) return false;
    const SigMethodRow* row = nullptr;
    for (const SigMethodRow& r : kSigMethods)
        if (r.hashId == hashId) row = &r;
    // The sources are asked in a fixed order: a private key held in memory, then an HMAC key, then
    // the certificate's token key. A null left here means either "treat as RSA" or "DSA with no
    // identifier", and the test after the chain tells the two apart.
    const char* uri;
    if (m_privateKey) {
        _lvPublicKey& k = m_privateKey->key();
        uri = k.isDsa() ? row->dsa : k.isEcc() ? row->ecdsa : nullptr;
    } else if (m_hmacKey.getSize()) {
        uri = row->hmac;
    } else {
        // A key on a token signs by its own kind.
        Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
        // The token's key type counts only while a session exists. A token key of another kind
        // leaves null and takes the RSA path below.
        uri = c && c->tokenSession() && c->tokenKeyType() == TokenKeySession::kKeyEc ? row->ecdsa : nullptr;
    }
    // RSA is the fallback for a null uri, except with a DSA private key. For example, DSA with
    // SHA-512 finds a null dsa entry, skips this branch and is refused below, where otherwise an
    // RSA identifier would be written for a DSA signature.
    if (!uri && !(m_privateKey && m_privateKey->key().isDsa()))
        uri = m_signingAlg.getUtf8Sb().containsSubstringNoCase("PSS") ? row->pss : row->rsa;
    if (!uri) {
        log.LogError("No signature method has a standard identifier for this key and digest.");
        log.LogDataX("signedInfoDigestMethod", m_signedInfoDigestMethod);
        return false;
    }
    out.append(uri);
    return true;
}

// Appends without clearing, so the caller passes an empty buffer. SHA-1 has no case of its own and
// is served by the default.
void ClsXmlDSigGen::getDigestMethodUri(int hashId, StringBuffer& out) {
    switch (hashId) {
        case _lvHash::kSha256: out.append("http://www.w3.org/2001/04/xmlenc#sha256"); break;
        case _lvHash::kSha384: out.append("http://www.w3.org/2001/04/xmldsig-more#sha384"); break;
        case _lvHash::kSha512: out.append("http://www.w3.org/2001/04/xmlenc#sha512"); break;
        case _lvHash::kMd5: out.append("http://www.w3.org/2001/04/xmldsig-more#md5"); break;
        case _lvHash::kRipemd160: out.append("http://www.w3.org/2001/04/xmlenc#ripemd160"); break;
        default: out.append("http://www.w3.org/2000/09/xmldsig#sha1");
    }
}

// ---- SignedInfo ----

bool ClsXmlDSigGen::createSignedInfo(StringBuffer& out, LogBase& log) {
    // Writes the element as text, piece by piece. The references must already hold their digest
    // values, which are copied in as they stand. Two members change on the way:
    // m_signedInfoCanonAlg may be overridden, and m_signedInfoSize is set at the end.
    LogContextExitor ctx(log, "createSignedInfo");
    out.clear();
    const bool explicitClose = behavior("NoXmlShorthand");
    indent(out, 2);
    // openTag leaves the start tag open so that attributes can follow, which is why a '>' is
    // appended separately later. With true as its third argument it writes a complete end tag and
    // nothing needs to be added.
    openTag(out, "SignedInfo");
    // The central register's verifiers read SignedInfo as a document of
    // its own: it declares its prefix.
    if (m_plRegisterCompact && !m_sigNamespacePrefix.isEmpty() && !m_sigNsAlreadyDefined) {
        // With the prefix "ds" this yields the attribute xmlns:ds. buildObjectElements can switch
        // m_plRegisterCompact on, so its finding takes effect here only if it has run before this
        // method.
        StringBuffer name("xmlns:");
        name.append(m_sigNamespacePrefix.getUtf8Sb());
        dsigAppendAttr(out, name.getString(), m_sigNamespaceUri.getUtf8());
    }
    if (!m_signedInfoId.isEmpty()) dsigAppendAttr(out, "Id", m_signedInfoId.getUtf8());
    out.appendChar('>');
    // The override is stored in the member, not in a local, so that canonicalizeSignedInfo later
    // uses the same algorithm that is announced here. It must come before canon is read.
    if (m_sunatUbl) {
        m_signedInfoCanonAlg.clear();
        m_signedInfoCanonAlg.appendUtf8("C14N");
    }
    const StringBuffer& canon = m_signedInfoCanonAlg.getUtf8Sb();
    const bool comments = canon.containsSubstringNoCase("WithComments");
    indent(out, 4);
    openTag(out, "CanonicalizationMethod");
    // Exclusive is tested before "11", so a name containing both is exclusive. "EXCL_C14N" gives
    // exc-c14n, "C14N_11" gives version 1.1 and plain "C14N" gives version 1.0; "WithComments"
    // anywhere in the name selects the commented variant of each.
    if (canon.containsSubstringNoCase("EXC")) {
        dsigAppendAttr(out, "Algorithm",
                       comments ? "http://www.w3.org/2001/10/xml-exc-c14n#WithComments"
                                : "http://www.w3.org/2001/10/xml-exc-c14n#");
        // The prefix list has a meaning only for exclusive canonicalization. When present it
        // becomes a child element, so the method element needs a real end tag instead of
        // closeEmpty.
        if (m_signedInfoPrefixList.isEmpty()) {
            closeEmpty(out, "CanonicalizationMethod", explicitClose);
        } else {
            out.appendChar('>');
            inclusiveNamespaces(m_signedInfoPrefixList.getUtf8(), out);
            openTag(out, "CanonicalizationMethod", true);
        }
    } else {
        const bool v11 = canon.containsSubstring("11");
        dsigAppendAttr(out, "Algorithm",
                       v11 ? (comments ? "http://www.w3.org/2006/12/xml-c14n11#WithComments"
                                       : "http://www.w3.org/2006/12/xml-c14n11")
                           : (comments ? "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments"
                                       : "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"));
        closeEmpty(out, "CanonicalizationMethod", explicitClose);
    }
    StringBuffer method;
    // On failure out already holds the start of the element, so the caller must discard it when
    // false is returned.
    if (!getSigMethodAlgUri(method, log)) return false;
    indent(out, 4);
    openTag(out, "SignatureMethod");
    dsigAppendAttr(out, "Algorithm", method.getString());
    closeEmpty(out, "SignatureMethod", explicitClose);
    log.LogDataLong("sigLocOffset", (int)m_sigLocOffset);

    const bool emptyTypes = behavior("EmptyTypeAttrs");
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        if (!r) continue;
        LogContextExitor rctx(log, "buildingReference");
        indent(out, 4);
        openTag(out, "Reference");
        if (!r->m_id.isEmpty()) {
            dsigAppendAttr(out, "Id", r->m_id.getUtf8());
            log.LogDataX("Id", r->m_id);
        }
        // With the EmptyTypeAttrs behavior a reference without a type still gets Type="".
        if (!r->m_type.isEmpty() || emptyTypes) {
            dsigAppendAttr(out, "Type", r->m_type.getUtf8());
            log.LogDataX("Type", r->m_type);
        }
        // The first matching kind decides the URI: an external one is written exactly as given,
        // without a '#', the EBICS one is a fixed XPointer expression, and the rest depend on
        // m_uri.
        if (r->m_external) {
            dsigAppendAttr(out, "URI", r->m_externalUri.getUtf8());
            log.LogDataX("external_URI", r->m_externalUri);
        } else if (r->m_ebicsRef) {
            dsigAppendAttr(out, "URI", "#xpointer(//*[@authenticate='true'])");
        } else if (r->m_uri.isEmpty()) {
            // An empty URI attribute and a missing one differ in XML Signature: URI="" names the
            // document that contains the signature, while a missing attribute leaves it to the
            // application to know what was signed.
            if (r->m_uriOmitted || m_stpDocument) {
                log.LogInfo("Omitting empty URI.");
            } else {
                log.LogInfo("Empty URI.");
                dsigAppendAttr(out, "URI", "");
            }
        } else {
            // A same-document reference stores the bare id, so "invoice-1" is written as
            // "#invoice-1".
            StringBuffer uri("#");
            uri.append(r->m_uri.getUtf8Sb());
            dsigAppendAttr(out, "URI", uri.getString());
            log.LogDataSb("URI", uri);
        }
        out.appendChar('>');
        // Transforms stored as ready XML are used verbatim and replace the generated ones
        // entirely.
        if (r->m_transforms.getSize()) {
            if (log.m_verboseLogging) log.LogDataSb("transformsXml", r->m_transforms);
            out.append(r->m_transforms);
        } else {
            addTransforms_v1(*r, explicitClose, out, log);
        }
        StringBuffer digestUri;
        // Each reference names its own digest method, which may differ from the SignedInfo digest
        // method that selects the signature algorithm.
        getDigestMethodUri(referenceHashId(r->m_digestMethod, log), digestUri);
        indent(out, 6);
        openTag(out, "DigestMethod");
        dsigAppendAttr(out, "Algorithm", digestUri.getString());
        closeEmpty(out, "DigestMethod", explicitClose);
        indent(out, 6);
        openTag(out, "DigestValue");
        out.appendChar('>');
        out.append(r->m_digestValue);
        openTag(out, "DigestValue", true);
        indent(out, 4);
        openTag(out, "Reference", true);
    }
    indent(out, 2);
    openTag(out, "SignedInfo", true);
    // This indentation is for whatever follows SignedInfo. The size recorded next includes it, as
    // well as the indentation before the start tag, so it measures the whole buffer and not just
    // the element.
    indent(out, 2);
    m_signedInfoSize = out.getSize();
    return true;
}

bool ClsXmlDSigGen::canonicalizeSignedInfo(const StringBuffer& doc, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "canonicalizeSignedInfo");
    // The same tests as the CanonicalizationMethod written: what is signed
    // is what a verifier reads the method to be.
    const StringBuffer& canonAlg = m_signedInfoCanonAlg.getUtf8Sb();
    // Canonicalization starts at m_sigLocOffset + m_sigStartTagLen, so both must already describe
    // this doc: 500 and 60 give position 560. Changing the text ahead of that point afterwards
    // makes the position stale.
    XmlCanon canon;
    canon.m_mode = canonAlg.containsSubstringNoCase("EXC") ? XML_CANON_EXCL_C14N
                   : canonAlg.containsSubstring("11")      ? XML_CANON_C14N11
                                                           : XML_CANON_C14N;
    canon.m_withComments = canonAlg.containsSubstringNoCase("WithComments");
    // Matches createSignedInfo, which writes the prefix list only for the exclusive method.
    // Applying it in one place but not the other would make the signed bytes differ from those a
    // verifier computes.
    if (canon.m_mode == XML_CANON_EXCL_C14N) canon.setInclusivePrefixes(m_signedInfoPrefixList.getUtf8());
    canon.m_keepOuterPis = false;
    applySortingBug(canon, log);
    out.clear();
    return canon.xmlCanonicalize(doc, nullptr, m_sigLocOffset + m_sigStartTagLen, out, log);
}

const char* ClsXmlDSigGen::base64Form() {
    // Returns the encoding name that encodeNamed expects. The first match wins, so the entity
    // behaviors take precedence over the multi-line form, even for Facturae.
    return behavior("Base64CrEntity")                  ? "base64_crEntity"
           : behavior("Base64Cr13Entity")              ? "base64_cr13Entity"
           : m_facturae || behavior("Base64Multiline") ? "base64_mime"
                                                       : "base64";
}

// ---- KeyInfo ----

void ClsXmlDSigGen::keyInfoOpen(StringBuffer& out) {
    // Leaves the element open for its children; a builder that calls this must call keyInfoClose
    // before it returns success.
    indent(out, 2);
    openTag(out, "KeyInfo");
    if (!m_keyInfoId.isEmpty()) dsigAppendAttr(out, "Id", m_keyInfoId.getUtf8());
    out.appendChar('>');
}

void ClsXmlDSigGen::keyInfoClose(StringBuffer& out) {
    indent(out, 2);
    openTag(out, "KeyInfo", true);
}

bool ClsXmlDSigGen::buildKeyInfo(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildKeyInfo");
    // True with an empty out is a valid result and means that no KeyInfo is wanted, as with the
    // type "None" or an empty type. Types are compared whole, so "X509Data+KeyValue" is not caught
    // by the "X509Data" test.
    out.clear();
    StringBuffer type(m_keyInfoType.getUtf8Sb());
    log.LogDataSb("keyInfoType", type);
    if (type.equalsIgnoreCase("KeyName")) return buildKeyName(out, log);
    if (type.equalsIgnoreCase("KeyValue")) {
        if (m_privateKey) return buildKeyValue(out, log);
        // An HMAC key is a shared secret with no public half to publish, so the element is left
        // out without an error.
        if (m_hmacKey.getSize()) return true;
        log.LogError("No private key was provided by the application.");
        return false;
    }
    if (type.equalsIgnoreCase("X509Data")) return buildX509Data(out, false, log);
    if (type.equalsIgnoreCase("X509Data+KeyValue")) return buildX509Data(out, true, log);
    if (type.equalsIgnoreCase("Custom")) return buildCustomKeyInfo(out, log);
    if (type.getSize() == 0 || type.equalsIgnoreCase("None")) return true;
    log.LogError("Unrecognized KeyInfoType");
    log.LogDataSb("keyInfoType", type);
    return false;
}

bool ClsXmlDSigGen::keyValueText(_lvPublicKey& key, StringBuffer& out, LogBase& log) {
    StringBuffer text;
    if (!key.toPubKeyXml(text, log)) return false;
    if (key.isEcc()) {
        // Its elements are of the 1.1 namespace, declared on it: a prefix
        // would move them into the signature namespace.
        out.append(text);
        return true;
    }
    // Whitespace is dropped throughout, including inside the base64 numbers, where it carries no
    // meaning. The elliptic curve text has already returned above and keeps its spaces, which
    // separate its attributes.
    for (const char c : {' ', '\n', '\r', '\t'}) text.removeCharOccurances(c);
    // One replacement renames both the start and the end tag, since the pattern leaves out the
    // angle brackets.
    if (key.isRsa()) text.replaceAllOccurances("RSAPublicKey", "RSAKeyValue");
    if (key.isDsa()) text.replaceAllOccurances("DSAPublicKey", "DSAKeyValue");
    if (!m_sigNamespacePrefix.isEmpty()) {
        StringBuffer open("<"), close("</");
        open.append2(m_sigNamespacePrefix.getUtf8(), ":");
        close.append2(m_sigNamespacePrefix.getUtf8(), ":");
        // End tags are parked under a control character while start tags get their prefix. With
        // "ds", a direct replacement of "<" would turn "</Modulus>" into "<ds:/Modulus>"; parked
        // first, it comes back as "</ds:Modulus>".
        text.replaceAllOccurances("</", "\x01");
        text.replaceAllOccurances("<", open.getString());
        text.replaceAllOccurances("\x01", close.getString());
    }
    out.append(text);
    return true;
}

void ClsXmlDSigGen::appendKeyValue(const StringBuffer& keyText, StringBuffer& out) {
    indent(out, 4);
    openTag(out, "KeyValue");
    out.appendChar('>');
    indent(out, 6);
    // Inserted as markup without escaping, so the text must come from keyValueText.
    out.append(keyText);
    indent(out, 4);
    openTag(out, "KeyValue", true);
}

bool ClsXmlDSigGen::buildKeyValue(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildKeyValue");
    StringBuffer text;
    // The key text is made before anything is written, so a failure leaves out untouched.
    // m_privateKey must be set, which buildKeyInfo checks before calling.
    if (!keyValueText(m_privateKey->key(), text, log)) return false;
    keyInfoOpen(out);
    appendKeyValue(text, out);
    keyInfoClose(out);
    return true;
}

bool ClsXmlDSigGen::buildKeyName(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildKeyName");
    if (m_keyInfoKeyName.isEmpty()) {
        log.LogError("The KeyInfoKeyName property needs to be set if the KeyInfoType equals \"KeyName\"");
        return false;
    }
    keyInfoOpen(out);
    indent(out, 4);
    openTag(out, "KeyName");
    out.appendChar('>');
    // Escaped: a name is text, and must not be able to add elements.
    const StringBuffer& name = m_keyInfoKeyName.getUtf8Sb();
    out.appendAndXmlEntityEncode(name.getString(), name.getSize());
    openTag(out, "KeyName", true);
    keyInfoClose(out);
    return true;
}

bool ClsXmlDSigGen::buildCustomKeyInfo(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildCustomKeyInfo");
    if (m_customKeyInfoXml.isEmpty()) {
        log.LogError("The CustomKeyInfoXml property needs to be set if the KeyInfoType equals \"Custom\"");
        return false;
    }
    // Works on a copy, so the property keeps what the application set.
    StringBuffer text(m_customKeyInfoXml.getUtf8Sb());
    text.trim2();
    // An XML declaration is allowed only at the very start of a document, so it is cut before the
    // text is nested: <?xml version="1.0"?><a/> becomes <a/>.
    if (text.beginsWithIgnoreCase("<?xml ")) {
        const char* end = text.findSubstr("?>");
        if (end) {
            // end points into text's own buffer, so the remainder is copied out before text is
            // given new contents.
            StringBuffer rest(end + 2);
            rest.trim2();
            text.takeSb(rest);
        }
    }
    keyInfoOpen(out);
    // The application's XML goes in verbatim and must be well-formed, with its own prefixes
    // resolved.
    out.append(text);
    keyInfoClose(out);
    return true;
}

bool ClsXmlDSigGen::addCertKeyValue(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "addCertKeyValue");
    // Takes the public key from the certificate, so it also works when the private key stays on a
    // token or cannot be exported. On failure nothing is appended, and buildX509Data carries on
    // without a KeyValue.
    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    _lvPublicKey pub;
    StringBuffer text;
    if (!c || !c->getCertPublicKey(pub, log) || !keyValueText(pub, text, log)) return false;
    appendKeyValue(text, out);
    return true;
}

bool ClsXmlDSigGen::getDsigCertDN(ClsCert& cert, bool subject, XString& out, LogBase& log) {
    // Any one of the three flags turns the reversal off. Subject and issuer names share this rule,
    // so both come out in the same order.
    const bool reverse = !(m_plRegisterCompact || m_plEHealthProfile || m_dnReverseOrder);
    if (subject)
        cert.getSubjectDn(m_dnFormat, reverse, out, log);
    else
        cert.getIssuerDn(m_dnFormat, reverse, out, log);
    return !out.isEmpty();
}

void ClsXmlDSigGen::appendX509SubjectName(StringBuffer& out, LogBase& log) {
    XString dn;
    getDsigCertDN(*m_cert, true, dn, log);
    indent(out, 6);
    openTag(out, "X509SubjectName");
    out.appendChar('>');
    // Names are escaped because they may contain markup characters: "O=A & B" is written as "O=A
    // &amp; B".
    out.appendAndXmlEntityEncode(dn.getUtf8(), dn.getSizeUtf8());
    openTag(out, "X509SubjectName", true);
}

void ClsXmlDSigGen::appendX509IssuerSerial(StringBuffer& out, LogBase& log) {
    XString dn, serial;
    getDsigCertDN(*m_cert, false, dn, log);
    Certificate* c = m_cert->getCertificateDoNotDelete();
    if (c) {
        // Form 0 writes the decimal number, which is what the XML Signature schema's integer type
        // calls for. Other values use the text from getSerialNumber, and 2 also puts it in lower
        // case.
        if (m_issuerSerialForm == 0) {
            c->getSerialDecimal(serial, log);
        } else {
            c->getSerialNumber(serial, log);
            StringBuffer& s = serial.getUtf8Sb_rw();
            if (m_issuerSerialForm == 2) s.toLowerCase();
        }
    }
    indent(out, 6);
    openTag(out, "X509IssuerSerial");
    out.appendChar('>');
    indent(out, 8);
    openTag(out, "X509IssuerName");
    out.appendChar('>');
    out.appendAndXmlEntityEncode(dn.getUtf8(), dn.getSizeUtf8());
    openTag(out, "X509IssuerName", true);
    indent(out, 8);
    openTag(out, "X509SerialNumber");
    out.appendChar('>');
    out.append(serial.getUtf8Sb());
    openTag(out, "X509SerialNumber", true);
    indent(out, 6);
    openTag(out, "X509IssuerSerial", true);
}

bool ClsXmlDSigGen::buildX509Data(StringBuffer& out, bool withKeyValue, LogBase& log) {
    LogContextExitor ctx(log, "buildX509Data");
    if (!m_cert) {
        log.LogError("The SetX509Cert method needs to be called to provide a certificate for the KeyInfo.");
        return false;
    }
    keyInfoOpen(out);
    // Decides only whether KeyValue stands before or after X509Data; at most one of the two calls
    // below runs.
    const bool keyValueLast = m_ticketBaiProfile || m_facturae || behavior("KeyValueAfterX509Cert");
    if (withKeyValue && !keyValueLast) addCertKeyValue(out, log);
    indent(out, 4);
    openTag(out, "X509Data");
    out.appendChar('>');
    m_x509Type.trim2();
    const StringBuffer& type = m_x509Type.getUtf8Sb();
    // The type is searched for substrings, so one value can ask for several parts, such as a
    // certificate together with IssuerSerial.
    if (type.containsSubstringNoCase("Certificate") || type.containsSubstringNoCase("CertChain")) {
        const char* form = base64Form();
        std::vector<DataBuffer> ders;
        if (type.containsSubstringNoCase("Chain")) {
            DSigPtr<ClsCertChain> chain(m_cert->getCertChain(false, log));
            for (int i = 0; chain && i < chain->get_NumCerts(); ++i) {
                ders.emplace_back();
                // The slot is added first and removed again if the fetch fails, so no empty
                // X509Certificate is written for it.
                if (!chain->GetCertBinary(i, ders.back())) ders.pop_back();
            }
        }
        // Covers both a request for the single certificate and a chain that yielded nothing;
        // either way the signer's own certificate is written.
        if (ders.empty()) {
            ders.emplace_back();
            m_cert->ExportCertDer(ders.back());
        }
        for (const DataBuffer& der : ders) {
            StringBuffer b64;
            lvnamedenc::encodeNamed(form, der.getData2(), der.getSize(), b64);
            indent(out, 6);
            openTag(out, "X509Certificate");
            out.appendChar('>');
            out.append(b64);
            openTag(out, "X509Certificate", true);
        }
    }
    const bool subjectName = type.containsSubstringNoCase("SubjectName");
    const bool issuerSerial = type.containsSubstringNoCase("IssuerSerial");
    // The eHealth profile needs IssuerSerial ahead of SubjectName, while otherwise the subject
    // comes first. The two tests exclude each other, so the name is written once at most.
    if (subjectName && !m_plEHealthProfile) appendX509SubjectName(out, log);
    if (issuerSerial) appendX509IssuerSerial(out, log);
    if (subjectName && m_plEHealthProfile) appendX509SubjectName(out, log);
    // Unlike the other parts, this one is matched with case: "SKI" is found, "ski" is not.
    if (type.containsSubstring("SKI")) {
        StringBuffer ski;
        Certificate* c = m_cert->getCertificateDoNotDelete();
        if (c) c->getSubjectKeyIdentifier(ski, log);
        indent(out, 6);
        openTag(out, "X509SKI");
        out.appendChar('>');
        out.append(ski);
        openTag(out, "X509SKI", true);
    }
    indent(out, 4);
    openTag(out, "X509Data", true);
    if (withKeyValue && keyValueLast) addCertKeyValue(out, log);
    keyInfoClose(out);
    return true;
}

// ---- The certificate ----

bool ClsXmlDSigGen::setX509Cert(ClsCert& cert, bool usePrivateKey, LogBase& log) {
    LogContextExitor ctx(log, "setX509Cert");
    // The object owns a clone, so the caller's certificate stays the caller's. The old one is
    // released before cloning, so a failed clone leaves no certificate set.
    if (m_cert) m_cert->decRefCount();
    m_cert = cert.cloneClsCert(false, log);
    if (!m_cert) return false;
    // Here the certificate serves KeyInfo only, and m_privateKey stays as it was.
    if (!usePrivateKey) return true;
    Certificate* c = m_cert->getCertificateDoNotDelete();
    // Must come before the checks below, because they ask the clone about its key and token
    // session.
    if (c) c->relinkTokenKey(log);
    if (!c || !m_cert->hasPrivateKey(log)) {
        log.LogError("Certificate does not have a private key.");
        m_cert->decRefCount();
        m_cert = nullptr;
        return false;
    }
    // The key cannot leave the token, so no ClsPrivateKey is made; getSigMethodAlgUri then reads
    // the key kind from the session.
    if (c->tokenSession() && c->tokenKeyHandle()) {
        log.LogInfo("This certificate is on a smartcard.  Will use the Pkcs11 session to do the signing.");
        return true;
    }
    if (!m_cert->privateKeyExportable(log)) {
        log.LogInfo(
            "The cert's private key is not exportable.  This is not an error (yet).  Will attempt to use CryptoAPI "
            "to do the signing.");
        return true;
    }
    ClsPrivateKey* key = m_cert->exportPrivateKey(log);
    if (!key) log.LogError("Cannot export the cert's private key.");
    // KeyInfo publishes the certificate, so a signature made with a key that does not belong to it
    // would not verify. On this path both the exported key and the cloned certificate are
    // released.
    if (!key || !c->keyMatchesCert(key->key(), log)) {
        if (key) {
            log.LogError("The certificate's private key does not match its public key.");
            key->decRefCount();
        }
        m_cert->decRefCount();
        m_cert = nullptr;
        return false;
    }
    // The reference returned by exportPrivateKey passes to the member, so it is not released here.
    // The former key is dropped only now, after the new one has passed its check.
    if (m_privateKey) m_privateKey->decRefCount();
    m_privateKey = key;
    return true;
}

// ---- Objects ----

bool ClsXmlDSigGen::buildObjectElements(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildObjectElements");
    for (int i = 0; i < m_objects.getSize(); ++i) {
        _xmlSigObject* o = static_cast<_xmlSigObject*>(m_objects.elementAt(i));
        if (!o) continue;
        indent(out, 2);
        openTag(out, "Object");
        if (!o->m_id.isEmpty()) {
            // A central register Object is read on its own too: it
            // declares the prefix it is written with.
            if (o->m_content.containsSubstring(kCentralRegisterHost)) {
                // The flag outlives this call and is not reset here. It also changes the namespace
                // declaration in createSignedInfo and the order of names in getDsigCertDN.
                m_plRegisterCompact = true;
                if (m_sigNamespacePrefix.equalsUtf8("ds")) dsigAppendAttr(out, "xmlns:ds", m_sigNamespaceUri.getUtf8());
            }
            dsigAppendAttr(out, "Id", o->m_id.getUtf8());
        }
        if (!o->m_mimeType.isEmpty()) dsigAppendAttr(out, "MimeType", o->m_mimeType.getUtf8());
        if (!o->m_encoding.isEmpty()) dsigAppendAttr(out, "Encoding", o->m_encoding.getUtf8());
        out.appendChar('>');
        // p only looks ahead to the first significant character; the content itself is written
        // whole, leading whitespace included. "\n <a/>" gets an indent in front, while base64 text
        // such as "SGVsbG8=" gets no added whitespace, which would become part of its character
        // data.
        const char* p = o->m_content.getString();
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '<') indent(out, 4);
        out.append(o->m_content);
        openTag(out, "Object", true);
    }
    return true;
}
