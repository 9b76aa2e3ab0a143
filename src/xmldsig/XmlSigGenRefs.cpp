// The generator's references: the Transforms written for each, the
// behaviours that choose them, the check that the passes found every
// target, and the digests.
#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "platform/lvFileDataSource.h"
#include "text/ContentCoding.h"
#include "xml/ClsXml.h"
#include "xmldsig/ClsXmlDSigGen.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlDSigReference.h"
#include "xmldsig/XmlSigGenRecords.h"

namespace {

// This is what addC14NTransform writes when the method names neither version 1.1 nor comments. It
// is also the canonicalization that computeInternalRefDigest_v2 applies when a reference's
// transforms include none.
constexpr const char* kC14n10 = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* kXPathAlg = "http://www.w3.org/TR/1999/REC-xpath-19991116";

// The canonicalization method is free text tested by keyword, not an algorithm URI. A value such
// as "EXCL_C14N" contains both "EXC" and "C14N", so isInclusive has to rule out the exclusive case
// first. The two are therefore never both true, and for an empty method both are false.
bool isExclusive(XString& canon) { return canon.getUtf8Sb().containsSubstringNoCase("EXC"); }
bool isInclusive(XString& canon) { return !isExclusive(canon) && canon.getUtf8Sb().containsSubstringNoCase("C14N"); }
// This test is independent of the two above, so one method string can ask for base64 and a
// canonicalization together.
bool wantsBase64(XString& canon) { return canon.getUtf8Sb().containsSubstringNoCase("Base64"); }

}  // namespace

// The leading space lets a call follow openTag directly. A null value gives an empty attribute,
// and a"b<c is written as a&quot;b&lt;c. The name is copied without escaping, so callers must pass
// a valid attribute name.
void dsigAppendAttr(StringBuffer& out, const char* name, const char* value) {
    out.appendChar(' ');
    out.append(name);
    out.append("=\"");
    for (const char* p = value ? value : ""; *p; ++p) {
        switch (*p) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '"': out.append("&quot;"); break;
            default: out.appendChar(*p);
        }
    }
    out.appendChar('"');
}

// ---- Writing tags ----

void ClsXmlDSigGen::tagPrefix(StringBuffer& out) {
    // An empty prefix means that the signature elements use the default namespace, so neither a
    // prefix nor a colon may be written.
    XString& prefix = m_sigNamespacePrefix;
    if (prefix.isEmpty()) return;
    out.append(prefix.getUtf8Sb());
    out.appendChar(':');
}

// The opening form leaves the tag unfinished so that attributes can follow, and the caller must
// end it with '>' or closeEmpty. The closing form is complete. With the prefix ds, the two give
// "<ds:Transform" and "</ds:Transform>".
void ClsXmlDSigGen::openTag(StringBuffer& out, const char* name, bool closing) {
    out.append(closing ? "</" : "<");
    tagPrefix(out);
    out.append(name);
    if (closing) out.appendChar('>');
}

// Writes nothing unless indenting is on, so callers can call it unconditionally. The count is cast
// to unsigned and must not be negative.
void ClsXmlDSigGen::indent(StringBuffer& out, int n) {
    if (!m_indented) return;
    out.append(m_useCrLf ? "\r\n" : "\n");
    out.appendCharN(' ', (unsigned)n);
}

// Ends a tag that openTag began, so the name must be the same one. With explicitClose, which comes
// from the NoXmlShorthand behaviour, the result is "></ds:Transform>" instead of "/>".
void ClsXmlDSigGen::closeEmpty(StringBuffer& out, const char* name, bool explicitClose) {
    if (!explicitClose) {
        out.append("/>");
        return;
    }
    out.appendChar('>');
    openTag(out, name, true);
}

// ---- Transforms ----

void ClsXmlDSigGen::inclusiveNamespaces(const char* prefixList, StringBuffer& out) {
    // The application may have set the prefix with spaces or a colon. It is cleaned here and
    // stored back, so "ec:" becomes "ec" in the member too. With "ec" the element is written as
    // ec:InclusiveNamespaces and declares xmlns:ec. With an empty prefix it declares a plain
    // xmlns. It does not use tagPrefix, because its namespace is not that of the signature.
    StringBuffer prefix(m_incNamespacePrefix.getUtf8Sb());
    prefix.trim2();
    prefix.removeCharOccurances(':');
    m_incNamespacePrefix.clear();
    m_incNamespacePrefix.appendUtf8(prefix.getString());
    out.appendChar('<');
    if (prefix.getSize()) out.append2(prefix.getString(), ":");
    out.append("InclusiveNamespaces");
    StringBuffer decl("xmlns");
    if (prefix.getSize()) decl.append2(":", prefix.getString());
    // DIAN invoices write the list first.
    if (m_colombianInvoice) dsigAppendAttr(out, "PrefixList", prefixList);
    dsigAppendAttr(out, decl.getString(), m_incNamespaceUri.getUtf8());
    if (!m_colombianInvoice) dsigAppendAttr(out, "PrefixList", prefixList);
    out.append("/>");
}

// The algorithm comes from two independent keywords, "WithComments" and "C14N_11", which gives
// four URIs. A method with neither, even an empty one, gives version 1.0. The signature XPath form
// in addTransforms_v1 relies on that, as it calls this without testing the method first.
void ClsXmlDSigGen::addC14NTransform(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log) {
    const StringBuffer& m = ref.m_canonMethod.getUtf8Sb();
    const bool comments = m.containsSubstringNoCase("WithComments");
    const bool v11 = m.containsSubstringNoCase("C14N_11");
    const char* uri = comments && v11 ? "http://www.w3.org/2006/12/xml-c14n11#WithComments"
                      : comments      ? "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments"
                      : v11           ? "http://www.w3.org/2006/12/xml-c14n11"
                                      : kC14n10;
    log.LogData("transformAlgorithm", uri);
    indent(out, 8);
    openTag(out, "Transform");
    dsigAppendAttr(out, "Algorithm", uri);
    closeEmpty(out, "Transform", explicitClose);
}

// The prefix list has three cases. An empty list writes a Transform without a child, "_EMPTY_"
// writes an InclusiveNamespaces child with an empty PrefixList, and other text is written as the
// list. The explicitClose flag matters just for the first case, since the others have content and
// need a closing tag anyway.
void ClsXmlDSigGen::addExclTransform(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log) {
    const bool comments = ref.m_canonMethod.getUtf8Sb().containsSubstringNoCase("WithComments");
    const char* uri =
        comments ? "http://www.w3.org/2001/10/xml-exc-c14n#WithComments" : "http://www.w3.org/2001/10/xml-exc-c14n#";
    log.LogData("transformAlgorithm", comments ? uri : "http://www.w3.org/2001/10/xml-exc-c14n");
    indent(out, 8);
    openTag(out, "Transform");
    dsigAppendAttr(out, "Algorithm", uri);
    StringBuffer list(ref.m_prefixList.getUtf8Sb());
    if (list.getSize() == 0) {
        closeEmpty(out, "Transform", explicitClose);
        return;
    }
    if (list.equals("_EMPTY_")) list.clear();
    out.appendChar('>');
    inclusiveNamespaces(list.getString(), out);
    openTag(out, "Transform", true);
}

// This writes an instruction for the verifier. When computeInternalRefDigest_v2 meets it, it has
// nothing to remove, because the signature is not in the text yet.
void ClsXmlDSigGen::addEnvelopedTransform(_xmlSigReference&, bool explicitClose, StringBuffer& out, LogBase& log) {
    const char* uri = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
    log.LogData("transformAlgorithm", uri);
    indent(out, 8);
    openTag(out, "Transform");
    dsigAppendAttr(out, "Algorithm", uri);
    closeEmpty(out, "Transform", explicitClose);
}

// Writes an XPath filter that keeps the nodes that are neither a Signature element nor inside one.
// This leaves out other signatures in the document as well as the new one. With the prefix ds the
// expression is not(ancestor-or-self::ds:Signature), and with no prefix it uses dsig. The unnamed
// flag has no effect, because the Transform has content.
void ClsXmlDSigGen::addNotAncestorOrSelfSignatureXPath(_xmlSigReference&, bool, StringBuffer& out, LogBase& log) {
    log.LogData("transformAlgorithm", kXPathAlg);
    log.LogData("xPath", "not(ancestor-or-self::*:Signature)");
    indent(out, 8);
    openTag(out, "Transform");
    dsigAppendAttr(out, "Algorithm", kXPathAlg);
    out.appendChar('>');
    openTag(out, "XPath");
    // XPath names without a prefix are of no namespace: the expression
    // needs a prefix bound to the signature namespace, even when the
    // signature elements use the default one.
    StringBuffer prefix(m_sigNamespacePrefix.getUtf8Sb());
    if (prefix.getSize() == 0) prefix.append("dsig");
    StringBuffer decl("xmlns:");
    decl.append(prefix);
    dsigAppendAttr(out, decl.getString(), "http://www.w3.org/2000/09/xmldsig#");
    out.append(">not(ancestor-or-self::");
    out.append2(prefix.getString(), ":Signature)");
    openTag(out, "XPath", true);
    openTag(out, "Transform", true);
}

// Turns the flags that assignBehaviorsToReferences set, together with the canonicalization method,
// into the Transforms element. The text is appended to out, so a caller that wants to rewrite it
// must clear the buffer first. computeInternalRefDigest_v2 later parses this same text and carries
// it out, so the order written here is also the order in which the digest is made.
void ClsXmlDSigGen::addTransforms_v1(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "addTransforms_v1");
    const bool exc = isExclusive(ref.m_canonMethod);
    const bool inc = isInclusive(ref.m_canonMethod);
    const bool b64 = wantsBase64(ref.m_canonMethod);
    // A new kind of transform must be added to this test as well, or a reference that needs
    // nothing else would return here without it. Returning early leaves out untouched instead of
    // writing an empty Transforms element, and the digest then uses the implied canonicalization.
    if (!exc && !inc && !b64 && !ref.m_enveloped && !ref.m_ebXmlTransform && !ref.m_subtractSignature &&
        !ref.m_ublDocumentSignatures && !ref.m_signatureXPath && !ref.m_notAncestorSelfSignature) {
        log.LogInfo("No explicit transforms for this reference.");
        return;
    }
    indent(out, 6);
    openTag(out, "Transforms");
    out.appendChar('>');
    // This form is a fixed sequence of three transforms. It does not look at m_enveloped or the
    // other flags, and it ends with an inclusive canonicalization, which is why
    // assignBehaviorsToReferences does not choose it for an exclusive method.
    if (ref.m_signatureXPath) {
        // The node-set transforms first (see below).
        addEnvelopedTransform(ref, explicitClose, out, log);
        addNotAncestorOrSelfSignatureXPath(ref, explicitClose, out, log);
        addC14NTransform(ref, explicitClose, out, log);
    } else {
        if (ref.m_notAncestorSelfSignature) addNotAncestorOrSelfSignatureXPath(ref, explicitClose, out, log);
        if (b64) {
            log.LogData("transformAlgorithm", "http://www.w3.org/2000/09/xmldsig#base64");
            indent(out, 8);
            openTag(out, "Transform");
            dsigAppendAttr(out, "Algorithm", "http://www.w3.org/2000/09/xmldsig#base64");
            out.append("/>");
        }
        // The enveloped-signature transform comes before the
        // canonicalization: after it the data are octets, in which no
        // verifier can find the signature to leave out.
        if (ref.m_enveloped && !ref.m_ublDocumentSignatures && !ref.m_subtractSignature)
            addEnvelopedTransform(ref, explicitClose, out, log);
        if (ref.m_ebXmlTransform) {
            // The union holds the ancestors, or the node itself, that carry either actor value. A
            // node is kept when that set is empty, so header parts addressed to the next hop, and
            // everything inside them, stay out of the digest.
            const char* xpath =
                "not(ancestor-or-self::node()[@SOAP-ENV:actor=\"urn:oasis:names:tc:ebxml-msg:actor:nextMSH\"] | "
                "ancestor-or-self::node()[@SOAP-ENV:actor=\"http://schemas.xmlsoap.org/soap/actor/next\"])";
            log.LogData("transformAlgorithm", kXPathAlg);
            log.LogData("xPath", xpath);
            indent(out, 8);
            openTag(out, "Transform");
            dsigAppendAttr(out, "Algorithm", kXPathAlg);
            out.appendChar('>');
            indent(out, 10);
            openTag(out, "XPath");
            // The expression tests SOAP-ENV:actor, so that prefix has to be bound on the XPath
            // element itself.
            out.append(" xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">");
            out.appendAndXmlEntityEncode(xpath, (unsigned)strlen(xpath));
            indent(out, 8);
            openTag(out, "XPath", true);
            openTag(out, "Transform", true);
        }
        if (ref.m_ublDocumentSignatures) {
            log.LogData("transformAlgorithm", kXPathAlg);
            openTag(out, "Transform");
            dsigAppendAttr(out, "Algorithm", kXPathAlg);
            out.appendChar('>');
            openTag(out, "XPath");
            // The union is larger than the node's own set just when the nearest
            // UBLDocumentSignatures around the signature is not among the node's ancestors. For a
            // node outside it the counts are 1 > 0, so it is kept. For a node inside it they are 1
            // > 1, so it is dropped. The text is appended as it stands, so the greater-than sign
            // is already escaped.
            out.append(
                ">count(ancestor-or-self::sig:UBLDocumentSignatures | "
                "here()/ancestor::sig:UBLDocumentSignatures[1]) &gt; "
                "count(ancestor-or-self::sig:UBLDocumentSignatures)");
            openTag(out, "XPath", true);
            openTag(out, "Transform", true);
        } else if (ref.m_subtractSignature) {
            // The subtract filter removes the Signature elements it selects, with their content,
            // from the node-set. The plain enveloped-signature transform is skipped above when
            // this flag is set, so the exclusion is not stated twice.
            log.LogData("transformAlgorithm", "http://www.w3.org/2002/06/xmldsig-filter2");
            openTag(out, "Transform");
            dsigAppendAttr(out, "Algorithm", "http://www.w3.org/2002/06/xmldsig-filter2");
            out.append("><dsig-xpath:XPath xmlns:dsig-xpath=\"http://www.w3.org/2002/06/xmldsig-filter2\"");
            // As above: the path needs a prefix for the signature namespace.
            if (m_sigNamespacePrefix.isEmpty()) out.append(" xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\"");
            out.append(" Filter=\"subtract\">/descendant::");
            if (m_sigNamespacePrefix.isEmpty())
                out.append("dsig:");
            else
                tagPrefix(out);
            out.append("Signature</dsig-xpath:XPath>");
            openTag(out, "Transform", true);
        }
        // Canonicalization last, as it turns the node-set into octets.
        if (inc) addC14NTransform(ref, explicitClose, out, log);
        // At most one canonicalization is written, since inc is false whenever exc is true.
        if (exc) addExclTransform(ref, explicitClose, out, log);
    }
    indent(out, 6);
    openTag(out, "Transforms", true);
}

// ---- Behaviours ----

void ClsXmlDSigGen::assignBehaviorsToReferences(const StringBuffer& behaviors, LogBase& log) {
    // This must run after the search has set each reference's offset and length and after
    // m_sigLocOffset is known, and before the digests, because addTransforms_v1 reads the flags
    // chosen here. The order of the steps below matters: later ones test or clear what earlier
    // ones decided about m_enveloped.
    LogContextExitor ctx(log, "assignBehaviors");
    log.LogDataSb("remainingBehaviors", behaviors);
    // Keywords are matched without regard to case, anywhere in the text. A new keyword must not
    // contain an existing one, or it would switch on both.
    auto has = [&behaviors](const char* k) { return behaviors.containsSubstringNoCase(k); };
    const bool force = has("ForceAddEnvelopedSignatureTransform");
    const bool noEnveloped = has("NoEnvelopedSignatureTransform");
    const bool ebXml = has("ebXmlTransform");
    const bool subtract = has("TransformSubtractSignature");
    const bool ubl = has("UBLDocumentSignatures");
    const bool sigXPath = has("TransformSignatureXPath");
    const bool notAncestor = has("NotAncestorSelfSignature");
    if (sigXPath) log.LogDataBool("TransformSignatureXPath", true);
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        if (!r) continue;
        LogContextExitor rctx(log, "reference");
        log.LogDataBool("objectRef", r->m_objectRef);
        log.LogDataBool("keyInfoRef", r->m_keyInfoRef);
        log.LogDataBool("externalRef", r->m_external);
        // Both bounds are strict. For an element at offset 100 with length 50, a signature placed
        // at 101 to 149 is inside. At 100 it goes before the element and at 150 just after it, so
        // neither is enveloped. A length of 0 can never match.
        r->m_enveloped = m_sigLocOffset > r->m_startOffset && m_sigLocOffset < r->m_startOffset + r->m_length;
        if (r->m_enveloped) log.LogInfo("Signature is enveloped, need enveloped-signature transform.");
        // Forcing overrides the position test, but the two checks that follow can still clear the
        // flag.
        if (force) r->m_enveloped = true;
        if (r->m_enveloped && (noEnveloped || m_stpDocument)) {
            r->m_enveloped = false;
            log.LogInfo("Suppressing enveloped-signature transform.");
        }
        // An external target lies outside the document, and Object and KeyInfo lie within the
        // signature itself, so the signature is not inside what any of them digests. This holds
        // even when the transform was forced.
        if (r->m_enveloped && !r->isPlainSameDoc()) {
            r->m_enveloped = false;
            log.LogInfo("Suppressing enveloped-signature transform..");
        }
        // Unlike the enveloped-signature transform, this one also applies to Object and KeyInfo
        // references.
        if (ebXml && !r->m_external) {
            r->m_ebXmlTransform = true;
            log.LogDataBool("ebXmlTransform", true);
        }
        // Both forms replace the plain enveloped-signature transform, so they need m_enveloped as
        // settled above. It stays true, and addTransforms_v1 skips the plain transform when it
        // sees either flag. If both behaviours are given, subtracting wins.
        if (subtract && !r->m_external && r->m_enveloped) {
            r->m_subtractSignature = true;
            log.LogDataBool("subtractSignature", true);
        } else if (ubl && !r->m_external && r->m_enveloped) {
            r->m_ublDocumentSignatures = true;
            log.LogDataBool("ublDocumentSignatures", true);
        }
        if (isExclusive(r->m_canonMethod))
            log.LogInfo("NeedExcTransform");
        else if (isInclusive(r->m_canonMethod))
            log.LogInfo("NeedC14NTransform");
        if (sigXPath) {
            if (r->m_enveloped && !force) {
                r->m_enveloped = false;
                log.LogInfo("Suppressing enveloped-signature transform...");
            }
            // The form chosen here ends with an inclusive canonicalization, so a reference that
            // asks for an exclusive one must not take it. Clearing m_enveloped loses nothing, as
            // that form writes its own enveloped-signature transform.
            if (!isExclusive(r->m_canonMethod) && r->isPlainSameDoc()) {
                r->m_signatureXPath = true;
                log.LogDataBool("signatureXPath", true);
                if (!force) r->m_enveloped = false;
            }
        }
        // The XPath filter already leaves out the signature, so the enveloped-signature transform
        // is redundant unless it was forced. When m_signatureXPath is also set, its fixed sequence
        // contains this filter and the flag adds nothing.
        if (notAncestor && r->isPlainSameDoc()) {
            r->m_notAncestorSelfSignature = true;
            log.LogDataBool("notAncestorSelfSignature", true);
            if (!force) r->m_enveloped = false;
        }
    }
}

// ---- Finding and digesting ----

bool ClsXmlDSigGen::allReferencesFound(int pass, LogBase& log) {
    // Pass 1 checks the plain same-document references, and any other pass checks those to Object
    // and KeyInfo. External references have no target in the document. EBICS ones are digested
    // through a fixed fragment rather than their URI. The loop goes on after a failure, so that
    // the log names every missing target of the pass. With nothing to check, the result is true.
    LogContextExitor ctx(log, "checkAllReferencesFound");
    log.LogDataLong("passNumber", pass);
    bool ok = true;
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        if (!r || r->m_external || r->m_ebicsRef) continue;
        LogContextExitor rctx(log, "reference");
        const bool checked = pass == 1 ? r->isPlainSameDoc() : (r->m_objectRef || r->m_keyInfoRef);
        if (!checked) continue;
        if (!r->m_found) {
            if (pass == 1) {
                log.LogError("Did not find same-document Reference Id");
            } else {
                log.LogError("Did not find Object or KeyInfo Reference Id");
                r->logReference(log);
            }
        } else if (r->m_length == 0) {
            log.LogError("Did not find the closing element for a Reference Id");
        } else {
            continue;
        }
        // Reached just for failures, since a reference with both a start and a length has already
        // gone on to the next.
        log.LogDataX("referenceId", r->m_uri);
        ok = false;
    }
    return ok;
}

// Returns -1 for a method outside the list, and callers must test for a negative id before
// hashing.
int ClsXmlDSigGen::referenceHashId(XString& name, LogBase& log) {
    const int id = _lvHash::hashId(name.getUtf8());
    switch (id) {
        case _lvHash::kSha1:
        case _lvHash::kSha256:
        case _lvHash::kSha384:
        case _lvHash::kSha512:
        case _lvHash::kMd5:
        case _lvHash::kRipemd160: return id;
        default:
            // A digest without a DigestMethod URI of its own would be
            // written under another algorithm's name.
            log.LogError("Unsupported digest method");
            log.LogDataX("digestMethod", name);
            return -1;
    }
}

// Stores the base64 of the digest in the reference. With hexText, what gets encoded is the
// lowercase hex text of the digest instead of its bytes, so a SHA-256 value becomes 64 characters
// and then 88 in base64, where the 32 raw bytes would give 44. digestOut receives what was
// encoded, before base64. If the method is unsupported or hashing fails, the earlier digest value
// is left as it was.
bool ClsXmlDSigGen::storeDigest(_xmlSigReference& ref, const void* data, unsigned n, LogBase& log, bool hexText,
                                DataBuffer* digestOut) {
    const int hashId = referenceHashId(ref.m_digestMethod, log);
    if (hashId < 0) return false;
    // The buffer fits the longest digest, and hashLen decides how many of its bytes count.
    unsigned char raw[_lvHash::kMaxDigestLen];
    if (!_lvHash::doHash(data, n, hashId, raw)) return false;
    DataBuffer digest;
    digest.append(raw, _lvHash::hashLen(hashId));
    if (hexText) {
        StringBuffer hex;
        digest.toHexString(hex);
        hex.toLowerCase();
        digest.clear();
        digest.append(hex.getString(), hex.getSize());
    }
    ref.m_digestValue.clear();
    ContentCoding::encodeBase64_noCrLf(digest.getData2(), digest.getSize(), ref.m_digestValue);
    log.LogDataSb("calculatedDigest", ref.m_digestValue);
    if (digestOut) digestOut->swapData(digest);
    return true;
}

// Pass 1 digests the external and plain same-document references, and any other pass those to
// Object and KeyInfo, so a reference is handled in one kind of pass and skipped in the other. The
// text given must already contain the targets of the pass. A failure is remembered but does not
// stop the loop, so the log shows the result for the remaining references too.
bool ClsXmlDSigGen::computeReferenceDigests(const StringBuffer& doc, int pass, LogBase& log) {
    LogContextExitor ctx(log, "computeReferenceDigests");
    const bool explicitClose = behavior("NoXmlShorthand");
    bool ok = true;
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        if (!r) continue;
        LogContextExitor rctx(log, "computeRefDigest");
        log.LogDataLong("ref_index", i + 1);
        if (pass == 1) {
            if (r->m_objectRef || r->m_keyInfoRef) continue;
            if (r->m_external) {
                bool done;
                // A kind that was not set, or is not known, is treated as XML.
                switch (r->m_externalKind) {
                    case _xmlSigReference::kExtBinary: done = computeExternalBinaryDigest(*r, log); break;
                    case _xmlSigReference::kExtText: done = computeExternalTextDigest(*r, log); break;
                    case _xmlSigReference::kExtFile: done = computeExternalFileDigest(*r, log); break;
                    default: done = computeExternalXmlDigest(*r, log);
                }
                if (!done) ok = false;
                continue;
            }
        } else if (r->m_external || (!r->m_objectRef && !r->m_keyInfoRef)) {
            continue;
        }
        // Transforms that are already present, such as those from the application, are used as
        // they stand. If addTransforms_v1 finds nothing to write, the text stays empty and the
        // implied canonicalization applies.
        if (r->m_transforms.getSize() == 0) addTransforms_v1(*r, explicitClose, r->m_transforms, log);
        if (!computeInternalRefDigest_v2(i, doc, *r, log)) {
            log.LogError("Failed to compute internal reference digests (v2)");
            ok = false;
        }
    }
    return ok;
}

// Carries out the reference's Transforms text on a copy of the document, in the order written, and
// digests the result. Working from that text rather than from the flags keeps the digest in step
// with what the verifier will read, and lets transforms from the application take the same path.
bool ClsXmlDSigGen::computeInternalRefDigest_v2(int index, const StringBuffer& doc, _xmlSigReference& ref,
                                                LogBase& log) {
    LogContextExitor ctx(log, "computeInternalRefDigest_v2");
    // storeDigest checks this again, but testing here fails early, before the document is copied
    // and canonicalized.
    if (referenceHashId(ref.m_digestMethod, log) < 0) return false;
    StringBuffer work(doc);
    DSigReference dref;
    ref.toDSigReference(dref);
    StringBuffer id(ref.m_uri.getUtf8Sb());
    id.trim2();
    if (id.beginsWith("#")) {
        // "#abc" becomes "abc", while an empty URI stays empty and stands for the whole document.
        // The tail is copied first because it points into the buffer that is about to be replaced.
        StringBuffer rest(id.getString() + 1);
        id.takeSb(rest);
    }
    // This must follow the URI handling above, as it replaces whatever id was taken from there.
    if (ref.m_ebicsRef) id.setString(kAuthenticateFragment);
    bool canonicalized = false, base64 = false, anyTransform = false;
    if (ref.m_transforms.getSize()) {
        DSigPtr<ClsXml> transforms(ClsXml::createNewCls());
        if (!transforms || !transforms->loadXml(ref.m_transforms, false, log)) {
            log.LogDataSb("rf_transformsXml", ref.m_transforms);
            log.LogError("Failed to load transforms XML");
            return false;
        }
        const int n = transforms->get_NumChildren();
        anyTransform = n > 0;
        for (int i = 0; i < n; ++i) {
            LogContextExitor tctx(log, "Transform");
            DSigPtr<ClsXml> t(transforms->getChild(i));
            if (!t) return false;
            StringBuffer alg;
            t->getAttrValue("Algorithm", alg);
            log.LogDataSb("transformAlgorithm", alg);
            if (alg.containsSubstring("REC-xpath") || alg.containsSubstring("2002/06/xmldsig-filter2")) {
                // The wildcard accepts any prefix, since the XPath child may carry the signature's
                // prefix or dsig-xpath.
                DSigPtr<ClsXml> x(t->getChildWithTagUtf8("*:XPath"));
                StringBuffer xpath;
                if (x) x->getContentSb(xpath);
                if (!x) {
                    log.LogError("No XPath found in transform.");
                    return false;
                }
                StringBuffer enclosing;
                if (enclosingXPathName(xpath, enclosing)) {
                    // The element of that name around where the Signature
                    // goes is left out (UBLDocumentSignatures).
                    if (!removeEnclosing(work, m_sigLocOffset, enclosing.getString(), log)) return false;
                } else if (!transformXPath(*t, work, alg.getString(), xpath.getString(), log)) {
                    // The digest is taken before this signature exists, so
                    // the expressions that exclude it leave the text as it is.
                    return false;
                }
            } else if (alg.containsSubstring("enveloped-signature")) {
                continue;
            } else if (alg.containsSubstring("xml-c14n") || alg.containsSubstring("xml-exc-c14n")) {
                // "" and "#id" select no comments, whatever the transform
                // says: verifiers dereference them without.
                dropWithComments(alg);
                if (!transformCanonicalize(t.get(), work, alg.getString(), id.getString(), log)) return false;
                // The text is now just the selected element, so a second canonicalization must
                // take all of it and not look for the id again.
                id.clear();
                canonicalized = true;
            } else if (alg.containsSubstring("xmldsig#base64")) {
                // Decoding is put off until the loop is done, because it needs the final text and
                // yields bytes rather than XML.
                base64 = true;
            } else {
                // Skipping an unknown transform would give a digest that a verifier carrying it
                // out could not reproduce, so signing fails instead.
                log.LogError("unrecognizedTransform");
                return false;
            }
        }
    }
    // The ZATCA form digests a reference without transforms exclusively.
    const char* implied = m_zatcaProfile && !anyTransform ? kExcC14n : kC14n10;
    // A digest needs octets, so a reference without a canonicalization gets one here. This call
    // also selects the element, as the id is cleared only after a canonicalization has run. A
    // ZATCA reference whose one transform is enveloped-signature counts as having transforms, so
    // it gets the inclusive form.
    if (!canonicalized && !transformCanonicalize(nullptr, work, implied, id.getString(), log)) return false;
    postProcessTransformedXml(work, log);
    // The first reference of the ZATCA form is the invoice, whose hash the
    // signature covers.
    DataBuffer* invoiceHash = m_zatcaProfile && index == 0 ? &m_zatcaInvoiceHash : nullptr;
    if (!base64) {
        // ZATCA properties: their first DigestMethod as an empty-element tag.
        const bool zatcaProperties = m_zatcaProfile && work.containsSubstring("SignedProperties");
        // Canonical XML writes an empty element as a start and end tag, so the pair is certain to
        // be there to replace. The match expects the literal prefix ds. These properties are also
        // the one case digested as hex text.
        if (zatcaProperties) work.replaceFirstOccurance("></ds:DigestMethod>", "/>", false);
        return storeDigest(ref, work.getString(), work.getSize(), log, zatcaProperties, invoiceHash);
    }

    // The canonical text is parsed again to reach the element's content, and the decoded bytes are
    // digested, not the characters. For content "SGk=" the digest covers the two bytes of "Hi".
    LogContextExitor bctx(log, "base64Transform");
    DSigPtr<ClsXml> node(ClsXml::createNewCls());
    if (!node || !node->loadXml(work, false, log)) return false;
    if (node->get_NumChildren() != 0) {
        log.LogError("Expected 0 XML children.");
        log.LogDataLong("numChildren", node->get_NumChildren());
    }
    StringBuffer content;
    node->getContentSb(content);
    log.LogDataLong("base64_string_length", (int)content.getSize());
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(content.getString(), content.getSize(), decoded)) {
        // Digesting something else would sign data the caller never meant.
        log.LogError("base64 decoding failed.  Maybe this was not actually base64?");
        return false;
    }
    log.LogDataLong("decodedSize", (int)decoded.getSize());
    return storeDigest(ref, decoded.getData2(), decoded.getSize(), log, false, invoiceHash);
}

// The bytes are digested exactly as the application supplied them, and no Transforms are written
// for them.
bool ClsXmlDSigGen::computeExternalBinaryDigest(_xmlSigReference& ref, LogBase& log) {
    LogContextExitor ctx(log, "computeExternalBinaryDigest");
    return storeDigest(ref, ref.m_binaryData.getData2(), ref.m_binaryData.getSize(), log);
}

bool ClsXmlDSigGen::computeExternalTextDigest(_xmlSigReference& ref, LogBase& log) {
    LogContextExitor ctx(log, "computeExternalTextDigest");
    DataBuffer bytes;
    // The content is available as UTF-8, so this common case needs no conversion. The comparison
    // is exact, so another spelling such as "UTF-8" goes through toStringBytes. The charset
    // matters because the verifier digests stored bytes: "é" is C3 A9 in UTF-8 but E9 in
    // ISO-8859-1, which gives different digests.
    if (ref.m_charset.getUtf8Sb().equals("utf-8") && !ref.m_includePreamble) {
        bytes.append(ref.m_content.getUtf8Sb());
    } else if (!ref.m_content.toStringBytes(ref.m_charset.getUtf8(), ref.m_includePreamble, bytes)) {
        log.LogError("Failed to convert the text to its charset.");
        log.LogDataX("charset", ref.m_charset);
        return false;
    }
    return storeDigest(ref, bytes.getData2(), bytes.getSize(), log);
}

// The file is hashed through a data source and not from a buffer, so this cannot use storeDigest
// and repeats its method check and base64 step. The old digest value is replaced only after
// hashing succeeds.
bool ClsXmlDSigGen::computeExternalFileDigest(_xmlSigReference& ref, LogBase& log) {
    LogContextExitor ctx(log, "computeExternalFileDigest");
    const int hashId = referenceHashId(ref.m_digestMethod, log);
    if (hashId < 0) return false;
    _lvFileDataSource src;
    if (!src.openDataSourceFile(ref.m_localFilePath, log)) return false;
    DataBuffer digest;
    if (!_lvHash::hashDataSource(src, hashId, nullptr, digest, nullptr, log)) return false;
    ref.m_digestValue.clear();
    ContentCoding::encodeBase64_noCrLf(digest.getData2(), digest.getSize(), ref.m_digestValue);
    log.LogDataSb("calculatedDigest", ref.m_digestValue);
    return true;
}

bool ClsXmlDSigGen::computeExternalXmlDigest(_xmlSigReference& ref, LogBase& log) {
    LogContextExitor ctx(log, "computeExternalXmlDigest");
    // The canonicalization is written as a Transform, so that a verifier
    // digests the same bytes rather than the document as stored.
    if (!isExclusive(ref.m_canonMethod) && !isInclusive(ref.m_canonMethod)) {
        // The default is stored in the reference, not kept in a local, because addTransforms_v1
        // reads it below and must name the canonicalization that was really used.
        ref.m_canonMethod.clear();
        ref.m_canonMethod.appendUtf8("C14N");
    }
    XmlCanon canon;
    // These keyword tests must agree with those in addC14NTransform and addExclTransform, or the
    // digest would not match the Transform written. Exclusive is tested first because its names
    // can also contain "C14N".
    canon.m_mode = isExclusive(ref.m_canonMethod)                                     ? XML_CANON_EXCL_C14N
                   : ref.m_canonMethod.getUtf8Sb().containsSubstringNoCase("C14N_11") ? XML_CANON_C14N11
                                                                                      : XML_CANON_C14N;
    // Comments are kept here when the method asks for them, unlike in same-document references,
    // where computeInternalRefDigest_v2 drops that option.
    canon.m_withComments = ref.m_canonMethod.getUtf8Sb().containsSubstringNoCase("WithComments");
    if (canon.m_mode == XML_CANON_EXCL_C14N) {
        StringBuffer list(ref.m_prefixList.getUtf8Sb());
        // "_EMPTY_" and an empty list canonicalize alike, with no inclusive prefixes. They differ
        // just in the Transform that is written.
        if (!list.equals("_EMPTY_")) canon.setInclusivePrefixes(list.getString());
    }
    applySortingBug(canon, log);
    StringBuffer out;
    if (!canon.xmlCanonicalize(ref.m_content.getUtf8Sb(), nullptr, 0, out, log)) {
        log.LogError("Failed to canonicalize the external XML.");
        return false;
    }
    // The text is cleared first because addTransforms_v1 appends, and a second signing would
    // otherwise add another Transforms element. Text from the application is left alone.
    if (!ref.m_appTransforms) {
        ref.m_transforms.clear();
        addTransforms_v1(ref, behavior("NoXmlShorthand"), ref.m_transforms, log);
    }
    return storeDigest(ref, out.getString(), out.getSize(), log);
}
