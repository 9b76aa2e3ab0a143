/*
 * Stores, searches, edits and prints a tag's attributes. An attribute's place is known only by
 * adding up the lengths before it, so text and lengths must change together. Lookups go through
 * locate (by index) or forEach (by scan) and read heap or arena storage alike. Additions, removals
 * and edits first call ensureStorage, which moves a frozen set to the heap, so pointers into the
 * text must be taken after that call. Additions apply the name flags and end in appendPair, which
 * adds a whole attribute or nothing.
 */
#include "xml/AttributeSet.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/lvStr.h"
#include "xml/XmlArena.h"

namespace {

// Both inputs must have n bytes, so the caller compares lengths first. The casts matter because
// tolower is undefined for negative values, which UTF-8 bytes would give where char is signed.
bool asciiEqualsNoCase(const char* a, const char* b, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y && tolower(x) != tolower(y)) return false;
    }
    return true;
}

// The part of a name after its first ':', or the whole name.
void localPart(const char*& name, unsigned& len) {
    const void* colon = memchr(name, ':', len);
    if (!colon) return;
    // The +1 steps over the colon itself: for svg:rect the colon is at 3, skip is 4, and len drops
    // from 8 to 4.
    const unsigned skip = static_cast<unsigned>(static_cast<const char*>(colon) - name) + 1;
    name += skip;
    len -= skip;
}

bool wildcardMatchN(const char* value, unsigned n, const char* pattern) {
    // Most values are short: compare from a stack copy, NUL-terminated.
    char local[500];
    // Strictly less, to leave a byte for the NUL: 499 bytes fit, 500 go to the heap copy.
    if (n < sizeof local) {
        memcpy(local, value, n);
        local[n] = '\0';
        return wildcardMatch(local, pattern, true);
    }
    StringBuffer copy;
    if (!copy.appendN(value, n)) return false;
    return wildcardMatch(copy.getString(), pattern, true);
}

}  // namespace

AttributeSet::~AttributeSet() {
    // A frozen set's pointers lead into the arena, which owns that memory, so they must not be
    // deleted.
    if (m_frozen) return;
    delete m_lengths;
    delete m_text;
}

AttributeSet* AttributeSet::createNewObject() { return new (std::nothrow) AttributeSet(); }

// Sizes everything first, then takes the object, its lengths and its text from the arena. With
// id=7 and lang=en, count is 4, the lengths are 2, 1, 4, 2 and the text is the 9 bytes id7langen.
AttributeSet* AttributeSet::copyToArena(const AttributeSet& from, XmlArena& arena) {
    const int n = from.numAttributes();
    const unsigned count = 2u * static_cast<unsigned>(n);
    unsigned textLen = 0;
    for (unsigned k = 0; k < count; ++k) textLen += static_cast<unsigned>(from.lengthAt(static_cast<int>(k)));
    void* place = arena.allocate(sizeof(AttributeSet), alignof(AttributeSet));
    uint32_t* lengths = static_cast<uint32_t*>(arena.allocate(count * sizeof(uint32_t), alignof(uint32_t)));
    char* text = n ? arena.copyText(from.textBase(), textLen) : nullptr;
    if (!place || !lengths || (n && !text)) return nullptr;
    for (unsigned k = 0; k < count; ++k) lengths[k] = static_cast<uint32_t>(from.lengthAt(static_cast<int>(k)));
    AttributeSet* set = new (place) AttributeSet();
    set->m_preventDuplicates = from.m_preventDuplicates;
    set->m_lowercaseNames = from.m_lowercaseNames;
    // An empty copy stays unfrozen with null pointers, so numAttributes gives 0 and the first
    // addition allocates heap storage.
    if (n) {
        set->m_frozen = true;
        set->m_frozenLengths = lengths;
        set->m_frozenText = text;
        set->m_frozenCount = n;
    }
    return set;
}

int AttributeSet::numAttributes() const {
    if (m_frozen) return m_frozenCount;
    return m_lengths ? m_lengths->getSize() / 2 : 0;
}

const char* AttributeSet::textAt(unsigned offset) const { return textBase() + offset; }

bool AttributeSet::locate(int i, unsigned& offset, unsigned& nameLen, unsigned& valueLen) const {
    if (i < 0 || i >= numAttributes()) return false;
    // Name lengths sit at even positions and value lengths at odd ones. For i = 1 with lengths 2,
    // 1, 4, 2, offset is 2 + 1 = 3, nameLen 4 and valueLen 2.
    offset = 0;
    for (int k = 0; k < 2 * i; ++k) offset += static_cast<unsigned>(lengthAt(k));
    nameLen = static_cast<unsigned>(lengthAt(2 * i));
    valueLen = static_cast<unsigned>(lengthAt(2 * i + 1));
    return true;
}

int AttributeSet::indexOfName(const char* name, unsigned nameLen) const {
    int found = -1;
    int i = 0;
    forEach([&](const char* n, unsigned nl, const char*, unsigned) {
        // Comparing lengths first keeps memcmp inside both names. Returning false ends the walk,
        // so the first of several equal names wins.
        if (nl == nameLen && memcmp(n, name, nameLen) == 0) {
            found = i;
            return false;
        }
        ++i;
        return true;
    });
    return found;
}

bool AttributeSet::hasAttribute(const char* name) const {
    if (!name || !*name) return false;
    return indexOfName(name, static_cast<unsigned>(strlen(name))) >= 0;
}

bool AttributeSet::hasAttrWithValue(const char* name, const char* value) const {
    if (!name || !*name) return false;
    if (!value) value = "";
    const unsigned nameLen = static_cast<unsigned>(strlen(name));
    const unsigned valueLen = static_cast<unsigned>(strlen(value));
    bool found = false;
    forEach([&](const char* n, unsigned nl, const char* v, unsigned vl) {
        // Name and value must match in the same attribute; with repeated names the walk goes on
        // past one whose value differs.
        found = nl == nameLen && vl == valueLen && memcmp(n, name, nl) == 0 && memcmp(v, value, vl) == 0;
        return !found;
    });
    return found;
}

bool AttributeSet::hasMatchingAttribute(const char* name, bool caseSensitiveName, const char* pattern) const {
    if (!name || !*name || numAttributes() == 0) return false;
    if (!pattern) pattern = "";
    const bool localOnly = name[0] == '*' && name[1] == ':';
    if (localOnly) name += 2;
    const unsigned wantLen = static_cast<unsigned>(strlen(name));
    bool found = false;
    forEach([&](const char* n, unsigned nl, const char* v, unsigned vl) {
        if (localOnly) localPart(n, nl);
        if (nl != wantLen) return true;
        const bool nameOk = caseSensitiveName ? memcmp(n, name, nl) == 0 : asciiEqualsNoCase(n, name, nl);
        if (!nameOk) return true;
        // An empty value matches just an empty pattern; a lone * doesn't match it.
        found = vl == 0 ? *pattern == '\0' : wildcardMatchN(v, vl, pattern);
        return !found;
    });
    return found;
}

bool AttributeSet::getAttributeName(int i, StringBuffer& out) const {
    out.clear();
    unsigned offset, nameLen, valueLen;
    if (!locate(i, offset, nameLen, valueLen)) return false;
    return out.appendN(textAt(offset), nameLen);
}

bool AttributeSet::getAttributeValue(int i, StringBuffer& out) const {
    out.clear();
    unsigned offset, nameLen, valueLen;
    if (!locate(i, offset, nameLen, valueLen)) return false;
    return out.appendN(textAt(offset + nameLen), valueLen);
}

bool AttributeSet::getAttributeValue(const char* name, StringBuffer& out) const {
    out.clear();
    if (!name || !*name) return false;
    const unsigned wantLen = static_cast<unsigned>(strlen(name));
    bool found = false;
    forEach([&](const char* n, unsigned nl, const char* v, unsigned vl) {
        if (nl != wantLen || memcmp(n, name, nl) != 0) return true;
        found = true;
        out.appendN(v, vl);
        return false;
    });
    return found;
}

bool AttributeSet::getAttribute(int i, StringBuffer& name, StringBuffer& value) const {
    name.clear();
    value.clear();
    unsigned offset, nameLen, valueLen;
    if (!locate(i, offset, nameLen, valueLen)) return false;
    return name.appendN(textAt(offset), nameLen) && value.appendN(textAt(offset + nameLen), valueLen);
}

// After true, the set is unfrozen and both heap objects exist, so callers may write through
// m_lengths and m_text. After false, the attributes are unchanged.
bool AttributeSet::ensureStorage() {
    if (!m_frozen && m_lengths && m_text) return true;
    // While frozen, these union members hold arena addresses and must not be taken for heap
    // objects.
    ExtIntArray* lengths = m_frozen ? nullptr : m_lengths;
    StringBuffer* text = m_frozen ? nullptr : m_text;
    if (!lengths) {
        lengths = ExtIntArray::createNewObject();
        if (lengths) lengths->initAfterConstruct(6, 15);
    }
    if (!text) text = StringBuffer::createNewSB(50u);
    bool ok = lengths && text;
    if (ok && m_frozen) {
        // The frozen attributes are copied out before the set changes.
        const int count = 2 * m_frozenCount;
        unsigned textLen = 0;
        for (int k = 0; k < count; ++k) textLen += m_frozenLengths[k];
        ok = text->appendN(m_frozenText, textLen);
        for (int k = 0; ok && k < count; ++k) ok = lengths->append(static_cast<int>(m_frozenLengths[k]));
    }
    if (!ok) {
        // A frozen set stays as it was; a heap one keeps what it had.
        if (m_frozen || lengths != m_lengths) delete lengths;
        if (m_frozen || text != m_text) delete text;
        return false;
    }
    m_frozen = false;
    m_frozenCount = 0;
    m_lengths = lengths;
    m_text = text;
    return true;
}

bool AttributeSet::appendPair(const char* name, unsigned nameLen, const char* value, unsigned valueLen) {
    if (!value) valueLen = 0;
    if (!ensureStorage()) return false;
    // Both sizes are noted before any append so that the rollback can return to them.
    const unsigned textSize = m_text->getSize();
    const int count = m_lengths->getSize();
    if (!m_text->appendN(name, nameLen) || (valueLen && !m_text->appendN(value, valueLen)) ||
        !m_lengths->append(static_cast<int>(nameLen)) || !m_lengths->append(static_cast<int>(valueLen))) {
        // All or nothing: drop what half an attribute left behind.
        m_text->chopAt(textSize);
        while (m_lengths->getSize() > count) m_lengths->pop();
        return false;
    }
    return true;
}

bool AttributeSet::addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen) {
    if (!name || nameLen == 0 || !*name) return true;
    if (m_lowercaseNames) {
        // The lower-cased route works on a copy to leave the caller's bytes alone; addAttributeSb
        // then also handles duplicates.
        StringBuffer copy;
        if (!copy.appendN(name, nameLen)) return false;
        return addAttributeSb(copy, value, valueLen);
    }
    if (m_preventDuplicates) {
        // removeAttribute needs a NUL-terminated name, which a pointer with a length doesn't
        // promise.
        StringBuffer copy;
        if (!copy.appendN(name, nameLen)) return false;
        removeAttribute(copy.getString());
    }
    return appendPair(name, nameLen, value, valueLen);
}

bool AttributeSet::addAttributeSb(StringBuffer& name, const char* value, unsigned valueLen) {
    // Lower-casing must come before the removal, which matches exactly: with both flags on, adding
    // ID has to replace a stored id. The new attribute goes to the end, not to the old one's
    // place.
    if (m_lowercaseNames) name.toLowerCase();
    if (m_preventDuplicates && name.getSize()) removeAttribute(name.getString());
    if (name.getSize() == 0) return true;
    return appendPair(name.getString(), name.getSize(), value, valueLen);
}

bool AttributeSet::removeAttribute(const char* name) {
    if (!name || !*name || numAttributes() == 0) return false;
    const unsigned wantLen = static_cast<unsigned>(strlen(name));
    if (!ensureStorage()) return false;
    // One compaction pass over both arrays.
    char* text = const_cast<char*>(m_text->getString());
    const int n = numAttributes();
    unsigned readOff = 0, writeOff = 0;
    int writeIdx = 0;
    bool removed = false;
    // Kept attributes slide down over removed ones. Removing id from id7langen: the first pass
    // moves readOff to 3, the second moves 6 bytes from 3 to 0, the lengths become 4, 2 and the
    // text is cut at 6. Write positions never pass read positions, so unread lengths stay intact.
    for (int i = 0; i < n; ++i) {
        const int nameLen = m_lengths->elementAt(2 * i);
        const int valueLen = m_lengths->elementAt(2 * i + 1);
        const unsigned size = static_cast<unsigned>(nameLen + valueLen);
        if (static_cast<unsigned>(nameLen) == wantLen && memcmp(text + readOff, name, wantLen) == 0) {
            removed = true;
        } else {
            // Source and target can overlap, hence memmove.
            if (writeOff != readOff) memmove(text + writeOff, text + readOff, size);
            m_lengths->setAt(2 * writeIdx, nameLen);
            m_lengths->setAt(2 * writeIdx + 1, valueLen);
            ++writeIdx;
            writeOff += size;
        }
        readOff += size;
    }
    if (!removed) return false;
    m_text->chopAt(writeOff);
    while (m_lengths->getSize() > 2 * writeIdx) m_lengths->pop();
    return true;
}

bool AttributeSet::replaceAttrSmallerValue(int i, const char* newValue) {
    unsigned offset, nameLen, valueLen;
    if (!locate(i, offset, nameLen, valueLen)) return false;
    if (!newValue) newValue = "";
    const unsigned newLen = static_cast<unsigned>(strlen(newValue));
    if (newLen > valueLen) return true;
    // The offset from locate is still right after this call, because a frozen set's text is copied
    // out in the same order.
    if (!ensureStorage()) return false;
    char* text = const_cast<char*>(m_text->getString());
    memcpy(text + offset + nameLen, newValue, newLen);
    // Closes the gap so that the next attribute starts where the lengths say: hi over hello copies
    // 2 bytes and removes 3.
    if (newLen < valueLen) m_text->removeChunk(offset + nameLen + newLen, valueLen - newLen);
    m_lengths->setAt(2 * i + 1, static_cast<int>(newLen));
    return true;
}

// Works in place because ASCII lower-casing keeps every length. Names that become equal, such as
// ID and id, both remain.
void AttributeSet::toLowercaseNames() {
    if (numAttributes() == 0 || !ensureStorage()) return;
    char* text = const_cast<char*>(m_text->getString());
    unsigned offset = 0;
    const int n = numAttributes();
    for (int i = 0; i < n; ++i) {
        const unsigned nameLen = static_cast<unsigned>(m_lengths->elementAt(2 * i));
        for (unsigned k = 0; k < nameLen; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[offset + k]);
            // Bytes from 0x80 up belong to multi-byte UTF-8 characters and must not go through
            // tolower, which depends on the locale.
            if (c < 0x80) text[offset + k] = static_cast<char>(tolower(c));
        }
        offset += nameLen + static_cast<unsigned>(m_lengths->elementAt(2 * i + 1));
    }
}

void AttributeSet::clear() {
    if (!m_frozen) {
        delete m_lengths;
        delete m_text;
    }
    // Unfreezing along with null pointers makes the set an ordinary empty one; arena memory is
    // left to the arena.
    m_frozen = false;
    m_lengths = nullptr;
    m_text = nullptr;
    m_frozenCount = 0;
}

void AttributeSet::reset() {
    // A frozen set has no heap storage to keep, so it is simply cleared.
    if (m_frozen) {
        clear();
        return;
    }
    if (m_lengths) m_lengths->clear();
    if (m_text) m_text->weakClear();
}

void AttributeSet::appendXml(StringBuffer& out) const {
    forEach([&](const char* n, unsigned nl, const char* v, unsigned vl) {
        out.appendChar(' ');
        out.appendN(n, nl);
        out.appendChar2('=', '"');
        appendAttrValue(out, v, vl);
        out.appendChar('"');
        return true;
    });
}

void AttributeSet::appendAttrValue(StringBuffer& out, const char* bytes, unsigned n) {
    if (!bytes) return;
    // Staged so that long values are appended in pieces, not byte by byte.
    char stage[160];
    unsigned staged = 0;
    for (unsigned i = 0; i < n && bytes[i]; ++i) {
        const char* ref = nullptr;
        switch (bytes[i]) {
            case '"': ref = "&quot;"; break;
            case '&': ref = "&amp;"; break;
            case '<': ref = "&lt;"; break;
            case '>': ref = "&gt;"; break;
            case '\'': ref = "&apos;"; break;
            // An XML parser turns a literal tab or line break in an attribute value into a space;
            // a reference keeps it through a round trip.
            case '\t': ref = "&#x9;"; break;
            case '\n': ref = "&#xA;"; break;
            case '\r': ref = "&#xD;"; break;
            default: break;
        }
        if (ref) {
            const unsigned len = static_cast<unsigned>(strlen(ref));
            memcpy(stage + staged, ref, len);
            staged += len;
        } else {
            stage[staged++] = bytes[i];
        }
        // Keeps the stage within bounds: at most 128 bytes are staged before a step and the
        // longest reference has 6, so the peak is 134 of 160.
        if (staged > 128) {
            out.appendN(stage, staged);
            staged = 0;
        }
    }
    if (staged) out.appendN(stage, staged);
}
