// The JSON object behind a log's last-JSON data, registered with the log
// layer when the library loads.
#include "json/ClsJsonObject.h"
#include "core/LastJsonService.h"
#include "core/LogBase.h"

namespace {

ClsJsonObject& json(RefCountedObject& data) { return static_cast<ClsJsonObject&>(data); }

RefCountedObject* create() { return ClsJsonObject::createNewCls(); }

ClsJsonObject* asJson(RefCountedObject& data) { return &json(data); }

ClsJsonObject* clone(RefCountedObject& data) { return json(data).Clone(); }

void copyTo(RefCountedObject* data, ClsJsonObject& other) {
    if (data)
        json(*data).cloneJsonTo(other);
    else
        other.Clear();
}

void setIndex(RefCountedObject& data, char which, int value) {
    ClsJsonObject& j = json(data);
    if (which == 'i')
        j.put_I(value);
    else if (which == 'j')
        j.put_J(value);
    else
        j.put_K(value);
}

bool updateString(RefCountedObject& data, const char* path, const char* text) {
    LogNull quiet;
    return json(data).updateString(path, text, quiet);
}

bool updateInt(RefCountedObject& data, const char* path, int value) {
    LogNull quiet;
    return json(data).updateInt(path, value, quiet);
}

bool updateBool(RefCountedObject& data, const char* path, bool value) {
    LogNull quiet;
    return json(data).updateBool(path, value, quiet);
}

void emit(RefCountedObject& data, StringBuffer& out) {
    LogNull quiet;
    json(data).emitToSb(out, quiet);
}

const lvLastJsonService kService = {create, asJson, clone, copyTo, setIndex, updateString, updateInt, updateBool, emit};

[[maybe_unused]] const bool g_registered = (lvlastjson::registerService(&kService), true);

}  // namespace
