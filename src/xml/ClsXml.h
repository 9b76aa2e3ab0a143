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
#include "frame/Utf16View.h"

class ClsBinData;
class ClsStringBuilder;
class DataBuffer;
class ExtPtrArray;
class ExtPtrArrayRc;
class TreeInfo;
class StringBuffer;
class TreeNode;
class XString;

class ClsXml : public ClsBase {
public:
    static constexpr uint32_t kValidWord = 0x11BBDCE9;
    static constexpr int kClassNumber = 25;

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
    // XML text as UTF-8 bytes; an empty text, or one that does not begin
    // with markup, is an error.
    bool loadXmlBytes(const DataBuffer& bytes, bool autoTrim, LogBase& log);
    // XML as bytes in the encoding their byte-order mark or declaration
    // names (UTF-8 without either), as a file is read.
    bool loadXmlEncoded(const DataBuffer& bytes, bool autoTrim, LogBase& log);
    bool loadXmlFile(const char* utf8Path, bool autoTrim, LogBase& log);
    bool loadDb(const DataBuffer& bytes, LogBase& log);
    // Appends the XML of the current node; on the root, with the prolog
    // (and encoding "utf-8" added to a declaration that has none).
    bool getXml(bool compact, StringBuffer& out, LogBase& log);
    bool LoadXml(XString& text);
    bool LoadXml(const Utf16View& text);
    bool LoadXml2(XString& text, bool autoTrim);
    bool LoadXml2(const Utf16View& text, bool autoTrim);
    bool GetXml(XString& out);
    bool LoadXmlFile(XString& path);
    bool LoadXmlFile2(XString& path, bool autoTrim);
    bool LoadSb(ClsStringBuilder& sb, bool autoTrim);
    // The bytes as held, no charset conversion.
    bool LoadBd(ClsBinData& bd, bool autoTrim);
    bool GetXmlSb(ClsStringBuilder& sb);
    // Bytes in the declared encoding (utf-8 when none is declared).
    bool GetXmlBd(ClsBinData& bd);
    bool SaveXml(XString& path);
    bool get_EmitBom();
    void put_EmitBom(bool emit);
    bool get_EmitCompact();
    void put_EmitCompact(bool compact);
    bool get_Encoding(XString& out);
    void put_Encoding(XString& encoding);
    bool get_Standalone();
    void put_Standalone(bool standalone);
    bool get_DocType(XString& out);
    void put_DocType(XString& docType);
    void AddStyleSheet(XString& text);
    int RemoveStyleSheet(XString& attrName, XString& attrValue);
    void Scrub(XString& directives);

    // ---- Tag, content and attributes (ClsXmlContent.cpp) ----
    bool get_Tag(XString& out);
    bool get_Tag(StringBuffer& out);
    void put_Tag(XString& tag);
    bool put_TagUtf8(const char* tag);
    bool get_TagNsPrefix(XString& out);
    void put_TagNsPrefix(XString& prefix);
    bool get_TagUnprefixed(XString& out);
    void put_TagUnprefixed(XString& name);
    bool tagEquals(const char* text);
    bool tagEqualsIgnoreCase(const char* text);
    bool tagMatches(const char* pattern, bool caseInsensitive);
    // The prefix with its ':', or empty.
    bool getTagNamespace(StringBuffer& out);
    bool TagEquals(XString& text);
    bool TagNsEquals(XString& text);
    bool TagUnpEquals(XString& text);

    bool get_Content(XString& out);
    bool get_Content(StringBuffer& out);
    // Appends the decoded content.
    bool getContentSb(StringBuffer& out);
    // The stored text, "" when none (never null).
    const char* getContentPtr_careful();
    int getContentSize();
    void put_Content(XString& text);
    bool put_ContentUtf8(const char* text);
    bool contentEquals(const char* text);
    int get_ContentInt();
    void put_ContentInt(int value);
    bool get_Cdata();
    void put_Cdata(bool cdata);
    bool get_IsBase64();
    bool AppendToContent(XString& text);
    bool AddToContent(int amount);
    bool ContentMatches(XString& pattern, bool caseSensitive);
    bool DecodeEntities(XString& text, XString& out);

    int get_NumAttributes();
    int NumAttributes();
    // An index past the end gives an empty name and still succeeds.
    bool getAttributeName(int i, StringBuffer& out);
    bool getAttributeValue(int i, StringBuffer& out);
    bool getAttrValue(const char* name, StringBuffer& out);
    int getAttrValueInt(const char* name);
    bool hasAttrWithValue(const char* name, const char* value);
    // Appends a pair even when the name exists; the name is cleaned.
    bool addAttribute(const char* name, const char* value, bool trimName);
    bool addAttributeInt(const char* name, int value);
    bool addOrUpdateAttribute(const char* name, const char* value);
    bool removeAttribute(const char* name);
    bool GetAttributeName(int i, XString& out);
    bool GetAttributeValue(int i, XString& out);
    int GetAttributeValueInt(int i);
    bool GetAttrValue(XString& name, XString& out);
    int GetAttrValueInt(XString& name);
    bool HasAttribute(XString& name);
    bool HasAttrWithValue(XString& name, XString& value);
    bool AddAttribute(XString& name, XString& value);
    bool AddAttributeInt(XString& name, int value);
    bool AddOrUpdateAttribute(XString& name, XString& value);
    bool AddOrUpdateAttributeI(XString& name, int value);
    bool RemoveAttribute(XString& name);
    bool RemoveAllAttributes();
    bool AddToAttribute(XString& name, int amount);

    // Typed values kept as child elements.
    bool serializeInt(const char* tag, int value);
    bool unserializeInt(const char* tag, int& value);
    bool serializeBool(const char* tag, bool value);
    bool unserializeBool(const char* tag, bool& value);
    bool serializeSb(const char* tag, const StringBuffer& value);
    bool unserializeSb(const char* tag, StringBuffer& value);
    bool serializeDb(const char* tag, const DataBuffer& value);
    bool unserializeDb(const char* tag, DataBuffer& value);

    // ---- Binary content (ClsXmlBinary.cpp) ----
    bool setBinaryContent(const DataBuffer& bytes, bool zip, bool encrypt, const char* password, LogBase& log);
    // out is cleared; a node without content gives no bytes.
    bool getBinaryContent(bool unzip, bool decrypt, const char* password, DataBuffer& out, LogBase& log);
    bool SetBinaryContent(DataBuffer& bytes, bool zip, bool encrypt, XString& password);
    bool SetBinaryContent2(DataBuffer& bytes, bool zip, bool encrypt, XString& password);
    bool SetBinaryContentFromFile(XString& path, bool zip, bool encrypt, XString& password);
    bool GetBinaryContent(bool unzip, bool decrypt, XString& password, DataBuffer& out);
    bool SaveBinaryContent(XString& path, bool unzip, bool decrypt, XString& password);
    bool EncryptContent(XString& password);
    bool DecryptContent(XString& password);
    bool QEncodeContent(XString& charset, DataBuffer& bytes);
    bool BEncodeContent(XString& charset, DataBuffer& bytes);
    // Appends the content's bytes, encoded words decoded.
    bool DecodeContent(DataBuffer& out);

    // ---- Compressed content (ClsXmlBinary.cpp) ----
    // The current element's subtree (or its content) raw-deflated into its
    // own content as line-broken base64, CDATA flag set; and back.
    bool ZipTree();
    bool ZipContent();
    bool UnzipTree();
    bool UnzipContent();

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

    ClsXml* GetChild(int i);
    bool GetChildTag(int i, XString& out);
    bool GetChildTagByIndex(int i, XString& out);
    // The child's tag, or "" (never null).
    const char* getChildTagPtr(int i);
    // The child's stored content, or "" (never null).
    const char* getChildContentPtr_careful(int i);
    bool GetChildAttributeByIndex(int child, int attr, XString& out);
    // Paths below take a tag path whose last step is a child tag.
    bool HasChildWithTag(XString& path);
    int numChildrenHavingTag(const char* path, LogBase& log);
    int numChildrenHavingTagUtf8(const char* path, LogBase& log);
    int NumChildrenHavingTag(XString& path);
    ClsXml* getNthChildWithTagUtf8(const char* path, int n, LogBase& log);
    ClsXml* GetNthChildWithTag(XString& path, int n);
    bool GetNthChildWithTag2(XString& tag, int n);
    ClsXml* getChildWithAttr(const char* path, const char* name, const char* pattern, LogBase& log);
    ClsXml* GetChildWithAttr(XString& path, XString& name, XString& pattern);
    // These take a single tag (ns), no path.
    bool hasChildWithTag(const char* tag);
    int getChildContentI(const char* tag);
    bool getChildAttrValue(const char* tag, const char* name, StringBuffer& out);
    bool getChildAttributeValue(const char* tag, int index, StringBuffer& out);
    // Moves the child's stored content to out, wiping it from the tree.
    bool transferChildContentUtf8_sc(const char* tag, StringBuffer& out);
    bool childContentEquals(const char* tag, const char* content);
    ClsXml* getChildWithContent(const char* content);
    ClsXml* GetChildWithContent(XString& content);
    bool hasChildWithContent(const char* content, LogBase& log);
    bool HasChildWithContent(XString& content);
    ClsXml* GetChildExact(XString& tag, XString& content);
    bool hasChildWithTagAndContent(const char* path, const char* content, LogBase& log);
    bool HasChildWithTagAndContent(XString& path, XString& content);
    bool ChildContentMatches(XString& path, XString& pattern, bool caseSensitive);

    ClsXml* GetParent();
    ClsXml* GetRoot();
    void GetRoot2();
    ClsXml* GetSelf();
    ClsXml* FirstChild();
    bool FirstChild2();
    ClsXml* LastChild();
    bool LastChild2();
    ClsXml* NextSibling();
    bool NextSibling2();
    ClsXml* PreviousSibling();
    bool PreviousSibling2();
    // One step of a depth-first walk below where it began; state holds the
    // child indexes on the way down ("0|2|1").
    bool NextInTraversal2(ClsStringBuilder& state);

    // ---- Tag paths (ClsXmlPaths.cpp) ----
    // Resolves path from the current node. With stopBeforeLast the last step
    // is copied into lastStep instead; with create, missing children of the
    // plain and indexed tag steps are made. Null when a step finds nothing.
    TreeNode* navigatePath(const char* path, bool stopBeforeLast, bool create, StringBuffer& lastStep, LogBase& log);
    // A path without "|" or "[" is a single child tag.
    TreeNode* getAtTagPath(const char* path, LogBase& log);
    // Splits the final tag off a trimmed path and resolves the rest; a path
    // ending in "]" names its node and leaves no final tag.
    TreeNode* dereferenceTagPath(TreeNode* start, StringBuffer& path, StringBuffer& finalTag, LogBase& log);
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
    bool updateAttrAt(const char* path, bool create, const char* name, const char* value, LogBase& log);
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

    // ---- Search and sort (ClsXmlSearch.cpp) ----
    // The handle's node, or null; read without locks for "after" arguments.
    TreeNode* currentNode() const;
    // after may be null: the walk then tests the current node first.
    ClsXml* SearchForTag(ClsXml* after, XString& tag);
    bool SearchForTag2(ClsXml* after, XString& tag);
    ClsXml* SearchForAttribute(ClsXml* after, XString& tag, XString& name, XString& pattern);
    bool SearchForAttribute2(ClsXml* after, XString& tag, XString& name, XString& pattern);
    ClsXml* SearchForContent(ClsXml* after, XString& tag, XString& pattern);
    bool SearchForContent2(ClsXml* after, XString& tag, XString& pattern);
    ClsXml* SearchAllForContent(ClsXml* after, XString& pattern);
    bool SearchAllForContent2(ClsXml* after, XString& pattern);
    ClsXml* searchForTag(ClsXml* after, const char* tag);
    ClsXml* searchForAttribute(ClsXml* after, const char* tag, const char* name, bool caseSensitiveName,
                               const char* pattern);
    bool searchForContent2(ClsXml* after, const char* tag, const char* pattern, LogBase& log);
    ClsXml* FindNextRecord(XString& path, XString& pattern);
    bool AccumulateTagContent(XString& tag, XString& skipTags, XString& out);
    void accumulateTagContent(const char* tag, const char* skipTags, StringBuffer& out, LogBase& log);
    void accumulateContent(StringBuffer& out, const char* skipTags, LogBase& log);
    bool accumulateBase64Content(DataBuffer& out, ExtPtrArray* externalData);
    void GetAllContent(StringBuffer& out, char separator);
    void findSignatures(ExtPtrArrayRc& out, LogBase& log);
    void SortByTag(bool ascending);
    void SortByContent(bool ascending);
    void SortByAttribute(XString& name, bool ascending);
    // ascending true puts the largest values first.
    void SortByAttributeInt(XString& name, bool ascending);
    void SortRecordsByContent(XString& tag, bool ascending);
    void SortRecordsByContentInt(XString& tag, bool ascending);
    void SortRecordsByAttribute(XString& tag, XString& name, bool ascending);
    void sortByAttribute(const char* name, bool ascending);
    void sortRecordsByContent(const char* tag, bool ascending);
    void sortRecordsByAttribute(const char* tag, const char* name, bool ascending);

    // ---- Tree editing (ClsXmlEdit.cpp) ----
    ClsXml* createChildAtUtf8(int index, const char* tag, const char* content);
    ClsXml* NewChildBefore(int index, XString& tag, XString& content);
    ClsXml* NewChildAfter(int index, XString& tag, XString& content);
    // Moves other's node with its subtree under this node (index < 0
    // appends); other stays on it.
    bool addChildTree(int index, ClsXml& other, LogBase& log);
    bool AddChildTree(ClsXml& other);
    bool InsertChildTreeBefore(int index, ClsXml& other);
    bool InsertChildTreeAfter(int index, ClsXml& other);
    void RemoveChild(XString& path);
    void RemoveChildByIndex(int index);
    void RemoveChildWithContent(XString& content);
    void RemoveAllChildren();
    void removeAllChildren();
    void removeChild(const char* tag);
    void RemoveFromTree();
    ClsXml* ExtractChildByIndex(int index);
    ClsXml* ExtractChildByName(XString& path, XString& attrName, XString& pattern);
    bool SwapNode(ClsXml& other);
    bool SwapTree(ClsXml& other);
    int PruneAttribute(XString& name);
    int PruneTag(XString& tag);

private:
    ClsXml();
    template <class Body>
    auto lightMember(const char* member, Body body);
    ClsXml* searchResult(TreeNode* found);
    bool moveToResult(TreeNode* found);
    TreeNode* findTag(ClsXml* after, const char* tag);
    TreeNode* findAttribute(ClsXml* after, const char* tag, const char* name, bool caseSensitiveName,
                            const char* pattern);
    TreeNode* findContent(ClsXml* after, const char* tag, const char* pattern);
    // Detaches node from its parent under its document lock, freeing the
    // subtree when no handle is in it; returns the document it left, for
    // the caller to free once no lock is held.
    static TreeInfo* detachNode(TreeNode* node);
    // A new handle on node, which is then detached into its own document.
    ClsXml* extract(TreeNode* node);
    bool swapWith(ClsXml& other, bool wholeTrees, const char* member);
    bool loadXmlFileLogged(XString& path, bool autoTrim, const char* member);
    bool loadXmlText(XString& text, bool autoTrim);
    bool loadXmlText(const Utf16View& text, bool autoTrim);
    // The output of GetXmlBd and SaveXml, appended to out.
    bool getXmlBytes(DataBuffer& out, LogBase& log);
    enum class Relative { Parent, Root, Self, FirstChild, LastChild, NextSibling, PreviousSibling };
    TreeNode* relative(Relative which) const;
    ClsXml* newHandleOn(Relative which, const char* member);
    bool moveToRelative(Relative which, const char* member);
    // Trims path and splits off its final tag; named tells a path ending in
    // "]".
    TreeNode* resolveFinalTag(const char* path, StringBuffer& finalTag, bool& named, LogBase& log);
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
