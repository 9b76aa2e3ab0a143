// One MIME document shared by the components that stand for its parts. Each
// component names its part by object id and looks it up under this lock on
// every call, so a part removed through one component is gone for all.
#pragma once

#include <cstdint>

#include "core/RefCountedObject.h"
#include "mime/MimeMessage2.h"

class SharedMime : public RefCountedObject {
public:
    // A new document with an empty root; rootId gets the root's id (0 and
    // null when memory runs out). The count starts at 0: the first holder
    // takes a reference.
    static SharedMime* newSharedMime(uint64_t& rootId);
    ~SharedMime() override {}

    void shm_incRefCount() { incRefCount(); }
    // The release that reaches 0 deletes the tree.
    void shm_decRefCount() { decRefCount(); }
    int shm_getRefCount() const { return getRefCount(); }
    void lockMe() { enterCriticalSection(); }
    void unlockMe() { leaveCriticalSection(); }

    // The entity with that id in the tree, or null; the caller holds the lock.
    MimeMessage2* findPart_Careful(uint64_t id) { return m_root.findByLumvekObjectId(id); }
    MimeMessage2* getPart_Careful(int i);
    int getNumParts();
    void clear();
    void removeSubparts();

    MimeMessage2 m_root;

private:
    SharedMime() {}
};

// Holds a tree's lock for a scope.
class SharedMimeLock {
public:
    explicit SharedMimeLock(SharedMime* tree) : m_tree(tree) {
        if (m_tree) m_tree->lockMe();
    }
    ~SharedMimeLock() {
        if (m_tree) m_tree->unlockMe();
    }
    SharedMimeLock(const SharedMimeLock&) = delete;
    SharedMimeLock& operator=(const SharedMimeLock&) = delete;

private:
    SharedMime* m_tree;
};
