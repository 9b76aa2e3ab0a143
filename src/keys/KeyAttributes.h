// Attributes that travel with a key: the PKCS#12 bag attributes (friendly
// name, local key id and the others, kept as DER) and the "Key Attributes"
// lines that openssl writes in front of a PEM key.
#pragma once

#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class KeyBagAttributes {
public:
    StringBuffer m_friendlyName;  // UTF-8
    DataBuffer m_localKeyId;
    StringBuffer m_storageProvider;  // UTF-8, the Windows CSP name
    // Every other attribute: the DER of its SEQUENCE { OID, SET }.
    std::vector<DataBuffer> m_other;

    bool isEmpty() const {
        return m_friendlyName.getSize() == 0 && m_localKeyId.empty() && m_storageProvider.getSize() == 0 &&
               m_other.empty();
    }
    void clear();
    bool copyFrom(const KeyBagAttributes& other);
};

class KeyAttributeStore {
public:
    static constexpr unsigned kMaxEntries = 64;

    struct Entry {
        StringBuffer name;
        StringBuffer value;
    };
    std::vector<Entry> m_entries;

    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.empty(); }
    // Reads the indented "name: value" lines that follow a "Key Attributes"
    // line of a PEM preamble ("<No Attributes>" gives none). True with an
    // empty store when the text has no such line.
    bool loadFromPreamble(const StringBuffer& preamble, LogBase& log);
    // "Key Attributes" and the entries as indented lines; nothing when
    // empty.
    bool exportPem(StringBuffer& out) const;
};
