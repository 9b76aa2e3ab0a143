// The hashtable component: a map from text keys to text values over the
// library's string-keyed map, with integer conveniences, its key list and
// two text forms (XML through a string builder, URL query string). Other
// components read the map directly (the JSON substitution output, token
// requests); it exists only once a member has needed it.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"

class ClsStringBuilder;
class ClsStringTable;
class StringBuffer;
class XString;
class _lvHashMap;

class ClsHashtable : public ClsBase {
public:
    // Null when memory runs out.
    static ClsHashtable* createNewCls();
    ~ClsHashtable() override;

    // ---- Storing and reading (keys compare byte for byte) ----
    bool AddStr(XString& key, XString& value);
    bool AddInt(XString& key, int value);
    // out is cleared; false when the key is absent.
    bool LookupStr(XString& key, XString& out);
    // The value's leading decimal integer; 0 when absent.
    int LookupInt(XString& key);
    bool Contains(XString& key);
    bool ContainsIntKey(int key);
    bool Remove(XString& key);
    // Keeps the map and its capacity.
    void Clear();
    // 0 means 521 buckets, up to 100 means 101; every entry is dropped.
    bool ClearWithNewCapacity(int capacity);
    // Appends every key in iteration order; false without a map.
    bool GetKeys(ClsStringTable& table);

    // ---- Text forms ----
    bool ToXmlSb(ClsStringBuilder& sb);
    // Adds the entries of that form in sb's text (xml/ClsHashtableXml.cpp:
    // reading needs the XML parser); true also when the text does not parse.
    bool AddFromXmlSb(ClsStringBuilder& sb);
    // out is replaced.
    bool ToQueryString(XString& out);
    bool AddQueryParams(XString& query);

    // ---- For other components (UTF-8, under the lock) ----
    bool addStr(const char* key, const char* value);
    // out is cleared; false when the key is absent or there is no map.
    bool lookupStr(const char* key, StringBuffer& out);
    // The map, or null while no member has needed one.
    _lvHashMap* getMap() const { return m_map; }

private:
    ClsHashtable();

    // Makes the map with the current capacity when there is none.
    bool checkMap();

    int32_t m_capacity;
    _lvHashMap* m_map;
};
