// Twofish (cipher id 4) over TwofishCore.
#pragma once

#include "crypto/TwofishCore.h"
#include "crypto/_lvCrypt.h"

class _lvCryptTwofish : public _lvCrypt {
public:
    _lvCryptTwofish();
    ~_lvCryptTwofish() override;

    static _lvCryptTwofish* createNewObject();

    // The key length must be 128, 192 or 256 bits and the key at least that
    // long; bytes beyond it are ignored.
    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    void encryptOneBlock(const unsigned char* in, unsigned char* out) override;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) override;

private:
    TwofishKeySchedule m_schedule;
};
