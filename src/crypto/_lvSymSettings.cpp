/*
 * Holds the parameters of one symmetric operation in the shape the ciphers expect. Key lengths are
 * rounded by cipher, and IV bytes go through storeIv, which divides them between m_iv and
 * m_longIv. The key and IV buffers are marked secure, and the XTS arrays are wiped on destruction.
 */
#include "crypto/_lvSymSettings.h"

#include <cstring>

#include "crypto/HashWords.h"
#include "crypto/PassPhrase.h"

_lvSymSettings::_lvSymSettings()
    : m_cipherMode(kModeCbc), m_paddingScheme(kPadPkcs7), m_keyLength(256), m_ivLength(0), m_initialCounter(0),
      m_xtsTweakFromUnitNumber(true), m_xtsDataUnitNumber(0), m_rc2EffectiveKeyBits(128), m_rc4Drop1536(false) {
    std::memset(m_xtsTweakKey, 0, sizeof m_xtsTweakKey);
    std::memset(m_xtsTweakValue, 0, sizeof m_xtsTweakValue);
    m_key.setSecure(true);
    m_iv.setSecure(true);
    m_longIv.setSecure(true);
}

_lvSymSettings::~_lvSymSettings() {
    lvhash::secureZero(m_xtsTweakKey, sizeof m_xtsTweakKey);
    lvhash::secureZero(m_xtsTweakValue, sizeof m_xtsTweakValue);
}

int _lvSymSettings::setKeyLength(int bits, int cipherId) {
    switch (cipherId) {
        case 2:  // AES
        case 4:  // Twofish
            // Rounds up, with 256 as the ceiling: 129 becomes 192 and 193 becomes 256.
            bits = bits > 192 ? 256 : (bits > 128 ? 192 : 128);
            break;
        case 3:  // Blowfish
        case 6:
            // Rounds down to whole bytes within 32 to 448: 100 becomes 96, 20 becomes 32.
            if (bits > 448)
                bits = 448;
            else
                bits = (bits / 8) * 8 < 32 ? 32 : (bits / 8) * 8;
            break;
        case 7:  // DES, Triple DES
        // Rounds down, with 56 as the floor: 128 becomes 112.
        case 777: bits = bits < 112 ? 56 : (bits < 168 ? 112 : 168); break;
        default: break;
    }
    m_keyLength = bits;
    return bits;
}

void _lvSymSettings::setKeyByNullTerminated(const char* passphrase) { PassPhrase::str2Key(passphrase, m_key); }

void _lvSymSettings::storeIv(const unsigned char* bytes, unsigned int n) {
    // The new IV may be the settings' own bytes.
    DataBuffer copy;
    copy.setSecure(true);
    // The clears below would wipe the source before it is appended.
    if (n && (bytes == m_iv.getData2() || bytes == m_longIv.getData2())) {
        copy.append(bytes, n);
        bytes = copy.getData2();
    }
    m_iv.secureClear();
    m_longIv.secureClear();
    m_ivLength = int(n);
    // A 12-byte IV is stored as 12 bytes and 4 zeros with m_ivLength 12; a 20-byte one puts its
    // first 16 here and all 20 in m_longIv.
    m_iv.append(bytes, n < 16 ? n : 16);
    if (n < 16) m_iv.appendCharN(0, 16 - n);
    if (n > 16) m_longIv.append(bytes, n);
}

void _lvSymSettings::setIV(const DataBuffer& iv) { storeIv(iv.getData2(), iv.getSize()); }

void _lvSymSettings::setIV2(const unsigned char* bytes, unsigned int n) {
    if (!bytes) {
        m_iv.secureClear();
        m_longIv.secureClear();
        return;
    }
    storeIv(bytes, n);
}

// Extends m_iv itself, so the zeros stay, while m_ivLength does not change. The pointer is into
// m_iv and holds only until that buffer next changes.
const unsigned char* _lvSymSettings::getIv64(unsigned int n) {
    if (n < 2) return nullptr;
    if (m_iv.getSize() < n && !m_iv.appendCharN(0, n - m_iv.getSize())) return nullptr;
    return m_iv.getData2();
}

void _lvSymSettings::copySymSettings(const _lvSymSettings& other) {
    // Without this, clearing m_key would empty the source before the append.
    if (&other == this) return;
    m_cipherMode = other.m_cipherMode;
    m_paddingScheme = other.m_paddingScheme;
    m_keyLength = other.m_keyLength;
    m_rc2EffectiveKeyBits = other.m_rc2EffectiveKeyBits;
    m_key.secureClear();
    m_key.append(other.m_key);
    m_iv.secureClear();
    m_iv.append(other.m_iv);
    m_longIv.secureClear();
    m_longIv.append(other.m_longIv);
    m_xtsTweakFromUnitNumber = other.m_xtsTweakFromUnitNumber;
    m_xtsDataUnitNumber = other.m_xtsDataUnitNumber;
    std::memcpy(m_xtsTweakValue, other.m_xtsTweakValue, sizeof m_xtsTweakValue);
    std::memcpy(m_xtsTweakKey, other.m_xtsTweakKey, sizeof m_xtsTweakKey);
}
