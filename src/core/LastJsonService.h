// What a log's last-JSON data needs from the JSON folder: making, copying,
// updating and writing the JSON object. That folder sits above this one and
// registers the service when the library loads; until then no object can be
// made, so updates fail and nothing is written.
#pragma once

class ClsJsonObject;
class RefCountedObject;
class StringBuffer;

struct lvLastJsonService {
    // A new empty object holding one reference; null when memory runs out.
    RefCountedObject* (*create)();
    ClsJsonObject* (*asJson)(RefCountedObject& data);
    // A new copy owned by the caller.
    ClsJsonObject* (*clone)(RefCountedObject& data);
    // Copies data into other, or clears other when data is null.
    void (*copyTo)(RefCountedObject* data, ClsJsonObject& other);
    // Sets the path index variable 'i', 'j' or 'k'.
    void (*setIndex)(RefCountedObject& data, char which, int value);
    // Set the member at the dotted path, making missing members on the way.
    bool (*updateString)(RefCountedObject& data, const char* path, const char* text);
    bool (*updateInt)(RefCountedObject& data, const char* path, int value);
    bool (*updateBool)(RefCountedObject& data, const char* path, bool value);
    // Appends the JSON text.
    void (*emit)(RefCountedObject& data, StringBuffer& out);
};

namespace lvlastjson {

// The service from now on; it must outlive every caller.
void registerService(const lvLastJsonService* service);
// Null until registered.
const lvLastJsonService* service();

}  // namespace lvlastjson
