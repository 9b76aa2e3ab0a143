// The handle part of the JSON object and array components: one reference on
// the document's weak pointer and one on the weak pointer of the node the
// handle stands for. Every handle on a document holds one reference on the
// document's weak pointer, so its count is the number of handles, and the
// last handle to let go destroys the document.
#pragma once

class _lvJsonDoc;
class _lvJsonObject;
class _lvJsonValue;
class _lvWeakPtr;

class _clsJsonMixin {
public:
    _clsJsonMixin() : m_docWeakPtr(nullptr), m_nodeWeakPtr(nullptr) {}
    virtual ~_clsJsonMixin();
    _clsJsonMixin(const _clsJsonMixin&) = delete;
    _clsJsonMixin& operator=(const _clsJsonMixin&) = delete;

    // Each lock returns the target with its weak pointer's lock held, or
    // null, holding nothing, when there is no reference, the node is gone or
    // it is not of the asked kind.
    _lvJsonObject* lockJsonObject();
    void unlockJsonObject();
    _lvJsonValue* lockJsonValue();
    void unlockJsonValue();
    _lvJsonDoc* lockJsonDoc();
    void unlockJsonDoc();

    // Detaches the handle, destroying the document when this handle held
    // the last reference on it.
    void clearJson();
    void swapInternals(_clsJsonMixin& other);

    bool hasDocument() const { return m_docWeakPtr != nullptr; }
    // Makes a document without root, and its weak pointer, for a handle
    // that has none; false when memory runs out.
    bool createDocument();
    // Makes a document with an empty root and refers to the root.
    bool createDocumentWithRoot();
    // Takes over a reference on a node's weak pointer and refers into
    // other's document; the reference is released on failure.
    bool adoptNodeRef(const _clsJsonMixin& other, _lvWeakPtr* nodeRef);
    // Replaces the node reference (which may be null) by nodeRef, adopted.
    void replaceNodeRef(_lvWeakPtr* nodeRef);
    // The number of handles on the document, 0 without one.
    int handleCount() const;

protected:
    _lvWeakPtr* m_docWeakPtr;
    _lvWeakPtr* m_nodeWeakPtr;
};

// Holds a handle's node lock for a scope.
class JsonObjectLock {
public:
    explicit JsonObjectLock(_clsJsonMixin& handle) : m_handle(handle), m_obj(handle.lockJsonObject()) {}
    ~JsonObjectLock() { release(); }
    JsonObjectLock(const JsonObjectLock&) = delete;
    JsonObjectLock& operator=(const JsonObjectLock&) = delete;

    _lvJsonObject* get() const { return m_obj; }
    void release() {
        if (m_obj) m_handle.unlockJsonObject();
        m_obj = nullptr;
    }

private:
    _clsJsonMixin& m_handle;
    _lvJsonObject* m_obj;
};

class JsonValueLock {
public:
    explicit JsonValueLock(_clsJsonMixin& handle) : m_handle(handle), m_value(handle.lockJsonValue()) {}
    ~JsonValueLock() { release(); }
    JsonValueLock(const JsonValueLock&) = delete;
    JsonValueLock& operator=(const JsonValueLock&) = delete;

    _lvJsonValue* get() const { return m_value; }
    void release() {
        if (m_value) m_handle.unlockJsonValue();
        m_value = nullptr;
    }

private:
    _clsJsonMixin& m_handle;
    _lvJsonValue* m_value;
};
