/*
 * Loads an 8-byte block as two 32-bit halves, runs them through BlowfishCore with the object's key
 * schedule and stores them back. The derived class shares the schedule and _initCrypt and changes
 * only the byte order of the halves, so data encrypted by one class must be decrypted by the same
 * one. _initCrypt has to succeed before a block is processed.
 */
#include "crypto/_lvCryptBlowfish.h"

#include <cstring>
#include <new>

#include "crypto/HashWords.h"
#include "core/LogBase.h"

using lvhash::loadBe32;
using lvhash::loadLe32;
using lvhash::storeBe32;
using lvhash::storeLe32;

_lvCryptBlowfish::_lvCryptBlowfish() : m_schedule() {
    m_name.setString("blowfish2");
    m_cipherId = kBlowfish;
    m_blockSize = 8;
    m_chunkUnit = 8;
}

// The schedule is derived from the key, so it is wiped before the memory is released, for the
// derived class too.
_lvCryptBlowfish::~_lvCryptBlowfish() { lvhash::secureZero(&m_schedule, sizeof m_schedule); }

_lvCryptBlowfish* _lvCryptBlowfish::createNewObject() { return new (std::nothrow) _lvCryptBlowfish; }

bool _lvCryptBlowfish::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    LogContextExitor context(log, "initCrypt_blowfish");
    const int length = settings.m_keyLength / 8;
    // A length under 8 bits divides to 0 and is refused here.
    if (length < 1 || length > 64 || settings.m_key.getSize() < unsigned(length)) {
        log.LogError("The Blowfish key is shorter than the key length, or the key length is not 8 to 512 bits.");
        return false;
    }
    BlowfishCore::expandKey(settings.m_key.getData2(), unsigned(length), m_schedule);
    // The id tells a derived object apart, as its constructor overwrites the one set by the base.
    // Without a context only the key is set up.
    if (m_cipherId != kOldBlowfish && ctx &&
        (settings.m_cipherMode == _lvSymSettings::kModeCtr || settings.m_cipherMode == _lvSymSettings::kModeZipCtr))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 8);
    return true;
}

void _lvCryptBlowfish::encryptOneBlock(const unsigned char* in, unsigned char* out) {
    uint32_t l = loadBe32(in), r = loadBe32(in + 4);
    BlowfishCore::encipher(m_schedule, l, r);
    storeBe32(out, l);
    storeBe32(out + 4, r);
}

void _lvCryptBlowfish::decryptOneBlock(const unsigned char* in, unsigned char* out) {
    uint32_t l = loadBe32(in), r = loadBe32(in + 4);
    BlowfishCore::decipher(m_schedule, l, r);
    storeBe32(out, l);
    storeBe32(out + 4, r);
}

_lvCryptOldBlowfish::_lvCryptOldBlowfish() {
    m_name.setString("blowfish");
    m_cipherId = kOldBlowfish;
}

_lvCryptOldBlowfish* _lvCryptOldBlowfish::createNewObject() { return new (std::nothrow) _lvCryptOldBlowfish; }

void _lvCryptOldBlowfish::encryptOneBlock(const unsigned char* in, unsigned char* out) {
    // Bytes 01 02 03 04 load as 0x04030201 here, but as 0x01020304 in the base class.
    uint32_t l = loadLe32(in), r = loadLe32(in + 4);
    BlowfishCore::encipher(m_schedule, l, r);
    storeLe32(out, l);
    storeLe32(out + 4, r);
}

void _lvCryptOldBlowfish::decryptOneBlock(const unsigned char* in, unsigned char* out) {
    uint32_t l = loadLe32(in), r = loadLe32(in + 4);
    BlowfishCore::decipher(m_schedule, l, r);
    storeLe32(out, l);
    storeLe32(out + 4, r);
}
