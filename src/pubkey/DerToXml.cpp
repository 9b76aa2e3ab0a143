// DER to its ASN.1-as-XML text.
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Asn1Decoder.h"
#include "pubkey/Der.h"
#include "pubkey/Oid.h"
#include "text/ContentCoding.h"
#include "text/lvUtf.h"

namespace {

// Text that survives an XML round trip as element content: no control
// characters (white space included, which loading may normalise or trim
// at the ends) and well-formed UTF-8.
bool isPlainText(const unsigned char* p, uint32_t n, bool sevenBitOnly) {
    for (uint32_t i = 0; i < n; ++i) {
        // Control characters and DEL are refused for either kind of text.
        if (p[i] < 0x20 || p[i] == 0x7F) return false;
        if (sevenBitOnly && p[i] >= 0x80) return false;
    }
    // A space passes inside the text but not at its ends: "a b" is plain, " ab" is not. Testing n
    // first keeps p[n - 1] in bounds, and empty text counts as plain.
    if (n && (p[0] == ' ' || p[n - 1] == ' ')) return false;
    // Seven-bit text is valid UTF-8 already, so only the other kind needs the check.
    return sevenBitOnly || _lvUtf::isValidUtf8(p, n, n);
}

// Writes one Asn1 tree as XML, appending to the caller's buffer. write picks the element by class
// and tag, parts recurses into containers, and generic takes whatever has no named element or does
// not fit its own. m_ok is shared by all of them: once false it stays false and stops the
// recursion, leaving the text written so far in the buffer.
class XmlWriter {
public:
    XmlWriter(StringBuffer& out, ExtPtrArray* sideList) : m_out(out), m_sideList(sideList), m_ok(true) {}

    bool write(const Asn1& node, int depth) {
        // Bounds the recursion: the top element has depth 1 and each level of parts adds one. The
        // false travels up through parts into m_ok.
        if (depth > Asn1::kMaxDepth) return false;
        const int cls = node.getAsnClass();
        const uint32_t tag = node.getAsnTag();
        if (node.isConstructed()) {
            if (cls == Asn1::kUniversal && (tag == Asn1::kTagSequence || tag == Asn1::kTagSet)) {
                const char* name = tag == Asn1::kTagSequence ? "sequence" : "set";
                open(name);
                parts(node, depth);
                close(name);
                return m_ok;
            }
            // Pieces adding up to 300 bytes become one list entry holding the joined bytes. At 256
            // or fewer, or without a list, the pieces keep their structure in a generic element.
            if (cls == Asn1::kUniversal && tag == Asn1::kTagOctetString && m_sideList) {
                DataBuffer joined;
                if (node.getAsnContent(joined) && joined.getSize() > Der::kSideListThreshold)
                    return external(joined, true);
            }
            generic(node, depth);
            return m_ok;
        }
        // Constructed nodes have all returned by now, so the node has content bytes of its own.
        const DataBuffer& c = *node.contentBytes();
        const unsigned char* p = c.getData2();
        const uint32_t n = c.getSize();
        if (cls == Asn1::kUniversal) {
            switch (tag) {
                case Asn1::kTagBoolean:
                    // Here and below, break means the content does not fit the named element; it
                    // leaves the switch for generic, which keeps the bytes as base64 along with
                    // the tag.
                    if (n == 0) break;
                    return hexElement("bool", p, n);
                case Asn1::kTagInteger:
                    if (n == 0) return raw("<int>00</int>");
                    return hexElement("int", p, n);
                case Asn1::kTagBitString:
                    // The first octet counts the unused bits of the last byte, 0 to 7. It must be
                    // present, and when no byte follows it must be 0, or the bit count below would
                    // wrap under zero.
                    if (n == 0 || p[0] > 7 || (n == 1 && p[0])) break;
                    m_out.append("<bits n=\"");
                    // Three octets starting with 4 give (3 - 1) * 8 - 4 = 12 bits, while the hex
                    // still shows both data bytes in full.
                    m_out.append(static_cast<unsigned>((n - 1) * 8 - p[0]));
                    m_out.append("\">");
                    DataBuffer::toHexString2(p + 1, n - 1, false, m_out);
                    return raw("</bits>");
                case Asn1::kTagOctetString:
                    // The threshold itself stays inline: 256 bytes are written as base64, 257 go
                    // to the list.
                    if (m_sideList && n > Der::kSideListThreshold) return external(c, false);
                    return base64Element("octets", p, n);
                case Asn1::kTagNull:
                    if (n) break;
                    return raw("<null />");
                case Asn1::kTagOid: {
                    StringBuffer dotted;
                    if (!Oid::derToDotted(p, n, dotted)) break;
                    open("oid");
                    m_out.append(dotted);
                    close("oid");
                    return m_ok;
                }
                case Asn1::kTagUtf8String:
                    if (!isPlainText(p, n, false)) break;
                    return textElement("utf8", p, n);
                case Asn1::kTagPrintableString:
                    if (!isPlainText(p, n, true)) break;
                    return textElement("printable", p, n);
                case Asn1::kTagIa5String:
                    if (!isPlainText(p, n, true)) break;
                    return textElement("ia5", p, n);
                case Asn1::kTagUtcTime:
                    if (!isPlainText(p, n, true)) break;
                    return textElement("utctime", p, n);
                case Asn1::kTagT61String: {
                    // Its 8-bit characters travel as Latin-1 written in UTF-8.
                    DataBuffer utf8;
                    // Two UTF-8 bytes are enough for any value from 0x80 to 0xFF: 0xE9 gives 0xC0
                    // | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
                    for (uint32_t i = 0; i < n; ++i) {
                        if (p[i] < 0x80) {
                            utf8.appendChar(p[i]);
                        } else {
                            utf8.appendChar(static_cast<unsigned char>(0xC0 | (p[i] >> 6)));
                            utf8.appendChar(static_cast<unsigned char>(0x80 | (p[i] & 0x3F)));
                        }
                    }
                    // The test runs on the converted bytes, since those are what the XML will
                    // hold.
                    if (!isPlainText(utf8.getData2(), utf8.getSize(), false)) break;
                    return textElement("t61", utf8.getData2(), utf8.getSize());
                }
                default: break;
            }
        }
        // Reached by the non-universal classes, unlisted tags and each break above.
        generic(node, depth);
        return m_ok;
    }

private:
    static const char* className(int cls) {
        switch (cls) {
            case Asn1::kContextSpecific: return "contextSpecific";
            case Asn1::kApplication: return "application";
            case Asn1::kPrivate: return "private";
            default: return "universal";
        }
    }

    // <contextSpecific tag="N" constructed="0|1">, parts or base64 content.
    void generic(const Asn1& node, int depth) {
        const char* name = className(node.getAsnClass());
        m_out.appendChar('<');
        m_out.append(name);
        m_out.append(" tag=\"");
        m_out.append(static_cast<unsigned>(node.getAsnTag()));
        m_out.append(node.isConstructed() ? "\" constructed=\"1\">" : "\" constructed=\"0\">");
        if (node.isConstructed()) {
            // Such a node still holds its parts as undecoded bytes. They are decoded leniently
            // into a temporary sequence that serves only as a holder, so its parts are written at
            // the same depth as direct ones would be. If they do not decode, the element is
            // written without parts.
            if (node.hasEncodedContent()) {
                DataBuffer kept;
                node.getAsnContent(kept);
                Asn1Decoder decoder(kept.getData2(), kept.getSize(), false);
                Asn1Owner holder(Asn1::newSequence());
                if (holder && decoder.fillParts(holder.get(), 0, kept.getSize(), false)) parts(*holder.get(), depth);
            } else {
                parts(node, depth);
            }
        } else {
            const DataBuffer& c = *node.contentBytes();
            m_ok = m_ok && ContentCoding::encodeBase64_noCrLf(c.getData2(), c.getSize(), m_out);
        }
        close(name);
    }

    void parts(const Asn1& node, int depth) {
        for (int i = 0; i < node.numAsnParts() && m_ok; ++i) m_ok = write(*node.getAsnPart(i), depth + 1);
    }

    // Moves the bytes out of the XML: a copy goes to the side list and the element holds its
    // index. Needs a side list, which both callers check first.
    bool external(const DataBuffer& bytes, bool fromConstructed) {
        DataBuffer* entry = DataBuffer::createNewObject();
        if (!entry || !entry->append(bytes)) {
            delete entry;
            return m_ok = false;
        }
        // Read before the append, so it is the new entry's own position: with two entries in the
        // list, the index is 2.
        const int index = m_sideList->getSize();
        // The element is written only after the list has taken the entry, so no index in the XML
        // lacks its entry. From then on the list owns the buffer.
        if (!m_sideList->appendObject(entry)) {
            delete entry;
            return m_ok = false;
        }
        m_out.append(fromConstructed ? "<octets src=\"ext\" fromConstructed=\"1\">" : "<octets src=\"ext\">");
        m_out.append(index);
        return raw("</octets>");
    }

    bool hexElement(const char* name, const unsigned char* p, uint32_t n) {
        open(name);
        DataBuffer::toHexString2(p, n, false, m_out);
        close(name);
        return m_ok;
    }

    bool base64Element(const char* name, const unsigned char* p, uint32_t n) {
        open(name);
        m_ok = m_ok && ContentCoding::encodeBase64_noCrLf(p, n, m_out);
        close(name);
        return m_ok;
    }

    bool textElement(const char* name, const unsigned char* p, uint32_t n) {
        open(name);
        // Text can contain markup characters such as < and &, so it is escaped; the hex and base64
        // elements have none to escape.
        m_ok = m_ok && m_out.appendAndXmlEntityEncode(reinterpret_cast<const char*>(p), n);
        close(name);
        return m_ok;
    }

    void open(const char* name) {
        m_out.appendChar('<');
        m_out.append(name);
        m_out.appendChar('>');
    }

    void close(const char* name) {
        m_out.append("</");
        m_out.append(name);
        // The append stands before "&& m_ok" so that the end tag is completed even after an
        // earlier failure.
        m_ok = m_out.appendChar('>') && m_ok;
    }

    bool raw(const char* text) {
        m_ok = m_out.append(text) && m_ok;
        return m_ok;
    }

    StringBuffer& m_out;
    ExtPtrArray* m_sideList;
    bool m_ok;
};

}  // namespace

bool Der::der_to_xml(const DataBuffer& der, bool strict, bool firstElementOnly, StringBuffer& xmlOut,
                     ExtPtrArray* sideList, LogBase& log) {
    LogContextExitor ctx(log, "der_to_xml");
    if (der.getSize() == 0) {
        log.LogError("Failed to decode DER -- number of bytes in DER is zero.");
        return false;
    }
    Asn1Decoder decoder(der.getData2(), der.getSize(), strict);
    XmlWriter writer(xmlOut, sideList);
    uint32_t pos = 0;
    int elements = 0;
    while (pos < der.getSize()) {
        uint32_t end = pos;
        Asn1Owner root(decoder.decodeElement(pos, false, !strict, end));
        // No element could be made; whether that is damage is decided after the loop from the
        // decoder's state.
        if (!root) break;
        ++elements;
        if (!writer.write(*root.get(), 1)) {
            log.LogError("Failed to write the XML of the DER.");
            return false;
        }
        // The element in which the damage lies has been written by now, which is how lenient
        // reading keeps its decoded part. In strict mode too xmlOut may hold text although the
        // call fails, so callers must go by the result.
        if (decoder.failed() || firstElementOnly) break;
        pos = end;
    }
    // With a sound first element and a damaged second one, strict reading fails, while lenient
    // reading logs the damage and succeeds.
    if (decoder.failed()) {
        decoder.logError(log);
        if (strict) return false;
        if (elements == 0) {
            log.LogError("DER contains no ASN.1 nodes.");
            return false;
        }
    }
    if (elements == 0) {
        log.LogError("DER contains no ASN.1 nodes.");
        return false;
    }
    return true;
}

// Decoding messages go to a null log, so bytes that are not ASN.1 add nothing to the caller's log.
// Without a side list, long octet strings stay inline.
void Der::logDerAsXml(const DataBuffer& der, LogBase& log) {
    StringBuffer xml;
    LogNull quiet;
    if (der_to_xml(der, false, false, xml, nullptr, quiet)) log.LogDataSb("der_xml", xml);
}
