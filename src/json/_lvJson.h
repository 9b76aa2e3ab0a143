// The JSON document tree: a document owns one root object, an object its
// members in document order, a member its name and one value, and a value is
// a text (a JSON string or a bare token), an array of elements or an object.
//
// Texts are held in their stored form, the bytes that stand in JSON text
// (escapes included), and are decoded only when a reader asks. A whole-
// document parse makes no copies: names and texts are locations into the
// document's retained text. Shorter texts than 12 bytes live inside their
// node; longer ones are heap copies.
//
// Handles never hold node pointers: objects and values hand out references on
// a weak pointer that the node empties when it is destroyed. Nothing in the
// tree recurses once per nesting level, so arbitrarily deep trees are
// destroyed, emitted, searched and copied without stack growth.
//
// Nodes, lists and long texts live in the document's arena: a whole tree is
// dropped at once, emptying its weak pointers, without visiting its nodes.
// A node finds its document through the arena unit it sits in.
//
// No lock of its own: the components serialise access (see ClsJsonObject).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "json/_lvJsonArena.h"

class LogBase;
class StringBuffer;
class _lvHashMap;
class _lvJsonBase;
class _lvWeakPtr;
class _lvJsonDoc;
class _lvJsonObject;
class _lvJsonMember;
class _lvJsonValue;

// JSON type codes.
enum {
    JSON_TYPE_NONE = -1,
    JSON_TYPE_STRING = 1,
    JSON_TYPE_NUMBER = 2,
    JSON_TYPE_OBJECT = 3,
    JSON_TYPE_ARRAY = 4,
    JSON_TYPE_BOOL = 5,
    JSON_TYPE_NULL = 6
};

// A text inside the retained text of the node's document.
struct _lvJsonLoc {
    uint32_t m_offset;
    uint32_t m_length;
};

// A pointer kept as bytes: the fields around it then pack on four-byte
// boundaries, and a node fits in three words instead of four.
template <class T>
struct _lvJsonPtr {
    unsigned char m_bytes[sizeof(T*)];

    T* get() const {
        T* p;
        memcpy(&p, m_bytes, sizeof p);
        return p;
    }
    void set(T* p) { memcpy(m_bytes, &p, sizeof p); }
};

// The layout and substitution settings of one emit.
struct _lvJsonEmitParams {
    _lvJsonEmitParams();

    bool m_compact;      // one line, no space after the colon
    bool m_crlf;         // indented layout: CR LF line ends, else LF
    int32_t m_indent;    // current nesting level
    bool m_substitute;   // replace {$name} variables in string values
    bool m_omitEmpty;    // leave out members whose value came out empty
    _lvHashMap* m_vars;  // not owned; substitution needs it
};

// The child nodes of an object or array, in order, in the arena of their
// document. It owns no nodes itself: its owner destroys them.
//
// The capacity is not stored: it is the count rounded up to a power of two
// (four at least), or the count itself for a list made at its exact size,
// which a flag in the count word records. Slot blocks hold at least that
// many slots, so a block goes back to the arena under a size it has.
struct _lvJsonList {
    _lvJsonPtr<_lvJsonBase*> m_slots;
    uint32_t m_word;  // the count, and kExact

    void init() {
        m_slots.set(nullptr);
        m_word = 0;
    }
    uint32_t count() const { return m_word & ~kExact; }
    int size() const { return static_cast<int>(count()); }
    _lvJsonBase** items() const { return m_slots.get(); }
    _lvJsonBase* at(int i) const { return i >= 0 && static_cast<uint32_t>(i) < count() ? items()[i] : nullptr; }
    // Before item i; i < 0 or at or past the end appends.
    bool insert(_lvJsonArena* arena, int i, _lvJsonBase* node);
    // Detaches item i; null when out of range.
    _lvJsonBase* removeAt(_lvJsonArena* arena, int i);
    bool swap(int i, int j);
    // Removes item from and inserts it at to of the shortened list.
    bool move(int from, int to);
    // Releases the slots; the items must have been taken or destroyed.
    void freeSlots(_lvJsonArena* arena);
    // Appends n nodes in one block of the exact size (a parsed container is
    // complete); false, with nothing changed, when memory runs out.
    bool appendAll(_lvJsonArena* arena, _lvJsonBase* const* nodes, uint32_t n);

private:
    static constexpr uint32_t kExact = 0x80000000u;
    uint32_t capacity() const {
        if (!items()) return 0;
        const uint32_t n = count();
        if (m_word & kExact) return n;
        return n <= 4 ? 4 : 2u << (31 - __builtin_clz(n - 1));
    }
    // Moves the items to a new block of capacity slots (the old one had
    // oldCapacity); false, with nothing changed, when memory runs out.
    bool reslot(_lvJsonArena* arena, uint32_t oldCapacity, uint32_t capacity, bool exact);
};

class _lvJsonBase {
public:
    enum : uint8_t { kObject = 1, kMember = 2, kValue = 3, kDocument = 4 };

    // Nodes live in their document's arena (or on the heap without one) and
    // go only through destroy, so they carry no vtable and no block header.
    static void* operator new(size_t) = delete;
    static void operator delete(void*) = delete;

    // Destroys the node with its subtree and returns its memory; nothing for
    // null or for a node already destroyed.
    static void destroy(_lvJsonBase* node);
    // A reference on the weak pointer of an object or value node (what path
    // navigation returns); null for null or another kind of node.
    static _lvWeakPtr* pBaseToWeakPtr(_lvJsonBase* node);
    // "string", "number", "object", "array", "bool", "null", else "unknown".
    static const char* getValueType(int typeCode);

    // The document whose arena holds this node (not for the document
    // itself).
    _lvJsonDoc* doc() const { return static_cast<_lvJsonDoc*>(_lvJsonArena::ownerOf(this)); }

    // The derived nodes put their own small fields after it.
    uint8_t m_kind;

protected:
    explicit _lvJsonBase(uint8_t kind) : m_kind(kind) {}
    ~_lvJsonBase() { m_kind = 0; }
    // Makes a node of type T in doc's arena; null without a document or
    // when memory runs out.
    template <typename T, typename... Args>
    static T* make(_lvJsonDoc* doc, Args... args);
    // Destroys the subtrees below node without recursion: every node leaves
    // the tree with its weak pointer emptied before its children go.
    static void destroyChildren(_lvJsonBase* node);
};

// A name or text of 12 bytes: inline text (under 12 bytes, NUL-terminated),
// a pointer to an owned NUL-terminated heap copy, or a location.
union _lvJsonText12 {
    char m_inline[12];
    _lvJsonPtr<char> m_heap;
    _lvJsonLoc m_loc;
};

class _lvJsonDoc : public _lvJsonBase {
public:
    // The document itself is an ordinary heap object.
    static void* operator new(size_t n, const std::nothrow_t&) noexcept { return ::operator new(n, std::nothrow); }
    static void operator delete(void* p) noexcept { ::operator delete(p); }

    static _lvJsonDoc* createNewObject();
    ~_lvJsonDoc();

    // Replaces the root by a new empty object and empties the retained text;
    // false, leaving no root, when memory runs out.
    bool initEmpty();
    // The parser: whole-document mode without target, into-object mode with
    // one. False only when memory runs out.
    bool parseJsonDoc(DataBuffer& input, bool takeOver, _lvJsonObject* target, bool lowerCaseNames, LogBase& log);
    bool getStringEncoded(const _lvJsonLoc& loc, StringBuffer& out) const;
    bool getStringDecoded(const _lvJsonLoc& loc, StringBuffer& out) const;
    // The located bytes; false when the location is not wholly inside the
    // retained text.
    bool locBytes(const _lvJsonLoc& loc, const char*& p, unsigned& n) const;
    // Drops the root with its whole tree, emptying every weak pointer in it.
    void deleteRoot();

    _lvJsonObject* m_root;  // owned
    DataBuffer m_data;      // the retained text
    _lvJsonArena m_arena;   // the memory of every node of the tree

private:
    _lvJsonDoc() : _lvJsonBase(kDocument), m_root(nullptr) { m_arena.setOwner(this); }
};

namespace lvjson {

inline _lvJsonArena* arenaOf(_lvJsonDoc* doc) { return doc ? &doc->m_arena : nullptr; }

}  // namespace lvjson

class _lvJsonObject : public _lvJsonBase {
public:
    static _lvJsonObject* createNewObject(_lvJsonDoc* doc);
    ~_lvJsonObject();

    int getNumMembers() const;
    _lvJsonMember* getMemberAt(int i) const;
    _lvJsonValue* getValueAt(int i) const;
    // Member i's value, or the object it holds unless wantValue.
    _lvJsonBase* getBaseAt(int i, bool wantValue) const;
    _lvJsonObject* getJsonObjectAt(int i) const;
    // References on weak pointers; i < 0 means the last member.
    _lvWeakPtr* getObjectAt(int i);
    _lvWeakPtr* getArrayAt(int i);
    _lvWeakPtr* getWeakPtr();
    _lvWeakPtr* getRootObject();
    // Exact comparison with stored names.
    int getIndexOf(const StringBuffer& name) const;
    int getIndexOfN(const char* name, unsigned n) const;
    bool getNameAt(int i, StringBuffer& out, LogBase& log) const;
    bool getStringAt(int i, StringBuffer& out) const;
    int getTypeAt(int i, LogBase& log) const;
    // Compares decoded names.
    bool getMemberValue(const char* name, StringBuffer& out, LogBase& log) const;

    bool checkCreateMembersArray();
    bool clearAndRecreateMembers();
    // Adopts member (also on failure, when it is destroyed).
    bool insertMember(int i, _lvJsonMember* member, LogBase* log);
    bool insertPrimitiveAt(int i, const StringBuffer& name, const StringBuffer& text, bool isString, LogBase& log);
    bool insertArrayAt(int i, const StringBuffer& name);
    bool insertObjectAt(int i, const StringBuffer& name, LogBase& log);
    bool removeMemberAt(int i);
    bool moveMember(int from, int to);
    bool swap(int i, int j);

    _lvWeakPtr* findObjectWithMember(const StringBuffer& name);
    void logMembers(LogBase& log) const;

    // Path navigation from a member step (see _lvJsonNavigate.cpp).
    _lvJsonBase* navigateTo_b(const char* path, char delimiter, bool autoCreate, int createKind, int action, int i,
                              int j, int k, LogBase& log);
    bool emitJsonObject(StringBuffer& out, _lvJsonEmitParams& params);

    bool hasMemberList() const { return m_hasMembers; }

    // Whether the member list exists: an object without one (parsed "{}" or
    // new) is written {} in both layouts.
    bool m_hasMembers;
    uint8_t m_hasWeakPtr;   // one was handed out (the arena keeps it)
    _lvJsonList m_members;  // its members, owned

private:
    friend class _lvJsonBase;
    _lvJsonObject() : _lvJsonBase(kObject), m_hasMembers(false), m_hasWeakPtr(0) { m_members.init(); }
};

class _lvJsonMember : public _lvJsonBase {
public:
    enum : uint8_t { kLocation = 0, kInline = 1, kHeap = 2 };

    static _lvJsonMember* createNewObject(_lvJsonDoc* doc);
    static _lvJsonMember* newPrimitiveMember(_lvJsonDoc* doc, const StringBuffer& name, const StringBuffer& text,
                                             bool isString, LogBase& log);
    static _lvJsonMember* newArrayMember(_lvJsonDoc* doc, const StringBuffer& name);
    static _lvJsonMember* newObjectMember(_lvJsonDoc* doc, const StringBuffer& name, LogBase& log);
    ~_lvJsonMember();

    bool setNameUtf8(const StringBuffer& name);
    bool setNameUtf8_p(const char* name, unsigned n);
    void setNameLoc(uint32_t offset, uint32_t length);
    bool nameEquals(const StringBuffer& name) const;
    bool nameEqualsN(const char* name, unsigned n) const;
    // The stored name; false when a location is outside the retained text.
    bool nameBytes(const char*& p, unsigned& n) const;
    bool getNameUtf8(StringBuffer& out, LogBase& log) const;
    bool emitNameUtf8(bool quoted, StringBuffer& out) const;
    bool getValueUtf8(StringBuffer& out) const;
    // Replaces the value (the old one is destroyed); takes v over.
    void setValue(_lvJsonValue* v);

    uint8_t m_nameKind;
    _lvJsonText12 m_name;
    _lvJsonValue* m_value;  // owned; null only in a member cut short

private:
    friend class _lvJsonBase;
    _lvJsonMember();
    void freeName();
};

class _lvJsonValue : public _lvJsonBase {
public:
    enum : uint8_t { kLocation = 0, kInline = 1, kHeap = 2, kArray = 3, kObjectValue = 4 };

    static _lvJsonValue* createNewObject(_lvJsonDoc* doc, bool isString);
    // A new array value with its (empty) element list; null when memory runs
    // out.
    static _lvJsonValue* createNewArray(_lvJsonDoc* doc);
    ~_lvJsonValue();

    bool checkMagic() const;
    bool setValueUtf8(const StringBuffer& text, bool isString, LogBase& log);
    bool setValueUtf8_p(const char* text, unsigned n, bool isString, LogBase& log);
    void setValueLoc(uint32_t offset, uint32_t length, bool isString);
    void clearJsonValue();
    // Makes this value an array with an empty list, or an object value
    // holding a new empty object; false (empty text) when memory runs out.
    bool makeEmptyArray();
    bool makeEmptyObject();
    // The stored text of a text value; false for containers and for a
    // location outside the retained text.
    bool textBytes(const char*& p, unsigned& n) const;
    bool isText() const { return m_valueKind <= kHeap; }
    bool getValueUtf8(StringBuffer& out) const;
    int getType() const;

    const _lvJsonList* arrayList() const { return m_valueKind == kArray ? &m_payload.m_array : nullptr; }
    _lvJsonObject* heldObject() const { return m_valueKind == kObjectValue ? m_payload.m_object.get() : nullptr; }

    // Array operations (false, 0 or null when this value is not an array).
    int getArraySize() const;
    bool ensureArray();
    bool addAt(int i, _lvJsonBase* node);
    bool addAtArrayIndex(int i, const StringBuffer& text, bool isString, LogBase& log);
    bool addObjectAtArrayIndex(int i);
    bool addArrayAtArrayIndex(int i, LogBase& log);
    bool setAtArrayIndex(int i, const StringBuffer& text, bool isString, LogBase& log);
    bool delAtArrayIndex(int i);
    bool clearArray();
    bool swapArrayElements(int i, int j);
    _lvJsonBase* elementAt(int i) const;
    _lvWeakPtr* getObjectAtArrayIndex(int i);
    _lvWeakPtr* getArrayAtArrayIndex(int i);
    bool getStringAtArrayIndex(int i, StringBuffer& out) const;
    int getTypeAt(int i) const;
    _lvWeakPtr* getMyself();
    _lvWeakPtr* getMyObject(LogBase& log);
    _lvWeakPtr* getWeakPtr();

    _lvWeakPtr* findObjectWithMember(const StringBuffer& name);
    // Replaces the content by an object parsed from bytes.
    bool loadJsonObject(DataBuffer& bytes, LogBase& log);
    _lvJsonBase* navigateTo_ba(const char* path, char delimiter, bool autoCreate, int createKind, int action, int i,
                               int j, int k, LogBase& log);
    bool emitJsonValue(StringBuffer& out, _lvJsonEmitParams& params, bool& empty);
    static bool emitJsonArray(const _lvJsonList& elements, StringBuffer& out, _lvJsonEmitParams& params);

    uint8_t m_valueKind;
    uint8_t m_isString;
    uint8_t m_hasWeakPtr;  // one was handed out (the arena keeps it)
    // The first three forms are those of _lvJsonText12.
    union {
        char m_inline[12];
        _lvJsonPtr<char> m_heap;
        _lvJsonLoc m_loc;
        _lvJsonList m_array;
        _lvJsonPtr<_lvJsonObject> m_object;
    } m_payload;

private:
    friend class _lvJsonBase;
    explicit _lvJsonValue(bool isString);
    // Frees the payload; the value becomes the empty inline text. Inline
    // text and a location into the document own nothing, and every fresh
    // value from the parser is one of them.
    void freePayload() {
        if (m_valueKind == kInline || m_valueKind == kLocation) {
            m_valueKind = kInline;
            m_payload.m_inline[0] = '\0';
        } else {
            freeOwnedPayload();
        }
    }
    void freeOwnedPayload();
};

template <typename T, typename... Args>
T* _lvJsonBase::make(_lvJsonDoc* doc, Args... args) {
    static_assert(sizeof(T) <= 512, "a node is a small block of its arena");
    void* p = doc ? doc->m_arena.allocate(sizeof(T)) : nullptr;
    return p ? ::new (p) T(args...) : nullptr;
}

// The nodes pack into two words (a member three) on 64-bit targets; on
// 32-bit ones a value takes 16 bytes, an object 12 and a member 20.
static_assert(sizeof(void*) == 8
                  ? sizeof(_lvJsonObject) == 16 && sizeof(_lvJsonValue) == 16 && sizeof(_lvJsonMember) == 24
                  : sizeof(_lvJsonObject) == 12 && sizeof(_lvJsonValue) == 16 && sizeof(_lvJsonMember) == 20,
              "JSON node layout grew");

// Element and member helpers shared by the tree, the parser and the emitter.
namespace lvjson {

// The type code of an array element (an object node is 3).
int elementType(const _lvJsonBase* element);
// The object an object element stands for: an object node, or a value that
// holds an object; null for any other element.
_lvJsonObject* elementObject(_lvJsonBase* element);
// A member's or element's value text for readers: strings decoded, arrays
// and objects as compact JSON.
bool nodeText(const _lvJsonBase* node, StringBuffer& out);
// Empties the weak pointer of a node that is going, if it has one.
void releaseWeakPtr(void* node, _lvJsonDoc* doc, uint8_t& hasWeakPtr);
// A reference on the node's weak pointer, made on first request; null when
// memory runs out.
_lvWeakPtr* takeWeakPtr(void* node, _lvJsonDoc* doc, uint8_t& hasWeakPtr);

}  // namespace lvjson
