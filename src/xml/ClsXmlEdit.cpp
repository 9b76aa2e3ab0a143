// Changing the shape of a document: new children at a position, moving
// another handle's subtree under this node, removing, detaching and
// extracting, exchanging nodes, and pruning.
#include "core/XString.h"
#include "platform/Psdk.h"
#include "xml/ClsXmlMember.h"

namespace {

// A tag as the positional inserts take it: trimmed, spaces as "_".
StringBuffer insertTag(const char* tag) {
    StringBuffer cleaned(tag ? tag : "");
    cleaned.trim2();
    cleaned.replaceCharAnsi(' ', '_');
    return cleaned;
}

// Frees a detached document that nobody holds. Called with no document lock
// held.
void dropIfUnreferenced(TreeInfo* record) {
    if (TreeInfo::isUsable(record) && record->m_treeRefCount == 0) delete record;
}

}  // namespace

// ---- New children at a position ------------------------------------------------------

ClsXml* ClsXml::createChildAtUtf8(int index, const char* tag, const char* content) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = TreeNode::createNode2i(m_tree, index, tag, content ? content : "");
    return node ? createFromTn(node) : nullptr;
}

ClsXml* ClsXml::NewChildBefore(int index, XString& tag, XString& content) {
    return lightMember("NewChildBefore", [&]() -> ClsXml* {
        if (index > m_tree->getNumChildren()) return newChild(tag.getUtf8(), content.getUtf8(), &m_log);
        const StringBuffer cleaned = insertTag(tag.getUtf8());
        return createChildAtUtf8(index < 0 ? 0 : index, cleaned.getString(), content.getUtf8());
    });
}

ClsXml* ClsXml::NewChildAfter(int index, XString& tag, XString& content) {
    return lightMember("NewChildAfter", [&]() -> ClsXml* {
        if (index >= m_tree->getNumChildren() - 1) return newChild(tag.getUtf8(), content.getUtf8(), &m_log);
        const StringBuffer cleaned = insertTag(tag.getUtf8());
        return createChildAtUtf8((index < 0 ? 0 : index) + 1, cleaned.getString(), content.getUtf8());
    });
}

// ---- Moving another tree ---------------------------------------------------------------

bool ClsXml::addChildTree(int index, ClsXml& other, LogBase& log) {
    if (&other == this) return false;
    CritSecExitor cs(this);
    CritSecExitor csOther(&other);
    if (!assert_m_tree(log) || !other.assert_m_tree(log)) return false;
    TreeNode* moved = other.m_tree;
    if (moved == m_tree || moved->isPredecessor(m_tree)) return false;

    // First the moved node gets a document of its own.
    TreeInfo* from = nullptr;
    {
        CritSecExitor docOther(moved->validTreeInfo());
        if (moved->getParent()) from = moved->removeFromTree(false);
    }
    dropIfUnreferenced(from);
    TreeInfo* record = moved->validTreeInfo();
    if (!record) return false;

    bool ok;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        CritSecExitor docOther(record);
        ok = index < 0 ? m_tree->appendChildTree(record) : m_tree->insertChildTree(index, record);
    }
    // The emptied record holds no node; a failed insert leaves the moved
    // node as the top of its own document.
    if (ok) delete record;
    return ok;
}

bool ClsXml::AddChildTree(ClsXml& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddChildTree");
    return addChildTree(-1, other, m_log);
}

bool ClsXml::InsertChildTreeBefore(int index, ClsXml& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "InsertChildTreeBefore");
    return addChildTree(index, other, m_log);
}

bool ClsXml::InsertChildTreeAfter(int index, ClsXml& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "InsertChildTreeAfter");
    return addChildTree(index < -1 ? -1 : index + 1, other, m_log);
}

// ---- Removing ----------------------------------------------------------------------

TreeInfo* ClsXml::detachNode(TreeNode* node) {
    CritSecExitor doc(node->validTreeInfo());
    TreeInfo* from = node->removeFromTree(false);
    // A subtree with no handle in it is gone with its record.
    TreeInfo* own = node->getTreeInfo();
    if (own != from && TreeInfo::isUsable(own) && own->m_treeRefCount == 0) delete own;
    return from;
}

void ClsXml::RemoveChild(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveChild");
    if (!assert_m_tree(m_log)) return;
    TreeInfo* from = nullptr;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        StringBuffer tag;
        bool named;
        TreeNode* node = resolveFinalTag(path.getUtf8(), tag, named, m_log);
        if (!node) {
            m_log.LogData("tagPath", path.getUtf8());
            m_log.LogError("No element found at tagPath");
            return;
        }
        if (tag.getSize()) {
            node->removeChild(tag.getString());
            return;
        }
        if (node->getParent()) from = detachNode(node);
    }
    dropIfUnreferenced(from);
}

void ClsXml::RemoveChildByIndex(int index) {
    lightMember("RemoveChildByIndex", [&] { m_tree->removeChildByIndex(index); });
}

void ClsXml::RemoveChildWithContent(XString& content) {
    lightMember("RemoveChildWithContent", [&] { m_tree->removeChildWithContent(content.getUtf8()); });
}

void ClsXml::RemoveAllChildren() {
    lightMember("RemoveAllChildren", [&] { m_tree->removeAllChildren(); });
}

void ClsXml::removeAllChildren() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->removeAllChildren();
}

void ClsXml::removeChild(const char* tag) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->removeChild(tag);
}

void ClsXml::RemoveFromTree() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveFromTree");
    if (!assert_m_tree(m_log) || !m_tree->getParent()) return;
    TreeInfo* from = detachNode(m_tree);
    dropIfUnreferenced(from);
}

ClsXml* ClsXml::extract(TreeNode* node) {
    if (!node) return nullptr;
    if (!node->getParent()) return createFromTn(node);
    // The new handle holds the node before it leaves, so the detached
    // document keeps it.
    ClsXml* handle = createFromTn(node);
    if (!handle) return nullptr;
    TreeInfo* from = detachNode(node);
    dropIfUnreferenced(from);
    return handle;
}

ClsXml* ClsXml::ExtractChildByIndex(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ExtractChildByIndex");
    if (!assert_m_tree(m_log)) return nullptr;
    TreeNode* child;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        child = m_tree->getChild(index);
    }
    return extract(child);
}

ClsXml* ClsXml::ExtractChildByName(XString& path, XString& attrName, XString& pattern) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ExtractChildByName");
    if (!assert_m_tree(m_log)) return nullptr;
    TreeNode* chosen = nullptr;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        StringBuffer tag;
        bool named;
        TreeNode* node = resolveFinalTag(path.getUtf8(), tag, named, m_log);
        StringBuffer name(attrName.getUtf8());
        name.trim2();
        if (!node) return nullptr;
        if (tag.getSize() && name.getSize())
            chosen = node->searchForAttribute(nullptr, tag.getString(), name.getString(), true, pattern.getUtf8());
        else if (tag.getSize())
            chosen = node->getChild(tag.getString(), nullptr);
        else if (name.getSize() == 0 || node->hasAttribute(name.getString()))
            chosen = node;
    }
    return extract(chosen);
}

// ---- Exchanging and pruning ----------------------------------------------------------

bool ClsXml::swapWith(ClsXml& other, bool wholeTrees, const char* member) {
    if (&other == this) return true;
    CritSecExitor cs(this);
    CritSecExitor csOther(&other);
    LightContextExitor ctx(*this, member);
    if (!assert_m_tree(m_log) || !other.assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    CritSecExitor docOther(other.m_tree->validTreeInfo());
    return wholeTrees ? m_tree->swapTree(*other.m_tree) : m_tree->swapNode(*other.m_tree);
}

bool ClsXml::SwapNode(ClsXml& other) { return swapWith(other, false, "SwapNode"); }

bool ClsXml::SwapTree(ClsXml& other) { return swapWith(other, true, "SwapTree"); }

int ClsXml::PruneAttribute(XString& name) {
    return lightMember("PruneAttribute", [&] {
        int count = 0;
        m_tree->pruneAttribute(name.getUtf8(), count, m_log);
        return count;
    });
}

int ClsXml::PruneTag(XString& tag) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "PruneTag");
    if (!assert_m_tree(m_log)) return 0;
    const char* wanted = tag.getUtf8();
    int count = 0;
    TreeInfo* from = nullptr;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        if (m_tree->tagEquals(wanted)) {
            // Nothing below a matching node is examined.
            count = 1;
            if (m_tree->getParent()) from = m_tree->removeFromTree(false);
        } else {
            m_tree->pruneTag(wanted, count, m_log);
        }
    }
    dropIfUnreferenced(from);
    return count;
}
