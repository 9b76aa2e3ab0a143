// What the JWE, JWS and JWT components share: index checks, base64url,
// sparse per-index lists, header JSON, the caller's algorithm allow-list,
// and owners for component objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "frame/ClsBase.h"

class ClsJsonObject;
class LogBase;
class StringBuffer;

namespace jose {

// Per-recipient and per-signature lists hold indexes 0 to 1000.
constexpr unsigned kMaxIndex = 1000;
// Decompressed JWE content never grows past this.
constexpr uint64_t kMaxInflated = 64u << 20;

// False, logging "invalid index", above 1000 (negative indexes too).
bool indexOk(int index, LogBase& log);

struct ClsRelease {
    void operator()(ClsBase* p) const {
        if (p) p->deleteSelf();
    }
};
template <class T>
using ClsPtr = std::unique_ptr<T, ClsRelease>;

// Entries by index; the size is the highest set index plus one.
template <class T>
class SparseList {
public:
    void set(unsigned i, T value) {
        if (m_items.size() <= i) m_items.resize(i + 1);
        m_items[i] = std::move(value);
        m_set.resize(m_items.size());
        m_set[i] = true;
    }
    bool has(unsigned i) const { return i < m_items.size() && m_set[i]; }
    T* get(unsigned i) { return has(i) ? &m_items[i] : nullptr; }
    const T* get(unsigned i) const { return has(i) ? &m_items[i] : nullptr; }
    unsigned size() const {
        unsigned n = unsigned(m_items.size());
        while (n && !m_set[n - 1]) --n;
        return n;
    }
    void clear() {
        m_items.clear();
        m_set.clear();
    }

private:
    std::vector<T> m_items;
    std::vector<bool> m_set;
};

using JsonList = SparseList<ClsPtr<ClsJsonObject>>;

// Stores a copy of a key component at an index (the SetPublicKey and
// SetPrivateKey members of the JOSE components); clone is its copy member.
template <class K>
bool storeKeyCopy(ClsBase& owner, SparseList<ClsPtr<K>>& list, int index, K& key, K* (K::*clone)(LogBase&),
                  const char* failure, LogBase& log) {
    if (!indexOk(index, log) || !owner.checkClsArg(&key, log)) return false;
    ClsPtr<K> copy((key.*clone)(log));
    if (!copy) {
        log.LogError(failure);
        return false;
    }
    list.set(unsigned(index), std::move(copy));
    return true;
}

// A byte string that wipes itself.
struct SecretBytes {
    SecretBytes() { data.setSecure(true); }
    SecretBytes(SecretBytes&& other) noexcept {
        data.setSecure(true);
        data.append(other.data);
        other.data.secureClear();
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        data.secureClear();
        data.append(other.data);
        other.data.secureClear();
        return *this;
    }
    DataBuffer data;
};

std::string str(const DataBuffer& d);
DataBuffer bytes(const std::string& s);
std::string b64url(const unsigned char* p, unsigned n);
std::string b64url(const DataBuffer& d);
inline std::string b64url(const std::string& s) {
    return b64url(reinterpret_cast<const unsigned char*>(s.data()), unsigned(s.size()));
}
// Strict unpadded base64url (RFC 4648 section 5); out is cleared first.
bool unb64url(const std::string& text, DataBuffer& out);
std::string trimmed(const std::string& s);
std::string lowerTrim(const std::string& s);
// Splits at every '.', keeping empty parts.
std::vector<std::string> splitDots(const std::string& s);

// A new JSON object parsed from text; null, logged, on failure.
ClsPtr<ClsJsonObject> parseJson(const std::string& text, LogBase& log);
// A clone of the caller's object, emitting compactly.
ClsPtr<ClsJsonObject> cloneJson(ClsJsonObject& obj);
// The compact emission.
bool emitCompact(ClsJsonObject& obj, std::string& out, LogBase& log);
// The text of a member at a JSON path; false when absent.
bool paramOf(ClsJsonObject* obj, const char* path, std::string& out, LogBase& log);

}  // namespace jose
