/*
 * Adds string operations to the pointer array. Reads go through sbAt, which turns a bad index, a
 * null slot or a damaged string into null, so searches and size totals simply pass over such
 * slots. Strings enter through appendObject, either as the caller's own object or as a fresh copy
 * of a text.
 */
#include "core/ExtPtrArray.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"

ExtPtrArraySb* ExtPtrArraySb::createNewObject() { return new (std::nothrow) ExtPtrArraySb(); }

StringBuffer* ExtPtrArraySb::sbAt(int i) const {
    StringBuffer* sb = static_cast<StringBuffer*>(slotAt(i));
    return (sb && sb->isValidObject()) ? sb : nullptr;
}

const char* ExtPtrArraySb::strAt(int i) const {
    StringBuffer* sb = sbAt(i);
    return sb ? sb->getString() : nullptr;
}

bool ExtPtrArraySb::getStringSb(int i, StringBuffer& out) const {
    out.clear();
    StringBuffer* sb = sbAt(i);
    return sb && out.append(*sb);
}

bool ExtPtrArraySb::appendSb(StringBuffer* sb) {
    // Null passes this test and is stored as a null slot; only a damaged string is refused.
    if (sb && !sb->isValidObject()) return false;
    return appendObject(sb);
}

bool ExtPtrArraySb::appendString(const char* text) {
    StringBuffer* sb = StringBuffer::createNewSB(text);
    if (!sb) return false;
    if (appendObject(sb)) return true;
    // The array did not take the new string, so it still belongs to this method and would leak
    // without this.
    StringBuffer::deleteSb(sb);
    return false;
}

bool ExtPtrArraySb::containsString(const char* text, bool noCase) const {
    if (!text) return false;
    unsigned n = static_cast<unsigned>(strlen(text));
    for (int i = 0; i < getSize(); ++i) {
        const StringBuffer* sb = sbAt(i);
        if (sb && (noCase ? sb->equalsIgnoreCase2(text, n) : sb->equals(text))) return true;
    }
    return false;
}

bool ExtPtrArraySb::containsSubString(const char* text, bool noCase) const {
    if (!text) return false;
    for (int i = 0; i < getSize(); ++i) {
        const StringBuffer* sb = sbAt(i);
        if (sb && (noCase ? sb->containsSubstringNoCase(text) : sb->containsSubstring(text))) return true;
    }
    return false;
}

unsigned ExtPtrArraySb::memoryUsage() const {
    // Counts allocated slots, not used ones: with 8-byte pointers, a capacity of 10 and 3 strings,
    // this is 80 bytes, to which the three strings' own usage is added.
    unsigned total = static_cast<unsigned>(sizeof(LumvekObject*)) * static_cast<unsigned>(getCapacity());
    for (int i = 0; i < getSize(); ++i) {
        const StringBuffer* sb = sbAt(i);
        if (sb) total += sb->memoryUsage();
    }
    return total;
}

void ExtPtrArraySb::removeAllSbs() {
    for (int i = 0; i < getSize(); ++i) {
        StringBuffer* sb = static_cast<StringBuffer*>(slotAt(i));
        // The slot is cleared before its string is deleted, so the array does not point at a
        // destroyed object and removeAll finds only null slots.
        zeroAt(i);
        if (sb && sb->isValidObject()) StringBuffer::deleteSb(sb);
    }
    removeAll();
}

void ExtPtrArraySb::sortSb(bool ascending) {
    LumvekQSorter sorter;
    sortExtArray(ascending ? LumvekQSorter::kSbAscending : LumvekQSorter::kSbDescending, sorter);
}
