/*
 * Supplies AES to the shared cipher base and builds key wrap and one-call GCM on top. _initCrypt
 * expands the key from the settings into m_schedule and prepares the XTS tweak or CTR counter in
 * the context; the one-block functions then read that schedule. Key wrap and unwrap call those
 * block functions directly, while the GCM helpers run the base's set-up, segment and finalise
 * steps on a local cipher, settings and context.
 */
#include "crypto/_lvCryptAes2.h"

#include <cstring>
#include <new>

#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "core/LogBase.h"

namespace {

// The KEK decides AES-128, -192 or -256 by its size.
bool keyWithKek(_lvCryptAes2& aes, const DataBuffer& kek, LogBase& log) {
    unsigned int size = kek.getSize();
    if ((size != 16 && size != 24 && size != 32) || !aes.setKey(kek.getData2(), size)) {
        log.LogError("The key-encryption key must be 16, 24 or 32 bytes.");
        _lvCrypt::logNumber(log, "kekLen", size);
        return false;
    }
    return true;
}

// Placed in front of the key data before wrapping; unwrapping must arrive at the same 8 bytes
// again, which is its integrity check.
const unsigned char kWrapIv[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};

// A ^= t, t = n * j + i as a 64-bit big-endian number.
void xorStep(unsigned char a[8], uint64_t t) { lvhash::storeBe64(a, lvhash::loadBe64(a) ^ t); }

}  // namespace

_lvCryptAes2::_lvCryptAes2() : m_schedule() {
    m_name.setString("aes");
    // Set here too, because the helpers below build this class directly and not through
    // createNewCrypt.
    m_cipherId = kAes;
    m_blockSize = 16;
    m_chunkUnit = 16;
    m_schedule.rounds = 14;
}

// Clears the round keys, which also covers the local ciphers in the helpers below on each of their
// return paths.
_lvCryptAes2::~_lvCryptAes2() { AesCore::wipe(m_schedule); }

_lvCryptAes2* _lvCryptAes2::createNewObject() { return new (std::nothrow) _lvCryptAes2; }

bool _lvCryptAes2::setKey(const unsigned char* key, unsigned int keyBytes) {
    return AesCore::expandKey(key, keyBytes, m_schedule);
}

bool _lvCryptAes2::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    LogContextExitor context(log, "initCrypt_aes2");
    // The returned length counts, not the one requested. A longer key is accepted and its leading
    // bytes are used: at 128 bits a 32-byte key supplies its first 16.
    const int bits = settings.setKeyLength(settings.m_keyLength, kAes);
    const unsigned int keyBytes = unsigned(bits) / 8;
    if (settings.m_key.getSize() < keyBytes) {
        log.LogError("The AES key is shorter than the key length.");
        logNumber(log, "keyLength", unsigned(bits));
        logNumber(log, "keyBytes", settings.m_key.getSize());
        return false;
    }
    if (!setKey(settings.m_key.getData2(), keyBytes)) return false;

    if (settings.m_cipherMode == _lvSymSettings::kModeXts) {
        if (!ctx) {
            log.LogError("No context for XTS mode!");
        } else {
            // The tweak key has as many bytes as the data key.
            AesKeySchedule tweakKey;
            AesCore::expandKey(settings.m_xtsTweakKey, keyBytes, tweakKey);
            unsigned char tweak[16] = {};
            // The unit number fills the first 8 bytes, low byte first, and the rest stay zero: 258
            // becomes 02 01 00 and so on.
            if (settings.m_xtsTweakFromUnitNumber)
                lvhash::storeLe64(tweak, settings.m_xtsDataUnitNumber);
            else
                std::memcpy(tweak, settings.m_xtsTweakValue, 16);
            // Encrypted for decryption as well, since both directions must start from the same
            // tweak.
            AesCore::encryptBlock(tweakKey, tweak, ctx->m_xtsTweak);
            AesCore::wipe(tweakKey);
        }
    }
    // The counter starts from the settings' IV, so the IV must be there before this call.
    if (ctx &&
        (settings.m_cipherMode == _lvSymSettings::kModeCtr || settings.m_cipherMode == _lvSymSettings::kModeZipCtr))
        ctx->m_ctr.initCtrContext(settings.m_iv.getData2(), settings.m_iv.getSize(), 16);
    return true;
}

void _lvCryptAes2::encryptOneBlock(const unsigned char* in, unsigned char* out) {
    // Key wrap passes one block as both input and output, so the two pointers may be equal.
    AesCore::encryptBlock(m_schedule, in, out);
}

void _lvCryptAes2::decryptOneBlock(const unsigned char* in, unsigned char* out) {
    AesCore::decryptBlock(m_schedule, in, out);
}

// ---- RFC 3394 key wrap ----

bool _lvCrypt::aesKeyWrap(const DataBuffer& kek, const DataBuffer& keyData, DataBuffer& out, LogBase& log) {
    // Emptied before the inputs are read, so out must not be the same object as kek or keyData.
    out.clear();
    _lvCryptAes2 aes;
    if (!keyWithKek(aes, kek, log)) return false;
    const unsigned int size = keyData.getSize();
    if (size == 0 || size % 8) {
        log.LogError("Key data must be a multiple of 8 bytes in length.");
        logNumber(log, "keyDataLen", size);
        return false;
    }
    const unsigned int n = size / 8;
    if (!out.append(kWrapIv, 8) || !out.append(keyData)) {
        out.clear();
        return false;
    }
    // Taken after the appends, which may move the buffer; the loop then works in place on the
    // check block and the n key blocks behind it.
    unsigned char* a = out.getData2();
    unsigned char block[16];
    // Six passes with a step number from 1 to 6n. A 16-byte key has n = 2, so the steps run from 1
    // to 12 and the output is 24 bytes.
    for (unsigned int j = 0; j <= 5; ++j) {
        for (unsigned int i = 1; i <= n; ++i) {
            unsigned char* r = a + 8 * i;
            std::memcpy(block, a, 8);
            std::memcpy(block + 8, r, 8);
            aes.encryptOneBlock(block, block);
            std::memcpy(a, block, 8);
            xorStep(a, uint64_t(n) * j + i);
            std::memcpy(r, block + 8, 8);
        }
    }
    lvhash::secureZero(block, sizeof block);
    if (out.getSize() != 8 * (n + 1)) {
        log.LogError("Output is not the expected size.");
        logNumber(log, "outNumBytes", out.getSize());
        return false;
    }
    return true;
}

bool _lvCrypt::aesKeyUnwrap(const DataBuffer& kek, const DataBuffer& wrapped, DataBuffer& out, LogBase& log) {
    out.clear();
    _lvCryptAes2 aes;
    if (!keyWithKek(aes, kek, log)) return false;
    const unsigned int size = wrapped.getSize();
    if (size < 16 || size % 8) {
        log.LogError("Key data must be a multiple of 8 bytes in length.");
        logNumber(log, "keyDataLen", size);
        return false;
    }
    const unsigned int n = size / 8 - 1;
    unsigned char a[8], block[16];
    std::memcpy(a, wrapped.getData2(), 8);
    if (!out.append(wrapped.getData2() + 8, 8 * n)) return false;
    unsigned char* r0 = out.getData2();
    // Runs the wrap backwards: for n = 2 the step number falls from 12 to 1, and it is XORed in
    // before the block is decrypted. The test on j before its decrement ends the unsigned loop
    // after 0.
    for (unsigned int j = 6; j-- > 0;) {
        for (unsigned int i = n; i >= 1; --i) {
            unsigned char* r = r0 + 8 * (i - 1);
            std::memcpy(block, a, 8);
            xorStep(block, uint64_t(n) * j + i);
            std::memcpy(block + 8, r, 8);
            aes.decryptOneBlock(block, block);
            std::memcpy(a, block, 8);
            std::memcpy(r, block + 8, 8);
        }
    }
    lvhash::secureZero(block, sizeof block);
    // A wrong key or altered data shows up here, after out has been filled, so the bytes are wiped
    // on a mismatch.
    if (!lvConstTimeEquals(a, kWrapIv, 8)) {
        log.LogError("KEK is not the correct key.");
        out.secureClear();
        return false;
    }
    return true;
}

// ---- AES-GCM in one call ----

namespace {

void gcmSettings(_lvSymSettings& s, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& aad) {
    s.m_cipherMode = _lvSymSettings::kModeGcm;
    s.m_paddingScheme = _lvSymSettings::kPadZeros;
    // Appends, so the settings must be freshly made; leftover key or AAD bytes would be joined to
    // the new ones.
    s.m_key.append(key);
    s.m_keyLength = int(key.getSize() * 8);
    s.setIV(iv);
    s.m_aad.append(aad);
}

}  // namespace

bool _lvCrypt::aesGcmEncrypt(const DataBuffer& key, const DataBuffer& iv, const DataBuffer& aad,
                             const DataBuffer& plain, DataBuffer& cipherText, DataBuffer& tag, LogBase& log) {
    cipherText.clear();
    tag.clear();
    _lvSymSettings s;
    gcmSettings(s, key, iv, aad);
    _lvCryptContext ctx;
    _lvCryptAes2 aes;
    if (!aes._initCrypt(true, s, &ctx, log)) return false;
    if (!aes.gcm_encrypt_setup(&ctx, s, log)) {
        log.LogError("gcm_encrypt_setup failed.");
        return false;
    }
    // Empty plain text still reaches gcm_process, and the tag then covers the AAD alone.
    if (!aes.encryptSegment(&ctx, s, plain.getData2(), plain.getSize(), cipherText, log)) {
        log.LogError("AES GCM encryption failed.");
        cipherText.clear();
        return false;
    }
    if (!aes.gcm_encrypt_finalize(&ctx, s, log)) {
        log.LogError("AES GCM key wrap finalize failed.");
        cipherText.clear();
        return false;
    }
    if (s.m_tag.getSize() != 16) {
        log.LogError("GCM auth tag is not 16 bytes.");
        cipherText.clear();
        return false;
    }
    return tag.append(s.m_tag);
}

bool _lvCrypt::aesGcmDecrypt(const DataBuffer& key, const DataBuffer& iv, const DataBuffer& aad,
                             const DataBuffer& cipherText, const DataBuffer& tag, DataBuffer& plain, LogBase& log) {
    LogContextExitor context(log, "aesGcmDecrypt");
    plain.clear();
    if (tag.getSize() == 0) {
        log.LogError("Expected auth tag is empty.");
        return false;
    }
    _lvSymSettings s;
    gcmSettings(s, key, iv, aad);
    // The expected tag must be in the settings before gcm_decrypt_finalize, which compares against
    // it.
    s.m_tag.append(tag);
    _lvCryptContext ctx;
    _lvCryptAes2 aes;
    if (!aes._initCrypt(false, s, &ctx, log)) return false;
    if (!aes.gcm_decrypt_setup(&ctx, s, log)) {
        log.LogError("gcm_decrypt_setup failed.");
        return false;
    }
    if (!aes.decryptSegment(&ctx, s, cipherText.getData2(), cipherText.getSize(), plain, log)) {
        log.LogError("AES GCM decryption failed.");
        plain.secureClear();
        return false;
    }
    // Plain text is already present at this point; it counts as genuine only once the tag matches.
    if (!aes.gcm_decrypt_finalize(&ctx, s, log)) {
        log.LogError("AES GCM decrypt finalize failed.");
        plain.secureClear();
        return false;
    }
    return true;
}
