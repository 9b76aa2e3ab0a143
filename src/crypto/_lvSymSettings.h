// The settings of one symmetric operation: cipher mode, padding, key, IV,
// additional data, tag and the per-cipher extras.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class _lvSymSettings {
public:
    enum CipherMode {
        kModeCbc = 0,
        kModeEcb = 1,
        kModeCfb = 2,
        kModeCtr = 3,
        kModeZipCtr = 4,
        kModeOfb = 5,
        kModeGcm = 6,
        kModeAead = 7,
        kModeXts = 8,
    };
    enum PaddingScheme {
        kPadPkcs7 = 0,
        kPadFips81 = 1,
        kPadRandom = 2,
        kPadZeros = 3,
        kPadSpaces = 4,
    };

    _lvSymSettings();
    virtual ~_lvSymSettings();
    _lvSymSettings(const _lvSymSettings&) = delete;
    _lvSymSettings& operator=(const _lvSymSettings&) = delete;

    // Stores and returns the key length after the cipher's rule (AES and
    // Twofish: 128, 192 or 256; Blowfish: whole bytes from 32 to 448; DES:
    // 56, 112 or 168; others unchanged).
    int setKeyLength(int bits, int cipherId);
    // The key becomes the 32-byte passphrase key of the text; the key length
    // is not changed.
    void setKeyByNullTerminated(const char* passphrase);
    // Records the given length as the IV length and keeps the first 16 bytes,
    // zero-extended to 16. GCM also keeps a longer IV whole.
    void setIV(const DataBuffer& iv);
    // The same from bytes; a null pointer only empties the IV.
    void setIV2(const unsigned char* bytes, unsigned int n);
    // The IV zero-extended to at least n bytes; null for n below 2.
    const unsigned char* getIv64(unsigned int n);
    const unsigned char* getIv32(unsigned int n) { return getIv64(n); }
    // The whole IV as given when it was longer than 16 bytes (else empty).
    const DataBuffer& longIv() const { return m_longIv; }

    bool isAeadMode() const { return m_cipherMode == kModeGcm || m_cipherMode == kModeAead; }
    bool isBlockCipherStreamMode() const { return m_cipherMode == kModeCfb || m_cipherMode == kModeOfb; }

    // Copies mode, padding, key length, RC2 effective bits, key, IV bytes and
    // the XTS fields; not the IV length, AAD, tag, initial counter or RC4
    // drop flag.
    void copySymSettings(const _lvSymSettings& other);

    int m_cipherMode;
    int m_paddingScheme;
    int m_keyLength;  // bits
    DataBuffer m_key;
    int m_ivLength;  // bytes, as given to setIV or setIV2
    DataBuffer m_iv;
    DataBuffer m_aad;
    DataBuffer m_tag;
    int m_initialCounter;  // first ChaCha20 block counter
    unsigned char m_xtsTweakKey[32];
    bool m_xtsTweakFromUnitNumber;
    uint64_t m_xtsDataUnitNumber;
    unsigned char m_xtsTweakValue[16];
    int m_rc2EffectiveKeyBits;
    bool m_rc4Drop1536;

private:
    void storeIv(const unsigned char* bytes, unsigned int n);

    DataBuffer m_longIv;
};
