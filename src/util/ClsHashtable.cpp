/*
 * Stores text under text keys by handing the UTF-8 form of both to a string-keyed map that comes
 * into being on first need. Operations that add entries or produce a text form go through
 * checkMap, which builds the map from the current capacity. Lookups, removal and key listing test
 * the pointer instead, so they never allocate. Integers are kept as text, in the same entries that
 * strings use. Operations take the object's lock and call one another while holding it, so the
 * lock has to be re-entrant.
 */
#include "util/ClsHashtable.h"

#include <new>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/lvNum.h"
#include "text/lvHashMapForms.h"
#include "text/lvUrlEncode.h"
#include "util/ClsStringBuilder.h"
#include "util/ClsStringTable.h"

namespace {

// Shared by the constructor and by ClearWithNewCapacity(0), so both lead to the same table size.
constexpr int32_t kDefaultCapacity = 521;

}  // namespace

// No map is allocated yet; m_capacity is only remembered until checkMap needs it.
ClsHashtable::ClsHashtable() : m_capacity(kDefaultCapacity), m_map(nullptr) {}

ClsHashtable::~ClsHashtable() {
    CritSecExitor cs(this);
    delete m_map;
    m_map = nullptr;
}

ClsHashtable* ClsHashtable::createNewCls() { return new (std::nothrow) ClsHashtable(); }

// Call it with the lock held: two threads that both saw a null m_map would each create a map and
// one would leak. After a failed creation the pointer is still null, so the next call tries again.
bool ClsHashtable::checkMap() {
    if (!m_map) m_map = _lvHashMap::createNewObject(m_capacity);
    return m_map != nullptr;
}

// ---- storing and reading ----

bool ClsHashtable::addStr(const char* key, const char* value) {
    CritSecExitor cs(this);
    return checkMap() && m_map->hashInsertString(key, value);
}

bool ClsHashtable::lookupStr(const char* key, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    return m_map && m_map->hashLookupString(key, out);
}

bool ClsHashtable::AddStr(XString& key, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddStr");
    return addStr(key.getUtf8(), value.getUtf8());
}

bool ClsHashtable::AddInt(XString& key, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddInt");
    StringBuffer text;
    // The number becomes text before it is stored, so a later LookupStr on the same key can read
    // it too.
    return text.append(value) && addStr(key.getUtf8(), text.getString());
}

bool ClsHashtable::LookupStr(XString& key, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LookupStr");
    out.clear();
    return lookupStr(key.getUtf8(), out.getUtf8Sb_rw());
}

int ClsHashtable::LookupInt(XString& key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LookupInt");
    StringBuffer text;
    // A result of 0 does not tell an absent key from a stored 0; Contains does.
    return lookupStr(key.getUtf8(), text) ? lvIntValue(text.getString()) : 0;
}

bool ClsHashtable::Contains(XString& key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Contains");
    return m_map && m_map->hashContains(key.getUtf8());
}

// Matches the text form of the number, so key 7 finds an entry stored under "7" but not one under
// "007".
bool ClsHashtable::ContainsIntKey(int key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ContainsIntKey");
    StringBuffer text;
    return m_map && text.append(key) && m_map->hashContains(text.getString());
}

bool ClsHashtable::Remove(XString& key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Remove");
    return m_map && m_map->hashDelete(key.getUtf8());
}

void ClsHashtable::Clear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clear");
    if (m_map) m_map->hashClear();
}

bool ClsHashtable::ClearWithNewCapacity(int capacity) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ClearWithNewCapacity");
    // 0 gives 521, 50 and 100 both give 101, and 2000 is used as it is. A negative number also
    // falls into the middle case and gives 101.
    m_capacity = capacity == 0 ? kDefaultCapacity : capacity <= 100 ? 101 : capacity;
    // checkMap acts only on a null pointer, so the old map has to go first for the new capacity to
    // take effect. A pointer obtained earlier from getMap is dangling after this.
    delete m_map;
    m_map = nullptr;
    return checkMap();
}

bool ClsHashtable::GetKeys(ClsStringTable& table) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetKeys");
    return m_map && table.appendHashMapKeys(*m_map, m_log);
}

// ---- text forms ----

bool ClsHashtable::ToXmlSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXmlSb");
    // A table without a map is given an empty one here, whereas GetKeys returns false in that
    // state.
    if (!checkMap()) return false;
    // Taken after the table's own lock, the same order as in AddFromXmlSb, so these two cannot
    // block each other.
    CritSecExitor csSb(&sb);
    return hashMapToXmlSb(*m_map, sb.m_str, m_log);
}

bool ClsHashtable::ToQueryString(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ToQueryString");
    out.clear();
    return checkMap() && hashMapToQueryString(*m_map, out, m_log);
}

// For "a=1&b=x+y&c" this stores "1" under a, "x y" under b and an empty value under c. Parts
// inserted before a failure stay in the table.
bool ClsHashtable::AddQueryParams(XString& query) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddQueryParams");
    if (!checkMap()) {
        m_log.LogError("No hashmap exists.");
        return false;
    }
    // An "&" inside double quotes or after a backslash is part of a value.
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    if (!query.getUtf8Sb().split(parts, '&', true, true)) {
        m_log.LogError("Failed to split query params.");
        return false;
    }
    StringBuffer key, value;
    const int n = parts.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* part = parts.sbAt(i);
        if (!part) continue;
        const char* text = part->getString();
        // Only the first "=" separates, so "k=a=b" gives key k and value "a=b". The search runs on
        // the undecoded text, so an escaped %3D or %26 becomes a plain character later without
        // acting as a separator.
        const char* eq = part->findFirstChar('=');
        // Both buffers serve every part and are filled by appending, so leftovers of the previous
        // part must go; value then stays empty when there is no "=".
        key.clear();
        value.clear();
        if (eq) {
            key.appendN(text, static_cast<unsigned>(eq - text));
            value.append(eq + 1);
        } else {
            key.append(text);
        }
        // "+" is a space.
        _lvUrlEncode::urlDecodeSb(key);
        _lvUrlEncode::urlDecodeSb(value);
        if (m_map->hashInsertString(key.getString(), value.getString())) continue;
        if (eq) {
            m_log.LogError("Failed to insert key with non-empty value");
            m_log.LogDataSb("key", key);
            m_log.LogDataSbN("value", value, 120);
        } else {
            m_log.LogError("Failed to insert key with empty value");
            m_log.LogDataSb("key", key);
        }
        return false;
    }
    return true;
}
