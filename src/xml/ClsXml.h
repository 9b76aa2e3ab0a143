// The XML component: a handle on one node (the current node) of a shared
// XML document. Any number of handles may stand on nodes of one document;
// each holds one reference on its node and its document, and the document
// is freed with its last reference. Members that return a node return a new
// handle on the same document, owned by the caller.
//
// Lock order: the handle's own lock, then its document's; for two handles,
// this handle, the other handle, this document, the other document.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"

class ClsStringBuilder;
class DataBuffer;
class StringBuffer;
class TreeNode;
class XString;

class ClsXml : public ClsBase {
public:
    static constexpr uint32_t kValidWord = 0x11BBDCE9;
    static constexpr int kClassId = 25;

    // A handle on a fresh document whose root is "unnamed"; null when
    // memory runs out.
    static ClsXml* createNewCls();
    // A new handle on node (same document), with this handle's
    // EmitXmlDecl and SortCaseInsensitive; a fresh document when node is
    // null or damaged. Null when memory runs out.
    ClsXml* createFromTn(TreeNode* node);
    ~ClsXml() override;

    // The XML text from the current node, as GetXml gives it, without
    // logging.
    bool _toString(XString& out) override;

    // ---- The handle ----
    // Releases the handle's reference, freeing the document with its last.
    void removeTree();
    // The check that opens the members: false for a handle without a node;
    // a damaged node is dropped untouched and replaced by a fresh document.
    bool assert_m_tree(LogBase& log);
    bool assert_m_tree();
    // Moves other's node (with its reference) into this handle; other is
    // left without a node.
    bool takeXml(ClsXml& other);
    int get_TreeId();
    void Clear();
    // Tag, content, CDATA flag and attributes of other's node, not its
    // children.
    void Copy(ClsXml& other);
    // Makes this handle stand on other's node.
    void CopyRef(ClsXml& other);

    bool get_EmitXmlDecl();
    void put_EmitXmlDecl(bool emit);
    bool get_SortCaseInsensitive();
    void put_SortCaseInsensitive(bool caseInsensitive);
    int get_I();
    void put_I(int i);
    int get_J();
    void put_J(int j);
    int get_K();
    void put_K(int k);

    // ---- Loading and saving ----
    // A short text without '<' ending in ".xml" names a file to load.
    bool loadXml(const StringBuffer& text, bool autoTrim, LogBase& log);
    bool loadXmlFile(const char* utf8Path, bool autoTrim, LogBase& log);
    bool loadDb(const DataBuffer& bytes, LogBase& log);
    // Appends the XML of the current node; on the root, with the prolog
    // (and encoding "utf-8" added to a declaration that has none).
    bool getXml(bool compact, StringBuffer& out, LogBase& log);
    bool LoadXml(XString& text);
    bool LoadXml2(XString& text, bool autoTrim);
    bool GetXml(XString& out);

    // ---- Children and navigation ----
    int get_NumChildren();
    // New handle on child i, or null.
    ClsXml* getChild(int i);
    // Moves this handle to child i; false (staying) when there is none.
    bool getChild2(int i);
    bool GetChild2(int i);
    // Appends child i's decoded content; false when there is no such child.
    bool getChildContentByIndex(int i, StringBuffer& out);
    bool GetChildContentByIndex(int i, XString& out);
    // Moves this handle to the parent; false at the root.
    bool getParent2();
    bool GetParent2();

    // ---- Tag paths (ClsXmlPaths.cpp) ----
    // Resolves path from the current node. With stopBeforeLast the last step
    // is copied into lastStep instead; with create, missing children of the
    // plain and indexed tag steps are made. Null when a step finds nothing.
    TreeNode* navigatePath(const char* path, bool stopBeforeLast, bool create,
                           StringBuffer& lastStep, LogBase& log);
    // A path without "|" or "[" is a single child tag.
    TreeNode* getAtTagPath(const char* path, LogBase& log);
    // Splits the final tag off a trimmed path and resolves the rest; a path
    // ending in "]" names its node and leaves no final tag.
    TreeNode* dereferenceTagPath(TreeNode* start, StringBuffer& path, StringBuffer& finalTag,
                                 LogBase& log);
    // Creates the last step as a new child, making missing parents.
    TreeNode* appendAtTagPath(const char* path, const char* content, LogBase& log);
    // Navigation steps ended by a return command: "*" content, "$" move,
    // "(name)" attribute.
    bool lumvekPath(const char* expression, StringBuffer& out, LogBase& log);
    bool getChildContentUtf8(const char* path, StringBuffer& out, bool append);
    int getChildIntValue(const char* path);
    bool getChildBoolValue(const char* path);
    bool updateChildContent(const char* path, const char* value);
    bool updateChildContentInt(const char* path, int value);
    bool updateChildContentBool(const char* path, bool value);
    bool updateAttrAt(const char* path, bool create, const char* name, const char* value,
                      LogBase& log);
    bool updateAttrAt_noLog(const char* path, bool create, const char* name, const char* value);
    bool updateAttribute(const char* name, const char* value, LogBase& log);
    bool updateAttributeInt(const char* name, int value, LogBase& log);
    ClsXml* newChild(const char* path, const char* content, LogBase* log);
    bool appendNewChild2(const char* path, const char* content);
    ClsXml* findChild(const char* path);
    bool findChild2(const char* path);
    ClsXml* getChildWithTagUtf8(const char* path);

    bool get_TagPath(XString& out);
    bool LumvekPath(XString& expression, XString& out);
    bool UpdateAt(XString& path, bool autoCreate, XString& value);
    bool UpdateAttrAt(XString& path, bool autoCreate, XString& name, XString& value);
    bool UpdateAttribute(XString& name, XString& value);
    bool UpdateAttributeInt(XString& name, int value);
    int NumChildrenAt(XString& path);
    bool GetChildContent(XString& path, XString& out);
    bool GetChildContentSb(XString& path, ClsStringBuilder& sb);
    int GetChildIntValue(XString& path);
    bool GetChildBoolValue(XString& path);
    bool GetChildAttrValue(XString& path, XString& name, XString& out);
    void UpdateChildContent(XString& path, XString& value);
    void UpdateChildContentInt(XString& path, int value);
    ClsXml* NewChild(XString& path, XString& content);
    bool NewChild2(XString& path, XString& content);
    bool NewChildInt2(XString& path, int value);
    bool AddToChildContent(XString& tag, int amount);
    ClsXml* FindOrAddNewChild(XString& path);
    ClsXml* FindChild(XString& path);
    ClsXml* GetChildWithTag(XString& path);
    bool FindChild2(XString& path);
    bool TagContent(XString& tag, XString& out);
    int TagIndex(XString& path);

private:
    ClsXml();
    TreeNode* resolveStep(TreeNode* position, const char* step, bool create, LogBase& log);
    TreeNode* resolveIndexStep(TreeNode* position, const char* step, bool create, LogBase& log);
    TreeNode* findChildNode(const char* path, LogBase& log);
    // Replaces every attribute called name by one with value, at the end.
    static bool setAttribute(TreeNode& node, const char* name, const char* value);
    // Stands on the root of a fresh document with this tag.
    bool newDocument(const char* rootTag);
    // Takes a reference on node, then drops the one on the current node.
    void moveTo(TreeNode* node);
    // Releases the current document and stands on root, carrying over the
    // document's EmitBom and EmitCompact.
    bool installTree(TreeNode* root);
    bool checkTree(LogBase* log, const char* repairTag);

    uint32_t m_xmlMagic;
    bool m_sortCaseInsensitive;
    TreeNode* m_tree;
    int32_t m_i;
    int32_t m_j;
    int32_t m_k;
    bool m_emitXmlDecl;
};
