// An array of reference-counted objects: each entry holds one reference,
// through a RefCountedObjectOwner. Lockless until makeThreadSafe; then every
// operation takes the lock, and references are released outside it, because
// a release may destroy an object whose destructor reaches back here.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"

class RefCountedObject;

class ExtPtrArrayRc : public OptThreadSafe {
public:
    ExtPtrArrayRc();
    ~ExtPtrArrayRc() override;

    static ExtPtrArrayRc* createNewObject();

    int getSize();
    // Adopts the caller's reference; false (the caller keeps it) for null or
    // when the entry cannot be stored.
    bool appendRefCounted(RefCountedObject* obj);
    // The object held at i without adding a reference; null when none.
    RefCountedObject* elementAt(int i);
    // Removes entry i and hands the array's reference to the caller.
    RefCountedObject* removeRefCountedAt(int i);
    // Adopts the caller's reference to obj at i. When entry i existed, its
    // object is returned with its reference, which the caller releases;
    // otherwise null is returned (when the entry cannot be stored, the
    // adopted reference is released).
    RefCountedObject* replaceRefCountedAt(int i, RefCountedObject* obj);
    // Moves every entry to the end of dest, holding both locks; all or
    // nothing.
    bool transferTo(ExtPtrArrayRc& dest);
    void trimNulls();
    void removeAllObjects();

private:
    ExtPtrArray m_entries;  // RefCountedObjectOwner objects, owned
};
