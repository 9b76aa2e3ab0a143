// Reaching the children and the parent of the current node.
#include "core/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

int ClsXml::get_NumChildren()
{
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getNumChildren();
}

ClsXml* ClsXml::getChild(int i)
{
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getChild(i);
    return child ? createFromTn(child) : nullptr;
}

bool ClsXml::getChild2(int i)
{
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getChild(i);
    if (!child) return false;
    moveTo(child);
    return true;
}

bool ClsXml::GetChild2(int i)
{
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChild2");
    return assert_m_tree(m_log) && getChild2(i);
}

bool ClsXml::getChildContentByIndex(int i, StringBuffer& out)
{
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(i);
    return child && child->copyDecodeContent(out);
}

bool ClsXml::GetChildContentByIndex(int i, XString& out)
{
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildContentByIndex");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    StringBuffer text;
    return getChildContentByIndex(i, text) && out.takeFromUtf8Sb(text);
}

bool ClsXml::getParent2()
{
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* parent = m_tree->getParent();
    if (!parent) return false;
    moveTo(parent);
    return true;
}

bool ClsXml::GetParent2()
{
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetParent2");
    return assert_m_tree(m_log) && getParent2();
}
