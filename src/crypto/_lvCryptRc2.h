// RC2 (RFC 2268, cipher id 8) over Rc2Core: key length in bytes from the
// settings' key length, effective key bits from the settings.
#pragma once

#include "crypto/Rc2Core.h"
#include "crypto/_lvCrypt.h"

class _lvCryptRc2 : public _lvCrypt {
public:
    _lvCryptRc2();
    ~_lvCryptRc2() override;

    static _lvCryptRc2* createNewObject();

    // Key bytes = key length / 8, clamped to 1..128; effective bits 0 or
    // above 1024 mean 1024. A key shorter than its length is refused.
    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    void encryptOneBlock(const unsigned char* in, unsigned char* out) override;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) override;

private:
    Rc2KeySchedule m_schedule;
};
