#include "core/LumvekObject.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/lvFault.h"
#include "core/lvMem.h"
#include "core/lvMem.h"

namespace {

// Process-wide source of object ids; 0 is never handed out.
std::atomic<uint64_t> nextID{100};

}  // namespace

void LumvekObject::deleteObject(LumvekObject* p) {
    if (!p) return;
    if (!p->isValidLumvekObject()) {
        lvfault::badObject(nullptr);
        return;
    }
    delete p;
}

NonRefCountedObj* NonRefCountedObj::_createNewNRF() { return new (std::nothrow) NonRefCountedObj(); }

LumvekObjectWithId::LumvekObjectWithId() {
    uint64_t id = nextID.fetch_add(1, std::memory_order_relaxed);
    m_objectId = id ? id : 1;
}

LumvekInt* LumvekInt::createNewObject() { return new (std::nothrow) LumvekInt(0); }

LumvekInt* LumvekInt::createNewObject2(int v) { return new (std::nothrow) LumvekInt(v); }

ByteArrayOwner::~ByteArrayOwner() {
    delete[] m_array;
    m_array = nullptr;
}

ObjectOwner::~ObjectOwner() {
    LumvekObject::deleteObject(m_obj);
    m_obj = nullptr;
}

void Utf8StringOwner::takeUtf8String(StringBuffer& sb) {
    clear();
    unsigned length = 0;
    unsigned capacity = 0;
    m_str = sb.extractString2(length, capacity);
}

void Utf8StringOwner::copyUtf8String(const StringBuffer& sb) {
    StringBuffer copy(sb.getString());
    takeUtf8String(copy);
}

void Utf8StringOwner::clear() {
    lvFreeBlock(m_str);
    m_str = nullptr;
}

int LumvekQSorter::qsortCompare(int kind, const void* a, const void* b) {
    switch (kind) {
        case kSbAscending: return compareSbAscending(a, b);
        case kSbDescending: return compareSbDescending(a, b);
        default: return 0;
    }
}

int LumvekQSorter::compareSbAscending(const void* a, const void* b) {
    if (!a || !b) return 0;
    const StringBuffer* x = *static_cast<const StringBuffer* const*>(a);
    const StringBuffer* y = *static_cast<const StringBuffer* const*>(b);
    if (!x || !y) return 0;
    return x->compare(y->getString());
}

int LumvekQSorter::compareSbDescending(const void* a, const void* b) { return compareSbAscending(b, a); }
