// The record of one XML document, shared by all its nodes: the root, the
// prolog (declaration attributes, style sheets, other instructions, DOCTYPE),
// the output flags, the tree id and the count of component handles on its
// nodes. The record is also the document's recursive lock, and it owns every
// node of its tree: deleting it deletes them all.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "xml/AttributeSet.h"

class TreeNode;

class TreeInfo : public LumvekObject, public LumvekCritSec {
public:
    static constexpr uint8_t kAlive = 0xCE;
    static constexpr uint8_t kDead = 0x31;

    TreeInfo();
    ~TreeInfo() override;
    TreeInfo(const TreeInfo&) = delete;
    TreeInfo& operator=(const TreeInfo&) = delete;

    static TreeInfo* createNewObject();

    bool checkTreeInfoValidity() const { return m_validity == kAlive; }
    static bool isUsable(const TreeInfo* info) { return info && info->checkTreeInfoValidity(); }
    // Deletes every node of the tree and forgets the root.
    void deleteTreeNodes();
    // Every style-sheet entry followed by CR LF.
    void appendStyleInfoToString(StringBuffer& out) const;

    uint8_t m_validity;
    bool m_emitBom;
    bool m_emitCompact;
    TreeNode* m_root;
    AttributeSet m_declAttrs;
    // Each entry is one whole style-sheet instruction, "<?" to "?>".
    ExtPtrArraySb m_styleSheets;
    // Every other instruction met while parsing, each followed by LF.
    StringBuffer m_prologPIs;
    StringBuffer m_docType;
    int32_t m_treeId;
    int32_t m_treeRefCount;
};
