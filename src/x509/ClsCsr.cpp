/*
 * Holds one certificate signing request as an XML form of its ASN.1 and lets callers edit, sign,
 * export, load and verify it. A new object starts from a built-in template, and both the template
 * and a PEM load pass through loadCsrXml, which swaps in the tree (m_csr), its subject name (m_dn)
 * and a separate copy of the requested extensions (m_extensionRequest) together. Subject calls
 * work on m_dn, while export, key and verification calls turn parts of m_csr back into DER.
 * Generation signs first and encodes second, because signing writes into the tree. Helpers here
 * that take a LogBase do not lock, so their callers hold the object's lock.
 */
#include "x509/ClsCsr.h"

#include <new>

#include "crypto/KnownOids.h"
#include "platform/lvInetText.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "keys/PemBlock.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringTable.h"
#include "x509/DistinguishedName.h"
#include "x509/LumvekX509.h"
#include "x509/XmlHandle.h"

namespace {

// Version 0, an empty subject, placeholders for the key, no attributes;
// generation overwrites every placeholder.
const char kTemplate[] =
    "<sequence><sequence><int>00</int><sequence/><sequence><sequence><oid>1.2.840.113549.1.1.1</oid><null/>"
    "</sequence><bits n=\"0\"></bits></sequence><contextSpecific tag=\"0\" constructed=\"1\"/></sequence>"
    "<sequence><oid>1.2.840.113549.1.1.5</oid><null/></sequence><bits n=\"0\"></bits></sequence>";

std::string bytesText(const DataBuffer* d) {
    return d ? std::string(reinterpret_cast<const char*>(d->getData2()), d->getSize()) : std::string();
}

// Accepts a null node, so callers can pass the result of getAsnPart unchecked. The output is
// cleared first, which leaves it empty when the node is not an OID.
bool oidOf(const Asn1* n, StringBuffer& out) {
    out.clear();
    return n && n->isOid() && n->GetOid(out);
}

// The DER of an XML node, decoded; the caller releases it.
Asn1* treeOf(ClsXml& node, LogBase& log) {
    DataBuffer der;
    uint32_t used = 0;
    // The node goes through DER because the Asn1 class gives typed access to OIDs, bit strings and
    // tags that the XML form holds as text. Null means that either the encoding or the decoding
    // failed.
    if (!Der::xml_to_der(node, der, log)) return nullptr;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
}

// Every extnValue of that OID in a SET holding Extensions.
void extensionValues(const Asn1* set, const char* oid, std::vector<DataBuffer>& out) {
    // A null set runs the loop zero times and leaves the output as it was. Matches are appended,
    // so a caller can gather values from several sets into one vector.
    for (int i = 0; set && i < set->numAsnParts(); ++i) {
        const Asn1* exts = set->getAsnPart(i);
        for (int j = 0; exts->isSequence() && j < exts->numAsnParts(); ++j) {
            const Asn1* ext = exts->getAsnPart(j);
            StringBuffer extOid;
            // An Extension is an OID, an optional critical flag and the value, so the value is
            // taken from the end. With the flag there are three parts and the index is 2; without
            // it there are two and the index is 1.
            const Asn1* value = ext->getAsnPart(ext->numAsnParts() - 1);
            if (!ext->isSequence() || !oidOf(ext->getAsnPart(0), extOid) || !extOid.equals(oid) || !value ||
                !value->isUniversal(Asn1::kTagOctetString))
                continue;
            // A constructed OCTET STRING carries no bytes of its own.
            const DataBuffer* bytes = value->contentBytes();
            if (!bytes) continue;
            out.emplace_back();
            out.back().append(*bytes);
        }
    }
}

// One GeneralName as text: addresses in their usual notation, a directory
// name as DN text, an otherName by its value.
std::string generalNameText(const Asn1* gn, LogBase& log) {
    // The forms of a GeneralName are told apart by their context-specific tag number, so a node of
    // another class yields an empty string.
    if (gn->getAsnClass() != Asn1::kContextSpecific) return {};
    const DataBuffer* c = gn->contentBytes();
    // Tag 7 is an IP address, with 4 bytes for IPv4 and 16 for IPv6. Content of another length,
    // say 5 bytes, skips this branch and is returned as plain bytes further down.
    if (!gn->isConstructed() && gn->getAsnTag() == 7 && c && (c->getSize() == 4 || c->getSize() == 16)) {
        char text[64];
        if (lvFormatIpAddress(c->getData2(), c->getSize(), text, sizeof text)) return text;
        return {};
    }
    if (!gn->isConstructed() && gn->getAsnTag() == 8 && c) {
        // Tag 8 is a registered ID. Its implicit tag replaces the usual OID tag, so the content
        // bytes are wrapped in a universal OID node again to let GetOid turn them into dotted
        // form.
        Asn1Owner oid(Asn1::newNode(Asn1::kUniversal, Asn1::kTagOid, false, c->getData2(), c->getSize()));
        StringBuffer dotted;
        return oid && oid->GetOid(dotted) ? dotted.getString() : std::string();
    }
    if (!gn->isConstructed()) return bytesText(c);
    std::string text;
    // A directory name is a CHOICE, which ASN.1 tags explicitly, so the name itself is the first
    // part inside the tag 4 wrapper.
    if (gn->getAsnTag() == 4) DistinguishedName::nameToText(gn->getAsnPart(0), true, false, 0, text, log);
    // An otherName holds a type OID and then a value inside its own explicit wrapper. Part 1 is
    // that wrapper and its part 0 is the value. Constructed names with tags other than 0 and 4
    // leave the text empty.
    if (gn->getAsnTag() == 0 && gn->getAsnPart(1) && gn->getAsnPart(1)->getAsnPart(0))
        DistinguishedName::valueToUtf8(gn->getAsnPart(1)->getAsnPart(0), text);
    return text;
}

// The names of a GeneralNames DER.
bool generalNamesText(const DataBuffer& der, std::vector<std::string>& out, LogBase& log) {
    uint32_t used = 0;
    Asn1Owner names(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    if (!names || !names->isSequence()) return false;
    // A name that has no text form is still pushed, as an empty string, so the output keeps one
    // entry per GeneralName in the original order. Callers decide whether to skip the empty ones.
    for (int i = 0; i < names->numAsnParts(); ++i) out.push_back(generalNameText(names->getAsnPart(i), log));
    return true;
}

}  // namespace

// Returns null when memory runs out or the template does not load. On success m_csr and m_dn are
// both set, so subject fields can be filled in without loading a request first.
ClsCsr* ClsCsr::createNewCls() {
    ClsCsr* c = new (std::nothrow) ClsCsr();
    if (c && !c->initTemplate()) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsCsr::ClsCsr() {
    setClassNumber(kClassNumber);
    m_hashAlgorithm.appendUtf8("SHA256");
    m_mgfHashAlg.appendUtf8("SHA256");
}

ClsCsr::~ClsCsr() { clearCsr(); }

// The name goes first because it was constructed from a node of the tree in m_csr. Pointers are
// reset so that a second call, or the destructor after it, does nothing. The names queued by
// AddSan and the signing settings are left alone.
void ClsCsr::clearCsr() {
    delete m_dn;
    m_dn = nullptr;
    if (m_extensionRequest) m_extensionRequest->deleteSelf();
    m_extensionRequest = nullptr;
    if (m_csr) m_csr->deleteSelf();
    m_csr = nullptr;
}

bool ClsCsr::initTemplate() {
    LogNull log;
    StringBuffer xml(kTemplate);
    return loadCsrXml(xml, log);
}

// Builds the new tree, name and extension copy in local variables and touches the members last. A
// failure at an earlier step therefore leaves the previously held request in place.
bool ClsCsr::loadCsrXml(const StringBuffer& xml, LogBase& log) {
    LogContextExitor ctx(log, "loadCsrXml");
    if (log.m_verboseLogging) log.LogData("csr_xml", xml.getString());
    XmlHandle doc(ClsXml::createNewCls());
    if (!doc || !doc->loadXml(xml, true, log)) return false;
    // Children are found by position: the first child of the request is the part that gets signed,
    // and inside it 0 is the version, 1 the subject, 2 the public key and 3 the attributes. The
    // attributes element has to be there, even if empty, or the load fails.
    XmlHandle cri(doc->getChild(0));
    XmlHandle subject(cri ? cri->getChild(1) : nullptr);
    XmlHandle attrs(cri ? cri->getChild(3) : nullptr);
    if (!doc->tagEquals("sequence") || !cri || !cri->tagEquals("sequence") || !subject ||
        !subject->tagEquals("sequence") || !attrs || !attrs->tagEquals("contextSpecific")) {
        log.LogError("The request has no subject.");
        return false;
    }
    DistinguishedName* dn = new (std::nothrow) DistinguishedName(subject.xml);
    if (!dn || !dn->nameXml()) {
        delete dn;
        return false;
    }
    XmlHandle extensionRequest;
    // The loop ends at the first extensionRequest attribute, since the handle is then set. Later
    // attributes of that type are not looked at.
    for (int i = 0; i < attrs->get_NumChildren() && !extensionRequest; ++i) {
        XmlHandle attr(attrs->getChild(i));
        XmlHandle type(attr ? attr->getChild(0) : nullptr);
        XmlHandle values(attr ? attr->getChild(1) : nullptr);
        // An attribute is an OID followed by a SET of values. Attributes of other types, or
        // without a SET, are passed over without an error.
        if (!type || !type->contentEquals(lvoid::kExtensionRequest) || !values || !values->tagEquals("set")) continue;
        StringBuffer setXml;
        // The SET is copied through XML text into a document of its own, so m_extensionRequest can
        // be replaced or deleted without touching m_csr. The name is not yet a member here, so the
        // error path has to delete it by hand.
        extensionRequest.reset(ClsXml::createNewCls());
        if (!extensionRequest || !values->getXml(false, setXml, log) || !extensionRequest->loadXml(setXml, true, log)) {
            delete dn;
            return false;
        }
        log.LogInfo("Found PKCS9 extensions..");
    }
    // From here on nothing can fail. The old objects are freed before the new ones take their
    // place, and release() stops the handles from freeing what the members now own.
    clearCsr();
    m_csr = doc.release();
    m_dn = dn;
    m_extensionRequest = extensionRequest.release();
    return true;
}

// ---- Subject fields ----

bool ClsCsr::setSubjectField(const char* oid, const char* stringType, const char* value, LogBase& log) {
    if (!m_dn) {
        log.LogError("m_dn is missing.");
        return false;
    }
    return m_dn->setDnField(oid, stringType, value, log);
}

// Looks in the subject name first and falls back to the requested extensions, so one call can
// answer for a subject OID such as the common name or for an extension OID such as 2.5.29.17.
bool ClsCsr::getSubjectField(const char* oid, XString& out, LogBase& log) {
    out.clear();
    if (!m_dn) {
        log.LogError("m_dn is missing.");
        return false;
    }
    StringBuffer value;
    if (m_dn->getDnField(oid, value, log)) return out.appendSbUtf8(value);
    if (!m_extensionRequest) return false;
    log.LogInfo("Did not find the OID in the typical location.  Checking PKCS9 extensions...");
    Asn1Owner set(treeOf(*m_extensionRequest, log));
    std::vector<DataBuffer> values;
    extensionValues(set.get(), oid, values);
    bool found = false;
    std::string joined;
    // The fallback reads each extension value as a list of GeneralNames and skips values that do
    // not parse as one. Names are joined with commas and empty ones dropped: "x", "" and "y" give
    // "x,y". If no text is found, the output stays empty and the result is false.
    for (const DataBuffer& v : values) {
        std::vector<std::string> names;
        if (!generalNamesText(v, names, log)) continue;
        for (const std::string& n : names) {
            if (n.empty()) continue;
            if (!joined.empty()) joined += ',';
            joined += n;
            found = true;
        }
    }
    out.appendUtf8(joined.c_str());
    return found;
}

// Serves the property getters. Unlike getSubjectField it does not search the extensions, and
// because a property has no way to report failure, a missing field simply reads as empty and
// nothing is logged.
void ClsCsr::getField(const char* oid, XString& out) {
    CritSecExitor cs(this);
    LogNull quiet;
    StringBuffer value;
    out.clear();
    if (m_dn && m_dn->getDnField(oid, value, quiet)) out.appendSbUtf8(value);
}

// The result of setSubjectField is dropped because property setters return nothing. A caller that
// needs to know whether the change worked should use SetSubjectField.
void ClsCsr::putField(const char* oid, const char* stringType, XString& value) {
    CritSecExitor cs(this);
    LogNull quiet;
    setSubjectField(oid, stringType, value.getUtf8(), quiet);
}

void ClsCsr::get_CommonName(XString& out) { getField(lvoid::kCommonName, out); }
void ClsCsr::put_CommonName(XString& value) { putField(lvoid::kCommonName, "utf8", value); }
void ClsCsr::get_Company(XString& out) { getField(lvoid::kOrganizationName, out); }
void ClsCsr::put_Company(XString& value) { putField(lvoid::kOrganizationName, "utf8", value); }
void ClsCsr::get_CompanyDivision(XString& out) { getField(lvoid::kOrganizationalUnitName, out); }
void ClsCsr::put_CompanyDivision(XString& value) { putField(lvoid::kOrganizationalUnitName, "utf8", value); }
void ClsCsr::get_Country(XString& out) { getField(lvoid::kCountryName, out); }
// Country is written as a PrintableString, which the X.520 attribute requires, and the email
// address below as an IA5String, as PKCS #9 defines it. The other named fields use UTF-8.
void ClsCsr::put_Country(XString& value) { putField(lvoid::kCountryName, "printable", value); }
void ClsCsr::get_EmailAddress(XString& out) { getField(lvoid::kEmailAddress, out); }
void ClsCsr::put_EmailAddress(XString& value) { putField(lvoid::kEmailAddress, "ia5", value); }
void ClsCsr::get_Locality(XString& out) { getField(lvoid::kLocalityName, out); }
void ClsCsr::put_Locality(XString& value) { putField(lvoid::kLocalityName, "utf8", value); }
void ClsCsr::get_State(XString& out) { getField(lvoid::kStateOrProvinceName, out); }
void ClsCsr::put_State(XString& value) { putField(lvoid::kStateOrProvinceName, "utf8", value); }

void ClsCsr::get_HashAlgorithm(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_hashAlgorithm);
}
void ClsCsr::put_HashAlgorithm(XString& value) {
    CritSecExitor cs(this);
    m_hashAlgorithm.copyFromX(value);
}
void ClsCsr::get_MgfHashAlg(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_mgfHashAlg);
}
void ClsCsr::put_MgfHashAlg(XString& value) {
    CritSecExitor cs(this);
    m_mgfHashAlg.copyFromX(value);
}
bool ClsCsr::get_PssPadding() {
    CritSecExitor cs(this);
    return m_pssPadding;
}
void ClsCsr::put_PssPadding(bool value) {
    CritSecExitor cs(this);
    m_pssPadding = value;
}

// ---- Methods ----

bool ClsCsr::AddSan(XString& sanType, XString& sanValue) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSan");
    StringBuffer kind(sanType.getUtf8());
    // The type is normalised so that " DNS " and "dns" are stored alike, while the value is kept
    // as given. The pair is only queued in m_sans; the request tree does not change here.
    kind.trim2();
    kind.toLowerCase();
    m_sans.emplace_back(kind.getString(), sanValue.getUtf8());
    return true;
}

bool ClsCsr::SetSubjectField(XString& oid, XString& value, XString& asnType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSubjectField");
    const StringBuffer& type = asnType.getUtf8Sb();
    // Matches on part of the name, ignoring case, so both "IA5String" and "ia5" select ia5. A type
    // that matches neither word, including an empty one, falls back to utf8.
    const char* tag = type.containsSubstringNoCase("IA5")         ? "ia5"
                      : type.containsSubstringNoCase("Printable") ? "printable"
                                                                  : "utf8";
    return setSubjectField(oid.getUtf8(), tag, value.getUtf8(), m_log);
}

bool ClsCsr::GetSubjectField(XString& oid, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSubjectField");
    return getSubjectField(oid.getUtf8(), out, m_log);
}

// Encodes the tree as it stands now, without signing it. With no request held, the null test gives
// false before the encoder runs.
bool ClsCsr::getCsrDer(DataBuffer& out, LogBase& log) { return m_csr && Der::xml_to_der(*m_csr, out, log); }

bool ClsCsr::GenCsrBd(ClsPrivateKey& privKey, ClsBinData& out) {
    CritSecExitor cs(this);
    if (!m_csr) return false;
    LogContextExitor ctx(*this, "GenCsrBd");
    // The output object is shared with its own users, so it is locked as well, after this object's
    // lock. Its buffer is emptied before signing, so old bytes cannot be taken for the new
    // request.
    CritSecExitor outLock(&out);
    out.m_data.clear();
    DataBuffer der;
    // The && chain fixes the order: signing fills the key, attributes and signature into m_csr,
    // and the DER is taken afterwards. Swapping the two would export the request as it was before
    // signing.
    const bool ok = signCsrXml(privKey, m_log) && getCsrDer(der, m_log) && out.m_data.append(der);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsr::GenCsrPem(ClsPrivateKey& privKey, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!m_csr) return false;
    LogContextExitor ctx(*this, "GenCsrPem");
    DataBuffer der;
    StringBuffer b64, pem("-----BEGIN CERTIFICATE REQUEST-----\r\n");
    bool ok = signCsrXml(privKey, m_log) && getCsrDer(der, m_log) &&
              ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), b64);
    // The base64 was produced without line breaks and is cut here into PEM lines of 64 characters.
    // For 100 characters, the first pass writes 64 and the second the remaining 36. A failed
    // append ends the loop through ok.
    for (unsigned at = 0; ok && at < b64.getSize(); at += 64) {
        const unsigned n = b64.getSize() - at < 64 ? b64.getSize() - at : 64;
        ok = pem.appendN(b64.getString() + at, n) && pem.append("\r\n");
    }
    ok = ok && pem.append("-----END CERTIFICATE REQUEST-----\r\n") && out.appendSbUtf8(pem);
    logSuccessFailure(ok);
    return ok;
}

// Converts the DER to the same XML form as the template and hands it to loadCsrXml. A failure in
// either step leaves the current request unchanged.
bool ClsCsr::loadCsrDer(const DataBuffer& der, LogBase& log) {
    StringBuffer xml;
    if (!Der::der_to_xml(der, false, true, xml, nullptr, log)) {
        log.LogError("Failed to decode DER.");
        return false;
    }
    if (!loadCsrXml(xml, log)) {
        log.LogError("Failed to load CSR XML");
        if (log.m_verboseLogging) log.LogData("xml", xml.getString());
        return false;
    }
    return true;
}

bool ClsCsr::LoadCsrPem(XString& pem) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadCsrPem");
    LogContextExitor inner(m_log, "loadCsrPem");
    std::vector<PemBlock> blocks;
    const StringBuffer& text = pem.getUtf8Sb();
    bool ok = PemBlock::parseAll(text.getString(), text.getSize(), blocks, m_log);
    if (!ok) {
        m_log.LogError("Failed to load PEM.");
    } else {
        const PemBlock* csr = nullptr;
        // The first block with either label wins and later ones are ignored. NEW CERTIFICATE
        // REQUEST is an older label for the same content. The pointer refers into blocks, which
        // must therefore not change until the DER has been loaded.
        for (const PemBlock& b : blocks)
            if (!csr && (b.m_label.equals("CERTIFICATE REQUEST") || b.m_label.equals("NEW CERTIFICATE REQUEST")))
                csr = &b;
        ok = csr != nullptr;
        if (!ok)
            m_log.LogError("Failed to get CSR base64");
        else
            ok = loadCsrDer(csr->m_der, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsr::GetSans(ClsStringTable& out) {
    // Reads the attributes from m_csr, not from m_extensionRequest. Names queued with AddSan or
    // set through SetExtensionRequest therefore show up after they have been written into the
    // tree, not before.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSans");
    bool ok = false;
    if (!m_csr) {
        m_log.LogError("No CSR is loaded.");
    } else {
        XmlHandle cri(m_csr->getChild(0));
        XmlHandle attrsXml(cri ? cri->getChild(3) : nullptr);
        Asn1Owner attrs(attrsXml ? treeOf(*attrsXml.xml, m_log) : nullptr);
        std::vector<DataBuffer> values;
        // Values are gathered across all extensionRequest attributes, but the list below is filled
        // from the first value found.
        for (int i = 0; attrs && attrs->isConstructed() && i < attrs->numAsnParts(); ++i) {
            const Asn1* attr = attrs->getAsnPart(i);
            StringBuffer oid;
            if (oidOf(attr->getAsnPart(0), oid) && oid.equals(lvoid::kExtensionRequest))
                extensionValues(attr->getAsnPart(1), lvoid::kSubjectAltName, values);
        }
        std::vector<std::string> names;
        if (values.empty()) {
            m_log.LogError("This CSR has no 2.5.29.17 Subject Alternative Name extension.");
        } else if (!generalNamesText(values[0], names, m_log)) {
            m_log.LogError("Invalid SAN DER");
        } else {
            ok = true;
            // Rows are added to what the table already holds. Once an append fails, ok stops the
            // remaining ones, and the rows added so far stay.
            for (const std::string& n : names) ok = ok && out.appendUtf8(n.c_str(), m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// Gives the caller a copy made through XML text, so changes to it do not reach m_extensionRequest
// until they are passed to SetExtensionRequest.
bool ClsCsr::GetExtensionRequest(ClsXml& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetExtensionRequest");
    out.Clear();
    if (!m_extensionRequest) {
        m_log.LogInfo("CSR has no extensionRequest.");
        logSuccessFailure(false);
        return false;
    }
    StringBuffer xml;
    if (!m_extensionRequest->getXml(false, xml, m_log) || !out.loadXml(xml, true, m_log)) {
        m_log.LogError("Failed to load extensionRequest XML");
        logSuccessFailure(false);
        return false;
    }
    // Each extension's value shown as its decoded tree.
    XmlHandle exts(out.getChild(0));
    // The copy's root is the SET, its first child the list of extensions, and each child of that
    // list is one extension.
    for (int i = 0; exts && i < exts->get_NumChildren(); ++i) {
        XmlHandle ext(exts->getChild(i));
        XmlHandle octets(ext ? ext->findChild("octets") : nullptr);
        StringBuffer b64, valueXml;
        DataBuffer der;
        // An extension value that is not decodable DER is no error for this call. It keeps its
        // base64 octets element, and the quiet log keeps the failed attempt out of the caller's
        // log.
        LogNull quiet;
        XmlHandle value(ClsXml::createNewCls());
        if (!octets || !octets->getContentSb(b64) ||
            !ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), der) ||
            !Der::der_to_xml(der, true, true, valueXml, nullptr, quiet) || !value ||
            !value->loadXml(valueXml, true, quiet))
            continue;
        // The base64 text is replaced by the decoded tree under an asnOctets tag.
        // SetExtensionRequest runs encodeXmlAsnOctets over such input, so the expanded form can be
        // edited and passed back.
        octets->put_ContentUtf8("");
        octets->put_TagUtf8("asnOctets");
        octets->addChildTree(-1, *value.xml, quiet);
    }
    logSuccessFailure(true);
    return true;
}

// Drops the old extensions before looking at the new ones, so a failed call leaves the object with
// none. The attributes in m_csr are not touched here.
bool ClsCsr::SetExtensionRequest(ClsXml& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetExtensionRequest");
    if (m_extensionRequest) m_extensionRequest->deleteSelf();
    m_extensionRequest = nullptr;
    StringBuffer text;
    XmlHandle copy(ClsXml::createNewCls());
    // Works on a copy because the octets are encoded in place, and the caller's document must stay
    // as it was. The root has to be the SET itself, not the whole attribute or the bare list of
    // extensions.
    bool ok = copy && xml.getXml(false, text, m_log) && copy->loadXml(text, true, m_log) && copy->tagEquals("set");
    if (!ok) {
        m_log.LogError("Failed to load extensionRequest XML");
    } else if (!Der::encodeXmlAsnOctets(*copy.xml, m_log)) {
        m_log.LogError("Failed to encode asnOctets");
        ok = false;
    } else {
        m_extensionRequest = copy.release();
    }
    logSuccessFailure(ok);
    return ok;
}

// Clears the three outputs first, so values from an earlier call do not survive a failure. The
// algorithm OID may already be filled in when the bits turn out to be missing, so callers must go
// by the return value.
bool ClsCsr::getSubjectPublicKey(StringBuffer& keyOid, StringBuffer& curveOid, StringBuffer& keyBitsHex, LogBase& log) {
    LogContextExitor ctx(log, "getSubjectPublicKey");
    keyOid.clear();
    curveOid.clear();
    keyBitsHex.clear();
    if (!m_csr) {
        log.LogError("No CSR is loaded.");
        return false;
    }
    XmlHandle cri(m_csr->getChild(0));
    XmlHandle spkiXml(cri ? cri->getChild(2) : nullptr);
    Asn1Owner spki(spkiXml ? treeOf(*spkiXml.xml, log) : nullptr);
    const Asn1* alg = spki ? spki->getAsnPart(0) : nullptr;
    DataBuffer bits;
    if (!alg || !oidOf(alg->getAsnPart(0), keyOid) || !spki->getAsnPart(1) ||
        !spki->getAsnPart(1)->getBitString(bits) || bits.empty()) {
        log.LogError("Failed to get the public key bits.");
        return false;
    }
    // For an EC key the algorithm's second part names the curve. If it holds something other than
    // an OID, curveOid stays empty and the call still succeeds.
    if (keyOid.equals(lvoid::kEcPublicKey)) oidOf(alg->getAsnPart(1), curveOid);
    bits.toHexString(keyBitsHex);
    return true;
}

bool ClsCsr::GetPublicKey(ClsPublicKey& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPublicKey");
    StringBuffer keyOid, curveOid, bits;
    // This call also checks that a request is loaded, which is why m_csr is used below without
    // another test.
    if (!getSubjectPublicKey(keyOid, curveOid, bits, m_log)) return false;
    m_log.LogData("key_type_oid", keyOid.getString());
    if (curveOid.getSize()) m_log.LogData("curve_oid", curveOid.getString());
    // RSA, EC and Ed25519 keys load from the SubjectPublicKeyInfo itself.
    XmlHandle cri(m_csr->getChild(0));
    XmlHandle spki(cri ? cri->getChild(2) : nullptr);
    DataBuffer der;
    const bool known =
        keyOid.equals(lvoid::kRsaEncryption) || keyOid.equals(lvoid::kEcPublicKey) || keyOid.equals(lvoid::kEd25519);
    if (!known || !spki || !Der::xml_to_der(*spki.xml, der, m_log) || !out.loadAnyDer(der, m_log)) {
        m_log.LogError("Failed to load DER.");
        return false;
    }
    return true;
}

// Checks the signature with the public key carried in the request itself. Success shows that the
// signer held the matching private key; it says nothing about whether the subject name is true.
bool ClsCsr::verifyCsr(LogBase& log) {
    LogContextExitor ctx(log, "verifyCsr");
    if (!m_csr) {
        log.LogError("No CSR has been loaded.");
        return false;
    }
    if (m_csr->get_NumChildren() < 3) {
        log.LogError("Invalid CSR ASN.1. Must have 3 SEQUENCE children.");
        return false;
    }
    // The signed bytes are encoded again from the tree rather than kept from the loaded input. The
    // signature can match only if that yields the exact bytes that were signed, so editing the
    // tree after signing makes verification fail.
    Asn1Owner csr(treeOf(*m_csr, log));
    const Asn1* cri = csr ? csr->getAsnPart(0) : nullptr;
    const Asn1* alg = csr ? csr->getAsnPart(1) : nullptr;
    const Asn1* sigNode = csr ? csr->getAsnPart(2) : nullptr;
    DataBuffer tbs, algDer, sig, spki;
    if (!cri || !cri->EncodeToDer(tbs, false, log)) {
        log.LogError("Failed to get DER to sign.");
        return false;
    }
    StringBuffer sigOid, keyOid;
    if (!alg || !oidOf(alg->getAsnPart(0), sigOid) || !alg->EncodeToDer(algDer, false, log)) {
        log.LogError("Invalid CSR.  No signatureAlgorithm OID found.");
        return false;
    }
    log.LogData("signatureAlgorithmOid", sigOid.getString());
    const Asn1* spkiNode = cri->getAsnPart(2);
    if (!spkiNode || !spkiNode->getAsnPart(0) || !oidOf(spkiNode->getAsnPart(0)->getAsnPart(0), keyOid) ||
        !spkiNode->EncodeToDer(spki, false, log) || !sigNode || !sigNode->getBitString(sig)) {
        log.LogError("Invalid CSR. No public key bits found.");
        return false;
    }
    // The prefix covers the whole PKCS #1 family, so a key marked 1.2.840.113549.1.1.1 (plain RSA)
    // and one marked with .10 (RSA-PSS) both count as RSA. The name is used for the log text and
    // to refuse other key types; it is not passed to the verifier.
    const char* kind = keyOid.beginsWith("1.2.840.113549.1.1.") ? "RSA"
                       : keyOid.equals(lvoid::kEcPublicKey)     ? "ECDSA"
                       : keyOid.equals(lvoid::kEd25519)         ? "Ed25519"
                       : keyOid.equals(lvoid::kDsa)             ? "DSA"
                                                                : nullptr;
    if (!kind) {
        log.LogError("Public key is not RSA, ECDSA, Ed25519 or DSA.");
        return false;
    }
    StringBuffer msg(kind);
    // The whole algorithm structure is passed, not just its OID, because RSA-PSS keeps its hash,
    // mask function and salt length in the parameters.
    if (!LumvekX509::verifySignedBytes(tbs, algDer, sig, spki, false, log)) {
        msg.append(" signature does not match.");
        log.LogError(msg.getString());
        return false;
    }
    msg.append(" signature verified.");
    log.LogInfo(msg.getString());
    return true;
}

bool ClsCsr::VerifyCsr() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyCsr");
    const bool ok = verifyCsr(m_log);
    logSuccessFailure(ok);
    return ok;
}
