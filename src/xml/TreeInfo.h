// The record of one XML document, shared by all its nodes: the root, the
// prolog (declaration attributes, style sheets, other instructions, DOCTYPE),
// the output flags, the tree id and the count of component handles on its
// nodes. The record is also the document's recursive lock, and it owns every
// node of its tree: deleting it deletes them all.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "xml/AttributeSet.h"

class TreeNode;
class XmlArena;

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
    // Takes over the caller's reference to arena.
    bool adoptArena(XmlArena* arena);
    // Holds every arena of other too, as nodes (or the texts of nodes) of
    // other are about to move into this tree. False, with nothing shared,
    // when memory runs out.
    bool shareArenasOf(const TreeInfo& other);
    bool hasArenas() const { return !m_arenas.empty(); }
    // Every style-sheet entry followed by CR LF.
    void appendStyleInfoToString(StringBuffer& out) const;

    // Called on every change to a children list or a tag of the tree: a
    // remembered child position is used only while no edit came after it.
    void noteEdit() { ++m_editCount; }
    // Called when a node below the root takes heap memory of its own (a
    // content buffer, a long tag, attributes off the arena).
    void noteHeapPiece() { m_heapBelowRoot = true; }
    // Called by the parse that made the tree: unless a node below the root
    // took heap memory, they all live whole in the record's arenas, and
    // deleting the tree before any edit leaves them to the arenas instead
    // of walking over them.
    void markParsed() { m_parsedAt = m_editCount; }
    // The last n-th child by tag remembered for parent, when its n is at
    // most n and no edit came since: seen and from become its n and index,
    // for the scan to resume there. Takes the document lock.
    void recallNthChild(const TreeNode* parent, const char* tag, int n, int& seen, int& from);
    void rememberNthChild(const TreeNode* parent, const char* tag, int n, int index);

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

private:
    // The arenas that nodes of this tree may live in; released after the
    // nodes are gone.
    std::vector<XmlArena*> m_arenas;
    // 64 bits: the count never wraps back to a remembered value.
    uint64_t m_editCount = 0;
    // The edit count the parse left (none: never equal to it).
    uint64_t m_parsedAt = UINT64_MAX;
    bool m_heapBelowRoot = false;
    // One remembered lookup: child index of the n-th child tagged
    // m_hintTag under m_hintParent, as of edit m_hintEdit.
    const TreeNode* m_hintParent = nullptr;
    uint64_t m_hintEdit = 0;
    int32_t m_hintN = 0;
    int32_t m_hintIndex = 0;
    StringBuffer m_hintTag;
};
