#include "mail/DkimFields.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "text/ContentCoding.h"

namespace {

bool isWsp(char c) { return c == ' ' || c == '\t'; }
bool isFws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

}  // namespace

DkimHeader::DkimHeader(const char* data, size_t n) : m_data(data) {
    size_t headerEnd = n;
    if (n >= 2 && data[0] == '\r' && data[1] == '\n') {
        headerEnd = 0;
        m_bodyStart = 2;
    } else {
        for (size_t i = 0; i + 3 < n; ++i) {
            if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
                headerEnd = i + 2;
                m_bodyStart = i + 4;
                break;
            }
        }
    }
    size_t pos = 0;
    while (pos < headerEnd) {
        const char* lf = static_cast<const char*>(memchr(data + pos, '\n', headerEnd - pos));
        const size_t lineEnd = lf ? static_cast<size_t>(lf - data) + 1 : headerEnd;
        if (isWsp(data[pos]) && !m_fields.empty()) {
            m_fields.back().end = lineEnd;
        } else {
            Field f{std::string(), pos, lineEnd};
            size_t colon = pos;
            while (colon < lineEnd && data[colon] != ':' && data[colon] != '\r' && data[colon] != '\n') ++colon;
            size_t nameEnd = colon;
            while (nameEnd > pos && isWsp(data[nameEnd - 1])) --nameEnd;
            // A line without a colon names no field: it keeps an empty name.
            if (colon < lineEnd && data[colon] == ':')
                for (size_t i = pos; i < nameEnd; ++i) f.lowerName += lower(data[i]);
            m_fields.push_back(f);
        }
        pos = lineEnd;
    }
}

const DkimHeader::Field* DkimHeader::nth(const std::string& lowerName, int index) const {
    if (index < 0) return nullptr;
    int seen = 0;
    for (const Field& f : m_fields)
        if (f.lowerName == lowerName && seen++ == index) return &f;
    return nullptr;
}

size_t DkimHeader::count(const std::string& lowerName) const {
    size_t n = 0;
    for (const Field& f : m_fields) n += f.lowerName == lowerName;
    return n;
}

const DkimHeader::Field* DkimHeader::Picker::next(const std::string& lowerName) {
    size_t& used = m_used[lowerName];
    size_t skip = used;
    const std::vector<Field>& all = m_header.fields();
    for (size_t i = all.size(); i-- > 0;) {
        if (all[i].lowerName != lowerName) continue;
        if (skip-- == 0) {
            ++used;
            return &all[i];
        }
    }
    return nullptr;
}

bool DkimTags::parse(const char* text, size_t n) {
    m_tags.clear();
    size_t pos = 0;
    while (pos < n) {
        const char* semi = static_cast<const char*>(memchr(text + pos, ';', n - pos));
        const size_t end = semi ? static_cast<size_t>(semi - text) : n;
        size_t a = pos;
        while (a < end && isFws(text[a])) ++a;
        if (a == end) {
            // Only an empty last element (a trailing ';') is allowed.
            if (semi) return false;
            break;
        }
        const char* eq = static_cast<const char*>(memchr(text + a, '=', end - a));
        if (!eq) return false;
        size_t nameEnd = static_cast<size_t>(eq - text);
        while (nameEnd > a && isFws(text[nameEnd - 1])) --nameEnd;
        if (!isAlpha(text[a])) return false;
        std::string name;
        for (size_t i = a; i < nameEnd; ++i) {
            const char c = text[i];
            if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
            name += lower(c);
        }
        size_t vb = nameEnd + 1;
        while (vb < end && isFws(text[vb])) ++vb;
        size_t ve = end;
        while (ve > vb && isFws(text[ve - 1])) --ve;
        if (!m_tags.emplace(name, Tag{std::string(text + vb, ve - vb), vb, ve}).second) return false;
        pos = semi ? end + 1 : n;
    }
    return true;
}

const DkimTags::Tag* DkimTags::find(const char* name) const {
    const auto it = m_tags.find(name);
    return it == m_tags.end() ? nullptr : &it->second;
}

std::string DkimTags::get(const char* name) const {
    const Tag* t = find(name);
    return t ? t->value : std::string();
}

std::string dkimStripWhiteSpace(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!isFws(c)) out += c;
    return out;
}

void dkimTravellingForm(const DataBuffer& mime, DataBuffer& out) {
    const unsigned char* data = mime.getData2();
    const size_t n = mime.getSize();
    out.clear();
    for (size_t i = 0, run = 0; i <= n; ++i) {
        if (i < n && !(data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))) continue;
        out.append(data + run, static_cast<uint32_t>(i - run));
        if (i < n) out.append("\r", 1);
        run = i;
    }
    out.append("\r\n", 2);
}

bool dkimBase64Decode(const std::string& text, DataBuffer& out) {
    out.clear();
    if (text.empty()) return true;
    unsigned n = 0;
    bool ok = true;
    char* bytes = ContentCoding::decodeBase64_2(text.data(), static_cast<unsigned>(text.size()), &n, ok);
    const bool appended = ok && (!bytes || out.append(bytes, n));
    delete[] bytes;
    return appended;
}
