#include "imap/ClsMessageSet.h"

#include <algorithm>
#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"

namespace {

// The widest range one item of the compact form may name.
constexpr uint32_t kMaxRange = 500000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}

// A decimal number of at most 32 bits; null when none starts at p.
const char* readNumber(const char* p, uint32_t& out) {
    if (*p < '0' || *p > '9') return nullptr;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + unsigned(*p++ - '0');
        if (v > 0xFFFFFFFFu) return nullptr;
    }
    out = uint32_t(v);
    return p;
}

}  // namespace

ClsMessageSet* ClsMessageSet::createNewCls() { return new (std::nothrow) ClsMessageSet(); }

ClsMessageSet::ClsMessageSet() { setClassNumber(kClassNumber); }

bool ClsMessageSet::ContainsId(uint32_t id) {
    CritSecExitor cs(this);
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

uint32_t ClsMessageSet::GetId(int index) {
    CritSecExitor cs(this);
    const bool valid = index >= 0 && size_t(index) < m_ids.size();
    put_LastMethodSuccess(valid);
    return valid ? m_ids[size_t(index)] : 0xFFFFFFFFu;
}

void ClsMessageSet::InsertId(uint32_t id) {
    CritSecExitor cs(this);
    if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) m_ids.push_back(id);
}

void ClsMessageSet::RemoveId(uint32_t id) {
    CritSecExitor cs(this);
    m_ids.erase(std::remove(m_ids.begin(), m_ids.end(), id), m_ids.end());
}

bool ClsMessageSet::FromCompactString(XString& text) {
    CritSecExitor cs(this);
    m_ids.clear();
    const char* p = skipBlanks(text.getUtf8());
    for (;;) {
        uint32_t first = 0;
        const char* q = readNumber(p, first);
        // Where no number starts the reading ends well; an overlong one
        // is an error.
        if (!q) return *p < '0' || *p > '9';
        p = skipBlanks(q);
        if (*p == ':') {
            uint32_t last = 0;
            // Blanks may stand before a colon, not after it.
            q = readNumber(p + 1, last);
            if (!q || last < first || last - first > kMaxRange) return false;
            for (uint64_t id = first; id <= last; ++id) m_ids.push_back(uint32_t(id));
            p = skipBlanks(q);
        } else {
            // A number followed by anything but a comma is not taken.
            if (*p != 0 && *p != ',') return false;
            m_ids.push_back(first);
        }
        if (*p == 0) return true;
        if (*p != ',') return false;
        p = skipBlanks(p + 1);
    }
}

bool ClsMessageSet::ToCommaSeparatedStr(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (i) sb.appendChar(',');
        sb.append(m_ids[i]);
    }
    out.setFromSbUtf8(sb);
    return true;
}

bool ClsMessageSet::ToCompactString(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    toCompactText(sb);
    // Callers write this text into FETCH commands: an empty set names the
    // largest id rather than nothing.
    if (sb.getSize() == 0) sb.append("4294967295");
    out.setFromSbUtf8(sb);
    return true;
}

void ClsMessageSet::appendCompact(const uint32_t* ids, size_t n, StringBuffer& out) {
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        // A range no longer than the reader takes back.
        while (j + 1 < n && j - i < kMaxRange && ids[j] != 0xFFFFFFFFu && ids[j + 1] == ids[j] + 1) ++j;
        if (out.getSize()) out.appendChar(',');
        out.append(ids[i]);
        if (j > i) {
            out.appendChar(':');
            out.append(ids[j]);
        }
        i = j + 1;
    }
}

void ClsMessageSet::toCompactText(StringBuffer& out) const {
    out.clear();
    appendCompact(m_ids.data(), m_ids.size(), out);
}

void ClsMessageSet::toCompactPieces(unsigned maxIds, std::vector<StringBuffer>& out) const {
    out.clear();
    if (maxIds == 0) maxIds = unsigned(std::min<size_t>(m_ids.size(), 0xFFFFFFFFu));
    for (size_t i = 0; i < m_ids.size(); i += maxIds) {
        out.emplace_back();
        appendCompact(m_ids.data() + i, std::min<size_t>(maxIds, m_ids.size() - i), out.back());
    }
}

void ClsMessageSet::replaceSet(const std::vector<uint32_t>& ids, bool hasUids) {
    CritSecExitor cs(this);
    m_ids = ids;
    m_hasUids = hasUids;
}

void ClsMessageSet::copyFrom(ClsMessageSet& other) {
    if (&other == this) return;
    std::vector<uint32_t> ids;
    bool hasUids;
    {
        CritSecExitor cs(&other);
        ids = other.m_ids;
        hasUids = other.m_hasUids;
    }
    replaceSet(ids, hasUids);
}

ClsMessageSet* ClsMessageSet::snapshot() {
    ClsMessageSet* copy = createNewCls();
    if (copy) copy->copyFrom(*this);
    return copy;
}
