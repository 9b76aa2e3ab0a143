/*
 * A string-keyed map held in two structures over the same items. Bucket lists own the items and
 * fix the iteration order, while an open-addressed index of tags and borrowed item pointers
 * answers lookups. Insertion and removal must update both together with the entry count. Each item
 * remembers its index hash and bucket, so neither growing the index nor deleting has to hash a
 * stored key again. HashMapRc builds on this map by wrapping reference-counted objects in owner
 * values.
 */
#include "core/lvHashMap.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/LV_List.h"
#include "core/LogBase.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/lvFault.h"
#include "core/lvStringTable.h"

namespace {

// Registered at run time, so the map itself needs no XML parser.
std::atomic<_lvHashMap::XmlReader> g_xmlReader{nullptr};

constexpr uint32_t kSmallBuckets = 101;
// The capacity starts as a power of two and only doubles, because slots are found by masking with
// capacity - 1.
constexpr uint32_t kFirstIndexCapacity = 16;
// The index is filled to at most three quarters: probes stay short and the
// slots of one probe run share a cache line or two.
inline bool indexHasRoom(uint64_t entries, uint64_t capacity) { return entries * 4 <= capacity * 3; }

// The hash of the index: eight bytes at a time, mixed by multiplication.
// Only the index sees it; the iteration order comes from the bucket hash.
inline uint64_t mix(uint64_t h) {
    // Folds high bits into the low ones, since the slot comes from the low bits and the tag from
    // the upper half.
    h ^= h >> 32;
    h *= 0x9FB21C651E98DF25ull;
    h ^= h >> 29;
    return h;
}

uint64_t indexHash(const char* p, unsigned n) {
    // Seeding with the length keeps keys apart that differ only in the zero padding of their last
    // word.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    // The 0 to 7 bytes left over are padded with zeros. memcpy lets the key start at any
    // alignment.
    uint64_t w = 0;
    memcpy(&w, p, n);
    return mix((h ^ w) * 0x94D049BB133111EBull);
}

// The index tag of a hash: bits the slot position does not use, never 0.
inline uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) | 1u; }

// djb2 with each byte taken as a signed char, in 32-bit arithmetic.
uint32_t bucketHash(const char* p, unsigned n) {
    // For "a" this gives 5381 * 33 + 97 = 177670, which is bucket 11 of 101. The signed bytes
    // matter for keys beyond ASCII: E9 adds -23, not 233, and changing that would change the
    // iteration order.
    uint32_t h = 5381;
    for (unsigned i = 0; i < n; ++i)
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    return h;
}

// Null both for a null value and for one that is not a StringBuffer.
const StringBuffer* asText(const LumvekObject* value) { return dynamic_cast<const StringBuffer*>(value); }

}  // namespace

// ---- Construction ----

_lvHashMap::_lvHashMap()
    : m_validity(kValidWord), m_numBuckets(0), m_buckets(nullptr), m_numEntries(0), m_indexTags(nullptr),
      m_indexItems(nullptr), m_indexMask(0) {
    allocateBuckets(kDefaultBuckets);
}

_lvHashMap::_lvHashMap(int numBuckets)
    : m_validity(kValidWord), m_numBuckets(0), m_buckets(nullptr), m_numEntries(0), m_indexTags(nullptr),
      m_indexItems(nullptr), m_indexMask(0) {
    uint32_t n = numBuckets <= 0 ? kDefaultBuckets : static_cast<uint32_t>(numBuckets);
    // Requests from 1 to 100 are raised to 101 buckets.
    if (n <= 100) n = kSmallBuckets;
    allocateBuckets(n);
}

void _lvHashMap::allocateBuckets(uint32_t numBuckets) {
    // The trailing parentheses set every bucket pointer to null; insertN creates a list when a
    // bucket is first used. If the allocation fails, the bucket count stays 0 and insertN refuses
    // to insert.
    m_buckets = new (std::nothrow) LV_List*[numBuckets]();
    m_numBuckets = m_buckets ? numBuckets : 0;
}

_lvHashMap::~_lvHashMap() {
    if (m_validity != kValidWord) lvfault::badObject(nullptr);
    // Deleting the lists disposes of the contents; the index arrays below only borrow item
    // pointers.
    for (uint32_t i = 0; i < m_numBuckets; ++i) delete m_buckets[i];
    delete[] m_buckets;
    delete[] m_indexTags;
    delete[] m_indexItems;
    m_buckets = nullptr;
    m_indexTags = nullptr;
    m_indexItems = nullptr;
    m_numBuckets = m_numEntries = m_indexMask = 0;
    lvClearValidWord(m_validity);
}

// Turns a failed bucket allocation into a null result, which a constructor alone cannot report.
_lvHashMap* _lvHashMap::createNewObject(int numBuckets) {
    _lvHashMap* map = new (std::nothrow) _lvHashMap(numBuckets);
    if (map && !map->m_buckets) {
        delete map;
        return nullptr;
    }
    return map;
}

bool _lvHashMap::checkValid() const {
    if (m_validity == kValidWord) return true;
    lvfault::badObject(nullptr);
    return false;
}

uint32_t _lvHashMap::bucketOf(const char* key) const {
    if (!key || m_numBuckets == 0) return 0;
    // Must stay the same calculation as in insertN, or the bucket reported would not be the one
    // holding the key.
    return bucketHash(key, static_cast<unsigned>(strlen(key))) % m_numBuckets;
}

// ---- The index ----

LV_ListItem* _lvHashMap::find(const char* key, unsigned n, uint64_t hash) const {
    if (!m_indexTags) return nullptr;
    const uint32_t tag = tagOf(hash);
    // The probe ends because reserveIndex keeps at least a quarter of the slots empty.
    for (uint32_t i = static_cast<uint32_t>(hash) & m_indexMask;; i = (i + 1) & m_indexMask) {
        const uint32_t t = m_indexTags[i];
        if (t == 0) return nullptr;
        // The tag is compared first, so the item and its key are read only when a match is likely.
        if (t == tag && m_indexItems[i]->itemNameEquals(key, n)) return m_indexItems[i];
    }
}

// Makes room for one more entry before it is added. Capacity 16 takes 12 entries; the 13th would
// need 52 <= 48, so the index doubles to 32. A map without an index starts at 16.
bool _lvHashMap::reserveIndex() {
    const uint32_t capacity = m_indexTags ? m_indexMask + 1 : 0;
    if (indexHasRoom(static_cast<uint64_t>(m_numEntries) + 1, capacity)) return true;
    const uint64_t grown = capacity ? static_cast<uint64_t>(capacity) * 2 : kFirstIndexCapacity;
    if (grown > 0x20000000ull) return false;
    uint32_t* tags = new (std::nothrow) uint32_t[static_cast<size_t>(grown)]();
    LV_ListItem** items = tags ? new (std::nothrow) LV_ListItem*[static_cast<size_t>(grown)] : nullptr;
    // Both new arrays must exist before the old ones are given up, so on failure the present index
    // still works.
    if (!items) {
        delete[] tags;
        return false;
    }
    uint32_t* oldTags = m_indexTags;
    LV_ListItem** oldItems = m_indexItems;
    m_indexTags = tags;
    m_indexItems = items;
    m_indexMask = static_cast<uint32_t>(grown - 1);
    for (uint32_t i = 0; i < capacity; ++i)
        if (oldTags[i]) indexAdd(oldItems[i]);
    delete[] oldTags;
    delete[] oldItems;
    return true;
}

// Needs a free slot and an item not yet in the index; it checks neither and reads the hash stored
// in the item.
void _lvHashMap::indexAdd(LV_ListItem* item) {
    uint32_t i = static_cast<uint32_t>(item->m_keyHash) & m_indexMask;
    while (m_indexTags[i]) i = (i + 1) & m_indexMask;
    m_indexTags[i] = tagOf(item->m_keyHash);
    m_indexItems[i] = item;
}

// Linear probing deletes by moving later members of the probe run back, so
// that no lookup stops early at the hole.
void _lvHashMap::indexRemove(LV_ListItem* item) {
    // The item must be in the index, or this search would not end. Testing the tag as well skips
    // stale pointers left in emptied slots.
    uint32_t hole = static_cast<uint32_t>(item->m_keyHash) & m_indexMask;
    while (!m_indexTags[hole] || m_indexItems[hole] != item) hole = (hole + 1) & m_indexMask;
    for (uint32_t j = (hole + 1) & m_indexMask; m_indexTags[j]; j = (j + 1) & m_indexMask) {
        const uint32_t home = static_cast<uint32_t>(m_indexItems[j]->m_keyHash) & m_indexMask;
        // Move the member back unless its home lies cyclically in (hole, j].
        const bool homeBetween = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        // With 16 slots, hole 14 and j 1, a member whose home is 15 stays, since probing from 15
        // never crosses the hole. One whose home is 14 moves back, and its old slot becomes the
        // new hole.
        if (!homeBetween) {
            m_indexTags[hole] = m_indexTags[j];
            m_indexItems[hole] = m_indexItems[j];
            hole = j;
        }
    }
    m_indexTags[hole] = 0;
}

// ---- Insertion, lookup, removal ----

bool _lvHashMap::insertN(const char* key, unsigned n, LumvekObject* value) {
    if (!checkValid() || !m_buckets) return false;
    const uint64_t hash = indexHash(key, n);
    if (LV_ListItem* item = find(key, n, hash)) {
        // An existing key keeps its item, and with it its place in the iteration order; only the
        // value changes.
        item->replaceValue(value);
        return true;
    }
    // Done before the item is created, so that indexAdd at the end has a free slot and cannot
    // fail.
    if (!reserveIndex()) return false;
    const uint32_t b = bucketHash(key, n) % m_numBuckets;
    if (!m_buckets[b]) {
        m_buckets[b] = LV_List::createNewObject();
        if (!m_buckets[b]) return false;
    }
    LV_ListItem* item = LV_ListItem::createNewObject();
    if (!item) return false;
    if (!item->_setListObjectN(key, n, value)) {
        delete item;
        return false;
    }
    // Both fields must be set before indexing: indexAdd places the item by its hash, and deleteN
    // later finds the list by its bucket.
    item->m_keyHash = hash;
    item->m_bucket = b;
    // New items go to the head, so within a bucket the latest key comes first.
    m_buckets[b]->addHeadListItem(item);
    indexAdd(item);
    ++m_numEntries;
    return true;
}

bool _lvHashMap::hashInsertSb(const StringBuffer& key, LumvekObject* value) {
    // The key ends at its first zero byte, as in hashLookup, so both entry points agree on what
    // the key is.
    return insertN(key.getString(), static_cast<unsigned>(strlen(key.getString())), value);
}

bool _lvHashMap::hashInsert(const char* key, LumvekObject* value) {
    return key && insertN(key, static_cast<unsigned>(strlen(key)), value);
}

bool _lvHashMap::hashInsertString(const char* key, const char* text) {
    if (!key) return false;
    // Null text is stored as an empty string, so hashLookupString still finds the key.
    StringBuffer* sb = StringBuffer::createNewSB(text ? text : "");
    if (!sb) return false;
    // On success the map keeps the new string; on failure it is still owned here and has to be
    // freed.
    if (hashInsert(key, sb)) return true;
    delete sb;
    return false;
}

// hashLookup returns null for such a key just as for an absent one; hashContains tells them apart.
bool _lvHashMap::hashAddKey(const char* key) { return hashInsert(key, nullptr); }

LumvekObject* _lvHashMap::hashLookup(const char* key) const {
    if (!key || !checkValid()) return nullptr;
    const unsigned n = static_cast<unsigned>(strlen(key));
    LV_ListItem* item = find(key, n, indexHash(key, n));
    return item ? item->getItemValue_DoNotDelete() : nullptr;
}

LumvekObject* _lvHashMap::hashLookupSb(const StringBuffer& key) const { return hashLookup(key.getString()); }

bool _lvHashMap::hashLookupString(const char* key, StringBuffer& sb) const {
    // Cleared first, so a missing key or a value that is not text leaves sb empty along with the
    // false result.
    sb.clear();
    const StringBuffer* text = asText(hashLookup(key));
    return text && sb.append(*text);
}

bool _lvHashMap::hashContains(const char* key) const {
    if (!key || !checkValid()) return false;
    const unsigned n = static_cast<unsigned>(strlen(key));
    return find(key, n, indexHash(key, n)) != nullptr;
}

bool _lvHashMap::hashContainsSb(const StringBuffer& key) const { return hashContains(key.getString()); }

bool _lvHashMap::deleteN(const char* key, unsigned n) {
    if (!checkValid()) return false;
    LV_ListItem* item = find(key, n, indexHash(key, n));
    if (!item) return false;
    // The index entry goes first, while the item is still in its list, because indexRemove reads
    // the item's hash.
    indexRemove(item);
    m_buckets[item->m_bucket]->removeListItem(item);
    --m_numEntries;
    return true;
}

bool _lvHashMap::hashDelete(const char* key) { return key && deleteN(key, static_cast<unsigned>(strlen(key))); }

bool _lvHashMap::hashDeleteSb(const StringBuffer& key) { return hashDelete(key.getString()); }

void _lvHashMap::hashClear() {
    if (!checkValid()) return;
    for (uint32_t i = 0; i < m_numBuckets; ++i)
        if (m_buckets[i]) m_buckets[i]->clearList();
    // Zero tags are enough to empty the index: a pointer behind a 0 tag is not followed. The
    // capacity is kept for reuse.
    if (m_indexTags) memset(m_indexTags, 0, sizeof(uint32_t) * (m_indexMask + 1));
    m_numEntries = 0;
}

// ---- Traversals ----

void _lvHashMap::hashTraverse(TraverseFn fn, void* context) const {
    if (!fn) return;
    forEachItem([&](LV_ListItem& item) {
        fn(context, item.getItemName(), item.getItemValue_DoNotDelete());
        return true;
    });
}

bool _lvHashMap::keysToStringTable(_lvStringTable& table, LogBase&) const {
    return forEachItem([&](LV_ListItem& item) { return table.appendStrToTable(false, item.getItemName()); });
}

bool _lvHashMap::toParallelArrays(ExtPtrArraySb& keys, ExtPtrArraySb& values) const {
    return forEachItem([&](LV_ListItem& item) {
        if (!keys.appendString(item.getItemName())) return false;
        const StringBuffer* text = asText(item.getItemValue_DoNotDelete());
        // A value that is not text ends the walk with false. Its key has been appended by then, so
        // keys may be one longer than values.
        return text && values.appendString(text->getString());
    });
}

bool _lvHashMap::toStringPairArray(ExtPtrArray& pairs) const {
    return forEachItem([&](LV_ListItem& item) {
        const StringBuffer* text = asText(item.getItemValue_DoNotDelete());
        return text && pairs.appendStringPair(item.getItemName(), text->getString());
    });
}

// ---- HashMapRc ----

bool HashMapRc::hashInsert(const char* key, RefCountedObject* obj) {
    if (!key || !obj) return false;
    RefCountedObjectOwner* owner = RefCountedObjectOwner::createRcOwner(obj);
    if (!owner) return false;
    // On success the owner object belongs to the map, and the held reference goes with it.
    if (m_map.hashInsert(key, owner)) return true;
    owner->m_held = nullptr;  // the reference stays the caller's
    delete owner;
    return false;
}

bool HashMapRc::hashInsertSb(const StringBuffer& key, RefCountedObject* obj) {
    return hashInsert(key.getString(), obj);
}

RefCountedObject* HashMapRc::hashLookupSb(const StringBuffer& key) const {
    const RefCountedObjectOwner* owner = dynamic_cast<const RefCountedObjectOwner*>(m_map.hashLookupSb(key));
    // The pointer is handed out without adding a reference here, so a caller that keeps it must
    // see to its lifetime.
    return owner ? owner->m_held : nullptr;
}

void _lvHashMap::registerXmlReader(XmlReader reader) { g_xmlReader.store(reader); }

bool _lvHashMap::fromXmlSb(XString& xml, LogBase& log) {
    if (!checkValid() || !m_buckets) return false;
    // Loaded once into a local, so the pointer tested is the one called even if another thread
    // registers a reader meanwhile.
    XmlReader reader = g_xmlReader.load();
    if (!reader) {
        log.LogError("No XML parser is linked in to read the table.");
        return false;
    }
    return reader(*this, xml, log);
}
