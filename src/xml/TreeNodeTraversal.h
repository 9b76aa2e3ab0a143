// A pre-order walk of a subtree (a node before its children, children in
// order) that follows the parent and sibling links, so it needs no stack and
// no memory however deep the tree is. A damaged node ends its siblings'
// part of the walk: its links cannot be trusted.
#pragma once

#include "xml/TreeNode.h"

class TreeNodeTraversal {
public:
    explicit TreeNodeTraversal(TreeNode* top) : m_top(top) {}

    // The next node, the top first; null when the walk is complete.
    TreeNode* next() {
        if (!m_next) {
            if (m_started) return nullptr;
            m_started = true;
            m_next = m_top && m_top->checkTreeNodeValidity() ? m_top : nullptr;
            return m_next;
        }
        if (m_skipChildren) {
            m_skipChildren = false;
        } else if (TreeNode* child = m_next->getFirstChild()) {
            return m_next = child;
        }
        return m_next = afterSubtree(m_next);
    }

    // The children of the node last returned are passed over.
    void skipChildren() { m_skipChildren = true; }

private:
    // The node that follows node's subtree in the walk, or null.
    TreeNode* afterSubtree(TreeNode* node) const {
        while (node && node != m_top) {
            TreeNode* sibling = node->getNextSibling();
            if (sibling && sibling->checkTreeNodeValidity()) return sibling;
            node = node->getParent();
        }
        return nullptr;
    }

    TreeNode* m_top;
    TreeNode* m_next = nullptr;
    bool m_started = false;
    bool m_skipChildren = false;
};

// A level-order walk of a subtree: the top, its children in order, then the
// grandchildren (the first child's first), and so on. Only nodes with
// children are queued, each until its children have been handed out, so the
// walk holds no more than the subtree's inner nodes and never recurses.
class TreeNodeLevelWalk {
public:
    explicit TreeNodeLevelWalk(TreeNode* top) : m_top(top) {}

    // The next valid node; null when the walk is complete.
    TreeNode* next() {
        queueChildrenOf(m_current);
        m_current = nullptr;
        if (!m_started) {
            m_started = true;
            if (m_top && m_top->checkTreeNodeValidity()) m_current = m_top;
            return m_current;
        }
        for (;;) {
            if (m_parent) {
                const int n = m_parent->getNumChildren();
                while (m_index < n) {
                    TreeNode* child = m_parent->getChild(m_index++);
                    if (child) return m_current = child;
                }
            }
            if (m_head >= m_expand.getSize()) return nullptr;
            m_parent = static_cast<TreeNode*>(m_expand.elementAt(m_head++));
            m_index = 0;
            // Drop the spent part of the queue now and then.
            if (m_head >= 1024 && m_head * 2 >= m_expand.getSize()) {
                m_expand.discardFirstN(m_head);
                m_head = 0;
            }
        }
    }

    // The node last returned is not expanded.
    void skipChildren() { m_current = nullptr; }
    // The node last returned was taken off its parent's children list: it is
    // not expanded, and the walk goes on with the child that took its place.
    void currentRemoved() {
        m_current = nullptr;
        if (m_parent && m_index > 0) --m_index;
    }

private:
    void queueChildrenOf(TreeNode* node) {
        if (node && node->getNumChildren() > 0) m_expand.appendObject(node);
    }

    TreeNode* m_top;
    TreeNode* m_current = nullptr;
    TreeNode* m_parent = nullptr;
    int m_index = 0;
    ExtPtrArray m_expand;
    int m_head = 0;
    bool m_started = false;
};
