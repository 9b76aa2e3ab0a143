// A JWK set from outside into a keystore: taking it never faults, and what
// was taken writes back as a set.
#include <cstddef>
#include <cstdint>

#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "keys/KeyLimits.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "core/LogBase.h"
#include "util/ClsStringBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    KeyLimits::maxPbeIterations = 64;
    LogNull log;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    if (json && ks && sb && json->load(reinterpret_cast<const char*>(data), unsigned(size), log)) {
        ks->put_RequireCompleteChain(false);
        XString pw;
        pw.setFromUtf8("fuzzpass");
        if (ks->LoadJwkSet(pw, *json)) {
            pw.setFromUtf8("fuzzpass");
            ks->ToJwkSet(pw, *sb);
        }
    }
    if (sb) sb->deleteSelf();
    if (ks) ks->deleteSelf();
    if (json) json->deleteSelf();
    return 0;
}
