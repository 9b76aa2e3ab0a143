// A set of IMAP message ids (UIDs or sequence numbers, as HasUids says) in
// the order they were added, with its compact text form "1:3,5".
#pragma once

#include <cstdint>
#include <vector>

#include "frame/ClsBase.h"

class XString;

class ClsMessageSet : public ClsBase {
public:
    static constexpr int kClassNumber = 112;

    // Null when memory runs out.
    static ClsMessageSet* createNewCls();

    int get_Count() const { return int(m_ids.size()); }
    bool get_HasUids() const { return m_hasUids; }
    void put_HasUids(bool b) { m_hasUids = b; }
    bool ContainsId(uint32_t id);
    // 4294967295 for an index outside the set; LastMethodSuccess tells that
    // value from a real id.
    uint32_t GetId(int index);
    void InsertId(uint32_t id);
    void RemoveId(uint32_t id);
    bool FromCompactString(XString& text);
    bool ToCommaSeparatedStr(XString& out);
    bool ToCompactString(XString& out);

    const std::vector<uint32_t>& ids() const { return m_ids; }
    void replaceSet(const std::vector<uint32_t>& ids, bool hasUids);
    // The compact form (empty for an empty set), or pieces of it of at most
    // maxIds ids each (0: one piece).
    void toCompactText(StringBuffer& out) const;
    void toCompactPieces(unsigned maxIds, std::vector<StringBuffer>& out) const;
    // Copies the ids and the flag.
    void copyFrom(ClsMessageSet& other);
    // A new set with the same ids and flag (a task's own copy of the
    // caller's set); null when memory runs out.
    ClsMessageSet* snapshot();

private:
    ClsMessageSet();
    static void appendCompact(const uint32_t* ids, size_t n, StringBuffer& out);

    std::vector<uint32_t> m_ids;
    bool m_hasUids = true;
};
