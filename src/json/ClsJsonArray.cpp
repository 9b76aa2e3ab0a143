#include "json/ClsJsonArray.h"

#include <cstring>
#include <new>

#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "json/_lvJsonCopy.h"

namespace {

constexpr int kCodePageUtf8 = 65001;

template <class Handle>
Handle* handleOn(_clsJsonMixin& from, _lvWeakPtr* nodeRef) {
    if (!nodeRef) return nullptr;
    Handle* handle = Handle::createNewCls();
    if (!handle) {
        nodeRef->decRefCount();
        return nullptr;
    }
    if (!handle->adoptNodeRef(from, nodeRef)) {
        handle->deleteSelf();
        return nullptr;
    }
    return handle;
}

}  // namespace

ClsJsonArray::ClsJsonArray() : m_emitCompact(true), m_emitCrlf(true) {}

ClsJsonArray::~ClsJsonArray() {
    CritSecExitor cs(this);
    clearJson();
}

ClsJsonArray* ClsJsonArray::createNewCls() { return new (std::nothrow) ClsJsonArray(); }

int ClsJsonArray::get_Size() {
    CritSecExitor cs(this);
    JsonValueLock lock(*this);
    return lock.get() ? lock.get()->getArraySize() : 0;
}

// ---- loading ----

namespace {

// The array is parsed as the member "array" of an object; the parser takes
// the first object of a text, so member 0 is always that one. The text is
// converted straight into the buffer the tree keeps, after this.
const char kArrayHolder[] = "{ \"array\": ";
constexpr unsigned kArrayHolderLen = sizeof kArrayHolder - 1;

}  // namespace

bool ClsJsonArray::loadJsonArray(XString& text, LogBase& log) {
    DataBuffer wrapped;
    return wrapped.append(kArrayHolder, kArrayHolderLen) && text.getConverted_cp(kCodePageUtf8, wrapped) &&
           loadHeldArray(wrapped, log);
}

bool ClsJsonArray::loadJsonArray(const Utf16View& text, LogBase& log) {
    DataBuffer wrapped;
    return wrapped.append(kArrayHolder, kArrayHolderLen) && text.appendUtf8(wrapped) && loadHeldArray(wrapped, log);
}

bool ClsJsonArray::loadHeldArray(DataBuffer& wrapped, LogBase& log) {
    const unsigned start = kArrayHolderLen;
    const unsigned n = wrapped.getSize() - start;
    if (n < 200 && !memchr(wrapped.getData2() + start, '[', n))
        log.LogInfo("Attention: The contents of the JSON should be passed to this method, NOT the file path.");
    if (!wrapped.appendChar('}')) return false;
    ClsJsonObject* holder = ClsJsonObject::createNewCls();
    if (!holder) return false;
    _clsOwner holderOwner;
    holderOwner.m_p = holder;
    if (!holder->loadJson(wrapped, log)) return false;
    ClsJsonArray* array = holder->arrayAt(0);
    if (!array) {
        log.LogError("Unable to get array at index 0.");
        return false;
    }
    swapInternals(*array);
    array->deleteSelf();
    return true;
}

bool ClsJsonArray::checkCreateEmpty(LogBase& log) {
    if (hasDocument() || m_nodeWeakPtr) return true;
    XString empty;
    empty.appendUtf8("[]");
    return loadJsonArray(empty, log);
}

bool ClsJsonArray::Load(XString& json) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Load");
    return loadJsonArray(json, m_log);
}

bool ClsJsonArray::Load(const Utf16View& json) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Load");
    return loadJsonArray(json, m_log);
}

// ---- emitting ----

bool ClsJsonArray::emitToSb(StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkCreateEmpty(log)) return false;
    JsonValueLock lock(*this);
    if (!lock.get()) return false;
    _lvJsonEmitParams params;
    params.m_compact = m_emitCompact;
    params.m_crlf = m_emitCrlf;
    bool empty;
    return lock.get()->emitJsonValue(out, params, empty);
}

bool ClsJsonArray::Emit(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Emit");
    out.clear();
    const bool ok = emitToSb(out.getUtf8Sb_rw(), m_log);
    if (!ok) out.clear();
    return ok;
}

bool ClsJsonArray::_toString(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    LogNull quiet;
    return emitToSb(out.getUtf8Sb_rw(), quiet);
}

// ---- reading ----

bool ClsJsonArray::sbAt(int index, StringBuffer& out) {
    JsonValueLock lock(*this);
    return lock.get() && lock.get()->getStringAtArrayIndex(index, out);
}

bool ClsJsonArray::elementText(int index, StringBuffer& out) { return sbAt(index, out); }

int ClsJsonArray::typeAt(int index) {
    CritSecExitor cs(this);
    JsonValueLock lock(*this);
    return lock.get() ? lock.get()->getTypeAt(index) : JSON_TYPE_NONE;
}

int ClsJsonArray::TypeAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TypeAt");
    return typeAt(index);
}

bool ClsJsonArray::StringAt(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "StringAt");
    out.clear();
    return elementText(index, out.getUtf8Sb_rw());
}

int ClsJsonArray::IntAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IntAt");
    StringBuffer text;
    return elementText(index, text) ? text.intValue() : 0;
}

bool ClsJsonArray::BoolAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BoolAt");
    StringBuffer text;
    return elementText(index, text) && text.equalsIgnoreCase("true");
}

bool ClsJsonArray::IsNullAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsNullAt");
    StringBuffer text;
    return elementText(index, text) && text.equalsIgnoreCase("null");
}

ClsJsonObject* ClsJsonArray::objectAt(int index) {
    if (index < 0) return nullptr;
    JsonValueLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvWeakPtr* ref = lock.get()->getObjectAtArrayIndex(index);
    lock.release();
    return handleOn<ClsJsonObject>(*this, ref);
}

ClsJsonArray* ClsJsonArray::arrayAt(int index) {
    if (index < 0) return nullptr;
    JsonValueLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvWeakPtr* ref = lock.get()->getArrayAtArrayIndex(index);
    lock.release();
    return handleOn<ClsJsonArray>(*this, ref);
}

ClsJsonObject* ClsJsonArray::ObjectAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ObjectAt");
    return objectAt(index);
}

ClsJsonArray* ClsJsonArray::ArrayAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ArrayAt");
    return arrayAt(index);
}

// ---- inserting and replacing ----

bool ClsJsonArray::addAt(int index, const StringBuffer& text, bool isString, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkCreateEmpty(log)) return false;
    JsonValueLock lock(*this);
    return lock.get() && lock.get()->addAtArrayIndex(index, text, isString, log);
}

bool ClsJsonArray::setAt(int index, const StringBuffer& text, bool isString, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkCreateEmpty(log)) return false;
    JsonValueLock lock(*this);
    return lock.get() && lock.get()->setAtArrayIndex(index, text, isString, log);
}

bool ClsJsonArray::addObjectAt(int index, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkCreateEmpty(log)) return false;
    JsonValueLock lock(*this);
    return lock.get() && lock.get()->addObjectAtArrayIndex(index);
}

bool ClsJsonArray::addArrayAt(int index, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkCreateEmpty(log)) return false;
    JsonValueLock lock(*this);
    if (!lock.get()) {
        log.LogError("Cannot lock JSON value.");
        return false;
    }
    return lock.get()->addArrayAtArrayIndex(index, log);
}

bool ClsJsonArray::AddStringAt(int index, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddStringAt");
    StringBuffer text(value.getUtf8());
    return text.jsonEscape() && addAt(index, text, true, m_log);
}

bool ClsJsonArray::addNumber(int index, XString& value, bool replace) {
    StringBuffer text(value.getUtf8());
    if (!lvjson::checkNumberText(text, m_log)) return false;
    return replace ? setAt(index, text, false, m_log) : addAt(index, text, false, m_log);
}

bool ClsJsonArray::AddNumberAt(int index, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddNumberAt");
    return addNumber(index, value, false);
}

bool ClsJsonArray::AddIntAt(int index, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddIntAt");
    StringBuffer text;
    text.append(value);
    return addAt(index, text, false, m_log);
}

bool ClsJsonArray::AddBoolAt(int index, bool value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddBoolAt");
    StringBuffer text(value ? "true" : "false");
    return addAt(index, text, false, m_log);
}

bool ClsJsonArray::AddNullAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddNullAt");
    StringBuffer text("null");
    return addAt(index, text, false, m_log);
}

bool ClsJsonArray::AddObjectAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddObjectAt");
    return addObjectAt(index, m_log);
}

bool ClsJsonArray::AddArrayAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddArrayAt");
    return addArrayAt(index, m_log);
}

bool ClsJsonArray::SetStringAt(int index, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetStringAt");
    StringBuffer text(value.getUtf8());
    return text.jsonEscape() && setAt(index, text, true, m_log);
}

bool ClsJsonArray::SetNumberAt(int index, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetNumberAt");
    return addNumber(index, value, true);
}

bool ClsJsonArray::SetIntAt(int index, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetIntAt");
    StringBuffer text;
    text.append(value);
    return setAt(index, text, false, m_log);
}

bool ClsJsonArray::SetBoolAt(int index, bool value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetBoolAt");
    StringBuffer text(value ? "true" : "false");
    return setAt(index, text, false, m_log);
}

bool ClsJsonArray::SetNullAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetNullAt");
    StringBuffer text("null");
    return setAt(index, text, false, m_log);
}

// ---- removing, swapping ----

bool ClsJsonArray::DeleteAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DeleteAt");
    JsonValueLock lock(*this);
    return lock.get() && lock.get()->delAtArrayIndex(index);
}

bool ClsJsonArray::Swap(int index1, int index2) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Swap");
    JsonValueLock lock(*this);
    return lock.get() && lock.get()->swapArrayElements(index1, index2);
}

void ClsJsonArray::Clear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clear");
    JsonValueLock lock(*this);
    if (lock.get()) lock.get()->clearArray();
}

// ---- searching ----

int ClsJsonArray::FindString(XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindString");
    JsonValueLock lock(*this);
    _lvJsonValue* array = lock.get();
    if (!array || array->m_valueKind != _lvJsonValue::kArray) return -1;
    const char* p = pattern.getUtf8();
    StringBuffer text;
    const int n = array->getArraySize();
    for (int i = 0; i < n; ++i) {
        text.clear();
        if (array->getStringAtArrayIndex(i, text) && text.matches(p, caseSensitive)) return i;
    }
    return -1;
}

int ClsJsonArray::FindObject(XString& name, XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindObject");
    JsonValueLock lock(*this);
    _lvJsonValue* array = lock.get();
    if (!array || array->m_valueKind != _lvJsonValue::kArray) return -1;
    const char* wanted = name.getUtf8();
    const char* p = pattern.getUtf8();
    StringBuffer text;
    const int n = array->getArraySize();
    for (int i = 0; i < n; ++i) {
        _lvJsonObject* obj = lvjson::elementObject(array->elementAt(i));
        text.clear();
        if (obj && obj->getMemberValue(wanted, text, m_log) && text.matches(p, caseSensitive)) return i;
    }
    return -1;
}

// ---- copies ----

bool ClsJsonArray::AddObjectCopyAt(int index, ClsJsonObject& source) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddObjectCopyAt");
    CritSecExitor sourceLock(&source);
    const int size = get_Size();
    if (index < 0 || index >= size) index = size;
    if (!addObjectAt(index, m_log)) return false;
    JsonValueLock lock(*this);
    _lvJsonObject* copy = lock.get() ? lvjson::elementObject(lock.get()->elementAt(index)) : nullptr;
    if (!copy) {
        m_log.LogError("Failed to add object at the given index.");
        return false;
    }
    JsonObjectLock src(source);
    if (src.get()) lvjson::copyMembers(*src.get(), *copy, m_log);
    return true;
}

bool ClsJsonArray::appendArrayItems2(ClsJsonArray& source, LogBase& log) {
    if (!checkCreateEmpty(log)) return true;
    JsonValueLock lock(*this);
    JsonValueLock src(source);
    if (lock.get() && src.get()) lvjson::copyElements(*src.get(), *lock.get(), log);
    return true;
}

bool ClsJsonArray::AppendArrayItems(ClsJsonArray& source) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendArrayItems");
    CritSecExitor sourceLock(&source);
    return appendArrayItems2(source, m_log);
}
