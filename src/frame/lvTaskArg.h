// One typed argument of an asynchronous call, or its result.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"

class ClsBase;
class DataBuffer;
class XString;
class _clsBaseHolder;
class lvSecureString;

class _lvTaskArg : public LumvekObject {
public:
    // The kinds, numbered as the task's ResultType names them.
    enum Kind { kVoid = 0, kInt = 1, kInt64 = 2, kULong = 3, kBool = 4, kString = 5, kBytes = 6, kObject = 7 };
    // A text argument kept encrypted: never a result, and a string to
    // whoever asks an argument's kind.
    static constexpr int kSecret = 8;

    _lvTaskArg() : m_value(0), m_high(0), m_kind(kVoid), m_owned(nullptr) {}
    ~_lvTaskArg() override;
    _lvTaskArg(const _lvTaskArg&) = delete;
    _lvTaskArg& operator=(const _lvTaskArg&) = delete;

    static _lvTaskArg* createNewObject();

    // "void", "int", "int64", "ulong", "bool", "string", "bytes" or "object".
    static const char* kindName(int kind);

    // Each replaces the kind and value, freeing an object held before. The
    // object forms adopt what they are given (which may be null).
    void setInt(int32_t v);
    void setInt64(int64_t v);
    void setULong(uint32_t v);
    void setBool(bool v);
    void setString(XString* s);
    void setBytes(DataBuffer* b);
    void setObject(_clsBaseHolder* h);
    void setSecret(lvSecureString* s);
    // Back to kind 0 with nothing held.
    void clear();

    int kind() const { return m_kind; }
    int32_t intValue() const { return static_cast<int32_t>(m_value); }
    uint32_t ulongValue() const { return m_value; }
    int64_t int64Value() const;
    bool boolValue() const { return m_value != 0; }
    // Null unless the kind is the one asked for and an object is held.
    XString* string() const;
    DataBuffer* bytes() const;
    ClsBase* object() const;
    lvSecureString* secret() const;
    // Whether the value word is non-zero; for the object kinds, whether an
    // object is held.
    bool nonZero() const;

private:
    void replace(int kind, uint32_t value, uint32_t high, LumvekObject* owned);

    uint32_t m_value;  // int, ulong, bool, or the low word of an int64
    uint32_t m_high;   // the high word of an int64
    int32_t m_kind;
    // The string, bytes, holder or secret of kinds 5, 6, 7 and 8.
    LumvekObject* m_owned;
};
