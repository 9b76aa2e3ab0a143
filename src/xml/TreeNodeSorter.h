// The orders in which a node's children can be sorted. The sorter compares
// the TreeNode pointers of a children list; elements it cannot read compare
// equal.
#pragma once

#include "core/LumvekObject.h"

class TreeNode;

class TreeNodeSorter : public LumvekQSorter {
public:
    enum Kind {
        kByTag = 100,
        kByAttribute = 101,
        kByContent = 102,
        kRecordsByContent = 103,
        kRecordsByContentInt = 104,
        kRecordsByAttribute = 105,
        // The direction flag means "largest first" here.
        kByAttributeInt = 1010,
    };

    int qsortCompare(int kind, const void* a, const void* b) override;

    bool m_caseInsensitive = true;
    bool m_ascending = true;
    const char* m_attrName = nullptr;
    const char* m_childTag = nullptr;

private:
    int compareText(const char* a, const char* b) const;
    // The record child of node for the record kinds, or null.
    const TreeNode* recordChild(const TreeNode* node) const;
};
