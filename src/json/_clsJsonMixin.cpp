#include "json/_clsJsonMixin.h"

#include "core/RefCountedObject.h"
#include "json/_lvJson.h"

_clsJsonMixin::~_clsJsonMixin() { clearJson(); }

namespace {

template <class Node>
Node* lockAs(_lvWeakPtr* weakPtr, uint8_t kind) {
    if (!weakPtr) return nullptr;
    _lvJsonBase* node = static_cast<_lvJsonBase*>(weakPtr->lockPointer());
    if (!node) return nullptr;
    if (node->m_kind != kind) {
        weakPtr->unlockPointer();
        return nullptr;
    }
    return static_cast<Node*>(node);
}

}  // namespace

_lvJsonObject* _clsJsonMixin::lockJsonObject() { return lockAs<_lvJsonObject>(m_nodeWeakPtr, _lvJsonBase::kObject); }

void _clsJsonMixin::unlockJsonObject() {
    if (m_nodeWeakPtr) m_nodeWeakPtr->unlockPointer();
}

_lvJsonValue* _clsJsonMixin::lockJsonValue() { return lockAs<_lvJsonValue>(m_nodeWeakPtr, _lvJsonBase::kValue); }

void _clsJsonMixin::unlockJsonValue() {
    if (m_nodeWeakPtr) m_nodeWeakPtr->unlockPointer();
}

_lvJsonDoc* _clsJsonMixin::lockJsonDoc() { return lockAs<_lvJsonDoc>(m_docWeakPtr, _lvJsonBase::kDocument); }

void _clsJsonMixin::unlockJsonDoc() {
    if (m_docWeakPtr) m_docWeakPtr->unlockPointer();
}

void _clsJsonMixin::clearJson() {
    if (m_nodeWeakPtr) {
        m_nodeWeakPtr->decRefCount();
        m_nodeWeakPtr = nullptr;
    }
    _lvWeakPtr* docRef = m_docWeakPtr;
    m_docWeakPtr = nullptr;
    if (!docRef) return;
    // Counts drop only under the document's lock, so exactly one handle sees
    // itself as the last.
    _lvJsonDoc* doc = static_cast<_lvJsonDoc*>(docRef->lockPointer());
    if (!doc) {
        docRef->decRefCount();
        return;
    }
    if (docRef->getRefCount() > 1) {
        docRef->decRefCount();
        docRef->unlockPointer();
        return;
    }
    docRef->setPointer(nullptr);
    delete doc;
    docRef->unlockPointer();
    docRef->decRefCount();
}

void _clsJsonMixin::swapInternals(_clsJsonMixin& other) {
    if (&other == this) return;
    _lvWeakPtr* doc = m_docWeakPtr;
    _lvWeakPtr* node = m_nodeWeakPtr;
    m_docWeakPtr = other.m_docWeakPtr;
    m_nodeWeakPtr = other.m_nodeWeakPtr;
    other.m_docWeakPtr = doc;
    other.m_nodeWeakPtr = node;
}

bool _clsJsonMixin::createDocument() {
    if (m_docWeakPtr) return true;
    _lvJsonDoc* doc = _lvJsonDoc::createNewObject();
    if (!doc) return false;
    m_docWeakPtr = _lvWeakPtr::createNewObject(doc);
    if (!m_docWeakPtr) {
        delete doc;
        return false;
    }
    return true;
}

bool _clsJsonMixin::createDocumentWithRoot() {
    if (m_docWeakPtr) return true;
    if (!createDocument()) return false;
    _lvJsonDoc* doc = lockJsonDoc();
    _lvWeakPtr* rootRef = doc && doc->initEmpty() ? doc->m_root->getWeakPtr() : nullptr;
    if (doc) unlockJsonDoc();
    if (!rootRef) {
        clearJson();
        return false;
    }
    replaceNodeRef(rootRef);
    return true;
}

bool _clsJsonMixin::adoptNodeRef(const _clsJsonMixin& other, _lvWeakPtr* nodeRef) {
    if (!nodeRef) return false;
    if (!other.m_docWeakPtr) {
        nodeRef->decRefCount();
        return false;
    }
    clearJson();
    other.m_docWeakPtr->incRefCount();
    m_docWeakPtr = other.m_docWeakPtr;
    m_nodeWeakPtr = nodeRef;
    return true;
}

void _clsJsonMixin::replaceNodeRef(_lvWeakPtr* nodeRef) {
    if (m_nodeWeakPtr) m_nodeWeakPtr->decRefCount();
    m_nodeWeakPtr = nodeRef;
}

int _clsJsonMixin::handleCount() const { return m_docWeakPtr ? m_docWeakPtr->getRefCount() : 0; }
