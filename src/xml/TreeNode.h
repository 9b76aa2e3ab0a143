// The element node of the library's XML tree. Every node is an element with
// a tag, at most one run of text content, attributes and ordered children;
// comments are not kept, and instructions and the DOCTYPE live as text in
// the document record (TreeInfo), which owns every node of its tree.
//
// Content is stored escaped ('&', '<' and '>' as references; parsed text as
// it stood in the source) unless the node is CDATA, whose text is stored as
// it reads. Tags keep only ASCII letters, digits, "-._:!" and bytes of 0x80
// and above.
//
// A parsed node, its text, its attributes and its children's slots live in
// the document's arena (XmlArena); any change to them moves that piece to
// the heap.
//
// No node has a lock: the callers hold the document's (TreeInfo) lock. Every
// walk over a subtree is iterative, so depth is bounded only by memory.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "xml/AttributeSet.h"
#include "xml/ChildSlots.h"
#include "xml/TreeInfo.h"

class DataBuffer;
class LogBase;
class ParseEngine;
class StringPair;
class XmlArena;

class TreeNode : public LumvekObject {
public:
    static constexpr uint8_t kAlive = 0xCE;
    static constexpr uint8_t kDead = 0x31;
    static constexpr unsigned kInlineTagSize = 16;  // 15 bytes and the NUL

    TreeNode();
    ~TreeNode() override;
    // Nodes are never copied: a copy is a fresh empty node and assignment
    // changes nothing.
    TreeNode(const TreeNode&);
    TreeNode& operator=(const TreeNode&);

    static TreeNode* createNewObject();
    // A node placed in arena; null when memory runs out.
    static TreeNode* createInArena(XmlArena& arena);
    // Ends a node from either place; the children are not touched.
    static void destroy(TreeNode* node);
    bool checkTreeNodeValidity() const { return m_validity == kAlive; }

    // ---- Tag ----
    const char* getTag() const;
    // Null is empty; the text is cleaned of characters not allowed in tags.
    // False only when a long tag cannot be allocated.
    bool setTnTag(const char* tag);
    // The same for len bytes of tag.
    bool setTnTagN(const char* tag, unsigned len);
    // Keeps the allowed tag bytes of the first length bytes, in place; NUL
    // after them; returns their count.
    static unsigned removeInvalidXmlTagChars(char* bytes, unsigned length);
    bool tagEquals(const char* text) const;
    // "*:" in front of name also matches the part of the tag after its first
    // ':'.
    bool tagMatches(const char* name, bool caseInsensitive) const;
    void toLowercaseTag();
    // A tag starting with a digit, '-' or '.' gets an 'A' in front.
    void ensureLegalTagStartChar();

    // ---- Content ----
    bool hasContent() const;
    unsigned getContentSize() const;
    // The stored form; empty without content, null for a bad node.
    const char* getContentPtr() const;
    bool copyExactContent(StringBuffer& out) const;
    // The stored text with the five predefined entities decoded (none for
    // CDATA); numeric references stay.
    bool copyDecodeContent(StringBuffer& out) const;
    // Moves the stored text to out and wipes the node's buffer.
    bool transferTnContent_sc(StringBuffer& out);
    // Null empties the content (the buffer stays). The text is escaped
    // unless the node is CDATA.
    bool setTnContentUtf8(const char* text);
    bool setTnContentN(const char* bytes, unsigned n);
    bool setTnContentUtf8Data(const DataBuffer& data);
    bool appendTnContent(const char* text);
    bool appendTnContentN(const char* bytes, unsigned n);
    // The content as a buffer that may be changed.
    StringBuffer* getOrCreateContentSb2();
    bool ensureContentObj();
    bool cloneContent(const TreeNode& other);
    int getContentIntValue() const;
    bool contentIsBase64() const;
    bool getCdata() const { return checkTreeNodeValidity() && m_cdata; }
    // Converts the stored text so that what a reader gets stays the same.
    void setCdata(bool cdata);
    bool contentEquals(const char* text, bool caseSensitive) const;
    bool contentMatches(const char* pattern, bool caseSensitive) const;

    // ---- Attributes ----
    int getNumAttributes() const;
    bool getAttributeName(int i, StringBuffer& out) const;
    bool getAttributeValue(int i, StringBuffer& out) const;
    bool getAttributeValue(const char* name, StringBuffer& out) const;
    bool getAttributePair(int i, StringBuffer& name, StringBuffer& value) const;
    bool hasAttribute(const char* name) const;
    bool hasAttributeWithValue(const char* name, const char* value) const;
    bool hasAttributeWithValue(const StringPair& pair) const;
    bool hasMatchingAttribute(const char* name, bool caseSensitiveName, const char* pattern) const;
    // The name is cleaned in the caller's buffer and gets an 'A' in front
    // when it starts with a digit, '-' or '.'; an empty name adds nothing.
    bool addAttributeSb(StringBuffer& name, const char* value, unsigned valueLen, bool preventDuplicates,
                        bool lowercaseNames);
    bool addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen, bool preventDuplicates,
                       bool lowercaseNames);
    // Removes every attribute of the name, then appends the new one (the name
    // is not cleaned).
    bool updateAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                          bool preventDuplicates, bool lowercaseNames);
    bool removeAttribute(const char* name);
    void removeAllAttributes();
    void copyAttributes(const TreeNode& other);
    const AttributeSet* getAttributeSet() const { return m_attrs; }

    // The document record; null for a node not yet placed in a tree.
    TreeInfo* getTreeInfo() const { return m_treeInfo; }
    // The record when the node and the record are intact, else null; also
    // the document lock to take.
    TreeInfo* validTreeInfo() const {
        return checkTreeNodeValidity() && TreeInfo::isUsable(m_treeInfo) ? m_treeInfo : nullptr;
    }
    int getRefCount() const { return m_refCount; }

    // ---- Document record, through any node ----
    int getTreeId() const;
    TreeNode* getRoot() const;
    void ensureDocVersion();
    void setDocEncoding(const char* name);
    void getDocEncoding(StringBuffer& out, bool& found) const;
    void checkSetDocEncoding(const char* name);
    void setDocStandalone(const char* value);
    void getDocStandalone(StringBuffer& out, bool& found) const;
    void setEmitBom(bool on);
    bool getEmitBom() const;
    void setEmitCompact(bool on);
    bool getEmitCompact() const;
    bool addStyleSheet(const char* text, LogBase& log);
    int removeStyleSheet(const char* attrName, const char* attrValue, LogBase& log);

    // ---- Navigation (TreeNodeTree.cpp) ----
    int getNumChildren() const;
    TreeNode* getChild(int i) const;
    TreeNode* getFirstChild() const;
    TreeNode* getLastChild() const;
    TreeNode* getParent() const;
    TreeNode* getNextSibling() const;
    TreeNode* getPrevSibling() const;
    int indexOf(const TreeNode* child) const;
    int getMyIndex() const;
    bool isPredecessor(const TreeNode* node) const;

    // ---- Child lookups; tags marked (ns) honour "*:" (TreeNodeTree.cpp) ----
    TreeNode* getChild(const char* tag, const StringPair* pair) const;  // (ns)
    bool hasChildWithTag(const char* tag) const;                        // (ns)
    TreeNode* getChildWithAttr(const char* tag, const char* attrName, const char* pattern) const;
    TreeNode* getNthChildWithTag(int n, const char* tag) const;   // (ns)
    int getIndexOfNthChildWithTag(int n, const char* tag) const;  // (ns)
    int numChildrenHavingTag(const char* tag) const;              // (ns)
    TreeNode* getNthChildExact(int n, const char* tag, const char* content) const;
    TreeNode* getNthChildWithContent(int n, const char* content) const;
    bool hasChildWithContent(const char* content) const;
    bool hasChildWithTagAndContent(const char* tag, const char* content) const;
    bool renameChildTag(const char* oldTag, const char* newTag);

    // ---- Creation; null on failure, nothing half-made left (TreeNodeTree.cpp) ----
    static TreeNode* createRoot(const char* tag);
    static TreeNode* createRoot2(const char* tag, const char* content);
    static TreeNode* createNode(TreeNode* parent, const char* tag);
    // A tag holding a comma is "position,tag" (createNode2_comma).
    static TreeNode* createNode2(TreeNode* parent, const char* tag, const char* content);
    // position "*" inserts first; else after the first child matching it
    // (ns); at the end when none does.
    static TreeNode* createNode2_comma(TreeNode* parent, const char* placedTag, const char* content);
    static TreeNode* createNode2i(TreeNode* parent, int index, const char* tag, const char* content);

    // ---- Insertion and removal (TreeNodeTree.cpp) ----
    // node must belong to no record and have no parent; index is clamped.
    // countToAdd is the handle count the inserted subtree brings.
    bool insertNewNode(int index, TreeNode* node, int countToAdd);
    bool appendTreeNode(TreeNode* node, int countToAdd);
    // Moves the tree of another record under this node; the record is left
    // empty for the caller to delete. Its root's m_treeInfo must be cleared
    // first.
    bool insertChildTree(int index, TreeInfo* record);
    bool appendChildTree(TreeInfo* record);
    // Detaches this subtree into a record of its own and returns the old
    // record; null for a root, for a node missing from its parent's list,
    // and when the old record was deleted because nobody held it.
    TreeInfo* removeFromTree(bool deleteOldIfUnreferenced);
    void removeChild(const char* tag);  // (ns)
    void removeChildWithContent(const char* content);
    void removeChildByIndex(int i);
    void removeAllChildren();

    // ---- Exchange (TreeNodeTree.cpp) ----
    // Tags, CDATA flags, contents and attributes.
    bool swapNode(TreeNode& other);
    // swapNode plus the children lists; refused between ancestor and
    // descendant.
    bool swapTree(TreeNode& other);

    // ---- Reference counts (TreeNodeTree.cpp) ----
    bool incTreeRefCount();
    bool decTreeRefCount();
    int getTreeRefCount() const;
    int localRefcountSum() const;
    bool verifyRefCounts() const;
    void setInfoRecursive(TreeInfo* record);
    void rebuildChildrenSiblingList();

    // ---- Whole-subtree operations (TreeNodeSearch.cpp) ----
    // Level-order searches of this subtree, this node included. With after
    // given, testing starts with the node visited after it (nothing is
    // tested when after is not in the subtree).
    TreeNode* searchForTag(const TreeNode* after, const char* tag);  // (ns)
    // A null tag matches any tag.
    TreeNode* searchForAttribute(const TreeNode* after, const char* tag, const char* attrName,
                                 bool caseSensitiveAttrName, const char* valuePattern);
    TreeNode* searchExactAttrAndContent(const TreeNode* after, const char* tag, const char* attrName,
                                        const char* attrValue, const char* content);
    TreeNode* searchForMatchingNode(const TreeNode* after, const char* tag, const char* contentPattern);
    TreeNode* searchAllForMatchingNode(const TreeNode* after, const char* contentPattern);
    // Depth-first: the decoded contents of the nodes tagged tag (empty or
    // "*": all), space-separated unless the log's options hold
    // "AccumNoAddSpace"; below a tag of the "|"-list skipTags nothing is
    // gathered.
    void accumulateTagContent(const char* tag, StringBuffer& out, const char* skipTags, LogBase& log);
    // The same in level order, always space-separated.
    void accumulateTagContent_bf(const char* tag, StringBuffer& out, const char* skipTags, LogBase& log);
    // The base64-decoded contents; a short content of a node with src="ext"
    // is an index into externalData (DataBuffer objects).
    bool accumulateBase64Content(DataBuffer& out, ExtPtrArray* externalData);
    // A matching start node is counted and kept, with nothing below it
    // examined.
    void pruneTag(const char* tag, int& count, LogBase& log);
    void pruneAttribute(const char* name, int& count, LogBase& log);
    void scrubXml(const char* directives, LogBase& log);
    bool isXmlDSig(LogBase& log) const;
    // Appends a new handle of component on each signature element.
    void findSignatures(class ClsXml& component, class ExtPtrArrayRc& out, LogBase& log);
    // This node or a following sibling whose first child matching tag (ns)
    // has content matching pattern.
    TreeNode* nextMatchingRecord(const char* tag, const char* pattern);
    TreeNode* insertAscending(const char* tag, const char* content);
    TreeNode* checkInsertAscending(const char* tag, StringPair* pair);

    // ---- Sorting the children (TreeNodeSearch.cpp) ----
    void sortByTag(bool ascending, bool caseInsensitive);
    void sortByAttribute(const char* attrName, bool ascending, bool caseInsensitive);
    void sortByContent(bool ascending, bool caseInsensitive);
    void sortRecordsByContent(const char* childTag, bool ascending, bool caseInsensitive);
    void sortRecordsByContentInt(const char* childTag, bool ascending);
    void sortRecordsByAttribute(const char* childTag, const char* attrName, bool ascending, bool caseInsensitive);
    void sortByAttributeInt(const char* attrName, bool largestFirst);

    // ---- Parsing: each gives the root of a new document owned by the
    // caller, or null (TreeNodeParse.cpp) ----
    // Null for an empty text. With arena, the document is carved from that
    // arena (its record holds a reference) instead of a fresh one: callers
    // that parse many small fragments into one tree keep a single arena.
    static TreeNode* customParseString(const char* text, LogBase& log, bool trim, bool preventDuplicateAttrs,
                                       bool lowercaseAttrNames, XmlArena* arena = nullptr);
    // The bytes as they are; an empty buffer gives a root tagged "empty".
    // Null, with the reason logged, for a NUL byte before other bytes.
    static TreeNode* customParseDb(const DataBuffer& bytes, LogBase& log, bool trim, bool preventDuplicateAttrs,
                                   bool lowercaseAttrNames);
    // The file brought to UTF-8; null when it cannot be read or is empty.
    static TreeNode* customParseFile(const char* utf8Path, LogBase& log, bool trim, bool preventDuplicateAttrs,
                                     bool lowercaseAttrNames);
    static bool loadToUtf8(const char* utf8Path, DataBuffer& bytes, LogBase& log);
    // The parser proper over UTF-8 text (or any ASCII-compatible encoding).
    static TreeNode* customParse(ParseEngine& cursor, LogBase& log, bool trim, bool preventDuplicateAttrs,
                                 bool lowercaseAttrNames);
    // The attributes of an XML declaration, the cursor just past "<?xml";
    // with a null set a new one is made and returned (null when there was no
    // attribute).
    static AttributeSet* parsePrologLineAttr(ParseEngine& cursor, AttributeSet* set, LogBase& log);

    // ---- Writing (TreeNodeWrite.cpp) ----
    // The node's XML, with the prolog when it is its document's root.
    void createXML(bool compact, StringBuffer& out, int childIndex, int indent, bool omitDeclaration);
    // True when it wrote an empty-element tag.
    bool openTag(bool compact, StringBuffer& out, int indent) const;
    void closeTag(bool compact, StringBuffer& out, int indent) const;
    bool outputContent(StringBuffer& out) const;
    // The decoded text of the subtree breadth-first, separator after each
    // node, the last one removed.
    void getAllContent(StringBuffer& out, char separator) const;

private:
    friend class TreeInfo;
    // The parser's scan state (TreeNodeParse.cpp).
    class Parser;

    // Deletes top and every node below it, without any queue or stack.
    static void deleteTree(TreeNode* top);
    // The first node of node's subtree in post-order.
    static TreeNode* leftmostLeaf(TreeNode* node);

    void _releaseMyTag();
    // Tells the record that this node's tag or children list changed.
    void noteEdit() const {
        if (TreeInfo::isUsable(m_treeInfo)) m_treeInfo->noteEdit();
    }
    // The stored content, wherever it is kept: null and 0 without content.
    const char* contentBytes() const { return m_contentOnHeap ? m_content.heap->getString() : m_content.arena; }
    unsigned contentLength() const { return m_contentOnHeap ? m_content.heap->getSize() : m_textLen; }
    bool hasContentStore() const { return m_contentOnHeap || m_content.arena; }
    // The content buffer when the content is on the heap, else null.
    StringBuffer* heapContent() const { return m_contentOnHeap ? m_content.heap : nullptr; }
    // The content becomes buffer (not null), which the node then owns.
    void setHeapContent(StringBuffer* buffer) {
        noteHeapPiece();
        m_content.heap = buffer;
        m_contentOnHeap = true;
        m_textLen = 0;
    }
    // Tells the record that this node now owns heap memory: its tree can
    // no longer be left to the arena when it is deleted. A root always
    // gets its destructor.
    void noteHeapPiece() const {
        if (m_parent && TreeInfo::isUsable(m_treeInfo)) m_treeInfo->noteHeapPiece();
    }
    // The attributes, about to change: a frozen set copies itself out of
    // the arena on its first change.
    AttributeSet* editableAttrs() const {
        noteHeapPiece();
        return m_attrs;
    }
    // The content moved to the heap buffer edits need (made empty when
    // there was none); null when memory runs out.
    StringBuffer* editableContent();
    void dropContent();
    void dropAttributes();
    void dropChildList();
    char* tagBuffer() { return m_tagInline ? m_tag.inlineText : m_tag.heap; }
    bool ensureAttrs(bool preventDuplicates, bool lowercaseNames);
    // Cleans an attribute name as addAttributeSb does; false when nothing
    // is left of it.
    static bool cleanAttributeName(StringBuffer& name);
    // Whether cleanAttributeName would leave the len bytes of name as they
    // are (and something of them).
    static bool isCleanAttributeName(const char* name, unsigned len);
    void setStandaloneLast();
    // Child i for lookups; null for missing or bad nodes.
    TreeNode* childAt(int i) const;
    // Links a parsed node as the last child; its slot comes from arena.
    bool appendParsedChild(TreeNode* node, XmlArena& arena);
    // Level-order search from this node for the first node passing test.
    template <class Test>
    TreeNode* searchLevelOrder(const TreeNode* after, Test test);
    void sortChildren(class TreeNodeSorter& sorter, int kind);
    // Detaches child i and deletes its record when no handle is in it;
    // false when the child could not be detached.
    bool detachAndDrop(int i);

    int32_t m_refCount;
    // Edited content on the heap (m_contentOnHeap), else parsed content in
    // the arena, m_textLen bytes and a NUL: one field for the two saves 8
    // bytes on every node.
    union {
        StringBuffer* heap;
        char* arena;
    } m_content;
    TreeInfo* m_treeInfo;
    union {
        char inlineText[kInlineTagSize];
        char* heap;
    } m_tag;
    AttributeSet* m_attrs;
    ChildSlots m_children;
    TreeNode* m_parent;
    TreeNode* m_nextSibling;
    TreeNode* m_prevSibling;
    uint32_t m_textLen;
    uint8_t m_validity;
    // One byte of flags: with them the node fits the arena's 8-byte steps
    // in 96 bytes (64 on 32-bit systems).
    bool m_tagInline : 1;
    bool m_cdata : 1;
    bool m_inArena : 1;
    bool m_attrsInArena : 1;
    bool m_contentOnHeap : 1;
};
