/*
 * Runs Twofish behind the common cipher interface with 16-byte blocks. _initCrypt turns the
 * settings' key into m_schedule, which both block methods then read, so a successful _initCrypt
 * has to come first; the destructor wipes the schedule.
 */
#include "crypto/_lvCryptTwofish.h"

#include <cstring>
#include <new>

#include "crypto/HashWords.h"
#include "core/LogBase.h"

_lvCryptTwofish::_lvCryptTwofish() : m_schedule() {
    m_name.setString("twofish");
    m_cipherId = kTwofish;
    m_blockSize = 16;
    m_chunkUnit = 16;
}

_lvCryptTwofish::~_lvCryptTwofish() { lvhash::secureZero(&m_schedule, sizeof m_schedule); }

_lvCryptTwofish* _lvCryptTwofish::createNewObject() { return new (std::nothrow) _lvCryptTwofish; }

bool _lvCryptTwofish::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    LogContextExitor context(log, "initCrypt_twofish");
    const unsigned int keyBytes = unsigned(settings.m_keyLength) / 8;
    // Must precede expandKey, which is handed keyBytes as its count: 256 bits need 32 bytes in
    // m_key, so a 20-byte key is refused here.
    if (settings.m_key.getSize() < keyBytes) {
        log.LogError("Not enough key material for twofish.");
        return false;
    }
    if (!TwofishCore::expandKey(settings.m_key.getData2(), keyBytes, m_schedule)) {
        log.LogError("The Twofish key length must be 128, 192 or 256 bits.");
        return false;
    }
    // Reached only with an accepted key, so a refused one leaves ctx untouched.
    if (ctx &&
        (settings.m_cipherMode == _lvSymSettings::kModeCtr || settings.m_cipherMode == _lvSymSettings::kModeZipCtr))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 16);
    return true;
}

void _lvCryptTwofish::encryptOneBlock(const unsigned char* in, unsigned char* out) {
    TwofishCore::encryptBlock(m_schedule, in, out);
}

void _lvCryptTwofish::decryptOneBlock(const unsigned char* in, unsigned char* out) {
    TwofishCore::decryptBlock(m_schedule, in, out);
}
