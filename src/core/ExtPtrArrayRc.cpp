/*
 * Keeps counted references in a plain pointer array by wrapping each one in an owner object whose
 * deletion releases the reference it holds. Appending and replacing make a wrapper, removal strips
 * it off again, and clearing swaps the slots into a local array. Wrappers are deleted only after
 * the lock's scope has closed, since a release can run code that calls back into the same array.
 */
#include "core/ExtPtrArrayRc.h"

#include <new>

#include "core/OptThreadSafeLock.h"
#include "core/RefCountedObject.h"

namespace {

// Unchecked cast, valid because this class stores nothing but RefCountedObjectOwner objects in
// m_entries; a null slot stays null.
RefCountedObjectOwner* ownerOf(LumvekObject* slot) { return static_cast<RefCountedObjectOwner*>(slot); }

// Hands the owner's reference to the caller and frees the owner.
RefCountedObject* unwrap(RefCountedObjectOwner* owner) {
    if (!owner) return nullptr;
    RefCountedObject* obj = owner->m_held;
    // Deleting the owner releases whatever m_held still points to, so it is cleared first and the
    // reference count stays unchanged.
    owner->m_held = nullptr;
    LumvekObject::deleteObject(owner);
    return obj;
}

}  // namespace

ExtPtrArrayRc::ExtPtrArrayRc() { m_entries.setOwnsObjects(true); }

ExtPtrArrayRc::~ExtPtrArrayRc() { removeAllObjects(); }

ExtPtrArrayRc* ExtPtrArrayRc::createNewObject() { return new (std::nothrow) ExtPtrArrayRc(); }

int ExtPtrArrayRc::getSize() {
    OptThreadSafeLock lock(*this);
    return m_entries.getSize();
}

bool ExtPtrArrayRc::appendRefCounted(RefCountedObject* obj) {
    if (!obj) return false;
    RefCountedObjectOwner* owner = RefCountedObjectOwner::createRcOwner(obj);
    if (!owner) return false;
    bool stored;
    {
        OptThreadSafeLock lock(*this);
        stored = m_entries.appendObject(owner);
    }
    if (!stored) {
        owner->m_held = nullptr;  // the reference stays the caller's
        LumvekObject::deleteObject(owner);
    }
    return stored;
}

RefCountedObject* ExtPtrArrayRc::elementAt(int i) {
    OptThreadSafeLock lock(*this);
    RefCountedObjectOwner* owner = ownerOf(m_entries.elementAt(i));
    return owner ? owner->m_held : nullptr;
}

RefCountedObject* ExtPtrArrayRc::removeRefCountedAt(int i) {
    RefCountedObjectOwner* owner;
    {
        OptThreadSafeLock lock(*this);
        owner = ownerOf(m_entries.removeAt(i));
    }
    return unwrap(owner);
}

RefCountedObject* ExtPtrArrayRc::replaceRefCountedAt(int i, RefCountedObject* obj) {
    RefCountedObjectOwner* fresh = nullptr;
    {
        OptThreadSafeLock lock(*this);
        RefCountedObjectOwner* owner = ownerOf(m_entries.elementAt(i));
        if (owner) {
            RefCountedObject* previous = owner->m_held;
            // The existing wrapper is reused, so this path allocates nothing and cannot fail.
            owner->m_held = obj;
            return previous;
        }
        fresh = RefCountedObjectOwner::createRcOwner(obj);
        // An index past the end pads with null slots: with 2 entries and i = 4, slots 2 and 3
        // become null and the size becomes 5. A negative index is refused and ends in the release
        // below.
        if (fresh && m_entries.setAt(i, fresh)) return nullptr;
    }
    // Not stored: the adopted reference goes with the owner, outside the lock.
    if (fresh) {
        LumvekObject::deleteObject(fresh);
    } else if (obj) {
        // No wrapper was made to carry the reference, so it is released directly.
        obj->decRefCount();
    }
    return nullptr;
}

bool ExtPtrArrayRc::transferTo(ExtPtrArrayRc& dest) {
    if (&dest == this) return true;
    OptThreadSafePairLock lock(*this, dest);
    return dest.m_entries.transferPtrs(m_entries);
}

void ExtPtrArrayRc::trimNulls() {
    OptThreadSafeLock lock(*this);
    m_entries.trimNulls();
}

void ExtPtrArrayRc::removeAllObjects() {
    ExtPtrArray released;
    released.setOwnsObjects(true);
    {
        OptThreadSafeLock lock(*this);
        // Only the slots change places: m_entries keeps its owns-objects flag and is left with
        // released's empty storage, ready for new entries.
        released.swapContents(m_entries);
    }
    // released's destructor deletes the owners, each releasing its reference.
}
