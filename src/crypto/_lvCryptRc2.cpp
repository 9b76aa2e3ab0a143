/*
 * Plugs RC2 into the common cipher interface. The constructor sets an 8-byte block, _initCrypt
 * expands the key into m_schedule, and both block methods run Rc2Core on that schedule, so
 * _initCrypt must succeed before either is called. The destructor wipes the schedule.
 */
#include "crypto/_lvCryptRc2.h"

#include <cstring>
#include <new>

#include "crypto/HashWords.h"
#include "core/LogBase.h"

_lvCryptRc2::_lvCryptRc2() : m_schedule() {
    m_name.setString("rc2");
    m_cipherId = kRc2;
    m_blockSize = 8;
    m_chunkUnit = 8;
}

_lvCryptRc2::~_lvCryptRc2() { lvhash::secureZero(&m_schedule, sizeof m_schedule); }

_lvCryptRc2* _lvCryptRc2::createNewObject() { return new (std::nothrow) _lvCryptRc2; }

bool _lvCryptRc2::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    LogContextExitor context(log, "initCrypt_rc2");
    if (ctx &&
        (settings.m_cipherMode == _lvSymSettings::kModeCtr || settings.m_cipherMode == _lvSymSettings::kModeZipCtr))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 8);
    int length = settings.m_keyLength / 8;
    // Whole bytes only: 40 bits give 5, while 4 bits give 0 and are raised to 1.
    length = length < 1 ? 1 : (length > 128 ? 128 : length);
    int effective = settings.m_rc2EffectiveKeyBits;
    if (effective <= 0 || effective > 1024) effective = 1024;
    // Checked before expandKey, which gets a bare pointer and would otherwise be told to read past
    // the key's end.
    if (settings.m_key.getSize() < unsigned(length)) {
        log.LogError("The RC2 key is shorter than the key length.");
        return false;
    }
    return Rc2Core::expandKey(settings.m_key.getData2(), unsigned(length), unsigned(effective), m_schedule);
}

void _lvCryptRc2::encryptOneBlock(const unsigned char* in, unsigned char* out) {
    Rc2Core::encryptBlock(m_schedule, in, out);
}

void _lvCryptRc2::decryptOneBlock(const unsigned char* in, unsigned char* out) {
    Rc2Core::decryptBlock(m_schedule, in, out);
}
