/*
 * Ties the lifetime of a document's nodes to the arenas they may live in. Arenas are held by
 * reference and released in the destructor only after the nodes have been ended. A running edit
 * count links the remaining parts: it decides whether the tree can be dropped without a walk and
 * whether a remembered child position still holds.
 */
#include "xml/TreeInfo.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/Psdk.h"
#include "xml/TreeNode.h"
#include "xml/XmlArena.h"

namespace {

// Document ids: the first document of the process is 100.
std::atomic<int32_t> NextTreeID{100};

}  // namespace

TreeInfo::TreeInfo()
    : m_validity(kAlive), m_emitBom(false), m_emitCompact(false), m_root(nullptr), m_treeId(NextTreeID.fetch_add(1)),
      m_treeRefCount(0) {
    m_styleSheets.setOwnsObjects(true);
}

TreeInfo::~TreeInfo() {
    if (m_validity != kAlive) Psdk::badObjectFound("TreeInfo");
    deleteTreeNodes();
    for (XmlArena* arena : m_arenas) arena->release();
    m_validity = kDead;
    m_root = nullptr;
}

TreeInfo* TreeInfo::createNewObject() { return new (std::nothrow) TreeInfo(); }

void TreeInfo::deleteTreeNodes() {
    // Nodes below the root that own nothing off the arena end with its
    // blocks: only the root needs its destructor then. A walk would read
    // the whole tree back from memory once more just to end it.
    const bool arenaOnly = !m_heapBelowRoot && m_parsedAt == m_editCount;
    // Must follow the test above: it raises the count, after which m_parsedAt could no longer
    // match.
    noteEdit();
    TreeNode* root = m_root;
    m_root = nullptr;
    if (!root || !root->checkTreeNodeValidity()) return;
    if (arenaOnly)
        TreeNode::destroy(root);
    else
        TreeNode::deleteTree(root);
}

bool TreeInfo::adoptArena(XmlArena* arena) {
    if (!arena) return false;
    try {
        m_arenas.push_back(arena);
    } catch (const std::bad_alloc&) {
        // The caller gave up its reference on entry, so a failure has to release it here.
        arena->release();
        return false;
    }
    return true;
}

bool TreeInfo::shareArenasOf(const TreeInfo& other) {
    if (&other == this) return true;
    const size_t before = m_arenas.size();
    try {
        for (XmlArena* arena : other.m_arenas)
            if (std::find(m_arenas.begin(), m_arenas.begin() + before, arena) == m_arenas.begin() + before)
                m_arenas.push_back(arena);
    } catch (const std::bad_alloc&) {
        m_arenas.resize(before);
        return false;
    }
    // References are taken only once every push has succeeded, so the rollback above can shorten
    // the list without releasing anything.
    for (size_t i = before; i < m_arenas.size(); ++i) m_arenas[i]->retain();
    return true;
}

void TreeInfo::appendStyleInfoToString(StringBuffer& out) const {
    const int n = m_styleSheets.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* sheet = m_styleSheets.sbAt(i);
        if (!sheet) continue;
        out.append(*sheet);
        out.appendChar2('\r', '\n');
    }
}

// On a miss seen and from stay untouched, so the caller must set them beforehand. A position
// remembered for n = 3 serves a search for 5, but not one for 2.
void TreeInfo::recallNthChild(const TreeNode* parent, const char* tag, int n, int& seen, int& from) {
    CritSecExitor lock(this);
    if (!parent || parent != m_hintParent || m_hintEdit != m_editCount || m_hintN > n || !m_hintTag.equals(tag)) return;
    seen = m_hintN;
    from = m_hintIndex;
}

void TreeInfo::rememberNthChild(const TreeNode* parent, const char* tag, int n, int index) {
    CritSecExitor lock(this);
    // Cleared first: if the tag cannot be copied, no hint is left instead of a wrong one.
    m_hintParent = nullptr;
    if (!m_hintTag.equals(tag) && !m_hintTag.setString(tag)) return;
    m_hintParent = parent;
    m_hintEdit = m_editCount;
    m_hintN = n;
    m_hintIndex = index;
}
