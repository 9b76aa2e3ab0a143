/*
 * Copies and clears the PKCS #12 attributes of a key, and converts the "Key Attributes" block of a
 * PEM preamble to entries and back. The two classes share no state. What exportPem writes has the
 * shape that loadFromPreamble reads.
 */
#include "keys/KeyAttributes.h"

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"

void KeyBagAttributes::clear() {
    m_friendlyName.clear();
    m_localKeyId.clear();
    m_storageProvider.clear();
    m_other.clear();
}

bool KeyBagAttributes::copyFrom(const KeyBagAttributes& other) {
    // Copying onto itself has to stop here, since the clear below would wipe the source.
    if (this == &other) return true;
    clear();
    for (const DataBuffer& d : other.m_other) m_other.emplace_back(d);
    return m_friendlyName.append(other.m_friendlyName) && m_localKeyId.append(other.m_localKeyId) &&
           m_storageProvider.append(other.m_storageProvider) && m_other.size() == other.m_other.size();
}

bool KeyAttributeStore::loadFromPreamble(const StringBuffer& preamble, LogBase& log) {
    clear();
    ExtPtrArraySb lines;
    lines.setOwnsObjects(true);
    preamble.splitByLineEndings(lines, false, false);
    bool inside = false;
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line) continue;
        const bool indented = line->charAt(0) == ' ' || line->charAt(0) == '\t';
        StringBuffer t(*line);
        t.trim2();
        if (!indented) {
            // An unindented line either opens the block or ends it, so indented lines under
            // another heading, such as "Bag Attributes", are passed over.
            inside = t.beginsWith("Key Attributes");
            continue;
        }
        if (!inside || !t.containsChar(':')) continue;
        // Tested before the insert: 64 entries fit and the 65th makes the load fail, with the
        // first 64 still in the store.
        if (m_entries.size() >= kMaxEntries) {
            log.LogError("Too many key attributes.");
            return false;
        }
        Entry e;
        t.separate(':', e.name, e.value);
        e.name.trim2();
        e.value.trim2();
        m_entries.push_back(e);
    }
    return true;
}

bool KeyAttributeStore::exportPem(StringBuffer& out) const {
    if (m_entries.empty()) return true;
    bool ok = out.append("Key Attributes\n");
    // The indent is what marks a line as an entry on reading: name "Usage" with value "10" becomes
    // "    Usage: 10".
    for (const Entry& e : m_entries)
        ok = ok && out.append("    ") && out.append(e.name) && out.append(": ") && out.append(e.value) &&
             out.appendChar('\n');
    return ok;
}
