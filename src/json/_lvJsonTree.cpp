// The document tree: the document, objects, members, their lists, weak
// pointers and destruction.
#include "json/_lvJson.h"

#include <cstring>
#include <new>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "json/_lvJsonNodeText.h"
#include "json/_lvJsonText.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

// Null is ignored, so callers may pass an empty member value or object pointer unchecked.
void pushOrDelete(lvjson::NodeStack& pending, _lvJsonBase* node) {
    // Without memory for the work list the node goes at once (recursing
    // only as deep as memory is short).
    if (node && !pending.push(node)) _lvJsonBase::destroy(node);
}

void moveAllTo(_lvJsonList& list, _lvJsonArena* arena, lvjson::NodeStack& pending) {
    _lvJsonBase** items = list.items();
    for (uint32_t i = 0, n = list.count(); i < n; ++i) pushOrDelete(pending, items[i]);
    // The slots go back after the last pointer has been read from them. The list is then empty, so
    // a second pass over the same owner finds nothing to destroy twice.
    list.freeSlots(arena);
}

}  // namespace

namespace lvjson {

// Empties a node and hands its children to pending without destroying the node itself. The object
// and member destructors reach this again through destroyChildren, so a node that has been
// detached once must have nothing left to give.
void detachChildren(_lvJsonBase* node, NodeStack& pending) {
    _lvJsonArena* arena = arenaOf(node->doc());
    switch (node->m_kind) {
        case _lvJsonBase::kObject: {
            _lvJsonObject* obj = static_cast<_lvJsonObject*>(node);
            releaseWeakPtr(obj, obj->doc(), obj->m_hasWeakPtr);
            moveAllTo(obj->m_members, arena, pending);
            break;
        }
        case _lvJsonBase::kMember: {
            _lvJsonMember* member = static_cast<_lvJsonMember*>(node);
            pushOrDelete(pending, member->m_value);
            // Destroying the member runs its destructor, which detaches again; a pointer left here
            // would be queued and destroyed a second time.
            member->m_value = nullptr;
            break;
        }
        case _lvJsonBase::kValue: {
            _lvJsonValue* value = static_cast<_lvJsonValue*>(node);
            // A value that fails the magic check keeps its payload, since its kind and pointers
            // cannot be relied on.
            if (!value->checkMagic()) return;
            releaseWeakPtr(value, value->doc(), value->m_hasWeakPtr);
            detachPayload(value, pending);
            break;
        }
        default: break;
    }
}

// Only arrays and held objects have child nodes; other payload kinds return early and stay as they
// are.
void detachPayload(_lvJsonValue* value, NodeStack& pending) {
    if (value->m_valueKind == _lvJsonValue::kArray)
        moveAllTo(value->m_payload.m_array, arenaOf(value->doc()), pending);
    else if (value->m_valueKind == _lvJsonValue::kObjectValue)
        pushOrDelete(pending, value->m_payload.m_object.get());
    else
        return;
    // The value becomes an empty inline text, so a repeated call takes the early return instead of
    // giving the same children away again.
    value->m_valueKind = _lvJsonValue::kInline;
    value->m_payload.m_inline[0] = '\0';
}

// The flag spares the arena a lookup for nodes that never gave out a weak pointer. It is cleared
// first, so a second call for the same node does nothing.
void releaseWeakPtr(void* node, _lvJsonDoc* doc, uint8_t& hasWeakPtr) {
    if (!hasWeakPtr) return;
    hasWeakPtr = 0;
    if (_lvJsonArena* arena = arenaOf(doc)) arena->releaseWeakPtr(node);
}

_lvWeakPtr* takeWeakPtr(void* node, _lvJsonDoc* doc, uint8_t& hasWeakPtr) {
    _lvJsonArena* arena = arenaOf(doc);
    _lvWeakPtr* weakPtr = arena ? arena->takeWeakPtr(node) : nullptr;
    // Set only when the arena really gave a pointer, since the flag decides whether releaseWeakPtr
    // has work to do at the node's end.
    if (weakPtr) hasWeakPtr = 1;
    return weakPtr;
}

int elementType(const _lvJsonBase* element) {
    if (!element) return JSON_TYPE_NONE;
    if (element->m_kind == _lvJsonBase::kObject) return JSON_TYPE_OBJECT;
    if (element->m_kind == _lvJsonBase::kValue) return static_cast<const _lvJsonValue*>(element)->getType();
    return JSON_TYPE_NONE;
}

// An array element can be an object node itself or a value that holds one; both lead to the same
// object here.
_lvJsonObject* elementObject(_lvJsonBase* element) {
    if (!element) return nullptr;
    if (element->m_kind == _lvJsonBase::kObject) return static_cast<_lvJsonObject*>(element);
    if (element->m_kind == _lvJsonBase::kValue) return static_cast<_lvJsonValue*>(element)->heldObject();
    return nullptr;
}

// An object is written out as JSON, while a value gives its own text. Members, documents and null
// yield false and leave out untouched.
bool nodeText(const _lvJsonBase* node, StringBuffer& out) {
    if (!node) return false;
    if (node->m_kind == _lvJsonBase::kObject) {
        _lvJsonEmitParams params;
        return const_cast<_lvJsonObject*>(static_cast<const _lvJsonObject*>(node))->emitJsonObject(out, params);
    }
    if (node->m_kind == _lvJsonBase::kValue) return static_cast<const _lvJsonValue*>(node)->getValueUtf8(out);
    return false;
}

}  // namespace lvjson

// ---- base ----

void _lvJsonBase::destroyChildren(_lvJsonBase* node) {
    // A work list replaces recursion, so deep nesting does not use up the call stack. Each node
    // hands over its children before it is destroyed, and its destructor then finds none. For
    // {"a":{"b":1}} the list yields member a, its value, the inner object, member b and its value,
    // one after another.
    lvjson::NodeStack pending;
    lvjson::detachChildren(node, pending);
    while (!pending.empty()) {
        _lvJsonBase* next = pending.pop();
        lvjson::detachChildren(next, pending);
        _lvJsonBase::destroy(next);
    }
}

void _lvJsonBase::destroy(_lvJsonBase* node) {
    if (!node) return;
    // The arena is read before the destructor runs, because the node cannot be asked for its
    // document afterwards.
    _lvJsonArena* arena = lvjson::arenaOf(node->doc());
    // The kind selects both the destructor and the size given back to the arena, so it must match
    // the type the node was made as.
    switch (node->m_kind) {
        case kObject: {
            _lvJsonObject* obj = static_cast<_lvJsonObject*>(node);
            obj->~_lvJsonObject();
            lvjson::release(arena, obj, sizeof(_lvJsonObject));
            break;
        }
        case kMember: {
            _lvJsonMember* member = static_cast<_lvJsonMember*>(node);
            member->~_lvJsonMember();
            lvjson::release(arena, member, sizeof(_lvJsonMember));
            break;
        }
        case kValue: {
            _lvJsonValue* value = static_cast<_lvJsonValue*>(node);
            // On a failed magic check the value is neither destructed nor released.
            if (!value->checkMagic()) return;
            value->~_lvJsonValue();
            lvjson::release(arena, value, sizeof(_lvJsonValue));
            break;
        }
        // Documents come from new rather than from an arena, hence delete.
        case kDocument: delete static_cast<_lvJsonDoc*>(node); break;
        default:
            // Destroyed already, or not a node: reported, left alone.
            Psdk::badObjectFound(nullptr);
            break;
    }
}

// ---- lists ----

bool _lvJsonList::reslot(_lvJsonArena* arena, uint32_t oldCapacity, uint32_t capacity, bool exact) {
    // The new block is obtained before anything changes, so on failure the list keeps its old
    // block and contents. capacity must be at least count(), as all pointers held are copied.
    _lvJsonBase** slots = static_cast<_lvJsonBase**>(lvjson::allocate(arena, capacity * sizeof(_lvJsonBase*)));
    if (!slots) return false;
    _lvJsonBase** old = items();
    const uint32_t n = count();
    if (n) memcpy(slots, old, n * sizeof(_lvJsonBase*));
    // The old size comes in as a parameter because removeAt lowers the count before calling, and
    // capacity() then no longer describes the old block.
    if (old) lvjson::release(arena, old, oldCapacity * sizeof(_lvJsonBase*));
    m_slots.set(slots);
    m_word = n | (exact ? kExact : 0);
    return true;
}

// An index that is negative or past the end appends. On false the list is unchanged and the node
// still belongs to the caller.
bool _lvJsonList::insert(_lvJsonArena* arena, int i, _lvJsonBase* node) {
    const uint32_t n = count();
    const uint32_t held = capacity();
    if (n == held) {
        // Grows to the next power of two above n, with 4 as the least: for n = 4, clz is 29 and 2
        // << 2 gives 8; an exact list of 5 also goes to 8.
        const uint32_t grown = n < 4 ? 4 : 2u << (31 - __builtin_clz(n));
        if (n >= 0x20000000 || !reslot(arena, held, grown, false)) return false;
    }
    _lvJsonBase** slots = items();
    if (i >= 0 && static_cast<uint32_t>(i) < n) {
        memmove(slots + i + 1, slots + i, (n - i) * sizeof(_lvJsonBase*));
        slots[i] = node;
    } else {
        slots[n] = node;
    }
    // The count shares m_word with the exact flag, so adding one raises the count and leaves the
    // flag alone.
    ++m_word;
    return true;
}

// Takes the node out without destroying it; the caller owns the result. An index out of range
// gives null.
_lvJsonBase* _lvJsonList::removeAt(_lvJsonArena* arena, int i) {
    const uint32_t n = count();
    if (i < 0 || static_cast<uint32_t>(i) >= n) return nullptr;
    // Must be read before the count drops, since capacity() is derived from the current state of
    // the list.
    const uint32_t held = capacity();
    _lvJsonBase** slots = items();
    _lvJsonBase* node = slots[i];
    memmove(slots + i, slots + i + 1, (n - i - 1) * sizeof(_lvJsonBase*));
    --m_word;
    // A shorter count can stand for fewer slots than the block has: the
    // rest moves to a block of the new size, so that none is lost. Without
    // memory for it the old block serves on, its tail unused.
    if (capacity() != held) {
        // The last node is leaving, so the block is released outright instead of being replaced by
        // one of no slots.
        if (n == 1) {
            lvjson::release(arena, slots, held * sizeof(_lvJsonBase*));
            init();
        } else {
            reslot(arena, held, n - 1, true);
        }
    }
    return node;
}

bool _lvJsonList::swap(int i, int j) {
    const uint32_t n = count();
    if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= n || static_cast<uint32_t>(j) >= n) return false;
    _lvJsonBase** slots = items();
    _lvJsonBase* t = slots[i];
    slots[i] = slots[j];
    slots[j] = t;
    return true;
}

// to is the place the node has afterwards, and a negative to means the last one. With A B C D,
// moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
bool _lvJsonList::move(int from, int to) {
    const uint32_t n = count();
    if (n == 0) return false;
    if (to < 0) to = static_cast<int>(n) - 1;
    if (from < 0 || static_cast<uint32_t>(from) >= n || static_cast<uint32_t>(to) >= n) return false;
    _lvJsonBase** slots = items();
    _lvJsonBase* node = slots[from];
    if (from < to)
        memmove(slots + from, slots + from + 1, (to - from) * sizeof(_lvJsonBase*));
    else if (from > to)
        memmove(slots + to + 1, slots + to, (from - to) * sizeof(_lvJsonBase*));
    slots[to] = node;
    return true;
}

// Adds a whole batch with one new block of exactly the size needed: 3 held and 5 added make 8
// slots. On false nothing was added and the nodes stay with the caller.
bool _lvJsonList::appendAll(_lvJsonArena* arena, _lvJsonBase* const* nodes, uint32_t n) {
    if (n == 0) return true;
    const uint32_t had = count();
    // The limit is written as a subtraction so that had + n cannot wrap before it is tested.
    if (n >= 0x20000000u - had || !reslot(arena, capacity(), had + n, true)) return false;
    memcpy(items() + had, nodes, n * sizeof(_lvJsonBase*));
    m_word += n;
    return true;
}

void _lvJsonList::freeSlots(_lvJsonArena* arena) {
    // The block's size comes from capacity(), so the release has to precede init().
    if (_lvJsonBase** slots = items()) lvjson::release(arena, slots, capacity() * sizeof(_lvJsonBase*));
    init();
}

// Only objects and values can be pointed to weakly; a member or document gives null.
_lvWeakPtr* _lvJsonBase::pBaseToWeakPtr(_lvJsonBase* node) {
    if (!node) return nullptr;
    if (node->m_kind == kObject) return static_cast<_lvJsonObject*>(node)->getWeakPtr();
    if (node->m_kind == kValue) return static_cast<_lvJsonValue*>(node)->getWeakPtr();
    return nullptr;
}

const char* _lvJsonBase::getValueType(int typeCode) {
    switch (typeCode) {
        case JSON_TYPE_STRING: return "string";
        case JSON_TYPE_NUMBER: return "number";
        case JSON_TYPE_OBJECT: return "object";
        case JSON_TYPE_ARRAY: return "array";
        case JSON_TYPE_BOOL: return "bool";
        case JSON_TYPE_NULL: return "null";
        default: return "unknown";
    }
}

// ---- document ----

_lvJsonDoc* _lvJsonDoc::createNewObject() { return new (std::nothrow) _lvJsonDoc(); }

_lvJsonDoc::~_lvJsonDoc() { deleteRoot(); }

void _lvJsonDoc::deleteRoot() {
    // Every node in the arena belongs to the tree: all of it goes at once.
    m_root = nullptr;
    // The nodes are not walked or passed to destroy one by one, so the cost of tearing down does
    // not include a traversal of the tree. Node pointers held elsewhere are invalid afterwards.
    m_arena.dropAll();
}

bool _lvJsonDoc::initEmpty() {
    // The tree goes before the source bytes, because names stored as an offset and length refer to
    // m_data.
    deleteRoot();
    m_data.clearWithDeallocate();
    m_root = _lvJsonObject::createNewObject(this);
    return m_root != nullptr;
}

bool _lvJsonDoc::locBytes(const _lvJsonLoc& loc, const char*& p, unsigned& n) const {
    const uint32_t size = m_data.getSize();
    // Compared without adding, as offset plus length could wrap: offset 2 with length 0xFFFFFFFF
    // would sum to 1. With size 12 and offset 10, a length of 2 passes and 3 is refused.
    if (loc.m_offset > size || loc.m_length > size - loc.m_offset) return false;
    // The pointer leads into m_data itself and is good only until that buffer changes.
    p = reinterpret_cast<const char*>(m_data.getData2()) + loc.m_offset;
    n = loc.m_length;
    return true;
}

bool _lvJsonDoc::getStringEncoded(const _lvJsonLoc& loc, StringBuffer& out) const {
    const char* p;
    unsigned n;
    return locBytes(loc, p, n) && out.appendN(p, n);
}

bool _lvJsonDoc::getStringDecoded(const _lvJsonLoc& loc, StringBuffer& out) const {
    const char* p;
    unsigned n;
    return locBytes(loc, p, n) && StringBuffer::jsonDecode(p, n, out);
}

// ---- object ----

_lvJsonObject* _lvJsonObject::createNewObject(_lvJsonDoc* doc) { return make<_lvJsonObject>(doc); }

// When destroy is reached from the work list, the members are already gone and this finds an empty
// list; an object destroyed directly gives them up here.
_lvJsonObject::~_lvJsonObject() { destroyChildren(this); }

int _lvJsonObject::getNumMembers() const { return m_members.size(); }

_lvJsonMember* _lvJsonObject::getMemberAt(int i) const { return static_cast<_lvJsonMember*>(m_members.at(i)); }

_lvJsonValue* _lvJsonObject::getValueAt(int i) const {
    _lvJsonMember* member = getMemberAt(i);
    return member ? member->m_value : nullptr;
}

_lvJsonBase* _lvJsonObject::getBaseAt(int i, bool wantValue) const {
    _lvJsonValue* value = getValueAt(i);
    if (!value) return nullptr;
    // A held object is unwrapped unless the caller wants the value around it. Arrays have no node
    // of their own, so for them the value is returned either way.
    if (!wantValue && value->m_valueKind == _lvJsonValue::kObjectValue) return value->m_payload.m_object.get();
    return value;
}

_lvJsonObject* _lvJsonObject::getJsonObjectAt(int i) const {
    _lvJsonValue* value = getValueAt(i);
    return value ? value->heldObject() : nullptr;
}

_lvWeakPtr* _lvJsonObject::getObjectAt(int i) {
    // A negative index means the last member.
    if (i < 0) i = getNumMembers() - 1;
    _lvJsonObject* obj = getJsonObjectAt(i);
    return obj ? obj->getWeakPtr() : nullptr;
}

_lvWeakPtr* _lvJsonObject::getArrayAt(int i) {
    if (i < 0) i = getNumMembers() - 1;
    _lvJsonValue* value = getValueAt(i);
    // The weak pointer refers to the value, since the value is what holds the array's list.
    return value && value->m_valueKind == _lvJsonValue::kArray ? value->getWeakPtr() : nullptr;
}

_lvWeakPtr* _lvJsonObject::getWeakPtr() { return lvjson::takeWeakPtr(this, doc(), m_hasWeakPtr); }

_lvWeakPtr* _lvJsonObject::getRootObject() {
    _lvJsonObject* root = doc()->m_root;
    return root ? root->getWeakPtr() : nullptr;
}

// Compares with the name as stored, escapes included, so a member stored as a\/b is not found
// under a/b. Among duplicate names the lowest index wins.
int _lvJsonObject::getIndexOfN(const char* name, unsigned n) const {
    const int count = getNumMembers();
    for (int i = 0; i < count; ++i) {
        const _lvJsonMember* member = getMemberAt(i);
        if (member && member->nameEqualsN(name, n)) return i;
    }
    return -1;
}

int _lvJsonObject::getIndexOf(const StringBuffer& name) const { return getIndexOfN(name.getString(), name.getSize()); }

bool _lvJsonObject::getNameAt(int i, StringBuffer& out, LogBase& log) const {
    const _lvJsonMember* member = getMemberAt(i);
    return member && member->getNameUtf8(out, log);
}

bool _lvJsonObject::getStringAt(int i, StringBuffer& out) const {
    const _lvJsonValue* value = getValueAt(i);
    return value && value->getValueUtf8(out);
}

int _lvJsonObject::getTypeAt(int i, LogBase&) const {
    const _lvJsonValue* value = getValueAt(i);
    return value ? value->getType() : JSON_TYPE_NONE;
}

bool _lvJsonObject::getMemberValue(const char* name, StringBuffer& out, LogBase&) const {
    if (!name || !m_hasMembers) return false;
    const unsigned nameLen = static_cast<unsigned>(strlen(name));
    StringBuffer decoded;
    const int count = getNumMembers();
    for (int i = 0; i < count; ++i) {
        const _lvJsonMember* member = getMemberAt(i);
        const char* p;
        unsigned n;
        if (!member || !member->nameBytes(p, n)) continue;
        // Only a name with a backslash can differ from its decoded form, so the others are
        // compared in place without a copy.
        if (memchr(p, '\\', n)) {
            // One buffer serves all names and must be emptied before each use, or the previous
            // name would remain in front.
            decoded.clear();
            StringBuffer::jsonDecode(p, n, decoded);
            p = decoded.getString();
            n = decoded.getSize();
        }
        // The first match decides the result: if its value cannot be read, later members of the
        // same name are not tried.
        if (lvjson::bytesEqual(p, n, name, nameLen)) return member->getValueUtf8(out);
    }
    return false;
}

bool _lvJsonObject::checkCreateMembersArray() {
    m_hasMembers = true;
    return true;
}

bool _lvJsonObject::clearAndRecreateMembers() {
    lvjson::NodeStack pending;
    // Only the members go. The object's own weak pointer is kept, unlike in detachChildren, so
    // those who hold it still reach this object.
    moveAllTo(m_members, lvjson::arenaOf(doc()), pending);
    while (!pending.empty()) _lvJsonBase::destroy(pending.pop());
    m_hasMembers = true;
    return true;
}

// Takes ownership of the member whatever the outcome: on failure it is destroyed here, so callers
// must not touch or destroy it again. An index outside the present members appends.
bool _lvJsonObject::insertMember(int i, _lvJsonMember* member, LogBase* log) {
    if (!member) return false;
    const int count = getNumMembers();
    m_hasMembers = true;
    // Chosen from the count before the insertion; the number of full stops tells a negative index
    // from one past the end.
    const char* failure = i < 0        ? "Failed to append member object."
                          : i >= count ? "Failed to append member object.."
                                       : "Failed to insert member object.";
    const bool ok = m_members.insert(lvjson::arenaOf(doc()), i, member);
    if (!ok) {
        if (log) log->LogError(failure);
        _lvJsonBase::destroy(member);
    }
    return ok;
}

bool _lvJsonObject::insertPrimitiveAt(int i, const StringBuffer& name, const StringBuffer& text, bool isString,
                                      LogBase& log) {
    // The member is complete with name and value before it is inserted, so a failure while
    // building leaves the list as it was.
    _lvJsonMember* member = _lvJsonMember::newPrimitiveMember(doc(), name, text, isString, log);
    return member && insertMember(i, member, nullptr);
}

bool _lvJsonObject::insertArrayAt(int i, const StringBuffer& name) {
    _lvJsonMember* member = _lvJsonMember::newArrayMember(doc(), name);
    return member && insertMember(i, member, nullptr);
}

bool _lvJsonObject::insertObjectAt(int i, const StringBuffer& name, LogBase& log) {
    // Marks the member list as present even if making the new member fails below.
    checkCreateMembersArray();
    _lvJsonMember* member = _lvJsonMember::newObjectMember(doc(), name, log);
    if (!member) {
        log.LogError("newObjectMember failed.");
        return false;
    }
    if (!insertMember(i, member, nullptr)) {
        log.LogError("insertMember failed.");
        return false;
    }
    return true;
}

bool _lvJsonObject::removeMemberAt(int i) {
    // removeAt gives null for an index out of range and destroy ignores null, so such a call
    // changes nothing.
    _lvJsonBase::destroy(m_members.removeAt(lvjson::arenaOf(doc()), i));
    return true;
}

bool _lvJsonObject::moveMember(int from, int to) {
    const int count = getNumMembers();
    if (count == 0) return false;
    // A negative to is let through, since the list takes it as the last place; a negative from is
    // refused.
    if (from < 0 || from >= count || to >= count) return false;
    if (from == to) return true;
    return m_members.move(from, to);
}

bool _lvJsonObject::swap(int i, int j) {
    if (i == j && i >= 0) return true;
    return m_members.swap(i, j);
}

void _lvJsonObject::logMembers(LogBase& log) const {
    LogContextExitor ctx(log, "logMembers");
    if (!m_hasMembers) {
        log.LogInfo("No members.");
        return;
    }
    const int count = getNumMembers();
    StringBuffer name;
    for (int i = 0; i < count; ++i) {
        name.clear();
        if (getNameAt(i, name, log)) log.LogData("name", name.getString());
    }
}

// Depth-first, an object before its descendants, without recursion.
_lvWeakPtr* lvjson::findObjectWithMemberFrom(_lvJsonBase* start, const StringBuffer& name) {
    NodeStack pending;
    pending.push(start);
    while (!pending.empty()) {
        _lvJsonBase* node = pending.pop();
        if (node->m_kind == _lvJsonBase::kObject) {
            _lvJsonObject* obj = static_cast<_lvJsonObject*>(node);
            // The test uses the stored form of the name, as getIndexOf does.
            if (obj->getIndexOf(name) >= 0) return obj->getWeakPtr();
            // Pushed from last to first, because the stack returns the latest push first; the
            // first member is thus searched before its later siblings.
            for (int i = obj->getNumMembers() - 1; i >= 0; --i) {
                _lvJsonValue* value = obj->getValueAt(i);
                if (!value) continue;
                if (value->m_valueKind == _lvJsonValue::kObjectValue)
                    pending.push(value->m_payload.m_object.get());
                else if (value->m_valueKind == _lvJsonValue::kArray)
                    pending.push(value);
            }
        } else if (node->m_kind == _lvJsonBase::kValue) {
            _lvJsonValue* array = static_cast<_lvJsonValue*>(node);
            for (int i = array->getArraySize() - 1; i >= 0; --i) {
                _lvJsonBase* element = array->elementAt(i);
                if (!element) continue;
                if (element->m_kind == _lvJsonBase::kObject) {
                    pending.push(element);
                } else if (element->m_kind == _lvJsonBase::kValue) {
                    _lvJsonValue* v = static_cast<_lvJsonValue*>(element);
                    // An element value may be a nested array or a wrapper around an object. Plain
                    // values are not pushed, as nothing can be found below them.
                    if (v->m_valueKind == _lvJsonValue::kArray)
                        pending.push(v);
                    else if (v->m_valueKind == _lvJsonValue::kObjectValue)
                        pending.push(v->m_payload.m_object.get());
                }
            }
        }
    }
    return nullptr;
}

_lvWeakPtr* _lvJsonObject::findObjectWithMember(const StringBuffer& name) {
    return lvjson::findObjectWithMemberFrom(this, name);
}

// ---- member ----

_lvJsonMember::_lvJsonMember() : _lvJsonBase(kMember), m_nameKind(kInline), m_value(nullptr) {
    // Sets a defined, empty name, because setting a name first frees the one before it.
    m_name.m_inline[0] = '\0';
}

_lvJsonMember::~_lvJsonMember() {
    destroyChildren(this);
    freeName();
}

void _lvJsonMember::freeName() { lvjson::freeText(m_name, m_nameKind, lvjson::arenaOf(doc())); }

_lvJsonMember* _lvJsonMember::createNewObject(_lvJsonDoc* doc) { return make<_lvJsonMember>(doc); }

_lvJsonMember* _lvJsonMember::newPrimitiveMember(_lvJsonDoc* doc, const StringBuffer& name, const StringBuffer& text,
                                                 bool isString, LogBase& log) {
    _lvJsonMember* member = createNewObject(doc);
    if (!member) return nullptr;
    // No value is made when the name cannot be stored; both failures end in the same cleanup.
    _lvJsonValue* value = member->setNameUtf8(name) ? _lvJsonValue::createNewObject(doc, isString) : nullptr;
    if (!value) {
        _lvJsonBase::destroy(member);
        return nullptr;
    }
    // Attached before the text is set, so that destroying the member on failure takes the value
    // with it.
    member->m_value = value;
    if (!value->setValueUtf8(text, isString, log)) {
        _lvJsonBase::destroy(member);
        return nullptr;
    }
    return member;
}

_lvJsonMember* _lvJsonMember::newArrayMember(_lvJsonDoc* doc, const StringBuffer& name) {
    _lvJsonMember* member = createNewObject(doc);
    if (!member) return nullptr;
    // The new value is assigned inside the test. If either step fails, m_value is null and
    // destroying the member is enough.
    if (!member->setNameUtf8(name) || !(member->m_value = _lvJsonValue::createNewArray(doc))) {
        _lvJsonBase::destroy(member);
        return nullptr;
    }
    return member;
}

_lvJsonMember* _lvJsonMember::newObjectMember(_lvJsonDoc* doc, const StringBuffer& name, LogBase& log) {
    _lvJsonMember* member = createNewObject(doc);
    if (!member) return nullptr;
    // The steps run in order and stop at the first failure; the number in the message says which
    // one: 1 the name, 2 the value, 3 the empty object inside it.
    const char* failure = nullptr;
    if (!member->setNameUtf8(name)) {
        failure = "newObjectMember failure (1)";
    } else if (!(member->m_value = _lvJsonValue::createNewObject(doc, false))) {
        failure = "newObjectMember failure (2)";
    } else if (!member->m_value->makeEmptyObject()) {
        failure = "newObjectMember failure (3)";
    }
    if (failure) {
        log.LogError(failure);
        _lvJsonBase::destroy(member);
        return nullptr;
    }
    return member;
}

bool _lvJsonMember::setNameUtf8_p(const char* name, unsigned n) {
    // The old name is given up before the new one is stored, so name must not point into this
    // member's own text, and a failed store does not bring the old name back.
    freeName();
    return lvjson::storeText(m_name, m_nameKind, lvjson::arenaOf(doc()), name, n);
}

bool _lvJsonMember::setNameUtf8(const StringBuffer& name) { return setNameUtf8_p(name.getString(), name.getSize()); }

// Copies no bytes: the name stays in the document's source text, which must keep that range
// unchanged while the member uses it. The range is not checked here.
void _lvJsonMember::setNameLoc(uint32_t offset, uint32_t length) {
    freeName();
    m_name.m_loc.m_offset = offset;
    m_name.m_loc.m_length = length;
    m_nameKind = kLocation;
}

bool _lvJsonMember::nameBytes(const char*& p, unsigned& n) const {
    return lvjson::readText(m_name, m_nameKind, this, p, n);
}

bool _lvJsonMember::nameEqualsN(const char* name, unsigned n) const {
    const char* p;
    unsigned len;
    return nameBytes(p, len) && lvjson::bytesEqual(p, len, name, n);
}

bool _lvJsonMember::nameEquals(const StringBuffer& name) const { return nameEqualsN(name.getString(), name.getSize()); }

// Decodes the escapes of the stored name, whereas nameBytes and emitNameUtf8 work with the stored
// form.
bool _lvJsonMember::getNameUtf8(StringBuffer& out, LogBase&) const {
    const char* p;
    unsigned n;
    return nameBytes(p, n) && StringBuffer::jsonDecode(p, n, out);
}

bool _lvJsonMember::emitNameUtf8(bool quoted, StringBuffer& out) const {
    const char* p;
    unsigned n;
    if (!nameBytes(p, n)) return false;
    // Without quotes the stored bytes go out as they are, with no escaping of control bytes; the
    // quoted form below does that.
    if (!quoted) return out.appendN(p, n);
    return out.appendChar('"') && lvjson::appendEmittedStringContent(p, n, out) && out.appendChar('"');
}

bool _lvJsonMember::getValueUtf8(StringBuffer& out) const { return m_value && m_value->getValueUtf8(out); }

// Takes ownership of v and destroys the value held before, so v must not be that same value. Null
// leaves the member without a value, a state that getValueUtf8 answers with false.
void _lvJsonMember::setValue(_lvJsonValue* v) {
    _lvJsonBase::destroy(m_value);
    m_value = v;
}
