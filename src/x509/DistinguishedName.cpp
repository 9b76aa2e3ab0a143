/*
 * Turns X.500 Names into DN text, JSON members and comparison keys, and parses DN text back into
 * ASN.1. For output, each RDN passes through firstAttribute for its OID and value node,
 * attributeName for the label and valueText for the text, after which the DN or JSON writer adds
 * separators and quoting. For input, splitDn cuts the text into components, which stringToAsn and
 * getDnPart consume. No state is kept between calls: results depend on the arguments and, for DN
 * text, on the option string of the log passed in.
 */
#include "x509/DistinguishedName.h"

#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "pubkey/Asn1.h"
#include "text/lvUtf.h"

namespace {

// The lower spelling is used for DN text under DN_Lowercase. Some rows repeat the normal spelling
// there, so DC and PostalCode, for example, look the same with or without the option.
struct NamedAttr {
    const char* oid;
    const char* name;
    const char* lower;
};

// Attribute names that do not depend on the DN style.
const NamedAttr kNames[] = {
    {lvoid::kCommonName, "CN", "cn"},
    {lvoid::kOrganizationalUnitName, "OU", "ou"},
    {lvoid::kOrganizationName, "O", "o"},
    {lvoid::kLocalityName, "L", "l"},
    {lvoid::kStateOrProvinceName, "ST", "st"},
    {lvoid::kStreetAddress, "STREET", "street"},
    {lvoid::kCountryName, "C", "c"},
    {lvoid::kPostalCode, "PostalCode", "PostalCode"},
    {lvoid::kSurname, "SN", "sn"},
    {lvoid::kDescription, "Description", "Description"},
    {lvoid::kSearchGuide, "SearchGuide", "SearchGuide"},
    {lvoid::kBusinessCategory, "BusinessCategory", "BusinessCategory"},
    {lvoid::kPostalAddress, "PostalAddress", "PostalAddress"},
    {lvoid::kPostOfficeBox, "PostOfficeBox", "PostOfficeBox"},
    {lvoid::kPhysicalDeliveryOfficeName, "PhysicalDeliveryOfficeName", "PhysicalDeliveryOfficeName"},
    {lvoid::kTelephoneNumber, "TelephoneNumber", "TelephoneNumber"},
    {lvoid::kFacsimileTelephoneNumber, "FaxNumber", "FaxNumber"},
    {lvoid::kGivenName, "G", "g"},
    {lvoid::kDomainComponent, "DC", "DC"},
};

// How a style-dependent attribute is named: its fixed name, the dotted OID,
// or "OID." and the dotted OID.
enum class NameKind { Fixed, Dotted, OidPrefix };

// fixed is set only when kind is Fixed and is null otherwise, so kind must be tested before fixed
// is read. hex asks valueText for the "#" form instead of readable text.
struct StyledName {
    NameKind kind;
    const char* fixed;
    bool hex;
};

// A default-constructed Keywords means no option is in force; the JSON writer passes exactly that.
struct Keywords {
    bool lower = false;
    bool noSpace = false;
    bool orgIdHex = false;
};

// The option string is searched case-insensitively for each keyword, so a keyword may stand
// anywhere among other options. appendToDN calls this for each RDN, so nothing is cached between
// calls.
Keywords readKeywords(LogBase& log) {
    Keywords k;
    const StringBuffer& opts = log.m_uncommonOptions;
    k.lower = opts.containsSubstringNoCase("DN_Lowercase");
    k.noSpace = opts.containsSubstringNoCase("DN_NoSpaceAfterComma");
    k.orgIdHex = opts.containsSubstringNoCase("OrgID_OID_Hex");
    return k;
}

// The conditional operator binds last, so the whole "or" expression is its test: 4 and 22 come
// back unchanged, while -1, 6 and 23 become 0.
int normalStyle(int style) { return (style >= 0 && style <= 5) || style == 22 ? style : 0; }

// Names the attributes that fixedName does not know. The order of the tests matters: styles 1 and
// 2 return before any per-attribute rule, so under style 1 even an e-mail address gets its dotted
// OID and a hex value. The sole exception there is organizationIdentifier in JSON, which keeps a
// readable name.
StyledName styledName(const std::string& oid, int style, bool forJson) {
    const StyledName dottedHex{NameKind::Dotted, nullptr, true};
    const StyledName oidHex{NameKind::OidPrefix, nullptr, true};
    const StyledName oidText{NameKind::OidPrefix, nullptr, false};
    auto fixed = [](const char* n) { return StyledName{NameKind::Fixed, n, false}; };
    style = normalStyle(style);
    if (style == 1) return oid == lvoid::kOrganizationIdentifier && forJson ? fixed("OrganizationID") : dottedHex;
    if (style == 2) return oid == lvoid::kOrganizationIdentifier && forJson ? fixed("OrganizationID") : oidHex;
    if (oid == lvoid::kEmailAddress) return style == 22 ? oidText : fixed("E");
    if (oid == lvoid::kOrganizationIdentifier) {
        // For DN text this leaves styles 4, 5 and 22 to the next line: 4 gives the dotted OID with
        // a hex value, while 5 and 22 give the "OID." form with a text value.
        if (forJson || style == 0 || style == 3) return fixed("OrganizationID");
        return style == 4 ? dottedHex : oidText;
    }
    if (oid == lvoid::kSerialNumber) {
        if (style == 22) return oidText;
        if (style == 4 && !forJson) return dottedHex;
        return fixed("SERIALNUMBER");
    }
    if (oid == lvoid::kTitle) {
        if (style == 22) return oidText;
        if (style == 3) return fixed("T");
        if (style == 4 && !forJson) return dottedHex;
        return fixed("Title");
    }
    // An OID with no rule of its own ends here in styles 0, 3, 4, 5 and 22: 1.2.3 is named
    // "OID.1.2.3" and its value stays text.
    return oidText;
}

// Returns a pointer into the static table, which callers must not free. Null means that the name
// depends on the DN style.
const NamedAttr* fixedName(const std::string& oid) {
    for (const NamedAttr& a : kNames)
        if (oid == a.oid) return &a;
    return nullptr;
}

// The attribute name and whether the value takes the hex form.
void attributeName(const std::string& oid, int style, bool forJson, const Keywords& kw, std::string& name, bool& hex) {
    hex = false;
    // The table is consulted first, so neither the style nor OrgID_OID_Hex can change the name or
    // value form of attributes such as CN or O.
    if (const NamedAttr* a = fixedName(oid)) {
        name = kw.lower && !forJson ? a->lower : a->name;
        return;
    }
    // This comes before the style rules and so overrides them: with the option set, even style 0
    // writes the dotted OID and a hex value in place of "OrganizationID" and text.
    if (!forJson && kw.orgIdHex && oid == lvoid::kOrganizationIdentifier) {
        name = oid;
        hex = true;
        return;
    }
    const StyledName s = styledName(oid, style, forJson);
    hex = s.hex;
    if (s.kind == NameKind::Fixed)
        name = s.fixed;
    else if (s.kind == NameKind::Dotted)
        name = oid;
    else
        name = "OID." + oid;
    // Of the style-dependent names only "E" has a lower-case form; "Title", "T" and "SERIALNUMBER"
    // keep their case under DN_Lowercase.
    if (!forJson && kw.lower && name == "E") name = "e";
}

// The first AttributeTypeAndValue of an RDN: its OID and value node.
bool firstAttribute(const Asn1* rdn, std::string& oid, const Asn1*& value, LogBase& log) {
    if (!rdn || !rdn->isSet()) {
        log.LogError("DistinguishedName: Expected set.");
        return false;
    }
    const Asn1* atv = rdn->getAsnPart(0);
    if (!atv) {
        log.LogError("DistinguishedName is empty.");
        return false;
    }
    if (!atv->isSequence()) {
        log.LogError("DistinguishedName: Expected sequence.");
        return false;
    }
    const Asn1* type = atv->getAsnPart(0);
    StringBuffer dotted;
    if (!type || !type->isOid() || !type->GetOid(dotted)) {
        log.LogError("DistinguishedName: Expected oid.");
        return false;
    }
    oid = dotted.getString();
    // The value node may be null although the result is true, so callers must test it before use.
    // The node is borrowed from the RDN and lives no longer than that tree.
    value = atv->getAsnPart(1);
    return true;
}

// In the hex form the tag and length octets are included, so the string type survives: a
// UTF8String "A" is 0c 01 41 in DER and becomes "#0c0141". That form dereferences value, so it
// must not be null; the text form leaves the null test to valueToUtf8.
bool valueText(const Asn1* value, bool hex, std::string& out) {
    if (!hex) return DistinguishedName::valueToUtf8(value, out);
    DataBuffer der;
    LogNull quiet;
    if (!value->EncodeToDer(der, false, quiet)) return false;
    StringBuffer h;
    if (!der.encodeDB("hexlower", h)) return false;
    out = "#";
    out += h.getString();
    return true;
}

// A code point that the converter refuses adds nothing, and the caller goes on with the next
// character.
void appendUtf8Point(uint32_t cp, std::string& out) {
    char buf[8];
    unsigned n = 0;
    if (_lvUtf::oneUtf32ToUtf8(cp, buf, n)) out.append(buf, n);
}

void jsonEscapeInto(const std::string& s, StringBuffer& out) {
    static const char hexd[] = "0123456789abcdef";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            const char e[3] = {'\\', static_cast<char>(c), 0};
            out.append(e);
        } else if (c < 0x20) {
            const char e[7] = {'\\', 'u', '0', '0', hexd[c >> 4], hexd[c & 15], 0};
            out.append(e);
        } else {
            const char e[2] = {static_cast<char>(c), 0};
            out.append(e);
        }
    }
}

// Text that is all white space gives an empty string. Past that test a non-space character exists,
// so find_last_not_of cannot fail.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// One "name=value" piece of DN text, both sides trimmed and one enclosing pair of double quotes
// taken off the value.
struct Component {
    std::string name;
    std::string value;
};

// Components of DN text: split at commas outside double quotes and not
// escaped by a backslash, each at its first "=".
std::vector<Component> splitDn(const char* text) {
    std::vector<Component> out;
    if (!text) return out;
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        // Quotes and backslashes are copied into the part, not consumed, and the backslash test
        // looks one character back. For example, CN=A, O="B, C" splits into two parts, because the
        // second comma falls between quotes.
        if (*p == ',' && !quoted && !(p > text && p[-1] == '\\')) {
            parts.push_back(cur);
            cur.clear();
            continue;
        }
        cur += *p;
    }
    // The last component has no comma after it, so it is added here. Empty text yields one empty
    // part, which the loop below drops for want of an "=".
    parts.push_back(cur);
    for (const std::string& part : parts) {
        // Cutting at the first "=" leaves later ones in the value: "CN=a=b" has the value "a=b". A
        // part without any "=" is dropped silently.
        const size_t eq = part.find('=');
        if (eq == std::string::npos) continue;
        Component c{trim(part.substr(0, eq)), trim(part.substr(eq + 1))};
        // The length test keeps a value that is a single quote character from being taken as both
        // the opening and the closing quote.
        if (c.value.size() >= 2 && c.value.front() == '"' && c.value.back() == '"')
            c.value = c.value.substr(1, c.value.size() - 2);
        out.push_back(c);
    }
    return out;
}

// Matching is exact and case-sensitive, so "cn" gives null. "ST" and "S" lead to the same OID. The
// returned string is static and needs no release.
const char* oidOfDnName(const std::string& n) {
    static const struct {
        const char* name;
        const char* oid;
    } kMap[] = {{"CN", lvoid::kCommonName},
                {"L", lvoid::kLocalityName},
                {"ST", lvoid::kStateOrProvinceName},
                {"S", lvoid::kStateOrProvinceName},
                {"O", lvoid::kOrganizationName},
                {"OU", lvoid::kOrganizationalUnitName},
                {"C", lvoid::kCountryName},
                {"STREET", lvoid::kStreetAddress},
                {"SN", lvoid::kSurname},
                {"SERIALNUMBER", lvoid::kSerialNumber},
                {"E", lvoid::kEmailAddress},
                {"DC", lvoid::kDomainComponent}};
    for (const auto& m : kMap)
        if (n == m.name) return m.oid;
    return nullptr;
}

}  // namespace

bool DistinguishedName::valueToUtf8(const Asn1* value, std::string& out) {
    out.clear();
    // A value that is constructed or not of the universal class is not read as text. normalizedKey
    // relies on this false result to switch to the hex form.
    if (!value || value->isConstructed() || value->getAsnClass() != Asn1::kUniversal) return false;
    const DataBuffer* c = value->contentBytes();
    const unsigned char* p = c->getData2();
    const uint32_t n = c->getSize();
    switch (value->getAsnTag()) {
        case Asn1::kTagBmpString:
            // The bound leaves out an odd last byte, which cannot form a 16-bit unit.
            for (uint32_t i = 0; i + 1 < n; i += 2) {
                uint32_t cp = (uint32_t(p[i]) << 8) | p[i + 1];
                // Joins a surrogate pair, provided that both bytes of the second unit exist. D83D
                // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2 skips
                // the low unit; a high unit with no partner goes on to appendUtf8Point as it
                // stands.
                if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < n) {
                    const uint32_t lo = (uint32_t(p[i + 2]) << 8) | p[i + 3];
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        i += 2;
                    }
                }
                appendUtf8Point(cp, out);
            }
            return true;
        case 28:  // UniversalString, UCS-4 big-endian
            // One to three bytes left over at the end are ignored, as they do not fill a
            // character.
            for (uint32_t i = 0; i + 3 < n; i += 4)
                appendUtf8Point(
                    (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) | p[i + 3], out);
            return true;
        case Asn1::kTagT61String:
            // Read as Latin-1 unless it already is UTF-8, as many issuers write it.
            if (_lvUtf::isValidUtf8(p, n, n)) {
                out.assign(reinterpret_cast<const char*>(p), n);
            } else {
                // Each byte is its own code point here, so 0xE9 becomes the two bytes C3 A9.
                for (uint32_t i = 0; i < n; ++i) appendUtf8Point(p[i], out);
            }
            return true;
        // Other universal types have their content octets copied unchanged, so the result is UTF-8
        // only where the content already is.
        default: out.assign(reinterpret_cast<const char*>(p), n); return true;
    }
}

bool DistinguishedName::appendToDN(const Asn1* rdn, bool withNames, int dnStyle, std::string& out, LogBase& log) {
    const Keywords kw = readKeywords(log);
    std::string oid;
    const Asn1* value = nullptr;
    if (!firstAttribute(rdn, oid, value, log)) return false;
    if (!value) return true;
    std::string name;
    bool hex = false;
    if (withNames) attributeName(oid, dnStyle, false, kw, name, hex);
    std::string text;
    // Name and text are complete before out is touched, so a value that cannot be rendered leaves
    // the text built so far as it was.
    if (!valueText(value, hex, text)) return false;
    // The separator depends on whether out already holds text, not on the RDN's position, so an
    // RDN skipped at the start leaves no stray comma.
    if (!out.empty()) out += (normalStyle(dnStyle) == 22 || kw.noSpace) ? "," : ", ";
    if (withNames) {
        out += name;
        out += '=';
    }
    // Without the quotes splitDn would cut the value at its comma. A value of "A, B" is written as
    // O="A, B", and splitDn takes the quotes off again.
    if (text.find(',') != std::string::npos) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += text;
    }
    return true;
}

bool DistinguishedName::nameToText(const Asn1* name, bool withNames, bool reverse, int dnStyle, std::string& out,
                                   LogBase& log) {
    out.clear();
    if (!name || !name->isSequence()) return false;
    const int n = name->numAsnParts();
    const int count = n < kMaxRdns ? n : kMaxRdns;
    // The limit counts from the end written first: for 150 RDNs in reverse, indexes 149 down to 49
    // are written. The result of appendToDN is ignored, so an unreadable RDN is left out and the
    // rest still appear.
    for (int i = 0; i < count; ++i) appendToDN(name->getAsnPart(reverse ? n - 1 - i : i), withNames, dnStyle, out, log);
    return true;
}

bool DistinguishedName::appendToDnJson(const Asn1* rdn, int index, int dnStyle, StringBuffer& out, LogBase& log) {
    std::string oid;
    const Asn1* value = nullptr;
    if (!firstAttribute(rdn, oid, value, log)) return false;
    if (!value) return true;
    std::string name;
    bool hex = false;
    // The default Keywords keep the log's options from changing member names, so readers of the
    // JSON see the same keys whatever DN_Lowercase or OrgID_OID_Hex say.
    attributeName(oid, dnStyle, true, Keywords(), name, hex);
    std::string text;
    if (!valueText(value, hex, text)) return false;
    if (index > 0) out.append(",");
    out.append("\"");
    jsonEscapeInto(name, out);
    out.append("\":\"");
    jsonEscapeInto(text, out);
    out.append("\"");
    return true;
}

// Returns null only when a node cannot be built or attached. Text without one usable component
// still gives a Name, an empty SEQUENCE.
Asn1* DistinguishedName::stringToAsn(const char* dnText, LogBase& log) {
    Asn1Owner name(Asn1::newSequence());
    if (!name) return nullptr;
    for (const Component& c : splitDn(dnText)) {
        const char* oid = oidOfDnName(c.name);
        if (!oid) {
            log.LogError("Unrecognized distinguished name attribute.");
            log.LogData("dnAttr", c.name.c_str());
            log.LogData("dnValue", c.value.c_str());
            continue;
        }
        bool ascii = true;
        for (unsigned char ch : c.value) ascii = ascii && ch < 0x80;
        uint32_t tag = Asn1::kTagUtf8String;
        // Picks the string type: DC=example and CN=A&B become IA5String, C=US PrintableString, and
        // the rest UTF8String. A value with a byte from 0x80 up stays UTF8String whatever its
        // name, since the other two types hold only ASCII.
        if (ascii && (c.name == "DC" || c.value.find_first_of("@&") != std::string::npos))
            tag = Asn1::kTagIa5String;
        else if (ascii && c.name == "C")
            tag = Asn1::kTagPrintableString;
        Asn1Owner set(Asn1::newSet());
        Asn1Owner atv(Asn1::newSequence());
        // Each component gets an RDN of its own. The tree is built from the inside out because
        // release() empties the holder: atv must be complete before it goes into set, and set
        // before it goes into name.
        if (!set || !atv || !atv->AppendPart(Asn1::newOid(oid)) ||
            !atv->AppendPart(Asn1::newAsnString(tag, c.value.c_str())) || !set->AppendPart(atv.release()) ||
            !name->AppendPart(set.release()))
            return nullptr;
    }
    return name.release();
}

bool DistinguishedName::normalizedKey(const Asn1* name, std::string& out) {
    out.clear();
    if (!name || !name->isSequence()) return false;
    for (int i = 0; i < name->numAsnParts(); ++i) {
        const Asn1* rdn = name->getAsnPart(i);
        if (!rdn->isSet()) return false;
        out += '/';
        for (int j = 0; j < rdn->numAsnParts(); ++j) {
            const Asn1* atv = rdn->getAsnPart(j);
            StringBuffer oid;
            const Asn1* type = atv->getAsnPart(0);
            if (!atv->isSequence() || !type || !type->isOid() || !type->GetOid(oid)) return false;
            if (j) out += '+';
            out += oid.getString();
            out += '=';
            std::string v;
            // A value that cannot be read as text is keyed by the hex of its DER, so two such
            // values match only if they are encoded alike. A missing value fails the whole key.
            if (!valueToUtf8(atv->getAsnPart(1), v)) {
                std::string hex;
                if (!atv->getAsnPart(1) || !valueText(atv->getAsnPart(1), true, hex)) return false;
                out += hex;
                continue;
            }
            bool space = false;
            // White space is only remembered here and written before the next visible character,
            // which turns a run into one blank. As the value is already trimmed, none is left
            // pending at the end.
            for (unsigned char c : trim(v)) {
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                    space = true;
                    continue;
                }
                if (space) out += ' ';
                space = false;
                // Escaping the characters that structure the key keeps different Names apart: a
                // value "a/b" is written "a\/b" and cannot pass for the start of another RDN.
                if (c == '/' || c == '+' || c == '=' || c == '\\') out += '\\';
                // Folds A to Z alone; other bytes, including those of multi-byte UTF-8 characters,
                // stay as they are.
                out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
        }
    }
    return true;
}

bool DistinguishedName::stringToDer(const char* dnText, DataBuffer& out, LogBase& log) {
    out.clear();
    // Text with no usable component is no failure here, because stringToAsn then returns an empty
    // SEQUENCE.
    Asn1Owner name(stringToAsn(dnText, log));
    return name && name->EncodeToDer(out, false, log);
}

// The name is compared with the text itself, not looked up by OID, so names that stringToAsn would
// skip can be found too. A component with an empty value counts as found.
bool DistinguishedName::getDnPart(const char* dnText, const char* name, StringBuffer& out) {
    out.clear();
    if (!name) return false;
    for (const Component& c : splitDn(dnText)) {
        if (c.name == name) {
            out.append(c.value.c_str());
            return true;
        }
    }
    return false;
}

bool DistinguishedName::toLvCanonHashKey(const char* dnText, StringBuffer& out, LogBase&) {
    out.clear();
    // The fixed order makes the key independent of the order in the text: "O=B, CN=A" and "CN=A,
    // O=B" both give "CN=A,O=B". Attributes outside this list do not count, and of repeated ones
    // only the first does.
    for (const char* n : {"CN", "O", "OU", "L", "ST", "C"}) {
        StringBuffer v;
        if (!getDnPart(dnText, n, v)) continue;
        if (out.getSize()) out.append(",");
        out.append(n);
        out.append("=");
        out.append(v.getString());
    }
    return out.getSize() != 0;
}

void DistinguishedName::removeDnTags(XString& dnText, XString& out) {
    std::string s = dnText.getUtf8();
    // "DC=" has to come before "C=": the other way round, "C=" would be found inside "DC=example"
    // and leave "Dexample". The separators stay, so "CN=A, O=B" becomes "A, B".
    for (const char* tag : {"CN=", "ST=", "OU=", "SN=", "DC=", "SERIALNUMBER=", "C=", "S=", "E=", "L=", "O="}) {
        const size_t at = s.find(tag);
        if (at != std::string::npos) s.erase(at, strlen(tag));
    }
    out.clear();
    out.appendUtf8(s.c_str());
}
