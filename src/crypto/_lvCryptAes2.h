// The AES cipher class (FIPS 197, cipher id 2) over AesCore.
#pragma once

#include "crypto/AesCore.h"
#include "crypto/_lvCrypt.h"

class _lvCryptAes2 : public _lvCrypt {
public:
    _lvCryptAes2();
    ~_lvCryptAes2() override;

    static _lvCryptAes2* createNewObject();

    // Clamps the key length to 128, 192 or 256 bits (written back into the
    // settings) and needs that many key bytes: a shorter key is refused,
    // bytes beyond it are ignored. Mode 8 also sets up the XTS tweak, modes 3
    // and 4 the counter.
    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    void encryptOneBlock(const unsigned char* in, unsigned char* out) override;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) override;
    const AesKeySchedule* aesKeySchedule() const override { return &m_schedule; }

    // Keys the object directly from 16, 24 or 32 bytes (key wrap, tests).
    bool setKey(const unsigned char* key, unsigned int keyBytes);

private:
    AesKeySchedule m_schedule;
};
