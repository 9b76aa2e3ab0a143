// Blowfish over BlowfishCore, in two classes: standard Blowfish (cipher id
// 6, "blowfish2"), its halves big-endian; and the older variant (cipher id
// 3, "blowfish"), the same cipher with each 32-bit half read and written
// little-endian, which the framework always runs block by block.
#pragma once

#include "crypto/BlowfishCore.h"
#include "crypto/_lvCrypt.h"

class _lvCryptBlowfish : public _lvCrypt {
public:
    _lvCryptBlowfish();
    ~_lvCryptBlowfish() override;

    static _lvCryptBlowfish* createNewObject();
    static const uint32_t* bf_initial_P() { return BlowfishCore::initialP(); }
    static const uint32_t* bf_initial_S() { return BlowfishCore::initialS(); }

    // Key bytes = key length / 8 (1 to 64), cycled by the schedule; a key
    // shorter than that is refused.
    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    void encryptOneBlock(const unsigned char* in, unsigned char* out) override;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) override;

protected:
    BlowfishKeySchedule m_schedule;
};

class _lvCryptOldBlowfish : public _lvCryptBlowfish {
public:
    _lvCryptOldBlowfish();

    static _lvCryptOldBlowfish* createNewObject();

    void encryptOneBlock(const unsigned char* in, unsigned char* out) override;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) override;
};
