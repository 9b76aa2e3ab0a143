#include "zip/zipAes_pwd2key.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/Pkcs5.h"

bool ZipAes_derive_key(const unsigned char* password, unsigned passwordLength, const unsigned char* salt,
                       unsigned saltLength, unsigned iterations, unsigned char* out, unsigned outLength, LogBase& log,
                       bool verbose) {
    LogContextExitor ctx(log, "ZipAes_derive_key", verbose);
    if (verbose) {
        log.LogDataLong("pwd_len", int32_t(passwordLength));
        log.LogDataHex("salt", salt, saltLength);
        log.LogDataLong("salt_len", int32_t(saltLength));
        log.LogDataLong("key_len", int32_t(outLength));
    }
    if (!out) return false;
    DataBuffer pwd, saltDb, key;
    pwd.setSecure(true);
    key.setSecure(true);
    if (!pwd.append(password, passwordLength) || !saltDb.append(salt, saltLength)) return false;
    if (!Pkcs5::Pbkdf2_bin(pwd, "sha1", saltDb, int(iterations), int(outLength), key, log) ||
        key.getSize() != outLength)
        return false;
    std::memcpy(out, key.getData2(), outLength);
    return true;
}
