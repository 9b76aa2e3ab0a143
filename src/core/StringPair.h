// One name and one value: the element of ordered parameter lists and of the
// attribute lists the XML writers take.
#pragma once

#include "core/LumvekObject.h"

class ExtPtrArray;
class StringBuffer;

class StringPair : public LumvekObject {
public:
    StringPair() : m_key(nullptr), m_value(nullptr) {}
    // Copies each text only when it is non-empty.
    StringPair(const char* key, const char* value);
    ~StringPair() override;
    StringPair(const StringPair&) = delete;
    StringPair& operator=(const StringPair&) = delete;

    static StringPair* createNewObject();
    // Null when memory runs out (also when a non-empty text cannot be copied).
    static LumvekObject* createNewObject2(const char* key, const char* value);

    // "" when absent.
    const char* getKey() const;
    const char* getValue() const;
    // The buffer, created empty when absent; null only when that fails.
    StringBuffer* getKeyBuf();
    StringBuffer* getValueBuf();
    // Sets the value; an absent value is created only for a non-empty text
    // (otherwise false and no change).
    bool replaceValue(const char* text);

    // Clears out, then appends the value of the first pair in the array whose
    // key equals key exactly; false when none does.
    static bool findInExtPtrArray(ExtPtrArray& pairs, const char* key, StringBuffer& out);

    unsigned heapUsage() const override;

private:
    StringBuffer* m_key;
    StringBuffer* m_value;
};
