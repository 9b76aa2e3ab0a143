// X.500 Names as text and back.
//
// DN text: "name=value" per RDN joined by ", " (or "," with the
// DN_NoSpaceAfterComma keyword or style 22), a value holding a comma in
// double quotes. Only the first AttributeTypeAndValue of a multi-valued RDN
// is written. The DN style (0, 1, 2, 3, 4, 5 or 22; others act as 0)
// changes the names and value forms of e-mail, organizationIdentifier,
// serialNumber, title and unnamed attributes; the hex form is "#" and the
// lower-case hex of the whole value element's DER. Keywords read from the
// log's UncommonOptions: DN_Lowercase, DN_NoSpaceAfterComma, OrgID_OID_Hex.
#pragma once

#include <string>

class Asn1;
class ClsXml;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;

class DistinguishedName {
public:
    // ---- One Name as an ASN.1-as-XML tree (DistinguishedNameXml.cpp) ----
    // A Name of its own, empty.
    DistinguishedName();
    // The Name at xml's current node (a SEQUENCE of RDNs) inside a larger
    // document, through a handle of its own; null makes an empty Name.
    explicit DistinguishedName(ClsXml* xml);
    virtual ~DistinguishedName();
    DistinguishedName(const DistinguishedName&) = delete;
    DistinguishedName& operator=(const DistinguishedName&) = delete;

    // Replaces the Name by the decoded DER; a failure leaves it empty.
    bool loadDnDer(const DataBuffer& der, LogBase& log);
    bool toDnXml(StringBuffer& out, LogBase& log);
    // Appends the DN text (names, style 0) of the first kMaxRdns RDNs.
    void toDnString(XString& out, LogBase& log);
    // A new handle (the caller releases it) on the value of the first
    // attribute of that OID, or null.
    ClsXml* getDnFieldXml(const char* oid, LogBase& log);
    bool getDnField(const char* oid, StringBuffer& out, LogBase& log);
    // Sets the attribute's value and string type (typeTag: the element
    // name, "utf8" when null) in place, or appends a new RDN for it; a value
    // that trims to nothing removes the attribute's RDN.
    bool setDnField(const char* oid, const char* typeTag, const char* value, LogBase& log);
    // Removes the RDN holding the attribute; true when there is none.
    bool removeDnField(const char* oid, LogBase& log);
    // The handle on the Name (borrowed).
    ClsXml* nameXml() const { return m_xml; }

    // ---- DN text (DistinguishedName.cpp) ----
    // The text of one AttributeTypeAndValue's value as UTF-8 (BMPString and
    // UniversalString converted, T61String read as Latin-1).
    static bool valueToUtf8(const Asn1* value, std::string& out);

    // Appends one RDN (a SET node) to DN text; false for a malformed RDN,
    // which adds nothing.
    static bool appendToDN(const Asn1* rdn, bool withNames, int dnStyle, std::string& out, LogBase& log);
    // The whole Name (a SEQUENCE of RDNs), first to last or reversed; at most
    // kMaxRdns RDNs are written.
    static bool nameToText(const Asn1* name, bool withNames, bool reverse, int dnStyle, std::string& out, LogBase& log);
    // One RDN as a JSON member "name":"value", preceded by "," when index > 0.
    static bool appendToDnJson(const Asn1* rdn, int index, int dnStyle, StringBuffer& out, LogBase& log);

    // A Name from DN text (components in text order); the caller releases
    // the node. Unknown attribute names are logged and skipped.
    static Asn1* stringToAsn(const char* dnText, LogBase& log);
    static bool stringToDer(const char* dnText, DataBuffer& out, LogBase& log);
    // The value of the first component with that attribute name (exact).
    static bool getDnPart(const char* dnText, const char* name, StringBuffer& out);
    // "CN=..,O=..,OU=..,L=..,ST=..,C=.." of the components present.
    static bool toLvCanonHashKey(const char* dnText, StringBuffer& out, LogBase& log);
    // The text with the first occurrence of each attribute tag removed.
    static void removeDnTags(XString& dnText, XString& out);

    // A key under which Names that RFC 5280 section 7.1 takes as equal
    // compare equal: per RDN and attribute, the type and the value with
    // ASCII case folded and white space trimmed and collapsed.
    static bool normalizedKey(const Asn1* name, std::string& out);

    static constexpr int kMaxRdns = 101;

private:
    ClsXml* m_xml;
};
