// The JSON object component as a local copy of a Firebase Realtime Database
// tree, brought up to date by "put" and "patch" changes and streamed events.
// Paths are slash-separated: the delimiter is "/" for the length of a call.
#include <cstring>

#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "json/_lvJsonCopy.h"
#include "json/_lvJsonText.h"

namespace {

// Sets the delimiter to "/" for a scope.
class SlashDelimiter {
public:
    // m_saved is set before the body changes the delimiter. The delimiter belongs to the
    // component, so callers create this guard after taking the component's lock; being destroyed
    // in reverse order, it restores the delimiter while that lock is still held.
    explicit SlashDelimiter(ClsJsonObject& json) : m_json(json), m_saved(json.delimiter()) { json.setDelimiter('/'); }
    ~SlashDelimiter() { m_json.setDelimiter(m_saved); }
    // A copy would restore the delimiter a second time, possibly after someone else had set it.
    SlashDelimiter(const SlashDelimiter&) = delete;
    SlashDelimiter& operator=(const SlashDelimiter&) = delete;

private:
    ClsJsonObject& m_json;
    char m_saved;
};

// The word null is left out because firebasePut treats it as a removal, not as a value to store.
bool isLiteral(const StringBuffer& text) { return text.equals("true") || text.equals("false"); }

}  // namespace

// The data of a put stored in a value: parsed, so that nothing reaches the
// output unescaped that is not valid JSON.
bool ClsJsonObject::fbStoreValue(_lvJsonValue* value, const StringBuffer& data, int dataType, LogBase& log) {
    const char* p = data.getString();
    const unsigned n = data.getSize();
    StringBuffer text;
    // Empty data is stored as an empty string.
    if (n == 0) return value->setValueUtf8(text, true, log);
    // A value already known to be a string is not examined further. The data 12 with the string
    // type is stored as "12"; with type -1 it goes through the tests below and becomes the number
    // 12.
    if (dataType != JSON_TYPE_STRING) {
        if (p[0] == '{') {
            DataBuffer bytes;
            return bytes.append(p, n) && value->loadJsonObject(bytes, log);
        }
        // The text between the quotes is already escaped, so it is stored without another
        // jsonEscape, which would double its backslashes. The test n >= 2 rejects a lone quote,
        // which would otherwise match as both first and last character and make n - 2 wrap around.
        if (p[0] == '"' && n >= 2 && p[n - 1] == '"' && lvjson::isValidStringContent(p + 1, n - 2)) {
            text.appendN(p + 1, n - 2);
            return value->setValueUtf8(text, true, log);
        }
        // These are written without quotes, so only an exact true or false or a complete number
        // text gets through.
        if (isLiteral(data) || lvjson::isNumberText(p, n)) return value->setValueUtf8(data, false, log);
    }
    // What matched no form above becomes a string: hello is stored as "hello", with its special
    // characters escaped.
    text.append(data);
    return text.jsonEscape() && value->setValueUtf8(text, true, log);
}

// Stores data at a path, removes what is there, or replaces the whole document when the path is
// the root. A negative dataType means that the kind is not known and has to be read from the text.
bool ClsJsonObject::firebasePut(const char* path, const char* data, int dataType, LogBase& log) {
    LogContextExitor ctx(log, "firebasePut");
    if (log.m_verboseLogging) {
        log.LogData("path", path);
        log.LogData("dataType", _lvJsonBase::getValueType(dataType));
    }
    if (!checkInitNewDoc()) return false;
    StringBuffer where(path);
    where.trim2();
    // An empty path or a lone delimiter names the root, so the data is loaded as the new document
    // and no path is walked.
    if (where.getSize() == 0 || (where.getSize() == 1 && where.charAt(0) == (unsigned char)m_delimiter)) {
        if (log.m_verboseLogging) log.LogInfo("Simple load...");
        DataBuffer bytes;
        return bytes.append(data, static_cast<unsigned>(strlen(data))) && loadJson(bytes, log);
    }
    JsonObjectLock lock(*this);
    if (!lock.get()) return false;
    StringBuffer text(data);
    text.trim2();
    // An untyped null text is a removal, but a value typed as a string with the content null is
    // stored as text.
    const bool removal = dataType == JSON_TYPE_NULL || (dataType < 0 && text.equals("null"));
    bool failed = false;
    // A null node has two meanings, which failed keeps apart. For a removal, a member that is
    // simply absent counts as success, so the same removal can be applied twice.
    _lvJsonBase* node = resolve(lock.get(), where.getString(), true, 0, removal ? 2 : 1, log, &failed);
    if (!node) {
        // A member that is not there needs no removal; a path that cannot be
        // walked is a failure.
        if (removal) return !failed;
        log.LogError("Failed to navigate to path.");
        return false;
    }
    // The cast to _lvJsonValue below relies on this check.
    if (node->m_kind != _lvJsonBase::kValue) {
        log.LogError("Path did not end at a JSON value (6)");
        return false;
    }
    return fbStoreValue(static_cast<_lvJsonValue*>(node), text, dataType, log);
}

// Merges one level deep: members named in the patch are added or replaced, the target's others
// stay. Patching {"a":1,"b":2} with {"b":3,"c":4} finds b at index 1 and overwrites it, then
// appends c at index 2. A member that cannot be applied is skipped and the loop goes on, so the
// result is true even then.
bool ClsJsonObject::fbPatchMembers(_lvJsonObject* target, _lvJsonObject* patch, LogBase& log) {
    const int n = patch->getNumMembers();
    if (log.m_verboseLogging) {
        StringBuffer count;
        count.append(n);
        log.LogData("numPatchMembers", count.getString());
    }
    StringBuffer name, stored, text;
    for (int i = 0; i < n; ++i) {
        _lvJsonMember* member = patch->getMemberAt(i);
        _lvJsonValue* value = member ? member->m_value : nullptr;
        name.clear();
        if (!value || !member->getNameUtf8(name, log)) {
            log.LogError("Failed to get object at index");
            continue;
        }
        const int type = value->getType();
        LogContextExitor ctx(log, "patchMember", log.m_verboseLogging);
        if (log.m_verboseLogging) {
            log.LogData("patchMemberType", _lvJsonBase::getValueType(type));
            log.LogData("patchMemberName", name.getString());
        }
        if (type == JSON_TYPE_ARRAY) continue;
        // The name was read in plain form, while getIndexOf and insertPrimitiveAt work with the
        // form written in the JSON text.
        lvjson::storedName(name.getString(), stored);
        int index = target->getIndexOf(stored);
        if (index < 0) {
            if (log.m_verboseLogging) log.LogInfo("patch member does not yet exist, adding new member...");
            text.clear();
            // A new member starts as an empty string at the end, so its index is the count less
            // one. From there new and existing members take the same path through dest.
            if (!target->insertPrimitiveAt(-1, stored, text, true, log)) continue;
            index = target->getNumMembers() - 1;
        } else if (log.m_verboseLogging) {
            log.LogInfo("patch member already exists, replacing member...");
        }
        _lvJsonValue* dest = target->getValueAt(index);
        if (!dest) {
            log.LogError("Failed to get value at index");
            continue;
        }
        if (type == JSON_TYPE_OBJECT) {
            _lvJsonObject* from = value->heldObject();
            // The old content is dropped before copying, so nested objects are replaced and not
            // merged: {"a":{"x":1}} patched with {"a":{"y":2}} becomes {"a":{"y":2}}.
            if (!from || !dest->makeEmptyObject()) {
                log.LogError("Failed to get object at index");
                continue;
            }
            lvjson::copyMembers(*from, *dest->heldObject(), log);
            continue;
        }
        text.clear();
        value->getValueUtf8(text);
        // Only strings are escaped and stored as quoted text; a number or literal goes in as its
        // bare text.
        if (type == JSON_TYPE_STRING) text.jsonEscape();
        dest->setValueUtf8(text, type == JSON_TYPE_STRING, log);
    }
    return true;
}

// The data type is ignored, since a patch has to be a JSON object and the text is tested for that.
bool ClsJsonObject::firebasePatch(const char* path, const char* data, int, LogBase& log) {
    LogContextExitor ctx(log, "firebasePatch");
    if (!checkInitNewDoc()) return false;
    StringBuffer text(data);
    text.trim2();
    if (text.getSize() == 0) {
        log.LogError("Patch data is empty.");
        return false;
    }
    if (text.charAt(0) != '{') {
        log.LogError("Expected JSON data for patch.");
        log.LogData("patchData", text.getString());
        return false;
    }
    // The patch is parsed in full into an object of its own before any member here is changed, so
    // malformed data cannot leave a half-applied patch.
    ClsJsonObject* patch = createNewCls();
    if (!patch) return false;
    _clsOwner patchOwner;
    patchOwner.m_p = patch;
    DataBuffer bytes;
    if (!bytes.append(text) || !patch->loadJson(bytes, log)) {
        log.LogError("JSON parse error in patch data.");
        log.LogData("patchData", data);
        return false;
    }
    JsonObjectLock lock(*this);
    if (!lock.get()) return false;
    StringBuffer where(path);
    where.trim2();
    // An empty path patches this object itself, and a target that does not
    // exist yet is made an empty object to patch.
    _lvJsonBase* node = lock.get();
    // A lone delimiter counts as an empty path, as in firebasePut, and node then stays at this
    // object's root.
    if (where.getSize() && !(where.getSize() == 1 && where.charAt(0) == (unsigned char)m_delimiter))
        node = resolve(lock.get(), where.getString(), true, 2, 0, log);
    if (!node) {
        log.LogError("Failed to navigate to path.");
        return false;
    }
    // Members can only be merged into an object; a path that ends at another kind of node fails
    // and is not overwritten.
    if (node->m_kind != _lvJsonBase::kObject) {
        log.LogError("Path did not end at a JSON object.");
        return false;
    }
    // Declared after patchOwner, so the lock is released before the owner lets go of the patch.
    JsonObjectLock patchLock(*patch);
    return patchLock.get() && fbPatchMembers(static_cast<_lvJsonObject*>(node), patchLock.get(), log);
}

bool ClsJsonObject::FirebasePut(XString& path, XString& data) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FirebasePut");
    // Set before prefixed is called, so the whole call, path building included, works with
    // slashes.
    SlashDelimiter slash(*this);
    StringBuffer full;
    prefixed(path, full);
    // The caller gives no type, so -1 makes firebasePut judge the data by its text.
    return firebasePut(full.getString(), data.getUtf8(), -1, m_log);
}

bool ClsJsonObject::FirebasePatch(XString& path, XString& data) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FirebasePatch");
    SlashDelimiter slash(*this);
    StringBuffer full;
    prefixed(path, full);
    return firebasePatch(full.getString(), data.getUtf8(), -1, m_log);
}

// The event name selects the operation and the data is an object with path and data members. A put
// with {"path":"/a/b","data":5} ends in firebasePut with /a/b, the text 5 and the type of a
// number. The event's path is used as it stands, without prefixed.
bool ClsJsonObject::FirebaseApplyEvent(XString& name, XString& data) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FirebaseApplyEvent");
    if (m_log.m_verboseLogging) {
        m_log.LogData("name", name.getUtf8());
        m_log.LogData("data", data.getUtf8());
    }
    StringBuffer eventName(name.getUtf8());
    // These events carry no change to the tree, so they succeed before the data is parsed.
    if (eventName.equals("rules_debug") || eventName.equals("keep-alive")) {
        m_log.LogInfo("Nothing to do");
        m_log.LogData("eventName", eventName.getString());
        return true;
    }
    ClsJsonObject* event = createNewCls();
    if (!event) return false;
    _clsOwner eventOwner;
    eventOwner.m_p = event;
    SlashDelimiter slash(*this);
    DataBuffer bytes;
    bool ok = bytes.append(data.getUtf8Sb()) && event->loadJson(bytes, m_log);
    if (ok) {
        StringBuffer path, text;
        int dataType = JSON_TYPE_NONE;
        {
            // Path, type and text are copied out in this scope, so the event's lock is gone before
            // this object is changed.
            JsonObjectLock lock(*event);
            _lvJsonObject* obj = lock.get();
            if (!obj) {
                logSuccessFailure(false);
                return false;
            }
            const int pathIndex = obj->getIndexOfN("path", 4);
            // Without a path member, path stays empty, which firebasePut and firebasePatch take as
            // the root.
            if (pathIndex >= 0) obj->getStringAt(pathIndex, path);
            if (m_log.m_verboseLogging) m_log.LogData("path", path.getString());
            const int dataIndex = obj->getIndexOfN("data", 4);
            _lvJsonValue* value = obj->getValueAt(dataIndex);
            if (!value) {
                m_log.LogError("No data member found in event.");
                return false;
            }
            // The type has to travel with the text: the string "12" and the number 12 both come
            // out as the text 12, and only the type lets firebasePut store them differently.
            dataType = value->getType();
            if (dataType == JSON_TYPE_OBJECT && !value->heldObject()) {
                m_log.LogError("No data found in event.");
                return false;
            }
            value->getValueUtf8(text);
            if (m_log.m_verboseLogging) m_log.LogData("data", text.getString());
        }
        eventName.trim2();
        if (eventName.equalsIgnoreCase("put")) {
            ok = firebasePut(path.getString(), text.getString(), dataType, m_log);
        } else if (eventName.equalsIgnoreCase("patch")) {
            ok = firebasePatch(path.getString(), text.getString(), dataType, m_log);
        } else {
            m_log.LogData("badEventName", eventName.getString());
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}
