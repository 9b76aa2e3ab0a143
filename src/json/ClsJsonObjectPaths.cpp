// The JSON object component: reads and updates by path.
#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "json/_lvJsonNavigate.h"

namespace {

enum { kCreateString = 0, kCreateArray = 1, kCreateObject = 2 };
enum { kActionNode = 0 };

bool isObjectNode(const _lvJsonBase* node) { return node->m_kind == _lvJsonBase::kObject; }

}  // namespace

_lvJsonBase* ClsJsonObject::resolve(_lvJsonObject* from, const char* path, bool create, int createKind, int action,
                                    LogBase& log, bool* failed) {
    const lvjson::NavigateOptions options{m_delimiter, create, createKind, action, m_i, m_j, m_k};
    return lvjson::navigate(from, path, options, log, failed);
}

// ---- reads ----

bool ClsJsonObject::sbOfPathUtf8_inOut(const char* path, StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) return false;
    _lvJsonBase* node = resolve(lock.get(), path, false, kCreateString, kActionNode, log);
    if (!node) return false;
    if (isObjectNode(node)) {
        log.LogError("Path did not end at a JSON value (3)");
        return false;
    }
    return static_cast<_lvJsonValue*>(node)->getValueUtf8(out);
}

bool ClsJsonObject::sbOfPathUtf8(const char* path, StringBuffer& out, LogBase& log) {
    out.clear();
    return sbOfPathUtf8_inOut(path, out, log);
}

bool ClsJsonObject::sbOfPathUtf8_nonEmpty(const char* path, StringBuffer& out, LogBase& log) {
    out.clear();
    if (!sbOfPathUtf8_inOut(path, out, log)) return false;
    out.trim2();
    return out.getSize() != 0;
}

bool ClsJsonObject::sbOfPathUtf8_2(_lvJsonObject* from, const char* path, StringBuffer& out, LogBase& log) {
    out.clear();
    if (!from) return false;
    _lvJsonBase* node = resolve(from, path, false, kCreateString, kActionNode, log);
    if (!node || isObjectNode(node)) return false;
    return static_cast<_lvJsonValue*>(node)->getValueUtf8(out);
}

bool ClsJsonObject::readPath(const char* path, StringBuffer& out, LogBase& log) {
    StringBuffer full;
    prefixed(path, full);
    return sbOfPathUtf8(full.getString(), out, log);
}

bool ClsJsonObject::StringOf(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "StringOf");
    out.clear();
    return readPath(path.getUtf8(), out.getUtf8Sb_rw(), m_log);
}

int ClsJsonObject::intOf(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    StringBuffer text;
    return sbOfPathUtf8(path, text, log) ? lvIntValue(text.getString()) : 0;
}

bool ClsJsonObject::boolOf(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    StringBuffer text;
    return sbOfPathUtf8(path, text, log) && text.equalsIgnoreCase("true");
}

int ClsJsonObject::IntOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IntOf");
    StringBuffer text;
    return readPath(path.getUtf8(), text, m_log) ? lvIntValue(text.getString()) : 0;
}

bool ClsJsonObject::BoolOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BoolOf");
    StringBuffer text;
    return readPath(path.getUtf8(), text, m_log) && text.equalsIgnoreCase("true");
}

bool ClsJsonObject::IsNullOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsNullOf");
    StringBuffer text;
    return readPath(path.getUtf8(), text, m_log) && text.equalsIgnoreCase("null");
}

bool ClsJsonObject::hasMember(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    return lock.get() && resolve(lock.get(), path, false, kCreateString, kActionNode, log);
}

bool ClsJsonObject::HasMember(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HasMember");
    StringBuffer full;
    prefixed(path, full);
    return hasMember(full.getString(), m_log);
}

int ClsJsonObject::JsonTypeOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "JsonTypeOf");
    JsonObjectLock lock(*this);
    if (!lock.get()) return 0;
    StringBuffer full;
    prefixed(path, full);
    _lvJsonBase* node = resolve(lock.get(), full.getString(), false, kCreateString, kActionNode, m_log);
    if (!node) return JSON_TYPE_NONE;
    if (isObjectNode(node)) return JSON_TYPE_OBJECT;
    if (node->m_kind == _lvJsonBase::kValue) return static_cast<_lvJsonValue*>(node)->getType();
    m_log.LogError("Path did not end at a JSON value (2)");
    StringBuffer kind;
    kind.append(static_cast<int>(node->m_kind));
    m_log.LogData("internalType", kind.getString());
    return JSON_TYPE_NONE;
}

ClsJsonObject* ClsJsonObject::objectAt(const char* path, LogBase& log) {
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvJsonBase* node = resolve(lock.get(), path, false, kCreateString, kActionNode, log);
    if (!node) return nullptr;
    if (!isObjectNode(node)) {
        log.LogError("Path did not end at a JSON object.");
        return nullptr;
    }
    _lvWeakPtr* ref = _lvJsonBase::pBaseToWeakPtr(node);
    lock.release();
    return newHandleOn(ref);
}

ClsJsonObject* ClsJsonObject::objectOf(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "objectOf");
    return objectAt(path, log);
}

ClsJsonObject* ClsJsonObject::ObjectOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ObjectOf");
    StringBuffer full;
    prefixed(path, full);
    return objectAt(full.getString(), m_log);
}

ClsJsonArray* ClsJsonObject::ArrayOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ArrayOf");
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    StringBuffer full;
    prefixed(path, full);
    _lvJsonBase* node = resolve(lock.get(), full.getString(), false, kCreateString, kActionNode, m_log);
    _lvWeakPtr* ref = nullptr;
    if (node && isObjectNode(node)) {
        m_log.LogError("Path did not end at a JSON array.");
    } else if (node && static_cast<_lvJsonValue*>(node)->m_valueKind == _lvJsonValue::kArray) {
        ref = static_cast<_lvJsonValue*>(node)->getWeakPtr();
    }
    lock.release();
    ClsJsonArray* array = newArrayHandleOn(ref, true);
    logSuccessFailure(array != nullptr);
    return array;
}

int ClsJsonObject::sizeOfArray(const char* path, LogBase& log) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) return -1;
    _lvJsonBase* node = resolve(lock.get(), path, false, kCreateString, kActionNode, log);
    if (!node) return -1;
    if (isObjectNode(node)) {
        log.LogError("Path did not end at a JSON array.");
        return -1;
    }
    _lvJsonValue* value = static_cast<_lvJsonValue*>(node);
    return value->m_valueKind == _lvJsonValue::kArray ? value->getArraySize() : -1;
}

int ClsJsonObject::SizeOfArray(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SizeOfArray");
    StringBuffer full;
    prefixed(path, full);
    return sizeOfArray(full.getString(), m_log);
}

// ---- updates ----

bool ClsJsonObject::setOf(const char* path, const char* value, bool create, bool isString, LogBase& log) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) {
        log.LogError("Unable to lock my JSON object.");
        return false;
    }
    StringBuffer stored(value);
    if (!stored.jsonEscape()) return false;
    _lvJsonBase* node = resolve(lock.get(), path, create, kCreateString, kActionNode, log);
    if (!node) return false;
    if (isObjectNode(node)) {
        log.LogError("Path did not end at a JSON value (1)");
        return false;
    }
    return static_cast<_lvJsonValue*>(node)->setValueUtf8(stored, isString, log);
}

bool ClsJsonObject::updateString(const char* path, const char* value, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    StringBuffer full;
    prefixed(path, full);
    return setOf(full.getString(), value, true, true, log);
}

bool ClsJsonObject::updateInt(const char* path, int value, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    StringBuffer full, text;
    prefixed(path, full);
    text.append(value);
    return setOf(full.getString(), text.getString(), true, false, log);
}

bool ClsJsonObject::updateBool(const char* path, bool value, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    StringBuffer full;
    prefixed(path, full);
    return setOf(full.getString(), value ? "true" : "false", true, false, log);
}

bool ClsJsonObject::UpdateString(XString& path, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateString");
    return updateString(path.getUtf8(), text.getUtf8(), m_log);
}

bool ClsJsonObject::SetStringOf(XString& path, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetStringOf");
    return updateString(path.getUtf8(), text.getUtf8(), m_log);
}

bool ClsJsonObject::updateNumberText(XString& path, XString& number, const char* context) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, context);
    StringBuffer text(number.getUtf8());
    text.replaceFirstOccurance(",", ".", false);
    if (!lvjson::checkNumberText(text, m_log) || !checkInitNewDoc()) return false;
    StringBuffer full;
    prefixed(path, full);
    return setOf(full.getString(), text.getString(), true, false, m_log);
}

bool ClsJsonObject::UpdateNumber(XString& path, XString& number) {
    return updateNumberText(path, number, "UpdateNumber");
}

bool ClsJsonObject::SetNumberOf(XString& path, XString& number) {
    return updateNumberText(path, number, "SetNumberOf");
}

bool ClsJsonObject::UpdateInt(XString& path, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateInt");
    return updateInt(path.getUtf8(), value, m_log);
}

bool ClsJsonObject::SetIntOf(XString& path, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetIntOf");
    return updateInt(path.getUtf8(), value, m_log);
}

bool ClsJsonObject::UpdateBool(XString& path, bool value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateBool");
    return updateBool(path.getUtf8(), value, m_log);
}

bool ClsJsonObject::SetBoolOf(XString& path, bool value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetBoolOf");
    return updateBool(path.getUtf8(), value, m_log);
}

bool ClsJsonObject::UpdateNull(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateNull");
    if (!checkInitNewDoc()) return false;
    StringBuffer full;
    prefixed(path, full);
    return setOf(full.getString(), "null", true, false, m_log);
}

bool ClsJsonObject::SetNullOf(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetNullOf");
    if (!checkInitNewDoc()) return false;
    StringBuffer full;
    prefixed(path, full);
    return setOf(full.getString(), "null", true, false, m_log);
}

bool ClsJsonObject::UpdateNewArray(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateNewArray");
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    if (!lock.get()) {
        m_log.LogError("Unable to lock my JSON object.");
        return false;
    }
    StringBuffer full;
    prefixed(path, full);
    _lvJsonBase* node = resolve(lock.get(), full.getString(), true, kCreateArray, kActionNode, m_log);
    if (!node) return false;
    if (isObjectNode(node)) {
        m_log.LogError("Path did not end at a JSON value (4)");
        return false;
    }
    return static_cast<_lvJsonValue*>(node)->makeEmptyArray();
}

bool ClsJsonObject::UpdateNewObject(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateNewObject");
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    if (!lock.get()) {
        m_log.LogError("Unable to lock my JSON object.");
        return false;
    }
    StringBuffer full;
    prefixed(path, full);
    _lvJsonBase* node = resolve(lock.get(), full.getString(), true, kCreateObject, kActionNode, m_log);
    if (!node) return false;
    if (isObjectNode(node)) return true;
    if (static_cast<_lvJsonValue*>(node)->makeEmptyObject()) return true;
    m_log.LogError("Path did not end at a JSON object (5)");
    StringBuffer kind;
    kind.append(static_cast<int>(node->m_kind));
    m_log.LogData("jsonObjType", kind.getString());
    return false;
}
