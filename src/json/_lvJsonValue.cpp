// Value nodes of the tree: texts, arrays and held objects.
#include <cstring>
#include <new>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "json/_lvJson.h"
#include "json/_lvJsonNodeText.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

// The literal a bare token stands for, decoding it only when it holds an
// escape.
int tokenType(const char* p, unsigned n) {
    // This buffer has to live until the function returns, because p is pointed into it once
    // something was decoded. A token without a backslash is compared where it lies and nothing is
    // copied.
    StringBuffer decoded;
    if (memchr(p, '\\', n)) {
        StringBuffer::jsonDecode(p, n, decoded);
        p = decoded.getString();
        n = decoded.getSize();
    }
    // The length is tested before memcmp, so no byte past n is read. The match is exact and
    // case-sensitive: true with n = 4 is a boolean, while True, 12.5 and an empty token all end up
    // as numbers, without being parsed.
    if ((n == 4 && memcmp(p, "true", 4) == 0) || (n == 5 && memcmp(p, "false", 5) == 0)) return JSON_TYPE_BOOL;
    if (n == 4 && memcmp(p, "null", 4) == 0) return JSON_TYPE_NULL;
    return JSON_TYPE_NUMBER;
}

}  // namespace

// A new value is an empty inline text, which owns nothing. With isString false that text is a bare
// token, whose type getType works out from its characters.
_lvJsonValue::_lvJsonValue(bool isString)
    : _lvJsonBase(kValue), m_valueKind(kInline), m_isString(isString ? 1 : 0), m_hasWeakPtr(0) {
    m_payload.m_inline[0] = '\0';
}

// A node that fails the kind check is left untouched, since its payload could not be interpreted
// reliably.
_lvJsonValue::~_lvJsonValue() {
    if (!checkMagic()) return;
    destroyChildren(this);
    freePayload();
}

// Guards the entry points that callers reach from outside: a wrong node is reported through Psdk
// and the method gives up before it reads m_payload.
bool _lvJsonValue::checkMagic() const {
    // The base destructor clears the kind, so a destroyed value fails here.
    if (m_kind == kValue) return true;
    Psdk::badObjectFound(nullptr);
    return false;
}

_lvJsonValue* _lvJsonValue::createNewObject(_lvJsonDoc* doc, bool isString) {
    return make<_lvJsonValue>(doc, isString);
}

// The caller gets either a finished array or null; a node that could not become an array is
// destroyed here and does not leak.
_lvJsonValue* _lvJsonValue::createNewArray(_lvJsonDoc* doc) {
    _lvJsonValue* value = createNewObject(doc, false);
    if (value && !value->makeEmptyArray()) {
        _lvJsonBase::destroy(value);
        return nullptr;
    }
    return value;
}

// Releases the payload according to m_valueKind. Only the payload and its kind change: m_isString
// and m_hasWeakPtr keep their values, so a setter has to write m_isString itself.
void _lvJsonValue::freeOwnedPayload() {
    _lvJsonArena* arena = lvjson::arenaOf(doc());
    if (m_valueKind == kArray || m_valueKind == kObjectValue) {
        // Detach the container first, so that its subtree goes without
        // recursion, as any node does.
        lvjson::NodeStack pending;
        lvjson::detachPayload(this, pending);
        while (!pending.empty()) {
            _lvJsonBase* next = pending.pop();
            // The children must be on the stack before their parent is destroyed, because
            // afterwards nothing would lead to them. Depth costs stack entries here, not call
            // frames.
            lvjson::detachChildren(next, pending);
            _lvJsonBase::destroy(next);
        }
    } else {
        lvjson::freeText(m_payload, m_valueKind, arena);
    }
    // This is the state the constructor sets, so releasing the payload a second time finds no
    // container or separate text to free.
    m_valueKind = kInline;
    m_payload.m_inline[0] = '\0';
}

// The old payload is released before the new text is stored, so text must not point into this
// value's own payload, and a failed store does not bring the old content back. Nothing is escaped
// here: getValueUtf8 decodes on reading, so the caller passes the text in its JSON-escaped form.
bool _lvJsonValue::setValueUtf8_p(const char* text, unsigned n, bool isString, LogBase&) {
    if (!checkMagic()) return false;
    freePayload();
    m_isString = isString ? 1 : 0;
    return lvjson::storeText(m_payload, m_valueKind, lvjson::arenaOf(doc()), text, n);
}

bool _lvJsonValue::setValueUtf8(const StringBuffer& text, bool isString, LogBase& log) {
    return setValueUtf8_p(text.getString(), text.getSize(), isString, log);
}

// Keeps only an offset and a length, no bytes, so the text they refer to has to stay in place for
// as long as this kind is set. The old payload goes first because releasing it still reads
// m_payload and resets it.
void _lvJsonValue::setValueLoc(uint32_t offset, uint32_t length, bool isString) {
    freePayload();
    m_payload.m_loc.m_offset = offset;
    m_payload.m_loc.m_length = length;
    m_valueKind = kLocation;
    m_isString = isString ? 1 : 0;
}

void _lvJsonValue::clearJsonValue() { freePayload(); }

// Returns true on every path. The old payload must be released while m_valueKind still describes
// it, and the new kind is set only once the array is initialised.
bool _lvJsonValue::makeEmptyArray() {
    freePayload();
    m_payload.m_array.init();
    m_valueKind = kArray;
    return true;
}

// If the object cannot be created, the previous content is already gone. The kind changes only
// after the object is in place, so a value marked as holding an object was given one.
bool _lvJsonValue::makeEmptyObject() {
    freePayload();
    _lvJsonObject* obj = _lvJsonObject::createNewObject(doc());
    if (!obj) return false;
    m_payload.m_object.set(obj);
    m_valueKind = kObjectValue;
    return true;
}

// On success p and n describe the stored bytes, still escaped, so a reader goes by n and not by a
// terminator. For arrays and held objects it returns false.
bool _lvJsonValue::textBytes(const char*& p, unsigned& n) const {
    return isText() && lvjson::readText(m_payload, m_valueKind, this, p, n);
}

// Text comes out decoded, while an array or held object comes out as JSON source.
bool _lvJsonValue::getValueUtf8(StringBuffer& out) const {
    if (!checkMagic()) return false;
    if (isText()) {
        const char* p;
        unsigned n;
        return textBytes(p, n) && StringBuffer::jsonDecode(p, n, out);
    }
    _lvJsonEmitParams params;
    if (m_valueKind == kArray) return emitJsonArray(m_payload.m_array, out, params);
    _lvJsonObject* obj = m_payload.m_object.get();
    return obj && obj->emitJsonObject(out, params);
}

// The container kinds are decided first, then the string flag, and only then the characters. The
// text true is a string when m_isString is set and a boolean when it is not; a token that cannot
// be read counts as a number.
int _lvJsonValue::getType() const {
    switch (m_valueKind) {
        case kArray: return JSON_TYPE_ARRAY;
        case kObjectValue: return JSON_TYPE_OBJECT;
        default: break;
    }
    if (m_isString) return JSON_TYPE_STRING;
    const char* p;
    unsigned n;
    if (!textBytes(p, n)) return JSON_TYPE_NUMBER;
    return tokenType(p, n);
}

int _lvJsonValue::getArraySize() const {
    if (!checkMagic()) return 0;
    return m_valueKind == kArray ? m_payload.m_array.size() : 0;
}

// An array's element list always exists (it is part of the value).
bool _lvJsonValue::ensureArray() { return checkMagic() && m_valueKind == kArray; }

// Takes ownership of node on every path: it is either in the array or destroyed, so a caller must
// not use or free it after a false result.
bool _lvJsonValue::addAt(int i, _lvJsonBase* node) {
    if (!node) return false;
    if (!ensureArray()) {
        _lvJsonBase::destroy(node);
        return false;
    }
    const bool ok = m_payload.m_array.insert(lvjson::arenaOf(doc()), i, node);
    if (!ok) _lvJsonBase::destroy(node);
    return ok;
}

// The array check comes before the allocation, and the text is stored before the insertion, so the
// array never receives a half-built element. After addAt there is nothing left to free, even if it
// fails.
bool _lvJsonValue::addAtArrayIndex(int i, const StringBuffer& text, bool isString, LogBase& log) {
    if (!checkMagic() || m_valueKind != kArray) return false;
    _lvJsonValue* element = createNewObject(doc(), isString);
    if (!element) return false;
    if (!element->setValueUtf8(text, isString, log)) {
        _lvJsonBase::destroy(element);
        return false;
    }
    return addAt(i, element);
}

bool _lvJsonValue::addObjectAtArrayIndex(int i) {
    if (!checkMagic() || m_valueKind != kArray) return false;
    _lvJsonObject* obj = _lvJsonObject::createNewObject(doc());
    return obj && addAt(i, obj);
}

bool _lvJsonValue::addArrayAtArrayIndex(int i, LogBase& log) {
    if (!ensureArray()) {
        log.LogError("ensureArray failed.");
        return false;
    }
    _lvJsonValue* element = createNewArray(doc());
    if (!element) {
        log.LogError("ensureArray failed..");
        return false;
    }
    if (!addAt(i, element)) {
        log.LogError("addAt failed.");
        return false;
    }
    return true;
}

_lvJsonBase* _lvJsonValue::elementAt(int i) const { return m_valueKind == kArray ? m_payload.m_array.at(i) : nullptr; }

// Works on value nodes only; an element that is itself an object node is refused. A nested array
// is a value node, so it is replaced by the text and its elements are released.
bool _lvJsonValue::setAtArrayIndex(int i, const StringBuffer& text, bool isString, LogBase& log) {
    if (!checkMagic()) return false;
    _lvJsonBase* element = elementAt(i);
    if (!element || element->m_kind != kValue) return false;
    return static_cast<_lvJsonValue*>(element)->setValueUtf8(text, isString, log);
}

// removeAt hands the element back, and with it the duty to destroy it.
bool _lvJsonValue::delAtArrayIndex(int i) {
    if (!checkMagic() || m_valueKind != kArray) return false;
    _lvJsonBase* element = m_payload.m_array.removeAt(lvjson::arenaOf(doc()), i);
    if (!element) return false;
    _lvJsonBase::destroy(element);
    return true;
}

bool _lvJsonValue::clearArray() {
    if (!checkMagic() || m_valueKind != kArray) return false;
    freePayload();
    return makeEmptyArray();
}

bool _lvJsonValue::swapArrayElements(int i, int j) {
    if (!checkMagic() || m_valueKind != kArray) return false;
    // Swapping an element with itself is answered without asking the array, so the size is not
    // consulted. Equal negative indexes go on to swap.
    if (i == j && i >= 0) return true;
    return m_payload.m_array.swap(i, j);
}

// An object can sit in an array in two ways: as an object node, which is what
// addObjectAtArrayIndex inserts, or inside a value node. The second cast relies on every element
// being one of these two kinds.
_lvWeakPtr* _lvJsonValue::getObjectAtArrayIndex(int i) {
    if (!checkMagic()) return nullptr;
    _lvJsonBase* element = elementAt(i);
    if (!element) return nullptr;
    if (element->m_kind == kObject) return static_cast<_lvJsonObject*>(element)->getWeakPtr();
    _lvJsonObject* held = static_cast<_lvJsonValue*>(element)->heldObject();
    return held ? held->getWeakPtr() : nullptr;
}

_lvWeakPtr* _lvJsonValue::getArrayAtArrayIndex(int i) {
    if (!checkMagic()) return nullptr;
    _lvJsonBase* element = elementAt(i);
    if (!element || element->m_kind != kValue) return nullptr;
    _lvJsonValue* value = static_cast<_lvJsonValue*>(element);
    return value->m_valueKind == kArray ? value->getWeakPtr() : nullptr;
}

bool _lvJsonValue::getStringAtArrayIndex(int i, StringBuffer& out) const {
    if (!checkMagic()) return false;
    return lvjson::nodeText(elementAt(i), out);
}

int _lvJsonValue::getTypeAt(int i) const {
    if (!checkMagic()) return JSON_TYPE_NONE;
    return lvjson::elementType(elementAt(i));
}

_lvWeakPtr* _lvJsonValue::getWeakPtr() { return lvjson::takeWeakPtr(this, doc(), m_hasWeakPtr); }

_lvWeakPtr* _lvJsonValue::getMyself() { return m_valueKind == kArray ? getWeakPtr() : nullptr; }

// Meant for a value already known to hold an object; anything else is logged as an internal error
// and gives null.
_lvWeakPtr* _lvJsonValue::getMyObject(LogBase& log) {
    _lvJsonObject* obj = heldObject();
    if (!obj) {
        log.LogError("Internal error: Expected to have a JSON_VAL_OBJECT.");
        return nullptr;
    }
    return obj->getWeakPtr();
}

_lvWeakPtr* _lvJsonValue::findObjectWithMember(const StringBuffer& name) {
    if (m_valueKind != kArray) return nullptr;
    return lvjson::findObjectWithMemberFrom(this, name);
}
