#include "core/NamedRcObject.h"

#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"

namespace {

StringBuffer* exactCopy(const char* name) {
    return name ? StringBuffer::createNewSB_exact(name, static_cast<unsigned>(strlen(name))) : nullptr;
}

}  // namespace

NamedRcObject::NamedRcObject(const char* name, RefCountedObject* obj)
    : m_name(exactCopy(name)), m_object(obj ? obj->incRefCount() : nullptr) {}

NamedRcObject::~NamedRcObject() {
    if (m_object) m_object->decRefCount();
    m_object = nullptr;
    delete m_name;
    m_name = nullptr;
}

NamedRcObject* NamedRcObject::createNewObject(const char* name, RefCountedObject* obj) {
    NamedRcObject* named = new (std::nothrow) NamedRcObject(name, obj);
    if (named && name && !named->m_name) {
        delete named;
        return nullptr;
    }
    return named;
}

const char* NamedRcObject::getName_careful() const { return m_name ? m_name->getString() : ""; }

void NamedRcObject::replaceObject(RefCountedObject* obj) {
    if (obj == m_object) return;
    if (obj) obj->incRefCount();
    if (m_object) m_object->decRefCount();
    m_object = obj;
}

RefCountedObject* NamedRcObject::extractObject() {
    RefCountedObject* obj = m_object;
    m_object = nullptr;
    return obj;
}

NamedRcObject* NamedRcObject::findNamedRcObject(ExtPtrArray& entries, const char* name) {
    for (int i = 0; i < entries.getSize(); ++i) {
        NamedRcObject* entry = static_cast<NamedRcObject*>(entries.elementAt(i));
        if (entry && strcmp(entry->getName_careful(), name ? name : "") == 0) return entry;
    }
    return nullptr;
}
