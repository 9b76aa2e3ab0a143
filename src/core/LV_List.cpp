/*
 * Implements a doubly linked list whose items each own a copy of a key and one value.
 * addHeadObject builds an item, fills it and links it in at the front; removal and clearing delete
 * items, and an item's destructor frees its key and value. Items and lists carry a validity word
 * that is tested on use and cleared on destruction, so that use of a destroyed one can be noticed.
 */
#include "core/LV_List.h"

#include <cstring>
#include <new>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/lvFault.h"
#include "core/lvMem.h"

// ---- LV_ListItem ----

LV_ListItem::LV_ListItem()
    : m_validity(kValidWord), m_keyLength(0), m_key(nullptr), m_value(nullptr), m_next(nullptr), m_prev(nullptr),
      m_keyHash(0), m_bucket(0) {}

LV_ListItem::~LV_ListItem() {
    check();
    releaseKey();
    LumvekObject::deleteObject(m_value);
    m_value = nullptr;
    m_next = m_prev = nullptr;
    lvClearValidWord(m_validity);
}

LV_ListItem* LV_ListItem::createNewObject() { return new (std::nothrow) LV_ListItem(); }

void LV_ListItem::reportCorrupt() { lvfault::corruptObject(nullptr); }

bool LV_ListItem::itemNameEquals(const StringBuffer& sb) const {
    return itemNameEquals(sb.getString(), static_cast<unsigned>(strlen(sb.getString())));
}

void LV_ListItem::replaceValue(LumvekObject* v) {
    check();
    // Storing the same pointer again must not delete it, or the item would keep a dangling value.
    if (v != m_value) LumvekObject::deleteObject(m_value);
    m_value = v;
}

void LV_ListItem::_setNext(LV_ListItem* item) {
    check();
    m_next = item;
}

void LV_ListItem::_setPrev(LV_ListItem* item) {
    check();
    m_prev = item;
}

void LV_ListItem::releaseKey() {
    // m_key is the inline buffer, a heap block or null. Only the heap block needs freeing, and
    // delete[] on null does nothing.
    if (m_key != m_inlineKey) delete[] m_key;
    m_key = nullptr;
    m_keyLength = 0;
}

bool LV_ListItem::_setListObjectN(const char* name, unsigned n, LumvekObject* value) {
    check();
    if (!name) {
        // An item without a key matches no name, not even the empty one; an empty name is instead
        // stored inline with length 0.
        releaseKey();
    } else if (n < kInlineKey) {
        // name may point at the key held now: move it, then let go of a heap copy.
        char* old = m_key != m_inlineKey ? m_key : nullptr;
        memmove(m_inlineKey, name, n);
        // n is at most 31 here, so the terminator still fits in the 32-byte buffer. A 32-byte name
        // takes the heap branch and allocates 33 bytes.
        m_inlineKey[n] = '\0';
        delete[] old;
        m_key = m_inlineKey;
        m_keyLength = n;
    } else {
        // The copy is complete before the old key is released, because name may point into that
        // key and because a failed allocation must leave the item as it was.
        char* key = lvNewChar(n + 1);
        if (!key) return false;
        memcpy(key, name, n);
        key[n] = '\0';
        releaseKey();
        m_key = key;
        m_keyLength = n;
    }
    // The value is taken only once the key is in place, so after a false return it still belongs
    // to the caller.
    replaceValue(value);
    return true;
}

bool LV_ListItem::_setListObject(const char* name, LumvekObject* value) {
    return _setListObjectN(name, name ? static_cast<unsigned>(strlen(name)) : 0, value);
}

// ---- LV_List ----

LV_List::LV_List() : m_validity(kValidWord), m_count(0), m_head(nullptr), m_tail(nullptr) {}

LV_List::~LV_List() {
    clearList();
    lvClearValidWord(m_validity);
}

LV_List* LV_List::createNewObject() { return new (std::nothrow) LV_List(); }

void LV_List::check() const {
    if (m_validity != kValidWord) lvfault::corruptObject(nullptr);
}

LV_ListItem* LV_List::getHeadListItem() const {
    check();
    return m_head;
}

uint32_t LV_List::getCount() const {
    check();
    return m_count;
}

bool LV_List::isListEmpty() const {
    check();
    return m_count == 0;
}

void LV_List::addHeadListItem(LV_ListItem* item) {
    check();
    if (!item) return;
    // The item must not be linked into a list already, as its old links are overwritten. In an
    // empty list it becomes both head and tail.
    item->_setPrev(nullptr);
    item->_setNext(m_head);
    if (m_head)
        m_head->_setPrev(item);
    else
        m_tail = item;
    m_head = item;
    ++m_count;
}

bool LV_List::addHeadObject(const char* name, LumvekObject* value) {
    LV_ListItem* item = LV_ListItem::createNewObject();
    if (!item) return false;
    if (!item->_setListObject(name, value)) {
        // The item has not taken the value at this point, so deleting it leaves the caller's value
        // alone.
        delete item;
        return false;
    }
    addHeadListItem(item);
    return true;
}

void LV_List::removeListItem(LV_ListItem* item) {
    check();
    if (!item || m_count == 0) return;
    // The item must belong to this list; membership is not tested. Removing A from A, B, C finds
    // no previous item, so B becomes the head and its back link becomes null.
    LV_ListItem* prev = item->getPrev();
    LV_ListItem* next = item->getNext();
    if (prev)
        prev->_setNext(next);
    else
        m_head = next;
    if (next)
        next->_setPrev(prev);
    else
        m_tail = prev;
    --m_count;
    delete item;
}

void LV_List::clearList() {
    check();
    LV_ListItem* item = m_head;
    while (item) {
        // The link is read first because the item is gone after the delete.
        LV_ListItem* next = item->getNext();
        delete item;
        item = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}
