// The node tree of an ASN.1-as-XML element (the vocabulary is in Der.h).
#include <cstdlib>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/Oid.h"
#include "text/ContentCoding.h"
#include "text/lvUtf.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// Turns an XML tree into an Asn1 tree by recursion. build picks the node kind from the element
// name, withParts fills the containers by calling build on their children, and the static helpers
// decode leaf text. A failure at a deeper level comes back as null through the enclosing calls, so
// a partial tree is not returned.
class XmlToAsn {
public:
    explicit XmlToAsn(LogBase& log) : m_log(log) {}

    // The depth counts element levels, the root being 1, and grows by one through withParts and
    // asnOctets alike, which bounds the recursion. An element at exactly kMaxDepth is still
    // accepted. The caller owns the returned node.
    Asn1* build(const TreeNode* tn, int depth) {
        if (!tn) return fail("No XML node.");
        if (depth > Asn1::kMaxDepth) return fail("ASN.1 XML nested too deeply.");
        const char* tag = tn->getTag();
        if (!tag) return fail("Damaged XML node.");
        StringBuffer text;
        tn->copyExactContent(text);
        // Undone before the content is read, so an escaped ampersand counts as one character of a
        // string value. Surrounding blanks stay in place here; the oid branch and hex trim them
        // for themselves.
        text.decodeAllXmlSpecialUtf8();

        if (eq(tag, "sequence") || eq(tag, "set")) {
            Asn1* node = eq(tag, "sequence") ? Asn1::newSequence() : Asn1::newSet();
            return withParts(node, tn, depth);
        }
        if (eq(tag, "int")) {
            DataBuffer bytes;
            // The hex digits are the content bytes as they stand, with no sign or length
            // adjustment: "00FF" gives the two bytes 00 FF. The size test is needed because hex
            // accepts empty text.
            if (!hex(text, bytes) || bytes.getSize() == 0) return fail("Invalid int content.");
            return Asn1::newNode(Asn1::kUniversal, Asn1::kTagInteger, false, bytes.getData2(), bytes.getSize());
        }
        if (eq(tag, "bool")) {
            DataBuffer bytes;
            if (!hex(text, bytes) || bytes.getSize() == 0) return fail("Invalid bool content.");
            return Asn1::newNode(Asn1::kUniversal, Asn1::kTagBoolean, false, bytes.getData2(), bytes.getSize());
        }
        if (eq(tag, "oid")) {
            text.trim2();
            Asn1* node = Asn1::newOid(text.getString());
            return node ? node : fail("Invalid oid content.");
        }
        if (eq(tag, "null")) return Asn1::newNull();
        if (eq(tag, "bits")) {
            DataBuffer bytes;
            if (!hex(text, bytes)) return fail("Invalid bits content.");
            StringBuffer n;
            uint64_t bits = static_cast<uint64_t>(bytes.getSize()) * 8;
            // Without the attribute the whole bytes count, so no bits are unused.
            if (tn->getAttributeValue("n", n)) bits = strtoull(n.getString(), nullptr, 10);
            // Two content bytes with n=13 leave 3 unused bits, and n=8 leaves 8, which is refused
            // because a whole byte would be spare. If n exceeds the bits present, this unsigned
            // subtraction wraps, and the next line rejects it.
            const uint64_t unused = static_cast<uint64_t>(bytes.getSize()) * 8 - bits;
            if (bits > static_cast<uint64_t>(bytes.getSize()) * 8 || unused > 7) return fail("Invalid bits length.");
            const unsigned char first = static_cast<unsigned char>(unused);
            // The content of a DER BIT STRING starts with the count of unused bits, ahead of the
            // data.
            if (!bytes.prepend(&first, 1)) return fail("Out of memory.");
            return Asn1::newNode(Asn1::kUniversal, Asn1::kTagBitString, false, bytes.getData2(), bytes.getSize());
        }
        if (eq(tag, "octets")) {
            // Checked before decoding, because the element's own text does not hold the content
            // and empty text would pass as a zero-length string.
            if (tn->hasAttributeWithValue("src", "ext")) return fail("octets held in a side list cannot be encoded.");
            DataBuffer bytes;
            if (!base64(text, bytes)) return fail("Invalid octets content.");
            return Asn1::newOctetString(bytes.getData2(), bytes.getSize());
        }
        if (eq(tag, "asnOctets")) {
            // The octet string wraps another ASN.1 value: the first child is built as a node of
            // its own, and its DER encoding becomes the content. A null child is refused by the
            // check at the top of build.
            Asn1Owner inner(build(tn->getChild(0), depth + 1));
            if (!inner) return nullptr;
            DataBuffer der;
            if (!inner->EncodeToDer(der, false, m_log)) return nullptr;
            return Asn1::newOctetString(der.getData2(), der.getSize());
        }
        if (eq(tag, "utf8")) return str(Asn1::kTagUtf8String, text);
        if (eq(tag, "printable")) return str(Asn1::kTagPrintableString, text);
        if (eq(tag, "ia5")) return str(Asn1::kTagIa5String, text);
        if (eq(tag, "utctime")) return str(Asn1::kTagUtcTime, text);
        if (eq(tag, "t61")) {
            // Back from UTF-8 to the Latin-1 bytes it was written from.
            DataBuffer latin1;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
            for (unsigned pos = 0; pos < text.getSize();) {
                uint32_t cp = 0;
                unsigned bad = 0;
                const unsigned used = _lvUtf::decodeSequence(p + pos, text.getSize() - pos, cp, bad);
                // U+00E9 arrives as the two bytes C3 A9 and is stored as the single byte E9. A
                // code point above FF has no Latin-1 byte, so it fails the whole element. Refusing
                // a used count of zero also keeps the loop from standing still.
                if (!used || bad || cp > 0xFF) return fail("Invalid t61 content.");
                latin1.appendChar(static_cast<unsigned char>(cp));
                pos += used;
            }
            return Asn1::newNode(Asn1::kUniversal, Asn1::kTagT61String, false, latin1.getData2(), latin1.getSize());
        }
        // The remaining names state the tag class, with the number in an attribute. The -1 marks
        // an unknown name, so the class constants must not be negative.
        int cls = -1;
        if (eq(tag, "contextSpecific"))
            cls = Asn1::kContextSpecific;
        else if (eq(tag, "universal"))
            cls = Asn1::kUniversal;
        else if (eq(tag, "application"))
            cls = Asn1::kApplication;
        else if (eq(tag, "private"))
            cls = Asn1::kPrivate;
        if (cls < 0) {
            m_log.LogDataSb("unknownElement", StringBuffer(tag));
            return fail("Unknown ASN.1 XML element.");
        }
        StringBuffer tagText;
        if (!tn->getAttributeValue("tag", tagText)) return fail("Missing tag attribute.");
        char* end = nullptr;
        const unsigned long long tagNum = strtoull(tagText.getString(), &end, 10);
        // The end pointer must reach the terminator, so "12x" is refused. Empty text needs its own
        // test, since there the end pointer is already at the terminator. A number too large for
        // strtoull comes back as its maximum and fails the 32-bit limit.
        if (tagText.getSize() == 0 || (end && *end) || tagNum > 0xFFFFFFFFull) return fail("Invalid tag attribute.");
        const bool constructed = tn->hasAttributeWithValue("constructed", "1");
        // A constructed element takes its content from child elements, a primitive one from its
        // base64 text.
        if (constructed)
            return withParts(Asn1::newNode(cls, static_cast<uint32_t>(tagNum), true, nullptr, 0), tn, depth);
        DataBuffer bytes;
        if (!base64(text, bytes)) return fail("Invalid base64 content.");
        return Asn1::newNode(cls, static_cast<uint32_t>(tagNum), false, bytes.getData2(), bytes.getSize());
    }

private:
    static bool eq(const char* a, const char* b) { return strcmp(a, b) == 0; }

    // Returns a null Asn1 pointer so that build can log and leave in one statement.
    Asn1* fail(const char* why) {
        m_log.LogError(why);
        return nullptr;
    }

    Asn1* withParts(Asn1* node, const TreeNode* tn, int depth) {
        // Tested here so that callers can pass a freshly created node straight in.
        if (!node) return fail("Out of memory.");
        const int n = tn->getNumChildren();
        for (int i = 0; i < n; ++i) {
            Asn1* part = build(tn->getChild(i), depth + 1);
            if (!part || !node->AppendPart(part)) {
                // The node was handed over by the caller, so it has to be released here before
                // null is returned.
                node->decRefCount();
                return nullptr;
            }
        }
        return node;
    }

    Asn1* str(uint32_t tag, const StringBuffer& text) {
        Asn1* node = Asn1::newNode(Asn1::kUniversal, tag, false,
                                   reinterpret_cast<const unsigned char*>(text.getString()), text.getSize());
        return node ? node : fail("Out of memory.");
    }

    // Trims the caller's text in place, then refuses non-hex characters, inner blanks included,
    // before converting. Empty text passes, which bits allows.
    static bool hex(StringBuffer& text, DataBuffer& out) {
        text.trim2();
        const char* s = text.getString();
        for (unsigned i = 0; i < text.getSize(); ++i) {
            const char c = s[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
        }
        return StringBuffer::hexStringToBinary2(s, text.getSize(), out);
    }

    static bool base64(const StringBuffer& text, DataBuffer& out) {
        // Empty text is a valid zero-length value, so the decoder is skipped and out is left as it
        // came.
        if (text.getSize() == 0) return true;
        return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), out);
    }

    LogBase& m_log;
};

}  // namespace

Asn1* Asn1::xml_to_asn(const TreeNode* node, LogBase& log) {
    LogContextExitor ctx(log, "xml_to_asn");
    XmlToAsn builder(log);
    return builder.build(node, 1);
}

// A null current node needs no test here, since build reports it.
Asn1* Asn1::xml_to_asn(ClsXml& xml, LogBase& log) { return xml_to_asn(xml.currentNode(), log); }
