// DES and Triple DES (cipher ids 7 and 777) over DesCore; the key length
// chooses among them: up to 111 bits single DES, 112 to 167 two-key Triple
// DES, 168 and more three-key Triple DES.
#pragma once

#include "crypto/DesCore.h"
#include "crypto/_lvCrypt.h"

class _lvCryptDes : public _lvCrypt {
public:
    _lvCryptDes();
    ~_lvCryptDes() override;

    static _lvCryptDes* createNewObject();

    // Needs 8, 16 or 24 key bytes for the key length; a shorter key is
    // refused, bytes beyond it are ignored.
    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    void encryptOneBlock(const unsigned char* in, unsigned char* out) override;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) override;

    bool isTripleDes() const { return m_schedule.triple; }

private:
    DesKeySchedule m_schedule;
};
