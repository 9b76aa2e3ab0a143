// A Name held as its ASN.1-as-XML tree, edited attribute by attribute: the
// form a certificate request builds its subject in.
#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "x509/DistinguishedName.h"
#include "x509/XmlHandle.h"
#include "xml/ClsXml.h"

namespace {

// Makes a tree whose root is a lone "sequence" element, the form of a Name without RDNs. It can
// return null, which is why the methods below test m_xml.
ClsXml* freshName() {
    ClsXml* x = ClsXml::createNewCls();
    if (x && !x->put_TagUtf8("sequence")) {
        x->deleteSelf();
        return nullptr;
    }
    return x;
}

}  // namespace

DistinguishedName::DistinguishedName() : m_xml(freshName()) {}

// GetSelf supplies the handle that the destructor gives back with deleteSelf, so the caller's own
// handle stays usable. Edits made here act on the larger document's tree.
DistinguishedName::DistinguishedName(ClsXml* xml) : m_xml(xml ? xml->GetSelf() : freshName()) {}

DistinguishedName::~DistinguishedName() {
    if (m_xml) m_xml->deleteSelf();
}

bool DistinguishedName::loadDnDer(const DataBuffer& der, LogBase& log) {
    StringBuffer xml;
    const bool ok = Der::der_to_xml(der, false, true, xml, nullptr, log);
    XmlHandle doc(ClsXml::createNewCls());
    if (!doc.xml) return false;
    if (!ok || !doc.xml->loadXml(xml, true, log)) {
        if (m_xml) m_xml->deleteSelf();
        m_xml = freshName();
        return false;
    }
    // The old handle is given up only once the new document has parsed. release() then moves the
    // new one into m_xml, so that doc's destructor does not delete it as well.
    if (m_xml) m_xml->deleteSelf();
    m_xml = doc.release();
    return true;
}

bool DistinguishedName::toDnXml(StringBuffer& out, LogBase& log) { return m_xml && m_xml->getXml(false, out, log); }

void DistinguishedName::toDnString(XString& out, LogBase& log) {
    LogContextExitor ctx(log, "toDnString");
    DataBuffer der;
    uint32_t used = 0;
    // The tree goes through DER so that nameToText can format it by the same rules as a
    // certificate's names. A Name without RDNs is reported as an error and adds nothing.
    if (!m_xml || m_xml->get_NumChildren() == 0 || !Der::xml_to_der(*m_xml, der, log)) {
        log.LogError("Nothing in DistinguishedName");
        return;
    }
    Asn1Owner name(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    std::string text;
    if (name && nameToText(name.get(), true, false, 0, text, log)) {
        // The text is added to what out already holds, with a separator only when both sides have
        // content.
        if (!text.empty() && !out.isEmpty()) out.appendUtf8(", ");
        out.appendUtf8(text.c_str());
    }
}

// Elements with an unexpected tag are passed over. The search ends at the first attribute with
// this OID, even if its value element is missing: that case is logged and gives null, as when
// nothing matches.
ClsXml* DistinguishedName::getDnFieldXml(const char* oid, LogBase& log) {
    if (!m_xml || !oid) return nullptr;
    if (log.m_verboseLogging) {
        StringBuffer xml;
        if (m_xml->getXml(false, xml, log)) log.LogData("dnXml", xml.getString());
    }
    for (int r = 0; r < m_xml->get_NumChildren(); ++r) {
        XmlHandle rdn(m_xml->getChild(r));
        if (!rdn.xml || !rdn.xml->tagEquals("set")) continue;
        for (int a = 0; a < rdn.xml->get_NumChildren(); ++a) {
            XmlHandle atv(rdn.xml->getChild(a));
            if (!atv.xml || !atv.xml->tagEquals("sequence")) continue;
            XmlHandle type(atv.xml->getChild(0));
            if (!type.xml || !type.xml->tagEquals("oid") || !type.xml->contentEquals(oid)) continue;
            if (log.m_verboseLogging) log.LogInfo("Found oid.");
            ClsXml* value = atv.xml->getChild(1);
            if (!value) log.LogError("OID does not have a sibling.");
            return value;
        }
    }
    return nullptr;
}

bool DistinguishedName::getDnField(const char* oid, StringBuffer& out, LogBase& log) {
    out.clear();
    XmlHandle value(getDnFieldXml(oid, log));
    if (!value.xml) return false;
    // Through DER, so that BMPString and the other universal forms read as
    // the certificate queries read them.
    DataBuffer der;
    uint32_t used = 0;
    std::string text;
    if (Der::xml_to_der(*value.xml, der, log)) {
        Asn1Owner v(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
        if (v && valueToUtf8(v.get(), text)) return out.append(text.c_str());
    }
    // Reached when the element does not encode, decode or read as text; the element's raw content
    // is returned instead.
    return value.xml->getContentSb(out);
}

bool DistinguishedName::setDnField(const char* oid, const char* typeTag, const char* value, LogBase& log) {
    if (!oid) {
        log.LogError("NULL oid.");
        return false;
    }
    StringBuffer trimmed(value ? value : "");
    trimmed.trim2();
    // Trimming only decides between setting and removing; what gets stored below is the value as
    // given. A null value also ends here, so value is not null from this point on.
    if (trimmed.getSize() == 0) return removeDnField(oid, log);
    const char* tag = typeTag && *typeTag ? typeTag : "utf8";
    XmlHandle existing(getDnFieldXml(oid, log));
    if (existing.xml) return existing.xml->put_TagUtf8(tag) && existing.xml->put_ContentUtf8(value);
    if (!m_xml) return false;
    // Builds set, sequence, then oid and value. The oid must be appended first, because
    // getDnFieldXml looks for it at child 0 and for the value at child 1.
    XmlHandle set(m_xml->newChild("set", "", &log));
    XmlHandle atv(set.xml ? set.xml->newChild("sequence", "", &log) : nullptr);
    return atv.xml && atv.xml->appendNewChild2("oid", oid) && atv.xml->appendNewChild2(tag, value);
}

bool DistinguishedName::removeDnField(const char* oid, LogBase& log) {
    XmlHandle value(getDnFieldXml(oid, log));
    if (!value.xml) return true;
    // Climbs from the value to its sequence and then its set, checking each tag, so that a tree of
    // another shape is reported and left uncut.
    XmlHandle atv(value.xml->GetParent());
    if (!atv.xml || !atv.xml->tagEquals("sequence")) {
        log.LogError("Expected sequence when removing DN field.");
        return false;
    }
    XmlHandle set(atv.xml->GetParent());
    if (!set.xml || !set.xml->tagEquals("set")) {
        log.LogError("Expected set when removing DN field.");
        return false;
    }
    // The whole set goes, along with any other attributes that share this RDN.
    set.xml->RemoveFromTree();
    return true;
}
