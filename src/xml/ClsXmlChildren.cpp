// Reaching the children and relatives of the current node, and the
// step-by-step walk below it.
#include "core/ExtIntArray.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

int ClsXml::get_NumChildren() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getNumChildren();
}

ClsXml* ClsXml::getChild(int i) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getChild(i);
    return child ? createFromTn(child) : nullptr;
}

bool ClsXml::getChild2(int i) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getChild(i);
    if (!child) return false;
    moveTo(child);
    return true;
}

bool ClsXml::GetChild2(int i) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChild2");
    return assert_m_tree(m_log) && getChild2(i);
}

bool ClsXml::getChildContentByIndex(int i, StringBuffer& out) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(i);
    return child && child->copyDecodeContent(out);
}

bool ClsXml::GetChildContentByIndex(int i, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildContentByIndex");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    StringBuffer text;
    return getChildContentByIndex(i, text) && out.takeFromUtf8Sb(text);
}

bool ClsXml::getParent2() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* parent = m_tree->getParent();
    if (!parent) return false;
    moveTo(parent);
    return true;
}

bool ClsXml::GetParent2() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetParent2");
    return assert_m_tree(m_log) && getParent2();
}

// ---- Relatives, in both forms ------------------------------------------------------

TreeNode* ClsXml::relative(Relative which) const {
    switch (which) {
        case Relative::Parent: return m_tree->getParent();
        case Relative::Root: return m_tree->getRoot();
        case Relative::Self: return m_tree;
        case Relative::FirstChild: return m_tree->getFirstChild();
        case Relative::LastChild: return m_tree->getLastChild();
        case Relative::NextSibling: return m_tree->getNextSibling();
        case Relative::PreviousSibling: return m_tree->getPrevSibling();
    }
    return nullptr;
}

ClsXml* ClsXml::newHandleOn(Relative which, const char* member) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, member);
    if (!assert_m_tree(m_log)) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = relative(which);
    return node && node->checkTreeNodeValidity() ? createFromTn(node) : nullptr;
}

bool ClsXml::moveToRelative(Relative which, const char* member) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, member);
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = relative(which);
    if (!node || !node->checkTreeNodeValidity()) return false;
    moveTo(node);
    return true;
}

ClsXml* ClsXml::GetParent() { return newHandleOn(Relative::Parent, "GetParent"); }
ClsXml* ClsXml::GetRoot() { return newHandleOn(Relative::Root, "GetRoot"); }
void ClsXml::GetRoot2() { moveToRelative(Relative::Root, "GetRoot2"); }
ClsXml* ClsXml::GetSelf() { return newHandleOn(Relative::Self, "GetSelf"); }
ClsXml* ClsXml::FirstChild() { return newHandleOn(Relative::FirstChild, "FirstChild"); }
bool ClsXml::FirstChild2() { return moveToRelative(Relative::FirstChild, "FirstChild2"); }
ClsXml* ClsXml::LastChild() { return newHandleOn(Relative::LastChild, "LastChild"); }
bool ClsXml::LastChild2() { return moveToRelative(Relative::LastChild, "LastChild2"); }
ClsXml* ClsXml::NextSibling() { return newHandleOn(Relative::NextSibling, "NextSibling"); }
bool ClsXml::NextSibling2() { return moveToRelative(Relative::NextSibling, "NextSibling2"); }
ClsXml* ClsXml::PreviousSibling() { return newHandleOn(Relative::PreviousSibling, "PreviousSibling"); }
bool ClsXml::PreviousSibling2() { return moveToRelative(Relative::PreviousSibling, "PreviousSibling2"); }

// ---- Children by index ---------------------------------------------------------------

ClsXml* ClsXml::GetChild(int i) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChild");
    return assert_m_tree(m_log) ? getChild(i) : nullptr;
}

bool ClsXml::GetChildTag(int i, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildTag");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(i);
    return child && out.setFromUtf8(child->getTag());
}

bool ClsXml::GetChildTagByIndex(int i, XString& out) { return GetChildTag(i, out); }

const char* ClsXml::getChildTagPtr(int i) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return "";
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(i);
    return child ? child->getTag() : "";
}

const char* ClsXml::getChildContentPtr_careful(int i) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return "";
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(i);
    const char* text = child ? child->getContentPtr() : nullptr;
    return text ? text : "";
}

bool ClsXml::GetChildAttributeByIndex(int child, int attr, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* node = m_tree->getChild(child);
    StringBuffer value;
    return node && node->getAttributeValue(attr, value) && out.takeFromUtf8Sb(value);
}

// ---- Children by tag ---------------------------------------------------------------

TreeNode* ClsXml::resolveFinalTag(const char* path, StringBuffer& finalTag, bool& named, LogBase& log) {
    StringBuffer trimmed(path ? path : "");
    trimmed.trim2();
    named = trimmed.lastChar() == ']';
    return dereferenceTagPath(m_tree, trimmed, finalTag, log);
}

bool ClsXml::HasChildWithTag(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HasChildWithTag");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer tag;
    bool named;
    const TreeNode* node = resolveFinalTag(path.getUtf8(), tag, named, m_log);
    if (named) return node != nullptr;
    return node && node->hasChildWithTag(tag.getString());
}

int ClsXml::numChildrenHavingTag(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer tag;
    bool named;
    const TreeNode* node = resolveFinalTag(path, tag, named, log);
    if (!node) return 0;
    return named ? 1 : node->numChildrenHavingTag(tag.getString());
}

int ClsXml::numChildrenHavingTagUtf8(const char* path, LogBase& log) { return numChildrenHavingTag(path, log); }

int ClsXml::NumChildrenHavingTag(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumChildrenHavingTag");
    return numChildrenHavingTag(path.getUtf8(), m_log);
}

ClsXml* ClsXml::getNthChildWithTagUtf8(const char* path, int n, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(path ? path : "");
    trimmed.trim2();
    if (trimmed.getSize() == 0) return createFromTn(m_tree);
    StringBuffer tag;
    bool named;
    const TreeNode* node = resolveFinalTag(path, tag, named, log);
    // A path naming its node leaves no tag to count by: nothing is found.
    TreeNode* child = node && !named ? node->getNthChildWithTag(n, tag.getString()) : nullptr;
    return child ? createFromTn(child) : nullptr;
}

ClsXml* ClsXml::GetNthChildWithTag(XString& path, int n) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetNthChildWithTag");
    return getNthChildWithTagUtf8(path.getUtf8(), n, m_log);
}

bool ClsXml::GetNthChildWithTag2(XString& tag, int n) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetNthChildWithTag2");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getNthChildWithTag(n, tag.getUtf8());
    if (!child) return false;
    moveTo(child);
    return true;
}

ClsXml* ClsXml::getChildWithAttr(const char* path, const char* name, const char* pattern, LogBase&) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    LogNull quiet;
    StringBuffer tag;
    bool named;
    TreeNode* node = resolveFinalTag(path, tag, named, quiet);
    if (!node) return nullptr;
    if (named) return node->hasAttributeWithValue(name, pattern) ? createFromTn(node) : nullptr;
    TreeNode* child = node->getChildWithAttr(tag.getString(), name, pattern);
    return child ? createFromTn(child) : nullptr;
}

ClsXml* ClsXml::GetChildWithAttr(XString& path, XString& name, XString& pattern) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildWithAttr");
    return getChildWithAttr(path.getUtf8(), name.getUtf8(), pattern.getUtf8(), m_log);
}

bool ClsXml::hasChildWithTag(const char* tag) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->hasChildWithTag(tag);
}

int ClsXml::getChildContentI(const char* tag) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(tag, nullptr);
    return child ? child->getContentIntValue() : 0;
}

bool ClsXml::getChildAttrValue(const char* tag, const char* name, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!tag || !name || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(tag, nullptr);
    return child && child->getAttributeValue(name, out);
}

bool ClsXml::getChildAttributeValue(const char* tag, int index, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!tag || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* child = m_tree->getChild(tag, nullptr);
    return child && child->getAttributeValue(index, out);
}

bool ClsXml::transferChildContentUtf8_sc(const char* tag, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getChild(tag, nullptr);
    if (!child) return false;
    child->transferTnContent_sc(out);
    return true;
}

bool ClsXml::childContentEquals(const char* tag, const char* content) {
    CritSecExitor cs(this);
    if (!tag || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(tag);
    trimmed.trim2();
    const TreeNode* child = m_tree->getChild(trimmed.getString(), nullptr);
    return child && child->contentEquals(content, true);
}

// ---- Children by content -------------------------------------------------------------

ClsXml* ClsXml::getChildWithContent(const char* content) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getNthChildWithContent(0, content ? content : "");
    return child ? createFromTn(child) : nullptr;
}

ClsXml* ClsXml::GetChildWithContent(XString& content) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildWithContent");
    return getChildWithContent(content.getUtf8());
}

bool ClsXml::hasChildWithContent(const char* content, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "hasChildWithContent");
    if (!assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->hasChildWithContent(content ? content : "");
}

bool ClsXml::HasChildWithContent(XString& content) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HasChildWithContent");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->hasChildWithContent(content.getUtf8());
}

ClsXml* ClsXml::GetChildExact(XString& tag, XString& content) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildExact");
    if (!assert_m_tree(m_log)) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getNthChildExact(0, tag.getUtf8(), content.getUtf8());
    return child ? createFromTn(child) : nullptr;
}

bool ClsXml::hasChildWithTagAndContent(const char* path, const char* content, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "hasChildWithTagAndContent");
    if (!assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer tag;
    bool named;
    const TreeNode* node = resolveFinalTag(path, tag, named, log);
    if (!node) return false;
    if (named) return node->contentEquals(content, true);
    return node->hasChildWithTagAndContent(tag.getString(), content ? content : "");
}

bool ClsXml::HasChildWithTagAndContent(XString& path, XString& content) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HasChildWithTagAndContent");
    return hasChildWithTagAndContent(path.getUtf8(), content.getUtf8(), m_log);
}

bool ClsXml::ChildContentMatches(XString& path, XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChildContentMatches");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(path.getUtf8());
    trimmed.trim2();
    const TreeNode* node = getAtTagPath(trimmed.getString(), m_log);
    return node && node->contentMatches(pattern.getUtf8(), caseSensitive);
}

// ---- The step-by-step walk -------------------------------------------------------------

bool ClsXml::NextInTraversal2(ClsStringBuilder& state) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NextInTraversal2");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const StringBuffer& text = state.m_str.getUtf8Sb();
    if (text.getSize() == 0) {
        TreeNode* first = m_tree->getChild(0);
        if (!first) return false;
        state.m_str.setFromUtf8("0|0");
        moveTo(first);
        return true;
    }
    ExtIntArray path;
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    text.split(parts, '|', false, false);
    for (int i = 0; i < parts.getSize(); ++i) path.append(lv_atoi(parts.strAt(i)));
    TreeNode* node = m_tree;
    for (;;) {
        const int last = path.getSize() - 1;
        const int n = path.elementAt(last);
        if (n >= 0 && n < node->getNumChildren()) {
            TreeNode* child = node->getChild(n);
            if (!child) return false;
            path.append(0);
            StringBuffer written;
            for (int i = 0; i < path.getSize(); ++i) {
                if (i) written.appendChar('|');
                written.append(path.elementAt(i));
            }
            state.m_str.setFromSbUtf8(written);
            moveTo(child);
            return true;
        }
        path.pop();
        if (path.getSize() == 0) {
            state.m_str.clear();
            moveTo(node);
            return false;
        }
        path.addToValue(path.getSize() - 1, 1);
        TreeNode* parent = node->getParent();
        if (!parent) {
            m_log.LogInfo("cannot move up from root.");
            return false;
        }
        node = parent;
    }
}
