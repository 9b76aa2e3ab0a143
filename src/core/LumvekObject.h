// Object roots with validity words, scope owners, and the comparison
// interface of lv_qsort.
//
// Every root writes its validity word first in its constructor and clears it
// in its destructor, so a stale or foreign pointer fails the check before it
// is deleted instead of corrupting memory.
#pragma once

#include <cstdint>

class StringBuffer;

// Destructors clear validity words through a volatile store: the compiler may
// otherwise drop a store to an object whose lifetime is ending.
template <typename T>
inline void lvClearValidWord(T& word) {
    *static_cast<volatile T*>(&word) = 0;
}

class LumvekObject {
public:
    static constexpr uint32_t kValidWord = 0x62CB09E3;

    LumvekObject() : m_objMagic(kValidWord) {}
    virtual ~LumvekObject() { lvClearValidWord(m_objMagic); }

    // Heap bytes held beyond the object itself.
    virtual unsigned heapUsage() const { return 0; }

    bool isValidLumvekObject() const { return m_objMagic == kValidWord; }

    // The one way containers and owners delete what they own: nothing for
    // null; a bad validity word is reported and nothing is deleted.
    static void deleteObject(LumvekObject* p);

protected:
    LumvekObject(const LumvekObject&) : m_objMagic(kValidWord) {}
    LumvekObject& operator=(const LumvekObject&) { return *this; }

private:
    uint32_t m_objMagic;
};

// A LumvekObject with exactly one owner and no reference count.
class NonRefCountedObj : public LumvekObject {
public:
    NonRefCountedObj() {}
    static NonRefCountedObj* _createNewNRF();
};

// Takes a process-wide unique id at construction (the first is 100).
class LumvekObjectWithId : public NonRefCountedObj {
public:
    LumvekObjectWithId();
    uint64_t getObjectId() const { return m_objectId; }

private:
    uint64_t m_objectId;
};

// An int boxed for object arrays.
class LumvekInt : public NonRefCountedObj {
public:
    explicit LumvekInt(int v = 0) : m_value(v) {}
    static LumvekInt* createNewObject();
    static LumvekInt* createNewObject2(int v);

    int m_value;
};

// Bytes that live elsewhere; destruction frees nothing.
class _lvUnownedData : public NonRefCountedObj {
public:
    _lvUnownedData() : m_data(nullptr), m_length(0) {}
    _lvUnownedData(const unsigned char* data, uint32_t length) : m_data(data), m_length(length) {}
    ~_lvUnownedData() override {
        m_data = nullptr;
        m_length = 0;
    }

    const unsigned char* m_data;
    uint32_t m_length;
};

// ---- Scope owners: each holds at most one thing, set directly through its
// public member, and releases it on destruction. None is copyable. ----

class ByteArrayOwner : public LumvekObject {
public:
    ByteArrayOwner() : m_array(nullptr) {}
    explicit ByteArrayOwner(unsigned char* array) : m_array(array) {}
    ~ByteArrayOwner() override;
    ByteArrayOwner(const ByteArrayOwner&) = delete;
    ByteArrayOwner& operator=(const ByteArrayOwner&) = delete;

    unsigned char* m_array;  // allocated with new[]
};

class ObjectOwner {
public:
    ObjectOwner() : m_obj(nullptr) {}
    explicit ObjectOwner(LumvekObject* obj) : m_obj(obj) {}
    virtual ~ObjectOwner();
    ObjectOwner(const ObjectOwner&) = delete;
    ObjectOwner& operator=(const ObjectOwner&) = delete;

    LumvekObject* m_obj;
};

class Utf8StringOwner {
public:
    Utf8StringOwner() : m_str(nullptr) {}
    virtual ~Utf8StringOwner() { clear(); }
    Utf8StringOwner(const Utf8StringOwner&) = delete;
    Utf8StringOwner& operator=(const Utf8StringOwner&) = delete;

    // Takes over sb's text, leaving sb empty.
    void takeUtf8String(StringBuffer& sb);
    // Holds a fresh copy of sb's text.
    void copyUtf8String(const StringBuffer& sb);
    void clear();

    char* m_str;  // a byte block (core/lvMem.h), like StringBuffer's heap
};

// Sets a flag for the length of a scope (a send or receive in progress).
class ResetToFalse {
public:
    ResetToFalse() : m_flag(nullptr) {}
    explicit ResetToFalse(bool& flag) : m_flag(&flag) { flag = true; }
    virtual ~ResetToFalse() {
        if (m_flag) *m_flag = false;
    }
    ResetToFalse(const ResetToFalse&) = delete;
    ResetToFalse& operator=(const ResetToFalse&) = delete;

    bool* m_flag;
};

// The comparison interface of lv_qsort. a and b point at two elements of the
// array being sorted; kind selects one of the sorter's orders.
class LumvekQSorter {
public:
    enum { kSbAscending = 1, kSbDescending = 2 };

    // Base kinds: 1 and 2 order arrays of StringBuffer pointers ascending and
    // descending by bytes; every other kind compares equal.
    virtual int qsortCompare(int kind, const void* a, const void* b);
    virtual ~LumvekQSorter() {}

    static int compareSbAscending(const void* a, const void* b);
    static int compareSbDescending(const void* a, const void* b);
};
