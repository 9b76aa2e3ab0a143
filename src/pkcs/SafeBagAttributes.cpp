/*
 * Converts the attributes attached to keys and certificates between an ASN.1 SET, as in PKCS #12,
 * the "Bag Attributes" text that OpenSSL writes ahead of PEM data, and a KeyBagAttributes in
 * memory. Friendly name, storage provider and local key ID have their own fields there, while the
 * rest stay in m_other as complete DER attributes, so they can be written back without being
 * understood. Reading a SET replaces the previous state, whereas loading PEM text overwrites the
 * fields it finds and appends to m_other. Access by name works on the same state, with the
 * enhanced key usages kept as an encoded entry in m_other.
 */
#include "pkcs/SafeBagAttributes.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "keys/KeyAttributes.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/DistinguishedName.h"

namespace {

struct Usage {
    const char* oid;
    const char* name;
};

// Read in both directions: usageName goes from OID to name, and setByName from name to OID without
// regard to case. Names must therefore differ by more than case, and a new usage needs just one
// row.
const Usage kUsages[] = {
    {lvoid::kServerAuth, "serverAuth"},
    {lvoid::kClientAuth, "clientAuth"},
    {lvoid::kCodeSigning, "codeSigning"},
    {lvoid::kEmailProtection, "emailProtection"},
    {lvoid::kIpsecEndSystem, "ipsecEndSystem"},
    {lvoid::kIpsecTunnel, "ipsecTunnel"},
    {lvoid::kIpsecUser, "ipsecUser"},
    {lvoid::kTimeStamping, "timeStamping"},
    {lvoid::kOcspSigning, "OCSPSigning"},
    {lvoid::kMsEfs, "encryptedFileSystem"},
    {lvoid::kIkeIntermediate, "iKEIntermediate"},
};

// The bytes as one unsigned big-endian number, in decimal.
void bytesToDecimal(const DataBuffer& bytes, StringBuffer& out) {
    // Each byte multiplies the number so far by 256 and is added as the first carry. Bytes 01 02:
    // the first gives digit 1, the second 1 * 256 + 2 = 258, stored as 8, 5, 2 and written out
    // reversed.
    std::string digits;  // least significant first
    for (uint32_t i = 0; i < bytes.getSize(); ++i) {
        unsigned carry = bytes.getData2()[i];
        for (char& d : digits) {
            // The carry never exceeds 255: the largest v is 9 * 256 + 255 = 2559, which leaves 255
            // to carry.
            const unsigned v = unsigned(d - '0') * 256 + carry;
            d = char('0' + v % 10);
            carry = v / 10;
        }
        // Leading zero bytes produce no digits, so 00 01 and 01 both come out as 1.
        while (carry) {
            digits.push_back(char('0' + carry % 10));
            carry /= 10;
        }
    }
    // Reached with no digits when the input is empty or consists of zero bytes; both give "0".
    if (digits.empty()) digits = "0";
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.appendChar(*it);
}

// Stores the whole attribute, OID and value set included. The list grows only after the encoding
// succeeded.
bool appendAttr(std::vector<DataBuffer>& list, const Asn1& attr, LogBase& log) {
    DataBuffer der;
    if (!attr.EncodeToDer(der, false, log)) return false;
    list.emplace_back(std::move(der));
    return true;
}

// SEQUENCE { OID, SET { value } } (an empty SET for a null value). The
// value is taken over on every path.
Asn1* newAttr(const char* oid, Asn1* value) {
    // Holds the value until it is handed to the set, so the early returns free it.
    Asn1Owner owned(value);
    Asn1Owner attr(Asn1::newSequence());
    if (!attr || !attr->appendOid(oid)) return nullptr;
    // The set belongs to attr once appended; the plain pointer is kept to fill it afterwards.
    Asn1* set = Asn1::newSet();
    if (!attr->AppendPart(set)) return nullptr;
    if (value && !set->AppendPart(owned.release())) return nullptr;
    return attr.release();
}

// A null bytes gives an attribute with an empty SET, while an empty buffer still gives an octet
// string value. An entry with the same OID is not replaced, so a caller that wants that must call
// removeAttr first.
bool addOctetsAttr(KeyBagAttributes& attrs, const char* oid, const DataBuffer* bytes, LogBase& log) {
    Asn1Owner attr(newAttr(oid, bytes ? Asn1::newOctetString(bytes->getData2(), bytes->getSize()) : nullptr));
    return attr && appendAttr(attrs.m_other, *attr.get(), log);
}

// Rebuilds the list without the entries of the given OID, however many there are. Entries that
// cannot be decoded are kept, and the null log keeps them from being reported.
void removeAttr(KeyBagAttributes& attrs, const char* oid) {
    LogNull quiet;
    std::vector<DataBuffer> kept;
    for (DataBuffer& d : attrs.m_other) {
        uint32_t used = 0;
        Asn1Owner a(Asn1::DecodeToAsn(d.getData2(), d.getSize(), used, quiet));
        StringBuffer o;
        if (!(a && a->digForOid("1", o) && o.equals(oid))) kept.emplace_back(std::move(d));
    }
    attrs.m_other.swap(kept);
}

// Removes the separators first, so "AB CD", "AB:CD" and "ABCD" all give the same two bytes.
// Earlier contents of out are dropped.
bool decodeHexNoBlanks(const char* value, DataBuffer& out) {
    StringBuffer v(value);
    v.removeCharOccurances(' ');
    v.removeCharOccurances('\t');
    v.removeCharOccurances(':');
    out.clear();
    return out.appendEncoded(v.getString(), "hex");
}

// The hex decoder passes over stray characters; an ID given in hex must be
// hex.
bool isWellFormed(const char* value, const char* encoding) {
    StringBuffer e(encoding);
    if (!e.equalsIgnoreCase("hex")) return true;
    // Counts digits apart from separators: "0A:1B" has four and passes, "0A:1" has three and
    // fails. An empty value passes with zero digits, so the caller has to test for an empty
    // result.
    unsigned digits = 0;
    for (const char* p = value; *p; ++p) {
        if (*p == ' ' || *p == ':') continue;
        // The cast is needed because isxdigit is undefined for negative values, which a plain char
        // can have.
        if (!isxdigit(static_cast<unsigned char>(*p))) return false;
        ++digits;
    }
    return digits % 2 == 0;
}

// The space goes before each byte, so the result can follow a colon directly: bytes 01 23 give "
// 01 23".
void appendSpacedHex(const DataBuffer& bytes, StringBuffer& out) {
    for (uint32_t i = 0; i < bytes.getSize(); ++i) {
        out.appendChar(' ');
        out.appendHex(bytes.getData2()[i], false, 2);
    }
}

}  // namespace

// Compares the OID text exactly and returns null for one that is not in the table; readFromSet
// then shows the OID itself.
const char* SafeBagAttributes::usageName(const char* oid) {
    for (const Usage& u : kUsages)
        if (strcmp(u.oid, oid) == 0) return u.name;
    return nullptr;
}

bool SafeBagAttributes::readFromSet(const Asn1* set, bool keyForm, KeyBagAttributes& attrs, const char* jsonPrefix,
                                    LogBase& log) {
    // Cleared before the test below, so a missing SET leaves no old attributes behind. Attributes
    // are optional, which is why that case returns true.
    attrs.clear();
    if (!set || !set->isSet()) return true;
    StringBuffer prefix;
    if (jsonPrefix) {
        prefix.append(jsonPrefix);
        prefix.append(".attrs");
    }
    int unparsed = 0;
    for (int i = 0; i < set->numAsnParts(); ++i) {
        const Asn1* attr = set->getAsnPart(i);
        StringBuffer oid;
        // A malformed attribute ends the reading, but those before it are kept and the result is
        // still true. digForOid counts parts from 1 and getAsnPart from 0, so "1" is the OID and
        // part 1 the value set.
        if (!attr->isSequence() || !attr->digForOid("1", oid)) break;
        const Asn1* values = attr->getAsnPart(1);
        const Asn1* first = values && values->isSet() ? values->getAsnPart(0) : nullptr;
        const bool known = oid.equals(lvoid::kFriendlyName) || oid.equals(lvoid::kLocalKeyId) ||
                           oid.equals(lvoid::kMsCspName) || oid.equals(lvoid::kMsAuthRootSha256);
        if (known && !first) break;
        if (oid.equals(lvoid::kFriendlyName) || oid.equals(lvoid::kMsCspName)) {
            std::string text;
            // These names are BMPStrings in the SET and UTF-8 in memory. A value of another type
            // is skipped and the loop goes on with the next attribute.
            if (!first->isUniversal(Asn1::kTagBmpString) || !DistinguishedName::valueToUtf8(first, text)) continue;
            const bool fn = oid.equals(lvoid::kFriendlyName);
            (fn ? attrs.m_friendlyName : attrs.m_storageProvider).append(text.c_str());
            // keyForm changes just the label under which the friendly name is reported; the stored
            // field is the same.
            const char* name = fn ? (keyForm ? "keyContainerName" : "friendlyName") : "msStorageProvider";
            log.LogData(name, text.c_str());
            if (jsonPrefix) log.updateLastJsonData(prefix, name, text.c_str());
        } else if (oid.equals(lvoid::kLocalKeyId) || oid.equals(lvoid::kMsAuthRootSha256)) {
            // The content of a constructed string is a series of further encodings, not the plain
            // bytes, so it cannot be taken as an ID.
            if (first->isConstructed() || !first->isUniversal(Asn1::kTagOctetString)) continue;
            DataBuffer id;
            first->getAsnContent(id);
            attrs.m_localKeyId.append(id);
            StringBuffer text;
            const bool lk = oid.equals(lvoid::kLocalKeyId);
            // The local key ID is reported as a decimal number, as getByName gives it: bytes 01 00
            // appear as 256.
            if (lk)
                bytesToDecimal(id, text);
            else
                text.appendBase64(id.getData2(), id.getSize());
            const char* name = lk ? "localKeyId" : "authRootSha256Hash";
            log.LogDataSb(name, text);
            if (jsonPrefix) log.updateLastJsonData(prefix, name, text.getString());
        } else {
            // Stored before it is interpreted, so addToSet can write it back even if nothing below
            // recognises it. The decoding that follows serves the log and the JSON record.
            if (!appendAttr(attrs.m_other, *attr, log)) return false;
            if (oid.equals(lvoid::kMsEnhKeyUsageProperty)) {
                DataBuffer der;
                uint32_t used = 0;
                // The octet string may hold something that does not decode. That leaves the usages
                // out of the record but is no error, so it is not logged.
                LogNull quiet;
                Asn1Owner seq;
                if (first && first->isUniversal(Asn1::kTagOctetString) && first->getAsnContent(der))
                    seq.reset(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, quiet));
                for (int k = 0; seq && k < seq->numAsnParts(); ++k) {
                    StringBuffer uo;
                    if (!seq->getAsnPart(k)->isOid() || !seq->getAsnPart(k)->GetOid(uo)) continue;
                    const char* un = usageName(uo.getString());
                    if (!jsonPrefix) continue;
                    StringBuffer p2(prefix.getString());
                    p2.append(".enhKeyUsage[");
                    p2.append(k);
                    p2.append("]");
                    log.updateLastJsonData(p2, "oid", uo.getString());
                    log.updateLastJsonData(p2, "usage", un ? un : uo.getString());
                }
            } else {
                log.LogDataSb("safeBagOid", oid);
                if (jsonPrefix) {
                    StringBuffer p2(prefix.getString());
                    // This index counts unrecognised attributes alone, so the array has no gaps:
                    // two of them with a friendly name in between become [0] and [1].
                    p2.append(".unparsedOid[");
                    p2.append(unparsed);
                    p2.append("]");
                    log.updateLastJsonData(p2.getString(), oid.getString());
                }
                ++unparsed;
            }
        }
    }
    return true;
}

// Appends to whatever the set already holds. After a false return the set may contain part of the
// attributes.
bool SafeBagAttributes::addToSet(const KeyBagAttributes& attrs, Asn1& set, LogBase& log) {
    // An empty field means the attribute is absent, so nothing is written for it; the next two
    // fields work the same way.
    if (attrs.m_friendlyName.getSize()) {
        if (!set.AppendPart(newAttr(lvoid::kFriendlyName, Asn1::newBmpString(attrs.m_friendlyName.getString()))))
            return false;
    }
    if (attrs.m_storageProvider.getSize()) {
        if (!set.AppendPart(newAttr(lvoid::kMsCspName, Asn1::newBmpString(attrs.m_storageProvider.getString()))))
            return false;
    }
    if (!attrs.m_localKeyId.empty()) {
        const DataBuffer& id = attrs.m_localKeyId;
        if (!set.AppendPart(newAttr(lvoid::kLocalKeyId, Asn1::newOctetString(id.getData2(), id.getSize()))))
            return false;
    }
    for (const DataBuffer& d : attrs.m_other) {
        uint32_t used = 0;
        Asn1* a = Asn1::DecodeToAsn(d.getData2(), d.getSize(), used, log);
        // An entry that does not decode is left out, while one that cannot be appended fails the
        // call. The decoded object passes to the set.
        if (a && !set.AppendPart(a)) return false;
    }
    return true;
}

// Names match without regard to case, and several aliases lead to one field. An unknown name or an
// absent local key ID returns false with out empty.
bool SafeBagAttributes::getByName(const KeyBagAttributes& attrs, const char* name, StringBuffer& out) {
    out.clear();
    StringBuffer n(name);
    if (n.equalsIgnoreCase("friendlyName") || n.equalsIgnoreCase("keyContainerName") || n.equalsIgnoreCase("keyName"))
        return out.append(attrs.m_friendlyName);
    if (n.equalsIgnoreCase("storageProvider") || n.equalsIgnoreCase("msStorageProvider"))
        return out.append(attrs.m_storageProvider);
    if (n.equalsIgnoreCase("localKeyId") && !attrs.m_localKeyId.empty()) {
        // Decimal comes out here, while setByName reads hex unless told otherwise: bytes 01 00 are
        // returned as 256 and set as 0100.
        bytesToDecimal(attrs.m_localKeyId, out);
        return true;
    }
    return false;
}

bool SafeBagAttributes::setByName(KeyBagAttributes& attrs, const char* name, const char* value, const char* encoding,
                                  LogBase& log) {
    StringBuffer n(name);
    if (n.equalsIgnoreCase("friendlyName") || n.equalsIgnoreCase("keyContainerName") || n.equalsIgnoreCase("keyName"))
        return attrs.m_friendlyName.setString(value);
    if (n.equalsIgnoreCase("storageProvider") || n.equalsIgnoreCase("msStorageProvider"))
        return attrs.m_storageProvider.setString(value);
    if (n.equalsIgnoreCase("localKeyId")) {
        // The old ID goes first, so an empty value removes it and a bad one leaves none. No partly
        // decoded ID survives a failure.
        attrs.m_localKeyId.clear();
        if (!*value) return true;
        const char* enc = encoding && *encoding ? encoding : "hex";
        if (!isWellFormed(value, enc) || !attrs.m_localKeyId.appendEncoded(value, enc) || attrs.m_localKeyId.empty()) {
            attrs.m_localKeyId.clear();
            log.LogError("Invalid data for the given encoding");
            return false;
        }
        return true;
    }
    if (!n.equalsIgnoreCase("enhancedKeyUsage")) return false;
    // Drops the present usages so that the new list replaces them. A value that yields no OID
    // therefore removes the attribute and returns true further down.
    removeAttr(attrs, lvoid::kMsEnhKeyUsageProperty);
    StringBuffer all(value);
    ExtPtrArraySb pieces;
    pieces.setOwnsObjects(true);
    all.split(pieces, ',', false, false);
    Asn1Owner seq(Asn1::newSequence());
    for (int i = 0; seq && i < pieces.getSize(); ++i) {
        StringBuffer* p = pieces.sbAt(i);
        p->trim2();
        const char* oid = nullptr;
        // A piece is a known usage name or, failing that, an OID recognised by its dot.
        // "clientAuth, 1.2.3, foo" gives two OIDs, and foo is passed over.
        for (const Usage& u : kUsages)
            if (p->equalsIgnoreCase(u.name)) oid = u.oid;
        if (!oid && p->containsSubstring(".")) oid = p->getString();
        if (oid && !seq->appendOid(oid)) return false;
    }
    if (!seq || seq->numAsnParts() == 0) return true;
    // The sequence of OIDs is encoded by itself and wrapped in an octet string, the nesting that
    // readFromSet unpacks.
    DataBuffer der;
    return seq->EncodeToDer(der, false, log) && addOctetsAttr(attrs, lvoid::kMsEnhKeyUsageProperty, &der, log);
}

// Appends to out and leaves its earlier text alone. With nothing to show it writes no heading and
// returns true.
bool SafeBagAttributes::exportPem(const KeyBagAttributes& attrs, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "exportPemBagAttributes");
    if (attrs.m_localKeyId.empty() && attrs.m_friendlyName.getSize() == 0 && attrs.m_other.empty()) return true;
    out.append("Bag Attributes\r\n");
    if (!attrs.m_localKeyId.empty()) {
        out.append("    localKeyID:");
        appendSpacedHex(attrs.m_localKeyId, out);
        out.append("\r\n");
    }
    if (attrs.m_friendlyName.getSize()) {
        StringBuffer fn(attrs.m_friendlyName.getString());
        fn.trim2();
        out.append("    friendlyName: ");
        out.append(fn);
        out.append("\r\n");
    }
    for (const DataBuffer& d : attrs.m_other) {
        uint32_t used = 0;
        Asn1Owner a(Asn1::DecodeToAsn(d.getData2(), d.getSize(), used, log));
        StringBuffer oid;
        const Asn1* values = a ? a->getAsnPart(1) : nullptr;
        // One unusable entry is logged and skipped; the others are still written.
        if (!a || !a->digForOid("1", oid) || !values || !values->isSet()) {
            log.LogError("Invalid bag attribute.");
            continue;
        }
        out.append("    ");
        out.append(oid.equals(lvoid::kMsLocalMachineKeyset) ? "Microsoft Local Key set"
                   : oid.equals(lvoid::kMsCspName)          ? "Microsoft CSP Name"
                                                            : oid.getString());
        out.append(":");
        const Asn1* first = values->getAsnPart(0);
        DataBuffer content;
        // Only a primitive value has bytes to print. An empty SET, a constructed value and a
        // zero-length one all end up as <No Values>, which loadPem reads back as an empty SET.
        if (first && !first->isConstructed()) first->getAsnContent(content);
        if (content.empty()) {
            out.append(" <No Values>");
        } else if (oid.equals(lvoid::kMsCspName)) {
            std::string text;
            DistinguishedName::valueToUtf8(first, text);
            out.appendChar(' ');
            out.append(text.c_str());
        } else {
            appendSpacedHex(content, out);
        }
        out.append("\r\n");
    }
    return true;
}

// Expects the heading line, then name and value lines, then the dashes of the PEM boundary. Null
// text and a heading with nothing after it are accepted without change; text without the heading
// or the dashes returns false.
bool SafeBagAttributes::loadPem(KeyBagAttributes& attrs, const char* text, LogBase& log) {
    LogContextExitor ctx(log, "setBagAttributes");
    if (!text) return true;
    const char* eol = text + strcspn(text, "\r\n");
    StringBuffer first;
    first.appendN(text, unsigned(eol - text));
    first.trim2();
    if (!first.equalsIgnoreCase("bag attributes")) return false;
    const char* body = eol;
    while (*body == '\r' || *body == '\n') ++body;
    if (!*body) return true;
    StringBuffer rest(body);
    const char* dashes = rest.findSubstr("---");
    if (!dashes) return false;
    size_t end = size_t(dashes - rest.getString());
    // openssl follows the attribute lines with "Key Attributes" or the
    // certificate's subject and issuer lines.
    StringBuffer lower(rest.getString());
    // Searching in a lowercase copy ignores case, and because lowering keeps the length, an offset
    // found here also fits rest.
    lower.toLowerCase();
    for (const char* m : {"key attributes", "subject=/", "issuer=/", "subject=", "issuer="}) {
        const char* at = lower.findSubstr(m);
        // A marker after the dashes lies outside the attribute text, so it must not move the end.
        if (at && size_t(at - lower.getString()) < end) {
            end = size_t(at - lower.getString());
            break;
        }
    }
    StringBuffer lines;
    lines.appendN(rest.getString(), unsigned(end));
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    lines.split(parts, '\n', false, false);
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* line = parts.sbAt(i);
        line->trim2();
        // The first colon separates name and value, so "friendlyName: a:b" keeps a:b as its value.
        // Lines without a colon are skipped.
        const char* colon = strchr(line->getString(), ':');
        if (!colon) continue;
        StringBuffer name, value(colon + 1);
        name.appendN(line->getString(), unsigned(colon - line->getString()));
        name.trim2();
        value.trim2();
        if (name.equalsIgnoreCase("localKeyID")) {
            // A failed decode may leave some bytes behind, so the ID is emptied and loading goes
            // on.
            if (!decodeHexNoBlanks(value.getString(), attrs.m_localKeyId)) attrs.m_localKeyId.clear();
        } else if (name.equalsIgnoreCase("friendlyName")) {
            attrs.m_friendlyName.setString(value);
        } else if (name.equalsIgnoreCase("Microsoft CSP Name")) {
            attrs.m_storageProvider.setString(value);
        } else if (name.equalsIgnoreCase("Microsoft Local Key set") || name.containsSubstring(".")) {
            // Reverses the labels of exportPem: a dotted name is itself the OID, and the other
            // label stands for the keyset OID.
            const char* oid = name.containsSubstring(".") ? name.getString() : lvoid::kMsLocalMachineKeyset;
            DataBuffer bytes;
            // No value becomes an attribute with an empty SET. A value that is not decodable as
            // hex adds nothing.
            if (value.getSize() == 0 || value.equalsIgnoreCase("<No Values>")) {
                addOctetsAttr(attrs, oid, nullptr, log);
            } else if (decodeHexNoBlanks(value.getString(), bytes)) {
                addOctetsAttr(attrs, oid, &bytes, log);
            }
        } else {
            log.LogError("Unrecognized bag attribute.");
            log.LogDataSb("bagAttrName", name);
        }
    }
    return true;
}

// The ID is the MD5 digest of the encoded public key, 16 bytes, so the same key gets the same ID
// each time. The old ID is cleared after the digest exists and therefore survives a failure to
// encode or hash.
bool SafeBagAttributes::generateLocalKeyId(_lvPublicKey& key, LogBase& log) {
    DataBuffer der, digest;
    if (!key.toPubKeyDer(true, der, log) || !_lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kMd5, digest))
        return false;
    key.m_bagAttributes.m_localKeyId.clear();
    return key.m_bagAttributes.m_localKeyId.append(digest);
}
