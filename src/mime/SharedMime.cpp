#include "mime/SharedMime.h"

#include <new>

SharedMime* SharedMime::newSharedMime(uint64_t& rootId) {
    SharedMime* tree = new (std::nothrow) SharedMime();
    rootId = tree ? tree->m_root.getObjectId() : 0;
    return tree;
}

MimeMessage2* SharedMime::getPart_Careful(int i) {
    SharedMimeLock lock(this);
    return m_root.getPart(i);
}

int SharedMime::getNumParts() {
    SharedMimeLock lock(this);
    return m_root.getNumParts();
}

void SharedMime::clear() {
    SharedMimeLock lock(this);
    m_root.clear();
}

void SharedMime::removeSubparts() {
    SharedMimeLock lock(this);
    m_root.removeSubparts();
}
