// The string-keyed map of owned objects, and its form for reference-counted
// values.
//
// Entries live in a fixed number of buckets (521 by default), each a list
// with the most recently inserted key first; that layout fixes the
// iteration order of every traversal and text form: buckets 0 upward, then
// head to tail. Lookups do not walk those lists: a separate open-addressing
// index over all entries, grown with the entry count, finds a key in
// constant time however many keys a bucket holds.
//
// Keys are NUL-terminated byte strings compared exactly. Values are owned:
// replacing, removing or clearing deletes them. No lock: one thread at a time.
#pragma once

#include <cstdint>

#include "core/LV_List.h"
#include "core/LumvekObject.h"

class ExtPtrArray;
class ExtPtrArraySb;
class LogBase;
class RefCountedObject;
class StringBuffer;
class XString;
class _lvStringTable;

class _lvHashMap : public NonRefCountedObj {
public:
    static constexpr uint32_t kValidWord = 0x6119A407;
    static constexpr uint32_t kDefaultBuckets = 521;

    _lvHashMap();
    // 0 gives 521 buckets, 1 to 100 give 101.
    explicit _lvHashMap(int numBuckets);
    ~_lvHashMap() override;
    _lvHashMap(const _lvHashMap&) = delete;
    _lvHashMap& operator=(const _lvHashMap&) = delete;

    // Null when the map or its bucket array cannot be allocated.
    static _lvHashMap* createNewObject(int numBuckets);

    // False for a map that is not valid or whose table could not be made.
    bool hasTable() const { return checkValid() && m_buckets; }
    uint32_t getNumBuckets() const { return m_numBuckets; }
    uint32_t getNumEntries() const { return m_numEntries; }
    // The bucket of a key: djb2 over its bytes read as signed chars, modulo
    // the bucket count.
    uint32_t bucketOf(const char* key) const;

    // Stores value under key, deleting a different value the key held. False
    // (value not taken) for a null key, a map without a table, or no memory.
    bool hashInsertSb(const StringBuffer& key, LumvekObject* value);
    bool hashInsert(const char* key, LumvekObject* value);
    // Stores a new StringBuffer holding a copy of text.
    bool hashInsertString(const char* key, const char* text);
    // Stores key with no value (a value it held is deleted).
    bool hashAddKey(const char* key);

    // The value (still owned by the map), or null.
    LumvekObject* hashLookupSb(const StringBuffer& key) const;
    LumvekObject* hashLookup(const char* key) const;
    // Empties sb, then appends the text of a StringBuffer value; false when
    // there is none.
    bool hashLookupString(const char* key, StringBuffer& sb) const;
    bool hashContainsSb(const StringBuffer& key) const;
    bool hashContains(const char* key) const;

    // Removes the key and deletes its value; false when absent.
    bool hashDeleteSb(const StringBuffer& key);
    bool hashDelete(const char* key);
    // Removes every entry; the bucket lists and arrays stay allocated.
    void hashClear();

    // ---- Traversals, in iteration order ----
    typedef void (*TraverseFn)(void* context, const char* key, LumvekObject* value);
    void hashTraverse(TraverseFn fn, void* context) const;
    // Every key, empty strings refused.
    bool keysToStringTable(_lvStringTable& table, LogBase& log) const;
    // A new StringBuffer of each key, and a copy of each StringBuffer value;
    // an entry without one stops the call with false (its key appended).
    bool toParallelArrays(ExtPtrArraySb& keys, ExtPtrArraySb& values) const;
    // A new StringPair of key and value text per entry; false at an entry
    // without a StringBuffer value.
    bool toStringPairArray(ExtPtrArray& pairs) const;

    // ---- The XML form (written by text/lvHashMapForms.h) ----
    // Inserts the entries of that XML form: per child of the root, its first
    // child's text is the key and its second child's the value; empty keys
    // are skipped. True also for text that does not parse; false without a
    // table or when no XML component can be made. The XML parser sits above
    // this folder: the XML folder registers the reader when the library
    // loads, and without one the call fails with a logged reason.
    bool fromXmlSb(XString& xml, LogBase& log);
    typedef bool (*XmlReader)(_lvHashMap& map, XString& xml, LogBase& log);
    static void registerXmlReader(XmlReader reader);

private:
    bool checkValid() const;
    void allocateBuckets(uint32_t numBuckets);
    LV_ListItem* find(const char* key, unsigned n, uint64_t hash) const;
    bool insertN(const char* key, unsigned n, LumvekObject* value);
    bool deleteN(const char* key, unsigned n);
    // Room in the index for one more entry; false when it cannot grow.
    bool reserveIndex();
    void indexAdd(LV_ListItem* item);
    void indexRemove(LV_ListItem* item);
    // Calls fn on each item in iteration order until it returns false.
    template <class Fn>
    bool forEachItem(Fn fn) const;

    uint32_t m_validity;
    uint32_t m_numBuckets;
    LV_List** m_buckets;
    uint32_t m_numEntries;
    // The index: open addressing with linear probing over two parallel
    // arrays, so that a probe run reads only the small tags (part of the
    // key's hash, never 0; 0 marks a free slot).
    uint32_t* m_indexTags;
    LV_ListItem** m_indexItems;
    uint32_t m_indexMask;  // capacity - 1 (a power of two), 0 without an index
};

template <class Fn>
bool _lvHashMap::forEachItem(Fn fn) const {
    if (!checkValid()) return false;
    for (uint32_t b = 0; b < m_numBuckets; ++b) {
        if (!m_buckets[b]) continue;
        for (LV_ListItem* item = m_buckets[b]->getHeadListItem(); item; item = item->getNext())
            if (!fn(*item)) return false;
    }
    return true;
}

// The map for reference-counted values: inserting hands the caller's
// reference to the map, removing or clearing releases it.
class HashMapRc : public LumvekObject {
public:
    HashMapRc() {}
    explicit HashMapRc(int numBuckets) : m_map(numBuckets) {}
    ~HashMapRc() override {}

    // False (the caller keeps its reference) for a null key or object.
    bool hashInsertSb(const StringBuffer& key, RefCountedObject* obj);
    bool hashInsert(const char* key, RefCountedObject* obj);
    // The object held, without a new reference; null when absent.
    RefCountedObject* hashLookupSb(const StringBuffer& key) const;
    bool hashContains(const char* key) const { return m_map.hashContains(key); }
    bool hashDeleteSb(const StringBuffer& key) { return m_map.hashDeleteSb(key); }
    void hashClear() { m_map.hashClear(); }
    uint32_t numObjectsContained() const { return m_map.getNumEntries(); }

private:
    _lvHashMap m_map;
};
