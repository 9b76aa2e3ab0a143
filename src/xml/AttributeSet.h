// A compact ordered list of attribute names and values: every name and value
// back to back in one text buffer, their lengths in one integer array (name
// length, value length, name length, ...). Names and values are stored
// unescaped UTF-8; values may be empty and names may repeat unless
// duplicates are prevented. No lock: the document lock guards it.
//
// A parsed set lives in its document's arena, frozen: read in place until
// the first change copies it to the heap.
#pragma once

#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class XmlArena;

class AttributeSet : public LumvekObject {
public:
    AttributeSet() {}
    ~AttributeSet() override;
    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;

    static AttributeSet* createNewObject();
    // A frozen copy of from placed in arena (flags included), to be ended
    // by its destructor, never by delete; null when memory runs out.
    static AttributeSet* copyToArena(const AttributeSet& from, XmlArena& arena);

    // Adding an attribute first removes those of the same name.
    void setPreventDuplicates(bool on) { m_preventDuplicates = on; }
    bool getPreventDuplicates() const { return m_preventDuplicates; }
    // Names are lower-cased when added.
    void setLowercaseNames(bool on) { m_lowercaseNames = on; }
    bool getLowercaseNames() const { return m_lowercaseNames; }

    int numAttributes() const;
    int getSize() const { return numAttributes(); }

    // Exact matches of a whole stored name; false for a null or empty name.
    bool hasAttribute(const char* name) const;
    // A null value counts as empty.
    bool hasAttrWithValue(const char* name, const char* value) const;
    // name may start "*:" to compare local parts only; the value is matched
    // against pattern with '*' wildcards, always case-sensitively.
    bool hasMatchingAttribute(const char* name, bool caseSensitiveName, const char* pattern) const;

    // Each clears its output first.
    bool getAttributeName(int i, StringBuffer& out) const;
    bool getAttributeValue(int i, StringBuffer& out) const;
    bool getAttributeValue(const char* name, StringBuffer& out) const;
    bool getAttribute(int i, StringBuffer& name, StringBuffer& value) const;

    // Appends at the end; a null value is empty whatever valueLen says. A
    // null or empty name adds nothing and succeeds. False only when memory
    // runs out.
    bool addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen);
    // The same with the name in the caller's buffer, which is lower-cased
    // there when names are lower-cased.
    bool addAttributeSb(StringBuffer& name, const char* value, unsigned valueLen);
    // Removes every attribute with exactly this name; true when one went.
    bool removeAttribute(const char* name);
    // Overwrites value i with a value no longer than it (a longer one is
    // refused, returning true); false for a bad index.
    bool replaceAttrSmallerValue(int i, const char* newValue);
    void toLowercaseNames();
    // Drops every attribute; the flags stay.
    void clear();
    // The same, keeping the heap storage for the next attributes.
    void reset();

    // For each attribute: a space, the name, '=' and the escaped value in
    // double quotes.
    void appendXml(StringBuffer& out) const;
    // n bytes of value (stopping at a NUL) with '"', '&', '<', '>', '\'',
    // TAB, LF and CR as references.
    static void appendAttrValue(StringBuffer& out, const char* bytes, unsigned n);

    // Visits the attributes in order without copying; stops when fn returns
    // false.
    template <class Fn>
    void forEach(Fn fn) const;

private:
    // Offset of attribute i's name in m_text and both lengths; false for a
    // bad index.
    bool locate(int i, unsigned& offset, unsigned& nameLen, unsigned& valueLen) const;
    int indexOfName(const char* name, unsigned nameLen) const;
    // Heap storage holding the attributes, frozen ones copied in first.
    bool ensureStorage();
    int lengthAt(int k) const { return m_frozen ? static_cast<int>(m_frozenLengths[k]) : m_lengths->elementAt(k); }
    const char* textBase() const { return m_frozen ? m_frozenText : m_text->getString(); }
    bool appendPair(const char* name, unsigned nameLen, const char* value, unsigned valueLen);
    const char* textAt(unsigned offset) const;

    bool m_preventDuplicates = false;
    bool m_lowercaseNames = false;
    // A frozen set reads its lengths and text in the arena, any other set
    // on the heap; never both, as the first change copies a frozen set out.
    // Sharing the places keeps a set, made for most parsed tags, at 40
    // bytes instead of 56.
    bool m_frozen = false;
    union {
        ExtIntArray* m_lengths = nullptr;
        const uint32_t* m_frozenLengths;
    };
    union {
        StringBuffer* m_text = nullptr;
        const char* m_frozenText;
    };
    int m_frozenCount = 0;
};

template <class Fn>
void AttributeSet::forEach(Fn fn) const {
    const int n = numAttributes();
    if (n == 0) return;
    const char* base = textBase();
    unsigned offset = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned nameLen = static_cast<unsigned>(lengthAt(2 * i));
        const unsigned valueLen = static_cast<unsigned>(lengthAt(2 * i + 1));
        if (!fn(base + offset, nameLen, base + offset + nameLen, valueLen)) return;
        offset += nameLen + valueLen;
    }
}
