#include "crypt/JoseCommon.h"

#include <cctype>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "keys/KeyEncoding.h"
#include "core/LogBase.h"

namespace jose {

bool indexOk(int index, LogBase& log) {
    if (unsigned(index) <= kMaxIndex) return true;
    log.LogError("invalid index");
    log.LogDataLong("index", index);
    return false;
}

std::string str(const DataBuffer& d) {
    return d.getSize() ? std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()) : std::string();
}

DataBuffer bytes(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), uint32_t(s.size()));
    return d;
}

std::string b64url(const unsigned char* p, unsigned n) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    unsigned i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string b64url(const DataBuffer& d) { return b64url(d.getData2(), d.getSize()); }

bool unb64url(const std::string& text, DataBuffer& out) {
    out.clear();
    // A single leftover character cannot encode a byte.
    if (text.size() % 4 == 1) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    if (text.empty()) return true;
    StringBuffer sb;
    sb.appendN(text.data(), unsigned(text.size()));
    return keyenc::fromBase64Url(sb, out);
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lowerTrim(const std::string& s) {
    std::string t = trimmed(s);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

std::vector<std::string> splitDots(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = s.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

ClsPtr<ClsJsonObject> parseJson(const std::string& text, LogBase& log) {
    ClsPtr<ClsJsonObject> obj(ClsJsonObject::createNewCls());
    if (!obj) return nullptr;
    obj->put_EmitCompact(true);
    if (!obj->load(text.data(), unsigned(text.size()), log)) {
        log.LogError("Failed to parse JSON.");
        return nullptr;
    }
    return obj;
}

ClsPtr<ClsJsonObject> cloneJson(ClsJsonObject& obj) {
    ClsPtr<ClsJsonObject> copy(obj.Clone());
    if (copy) copy->put_EmitCompact(true);
    return copy;
}

bool emitCompact(ClsJsonObject& obj, std::string& out, LogBase& log) {
    const bool was = obj.get_EmitCompact();
    obj.put_EmitCompact(true);
    StringBuffer sb;
    const bool ok = obj.emitToSb(sb, log);
    obj.put_EmitCompact(was);
    if (!ok) {
        log.LogError("Failed to emit a JSON header.");
        return false;
    }
    out.assign(sb.getString(), sb.getSize());
    return true;
}

bool paramOf(ClsJsonObject* obj, const char* path, std::string& out, LogBase& log) {
    out.clear();
    if (!obj || !obj->hasMember(path, log)) return false;
    StringBuffer sb;
    if (!obj->sbOfPathUtf8(path, sb, log)) return false;
    out.assign(sb.getString(), sb.getSize());
    return true;
}

}  // namespace jose
