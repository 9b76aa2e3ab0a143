// XML descriptions of a certificate: the summary record the certificate
// vault stores, and the subject alternative names document.
#include <string>

#include "core/ExtPtrArrayRc.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "x509/DistinguishedName.h"
#include "x509/LumvekX509.h"
#include "x509/XmlHandle.h"
#include "xml/ClsXml.h"

namespace {

std::string textOf(const DataBuffer* d) {
    return std::string(reinterpret_cast<const char*>(d->getData2()), d->getSize());
}

// A tag number means nothing without its class: context-specific [2] and the universal INTEGER
// share the number 2, so both are compared. A null n gives false.
bool isContext(const Asn1* n, uint32_t tag) {
    return n && n->getAsnClass() == Asn1::kContextSpecific && n->getAsnTag() == tag;
}

// The value of an otherName: [0] EXPLICIT holding a string (or the bytes of
// an OCTET STRING taken as text).
std::string otherNameValue(const Asn1* explicitValue) {
    const Asn1* v = explicitValue ? explicitValue->getAsnPart(0) : nullptr;
    if (!v || v->isConstructed()) return {};
    std::string out;
    if (v->isUniversal(Asn1::kTagOctetString)) return textOf(v->contentBytes());
    if (v->isUniversal(Asn1::kTagUtf8String) || v->isUniversal(Asn1::kTagIa5String) ||
        v->isUniversal(Asn1::kTagPrintableString))
        DistinguishedName::valueToUtf8(v, out);
    return out;
}

}  // namespace

// Builds the document in a handle of its own and writes out only at the end, so a failure before
// then leaves out untouched. Entries of a kind not handled here are skipped; a child that can't be
// created fails the call.
bool LumvekX509::generalNamesXml(const Asn1* names, XString& out, LogBase& log) {
    LogContextExitor ctx(log, "generalizedNames");
    XmlHandle doc(ClsXml::createNewCls());
    if (!doc.xml || !doc.xml->put_TagUtf8("SubjectAltName") || !names || !names->isSequence()) return false;
    for (int i = 0; i < names->numAsnParts(); ++i) {
        const Asn1* gn = names->getAsnPart(i);
        if (gn->getAsnClass() != Asn1::kContextSpecific) continue;
        const uint32_t tag = gn->getAsnTag();
        // An otherName is an implicitly tagged SEQUENCE, so [0] itself holds two parts: the type
        // OID and the value wrapped in another [0]. A value without that wrapper still gives a
        // name element, with empty text.
        if (tag == 0 && gn->isConstructed()) {
            StringBuffer oid;
            const Asn1* type = gn->getAsnPart(0);
            if (!type || !type->isOid() || !type->GetOid(oid)) continue;
            const Asn1* value = gn->getAsnPart(1);
            XmlHandle child(doc.xml->newChild("name", isContext(value, 0) ? otherNameValue(value).c_str() : "", &log));
            if (!child.xml || !child.xml->addAttribute("type", "oid", false) ||
                !child.xml->addAttribute("oid", oid.getString(), false))
                return false;
        } else if (tag == 4 && gn->isConstructed() && gn->numAsnParts() == 1) {
            // A Name is a CHOICE, which can't be tagged implicitly, so [4] wraps the complete Name
            // as its single part.
            const Asn1* name = gn->getAsnPart(0);
            XmlHandle dir(doc.xml->newChild("directoryName", "", &log));
            if (!dir.xml) return false;
            for (int r = 0; name->isSequence() && r < name->numAsnParts(); ++r) {
                const Asn1* rdn = name->getAsnPart(r);
                const Asn1* atv = rdn->isSet() ? rdn->getAsnPart(0) : nullptr;
                StringBuffer oid;
                std::string value;
                if (!atv || !atv->isSequence() || !atv->getAsnPart(0) || !atv->getAsnPart(0)->isOid() ||
                    !atv->getAsnPart(0)->GetOid(oid) || !DistinguishedName::valueToUtf8(atv->getAsnPart(1), value) ||
                    value.empty())
                    continue;
                if (!dir.xml->appendNewChild2(oid.getString(), value.c_str())) return false;
            }
        } else if (!gn->isConstructed() && (tag == 1 || tag == 2 || tag == 6)) {
            // These three kinds are implicitly tagged IA5Strings, so the content bytes are the
            // text itself, with no inner node to decode.
            const char* element = tag == 1 ? "rfc822Name" : tag == 2 ? "dnsName" : "uniformResourceIdentifier";
            if (!doc.xml->appendNewChild2(element, textOf(gn->contentBytes()).c_str())) return false;
        }
    }
    out.clear();
    return doc.xml->GetXml(out);
}

// Fetches the extension's DER, decodes it and hands the tree to generalNamesXml. Since out is
// cleared first, it is empty when the extension is absent or doesn't decode.
bool LumvekX509::getSubjectAlternativeNameXml(XString& out, LogBase& log) {
    LogContextExitor ctx(log, "getSubjectAlternativeNameXml");
    out.clear();
    DataBuffer der;
    if (!getExtensionDerDataByOid(lvoid::kSubjectAltName, der, log) || der.empty()) {
        log.LogInfo("Cert has no 2.5.29.17 extension.");
        return false;
    }
    uint32_t used = 0;
    Asn1Owner names(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    return names && generalNamesXml(names.get(), out, log);
}

// Appends the record to node piece by piece, so a false result can leave node partly filled. The
// object's lock is held throughout, so that all parts describe the same certificate.
bool LumvekX509::toXmlInfo(ClsXml& node, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "x509ToXmlInfo");
    LogNull quiet(log);
    static const struct {
        const char* tag;
        const char* oid;
    } kParts[] = {
        {"CN", lvoid::kCommonName}, {"O", lvoid::kOrganizationName},    {"OU", lvoid::kOrganizationalUnitName},
        {"C", lvoid::kCountryName}, {"S", lvoid::kStateOrProvinceName}, {"L", lvoid::kLocalityName}};
    // The subject pass runs first, then the issuer pass, and both write the same children in the
    // same order. Nothing is tested before the appends, so a part the name lacks still gets its
    // element.
    for (bool subject : {true, false}) {
        XmlHandle name(node.newChild(subject ? "subject" : "issuer", "", &log));
        if (!name.xml) return false;
        XString serial;
        if (subject)
            get_SubjectSerial(serial, quiet);
        else
            nameValue(false, lvoid::kSerialNumber, serial);
        name.xml->appendNewChild2("Serial", serial.getUtf8());
        for (const auto& p : kParts) {
            XString v;
            nameValue(subject, p.oid, v);
            name.xml->appendNewChild2(p.tag, v.getUtf8());
        }
    }
    StringBuffer ski;
    // Unlike the name parts, this element is left out when there is no identifier.
    if (getSubjectKeyIdentifier(ski, quiet)) node.appendNewChild2("subjectKeyIdentifier", ski.getString());

    // Only the key tree reports through ok: when it fails, the signature, dates and DER are still
    // added and the call returns false at the end.
    bool ok = true;
    {
        XmlHandle key(node.newChild("publicKey", "", &log));
        if (!key.xml) return false;
        XString alg;
        get_PublicKeyAlgorithm(alg, quiet);
        key.xml->appendNewChild2("alg", alg.getUtf8());
        DataBuffer spki;
        StringBuffer xml;
        XmlHandle tree(ClsXml::createNewCls());
        // The key goes from SPKI DER to XML text, is parsed into a separate tree, and is then
        // attached under publicKey; the chain stops at the first failing step.
        ok = getSpkiDer(spki, log) && Der::der_to_xml(spki, false, true, xml, nullptr, log) && tree.xml &&
             tree.xml->loadXml(xml, true, log) && key.xml->addChildTree(-1, *tree.xml, log);
    }
    {
        XmlHandle sig(node.newChild("signature", "", &log));
        XString alg;
        DataBuffer value;
        StringBuffer b64;
        get_SignatureAlgorithm(alg, quiet);
        get_SignatureValue(value, quiet);
        if (!value.encodeDB("base64", b64)) return false;
        if (sig.xml) {
            sig.xml->appendNewChild2("algOid", alg.getUtf8());
            sig.xml->appendNewChild2("sigBase64", b64.getString());
        }
    }
    for (bool from : {true, false}) {
        LumvekSysTime t;
        StringBuffer text;
        // A date that can't be read leaves text empty, and its element is still written.
        if (get_Valid_To_or_From_UTC(from, t, quiet)) _lvDateParser::generateDateRFC822(t, text);
        node.appendNewChild2(from ? "validFromUTC" : "validToUTC", text.getString());
    }
    XString version, emails;
    get_Version(version, quiet);
    node.appendNewChild2("certVersion", version.getUtf8());
    if (getRfc822Name(emails, quiet)) node.appendNewChild2("rfc822Name", emails.getUtf8());
    XmlHandle der(node.newChild("compressedDer", "", &log));
    if (!der.xml || !der.xml->setBinaryContent(m_certDer, true, false, nullptr, log)) return false;
    return ok;
}

// Expects one wrapper element per certificate, with the certificate's XML as its first child.
// Stops at the first bad entry, and certificates appended before it stay in out. A node with no
// children succeeds.
bool LumvekX509::loadX509_fromXml(ClsXml* node, ExtPtrArrayRc& out, LogBase& log) {
    LogContextExitor ctx(log, "loadX509_fromXml");
    if (!node) return false;
    const int n = node->get_NumChildren();
    if (log.m_verboseLogging) log.LogDataLong("numCerts", n);
    for (int i = 0; i < n; ++i) {
        if (log.m_verboseLogging) log.LogInfo("Loading PKCS7 (p7b) certificate...");
        XmlHandle child(node->getChild(i));
        XmlHandle cert(child.xml ? child.xml->getChild(0) : nullptr);
        DataBuffer der;
        if (!cert.xml || !Der::xml_to_der(*cert.xml, der, log)) {
            log.LogError("Failed to get the DER of a certificate.");
            return false;
        }
        LumvekX509* x = createNewX509();
        if (!x) return false;
        // This reference is held while loading, so the failure paths let go of the object by
        // dropping it. After a successful append it isn't dropped here, because out then holds it.
        x->incRefCount();
        if (!x->loadX509Der(der, log)) {
            x->decRefCount();
            return false;
        }
        if (log.m_verboseLogging) {
            XString dn;
            x->getDN(true, true, dn, log, kDnStyleDefault);
            log.LogDataX("xDn", dn);
        }
        if (!out.appendRefCounted(x)) {
            x->decRefCount();
            return false;
        }
    }
    return true;
}

// Parses the text from getXml and serializes it again, so nothing is written unless that text
// loads as XML.
bool LumvekX509::saveXml(XString& path, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "saveXml");
    XString text;
    if (!getXml(text, log)) return false;
    XmlHandle doc(ClsXml::createNewCls());
    StringBuffer xml(text.getUtf8()), bytes;
    if (!doc.xml || !doc.xml->loadXml(xml, true, log) || !doc.xml->getXml(false, bytes, log)) return false;
    return FileSys::writeFileUtf8(path.getUtf8(), bytes.getString(), bytes.getSize(), log);
}
