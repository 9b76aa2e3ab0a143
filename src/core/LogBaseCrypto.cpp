// The typed helpers of LogBase that go through the crypto services:
// scrambled messages and digests.
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/PlatformHooks.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

namespace {

// The scrambled text restored.
void restore(const char* scrambled, XString& out) {
    out.setFromUtf8(scrambled ? scrambled : "");
    out.unobfus();
}

}  // namespace

bool LogBase::LogErrorObfus(const char* scrambled) {
    if (m_nullLogging) return true;
    XString text;
    restore(scrambled, text);
    return LogError(text.getUtf8());
}

bool LogBase::LogInfoObfus(const char* scrambled) {
    if (m_nullLogging) return true;
    XString text;
    restore(scrambled, text);
    return LogInfo(text.getUtf8());
}

bool LogBase::LogHash(const char* name, const char* hashName, const char* encoding, const unsigned char* data,
                      uint32_t n) {
    if (m_nullLogging) return true;
    const lvPlatformHooks* h = lvplatform::hooks();
    if (!h) return true;
    static const unsigned char kNothing = 0;
    DataBuffer digest;
    if (!h->hashNamed(hashName, data ? data : &kNothing, data ? n : 0, digest)) {
        LogError("The crypto services are not registered.");
        return false;
    }
    StringBuffer text;
    digest.encodeDB(encoding, text);
    return LogData(name, text.getString());
}
