// A Java keystore from outside: loading never faults, whatever it holds,
// and what loaded can be written and its secret keys tried.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "keys/KeyLimits.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // Each input must stay fast; real limits are far higher.
    KeyLimits::maxPbeIterations = 64;
    DataBuffer in;
    in.append(data, (uint32_t)size);
    ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
    if (!ks) return 0;
    ks->put_VerifyKeyedDigest(false);
    LogNull log;
    XString none;
    if (ks->loadJksBinary(none, in, log)) {
        DataBuffer out;
        ks->jksToDb(none, out, log);
        for (const auto& e : ks->secretKeys()) {
            DataBuffer key;
            StringBuffer alg;
            e->unsealKey("passwd", key, alg, log);
        }
    }
    ks->deleteSelf();
    return 0;
}
