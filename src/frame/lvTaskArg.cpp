#include "frame/lvTaskArg.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/lvSecureData.h"
#include "frame/ClsBase.h"

_lvTaskArg::~_lvTaskArg() { clear(); }

_lvTaskArg* _lvTaskArg::createNewObject() { return new (std::nothrow) _lvTaskArg(); }

const char* _lvTaskArg::kindName(int kind) {
    static const char* const kNames[] = {"void", "int", "int64", "ulong", "bool", "string", "bytes", "object"};
    return kind >= kVoid && kind <= kObject ? kNames[kind] : "void";
}

void _lvTaskArg::replace(int kind, uint32_t value, uint32_t high, LumvekObject* owned) {
    LumvekObject* old = m_owned;
    m_owned = owned;
    m_kind = kind;
    m_value = value;
    m_high = high;
    LumvekObject::deleteObject(old);
}

void _lvTaskArg::setInt(int32_t v) { replace(kInt, static_cast<uint32_t>(v), 0, nullptr); }

void _lvTaskArg::setInt64(int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    replace(kInt64, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), nullptr);
}

void _lvTaskArg::setULong(uint32_t v) { replace(kULong, v, 0, nullptr); }
void _lvTaskArg::setBool(bool v) { replace(kBool, v ? 1 : 0, 0, nullptr); }
void _lvTaskArg::setString(XString* s) { replace(kString, s ? 1 : 0, 0, s); }
void _lvTaskArg::setBytes(DataBuffer* b) { replace(kBytes, b ? 1 : 0, 0, b); }
void _lvTaskArg::setObject(_clsBaseHolder* h) { replace(kObject, h ? 1 : 0, 0, h); }
void _lvTaskArg::setSecret(lvSecureString* s) { replace(kSecret, s ? 1 : 0, 0, s); }
void _lvTaskArg::clear() { replace(kVoid, 0, 0, nullptr); }

int64_t _lvTaskArg::int64Value() const { return static_cast<int64_t>((static_cast<uint64_t>(m_high) << 32) | m_value); }

XString* _lvTaskArg::string() const { return m_kind == kString ? static_cast<XString*>(m_owned) : nullptr; }

DataBuffer* _lvTaskArg::bytes() const { return m_kind == kBytes ? static_cast<DataBuffer*>(m_owned) : nullptr; }

ClsBase* _lvTaskArg::object() const {
    if (m_kind != kObject || !m_owned) return nullptr;
    return static_cast<_clsBaseHolder*>(m_owned)->getClsBasePtr();
}

lvSecureString* _lvTaskArg::secret() const {
    return m_kind == kSecret ? static_cast<lvSecureString*>(m_owned) : nullptr;
}

bool _lvTaskArg::nonZero() const {
    switch (m_kind) {
        case kInt:
        case kBool: return m_value != 0;
        case kString:
        case kBytes:
        case kObject: return m_owned != nullptr;
        default: return false;
    }
}
