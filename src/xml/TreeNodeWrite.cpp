// The XML writer: a node and its subtree (with the prolog for a root) as
// UTF-8 text, indented with CR LF line ends or compact. The walk follows
// parent and sibling links instead of recursing, so any depth can be
// written.
#include <cstring>

#include "core/ExtPtrArray.h"
#include "platform/Psdk.h"
#include "xml/TreeNode.h"

namespace {

constexpr int kMaxIndentLevel = 50;

int indentLevel(int indent) {
    if (indent < 0) return 0;
    return indent > kMaxIndentLevel ? kMaxIndentLevel : indent;
}

void appendCrlf(StringBuffer& out) { out.appendChar2('\r', '\n'); }

bool writable(const TreeNode* node) {
    if (!node) return false;
    if (!node->checkTreeNodeValidity()) {
        Psdk::badObjectFound("TreeNode");
        return false;
    }
    const TreeInfo* info = node->getTreeInfo();
    return info && info->checkTreeInfoValidity();
}

// The first node from node on along the sibling links that can be written.
TreeNode* writableFrom(TreeNode* node) {
    while (node && !writable(node)) node = node->checkTreeNodeValidity() ? node->getNextSibling() : nullptr;
    return node;
}

}  // namespace

void TreeNode::setStandaloneLast() {
    AttributeSet& decl = m_treeInfo->m_declAttrs;
    StringBuffer value;
    if (!decl.getAttributeValue("standalone", value)) return;
    decl.removeAttribute("standalone");
    decl.addAttribute2("standalone", 10, value.getString(), value.getSize());
}

bool TreeNode::openTag(bool compact, StringBuffer& out, int indent) const {
    if (!checkTreeNodeValidity()) return true;
    if (!compact) out.appendCharN(' ', 4u * static_cast<unsigned>(indentLevel(indent)));
    out.appendChar('<');
    const char* tag = getTag();
    out.append(*tag ? tag : "nothing");
    if (m_attrs) m_attrs->appendXml(out);
    if (hasContent() || m_children.size()) {
        out.appendChar('>');
        return false;
    }
    out.appendChar2('/', '>');
    if (!compact) appendCrlf(out);
    return true;
}

void TreeNode::closeTag(bool compact, StringBuffer& out, int indent) const {
    if (!checkTreeNodeValidity()) return;
    const int d = indentLevel(indent);
    if (m_children.size() && !compact && d > 0) out.appendCharN(' ', 4u * static_cast<unsigned>(d));
    out.appendChar2('<', '/');
    const char* tag = getTag();
    out.append(*tag ? tag : "nothing");
    out.appendChar('>');
    if (!compact) appendCrlf(out);
}

bool TreeNode::outputContent(StringBuffer& out) const {
    if (!hasContent()) return false;
    const char* text = contentBytes();
    const char* end = text + contentLength();
    if (!m_cdata) return out.appendN(text, contentLength());
    out.append("<![CDATA[");
    // A "]]>" inside the text would end the section: it is split across two
    // sections, so the text reads back whole.
    const char* run = text;
    for (const char* hit; (hit = StringBuffer::findCString(run, "]]>")) != nullptr && hit < end;) {
        out.appendN(run, static_cast<unsigned>(hit + 2 - run));
        out.append("]]><![CDATA[");
        run = hit + 2;
    }
    out.appendN(run, static_cast<unsigned>(end - run));
    return out.append("]]>");
}

void TreeNode::createXML(bool compact, StringBuffer& out, int childIndex, int indent, bool omitDeclaration) {
    if (!writable(this)) return;
    // The start of one element: the prolog for a root, a line break before
    // a first child, the start tag and the content. True when the element
    // is complete (an empty-element tag).
    auto writeStart = [&](TreeNode& node, bool firstChild, int level, bool omitDecl) {
        TreeInfo& info = *node.m_treeInfo;
        if (info.m_root == &node) {
            if (!omitDecl) {
                out.append("<?xml");
                // A declaration without its version is not well-formed.
                node.ensureDocVersion();
                node.setStandaloneLast();
                info.m_declAttrs.appendXml(out);
                out.append("?>\r\n");
            }
            info.appendStyleInfoToString(out);
            if (info.m_docType.getSize()) {
                out.append(info.m_docType);
                if (!compact) appendCrlf(out);
            }
            if (info.m_prologPIs.getSize()) {
                out.append(info.m_prologPIs);
                if (!compact) appendCrlf(out);
            }
        } else if (firstChild && !compact) {
            appendCrlf(out);
        }
        if (node.openTag(compact, out, level)) return true;
        node.outputContent(out);
        return false;
    };

    if (writeStart(*this, childIndex == 0, indent, omitDeclaration)) return;
    TreeNode* open = this;  // the innermost element whose end tag is due
    int level = indent;
    TreeNode* next = writableFrom(getFirstChild());
    bool first = true;
    for (;;) {
        if (next) {
            TreeNode* child = next;
            if (writeStart(*child, first, level + 1, true)) {
                next = writableFrom(child->m_nextSibling);
                first = false;
                continue;
            }
            open = child;
            ++level;
            next = writableFrom(child->getFirstChild());
            first = true;
            continue;
        }
        open->closeTag(compact, out, level);
        if (open == this) return;
        next = writableFrom(open->m_nextSibling);
        open = open->m_parent;
        --level;
        first = false;
    }
}

void TreeNode::getAllContent(StringBuffer& out, char separator) const {
    if (!checkTreeNodeValidity()) return;
    // Level order: a queue of the nodes still to visit.
    ExtPtrArray queue;
    queue.appendObject(const_cast<TreeNode*>(this));
    for (int head = 0; head < queue.getSize(); ++head) {
        const TreeNode* node = static_cast<const TreeNode*>(queue.elementAt(head));
        if (!node || !node->checkTreeNodeValidity()) continue;
        node->copyDecodeContent(out);
        out.appendChar(separator);
        const int n = node->getNumChildren();
        for (int i = 0; i < n; ++i)
            if (TreeNode* child = node->getChild(i)) queue.appendObject(child);
    }
    out.shorten(1);
}
