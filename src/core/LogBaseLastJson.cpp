// The last-JSON data of a log, kept through the JSON folder's service.
#include <atomic>

#include "core/LastJsonService.h"
#include "core/LogBase.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"

namespace {

std::atomic<const lvLastJsonService*> g_service{nullptr};

// Runs update on the path prefix + "." + name, then cuts prefix back.
template <class Update>
bool atPrefixed(StringBuffer& prefix, const char* name, Update update) {
    const unsigned length = prefix.getSize();
    const bool ok = prefix.appendChar('.') && prefix.append(name) && update(prefix.getString());
    prefix.chopAt(length);
    return ok;
}

// The object, made on first use; null without the service or memory.
RefCountedObject* lastJsonObject(RefCountedObject*& data, const lvLastJsonService*& s) {
    s = lvlastjson::service();
    if (!s) return nullptr;
    if (!data) data = s->create();
    return data;
}

}  // namespace

namespace lvlastjson {

void registerService(const lvLastJsonService* service) { g_service.store(service); }

const lvLastJsonService* service() { return g_service.load(std::memory_order_acquire); }

}  // namespace lvlastjson

ClsJsonObject* LogBase::getLastJsonData2() {
    const lvLastJsonService* s;
    RefCountedObject* data = lastJsonObject(m_lastJsonData, s);
    return data ? s->asJson(*data) : nullptr;
}

ClsJsonObject* LogBase::cloneLastJsonData() {
    const lvLastJsonService* s;
    RefCountedObject* data = lastJsonObject(m_lastJsonData, s);
    return data ? s->clone(*data) : nullptr;
}

bool LogBase::cloneLastJsonDataTo(ClsJsonObject& other) {
    const lvLastJsonService* s = lvlastjson::service();
    if (!s) return false;
    s->copyTo(m_lastJsonData, other);
    return true;
}

void LogBase::clearLastJsonData() {
    if (m_lastJsonData) m_lastJsonData->decRefCount();
    m_lastJsonData = nullptr;
}

void LogBase::setLastJsonI(int i) {
    const lvLastJsonService* s;
    if (RefCountedObject* data = lastJsonObject(m_lastJsonData, s)) s->setIndex(*data, 'i', i);
}

void LogBase::setLastJsonJ(int j) {
    const lvLastJsonService* s;
    if (RefCountedObject* data = lastJsonObject(m_lastJsonData, s)) s->setIndex(*data, 'j', j);
}

void LogBase::setLastJsonK(int k) {
    const lvLastJsonService* s;
    if (RefCountedObject* data = lastJsonObject(m_lastJsonData, s)) s->setIndex(*data, 'k', k);
}

bool LogBase::updateLastJsonData(const char* path, const char* text) {
    const lvLastJsonService* s;
    RefCountedObject* data = lastJsonObject(m_lastJsonData, s);
    return data && s->updateString(*data, path, text);
}

bool LogBase::updateLastJsonInt(const char* path, int value) {
    const lvLastJsonService* s;
    RefCountedObject* data = lastJsonObject(m_lastJsonData, s);
    return data && s->updateInt(*data, path, value);
}

bool LogBase::updateLastJsonBool(const char* path, bool value) {
    const lvLastJsonService* s;
    RefCountedObject* data = lastJsonObject(m_lastJsonData, s);
    return data && s->updateBool(*data, path, value);
}

bool LogBase::updateLastJsonData(StringBuffer& prefix, const char* name, const char* text) {
    return atPrefixed(prefix, name, [&](const char* path) { return updateLastJsonData(path, text); });
}

bool LogBase::updateLastJsonInt(StringBuffer& prefix, const char* name, int value) {
    return atPrefixed(prefix, name, [&](const char* path) { return updateLastJsonInt(path, value); });
}

bool LogBase::updateLastJsonBool(StringBuffer& prefix, const char* name, bool value) {
    return atPrefixed(prefix, name, [&](const char* path) { return updateLastJsonBool(path, value); });
}

bool LogBase::emitLastJsonData(StringBuffer& out) {
    const lvLastJsonService* s = lvlastjson::service();
    if (s && m_lastJsonData) s->emit(*m_lastJsonData, out);
    return true;
}
