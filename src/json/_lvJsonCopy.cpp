/*
 * Copies the items of one container to the end of another, working through an explicit stack of
 * source and destination pairs. run takes the next item of the top frame: a primitive is appended
 * at once as text, while a nested container is first appended empty and then pushed, so it is
 * filled before its next sibling is reached. Frames point into both trees and own nothing. An item
 * that cannot be read or appended is skipped and the rest goes on.
 */
#include "json/_lvJsonCopy.h"

#include <new>

#include "core/StringBuffer.h"
#include "json/_lvJson.h"

namespace {

// One container whose items are being copied.
struct CopyFrame {
    _lvJsonBase* src;   // an object or an array value
    _lvJsonBase* dest;  // of the same kind
    int next;
    // Fixed when the frame is pushed, so items appended to src afterwards are not visited.
    int count;
};

class Copier {
public:
    explicit Copier(LogBase& log) : m_log(log), m_frames(nullptr), m_count(0), m_capacity(0) {}
    ~Copier() { delete[] m_frames; }
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    bool run(_lvJsonBase* src, _lvJsonBase* dest);

private:
    // Any node that is not an object must be an array value here, as the cast is not checked.
    static int itemCount(_lvJsonBase* node) {
        return node->m_kind == _lvJsonBase::kObject ? static_cast<_lvJsonObject*>(node)->getNumMembers()
                                                    : static_cast<_lvJsonValue*>(node)->getArraySize();
    }
    // count is taken before the copy's own container is made, so a
    // container copied into itself is copied as it was.
    bool push(_lvJsonBase* src, _lvJsonBase* dest, int count);
    void copyMember(_lvJsonMember* member, _lvJsonObject* dest);
    void copyElement(_lvJsonBase* element, _lvJsonValue* dest);
    // The text a primitive is copied with, and whether it is a string.
    static bool primitiveText(_lvJsonValue* value, StringBuffer& text, bool& isString);
    // The source container behind a value, if it is one.
    static _lvJsonBase* containerOf(_lvJsonBase* node);

    LogBase& m_log;
    CopyFrame* m_frames;
    int m_count;
    int m_capacity;
};

// Growing replaces the frame array (16, 32, 64 and so on), so a reference to a frame must not be
// used after this call.
bool Copier::push(_lvJsonBase* src, _lvJsonBase* dest, int count) {
    if (m_count == m_capacity) {
        const int capacity = m_capacity ? m_capacity * 2 : 16;
        CopyFrame* frames = new (std::nothrow) CopyFrame[capacity];
        if (!frames) return false;
        for (int i = 0; i < m_count; ++i) frames[i] = m_frames[i];
        delete[] m_frames;
        m_frames = frames;
        m_capacity = capacity;
    }
    m_frames[m_count++] = {src, dest, 0, count};
    return true;
}

// isString is set only once the text has been read, so callers may look at it only when this
// returns true.
bool Copier::primitiveText(_lvJsonValue* value, StringBuffer& text, bool& isString) {
    const int type = value->getType();
    if (!value->getValueUtf8(text)) return false;
    isString = type == JSON_TYPE_STRING;
    // Strings alone are escaped again; a number or literal must keep its text as it is.
    return !isString || text.jsonEscape();
}

// An object may be the node itself, as an array element can be, or be held by a value; an array is
// the value itself. Callers check for null.
_lvJsonBase* Copier::containerOf(_lvJsonBase* node) {
    if (node->m_kind == _lvJsonBase::kObject) return node;
    _lvJsonValue* value = static_cast<_lvJsonValue*>(node);
    if (value->m_valueKind == _lvJsonValue::kArray) return value;
    return value->heldObject();
}

void Copier::copyMember(_lvJsonMember* member, _lvJsonObject* dest) {
    _lvJsonValue* value = member->m_value;
    StringBuffer name;
    if (!value || !member->getNameUtf8(name, m_log) || !name.jsonEscape()) return;
    const int type = value->getType();
    if (type == JSON_TYPE_OBJECT || type == JSON_TYPE_ARRAY) {
        _lvJsonBase* src = containerOf(value);
        if (!src) return;
        // Must come before the insertion. Copying o = {"a":{}} into its own a finds 0 members
        // here, then appends a new a to that same object, giving {"a":{"a":{}}}. Counted
        // afterwards it would be 1, and each new a would be copied into itself without end.
        const int count = itemCount(src);
        const bool made =
            type == JSON_TYPE_OBJECT ? dest->insertObjectAt(-1, name, m_log) : dest->insertArrayAt(-1, name);
        if (!made) return;
        // The container was just appended, so it is the last member.
        _lvJsonBase* copy = dest->getBaseAt(dest->getNumMembers() - 1, false);
        if (copy) push(src, copy, count);
        return;
    }
    StringBuffer text;
    bool isString;
    if (primitiveText(value, text, isString)) dest->insertPrimitiveAt(-1, name, text, isString, m_log);
}

void Copier::copyElement(_lvJsonBase* element, _lvJsonValue* dest) {
    const int type = lvjson::elementType(element);
    if (type == JSON_TYPE_OBJECT || type == JSON_TYPE_ARRAY) {
        _lvJsonBase* src = containerOf(element);
        if (!src) return;
        // Taken before the append for the same reason as in copyMember: src may be dest itself.
        const int count = itemCount(src);
        const bool made =
            type == JSON_TYPE_OBJECT ? dest->addObjectAtArrayIndex(-1) : dest->addArrayAtArrayIndex(-1, m_log);
        if (!made) return;
        _lvJsonBase* copy = dest->elementAt(dest->getArraySize() - 1);
        if (copy) push(src, copy, count);
        return;
    }
    StringBuffer text;
    bool isString;
    // The kind is tested before the cast, since primitiveText works on value nodes only.
    if (element->m_kind == _lvJsonBase::kValue && primitiveText(static_cast<_lvJsonValue*>(element), text, isString))
        dest->addAtArrayIndex(-1, text, isString, m_log);
}

bool Copier::run(_lvJsonBase* src, _lvJsonBase* dest) {
    if (!push(src, dest, itemCount(src))) return true;
    while (m_count > 0) {
        CopyFrame& f = m_frames[m_count - 1];
        if (f.next >= f.count) {
            // This container is done; the frame below goes on with the item after it.
            --m_count;
            continue;
        }
        // The index and both pointers are taken out of the frame first, because the copy below may
        // push and move the array f refers to. Advancing now also means that a skipped item is not
        // tried again.
        const int i = f.next++;
        _lvJsonBase* from = f.src;
        _lvJsonBase* to = f.dest;
        if (from->m_kind == _lvJsonBase::kObject) {
            _lvJsonMember* member = static_cast<_lvJsonObject*>(from)->getMemberAt(i);
            if (member) copyMember(member, static_cast<_lvJsonObject*>(to));
        } else {
            _lvJsonBase* element = static_cast<_lvJsonValue*>(from)->elementAt(i);
            if (element) copyElement(element, static_cast<_lvJsonValue*>(to));
        }
    }
    return true;
}

}  // namespace

namespace lvjson {

bool copyMembers(_lvJsonObject& src, _lvJsonObject& dest, LogBase& log) {
    Copier copier(log);
    return copier.run(&src, &dest);
}

bool copyElements(_lvJsonValue& src, _lvJsonValue& dest, LogBase& log) {
    // run treats whatever is not an object as an array, so other kinds of value are turned away
    // here, with nothing copied and true returned.
    if (src.m_valueKind != _lvJsonValue::kArray || dest.m_valueKind != _lvJsonValue::kArray) return true;
    Copier copier(log);
    return copier.run(&src, &dest);
}

}  // namespace lvjson
