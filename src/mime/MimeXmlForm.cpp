// The XML form of a whole entity tree ("mime_message" with "header" and
// "body"), and the tree read back from it.
#include <cstring>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "mime/MimeMessage2.h"
#include "mime/MimeXmlText.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

bool isAddressTag(const char* tag) {
    static const char* const kTags[] = {
        "from", "return-path", "zod-bounce-address", "lvx-bounce-address", "sender", "reply-to", "to",
        "cc",   "bcc",         "x-rcpt-to"};
    for (const char* t : kTags)
        if (strcasecmp(tag, t) == 0) return true;
    return false;
}

// Content as the header writer left it: "?8bit?" encoded words carry raw
// bytes and are decoded back to them. Values are one line: a line break in
// the content would start another field.
void headerContent(const TreeNode& node, StringBuffer& out) {
    StringBuffer content;
    node.copyDecodeContent(content);
    if (content.containsSubstringNoCase("?8bit?")) {
        DataBuffer raw;
        if (ContentCoding::QB_Decode(content, raw)) {
            content.clear();
            content.appendN(reinterpret_cast<const char*>(raw.getData2()), raw.getSize());
        }
    }
    content.replaceChar5("\r\n", ' ');
    out.append(content);
}

void buildAddressesFromXml(const TreeNode& field, StringBuffer& out) {
    out.append(field.getTag());
    out.append(": ");
    bool first = true;
    for (int i = 0; i < field.getNumChildren(); ++i) {
        const TreeNode* a = field.getChild(i);
        if (!a) continue;
        const TreeNode* addr = a->getChild("addr", nullptr);
        const TreeNode* name = a->getChild("name", nullptr);
        if (!addr || !name) continue;
        if (!first) out.append(",\n\t");
        first = false;
        StringBuffer friendly;
        headerContent(*name, friendly);
        friendly.trim2();
        if (friendly.getSize()) {
            out.appendChar('"');
            out.append(friendly);
            out.append("\" ");
        }
        out.appendChar('<');
        StringBuffer address;
        addr->copyDecodeContent(address);
        address.replaceChar5("\r\n", ' ');
        out.append(address);
        out.appendChar('>');
    }
    out.appendChar('\n');
}

void addNodeToHeader(const TreeNode& field, StringBuffer& out) {
    if (isAddressTag(field.getTag())) {
        buildAddressesFromXml(field, out);
        return;
    }
    out.append(field.getTag());
    out.append(": ");
    headerContent(field, out);
    out.trimRight2();
    StringBuffer name, value;
    for (int i = 0; i < field.getNumAttributes(); ++i) {
        name.clear();
        value.clear();
        field.getAttributeName(i, name);
        field.getAttributeValue(i, value);
        if (!name.getSize() || !value.getSize()) continue;
        name.replaceAllOccurances("__ASTERISK__", "*");
        value.replaceChar5("\r\n", ' ');
        out.append("; ");
        out.append(name);
        out.append("=\"");
        out.append(value);
        out.appendChar('"');
    }
    out.appendChar('\n');
}

// RFC 5322 section 2.2: a field name is printable ASCII without ':'.
bool isFieldName(const char* tag) {
    if (!*tag) return false;
    for (; *tag; ++tag)
        if (static_cast<unsigned char>(*tag) < 33 || static_cast<unsigned char>(*tag) > 126 || *tag == ':')
            return false;
    return true;
}

void buildHeaderFromXml(const TreeNode& header, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildHeaderFromXml", log.m_verboseMime);
    for (int i = 0; i < header.getNumChildren(); ++i) {
        const TreeNode* field = header.getChild(i);
        if (!field) continue;
        if (!isFieldName(field->getTag())) {
            log.LogData("skippedElement", field->getTag());
            continue;
        }
        addNodeToHeader(*field, out);
    }
}

}  // namespace

bool MimeMessage2::needsCData(const char* text) {
    if (!text) return false;
    if (strstr(text, "<![CDATA[") && strstr(text, "]]>")) return false;
    return strpbrk(text, "\n\t&<>") != nullptr;
}

bool MimeMessage2::getMimeXml(StringBuffer& out, LogBase& log) {
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    XmlHolder holder(xml);
    xml->put_TagUtf8("mime_message");
    getMimeXmlR(*xml, 0, log);
    return xml->getXml(false, out, log);
}

bool MimeMessage2::getMimeXmlR(ClsXml& xml, int depth, LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "getMimeXml", log.m_verboseMime);
    const bool encoded = m_encoding.equalsIgnoreCase("base64") || m_encoding.equalsIgnoreCase("quoted-printable");
    // A body that XML text cannot hold is written as base64, and the header
    // says so, so that the form reads back to the same bytes.
    StringBuffer savedEncoding;
    const bool asBase64 = !encoded && m_body.getSize() && !fitsInXmlText(m_body);
    if (asBase64) {
        savedEncoding.append(m_encoding);
        setContentEncoding("base64", log);
    }
    const bool headerOk = m_header.mimeHeaderToXml(xml, m_charset.getCodePage(), nullptr, log);
    DataBuffer bodyText;
    if (headerOk) getMimeBodyEncoded2aUtf8(bodyText, log);
    if (asBase64) setContentEncoding(savedEncoding.getString(), log);
    if (!headerOk) return false;

    ClsXml* body = xml.newChild("body", "", nullptr);
    if (!body) return false;
    XmlHolder bodyHolder(body);
    if (depth < kMaxDepth) {
        for (int i = 0; i < getNumParts(); ++i) {
            MimeMessage2* part = getPart(i);
            if (!part) continue;
            ClsXml* sub = body->newChild("subpart", "", nullptr);
            if (!sub) return false;
            XmlHolder subHolder(sub);
            ClsXml* message = sub->newChild("mime_message", "", nullptr);
            if (!message) return false;
            XmlHolder messageHolder(message);
            part->getMimeXmlR(*message, depth + 1, log);
        }
    }
    if (bodyText.getSize()) {
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(bodyText.getData2()), bodyText.getSize());
        if (!encoded && !asBase64) body->put_Cdata(true);
        body->put_ContentUtf8(text.getString());
    }
    return true;
}

MimeMessage2* MimeMessage2::createMimeFromTree(const TreeNode& element, bool addPreamble, int depth, LogBase& log) {
    LogContextExitor ctx(log, "createMimeFromTree", log.m_verboseMime);
    const TreeNode* header = element.getChild("header", nullptr);
    const TreeNode* body = element.getChild("body", nullptr);
    if (!header || !body) return nullptr;
    StringBuffer headerText;
    buildHeaderFromXml(*header, headerText, log);

    StringBuffer bodyText;
    ExtPtrArray parts;
    parts.setOwnsObjects(true);
    if (body->getNumChildren() == 0) {
        body->copyDecodeContent(bodyText);
    } else if (depth < kMaxDepth) {
        LogContextExitor bodyCtx(log, "buildBodyFromXml", log.m_verboseMime);
        for (int i = 0; i < body->getNumChildren(); ++i) {
            const TreeNode* sub = body->getChild(i);
            if (!sub || strcmp(sub->getTag(), "subpart") != 0) continue;
            const TreeNode* inner = sub->getChild(0);
            if (!inner) continue;
            if (MimeMessage2* part = createMimeFromTree(*inner, addPreamble, depth + 1, log)) parts.appendObject(part);
        }
    }
    if (!bodyText.getSize() && parts.getSize() && addPreamble)
        bodyText.append("This is a multi-part message in MIME format.");

    MimeMessage2* m = createNewObject();
    if (!m) return nullptr;
    m->loadMime(headerText.getString(), bodyText.getString(), bodyText.getSize(), parts, true, log);
    return m;
}

MimeMessage2* MimeMessage2::createMimeFromXml(const StringBuffer& xmlText, const char* tag, bool addPreamble,
                                              LogBase& log) {
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return nullptr;
    XmlHolder holder(xml);
    if (!xml->loadXml(xmlText, true, log)) return nullptr;
    TreeNode* root = xml->currentNode();
    if (!root || !tag) return nullptr;
    TreeNode* element = strcmp(root->getTag(), tag) == 0 ? root : root->searchForTag(nullptr, tag);
    if (!element) return nullptr;
    return createMimeFromTree(*element, addPreamble, 0, log);
}

bool MimeMessage2::createMultipleFromXml(const StringBuffer& xmlText, const char* tag, ExtPtrArray& list,
                                         bool addPreamble, LogBase& log) {
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    XmlHolder holder(xml);
    if (!xml->loadXml(xmlText, true, log)) return false;
    TreeNode* root = xml->currentNode();
    if (!root) return false;
    if (!tag) tag = "mime_message";
    // Depth-first, without searching inside an element already converted;
    // an explicit stack so that deep documents cost memory, not stack.
    std::vector<const TreeNode*> pending{root};
    while (!pending.empty()) {
        const TreeNode* node = pending.back();
        pending.pop_back();
        if (strcmp(node->getTag(), tag) == 0) {
            if (MimeMessage2* m = createMimeFromTree(*node, addPreamble, 0, log)) list.appendObject(m);
            continue;
        }
        for (int i = node->getNumChildren() - 1; i >= 0; --i)
            if (const TreeNode* c = node->getChild(i)) pending.push_back(c);
    }
    return true;
}
