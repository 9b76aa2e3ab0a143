/*
 * Orders two slots of a children list for a sort. Each slot is first resolved to a node, then the
 * kind picks what is compared: the node's own tag, content or attribute, or those of its child
 * tagged m_childTag. Text goes through compareText, which applies the case and direction settings;
 * numbers are parsed and compared as ints. Kinds not listed here go to the base class.
 */
#include "xml/TreeNodeSorter.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "core/lvStr.h"
#include "xml/TreeNode.h"

namespace {

const TreeNode* nodeAt(const void* element) {
    const TreeNode* node = *static_cast<TreeNode* const*>(element);
    // The sort passes the address of a slot, hence the pointer to a pointer.
    return node && node->checkTreeNodeValidity() ? node : nullptr;
}

const char* storedContent(const TreeNode* node) {
    const char* text = node->getContentPtr();
    return text ? text : "";
}

// Subtracting could overflow: 2000000000 minus -2000000000 does not fit a 32-bit int.
int compareInts(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int TreeNodeSorter::compareText(const char* a, const char* b) const {
    const int c = m_caseInsensitive ? lvStrICmp(a, b) : strcmp(a, b);
    return m_ascending ? c : -c;
}

const TreeNode* TreeNodeSorter::recordChild(const TreeNode* node) const {
    // Without a child tag there is no record child, so the record kinds treat all pairs as equal.
    return m_childTag ? node->getChild(m_childTag, nullptr) : nullptr;
}

int TreeNodeSorter::qsortCompare(int kind, const void* a, const void* b) {
    const TreeNode* left = nodeAt(a);
    const TreeNode* right = nodeAt(b);
    if (!left || !right) return 0;
    switch (kind) {
        case kByTag: return compareText(left->getTag(), right->getTag());
        case kByContent: return compareText(storedContent(left), storedContent(right));
        case kByAttribute:
        case kByAttributeInt: {
            if (!m_attrName) return 0;
            StringBuffer va, vb;
            left->getAttributeValue(m_attrName, va);
            right->getAttributeValue(m_attrName, vb);
            if (kind == kByAttribute) return compareText(va.getString(), vb.getString());
            const int c = compareInts(lv_atoi(va.getString()), lv_atoi(vb.getString()));
            // With m_ascending set, "2" against "10" gives c = -1 and returns 1, so 10 sorts
            // first.
            return m_ascending ? -c : c;
        }
        case kRecordsByContent:
        case kRecordsByContentInt: {
            const TreeNode* ra = recordChild(left);
            const TreeNode* rb = recordChild(right);
            if (!ra || !rb) return 0;
            if (kind == kRecordsByContent) return compareText(storedContent(ra), storedContent(rb));
            const int c = compareInts(lv_atoi(storedContent(ra)), lv_atoi(storedContent(rb)));
            return m_ascending ? c : -c;
        }
        case kRecordsByAttribute: {
            const TreeNode* ra = recordChild(left);
            const TreeNode* rb = recordChild(right);
            if (!ra || !rb || !m_attrName) return 0;
            StringBuffer va, vb;
            ra->getAttributeValue(m_attrName, va);
            rb->getAttributeValue(m_attrName, vb);
            return compareText(va.getString(), vb.getString());
        }
        default: return LumvekQSorter::qsortCompare(kind, a, b);
    }
}
