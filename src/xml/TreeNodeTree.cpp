// The shape of a tree: children lists with parent and sibling links, child
// lookups, creation, insertion, detaching, exchange, and the handle counts
// that decide when a document is freed.
#include <cstring>
#include <initializer_list>
#include <new>

#include "core/StringPair.h"
#include "platform/Psdk.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeTraversal.h"

namespace {

// Readies to's record for nodes, texts or attributes of from's tree: it
// holds from's arenas too. False when it cannot.
bool letMoveInto(TreeInfo* to, const TreeInfo* from) {
    // Moved nodes keep pointing at text in their old arenas, so the receiving record has to hold
    // those arenas too. A source without arenas needs nothing.
    if (to == from || !TreeInfo::isUsable(from) || !from->hasArenas()) return true;
    return TreeInfo::isUsable(to) && to->shareArenasOf(*from);
}

}  // namespace

// ---- Navigation ---------------------------------------------------------------

TreeNode* TreeNode::childAt(int i) const {
    // A damaged child reads as null, while getNumChildren still counts its slot. Loops over the
    // children therefore have to test each pointer. Lookups pass -1 for "not found" and rely on
    // at() to answer null for it.
    if (!checkTreeNodeValidity()) return nullptr;
    TreeNode* child = m_children.at(i);
    return child && child->checkTreeNodeValidity() ? child : nullptr;
}

int TreeNode::getNumChildren() const { return checkTreeNodeValidity() ? m_children.size() : 0; }

TreeNode* TreeNode::getChild(int i) const { return childAt(i); }
TreeNode* TreeNode::getFirstChild() const { return childAt(0); }
TreeNode* TreeNode::getLastChild() const { return childAt(getNumChildren() - 1); }
// The parent and sibling getters check this node but not the node they return; a caller that
// follows the link checks that one itself.
TreeNode* TreeNode::getParent() const { return checkTreeNodeValidity() ? m_parent : nullptr; }
TreeNode* TreeNode::getNextSibling() const { return checkTreeNodeValidity() ? m_nextSibling : nullptr; }
TreeNode* TreeNode::getPrevSibling() const { return checkTreeNodeValidity() ? m_prevSibling : nullptr; }

// Compares raw slots without checking the child, so the position counts damaged slots as well and
// can be used directly with removeAt.
int TreeNode::indexOf(const TreeNode* child) const {
    if (!child || !checkTreeNodeValidity()) return -1;
    const int n = m_children.size();
    for (int i = 0; i < n; ++i)
        if (m_children.at(i) == child) return i;
    return -1;
}

int TreeNode::getMyIndex() const {
    const TreeNode* parent = getParent();
    // A root answers 0, the same as a first child; -1 means the parent does not list this node.
    return parent ? parent->indexOf(this) : 0;
}

// Climbs from node towards the root, so the cost is the depth of node and not the size of this
// subtree. A node is not its own predecessor.
bool TreeNode::isPredecessor(const TreeNode* node) const {
    if (!node || node == this || !checkTreeNodeValidity()) return false;
    for (const TreeNode* p = node->getParent(); p; p = p->getParent())
        if (p == this) return true;
    return false;
}

// ---- Child lookups ----------------------------------------------------------

namespace {

// Calls fn(child, index) for each child until it returns true; the index
// of that child, or -1.
template <class Fn>
int findChild(const TreeNode& node, Fn fn) {
    const int n = node.getNumChildren();
    for (int i = 0; i < n; ++i) {
        TreeNode* child = node.getChild(i);
        if (child && fn(*child)) return i;
    }
    return -1;
}

// The n-th child (from 0) that fn accepts.
template <class Fn>
int findNthChild(const TreeNode& node, int n, Fn fn) {
    if (n < 0) return -1;
    int seen = 0;
    // seen advances only on accepted children. For n = 1 the first match compares 0 with 1 and is
    // passed over, the second compares 1 with 1 and ends the search.
    return findChild(node, [&](const TreeNode& c) { return fn(c) && seen++ == n; });
}

}  // namespace

// Finds the first child with the tag; when a pair is given, the child must carry that attribute
// value as well.
TreeNode* TreeNode::getChild(const char* tag, const StringPair* pair) const {
    if (!tag) return nullptr;
    return childAt(findChild(*this, [&](const TreeNode& c) {
        return c.tagMatches(tag, false) && (!pair || c.hasAttributeWithValue(*pair));
    }));
}

bool TreeNode::hasChildWithTag(const char* tag) const { return getChild(tag, nullptr) != nullptr; }

TreeNode* TreeNode::getChildWithAttr(const char* tag, const char* attrName, const char* pattern) const {
    if (!tag) return nullptr;
    return childAt(findChild(*this, [&](const TreeNode& c) {
        return c.tagMatches(tag, false) && c.hasMatchingAttribute(attrName, true, pattern);
    }));
}

TreeNode* TreeNode::getNthChildWithTag(int n, const char* tag) const {
    return childAt(getIndexOfNthChildWithTag(n, tag));
}

int TreeNode::getIndexOfNthChildWithTag(int n, const char* tag) const {
    if (!tag || n < 0) return -1;
    // Reading children in turn (n = 0, 1, 2, ...) resumes where the last
    // lookup stopped: one scan in all rather than one per child. Lookups of
    // the first match are not remembered, so those made on each child while
    // reading it leave the parent's position in place.
    TreeInfo* record = validTreeInfo();
    int seen = 0, from = 0;
    // On a remembered position this sets both the index to resume from and the number of matches
    // before it; the two must agree or the count below goes wrong.
    if (record && n > 0) record->recallNthChild(this, tag, n, seen, from);
    const int count = getNumChildren();
    for (int i = from; i < count; ++i) {
        TreeNode* child = getChild(i);
        // The order of the tests matters: seen may grow only for a child whose tag matches. With
        // tags a, b, a and n = 1, index 0 raises seen to 1, index 1 leaves it alone, and index 2
        // is returned.
        if (!child || !child->tagMatches(tag, false) || seen++ < n) continue;
        if (record && n > 0) record->rememberNthChild(this, tag, n, i);
        return i;
    }
    return -1;
}

int TreeNode::numChildrenHavingTag(const char* tag) const {
    if (!tag) return 0;
    int count = 0;
    // The callback returns false throughout so that findChild visits every child; only the side
    // effect on count is wanted.
    findChild(*this, [&](const TreeNode& c) {
        count += c.tagMatches(tag, false) ? 1 : 0;
        return false;
    });
    return count;
}

TreeNode* TreeNode::getNthChildExact(int n, const char* tag, const char* content) const {
    if (!tag) return nullptr;
    return childAt(
        findNthChild(*this, n, [&](const TreeNode& c) { return c.tagEquals(tag) && c.contentEquals(content, true); }));
}

TreeNode* TreeNode::getNthChildWithContent(int n, const char* content) const {
    if (!content) return nullptr;
    return childAt(findNthChild(*this, n, [&](const TreeNode& c) { return c.contentEquals(content, true); }));
}

bool TreeNode::hasChildWithContent(const char* content) const { return getNthChildWithContent(0, content) != nullptr; }

bool TreeNode::hasChildWithTagAndContent(const char* tag, const char* content) const {
    return getNthChildExact(0, tag, content) != nullptr;
}

bool TreeNode::renameChildTag(const char* oldTag, const char* newTag) {
    if (!oldTag || !newTag) return true;
    bool ok = true;
    findChild(*this, [&](const TreeNode& c) {
        // setTnTag stands before "&& ok" so that one failed rename does not stop the later
        // children from being renamed.
        if (c.tagEquals(oldTag)) ok = const_cast<TreeNode&>(c).setTnTag(newTag) && ok;
        return false;
    });
    return ok;
}

// ---- Creation ---------------------------------------------------------------

TreeNode* TreeNode::createRoot(const char* tag) {
    TreeNode* node = createNewObject();
    if (!node) return nullptr;
    TreeInfo* info = TreeInfo::createNewObject();
    // The node and the record are not linked yet, so a failure here has to delete each of them
    // separately.
    if (!info || !node->setTnTag(tag)) {
        delete info;
        delete node;
        return nullptr;
    }
    // From here on each points at the other, and deleting the record is the way to dispose of
    // both.
    info->m_root = node;
    node->m_treeInfo = info;
    return node;
}

TreeNode* TreeNode::createRoot2(const char* tag, const char* content) {
    TreeNode* root = createRoot(tag);
    if (root && !root->setTnContentUtf8(content)) {
        // The root already belongs to its record, so the record is deleted and takes the root with
        // it.
        delete root->m_treeInfo;
        return nullptr;
    }
    return root;
}

namespace {

// A new node with tag and content inserted at index under parent.
TreeNode* insertNewChild(TreeNode& parent, int index, const char* tag, const char* content, bool withContent) {
    TreeNode* node = TreeNode::createNewObject();
    if (!node) return nullptr;
    // Tag and content are set before the insertion, so a failure leaves the parent untouched and
    // the node, still unattached, can simply be deleted. A new node has no handles, hence the
    // count of 0.
    if (!node->setTnTag(tag) || (withContent && !node->setTnContentUtf8(content)) ||
        !parent.insertNewNode(index, node, 0)) {
        delete node;
        return nullptr;
    }
    return node;
}

}  // namespace

TreeNode* TreeNode::createNode(TreeNode* parent, const char* tag) {
    if (!parent) return createRoot(tag);
    return insertNewChild(*parent, parent->getNumChildren(), tag, nullptr, false);
}

TreeNode* TreeNode::createNode2(TreeNode* parent, const char* tag, const char* content) {
    if (!tag) return nullptr;
    // A comma in the tag asks for a position among the existing children, so such a tag is never
    // stored whole by this path.
    if (strchr(tag, ',')) return createNode2_comma(parent, tag, content);
    if (!parent) return createRoot2(tag, content);
    return insertNewChild(*parent, parent->getNumChildren(), tag, content, true);
}

// The text before the first comma says where the new child goes, the rest is its tag. "*,x" puts x
// first; "a,x" puts it after the first child matching a, so children a, b, a become a, x, b, a.
// With no matching child it goes last. Without a parent the position is dropped and a root is
// made.
TreeNode* TreeNode::createNode2_comma(TreeNode* parent, const char* placedTag, const char* content) {
    if (!placedTag) return nullptr;
    const char* comma = strchr(placedTag, ',');
    StringBuffer position;
    const char* tag = placedTag;
    if (comma) {
        position.appendN(placedTag, static_cast<unsigned>(comma - placedTag));
        tag = comma + 1;
    }
    if (!parent) return createRoot2(tag, content);
    int index = parent->getNumChildren();
    if (position.equals("*")) {
        index = 0;
    } else {
        const int after =
            findChild(*parent, [&](const TreeNode& c) { return c.tagMatches(position.getString(), false); });
        if (after >= 0) index = after + 1;
    }
    return insertNewChild(*parent, index, tag, content, true);
}

// An index outside the list is moved to the nearest end by insertNewNode; without a parent it has
// no effect.
TreeNode* TreeNode::createNode2i(TreeNode* parent, int index, const char* tag, const char* content) {
    if (!parent) return createRoot2(tag, content);
    return insertNewChild(*parent, index, tag, content, true);
}

// ---- Insertion ----------------------------------------------------------------

bool TreeNode::insertNewNode(int index, TreeNode* node, int countToAdd) {
    // Only a free node may be inserted, one with neither record nor parent. Otherwise it would
    // stand in two children lists and its old record would keep counting its handles. The root of
    // another tree comes in through insertChildTree, which clears its record first.
    if (!checkTreeNodeValidity() || !node || node == this || !node->checkTreeNodeValidity() || node->m_treeInfo ||
        node->m_parent) {
        Psdk::badObjectFound("insertNewNode");
        return false;
    }
    const int count = m_children.size();
    // With three children, -5 becomes 0 and 9 becomes 3.
    if (index < 0) index = 0;
    if (index > count) index = count;
    // The one step that can fail comes before any link is changed, so false leaves the tree as it
    // was.
    if (!m_children.insertAt(index, node, nullptr)) return false;
    noteEdit();
    // The list already holds the new node at index, so its neighbours are at index - 1 and index +
    // 1.
    TreeNode* prev = childAt(index - 1);
    TreeNode* next = childAt(index + 1);
    node->m_prevSibling = prev;
    node->m_nextSibling = next;
    if (prev) prev->m_nextSibling = node;
    if (next) next->m_prevSibling = node;
    node->m_parent = this;
    node->m_treeInfo = m_treeInfo;
    // countToAdd is the number of handles on the nodes of the inserted subtree; the record's total
    // has to grow by exactly that much.
    if (TreeInfo::isUsable(m_treeInfo)) m_treeInfo->m_treeRefCount += countToAdd;
    // The nodes below the inserted one need the record too.
    node->setInfoRecursive(m_treeInfo);
    return true;
}

// The parser's short form of insertNewNode: node is not checked, no handles are counted and no
// subtree is walked. The caller must pass a live, unattached node without children or handles. The
// list grows in the given arena.
bool TreeNode::appendParsedChild(TreeNode* node, XmlArena& arena) {
    // A fresh node with no children: only its own links need setting.
    TreeNode* prev = m_children.size() ? m_children.at(m_children.size() - 1) : nullptr;
    if (!m_children.insertAt(m_children.size(), node, &arena)) return false;
    noteEdit();
    node->m_prevSibling = prev;
    if (prev) prev->m_nextSibling = node;
    node->m_parent = this;
    node->m_treeInfo = m_treeInfo;
    // Its tag was set before it had a record to tell.
    if (!node->m_tagInline) node->noteHeapPiece();
    return true;
}

bool TreeNode::appendTreeNode(TreeNode* node, int countToAdd) {
    // A node with a record is a root or already stands in a tree; a root is moved with
    // appendChildTree instead.
    if (!node || node->m_treeInfo) {
        Psdk::badObjectFound("appendTreeNode");
        return false;
    }
    return insertNewNode(getNumChildren(), node, countToAdd);
}

// Moves the whole tree of record under this node. On success the record is left empty, with no
// root and a count of 0, and is not deleted here; on failure it keeps its tree.
bool TreeNode::insertChildTree(int index, TreeInfo* record) {
    // A tree cannot be hung into itself: that would close a loop of parent links.
    if (!checkTreeNodeValidity() || !TreeInfo::isUsable(record) || record == m_treeInfo) {
        Psdk::badObjectFound("insertChildTree");
        return false;
    }
    TreeNode* root = record->m_root;
    if (!root || !root->checkTreeNodeValidity() || root == this) {
        Psdk::badObjectFound("insertChildTree");
        return false;
    }
    if (!letMoveInto(m_treeInfo, record)) return false;
    // insertNewNode accepts only a node without a record, so both links are cleared first and put
    // back if it fails.
    record->m_root = nullptr;
    root->m_treeInfo = nullptr;
    if (!insertNewNode(index, root, record->m_treeRefCount)) {
        record->m_root = root;
        root->m_treeInfo = record;
        return false;
    }
    // The handles now count in this node's record; leaving them here would count them twice.
    record->m_treeRefCount = 0;
    record->noteEdit();
    return true;
}

bool TreeNode::appendChildTree(TreeInfo* record) { return insertChildTree(getNumChildren(), record); }

// ---- Removal ------------------------------------------------------------------

TreeInfo* TreeNode::removeFromTree(bool deleteOldIfUnreferenced) {
    if (!checkTreeNodeValidity() || !m_parent) return nullptr;
    TreeInfo* old = m_treeInfo;
    // The handles on this subtree move with it. If the old record counts 5 and 2 are on this
    // subtree, the new one starts at 2 and the old one keeps 3.
    const int sum = localRefcountSum();
    // The new record first: without it the subtree stays where it is.
    TreeInfo* fresh = TreeInfo::createNewObject();
    if (!fresh || !letMoveInto(fresh, old)) {
        delete fresh;
        return nullptr;
    }
    {
        // The old record stays locked while the links change. The block ends before the old record
        // may be deleted, since the lock must be released while that record still exists.
        CritSecExitor lock(TreeInfo::isUsable(old) ? old : nullptr);
        TreeNode* parent = m_parent;
        // The position is looked up before any link is touched, so a parent that does not list
        // this node is reported with the tree unchanged.
        const int i = parent->indexOf(this);
        if (i < 0) {
            Psdk::corruptObjectFound("removeFromTree");
            delete fresh;
            return nullptr;
        }
        if (m_prevSibling) m_prevSibling->m_nextSibling = m_nextSibling;
        if (m_nextSibling) m_nextSibling->m_prevSibling = m_prevSibling;
        parent->m_children.removeAt(i);
        parent->noteEdit();
        if (parent->m_children.size() == 0) parent->dropChildList();
        m_parent = m_prevSibling = m_nextSibling = nullptr;
        m_treeInfo = nullptr;
        fresh->m_root = this;
        fresh->m_treeRefCount = sum;
        // The parent link is already cleared and the walk stops at its top, so only this subtree
        // gets the new record.
        TreeNodeTraversal walk(this);
        for (TreeNode* n = walk.next(); n; n = walk.next()) n->m_treeInfo = fresh;
    }
    if (!TreeInfo::isUsable(old)) return nullptr;
    old->m_treeRefCount -= sum;
    if (old->m_treeRefCount < 0) {
        Psdk::corruptObjectFound("removeFromTree count");
        old->m_treeRefCount = 0;
    }
    if (deleteOldIfUnreferenced && old->m_treeRefCount == 0) {
        delete old;
        return nullptr;
    }
    return old;
}

// Frees top and all it can reach below it, but unhooks top from nothing: the caller must have
// detached it. For top with children A (holding A1) and B the order is A1, A, B, top.
void TreeNode::deleteTree(TreeNode* top) {
    if (!top || !top->checkTreeNodeValidity()) return;
    // Post-order, children first to last, through the first-child, sibling
    // and parent links: no queue, any depth, and the nodes go about in the
    // order they were made, which the C library's allocator frees far
    // faster than newest-first. A node's links are read before it goes; a
    // parent goes once its last child has.
    TreeNode* node = leftmostLeaf(top);
    while (node != top) {
        TreeNode* next = node->getNextSibling();
        TreeNode* parent = node->m_parent;
        destroy(node);
        // Only a sibling is descended into. A parent reached from its last child is taken as it
        // is, because its list still names children that are already freed.
        if (next && next->checkTreeNodeValidity())
            node = leftmostLeaf(next);
        else if (parent && parent->checkTreeNodeValidity())
            node = parent;
        else
            break;  // damaged links: what cannot be reached is left
    }
    // After damaged links end the loop early, top stays too, since nodes that were not freed may
    // still refer to it.
    if (node == top) destroy(top);
}

// The node that post-order visits first in this subtree; node itself when it has no readable first
// child.
TreeNode* TreeNode::leftmostLeaf(TreeNode* node) {
    while (TreeNode* child = node->getFirstChild()) node = child;
    return node;
}

// False means the child is still attached. The removal loops must stop then, or they would find
// the same child again without end.
bool TreeNode::detachAndDrop(int i) {
    TreeNode* child = childAt(i);
    if (!child) {
        // A damaged slot: drop it so the loops of the callers end.
        m_children.removeAt(i);
        noteEdit();
        return true;
    }
    // The old record is never deleted here, even when no handle is on it:
    // this node lives in it.
    child->removeFromTree(false);
    if (child->m_parent) return false;
    // The detached child now has a record of its own. While handles remain on the subtree it lives
    // on as a separate tree; with none left it is freed at once.
    TreeInfo* own = child->m_treeInfo;
    if (!own) {
        deleteTree(child);
    } else if (TreeInfo::isUsable(own) && own->m_treeRefCount == 0) {
        delete own;
    }
    return true;
}

void TreeNode::removeChild(const char* tag) {
    if (!tag) return;
    for (;;) {
        // Each removal shifts the later children down, so the search starts again from the first
        // match every time.
        const int i = getIndexOfNthChildWithTag(0, tag);
        if (i < 0 || !detachAndDrop(i)) return;
    }
}

void TreeNode::removeChildWithContent(const char* content) {
    for (;;) {
        const int i = findChild(*this, [&](const TreeNode& c) { return c.contentEquals(content, true); });
        if (i < 0 || !detachAndDrop(i)) return;
    }
}

void TreeNode::removeChildByIndex(int i) {
    // The range is checked here because detachAndDrop takes an unreadable child for a damaged slot
    // and removes that slot.
    if (i >= 0 && i < getNumChildren()) detachAndDrop(i);
}

void TreeNode::removeAllChildren() {
    // n caps the rounds at the initial number of children, so the loop ends even if the list does
    // not shrink.
    for (int n = getNumChildren(); n > 0 && getNumChildren() > 0; --n)
        if (!detachAndDrop(0)) return;
}

// ---- Exchange -----------------------------------------------------------------

bool TreeNode::swapNode(TreeNode& other) {
    if (!checkTreeNodeValidity() || !other.checkTreeNodeValidity()) return false;
    if (&other == this) return true;
    // Data goes both ways, so each record must hold the other's arenas. This is settled before the
    // first field changes.
    if (!letMoveInto(m_treeInfo, other.m_treeInfo) || !letMoveInto(other.m_treeInfo, m_treeInfo)) return false;
    // The flags are bit-fields, which std::swap cannot bind.
    const bool tagInline = m_tagInline, cdata = m_cdata, attrsInArena = m_attrsInArena, contentOnHeap = m_contentOnHeap;
    // These flags describe the storage behind the fields swapped below, so they have to travel
    // with them.
    m_tagInline = other.m_tagInline;
    m_cdata = other.m_cdata;
    m_attrsInArena = other.m_attrsInArena;
    m_contentOnHeap = other.m_contentOnHeap;
    other.m_tagInline = tagInline;
    other.m_cdata = cdata;
    other.m_attrsInArena = attrsInArena;
    other.m_contentOnHeap = contentOnHeap;
    std::swap(m_tag, other.m_tag);
    std::swap(m_content, other.m_content);
    std::swap(m_textLen, other.m_textLen);
    std::swap(m_attrs, other.m_attrs);
    noteEdit();
    other.noteEdit();
    for (TreeNode* n : {this, &other})
        if (n->hasContentStore() && n->contentLength() == 0) n->dropContent();
    return true;
}

bool TreeNode::swapTree(TreeNode& other) {
    if (!checkTreeNodeValidity() || !other.checkTreeNodeValidity()) return false;
    if (&other == this) return true;
    // If one node stood below the other, swapping the children lists would put a node into its own
    // subtree.
    if (isPredecessor(&other) || other.isPredecessor(this)) return false;
    // The step that can fail comes first; the exchange of the children lists follows only when it
    // succeeded.
    if (!swapNode(other)) return false;
    // The children move as whole lists, so their sibling links stay right; only their parent and
    // record need setting.
    m_children.swap(other.m_children);
    noteEdit();
    other.noteEdit();
    // Each node becomes the parent of the children it received; the sum of
    // their handle counts.
    auto adoptChildren = [](TreeNode& node) {
        int sum = 0;
        const int n = node.getNumChildren();
        for (int i = 0; i < n; ++i) {
            TreeNode* child = node.childAt(i);
            if (!child) continue;
            // This must come before setInfoRecursive: its walk climbs through parent links, and an
            // old one would lead it out of the subtree.
            child->m_parent = &node;
            sum += child->localRefcountSum();
        }
        return sum;
    };
    const int toThis = adoptChildren(*this);
    const int toOther = adoptChildren(other);
    setInfoRecursive(m_treeInfo);
    other.setInfoRecursive(other.m_treeInfo);
    // Each record gains the handles of the children it received and loses those given away. If
    // this node receives 3 and gives 1, its record grows by 2 and the other shrinks by 2. When
    // both nodes share a record the two changes cancel out.
    if (TreeInfo::isUsable(other.m_treeInfo)) other.m_treeInfo->m_treeRefCount += toOther - toThis;
    if (TreeInfo::isUsable(m_treeInfo)) m_treeInfo->m_treeRefCount += toThis - toOther;
    return true;
}

// ---- Reference counts -----------------------------------------------------------

bool TreeNode::incTreeRefCount() {
    if (!checkTreeNodeValidity()) return false;
    // A handle is counted on its node and again in the record. The record's total should equal the
    // sum over its nodes, which is what lets a subtree take its share along when it moves.
    ++m_refCount;
    if (!TreeInfo::isUsable(m_treeInfo)) return false;
    ++m_treeInfo->m_treeRefCount;
    return true;
}

// Only counts down and frees nothing, even at 0. The two counters are tested separately, so one
// already at 0 is reported without keeping the other from going down.
bool TreeNode::decTreeRefCount() {
    if (!checkTreeNodeValidity() || !TreeInfo::isUsable(m_treeInfo)) {
        Psdk::badObjectFound("decTreeRefCount");
        return false;
    }
    bool ok = true;
    if (m_treeInfo->m_treeRefCount > 0)
        --m_treeInfo->m_treeRefCount;
    else
        ok = false;
    if (m_refCount > 0)
        --m_refCount;
    else
        ok = false;
    if (!ok) Psdk::corruptObjectFound("decTreeRefCount");
    return ok;
}

int TreeNode::getTreeRefCount() const {
    return checkTreeNodeValidity() && TreeInfo::isUsable(m_treeInfo) ? m_treeInfo->m_treeRefCount : 0;
}

// Visits the whole subtree, so the cost grows with its size. The cast only satisfies the walk's
// constructor; nothing is changed.
int TreeNode::localRefcountSum() const {
    int sum = 0;
    TreeNodeTraversal walk(const_cast<TreeNode*>(this));
    for (TreeNode* n = walk.next(); n; n = walk.next()) sum += n->m_refCount;
    return sum;
}

// Checks the rule behind the handle counts: the sum over all nodes from the root equals the
// record's total.
bool TreeNode::verifyRefCounts() const {
    const TreeNode* root = getRoot();
    return root && root->localRefcountSum() == m_treeInfo->m_treeRefCount;
}

// Points every node the walk reaches at record. The parent links inside the subtree must already
// be right, as the walk climbs by them. A null record changes nothing.
void TreeNode::setInfoRecursive(TreeInfo* record) {
    if (!record) return;
    if (!checkTreeNodeValidity() || !record->checkTreeInfoValidity()) {
        Psdk::badObjectFound("setInfoRecursive");
        return;
    }
    record->noteEdit();
    TreeNodeTraversal walk(this);
    for (TreeNode* n = walk.next(); n; n = walk.next()) n->m_treeInfo = record;
}

void TreeNode::rebuildChildrenSiblingList() {
    const int n = getNumChildren();
    TreeNode* prev = nullptr;
    for (int i = 0; i < n; ++i) {
        TreeNode* child = childAt(i);
        // A damaged child is left out of the chain: for A, a damaged slot and C, A and C become
        // direct neighbours.
        if (!child) continue;
        child->m_prevSibling = prev;
        // Cleared first and filled in by the next readable child, so the last one ends the chain
        // with null.
        child->m_nextSibling = nullptr;
        if (prev) prev->m_nextSibling = child;
        prev = child;
    }
}
