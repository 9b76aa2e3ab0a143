/*
 * Keeps a key text and a value text in two separately owned heap buffers, either of which may be
 * absent. Empty input leaves its buffer absent, the readers then answer "", and the buffer getters
 * fill the gap on demand. The array append at the end builds a pair through the same factory and
 * hands it to the list.
 */
#include "core/StringPair.h"

#include <new>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

namespace {

// A new buffer holding text, or null; an empty text makes no buffer.
StringBuffer* copyIfNonEmpty(const char* text) { return (text && *text) ? StringBuffer::createNewSB(text) : nullptr; }

}  // namespace

StringPair::StringPair(const char* key, const char* value)
    : m_key(copyIfNonEmpty(key)), m_value(copyIfNonEmpty(value)) {}

StringPair::~StringPair() {
    delete m_key;
    delete m_value;
    m_key = nullptr;
    m_value = nullptr;
}

StringPair* StringPair::createNewObject() { return new (std::nothrow) StringPair(); }

LumvekObject* StringPair::createNewObject2(const char* key, const char* value) {
    StringPair* pair = new (std::nothrow) StringPair(key, value);
    if (!pair) return nullptr;
    // A null buffer alone is no failure, since an empty text leaves one too. Only a non-empty
    // argument without its buffer shows that memory ran out.
    if ((key && *key && !pair->m_key) || (value && *value && !pair->m_value)) {
        delete pair;
        return nullptr;
    }
    return pair;
}

const char* StringPair::getKey() const { return m_key ? m_key->getString() : ""; }

const char* StringPair::getValue() const { return m_value ? m_value->getString() : ""; }

StringBuffer* StringPair::getKeyBuf() {
    if (!m_key) m_key = StringBuffer::createNewSB();
    return m_key;
}

StringBuffer* StringPair::getValueBuf() {
    if (!m_value) m_value = StringBuffer::createNewSB();
    return m_value;
}

bool StringPair::replaceValue(const char* text) {
    if (!m_value) {
        m_value = copyIfNonEmpty(text);
        return m_value != nullptr;
    }
    return m_value->setString(text);
}

bool StringPair::findInExtPtrArray(ExtPtrArray& pairs, const char* key, StringBuffer& out) {
    out.clear();
    for (int i = 0; i < pairs.getSize(); ++i) {
        StringPair* pair = static_cast<StringPair*>(pairs.elementAt(i));
        if (!pair) continue;
        // This getter creates an empty key buffer where none exists, so a search can allocate. A
        // null or empty key therefore matches a pair without a key.
        StringBuffer* k = pair->getKeyBuf();
        if (k && k->equals(key ? key : "")) return out.append(pair->getValue());
    }
    return false;
}

unsigned StringPair::heapUsage() const {
    unsigned n = 0;
    if (m_key) n += m_key->memoryUsage();
    if (m_value) n += m_value->memoryUsage();
    return n;
}

bool ExtPtrArray::appendStringPair(const char* name, const char* value) {
    LumvekObject* pair = StringPair::createNewObject2(name, value);
    if (!pair) return false;
    if (appendObject(pair)) return true;
    // The list did not take the pair, so it is still owned here.
    delete pair;
    return false;
}
