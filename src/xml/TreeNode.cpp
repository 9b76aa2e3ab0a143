// A node's own data: tag, content, CDATA flag and attributes, and the
// document-record settings reached through any node.
#include "xml/TreeNode.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringPair.h"
#include "core/lvMem.h"
#include "core/lvNum.h"
#include "core/lvStr.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "xml/XmlArena.h"

namespace {

// Digits, '-' and '.' may stand inside an XML name but not begin one.
bool isTagStartToFix(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Bytes from 0x80 up pass without a check, which keeps multi-byte UTF-8 characters whole. '!'
// passes too; removeInvalidXmlTagChars drops it at the front of a tag.
bool isTagByte(unsigned char c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':' || c == '!';
}

}  // namespace

// A null m_content.arena with m_contentOnHeap false is the state of a node without content. The
// flags m_tagInline and m_contentOnHeap say which member of m_tag and m_content is in use, so flag
// and member must change together.
TreeNode::TreeNode()
    : m_refCount(0), m_treeInfo(nullptr), m_attrs(nullptr), m_parent(nullptr), m_nextSibling(nullptr),
      m_prevSibling(nullptr), m_textLen(0), m_validity(kAlive), m_tagInline(true), m_cdata(false), m_inArena(false),
      m_attrsInArena(false), m_contentOnHeap(false) {
    m_content.arena = nullptr;
    m_tag.inlineText[0] = '\0';
}

// The copy is an empty node that takes nothing from its source, so two nodes never free the same
// tag, content or attributes.
TreeNode::TreeNode(const TreeNode&) : TreeNode() {}

TreeNode& TreeNode::operator=(const TreeNode&) {
    Psdk::corruptObjectFound("TreeNode assignment");
    return *this;
}

// Ends this node alone. Its children are neither deleted nor told, so whoever destroys a node must
// deal with its subtree separately.
TreeNode::~TreeNode() {
    if (m_validity != kAlive) return;
    _releaseMyTag();
    dropContent();
    dropAttributes();
    dropChildList();
    m_parent = m_nextSibling = m_prevSibling = nullptr;
    m_refCount = 0;
    m_validity = kDead;
}

TreeNode* TreeNode::createNewObject() { return new (std::nothrow) TreeNode(); }

TreeNode* TreeNode::createInArena(XmlArena& arena) {
    void* place = arena.allocate(sizeof(TreeNode), alignof(TreeNode));
    if (!place) return nullptr;
    TreeNode* node = new (place) TreeNode();
    // destroy relies on this flag; without it the node would be passed to delete although its
    // memory is part of an arena block.
    node->m_inArena = true;
    return node;
}

// Every node has to be ended through here or with the same distinction: an arena node only gets
// its destructor run, and its memory goes with the arena.
void TreeNode::destroy(TreeNode* node) {
    if (!node) return;
    if (node->m_inArena)
        node->~TreeNode();
    else
        delete node;
}

// Text in the arena is merely let go of here; its bytes stay in place until the arena ends.
void TreeNode::dropContent() {
    delete heapContent();
    m_content.arena = nullptr;
    m_contentOnHeap = false;
    m_textLen = 0;
}

// A set placed in the arena gets its destructor run but no delete, as its own memory is not a heap
// block.
void TreeNode::dropAttributes() {
    if (m_attrsInArena)
        m_attrs->~AttributeSet();
    else
        delete m_attrs;
    m_attrs = nullptr;
    m_attrsInArena = false;
}

void TreeNode::dropChildList() {
    // The list never owns the children.
    m_children.clear();
}

// Gives a buffer that can be changed, and is the step to take before any edit in place. Text still
// in the arena is first copied to a heap StringBuffer, and a node without content gets an empty
// one. When memory runs out the result is null and the old content stays.
StringBuffer* TreeNode::editableContent() {
    if (m_contentOnHeap) return m_content.heap;
    StringBuffer* moved =
        m_content.arena ? StringBuffer::createNewSB_exact(m_content.arena, m_textLen) : StringBuffer::createNewSB();
    if (moved) setHeapContent(moved);
    return moved;
}

// ---- Tag --------------------------------------------------------------------

const char* TreeNode::getTag() const {
    if (!checkTreeNodeValidity()) return nullptr;
    return m_tagInline ? m_tag.inlineText : m_tag.heap;
}

// Leaves an empty inline tag behind, so getTag stays valid between the release and the storing of
// a new tag.
void TreeNode::_releaseMyTag() {
    if (!m_tagInline) delete[] m_tag.heap;
    m_tagInline = true;
    m_tag.inlineText[0] = '\0';
}

// Compacts the text in place and returns the new length. The buffer needs length + 1 bytes, since
// the terminator lands at bytes[length] when nothing is dropped. For "!a b!" the first '!' and the
// space go, while the last '!' stays because two bytes are already kept: "ab!", 3.
unsigned TreeNode::removeInvalidXmlTagChars(char* bytes, unsigned length) {
    if (!bytes) return 0;
    unsigned kept = 0;
    // No name begins with '!': written so, it would read back as a
    // declaration and the element would be lost.
    for (unsigned i = 0; i < length; ++i)
        if (isTagByte(static_cast<unsigned char>(bytes[i])) && (kept || bytes[i] != '!')) bytes[kept++] = bytes[i];
    bytes[kept] = '\0';
    return kept;
}

bool TreeNode::setTnTag(const char* tag) {
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("TreeNode");
        return false;
    }
    if (!tag) tag = "";
    return setTnTagN(tag, static_cast<unsigned>(strlen(tag)));
}

// The tag need not be zero-terminated. The choice between inline and heap storage is made on the
// length before cleaning, then checked again afterwards for a long tag.
bool TreeNode::setTnTagN(const char* tag, unsigned len) {
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("TreeNode");
        return false;
    }
    // Strictly less, so that the terminator still fits in the inline array.
    if (len < kInlineTagSize) {
        // Copied first: the caller may pass the node's own tag.
        char copy[kInlineTagSize];
        memcpy(copy, tag, len);
        _releaseMyTag();
        memcpy(m_tag.inlineText, copy, len);
        removeInvalidXmlTagChars(m_tag.inlineText, len);
        noteEdit();
        return true;
    }
    // Allocated and filled before the old tag is released: a failure leaves the node unchanged,
    // and the source may be the node's own heap tag.
    char* heap = new (std::nothrow) char[len + 1];
    if (!heap) return false;
    memcpy(heap, tag, len);
    _releaseMyTag();
    noteEdit();
    const unsigned kept = removeInvalidXmlTagChars(heap, len);
    // Cleaning may have shortened the tag enough to fit inline. The kept + 1 bytes copied include
    // the terminator.
    if (kept < kInlineTagSize) {
        memcpy(m_tag.inlineText, heap, kept + 1);
        delete[] heap;
        return true;
    }
    // Has to be reported: while no heap piece is known, deleteTreeNodes may end the tree without
    // running this node's destructor, and the tag buffer would leak.
    noteHeapPiece();
    m_tag.heap = heap;
    m_tagInline = false;
    return true;
}

bool TreeNode::tagEquals(const char* text) const {
    const char* tag = getTag();
    return tag && text && strcmp(tag, text) == 0;
}

// A leading "*:" in name lets the tag carry a prefix or none: "*:item" matches "item" and
// "a:item". Only the part up to the first colon counts as prefix, so "a:b:item" is compared as
// "b:item" and does not match. Without "*:" the whole tag must be equal.
bool TreeNode::tagMatches(const char* name, bool caseInsensitive) const {
    const char* tag = getTag();
    if (!tag || !name) return false;
    const bool anyPrefix = name[0] == '*' && name[1] == ':';
    if (anyPrefix) name += 2;
    auto same = [caseInsensitive](const char* a, const char* b) {
        return caseInsensitive ? lvStrICmp(a, b) == 0 : strcmp(a, b) == 0;
    };
    if (same(tag, name)) return true;
    if (!anyPrefix) return false;
    const char* colon = strchr(tag, ':');
    return colon && same(colon + 1, name);
}

void TreeNode::toLowercaseTag() {
    if (!checkTreeNodeValidity()) return;
    lv_toLowerCase(tagBuffer());
    // Child positions are remembered by tag, so a change of case must invalidate them like any
    // other edit.
    noteEdit();
}

// Puts an "A" in front, so "9lives" becomes "A9lives". An empty tag is left as it is. The result
// goes through setTnTag because one more byte may push the tag out of its inline space.
void TreeNode::ensureLegalTagStartChar() {
    const char* tag = getTag();
    if (!tag || !isTagStartToFix(tag[0])) return;
    StringBuffer fixed("A");
    fixed.append(tag);
    setTnTag(fixed.getString());
}

// ---- Content ----------------------------------------------------------------

bool TreeNode::hasContent() const { return checkTreeNodeValidity() && contentLength() != 0; }

unsigned TreeNode::getContentSize() const { return checkTreeNodeValidity() ? contentLength() : 0; }

// Null means an invalid node; a valid node without content gives "". The text is in stored form,
// that is, escaped unless the node is CDATA.
const char* TreeNode::getContentPtr() const {
    if (!checkTreeNodeValidity()) return nullptr;
    return hasContentStore() ? contentBytes() : "";
}

// Appends the stored bytes without decoding, so the entities of a non-CDATA node stay escaped. A
// node without content appends nothing and still succeeds.
bool TreeNode::copyExactContent(StringBuffer& out) const {
    if (!checkTreeNodeValidity()) return false;
    return !hasContentStore() || out.appendN(contentBytes(), contentLength());
}

bool TreeNode::copyDecodeContent(StringBuffer& out) const {
    if (!checkTreeNodeValidity()) return false;
    if (!hasContentStore()) return true;
    // Decoding starts here, at the end of what out already held. Otherwise an "&lt;" that the
    // caller had put there as finished text would be decoded as well.
    const unsigned start = out.getSize();
    if (!out.appendN(contentBytes(), contentLength())) return false;
    if (!m_cdata) out.decodePreDefinedXmlEntities(start);
    return true;
}

// Moves the stored form, still escaped, to out and wipes the node's own copy. The wipe happens
// even when the append fails, so after false the content cannot be read from the node again.
bool TreeNode::transferTnContent_sc(StringBuffer& out) {
    if (!checkTreeNodeValidity()) return false;
    if (!hasContentStore()) return true;
    const bool ok = out.appendN(contentBytes(), contentLength());
    if (m_contentOnHeap) {
        m_content.heap->secureClear();
    } else {
        // The arena keeps its bytes until it goes: wipe them now.
        memset(m_content.arena, 0, m_textLen);
        m_textLen = 0;
    }
    return ok;
}

// Stores n bytes as the new content, escaping them unless the node is CDATA. Null bytes empty
// existing content but do not create any on a node that has none.
bool TreeNode::setTnContentN(const char* bytes, unsigned n) {
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("TreeNode");
        return false;
    }
    if (!bytes) {
        if (m_contentOnHeap) {
            m_content.heap->clear();
        } else if (m_content.arena) {
            // The arena text must be let go of first, because ensureContentObj makes a new buffer
            // only for a node without content.
            m_content.arena = nullptr;
            m_textLen = 0;
            return ensureContentObj();
        }
        return true;
    }
    if (!m_contentOnHeap) {
        // The new text is copied in full before the old is replaced, here and in the branch below.
        // So bytes may point into the node's present content, and a failed copy leaves that
        // content intact.
        StringBuffer* fresh = StringBuffer::createNewSB_exact(bytes, n);
        if (!fresh) return false;
        setHeapContent(fresh);
    } else {
        StringBuffer fresh;
        if (!fresh.appendN(bytes, n)) return false;
        m_content.heap->takeSb(fresh);
    }
    // Escaping runs after the swap, so a failure here returns false with the new text already in
    // place.
    return m_cdata || m_content.heap->encodePreDefinedXmlEntities(0);
}

bool TreeNode::setTnContentUtf8(const char* text) {
    return setTnContentN(text, text ? static_cast<unsigned>(strlen(text)) : 0);
}

bool TreeNode::setTnContentUtf8Data(const DataBuffer& data) {
    const char* bytes = reinterpret_cast<const char*>(data.getData2());
    // Null would select the clearing path of setTnContentN; "" makes a buffer without data give
    // the node empty content of its own.
    return setTnContentN(bytes ? bytes : "", data.getSize());
}

// Null or zero bytes succeed without creating content. The first append to a node without content
// is a plain set.
bool TreeNode::appendTnContentN(const char* bytes, unsigned n) {
    if (!checkTreeNodeValidity()) return false;
    if (!bytes || n == 0) return true;
    if (!hasContentStore()) return setTnContentN(bytes, n);
    StringBuffer* content = editableContent();
    if (!content) return false;
    // Only the bytes from here on are escaped. The text before is already in stored form, and a
    // second pass would turn its "&amp;" into "&amp;amp;".
    const unsigned start = content->getSize();
    if (!content->appendN(bytes, n)) return false;
    return m_cdata || content->encodePreDefinedXmlEntities(start);
}

bool TreeNode::appendTnContent(const char* text) {
    return appendTnContentN(text, text ? static_cast<unsigned>(strlen(text)) : 0);
}

// Hands out the node's own buffer, created if needed, for direct writing. Nothing is escaped on
// this path, so the caller must write text in the stored form that fits the CDATA flag. The buffer
// still belongs to the node.
StringBuffer* TreeNode::getOrCreateContentSb2() {
    if (!checkTreeNodeValidity()) return nullptr;
    if (!hasContentStore()) {
        StringBuffer* fresh = StringBuffer::createNewSB(120u);
        if (!fresh) return nullptr;
        setHeapContent(fresh);
    }
    return editableContent();
}

// Makes sure content exists, if only as an empty buffer. Text in the arena counts and is not
// copied to the heap.
bool TreeNode::ensureContentObj() {
    if (!checkTreeNodeValidity()) return false;
    if (!hasContentStore()) {
        StringBuffer* fresh = StringBuffer::createNewSB();
        if (fresh) setHeapContent(fresh);
    }
    return hasContentStore();
}

// Takes over the stored bytes together with the CDATA flag, so their escaping still fits and no
// encoding is needed. If other has no content, this node loses its own.
bool TreeNode::cloneContent(const TreeNode& other) {
    if (!checkTreeNodeValidity() || !other.checkTreeNodeValidity()) return false;
    m_cdata = other.m_cdata;
    if (&other == this) return true;
    if (!other.hasContentStore()) {
        dropContent();
        return true;
    }
    // Filled before this node's content is touched, so that a failed copy does not leave half a
    // text behind.
    StringBuffer fresh;
    if (!fresh.appendN(other.contentBytes(), other.contentLength())) return false;
    if (!m_contentOnHeap) {
        StringBuffer* buffer = StringBuffer::createNewSB();
        if (!buffer) return false;
        setHeapContent(buffer);
    }
    m_content.heap->takeSb(fresh);
    return true;
}

// An invalid or empty node gives 0, which the caller cannot tell from a stored zero.
int TreeNode::getContentIntValue() const {
    return checkTreeNodeValidity() && contentLength() ? lvIntValue(contentBytes()) : 0;
}

bool TreeNode::contentIsBase64() const {
    if (!checkTreeNodeValidity() || !hasContentStore()) return false;
    if (m_contentOnHeap) return m_content.heap->isBase64();
    // The test is a StringBuffer method, so arena text goes through a temporary copy and the node
    // itself stays as it is. Running out of memory reads as "not Base64".
    StringBuffer copy;
    return copy.appendN(m_content.arena, m_textLen) && copy.isBase64();
}

// The flag decides the stored form, so the text is converted along with it: "a&amp;b" becomes
// "a&b" when CDATA is switched on, and is escaped again when it is switched off. A call that
// leaves the flag as it is must return early, or the text would be converted twice.
void TreeNode::setCdata(bool cdata) {
    if (!checkTreeNodeValidity() || cdata == m_cdata) return;
    m_cdata = cdata;
    if (!hasContentStore()) return;
    StringBuffer* content = editableContent();
    if (!content) return;
    if (cdata)
        content->decodePreDefinedXmlEntities(0);
    else
        content->encodePreDefinedXmlEntities(0);
}

namespace {

// text as the node stores it: escaped for a non-CDATA node.
const char* storedForm(const char* text, bool cdata, StringBuffer& scratch) {
    // Text with nothing to escape is returned as it is, without a copy. Otherwise the result
    // points into scratch, which must outlive its use.
    if (cdata || !lvContainsXmlEnt3(text)) return text;
    scratch.appendAndXmlEntityEncode(text, static_cast<unsigned>(strlen(text)));
    return scratch.getString();
}

}  // namespace

// Escapes the wanted text instead of decoding the content: on a non-CDATA node "a<b" is compared
// as "a&lt;b". A node without content equals both null and "".
bool TreeNode::contentEquals(const char* text, bool caseSensitive) const {
    if (!checkTreeNodeValidity()) return false;
    if (!hasContentStore()) return !text || !*text;
    if (!text) text = "";
    StringBuffer scratch;
    const char* want = storedForm(text, m_cdata, scratch);
    const char* have = contentBytes();
    return caseSensitive ? strcmp(have, want) == 0 : lvStrICmp(have, want) == 0;
}

// The pattern is escaped like the content it is held against. Unlike in contentEquals, a node
// without content matches nothing, not even "*".
bool TreeNode::contentMatches(const char* pattern, bool caseSensitive) const {
    if (!checkTreeNodeValidity() || !hasContentStore()) return false;
    if (!pattern) pattern = "";
    StringBuffer scratch;
    return wildcardMatch(contentBytes(), storedForm(pattern, m_cdata, scratch), caseSensitive);
}

// ---- Attributes -------------------------------------------------------------

int TreeNode::getNumAttributes() const { return checkTreeNodeValidity() && m_attrs ? m_attrs->numAttributes() : 0; }

// A node without attributes may have a null m_attrs, so this and the following readers test it,
// and only after the validity check has passed. Their false therefore covers an invalid node, a
// node without attributes and a failed lookup alike.
bool TreeNode::getAttributeName(int i, StringBuffer& out) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->getAttributeName(i, out);
}

bool TreeNode::getAttributeValue(int i, StringBuffer& out) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->getAttributeValue(i, out);
}

bool TreeNode::getAttributeValue(const char* name, StringBuffer& out) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->getAttributeValue(name, out);
}

bool TreeNode::getAttributePair(int i, StringBuffer& name, StringBuffer& value) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->getAttribute(i, name, value);
}

bool TreeNode::hasAttribute(const char* name) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->hasAttribute(name);
}

bool TreeNode::hasAttributeWithValue(const char* name, const char* value) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->hasAttrWithValue(name, value);
}

bool TreeNode::hasAttributeWithValue(const StringPair& pair) const {
    return hasAttributeWithValue(pair.getKey(), pair.getValue());
}

bool TreeNode::hasMatchingAttribute(const char* name, bool caseSensitiveName, const char* pattern) const {
    return checkTreeNodeValidity() && m_attrs && m_attrs->hasMatchingAttribute(name, caseSensitiveName, pattern);
}

bool TreeNode::ensureAttrs(bool preventDuplicates, bool lowercaseNames) {
    // Reported even when a set exists already: the caller is about to add to it, and the addition
    // may need memory off the arena, which deleteTreeNodes has to know about.
    noteHeapPiece();
    if (m_attrs) return true;
    m_attrs = AttributeSet::createNewObject();
    if (!m_attrs) return false;
    // Both settings apply to a newly made set only; an existing set keeps its own, whatever the
    // caller passes.
    m_attrs->setPreventDuplicates(preventDuplicates);
    m_attrs->setLowercaseNames(lowercaseNames);
    return true;
}

// Changes name in place and returns false when nothing usable is left. A first byte that cannot
// begin a name gets an "A" before it, so "7up" becomes "A7up".
bool TreeNode::cleanAttributeName(StringBuffer& name) {
    name.removeInvalidXmlTagChars();
    if (name.getSize() == 0) return false;
    if (isTagStartToFix(name.getString()[0])) name.prepend("A");
    return true;
}

// Checks a name without copying or changing it; it need not be zero-terminated. "a:b" passes,
// while "7up", "a b" and an empty name do not.
bool TreeNode::isCleanAttributeName(const char* name, unsigned len) {
    if (len == 0 || isTagStartToFix(name[0])) return false;
    for (unsigned i = 0; i < len; ++i)
        if (!isTagByte(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool TreeNode::addAttributeSb(StringBuffer& name, const char* value, unsigned valueLen, bool preventDuplicates,
                              bool lowercaseNames) {
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("TreeNode");
        return false;
    }
    // A name with no usable byte is skipped and counts as success, so true does not prove that an
    // attribute was added. The cleaning alters the caller's buffer.
    if (!cleanAttributeName(name)) return true;
    return ensureAttrs(preventDuplicates, lowercaseNames) && m_attrs->addAttributeSb(name, value, valueLen);
}

bool TreeNode::addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                             bool preventDuplicates, bool lowercaseNames) {
    if (!name || nameLen == 0) return true;
    // addAttributeSb cleans the name in place, so it is given a copy and the caller's bytes stay
    // untouched.
    StringBuffer cleaned;
    if (!cleaned.appendN(name, nameLen)) return false;
    return addAttributeSb(cleaned, value, valueLen, preventDuplicates, lowercaseNames);
}

// Replaces an attribute by removing the old one and adding it anew. The name is not cleaned here
// as it is in addAttributeSb, so the caller should pass one that is already legal.
bool TreeNode::updateAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen,
                                bool preventDuplicates, bool lowercaseNames) {
    if (!checkTreeNodeValidity()) {
        Psdk::badObjectFound("TreeNode");
        return false;
    }
    if (!name || nameLen == 0) return true;
    if (!ensureAttrs(preventDuplicates, lowercaseNames)) return false;
    // removeAttribute takes no length, so the name needs a zero-terminated copy.
    StringBuffer key;
    if (!key.appendN(name, nameLen)) return false;
    m_attrs->removeAttribute(key.getString());
    return m_attrs->addAttribute2(key.getString(), key.getSize(), value, valueLen);
}

bool TreeNode::removeAttribute(const char* name) {
    return checkTreeNodeValidity() && m_attrs && editableAttrs()->removeAttribute(name);
}

void TreeNode::removeAllAttributes() {
    if (checkTreeNodeValidity() && m_attrs) editableAttrs()->clear();
}

void TreeNode::copyAttributes(const TreeNode& other) {
    if (!checkTreeNodeValidity() || !other.checkTreeNodeValidity()) return;
    // A copy first: other may be this node.
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    if (other.m_attrs) {
        other.m_attrs->forEach([&](const char* n, unsigned nl, const char* v, unsigned vl) {
            StringBuffer name, value;
            name.appendN(n, nl);
            value.appendN(v, vl);
            pairs.appendStringPair(name.getString(), value.getString());
            return true;
        });
    }
    // An existing set is emptied, not dropped, so the two false settings passed below matter only
    // if this node had no set.
    removeAllAttributes();
    const int n = pairs.getSize();
    for (int i = 0; i < n; ++i) {
        const StringPair* pair = static_cast<const StringPair*>(pairs.elementAt(i));
        if (!pair) continue;
        // Names are trimmed, and one that holds nothing else is left out.
        StringBuffer name(pair->getKey());
        name.trim2();
        if (name.getSize() == 0) continue;
        const char* value = pair->getValue();
        addAttributeSb(name, value, static_cast<unsigned>(strlen(value)), false, false);
    }
}

// ---- Document record ----------------------------------------------------------

namespace {

// Replaces one attribute of the XML declaration; a null value only removes it.
void setDeclAttr(TreeNode& node, const char* name, const char* value) {
    TreeInfo* info = node.validTreeInfo();
    if (!info) return;
    // Comes before the new attribute, as an XML declaration has to begin with its version. It also
    // runs when an attribute is merely being removed.
    node.ensureDocVersion();
    info->m_declAttrs.removeAttribute(name);
    if (value)
        info->m_declAttrs.addAttribute2(name, static_cast<unsigned>(strlen(name)), value,
                                        static_cast<unsigned>(strlen(value)));
}

// found separates a missing attribute from one with an empty value. Without a valid record out is
// left untouched.
void getDeclAttr(const TreeNode& node, const char* name, StringBuffer& out, bool& found) {
    found = false;
    const TreeInfo* info = node.validTreeInfo();
    if (!info) return;
    found = info->m_declAttrs.getAttributeValue(name, out);
}

}  // namespace

// 0 stands for a node without a valid record; ids count up from 100.
int TreeNode::getTreeId() const {
    const TreeInfo* info = validTreeInfo();
    return info ? info->m_treeId : 0;
}

// Reads the root from the record instead of climbing the parents, so it is null once the record
// has forgotten its tree.
TreeNode* TreeNode::getRoot() const {
    const TreeInfo* info = validTreeInfo();
    return info ? info->m_root : nullptr;
}

void TreeNode::ensureDocVersion() {
    TreeInfo* info = validTreeInfo();
    if (!info || info->m_declAttrs.hasAttribute("version")) return;
    // 7 and 3 are the byte lengths of "version" and "1.0". A version that is already declared is
    // never overwritten.
    info->m_declAttrs.addAttribute2("version", 7, "1.0", 3);
}

void TreeNode::setDocEncoding(const char* name) { setDeclAttr(*this, "encoding", name); }

void TreeNode::getDocEncoding(StringBuffer& out, bool& found) const { getDeclAttr(*this, "encoding", out, found); }

// Supplies a default: an encoding that is already declared stays.
void TreeNode::checkSetDocEncoding(const char* name) {
    const TreeInfo* info = validTreeInfo();
    if (info && !info->m_declAttrs.hasAttribute("encoding")) setDocEncoding(name);
}

void TreeNode::setDocStandalone(const char* value) { setDeclAttr(*this, "standalone", value); }

void TreeNode::getDocStandalone(StringBuffer& out, bool& found) const { getDeclAttr(*this, "standalone", out, found); }

// Applies to the whole document, whichever node it is called on, and does nothing without a valid
// record.
void TreeNode::setEmitBom(bool on) {
    if (TreeInfo* info = validTreeInfo()) info->m_emitBom = on;
}

bool TreeNode::getEmitBom() const {
    const TreeInfo* info = validTreeInfo();
    return info && info->m_emitBom;
}

void TreeNode::setEmitCompact(bool on) {
    if (TreeInfo* info = validTreeInfo()) info->m_emitCompact = on;
}

bool TreeNode::getEmitCompact() const {
    const TreeInfo* info = validTreeInfo();
    return info && info->m_emitCompact;
}

// The text is stored trimmed, as an entry of its own. False means no valid record, a null text or
// no memory.
bool TreeNode::addStyleSheet(const char* text, LogBase&) {
    TreeInfo* info = validTreeInfo();
    if (!info || !text) return false;
    StringBuffer* sheet = StringBuffer::createNewSB(text);
    if (!sheet) return false;
    sheet->trim2();
    // Once appended, the entry belongs to the list; until then it is ours to delete.
    if (!info->m_styleSheets.appendSb(sheet)) {
        delete sheet;
        return false;
    }
    return true;
}

// Returns the number of entries removed, or -1 without a valid record. "*" stands for any name or
// value, and null counts as empty text.
int TreeNode::removeStyleSheet(const char* attrName, const char* attrValue, LogBase&) {
    TreeInfo* info = validTreeInfo();
    if (!info) return -1;
    if (info->m_styleSheets.getSize() == 0) return 0;
    if (!attrName) attrName = "";
    if (!attrValue) attrValue = "";
    const bool nameAny = strcmp(attrName, "*") == 0;
    const bool valueAny = strcmp(attrValue, "*") == 0;
    // The text to look for in each entry. Name href with value a.xsl gives href="a.xsl", a "*"
    // value gives href= and a "*" name gives ="a.xsl". If both are "*" the probe stays empty and
    // every entry is removed.
    StringBuffer probe;
    if (!(nameAny && valueAny)) {
        if (!nameAny) probe.append(attrName);
        probe.appendChar('=');
        if (!valueAny) {
            probe.appendChar('"');
            probe.append(attrValue);
            probe.appendChar('"');
        }
    }
    int removed = 0;
    // Runs backwards, so a removal does not shift the entries still to be visited.
    for (int i = info->m_styleSheets.getSize() - 1; i >= 0; --i) {
        const StringBuffer* sheet = info->m_styleSheets.sbAt(i);
        if (!sheet || (probe.getSize() && !sheet->containsSubstring(probe.getString()))) continue;
        // removeAt hands the entry back instead of deleting it, so it is deleted here.
        LumvekObject::deleteObject(info->m_styleSheets.removeAt(i));
        ++removed;
    }
    return removed;
}
