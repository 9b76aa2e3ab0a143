#include "crypto/Pkcs5.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "platform/LogBase.h"

bool Pkcs5::the_F(const unsigned char* password, unsigned int passwordLen, const unsigned char* salt,
                  unsigned int saltLen, unsigned int iterations, unsigned int blockIndex, int hashId, unsigned int,
                  DataBuffer& out, LogBase& log) {
    const unsigned int hLen = _lvHash::hashLen(hashId);
    DataBuffer first;
    if (!first.append(salt, saltLen)) return false;
    unsigned char index[4];
    lvhash::storeBe32(index, blockIndex);
    if (!first.append(index, 4)) return false;

    unsigned char u[_lvHash::kMaxDigestLen], next[_lvHash::kMaxDigestLen], t[_lvHash::kMaxDigestLen];
    if (!Hmac::doHMAC(first.getData2(), int(first.getSize()), password, int(passwordLen), hashId, u, log)) return false;
    std::memcpy(t, u, hLen);
    for (unsigned int j = 1; j < iterations; ++j) {
        if (!Hmac::doHMAC(u, int(hLen), password, int(passwordLen), hashId, next, log)) return false;
        std::memcpy(u, next, hLen);
        for (unsigned int k = 0; k < hLen; ++k) t[k] ^= u[k];
    }
    bool ok = out.append(t, hLen);
    lvhash::secureZero(u, sizeof u);
    lvhash::secureZero(next, sizeof next);
    lvhash::secureZero(t, sizeof t);
    return ok;
}

bool Pkcs5::Pbkdf2_bin(const DataBuffer& password, const char* hashName, const DataBuffer& salt, int iterations,
                       int keyLen, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "Pbkdf2_bin");
    out.clear();
    int hashId = _lvHash::hashId(hashName);
    if (hashId <= 0 || !_lvHash::isComputable(hashId)) hashId = _lvHash::kSha1;
    const unsigned int hLen = _lvHash::hashLen(hashId);
    if (keyLen <= 0) return true;
    const unsigned int count = iterations < 1 ? 1 : unsigned(iterations);
    const unsigned int blocks = (unsigned(keyLen) + hLen - 1) / hLen;
    for (unsigned int i = 1; i <= blocks; ++i) {
        if (!the_F(password.getData2(), password.getSize(), salt.getData2(), salt.getSize(), count, i, hashId,
                   unsigned(keyLen), out, log)) {
            out.secureClear();
            return false;
        }
    }
    out.shorten(out.getSize() - unsigned(keyLen));
    return true;
}
