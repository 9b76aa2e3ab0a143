/*
 * Builds one key schedule from the settings and runs single 8-byte blocks through it. _initCrypt
 * must succeed before either block method is used, since the constructor leaves the schedule
 * value-initialised. The schedule serves both directions, so the direction argument is ignored.
 */
#include "crypto/_lvCryptDes.h"

#include <cstring>
#include <new>

#include "crypto/HashWords.h"
#include "core/LogBase.h"

_lvCryptDes::_lvCryptDes() : m_schedule() {
    m_name.setString("des");
    m_cipherId = kDes;
    m_blockSize = 8;
    m_chunkUnit = 8;
}

_lvCryptDes::~_lvCryptDes() { lvhash::secureZero(&m_schedule, sizeof m_schedule); }

_lvCryptDes* _lvCryptDes::createNewObject() { return new (std::nothrow) _lvCryptDes; }

bool _lvCryptDes::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    LogContextExitor context(log, "initCrypt_des");
    const int bits = settings.m_keyLength;
    // The bit length picks the byte count: 128 bits gives 16 bytes and two keys, 192 gives 24 and
    // three.
    const unsigned int needed = bits < 112 ? 8 : (bits < 168 ? 16 : 24);
    // Checked before the key pointer is handed on, because the setKey functions receive no length.
    if (settings.m_key.getSize() < needed) {
        log.LogError("The DES key is shorter than the key length.");
        return false;
    }
    const unsigned char* key = settings.m_key.getData2();
    if (needed == 8)
        DesCore::setKey(key, m_schedule);
    else if (needed == 16)
        DesCore::setKey2(key, m_schedule);
    else
        DesCore::setKey3(key, m_schedule);
    // Only the counter modes take their IV here; the feedback block is filled elsewhere.
    if (ctx &&
        (settings.m_cipherMode == _lvSymSettings::kModeCtr || settings.m_cipherMode == _lvSymSettings::kModeZipCtr))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 8);
    return true;
}

void _lvCryptDes::encryptOneBlock(const unsigned char* in, unsigned char* out) {
    DesCore::encryptBlock(m_schedule, in, out);
}

void _lvCryptDes::decryptOneBlock(const unsigned char* in, unsigned char* out) {
    DesCore::decryptBlock(m_schedule, in, out);
}
