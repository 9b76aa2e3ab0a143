// The JSON object component: arrays of objects searched and pruned as
// records, the search for an object by member name, and copies of objects
// and arrays into new members.
#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "json/_lvJsonCopy.h"

_lvJsonValue* ClsJsonObject::navigateToArray(const char* path, LogBase& log) {
    LogContextExitor ctx(log, "navigateToArray");
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvJsonBase* node = resolve(lock.get(), path, false, 0, 0, log);
    if (node && node->m_kind == _lvJsonBase::kValue &&
        static_cast<_lvJsonValue*>(node)->m_valueKind == _lvJsonValue::kArray)
        return static_cast<_lvJsonValue*>(node);
    log.LogError("Path did not end at a JSON array.");
    return nullptr;
}

// The caller holds the node lock, which keeps the record alive.
bool ClsJsonObject::findRecord(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive,
                               _lvJsonObject*& record) {
    record = nullptr;
    StringBuffer full;
    prefixed(arrayPath, full);
    _lvJsonValue* array = navigateToArray(full.getString(), m_log);
    if (!array || array->getArraySize() == 0) return false;
    const char* field = relPath.getUtf8();
    const char* p = pattern.getUtf8();
    StringBuffer text;
    const int n = array->getArraySize();
    for (int i = 0; i < n; ++i) {
        _lvJsonObject* obj = lvjson::elementObject(array->elementAt(i));
        if (obj && sbOfPathUtf8_2(obj, field, text, m_log) && text.matches(p, caseSensitive)) {
            record = obj;
            return true;
        }
    }
    return false;
}

ClsJsonObject* ClsJsonObject::FindRecord(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindRecord");
    if (!checkInitNewDoc()) return nullptr;
    _lvJsonObject* record;
    _lvWeakPtr* ref = nullptr;
    {
        JsonObjectLock lock(*this);
        if (findRecord(arrayPath, relPath, pattern, caseSensitive, record)) ref = record->getWeakPtr();
    }
    ClsJsonObject* handle = newHandleOn(ref);
    if (!handle) logSuccessFailure(false);
    return handle;
}

bool ClsJsonObject::FindRecordString(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive,
                                     XString& retRelPath, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindRecordString");
    out.clear();
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    _lvJsonObject* record;
    if (!findRecord(arrayPath, relPath, pattern, caseSensitive, record)) {
        logSuccessFailure(false);
        return false;
    }
    return sbOfPathUtf8_2(record, retRelPath.getUtf8(), out.getUtf8Sb_rw(), m_log);
}

int ClsJsonObject::DeleteRecords(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DeleteRecords");
    if (!checkInitNewDoc()) return 0;
    JsonObjectLock lock(*this);
    StringBuffer full;
    prefixed(arrayPath, full);
    _lvJsonValue* array = navigateToArray(full.getString(), m_log);
    if (!array) {
        logSuccessFailure(false);
        return 0;
    }
    const char* field = relPath.getUtf8();
    const char* p = pattern.getUtf8();
    StringBuffer text;
    int removed = 0;
    int i = 0;
    while (i < array->getArraySize()) {
        _lvJsonObject* obj = lvjson::elementObject(array->elementAt(i));
        if (obj && sbOfPathUtf8_2(obj, field, text, m_log) && text.matches(p, caseSensitive)) {
            array->delAtArrayIndex(i);
            ++removed;
        } else {
            ++i;
        }
    }
    logSuccessFailure(true);
    return removed;
}

ClsJsonObject* ClsJsonObject::FindObjectWithMember(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindObjectWithMember");
    if (!checkInitNewDoc()) return nullptr;
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    StringBuffer stored;
    lvjson::storedName(name, stored);
    _lvWeakPtr* ref = lock.get()->findObjectWithMember(stored);
    lock.release();
    return newHandleOn(ref);
}

// ---- copies ----

bool ClsJsonObject::appendCopyMembers(ClsJsonObject& source, LogBase& log) {
    JsonObjectLock lock(*this);
    JsonObjectLock src(source);
    if (lock.get() && src.get()) lvjson::copyMembers(*src.get(), *lock.get(), log);
    return true;
}

bool ClsJsonObject::copyObjectInto(ClsJsonObject& source, int index, XString& name, bool append) {
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    _lvJsonObject* obj = lock.get();
    if (!obj) return false;
    const int size = obj->getNumMembers();
    if (append || index < 0 || index >= size) index = size;
    StringBuffer stored;
    lvjson::storedName(name, stored);
    if (!obj->insertObjectAt(index, stored, m_log)) return false;
    _lvJsonObject* copy = obj->getJsonObjectAt(index);
    if (!copy) return false;
    JsonObjectLock src(source);
    if (src.get()) lvjson::copyMembers(*src.get(), *copy, m_log);
    return true;
}

bool ClsJsonObject::copyArrayInto(ClsJsonArray& source, int index, XString& name, bool append) {
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    _lvJsonObject* obj = lock.get();
    if (!obj) return false;
    const int size = obj->getNumMembers();
    if (append || index < 0 || index >= size) index = size;
    StringBuffer stored;
    lvjson::storedName(name, stored);
    if (!obj->insertArrayAt(index, stored)) return false;
    _lvJsonValue* copy = obj->getValueAt(index);
    if (!copy) return false;
    JsonValueLock src(source);
    if (src.get()) lvjson::copyElements(*src.get(), *copy, m_log);
    return true;
}

bool ClsJsonObject::AppendObjectCopy(XString& name, ClsJsonObject& source) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendObjectCopy");
    return copyObjectInto(source, -1, name, true);
}

bool ClsJsonObject::AddObjectCopyAt(int index, XString& name, ClsJsonObject& source) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddObjectCopyAt");
    CritSecExitor sourceLock(&source);
    return copyObjectInto(source, index, name, false);
}

bool ClsJsonObject::AppendArrayCopy(XString& name, ClsJsonArray& source) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendArrayCopy");
    return copyArrayInto(source, -1, name, true);
}

bool ClsJsonObject::AddArrayCopyAt(int index, XString& name, ClsJsonArray& source) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddArrayCopyAt");
    CritSecExitor sourceLock(&source);
    return copyArrayInto(source, index, name, false);
}
