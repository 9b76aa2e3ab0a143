// ASN.1-as-XML back to DER, and the item entry points.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "text/ContentCoding.h"
#include "text/lvUtf.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// Turns XML trees into DER in two steps: a TreeNode becomes an Asn1 tree, which then encodes
// itself into the output buffer. Both XML-to-DER calls and the asnOctets rewrite go through
// nodeToDer, so a failed conversion logs the same message for each. The BMPString reader and the
// item calls stand apart and keep no state.
bool nodeToDer(const TreeNode* node, DataBuffer& out, LogBase& log) {
    Asn1Owner asn(Asn1::xml_to_asn(node, log));
    if (!asn || !asn->EncodeToDer(out, false, log)) {
        log.LogError("Failed to convert XML to DER.");
        return false;
    }
    return true;
}

}  // namespace

bool Der::xml_to_der(ClsXml& xml, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "xml_to_der");
    return nodeToDer(xml.currentNode(), out, log);
}

bool Der::xmlStrToDer(const StringBuffer& xmlText, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "xmlStrToDer");
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    const bool ok = xml->loadXml(xmlText, false, log) && nodeToDer(xml->currentNode(), out, log);
    // The handle is released on both outcomes, and only after nodeToDer has finished with the tree
    // it holds.
    xml->deleteSelf();
    return ok;
}

bool Der::encodeXmlAsnOctets(ClsXml& xml, LogBase& log) {
    LogContextExitor ctx(log, "encodeXmlAsnOctets");
    TreeNode* root = xml.currentNode();
    if (!root) return false;
    // The walk covers the whole document, whichever node the handle is on.
    root = root->getRoot();
    // Depth-first with an explicit stack of siblings to visit.
    TreeNode* node = root;
    while (node) {
        TreeNode* next = nullptr;
        if (node->tagEquals("asnOctets")) {
            DataBuffer der;
            if (!nodeToDer(node->getChild(0), der, log)) return false;
            StringBuffer b64;
            if (!ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), b64)) return false;
            // The children go only once their DER has been made. The node is then a leaf, so next
            // stays null and the walk moves on to a sibling.
            node->removeAllChildren();
            if (!node->setTnTag("octets") || !node->setTnContentUtf8(b64.getString())) return false;
        } else {
            next = node->getFirstChild();
        }
        // After a node without children to visit: its next sibling, or the
        // next sibling of the nearest ancestor that has one.
        for (TreeNode* up = node; !next && up && up != root; up = up->getParent()) next = up->getNextSibling();
        node = next;
    }
    return true;
}

bool Der::getBmpString(ClsXml& node, StringBuffer& out, LogBase& log) {
    StringBuffer b64;
    node.getContentSb(b64);
    DataBuffer utf16;
    // Empty content skips the decoder and yields empty text.
    if (b64.getSize() && !ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), utf16)) return false;
    // UTF-16 units take two bytes, so 3 bytes, say, cannot be a BMPString.
    if (utf16.getSize() & 1) {
        log.LogError("BMPString of an odd number of bytes.");
        return false;
    }
    utf16.byteSwap21();  // big-endian to the little-endian the converter reads
    DataBuffer utf8;
    if (!_lvUtf::utf16leToUtf8(utf16.getData2(), utf16.getSize(), utf8, true)) return false;
    return out.append(utf8);
}

AsnItem* Der::DecodeAsn(const unsigned char* data, uint32_t n, uint32_t& consumed, LogBase& log) {
    return Asn1::DecodeToAsn(data, n, consumed, log);
}

bool Der::EncodeAsn(const AsnItem* item, DataBuffer& out) {
    // This call has no log parameter, so encoding messages are dropped and the result alone tells
    // of failure.
    LogNull log;
    return item && item->EncodeToDer(out, false, log);
}
