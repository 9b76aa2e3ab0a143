// Operations over a whole subtree or a whole children list: the level-order
// searches, text and base64 gathering, pruning, scrubbing, signature
// recognition, ordered insertion and the sorts.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/StringPair.h"
#include "core/lvNum.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeSorter.h"
#include "xml/TreeNodeTraversal.h"

// ---- Searches -------------------------------------------------------------------

template <class Test>
TreeNode* TreeNode::searchLevelOrder(const TreeNode* after, Test test) {
    // With no resume point every node is tested from the start node on. With one, testing stays
    // off until the walk reaches that node, and a node the walk never meets makes the result null.
    bool testing = after == nullptr;
    TreeNodeLevelWalk walk(this);
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        if (!testing) {
            // The flag is set and the loop moves on, so the resume node itself is not tested. In
            // the order A, B, C, D with after = B, the first test is on C, which lets a caller
            // pass the last hit back in without getting it again.
            testing = node == after;
            continue;
        }
        if (test(*node)) return node;
    }
    return nullptr;
}

namespace {

// The first byte is compared before the whole tag; a "*:" name can match
// any first byte.
bool quickTagEquals(const TreeNode& node, const char* tag) {
    const char* own = node.getTag();
    // The comparison is exact and case-sensitive, and a node without a tag matches nothing, not
    // even an empty search tag.
    return own && own[0] == tag[0] && strcmp(own, tag) == 0;
}

}  // namespace

TreeNode* TreeNode::searchForTag(const TreeNode* after, const char* tag) {
    if (!tag) return nullptr;
    // The wildcard form has to go through tagMatches, because quickTagEquals would take the
    // asterisk as a literal byte. tag[1] is read only once tag[0] is known to be an asterisk, so
    // an empty tag is not read past its terminator.
    if (tag[0] == '*' && tag[1] == ':')
        return searchLevelOrder(after, [tag](const TreeNode& n) { return n.tagMatches(tag, false); });
    return searchLevelOrder(after, [tag](const TreeNode& n) { return quickTagEquals(n, tag); });
}

TreeNode* TreeNode::searchForAttribute(const TreeNode* after, const char* tag, const char* attrName,
                                       bool caseSensitiveAttrName, const char* valuePattern) {
    return searchLevelOrder(after, [&](const TreeNode& n) {
        // A null tag puts no limit on the element and leaves the attribute test to decide alone.
        // Unlike the searches that return null for a null tag, this one still walks the subtree.
        return (!tag || n.tagMatches(tag, false)) &&
               n.hasMatchingAttribute(attrName, caseSensitiveAttrName, valuePattern);
    });
}

TreeNode* TreeNode::searchExactAttrAndContent(const TreeNode* after, const char* tag, const char* attrName,
                                              const char* attrValue, const char* content) {
    if (!tag) return nullptr;
    return searchLevelOrder(after, [&](const TreeNode& n) {
        // The tag comparison comes first so that attributes and content are looked at only on
        // nodes with the right tag. It is the literal comparison, so a "*:" prefix is no wildcard
        // here, as it is in searchForTag.
        return quickTagEquals(n, tag) && n.hasAttributeWithValue(attrName, attrValue) && n.contentEquals(content, true);
    });
}

TreeNode* TreeNode::searchForMatchingNode(const TreeNode* after, const char* tag, const char* contentPattern) {
    if (!tag) return nullptr;
    return searchLevelOrder(
        after, [&](const TreeNode& n) { return quickTagEquals(n, tag) && n.contentMatches(contentPattern, true); });
}

TreeNode* TreeNode::searchAllForMatchingNode(const TreeNode* after, const char* contentPattern) {
    return searchLevelOrder(after, [&](const TreeNode& n) { return n.contentMatches(contentPattern, true); });
}

TreeNode* TreeNode::nextMatchingRecord(const char* tag, const char* pattern) {
    // The scan goes sideways: it starts with this node itself and follows the sibling links, never
    // descending into a record. To find a further match, call it on the sibling after the returned
    // record, since calling it on the record returns the same one.
    for (TreeNode* node = checkTreeNodeValidity() ? this : nullptr; node; node = node->getNextSibling()) {
        if (!node->checkTreeNodeValidity()) return nullptr;
        // One child per record is tested, the one getChild hands back. A record whose other child
        // with this tag would match is passed over.
        const TreeNode* field = node->getChild(tag, nullptr);
        if (field && field->contentMatches(pattern, true)) return node;
    }
    return nullptr;
}

// ---- Gathering ------------------------------------------------------------------

namespace {

// The selection and skip list of the text gatherings.
class ContentGathering {
public:
    ContentGathering(const char* tag, const char* skipTags, bool spaces, StringBuffer& out)
        : m_tag(tag), m_spaces(spaces), m_out(out) {
        // The array owns the strings that split puts into it, so the skip list is released
        // together with this object.
        m_skip.setOwnsObjects(true);
        // Trimming has to precede the test for the select-all forms, so that a tag of blanks or "
        // * " also selects all nodes.
        m_tag.trim2();
        m_all = m_tag.getSize() == 0 || m_tag.equals("*");
        // Skip tags come as one string separated by '|', so "a|b" gives two entries. A null or
        // empty string leaves the list empty, and skipsBelow then answers false for each node.
        if (skipTags && *skipTags) StringBuffer(skipTags).split(m_skip, '|', false, false);
    }

    void gather(const TreeNode& node) {
        if (!m_all && !node.tagEquals(m_tag.getString())) return;
        // Nodes without content leave before the separator is written. Contents "x", none and "y"
        // therefore give "x y" with a single space.
        if (!node.hasContent()) return;
        // The separator depends on what this object has gathered, not on what the output already
        // holds. Text that was in the buffer beforehand gets no space between it and the first
        // piece.
        if (m_spaces && !m_first) m_out.appendChar(' ');
        m_first = false;
        node.copyDecodeContent(m_out);
    }

    bool skipsBelow(const TreeNode& node) const {
        const int n = m_skip.getSize();
        for (int i = 0; i < n; ++i) {
            const StringBuffer* skip = m_skip.sbAt(i);
            if (skip && node.tagEquals(skip->getString())) return true;
        }
        return false;
    }

private:
    StringBuffer m_tag;
    bool m_all;
    bool m_spaces;
    bool m_first = true;
    // The caller's buffer is held by reference and appended to, so it must outlive this object and
    // is not cleared first.
    StringBuffer& m_out;
    ExtPtrArraySb m_skip;
};

}  // namespace

void TreeNode::accumulateTagContent(const char* tag, StringBuffer& out, const char* skipTags, LogBase& log) {
    if (!checkTreeNodeValidity()) return;
    // The space between pieces is on unless the log's uncommon options carry this switch. The _bf
    // variant does not look at the options and always separates.
    const bool spaces = !log.m_uncommonOptions.containsSubstring("AccumNoAddSpace");
    ContentGathering gathering(tag, skipTags, spaces, out);
    TreeNodeTraversal walk(this);
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        gathering.gather(*node);
        // The node's own text is gathered before the skip test, so a skip tag shuts out what lies
        // beneath a node but not the node's own content. skipChildren acts on the node the walk
        // returned last, so it must be called before the next step.
        if (gathering.skipsBelow(*node)) walk.skipChildren();
    }
}

void TreeNode::accumulateTagContent_bf(const char* tag, StringBuffer& out, const char* skipTags, LogBase&) {
    if (!checkTreeNodeValidity()) return;
    ContentGathering gathering(tag, skipTags, true, out);
    // Pieces come out level by level. For a root with children b and d, where b holds c, the order
    // is root, b, d, c.
    TreeNodeLevelWalk walk(this);
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        gathering.gather(*node);
        if (gathering.skipsBelow(*node)) walk.skipChildren();
    }
}

bool TreeNode::accumulateBase64Content(DataBuffer& out, ExtPtrArray* externalData) {
    if (!checkTreeNodeValidity()) return false;
    // Contents this short can be an index into the external buffers.
    constexpr unsigned kMaxIndexLength = 7;
    TreeNodeLevelWalk walk(this);
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        if (!node->hasContent()) continue;
        const char* text = node->getContentPtr();
        // All three conditions must hold for the text to be read as an index: with external
        // buffers given, "2" on a node with src="ext" takes element 2. Otherwise the text is
        // decoded as base64, however short it is.
        if (node->getContentSize() <= kMaxIndexLength && externalData && node->hasAttributeWithValue("src", "ext")) {
            const DataBuffer* data = static_cast<const DataBuffer*>(externalData->elementAt(lv_atoi(text)));
            // An index with no buffer behind it adds nothing and the walk goes on. Only a failed
            // append ends the call, and what was appended up to then stays in the output.
            if (data && !out.append(*data)) return false;
            continue;
        }
        if (!out.appendEncoded(text, "base64")) return false;
    }
    return true;
}

// ---- Pruning and scrubbing -------------------------------------------------------

void TreeNode::pruneTag(const char* tag, int& count, LogBase&) {
    if (!tag) return;
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("pruneTag");
        return;
    }
    // The lock is taken after the validity check, which has to pass before the tree info is used,
    // and is held until return so that it covers the whole walk and each removal.
    CritSecExitor lock(validTreeInfo());
    TreeNodeLevelWalk walk(this);
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        if (!node->tagEquals(tag)) continue;
        // The count is added to, not reset, so a caller can total several calls. It counts
        // matches, which includes a matching start node even though that node stays.
        ++count;
        // The start node stays: removing it would free the node this call
        // runs on. Callers that want it gone detach it themselves.
        TreeNode* parent = node == this ? nullptr : node->getParent();
        if (!parent) {
            // Only a matching start node or a node without a parent gets here. When the start node
            // matches, nothing below it is visited, so the walk ends with the count raised by one
            // and the tree unchanged.
            walk.skipChildren();
            continue;
        }
        // The parent is fetched beforehand because the node must not be touched once it is
        // dropped. The walk still has it as its current node, so currentRemoved has to follow
        // before next is called again.
        parent->detachAndDrop(parent->indexOf(node));
        walk.currentRemoved();
    }
}

void TreeNode::pruneAttribute(const char* name, int& count, LogBase&) {
    if (!name) return;
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("pruneAttribute");
        return;
    }
    TreeNodeLevelWalk walk(this);
    // The count rises by at most one per node, and the start node is included.
    for (TreeNode* node = walk.next(); node; node = walk.next())
        if (node->removeAttribute(name)) ++count;
}

namespace {

// Directives are found as substrings of the lowercased text, so their case, order and separators
// do not matter and unknown words are ignored. "LowercaseTags,contentTrimEnds" sets two flags, and
// null sets none.
struct ScrubSteps {
    explicit ScrubSteps(const char* directives) {
        StringBuffer d(directives ? directives : "");
        d.toLowerCase();
        contentTrimEnds = d.containsSubstring("contenttrimends");
        contentTrimInside = d.containsSubstring("contenttriminside");
        removeCtrl = d.containsSubstring("removectrl");
        attrTrimEnds = d.containsSubstring("attrtrimends");
        attrTrimInside = d.containsSubstring("attrtriminside");
        lowercaseAttrs = d.containsSubstring("lowercaseattrs");
        lowercaseTags = d.containsSubstring("lowercasetags");
    }

    // Trim ends, trim inside, remove control bytes, as asked.
    static void clean(StringBuffer& text, bool trimEnds, bool trimInside, bool ctrl) {
        if (trimEnds) text.trim2();
        if (trimInside) text.trimInsideSpaces();
        if (ctrl) text.removeCtrl();
    }

    bool contentTrimEnds, contentTrimInside, removeCtrl;
    bool attrTrimEnds, attrTrimInside, lowercaseAttrs, lowercaseTags;
};

}  // namespace

void TreeNode::scrubXml(const char* directives, LogBase&) {
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("scrubXml");
        return;
    }
    const ScrubSteps steps(directives);
    const bool contentSteps = steps.contentTrimEnds || steps.contentTrimInside || steps.removeCtrl;
    const bool attrSteps = steps.attrTrimEnds || steps.attrTrimInside;
    TreeNodeLevelWalk walk(this);
    StringBuffer value;
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        // Editable content is requested only when a content step was asked for and the node has a
        // content store, so a run that just lowercases names leaves contents alone.
        StringBuffer* content = contentSteps && node->hasContentStore() ? node->editableContent() : nullptr;
        if (content) ScrubSteps::clean(*content, steps.contentTrimEnds, steps.contentTrimInside, steps.removeCtrl);
        if (node->m_attrs) {
            // A zero count skips the value loop when no attribute trimming was asked for, while
            // the lowercasing of names below still runs.
            const int n = attrSteps ? node->m_attrs->numAttributes() : 0;
            for (int i = 0; i < n; ++i) {
                if (!node->m_attrs->getAttributeValue(i, value)) continue;
                const unsigned before = value.getSize();
                ScrubSteps::clean(value, steps.attrTrimEnds, steps.attrTrimInside, steps.removeCtrl);
                // Only a value that became shorter is written back. Trimming " a " to "a" goes
                // from 3 bytes to 1 and is stored, while a value of unchanged length causes no
                // edit.
                if (value.getSize() < before) node->editableAttrs()->replaceAttrSmallerValue(i, value.getString());
            }
            if (steps.lowercaseAttrs) node->editableAttrs()->toLowercaseNames();
        }
        if (steps.lowercaseTags) node->toLowercaseTag();
    }
}

// ---- Signatures -----------------------------------------------------------------

bool TreeNode::isXmlDSig(LogBase&) const {
    const char* tag = getTag();
    // This cheap test turns away unrelated tags early. It also lets through names such as
    // "SignatureValue", which the exact comparisons on the local name then reject.
    if (!tag || !strstr(tag, "Signature")) return false;
    const char* colon = strchr(tag, ':');
    const char* local = colon ? colon + 1 : tag;
    const bool auth = strcmp(local, "AuthSignature") == 0;
    if (!auth && strcmp(local, "Signature") != 0) return false;
    StringBuffer prefix;
    // The colon is kept in the prefix: "ds:Signature" gives "ds:", 3 bytes, so a child name can be
    // appended directly. Without a colon the prefix stays empty.
    if (colon) prefix.appendN(tag, static_cast<unsigned>(colon + 1 - tag));
    // A child is looked for under the signature's own prefix first, then without a prefix. Only an
    // AuthSignature also accepts the child under any other prefix.
    auto has = [&](const char* name) {
        StringBuffer probe(prefix.getString());
        probe.append(name);
        if (hasChildWithTag(probe.getString()) || hasChildWithTag(name)) return true;
        if (!auth) return false;
        StringBuffer any("*:");
        any.append(name);
        return hasChildWithTag(any.getString());
    };
    // Recognition rests on the element names alone: both children must be present, and no digest
    // or signature value is checked.
    return has("SignedInfo") && has("SignatureValue");
}

void TreeNode::findSignatures(ClsXml& component, ExtPtrArrayRc& out, LogBase& log) {
    LogContextExitor ctx(log, "findSignatures");
    TreeNodeLevelWalk walk(this);
    for (TreeNode* node = walk.next(); node; node = walk.next()) {
        // A recognised signature does not stop the descent, so signatures nested inside it are
        // found as well, after those on higher levels.
        if (!node->isXmlDSig(log)) continue;
        ClsXml* handle = component.createFromTn(node);
        // Once appended, the handle belongs to the array. If the append fails nobody else holds
        // it, so it is deleted here.
        if (handle && !out.appendRefCounted(handle)) handle->deleteSelf();
    }
}

// ---- Ordered insertion ------------------------------------------------------------

TreeNode* TreeNode::insertAscending(const char* tag, const char* content) {
    if (!checkTreeNodeValidity() || !tag) return nullptr;
    const int n = getNumChildren();
    // The default is the end of the list, used when no child sorts after the new node. The scan
    // stops at the first greater child, so the result is in order only if the children already
    // were.
    int index = n;
    for (int i = 0; i < n; ++i) {
        const TreeNode* child = childAt(i);
        if (!child) continue;
        // Tags compare bytewise, so uppercase letters sort before lowercase ones. Inserting "b"
        // between "a" and "c" gives index 1.
        const int c = strcmp(child->getTag(), tag);
        if (c > 0) {
            index = i;
            break;
        }
        // Among equal tags only strictly greater content stops the scan, so a duplicate goes after
        // the existing one. With null content this test never applies, and the new node follows
        // its namesakes.
        if (c == 0 && content && child->hasContent() && strcmp(child->getContentPtr(), content) > 0) {
            index = i;
            break;
        }
    }
    return createNode2i(this, index, tag, content ? content : "");
}

TreeNode* TreeNode::checkInsertAscending(const char* tag, StringPair* pair) {
    // An existing match is returned untouched, so repeated calls with the same arguments need not
    // pile up nodes.
    if (TreeNode* existing = getChild(tag, pair)) return existing;
    TreeNode* node = insertAscending(tag, nullptr);
    // The new node is created without content and then given the pair as its attribute, so that a
    // later lookup with the same pair can find it. A null pair adds none.
    if (node && pair) {
        StringBuffer* key = pair->getKeyBuf();
        const char* value = pair->getValue();
        if (key) node->addAttributeSb(*key, value, static_cast<unsigned>(strlen(value)), false, false);
    }
    return node;
}

// ---- Sorting ----------------------------------------------------------------------

void TreeNode::sortChildren(TreeNodeSorter& sorter, int kind) {
    if (!checkTreeNodeValidity() || m_children.size() == 0) return;
    // The sort reorders only the child array. The sibling links must be rebuilt from it
    // afterwards, or walks by getNextSibling, such as nextMatchingRecord, would still follow the
    // old order.
    m_children.sort(kind, sorter);
    noteEdit();
    rebuildChildrenSiblingList();
}

// The public sorts differ only in the sorter fields they fill and the kind they pass; sortChildren
// does the work. Only direct children are reordered, not deeper levels.
void TreeNode::sortByTag(bool ascending, bool caseInsensitive) {
    TreeNodeSorter sorter;
    sorter.m_ascending = ascending;
    sorter.m_caseInsensitive = caseInsensitive;
    sortChildren(sorter, TreeNodeSorter::kByTag);
}

void TreeNode::sortByAttribute(const char* attrName, bool ascending, bool caseInsensitive) {
    TreeNodeSorter sorter;
    sorter.m_attrName = attrName;
    sorter.m_ascending = ascending;
    sorter.m_caseInsensitive = caseInsensitive;
    sortChildren(sorter, TreeNodeSorter::kByAttribute);
}

void TreeNode::sortByContent(bool ascending, bool caseInsensitive) {
    TreeNodeSorter sorter;
    sorter.m_ascending = ascending;
    sorter.m_caseInsensitive = caseInsensitive;
    sortChildren(sorter, TreeNodeSorter::kByContent);
}

void TreeNode::sortRecordsByContent(const char* childTag, bool ascending, bool caseInsensitive) {
    TreeNodeSorter sorter;
    // The children being sorted are the records, and this tag names the child inside each record
    // whose content is the sort key.
    sorter.m_childTag = childTag;
    sorter.m_ascending = ascending;
    sorter.m_caseInsensitive = caseInsensitive;
    sortChildren(sorter, TreeNodeSorter::kRecordsByContent);
}

void TreeNode::sortRecordsByContentInt(const char* childTag, bool ascending) {
    TreeNodeSorter sorter;
    sorter.m_childTag = childTag;
    sorter.m_ascending = ascending;
    // This kind compares the contents as integers, so 9 comes before 10 in ascending order, where
    // a text comparison would put "10" first. That is why there is no case option.
    sortChildren(sorter, TreeNodeSorter::kRecordsByContentInt);
}

void TreeNode::sortRecordsByAttribute(const char* childTag, const char* attrName, bool ascending,
                                      bool caseInsensitive) {
    TreeNodeSorter sorter;
    // The key lies one level down: the tag picks a child of each record, and the attribute is read
    // from that child rather than from the record itself.
    sorter.m_childTag = childTag;
    sorter.m_attrName = attrName;
    sorter.m_ascending = ascending;
    sorter.m_caseInsensitive = caseInsensitive;
    sortChildren(sorter, TreeNodeSorter::kRecordsByAttribute);
}

void TreeNode::sortByAttributeInt(const char* attrName, bool largestFirst) {
    TreeNodeSorter sorter;
    sorter.m_attrName = attrName;
    sorter.m_ascending = largestFirst;
    sortChildren(sorter, TreeNodeSorter::kByAttributeInt);
}
