/*
 * Gathers everything a later signing call works from: property values, one record per reference,
 * Objects, extra namespaces and key material. Each adder fills a new record from its arguments and
 * hands it to addReference or addObject, and from then on the list owns it. Nothing is digested or
 * signed here, so bad settings mostly come to light at signing. Methods that copy from another
 * component lock this object first and the other one second, an order that new code has to keep.
 * Some settings depend on each other: the KeyInfo Id marks matching references, and certain
 * Objects or URIs switch on a profile that stays on.
 */
#include "xmldsig/ClsXmlDSigGen.h"

#include <new>

#include "core/StringPair.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"
#include "xml/ClsXml.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlDSigReference.h"
#include "xmldsig/XmlSigGenRecords.h"

// ---- Records ----

_xmlSigReference* _xmlSigReference::createXmlSigRef() { return new (std::nothrow) _xmlSigReference(); }

// With nothrow a failed allocation gives null instead of an exception, so callers have to test the
// result.
_xmlSigObject* _xmlSigObject::createXmlSigObject() { return new (std::nothrow) _xmlSigObject(); }

// Hands over just what describes the reference: URI, Id, digest method and transforms. Search
// offsets, flags and external content stay in this record.
void _xmlSigReference::toDSigReference(DSigReference& out) {
    out.m_uriOmitted = m_uriOmitted;
    out.m_uri.setString(m_uri.getUtf8Sb());
    out.m_id.setString(m_id.getUtf8Sb());
    out.m_digestMethod.setString(m_digestMethod.getUtf8Sb());
    out.m_transforms.setString(m_transforms);
}

// Clears what one signing found, so that the same reference can be searched for again by the next.
// The settings (URI, methods, prefix list, type and the kind of reference) are left alone.
void _xmlSigReference::resetSearch() {
    m_found = false;
    m_startOffset = 0;
    m_length = 0;
    m_startDepth = 0;
    m_enveloped = m_ebXmlTransform = m_subtractSignature = false;
    m_ublDocumentSignatures = m_signatureXPath = m_notAncestorSelfSignature = false;
    // Transforms given by the application are a setting and have to survive. Any other text here
    // belongs to the previous signing and would otherwise leak into the next.
    if (!m_appTransforms) m_transforms.clear();
    m_digestValue.clear();
}

void _xmlSigReference::logReference(LogBase& log) {
    LogContextExitor ctx(log, "reference");
    // The kinds are tested in a fixed order and the first match is logged, so a reference marked
    // as both Object and KeyInfo is reported as an Object.
    if (m_external) {
        switch (m_externalKind) {
            case kExtFile:
                log.LogInfo("external file reference.");
                log.LogDataX("localFilePath", m_localFilePath);
                break;
            case kExtText: log.LogInfo("external text reference."); break;
            case kExtBinary: log.LogInfo("external binary reference."); break;
            case kExtXml: log.LogInfo("external XML reference."); break;
            default: log.LogInfo("unknown external reference type.");
        }
    } else if (m_objectRef) {
        log.LogInfo("Reference is within an Object.");
    } else if (m_keyInfoRef) {
        log.LogInfo("Reference is to the KeyInfo.");
    } else {
        log.LogInfo("Same-doc reference.");
    }
    // External references keep their URI in m_externalUri and leave m_uri empty, so the field to
    // log depends on the kind.
    log.LogDataX("URI", m_external ? m_externalUri : m_uri);
    if (m_id.getUtf8Sb().getSize()) log.LogDataX("IdAttr", m_id);
    log.LogDataX("digestMethod", m_digestMethod);
    log.LogDataX("canonMethod", m_canonMethod);
    log.LogDataX("prefixList", m_prefixList);
    log.LogDataX("refType", m_type);
    log.LogDataBool("foundOffset", m_found);
}

// ---- Construction ----

ClsXmlDSigGen* ClsXmlDSigGen::createNewCls() { return new (std::nothrow) ClsXmlDSigGen(); }

// Sets defaults that let an application sign after giving only references and a key: "ds" prefix,
// exclusive canonicalization, SHA-256 and a KeyValue KeyInfo. Profile switches start off, and no
// key or certificate is held.
ClsXmlDSigGen::ClsXmlDSigGen()
    : m_sigLocationMod(0), m_ebicsAuthSignature(false), m_mspSignature(false), m_ticketBaiProfile(false),
      m_colombianInvoice(false), m_facturae(false), m_dnReverseOrder(false), m_issuerSerialForm(0),
      m_plHealthProfile(false), m_plEHealthProfile(false), m_plHealthDnFormat(false), m_plRegisterCompact(false),
      m_zatcaProfile(false), m_privateKey(nullptr), m_cert(nullptr), m_elemDepth(0), m_passNumber(0),
      m_sigLocFound(false), m_sigLocOffset(0), m_sigLocIsEmptyElem(false), m_sigStartTagLen(0), m_signedInfoSize(0),
      m_numSameDocIdsToFind(0), m_numSameDocIdsStarted(0), m_numSameDocIdsEnded(0), m_hasEmptyUriRef(false),
      m_numObjectRefIdsToFind(0), m_numObjectRefIdsStarted(0), m_numObjectRefIdsEnded(0), m_useCrLf(false),
      m_indented(false), m_sigNsAlreadyDefined(false), m_addEncapsulatedTimeStamp(false) {
    setClassNumber(kClassNumber);
    m_sigNamespacePrefix.appendUtf8("ds");
    m_sigNamespaceUri.appendUtf8("http://www.w3.org/2000/09/xmldsig#");
    m_incNamespacePrefix.appendUtf8("ec");
    m_incNamespaceUri.appendUtf8("http://www.w3.org/2001/10/xml-exc-c14n#");
    m_signingAlg.appendUtf8("PKCS1-v1_5");
    m_signedInfoCanonAlg.appendUtf8("EXCL_C14N");
    m_signedInfoDigestMethod.appendUtf8("sha256");
    m_keyInfoType.appendUtf8("KeyValue");
    m_x509Type.appendUtf8("Certificate");
    // The lists delete their elements, so a record must not be deleted by other code once it has
    // been appended.
    m_references.setOwnsObjects(true);
    m_objects.setOwnsObjects(true);
    m_sigNamespaces.setOwnsObjects(true);
    m_hmacKey.setSecure(true);
}

// Gives back the one count held on the key and on the certificate, and wipes the HMAC key bytes.
// The records need no code here because their lists own them.
ClsXmlDSigGen::~ClsXmlDSigGen() {
    CritSecExitor cs(this);
    if (m_privateKey) m_privateKey->decRefCount();
    if (m_cert) m_cert->decRefCount();
    m_hmacKey.secureClear();
}

// The cast is unchecked, so nothing but _xmlSigReference may be put into m_references.
_xmlSigReference* ClsXmlDSigGen::refAt(int i) const {
    return static_cast<_xmlSigReference*>(m_references.elementAt(i));
}

// A plain substring test that ignores case, not a match of whole list items: with
// "CompactSignedXml" set, asking for "compact" is also true. A new keyword should therefore not be
// part of a longer one.
bool ClsXmlDSigGen::behavior(const char* keyword) { return m_behaviors.getUtf8Sb().containsSubstringNoCase(keyword); }

// The host may stand anywhere in the URI but must match in case. The flag is only switched on
// here, so one such reference is enough and later ones do not undo it.
void ClsXmlDSigGen::noteExternalUri(XString& uri) {
    if (uri.getUtf8Sb().containsSubstring(kEHealthPlatformHost)) m_plHealthDnFormat = true;
}

// ---- Properties ----

namespace {

// Trims the copy, so the caller's string keeps its spaces.
void copyTrimmed(XString& to, XString& from) {
    to.copyFromX(from);
    to.trim2();
}

}  // namespace

// Defines a getter and setter that hold the lock while copying and store the text exactly as
// given.
#define LV_DSIGGEN_TEXT(Name, field)               \
    void ClsXmlDSigGen::get_##Name(XString& out) { \
        CritSecExitor cs(this);                    \
        out.copyFromX(field);                      \
    }                                              \
    void ClsXmlDSigGen::put_##Name(XString& v) {   \
        CritSecExitor cs(this);                    \
        field.copyFromX(v);                        \
    }
// The same pair, but the setter trims, so the getter may return less than was set: " Signature1 "
// reads back as "Signature1".
#define LV_DSIGGEN_TRIMMED(Name, field)            \
    void ClsXmlDSigGen::get_##Name(XString& out) { \
        CritSecExitor cs(this);                    \
        out.copyFromX(field);                      \
    }                                              \
    void ClsXmlDSigGen::put_##Name(XString& v) {   \
        CritSecExitor cs(this);                    \
        copyTrimmed(field, v);                     \
    }

LV_DSIGGEN_TEXT(SigLocation, m_sigLocation)
LV_DSIGGEN_TEXT(SigNamespacePrefix, m_sigNamespacePrefix)
LV_DSIGGEN_TEXT(SigNamespaceUri, m_sigNamespaceUri)
LV_DSIGGEN_TEXT(IncNamespacePrefix, m_incNamespacePrefix)
LV_DSIGGEN_TEXT(IncNamespaceUri, m_incNamespaceUri)
LV_DSIGGEN_TEXT(SigningAlg, m_signingAlg)
LV_DSIGGEN_TEXT(SignedInfoCanonAlg, m_signedInfoCanonAlg)
LV_DSIGGEN_TEXT(SignedInfoPrefixList, m_signedInfoPrefixList)
LV_DSIGGEN_TEXT(SignedInfoDigestMethod, m_signedInfoDigestMethod)
LV_DSIGGEN_TEXT(SignedInfoId, m_signedInfoId)
LV_DSIGGEN_TEXT(KeyInfoType, m_keyInfoType)
LV_DSIGGEN_TEXT(Behaviors, m_behaviors)
LV_DSIGGEN_TRIMMED(X509Type, m_x509Type)
LV_DSIGGEN_TRIMMED(KeyInfoKeyName, m_keyInfoKeyName)
LV_DSIGGEN_TRIMMED(SigId, m_sigId)
LV_DSIGGEN_TRIMMED(SigValueId, m_sigValueId)
// The custom KeyInfo is written by this component only; certificate
// components elsewhere in the process keep their own output form.
LV_DSIGGEN_TRIMMED(CustomKeyInfoXml, m_customKeyInfoXml)

#undef LV_DSIGGEN_TEXT
#undef LV_DSIGGEN_TRIMMED

int ClsXmlDSigGen::get_SigLocationMod() { return (int)m_sigLocationMod; }

// Accepts 1 and 2 and turns everything else into 0: 2 stays 2, while 3 and -1 both become 0.
void ClsXmlDSigGen::put_SigLocationMod(int v) { m_sigLocationMod = v == 1 || v == 2 ? (unsigned)v : 0; }

void ClsXmlDSigGen::get_KeyInfoId(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_keyInfoId);
}

// Marks references that were added before the Id was known, as AddSameDocRef does for those added
// afterwards, so the two calls may come in either order. Changing the Id also clears marks that no
// longer fit.
void ClsXmlDSigGen::put_KeyInfoId(XString& v) {
    CritSecExitor cs(this);
    copyTrimmed(m_keyInfoId, v);
    const StringBuffer& id = m_keyInfoId.getUtf8Sb();
    for (int i = 0; i < m_references.getSize(); ++i) {
        _xmlSigReference* r = refAt(i);
        // An empty Id must match nothing. Otherwise clearing it would mark each reference with an
        // empty URI as one to the KeyInfo.
        if (r && !r->m_external) r->m_keyInfoRef = id.getSize() && id.equals(r->m_uri.getUtf8Sb());
    }
}

// ---- References ----

bool ClsXmlDSigGen::addReference(_xmlSigReference* ref) {
    // Takes ownership whatever the outcome, so callers must not use or delete ref after a false
    // result. Accepting null lets them pass on a failed allocation unchecked.
    if (!ref) return false;
    if (!m_references.appendObject(ref)) {
        // The list did not take the record, so it would leak if it were not deleted here.
        delete ref;
        return false;
    }
    return true;
}

// Works on the last reference in the list. The caller must have just added one successfully and
// still hold the lock, or the index would be -1 or point to another reference.
bool ClsXmlDSigGen::takeTransforms(ClsXml& transforms, LogBase& log) {
    _xmlSigReference* r = refAt(m_references.getSize() - 1);
    // The flag is set only if some text came out. It is what makes resetSearch keep the transforms
    // from one signing to the next.
    r->m_appTransforms = transformsText(transforms, r->m_transforms, log);
    return true;
}

// Writes the XML into out and returns false if nothing usable is left. The lock on the argument
// keeps it from changing while it is read.
bool ClsXmlDSigGen::transformsText(ClsXml& transforms, StringBuffer& out, LogBase& log) {
    CritSecExitor other(&transforms);
    out.clear();
    if (!transforms.getXml(false, out, log)) return false;
    // Without the XML declaration, which cannot sit inside a Reference.
    const char* decl = out.findSubstr("<?xml");
    // A declaration that is not closed gives a null end, and the text then stays whole.
    const char* end = decl ? StringBuffer::findCString(decl, "?>") : nullptr;
    if (decl && end) {
        // Skips the two characters of the closing mark. The remainder needs a buffer of its own
        // because end points into out, which takeSb is about to replace.
        StringBuffer rest(end + 2);
        rest.trim2();
        out.takeSb(rest);
    }
    return out.getSize() > 0;
}

bool ClsXmlDSigGen::AddSameDocRef(XString& id, XString& digestMethod, XString& canonMethod, XString& prefixList,
                                  XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSameDocRef");
    _xmlSigReference* r = _xmlSigReference::createXmlSigRef();
    if (!r) return false;
    r->m_keyInfoRef = !m_keyInfoId.isEmpty() && m_keyInfoId.equalsX(id);
    copyTrimmed(r->m_uri, id);
    // This marker asks for no URI at all, which differs from an empty one. Both leave m_uri empty,
    // so m_uriOmitted is what tells them apart.
    if (r->m_uri.equalsUtf8("_OMIT_")) {
        r->m_uri.clear();
        r->m_uriOmitted = true;
    } else if (r->m_uri.equalsUtf8("EBICS")) {
        // The word stays in m_uri, and both the reference and the generator are marked, so code
        // that sees just one of them can still tell.
        r->m_ebicsRef = true;
        m_ebicsAuthSignature = true;
    }
    r->m_digestMethod.copyFromX(digestMethod);
    r->m_canonMethod.copyFromX(canonMethod);
    r->m_prefixList.copyFromX(prefixList);
    r->m_type.copyFromX(refType);
    return addReference(r);
}

bool ClsXmlDSigGen::AddSameDocRef2(XString& id, XString& digestMethod, ClsXml& transforms, XString& refType) {
    // Held across both steps, so that no other thread can append a reference between the add and
    // takeTransforms. AddSameDocRef locks again, which needs a lock the same thread may enter
    // twice.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSameDocRef2");
    if (!checkClsArg(&transforms, m_log)) return false;
    // The canonicalization method and prefix list stay empty because the given transforms take
    // their place.
    XString none;
    if (!AddSameDocRef(id, digestMethod, none, none, refType)) return false;
    return takeTransforms(transforms, m_log);
}

bool ClsXmlDSigGen::addObjectRef(XString& id, XString& digestMethod, XString& canonMethod, XString& prefixList,
                                 XString& refType, LogBase& log) {
    LogContextExitor ctx(log, "addObjectRef");
    _xmlSigReference* r = _xmlSigReference::createXmlSigRef();
    if (!r) return false;
    // Sets this kind apart from same-document references, which use the same m_uri field.
    r->m_objectRef = true;
    r->m_uri.copyFromX(id);
    r->m_digestMethod.copyFromX(digestMethod);
    r->m_canonMethod.copyFromX(canonMethod);
    r->m_prefixList.copyFromX(prefixList);
    r->m_type.copyFromX(refType);
    const bool ok = addReference(r);
    logSuccessFailure2(ok, log);
    return ok;
}

bool ClsXmlDSigGen::AddObjectRef(XString& id, XString& digestMethod, XString& canonMethod, XString& prefixList,
                                 XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddObjectRef");
    return addObjectRef(id, digestMethod, canonMethod, prefixList, refType, m_log);
}

bool ClsXmlDSigGen::AddObjectRef2(XString& id, XString& digestMethod, ClsXml& transforms, XString& refType) {
    // As in AddSameDocRef2, the lock spans both steps so that the last reference is still the one
    // added here.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddObjectRef2");
    if (!checkClsArg(&transforms, m_log)) return false;
    XString none;
    if (!addObjectRef(id, digestMethod, none, none, refType, m_log)) return false;
    return takeTransforms(transforms, m_log);
}

bool ClsXmlDSigGen::AddEnvelopedRef(XString& id, ClsStringBuilder& content, XString& digestMethod, XString& canonMethod,
                                    XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEnvelopedRef");
    if (!checkClsArg(&content, m_log)) return false;
    StringBuffer text;
    {
        // The builder is locked just for the copy, so it is free again while the Object and its
        // reference are created.
        CritSecExitor other(&content);
        text.append(content.m_str.getUtf8Sb());
    }
    XString none;
    // The Object comes first, and if it fails no reference is added, so no reference is left
    // pointing to an Object that was never stored.
    const bool ok =
        addObject(id, text, none, none, m_log) && addObjectRef(id, digestMethod, canonMethod, none, refType, m_log);
    if (ok)
        m_log.LogInfo("Success.");
    else
        m_log.LogError("Failed to add object ref.");
    return ok;
}

namespace {

// Fills the part common to the external kinds. The result has no owner until addReference gets it,
// and null means the allocation failed.
_xmlSigReference* externalRef(int kind, XString& uri, XString& digestMethod, XString& refType) {
    _xmlSigReference* r = _xmlSigReference::createXmlSigRef();
    if (!r) return nullptr;
    r->m_external = true;
    r->m_externalKind = kind;
    r->m_externalUri.copyFromX(uri);
    r->m_digestMethod.copyFromX(digestMethod);
    r->m_type.copyFromX(refType);
    return r;
}

void builderText(ClsStringBuilder& sb, XString& out) {
    CritSecExitor other(&sb);
    out.copyFromX(sb.m_str);
}

}  // namespace

// Only the path is stored and the file is not opened, so a missing file does not fail this call.
// It has to be readable when its digest is computed.
bool ClsXmlDSigGen::AddExternalFileRef(XString& uri, XString& localFilePath, XString& digestMethod, XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddExternalFileRef");
    _xmlSigReference* r = externalRef(_xmlSigReference::kExtFile, uri, digestMethod, refType);
    // On a failed allocation the filling is skipped and addReference turns the null into false.
    // The other external adders follow the same pattern.
    if (r) {
        r->m_localFilePath.copyFromX(localFilePath);
        noteExternalUri(uri);
    }
    return addReference(r);
}

bool ClsXmlDSigGen::AddExternalTextRef(XString& uri, ClsStringBuilder& content, XString& charset, bool includeBom,
                                       XString& digestMethod, XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddExternalTextRef");
    if (!checkClsArg(&content, m_log)) return false;
    _xmlSigReference* r = externalRef(_xmlSigReference::kExtText, uri, digestMethod, refType);
    if (r) {
        // Text, charset and byte order mark choice are stored side by side. No conversion happens
        // here, so an unsuitable charset is not noticed by this call.
        builderText(content, r->m_content);
        r->m_charset.copyFromX(charset);
        r->m_includePreamble = includeBom;
        noteExternalUri(uri);
    }
    return addReference(r);
}

bool ClsXmlDSigGen::AddExternalBinaryRef(XString& uri, ClsBinData& data, XString& digestMethod, XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddExternalBinaryRef");
    if (!checkClsArg(&data, m_log)) return false;
    _xmlSigReference* r = externalRef(_xmlSigReference::kExtBinary, uri, digestMethod, refType);
    if (r) {
        // Keeps the bytes from changing during the copy. Later changes to the caller's data do not
        // reach the reference.
        CritSecExitor other(&data);
        r->m_binaryData.append(data.m_data);
        noteExternalUri(uri);
    }
    return addReference(r);
}

bool ClsXmlDSigGen::AddExternalXmlRef(XString& uri, ClsStringBuilder& content, XString& digestMethod,
                                      XString& canonMethod, XString& refType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddExternalXmlRef");
    if (!checkClsArg(&content, m_log)) return false;
    _xmlSigReference* r = externalRef(_xmlSigReference::kExtXml, uri, digestMethod, refType);
    if (r) {
        builderText(content, r->m_content);
        // Of the external kinds, XML alone takes a canonicalization method.
        r->m_canonMethod.copyFromX(canonMethod);
        noteExternalUri(uri);
    }
    return addReference(r);
}

// Sets the Id of the first reference whose URI equals uriOrId exactly, and a second one with the
// same URI keeps its own. A reference added with the omit marker has an empty URI by now, so it is
// found by an empty string and not by the marker.
bool ClsXmlDSigGen::SetRefIdAttr(XString& uriOrId, XString& idValue) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRefIdAttr");
    bool ok = false;
    for (int i = 0; i < m_references.getSize() && !ok; ++i) {
        _xmlSigReference* r = refAt(i);
        if (!r || !(r->m_external ? r->m_externalUri : r->m_uri).equalsX(uriOrId)) continue;
        r->m_id.copyFromX(idValue);
        ok = true;
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Objects and namespaces ----

bool ClsXmlDSigGen::addObject(XString& id, const StringBuffer& content, XString& mimeType, XString& encoding,
                              LogBase& log) {
    LogContextExitor ctx(log, "addObject");
    _xmlSigObject* o = _xmlSigObject::createXmlSigObject();
    if (!o) return false;
    // Trimmed so that stray spaces do not end up in the attribute values.
    copyTrimmed(o->m_id, id);
    copyTrimmed(o->m_mimeType, mimeType);
    copyTrimmed(o->m_encoding, encoding);
    o->m_content.append(content);
    // Ownership passes to the list only on success, hence the delete on failure.
    const bool ok = m_objects.appendObject(o);
    if (!ok) delete o;
    logSuccessFailure2(ok, log);
    return ok;
}

bool ClsXmlDSigGen::AddObject(XString& id, XString& content, XString& mimeType, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddObject");
    StringBuffer text(content.getUtf8Sb());
    // The content goes inside an element: an XML declaration cannot.
    const char* decl = text.findSubstr("<?xml");
    const char* end = decl ? StringBuffer::findCString(decl, "?>") : nullptr;
    if (decl && end) {
        // A separate buffer again, since end points into the text being replaced.
        StringBuffer rest(end + 2);
        text.takeSb(rest);
    }
    // Runs before the Object is stored because it may rewrite the text, and it may also change
    // m_behaviors for the whole generator.
    compactRegisterObject(text, m_log);
    return addObject(id, text, mimeType, encoding, m_log);
}

void ClsXmlDSigGen::compactRegisterObject(StringBuffer& content, LogBase& log) {
    StringBuffer marker("//");
    marker.append2(kCentralRegisterHost, "/");
    // The slashes on both sides make the host match as a whole, under either http or https. A
    // longer host name that merely starts or ends with it does not count. Once the flag is set,
    // the test is skipped for later Objects.
    if (!m_plRegisterCompact && !content.containsSubstring(marker.getString())) return;
    m_plRegisterCompact = true;
    log.LogInfo("Polish central register Object: the signed XML is compact.");
    // This edits the public Behaviors property, so get_Behaviors shows the added keyword
    // afterwards.
    StringBuffer& behaviors = m_behaviors.getUtf8Sb_rw();
    // Adds the keyword once: an empty list becomes "CompactSignedXml", "A" becomes
    // "A,CompactSignedXml", and a list that already has it stays as it is.
    if (behaviors.getSize() == 0)
        behaviors.append("CompactSignedXml");
    else if (!behaviors.containsSubstringNoCase("CompactSignedXml"))
        behaviors.append(",CompactSignedXml");
    // Finds the first character that is not white space. The loop ends on empty or blank content
    // too, since the terminating zero is not white space.
    const char* first = content.getString();
    while (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n') ++first;
    DSigPtr<ClsXml> xml(ClsXml::createNewCls());
    if (!xml) return;
    // Content that is not XML is an accepted case here, so parse errors are kept out of the
    // application's log.
    LogNull quiet;
    if (*first != '<' || !xml->loadXml(content, false, quiet)) {
        // What a failed load leaves would replace the application's content.
        log.LogInfo("The Object content is not XML; it is kept as given.");
        return;
    }
    // The result goes inside an Object element, where neither a declaration nor a byte order mark
    // may stand.
    xml->put_EmitXmlDecl(false);
    xml->put_EmitBom(false);
    StringBuffer compact;
    // The content is replaced only after the compact form was written in full, so a failure keeps
    // the original.
    if (xml->getXml(true, compact, log)) content.takeSb(compact);
}

// A namespace goes to one of three places: the XMLDSig URI renames the signature's own prefix, the
// signature's current prefix gets a new URI, and any other prefix goes to the list of extra
// declarations.
bool ClsXmlDSigGen::AddSignatureNamespace(XString& prefix, XString& uri) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSignatureNamespace");
    m_log.LogDataX("nsPrefix", prefix);
    m_log.LogDataX("nsUri", uri);
    StringBuffer p(prefix.getUtf8Sb());
    p.trim2();
    // Accepts the attribute name as well as the bare prefix: "xmlns:xades" loses its first 6
    // characters and becomes "xades". The trim before it is needed because a leading space would
    // hide the start.
    if (p.beginsWith("xmlns:")) {
        StringBuffer rest(p.getString() + 6);
        p.takeSb(rest);
    }
    p.trim2();
    StringBuffer u(uri.getUtf8Sb());
    u.trim2();
    // Case is ignored in the comparison, but the URI is stored as the caller wrote it.
    if (u.equalsIgnoreCase("http://www.w3.org/2000/09/xmldsig#")) {
        m_sigNamespacePrefix.clear();
        m_sigNamespacePrefix.appendUtf8(p.getString());
        m_sigNamespaceUri.clear();
        m_sigNamespaceUri.appendUtf8(u.getString());
        return true;
    }
    // Compares with the prefix in force at this moment, so setting SigNamespacePrefix before or
    // after this call can change where the entry goes. Listing it as an extra would declare one
    // prefix twice.
    if (p.equals(m_sigNamespacePrefix.getUtf8Sb())) {
        m_sigNamespaceUri.clear();
        m_sigNamespaceUri.appendUtf8(u.getString());
        return true;
    }
    // A prefix already listed gets the new URI instead of a second entry, because XML forbids
    // declaring a prefix twice on one element.
    for (int i = 0; i < m_sigNamespaces.getSize(); ++i) {
        StringPair* e = static_cast<StringPair*>(m_sigNamespaces.elementAt(i));
        if (!e || !p.equals(e->getKey())) continue;
        StringBuffer* value = e->getValueBuf();
        return value && value->setString(u);
    }
    LumvekObject* entry = StringPair::createNewObject2(p.getString(), u.getString());
    if (!entry) return false;
    if (!m_sigNamespaces.appendObject(entry)) {
        delete entry;
        return false;
    }
    return true;
}

// ---- Keys ----

bool ClsXmlDSigGen::SetX509Cert(ClsCert& cert, bool usePrivateKey) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetX509Cert");
    if (!checkClsArg(&cert, m_log)) return false;
    m_log.LogDataLong("usePrivateKey", usePrivateKey ? 1 : 0);
    const bool ok = setX509Cert(cert, usePrivateKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlDSigGen::SetPrivateKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPrivateKey");
    if (!checkClsArg(&key, m_log)) return false;
    // The old key is released before the new one is made, so if cloning fails the generator holds
    // no private key.
    if (m_privateKey) m_privateKey->decRefCount();
    // The returned object is kept with the count it came with, which the next SetPrivateKey or the
    // destructor gives back.
    m_privateKey = key.clonePrivateKey(m_log);
    const bool ok = m_privateKey != nullptr;
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlDSigGen::SetHmacKey(XString& key, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHmacKey");
    const bool ok = decodeHmacKey(key, encoding, m_hmacKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlDSigGen::SetTsa(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetTsa");
    if (!checkClsArg(&json, m_log)) return false;
    XString text;
    const bool ok = json.Emit(text);
    // The settings are kept as JSON text, so later changes to the caller's object have no effect
    // until SetTsa is called again.
    m_tsaSettings.setString(text.getUtf8Sb());
    logSuccessFailure(ok);
    return ok;
}

// Passes the object to the same setter as SetTsaHttpObj, so the two are interchangeable and the
// later call decides.
void ClsXmlDSigGen::SetHttpObj(ClsBase& http) {
    CritSecExitor cs(this);
    setTsaHttpObj(&http);
}

void ClsXmlDSigGen::SetTsaHttpObj(ClsBase& http) {
    CritSecExitor cs(this);
    setTsaHttpObj(&http);
}
