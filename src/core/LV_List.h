// The doubly linked list of one bucket of the string-keyed map: each item
// holds a copy of its key and owns one value.
//
// Every operation checks the validity word, reports a wrong one through the
// corrupt-object hook and goes on.
#pragma once

#include <cstdint>
#include <cstring>

class LumvekObject;
class StringBuffer;

// An item starts on a cache line, and what a lookup reads (validity word,
// key and value) comes first, so that a hit costs one line of memory.
class alignas(64) LV_ListItem {
public:
    static constexpr uint32_t kValidWord = 0x5920ABC4;
    // Keys shorter than this live inside the item; longer ones on the heap.
    static constexpr unsigned kInlineKey = 32;

    LV_ListItem();
    virtual ~LV_ListItem();
    LV_ListItem(const LV_ListItem&) = delete;
    LV_ListItem& operator=(const LV_ListItem&) = delete;

    // Null when memory runs out.
    static LV_ListItem* createNewObject();

    LV_ListItem* getNext() const {
        check();
        return m_next;
    }
    LV_ListItem* getPrev() const {
        check();
        return m_prev;
    }
    // The key; null when none is set.
    const char* getItemName() const {
        check();
        return m_key;
    }
    // The value, still owned by the item.
    LumvekObject* getItemValue_DoNotDelete() const {
        check();
        return m_value;
    }
    // Exact comparison of the key with sb, or with n bytes at s.
    bool itemNameEquals(const StringBuffer& sb) const;
    bool itemNameEquals(const char* s, unsigned n) const {
        check();
        return m_key && m_keyLength == n && memcmp(m_key, s, n) == 0;
    }
    // Takes v, deleting a different previous value.
    void replaceValue(LumvekObject* v);
    void _setNext(LV_ListItem* item);
    void _setPrev(LV_ListItem* item);
    // Takes value (deleting a different previous one) and a copy of name
    // (none for null); false when the copy cannot be made (nothing changed).
    bool _setListObject(const char* name, LumvekObject* value);
    bool _setListObjectN(const char* name, unsigned n, LumvekObject* value);

private:
    void check() const {
        if (m_validity != kValidWord) reportCorrupt();
    }
    static void reportCorrupt();
    void releaseKey();

    uint32_t m_validity;
    unsigned m_keyLength;
    char* m_key;  // m_inlineKey, a heap copy, or null
    char m_inlineKey[kInlineKey];
    LumvekObject* m_value;
    LV_ListItem* m_next;
    LV_ListItem* m_prev;

public:
    // Room for the map's own bookkeeping: the full hash of the key and the
    // bucket the item lives in.
    uint64_t m_keyHash;
    uint32_t m_bucket;
};

class LV_List {
public:
    static constexpr uint32_t kValidWord = 0x5920ABC4;

    LV_List();
    virtual ~LV_List();
    LV_List(const LV_List&) = delete;
    LV_List& operator=(const LV_List&) = delete;

    static LV_List* createNewObject();

    LV_ListItem* getHeadListItem() const;
    uint32_t getCount() const;
    bool isListEmpty() const;
    // Links item in as the new head.
    void addHeadListItem(LV_ListItem* item);
    // A new head item holding a copy of name and owning value; false (value
    // not taken) when it cannot be made.
    bool addHeadObject(const char* name, LumvekObject* value);
    // Unlinks item and destroys it with its key and value.
    void removeListItem(LV_ListItem* item);
    // Destroys every item.
    void clearList();

private:
    void check() const;

    uint32_t m_validity;
    uint32_t m_count;
    LV_ListItem* m_head;
    LV_ListItem* m_tail;
};
