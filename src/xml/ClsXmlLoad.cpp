// Loading a document into the handle and writing it out as text.
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// Texts this short without markup that end in ".xml" name a file.
constexpr unsigned kMaxPathLikeText = 100;

}  // namespace

bool ClsXml::installTree(TreeNode* root)
{
    bool emitBom = false, emitCompact = false;
    if (m_tree && m_tree->checkTreeNodeValidity()) {
        CritSecExitor doc(m_tree->validTreeInfo());
        emitBom = m_tree->getEmitBom();
        emitCompact = m_tree->getEmitCompact();
    }
    removeTree();
    root->incTreeRefCount();
    m_tree = root;
    root->setEmitBom(emitBom);
    root->setEmitCompact(emitCompact);
    return true;
}

bool ClsXml::loadXml(const StringBuffer& text, bool autoTrim, LogBase& log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    if (!text.containsChar('<') && text.getSize() < kMaxPathLikeText &&
        text.endsWithIgnoreCase(".xml"))
        return loadXmlFile(text.getString(), autoTrim, log);
    TreeNode* root = TreeNode::customParseString(text.getString(), log, autoTrim, false, false);
    if (!root) {
        log.LogError(text.getSize() ? "Out of memory while parsing the XML." : "The XML text is empty.");
        return false;
    }
    return installTree(root);
}

bool ClsXml::loadXmlFile(const char* utf8Path, bool autoTrim, LogBase& log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    StringBuffer path(utf8Path);
    path.trim2();
    TreeNode* root = TreeNode::customParseFile(path.getString(), log, autoTrim, false, false);
    if (!root) {
        log.LogDataSb("path", path);
        return false;
    }
    return installTree(root);
}

bool ClsXml::loadDb(const DataBuffer& bytes, LogBase& log)
{
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    TreeNode* root = TreeNode::customParseDb(bytes, log, true, false, false);
    if (!root) {
        log.LogError("Out of memory while parsing the XML.");
        return false;
    }
    return installTree(root);
}

bool ClsXml::getXml(bool compact, StringBuffer& out, LogBase&)
{
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    if (m_tree == m_tree->getRoot()) {
        StringBuffer encoding;
        bool found = false;
        m_tree->getDocEncoding(encoding, found);
        if (!found) m_tree->setDocEncoding("utf-8");
    }
    m_tree->createXML(compact, out, 0, 0, !m_emitXmlDecl);
    return true;
}

bool ClsXml::LoadXml(XString& text)
{
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadXml");
    return loadXml(text.getUtf8Sb(), true, m_log);
}

bool ClsXml::LoadXml2(XString& text, bool autoTrim)
{
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadXml2");
    return loadXml(text.getUtf8Sb(), autoTrim, m_log);
}

bool ClsXml::GetXml(XString& out)
{
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetXml");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    bool compact;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        compact = m_tree->getEmitCompact();
    }
    StringBuffer text;
    return getXml(compact, text, m_log) && out.takeFromUtf8Sb(text);
}
