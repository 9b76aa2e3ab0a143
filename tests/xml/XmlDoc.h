// A parsed document owned by a test, and short forms of the parser and
// writer calls.
#pragma once

#include <string>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "xml/TreeNode.h"

namespace lvtest {

// Holds the root of a node tree and, when it goes out of scope, deletes the TreeInfo that root
// belongs to. Node pointers taken through root() are therefore good only while the holder lives,
// and copying is barred since two holders would delete the same TreeInfo. The free functions turn
// nodes into strings for tests to compare.
class XmlDoc {
public:
    explicit XmlDoc(TreeNode* root) : m_root(root) {}
    // Parses text; root() is null when the parser gave nothing.
    XmlDoc(const std::string& text, bool trim, bool preventDuplicates = false) {
        LogNull log;
        m_root = TreeNode::customParseString(text.c_str(), log, trim, preventDuplicates, false);
    }
    ~XmlDoc() {
        // Asked for here, not stored earlier, so it is whichever TreeInfo the root has by now.
        if (m_root) delete m_root->getTreeInfo();
    }
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    TreeNode* root() const { return m_root; }
    // Needs a non-null root.
    TreeInfo& info() const { return *m_root->getTreeInfo(); }

private:
    TreeNode* m_root;
};

inline std::string writeXml(TreeNode* node, bool compact, bool omitDeclaration = false) {
    StringBuffer out;
    node->createXML(compact, out, 0, 0, omitDeclaration);
    return std::string(out.getString(), out.getSize());
}

inline std::string content(const TreeNode* node) {
    return node ? std::string(node->getContentPtr(), node->getContentSize()) : "(no node)";
}

inline std::string decoded(const TreeNode* node) {
    StringBuffer out;
    node->copyDecodeContent(out);
    return out.getString();
}

inline std::string attr(const TreeNode* node, const char* name) {
    StringBuffer out;
    return node->getAttributeValue(name, out) ? std::string(out.getString(), out.getSize()) : "(none)";
}

}  // namespace lvtest
