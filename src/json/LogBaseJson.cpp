// The last-JSON data of a log: the JSON object a component fills with the
// structured facts of its last call. It lives with the JSON component, so
// that the log layer needs nothing above it.
#include "json/ClsJsonObject.h"
#include "platform/LogBase.h"

namespace {

// Runs update on the path prefix + "." + name, then cuts prefix back.
template <class Update>
bool atPrefixed(StringBuffer& prefix, const char* name, Update update)
{
    const unsigned length = prefix.getSize();
    const bool ok = prefix.appendChar('.') && prefix.append(name) && update(prefix.getString());
    prefix.chopAt(length);
    return ok;
}

}  // namespace

ClsJsonObject* LogBase::getLastJsonData2()
{
    if (!m_lastJsonData) m_lastJsonData = ClsJsonObject::createNewCls();
    return static_cast<ClsJsonObject*>(m_lastJsonData);
}

ClsJsonObject* LogBase::cloneLastJsonData()
{
    ClsJsonObject* json = getLastJsonData2();
    return json ? json->Clone() : nullptr;
}

bool LogBase::cloneLastJsonDataTo(ClsJsonObject& other)
{
    if (ClsJsonObject* json = static_cast<ClsJsonObject*>(m_lastJsonData))
        json->cloneJsonTo(other);
    else
        other.Clear();
    return true;
}

void LogBase::clearLastJsonData()
{
    if (m_lastJsonData) m_lastJsonData->decRefCount();
    m_lastJsonData = nullptr;
}

void LogBase::setLastJsonI(int i)
{
    if (ClsJsonObject* json = getLastJsonData2()) json->put_I(i);
}

void LogBase::setLastJsonJ(int j)
{
    if (ClsJsonObject* json = getLastJsonData2()) json->put_J(j);
}

void LogBase::setLastJsonK(int k)
{
    if (ClsJsonObject* json = getLastJsonData2()) json->put_K(k);
}

bool LogBase::updateLastJsonData(const char* path, const char* text)
{
    ClsJsonObject* json = getLastJsonData2();
    LogNull quiet;
    return json && json->updateString(path, text, quiet);
}

bool LogBase::updateLastJsonInt(const char* path, int value)
{
    ClsJsonObject* json = getLastJsonData2();
    LogNull quiet;
    return json && json->updateInt(path, value, quiet);
}

bool LogBase::updateLastJsonBool(const char* path, bool value)
{
    ClsJsonObject* json = getLastJsonData2();
    LogNull quiet;
    return json && json->updateBool(path, value, quiet);
}

bool LogBase::updateLastJsonData(StringBuffer& prefix, const char* name, const char* text)
{
    return atPrefixed(prefix, name, [&](const char* path) { return updateLastJsonData(path, text); });
}

bool LogBase::updateLastJsonInt(StringBuffer& prefix, const char* name, int value)
{
    return atPrefixed(prefix, name, [&](const char* path) { return updateLastJsonInt(path, value); });
}

bool LogBase::updateLastJsonBool(StringBuffer& prefix, const char* name, bool value)
{
    return atPrefixed(prefix, name, [&](const char* path) { return updateLastJsonBool(path, value); });
}

bool LogBase::emitLastJsonData(StringBuffer& out)
{
    if (ClsJsonObject* json = static_cast<ClsJsonObject*>(m_lastJsonData)) {
        LogNull quiet;
        json->emitToSb(out, quiet);
    }
    return true;
}
