// A name paired with one reference to a reference-counted object, and the
// interface of a string sink.
#pragma once

#include "core/LumvekObject.h"

class ExtPtrArray;
class RefCountedObject;
class StringBuffer;

class NamedRcObject : public LumvekObject {
public:
    NamedRcObject() : m_name(nullptr), m_object(nullptr) {}
    // Copies the name and takes a reference on obj (when not null).
    NamedRcObject(const char* name, RefCountedObject* obj);
    ~NamedRcObject() override;
    NamedRcObject(const NamedRcObject&) = delete;
    NamedRcObject& operator=(const NamedRcObject&) = delete;

    // Null when memory runs out.
    static NamedRcObject* createNewObject(const char* name, RefCountedObject* obj);

    // "" when there is no name.
    const char* getName_careful() const;
    StringBuffer* getNameSb_careful() const { return m_name; }
    RefCountedObject* getObject_noIncRc() const { return m_object; }
    // Holds obj instead (a reference taken, the old one released); nothing
    // when obj is the object held.
    void replaceObject(RefCountedObject* obj);
    // Hands the object and its reference to the caller.
    RefCountedObject* extractObject();

    // The first entry whose name equals name exactly, or null.
    static NamedRcObject* findNamedRcObject(ExtPtrArray& entries, const char* name);

private:
    StringBuffer* m_name;  // sized exactly to the name
    RefCountedObject* m_object;
};

// A sink of strings; the base class ignores them.
class StringConsumer {
public:
    virtual ~StringConsumer() {}
    virtual void consume(const char*) {}
};
