// The XML handle: its document reference, the member protocol, and the
// whole-handle operations.
#include "xml/ClsXml.h"

#include <new>

#include "core/XString.h"
#include "platform/Psdk.h"
#include "xml/TreeNode.h"

ClsXml::ClsXml()
    : m_xmlMagic(kValidWord), m_sortCaseInsensitive(false), m_tree(nullptr), m_i(0), m_j(0), m_k(0),
      m_emitXmlDecl(true) {
    setClassNumber(kClassNumber);
}

ClsXml::~ClsXml() {
    CritSecExitor cs(this);
    if (m_xmlMagic != kValidWord) {
        Psdk::badObjectFound("ClsXml");
        return;
    }
    removeTree();
    lvClearValidWord(m_xmlMagic);
}

bool ClsXml::newDocument(const char* rootTag) {
    TreeNode* root = TreeNode::createRoot(rootTag);
    if (!root) return false;
    root->incTreeRefCount();
    m_tree = root;
    return true;
}

ClsXml* ClsXml::createNewCls() {
    ClsXml* xml = new (std::nothrow) ClsXml();
    if (!xml) return nullptr;
    if (!xml->newDocument("unnamed")) {
        xml->deleteSelf();
        return nullptr;
    }
    return xml;
}

ClsXml* ClsXml::createFromTn(TreeNode* node) {
    CritSecExitor cs(this);
    ClsXml* xml = new (std::nothrow) ClsXml();
    if (!xml) return nullptr;
    xml->m_emitXmlDecl = m_emitXmlDecl;
    xml->m_sortCaseInsensitive = m_sortCaseInsensitive;
    if (node && node->checkTreeNodeValidity()) {
        CritSecExitor doc(node->validTreeInfo());
        node->incTreeRefCount();
        xml->m_tree = node;
    } else if (!xml->newDocument("unnamed")) {
        xml->deleteSelf();
        return nullptr;
    }
    return xml;
}

void ClsXml::removeTree() {
    TreeNode* node = m_tree;
    m_tree = nullptr;
    if (!node) return;
    if (!node->checkTreeNodeValidity()) {
        Psdk::badObjectFound("ClsXml node");
        return;
    }
    TreeInfo* info = node->getTreeInfo();
    if (!info || !info->checkTreeInfoValidity()) {
        Psdk::badObjectFound("ClsXml document");
        return;
    }
    int remaining;
    {
        CritSecExitor doc(info);
        node->decTreeRefCount();
        remaining = info->m_treeRefCount;
    }
    // Nobody else can reach a document whose count is 0.
    if (remaining == 0) delete info;
}

bool ClsXml::checkTree(LogBase* log, const char* repairTag) {
    if (!m_tree) {
        if (log) log->LogError("m_tree is null.");
        return false;
    }
    if (m_tree->checkTreeNodeValidity()) return true;
    if (log) log->LogError("m_tree is invalid.");
    // The damaged node is not touched: it may be freed memory.
    m_tree = nullptr;
    newDocument(repairTag);
    return false;
}

bool ClsXml::assert_m_tree(LogBase& log) { return checkTree(&log, "rroot"); }

bool ClsXml::assert_m_tree() { return checkTree(nullptr, "rRoot"); }

void ClsXml::moveTo(TreeNode* node) {
    if (node == m_tree) return;
    node->incTreeRefCount();
    m_tree->decTreeRefCount();
    m_tree = node;
}

bool ClsXml::takeXml(ClsXml& other) {
    if (&other == this) return false;
    CritSecExitor cs(this);
    CritSecExitor csOther(&other);
    if (!assert_m_tree() || !other.assert_m_tree()) return false;
    removeTree();
    m_tree = other.m_tree;
    m_emitXmlDecl = other.m_emitXmlDecl;
    m_sortCaseInsensitive = other.m_sortCaseInsensitive;
    other.m_tree = nullptr;
    return true;
}

int ClsXml::get_TreeId() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getTreeId();
}

void ClsXml::Clear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clear");
    if (!assert_m_tree(m_log)) return;
    removeTree();
    newDocument("unnamed");
}

void ClsXml::Copy(ClsXml& other) {
    CritSecExitor cs(this);
    CritSecExitor csOther(&other);
    LightContextExitor ctx(*this, "Copy");
    if (!assert_m_tree(m_log) || !other.assert_m_tree()) return;
    TreeNode* from = other.m_tree;
    if (from == m_tree) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    CritSecExitor docOther(from->validTreeInfo());
    m_tree->setTnTag(from->getTag());
    m_tree->cloneContent(*from);
    m_tree->copyAttributes(*from);
}

void ClsXml::CopyRef(ClsXml& other) {
    CritSecExitor cs(this);
    CritSecExitor csOther(&other);
    LightContextExitor ctx(*this, "CopyRef");
    if (!other.assert_m_tree()) return;
    TreeNode* target = other.m_tree;
    {
        CritSecExitor docOther(target->validTreeInfo());
        target->incTreeRefCount();
    }
    // The new reference is taken first: the old one may be the last on a
    // document that holds both.
    removeTree();
    m_tree = target;
}

bool ClsXml::get_EmitXmlDecl() {
    CritSecExitor cs(this);
    return m_emitXmlDecl;
}

void ClsXml::put_EmitXmlDecl(bool emit) {
    CritSecExitor cs(this);
    m_emitXmlDecl = emit;
}

bool ClsXml::get_SortCaseInsensitive() {
    CritSecExitor cs(this);
    return m_sortCaseInsensitive;
}

void ClsXml::put_SortCaseInsensitive(bool caseInsensitive) {
    CritSecExitor cs(this);
    CritSecExitor doc(m_tree ? m_tree->validTreeInfo() : nullptr);
    m_sortCaseInsensitive = caseInsensitive;
}

int ClsXml::get_I() {
    CritSecExitor cs(this);
    return m_i;
}

void ClsXml::put_I(int i) {
    CritSecExitor cs(this);
    m_i = i;
}

int ClsXml::get_J() {
    CritSecExitor cs(this);
    return m_j;
}

void ClsXml::put_J(int j) {
    CritSecExitor cs(this);
    m_j = j;
}

int ClsXml::get_K() {
    CritSecExitor cs(this);
    return m_k;
}

void ClsXml::put_K(int k) {
    CritSecExitor cs(this);
    m_k = k;
}

bool ClsXml::_toString(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    LogNull quiet;
    StringBuffer text;
    bool compact;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        compact = m_tree->getEmitCompact();
    }
    return getXml(compact, text, quiet) && out.takeFromUtf8Sb(text);
}
