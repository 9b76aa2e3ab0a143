#include "windows/sfx/SfxChunkCipher.h"

#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "crypto/Md5.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"

namespace {

// The legacy form's fixed values; the runtime stub holds the same three.
constexpr unsigned char kLegacyIv[16] = {0x4c, 0x76, 0x53, 0x66, 0x78, 0x2d, 0x49, 0x56,
                                         0x2d, 0x30, 0x31, 0x2d, 0x9e, 0x37, 0x79, 0xb9};
constexpr char kCheckText[4] = {'L', 'v', 'S', 'A'};
constexpr char kLegacySuffix = 'x';

}  // namespace

SfxChunkCipher::SfxChunkCipher() : m_form(Form::Sealed), m_keyBits(256), m_pieceNumber(0), m_keyed(false) {
    m_password.setSecure(true);
    m_aesKey.setSecure(true);
    m_macKey.setSecure(true);
}

SfxChunkCipher::~SfxChunkCipher() {
    m_password.secureClear();
    m_aesKey.secureClear();
    m_macKey.secureClear();
}

void SfxChunkCipher::setup(Form form, int keyBits, const unsigned char* password, unsigned passwordLen) {
    m_form = form;
    m_keyBits = keyBits == 128 || keyBits == 192 ? keyBits : 256;
    m_password.secureClear();
    m_password.append(password, passwordLen);
    m_aesKey.secureClear();
    m_macKey.secureClear();
    m_pieceNumber = 0;
    m_keyed = false;
}

bool SfxChunkCipher::deriveSealed(const unsigned char* salt, uint32_t iterations, LogBase& log) {
    DataBuffer saltDb;
    saltDb.append(salt, kSaltSize);
    DataBuffer material;
    material.setSecure(true);
    const int aesBytes = m_keyBits / 8;
    if (!Pkcs5::Pbkdf2_bin(m_password, "sha256", saltDb, static_cast<int>(iterations), aesBytes + 32, material, log) ||
        material.getSize() != static_cast<unsigned>(aesBytes + 32)) {
        log.LogError("Failed to derive the archive keys.");
        return false;
    }
    m_aesKey.secureClear();
    m_macKey.secureClear();
    m_aesKey.append(material.getData2(), aesBytes);
    m_macKey.append(material.getData2() + aesBytes, 32);
    material.secureClear();
    m_keyed = true;
    return true;
}

void SfxChunkCipher::deriveLegacy() {
    unsigned char digest[16];
    _lvMd5 md5;
    md5.digestData(m_password, digest);
    m_aesKey.secureClear();
    m_aesKey.append(digest, 16);
    if (m_keyBits > 128) {
        DataBuffer suffixed;
        suffixed.setSecure(true);
        suffixed.append(m_password);
        suffixed.appendChar(kLegacySuffix);
        md5.digestData(suffixed, digest);
        m_aesKey.append(digest, m_keyBits == 192 ? 8 : 16);
        suffixed.secureClear();
    }
    lvhash::secureZero(digest, sizeof digest);
    m_keyed = true;
}

bool SfxChunkCipher::makeCheck(DataBuffer& check, LogBase& log) {
    check.clear();
    if (m_form == Form::Legacy) {
        deriveLegacy();
        return cbc(true, kLegacyIv, reinterpret_cast<const unsigned char*>(kCheckText), 4, check, log);
    }
    unsigned char salt[kSaltSize];
    if (!LumvekRand::randomBytes(kSaltSize, salt)) {
        log.LogError("Failed to generate a salt.");
        return false;
    }
    if (!deriveSealed(salt, kIterations, log)) return false;
    unsigned char record[kSealedCheckSize];
    memcpy(record, salt, kSaltSize);
    lvhash::storeLe32(record + kSaltSize, kIterations);
    if (!Hmac::sha256_hmac(m_macKey.getData2(), 32, reinterpret_cast<const unsigned char*>(kCheckText), 4,
                           record + kSaltSize + 4, log))
        return false;
    return check.append(record, sizeof record);
}

bool SfxChunkCipher::verifyCheck(const unsigned char* check, unsigned n, LogBase& log) {
    if (m_form == Form::Legacy) {
        if (n != kLegacyCheckSize) return false;
        deriveLegacy();
        DataBuffer plain;
        plain.setSecure(true);
        LogNull quiet;
        return cbc(false, kLegacyIv, check, n, plain, quiet) && plain.getSize() == 4 &&
               lvConstTimeEquals(plain.getData2(), kCheckText, 4);
    }
    if (n != kSealedCheckSize) {
        log.LogError("Password check record has the wrong size.");
        return false;
    }
    const uint32_t iterations = lvhash::loadLe32(check + kSaltSize);
    if (iterations == 0 || iterations > kMaxIterations) {
        log.LogError("Password check record asks for an unreasonable iteration count.");
        log.LogDataUint32("iterations", iterations);
        return false;
    }
    if (!deriveSealed(check, iterations, log)) return false;
    unsigned char expected[kTagSize];
    if (!Hmac::sha256_hmac(m_macKey.getData2(), 32, reinterpret_cast<const unsigned char*>(kCheckText), 4, expected,
                           log))
        return false;
    return lvConstTimeEquals(expected, check + kSaltSize + 4, kTagSize);
}

bool SfxChunkCipher::cbc(bool encrypt, const unsigned char* iv, const unsigned char* in, unsigned n, DataBuffer& out,
                         LogBase& log) {
    _lvSymSettings settings;
    settings.m_cipherMode = _lvSymSettings::kModeCbc;
    settings.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    settings.setKeyLength(m_keyBits, _lvCrypt::kAes);
    settings.m_key.setSecure(true);
    settings.m_key.clear();
    settings.m_key.append(m_aesKey);
    settings.setIV2(iv, kIvSize);
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!crypt) return false;
    DataBuffer input;
    input.setSecure(true);
    input.append(in, n);
    const bool ok =
        encrypt ? crypt->encryptAll(settings, input, out, log) : crypt->decryptAll(settings, input, out, log);
    settings.m_key.secureClear();
    input.secureClear();
    return ok;
}

bool SfxChunkCipher::tagOf(uint64_t number, PieceKind kind, const unsigned char* ivAndCipher, unsigned n,
                           unsigned char* tag, LogBase& log) {
    DataBuffer message;
    unsigned char prefix[9];
    lvhash::storeLe64(prefix, number);
    prefix[8] = static_cast<unsigned char>(kind);
    message.append(prefix, sizeof prefix);
    message.append(ivAndCipher, n);
    return Hmac::sha256_hmac(m_macKey.getData2(), 32, message.getData2(), static_cast<int>(message.getSize()), tag,
                             log);
}

bool SfxChunkCipher::seal(PieceKind kind, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log) {
    out.clear();
    if (!m_keyed) {
        log.LogError("Archive cipher has no key.");
        return false;
    }
    if (m_form == Form::Legacy) return cbc(true, kLegacyIv, in, n, out, log);
    unsigned char iv[kIvSize];
    if (!LumvekRand::randomBytes(kIvSize, iv)) {
        log.LogError("Failed to generate an IV.");
        return false;
    }
    DataBuffer cipher;
    if (!out.append(iv, kIvSize) || !cbc(true, iv, in, n, cipher, log) || !out.append(cipher)) return false;
    unsigned char tag[kTagSize];
    if (!tagOf(m_pieceNumber++, kind, out.getData2(), out.getSize(), tag, log)) return false;
    return out.append(tag, kTagSize);
}

bool SfxChunkCipher::open(PieceKind kind, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log) {
    out.clear();
    if (!m_keyed) {
        log.LogError("Archive cipher has no key.");
        return false;
    }
    if (m_form == Form::Legacy) return cbc(false, kLegacyIv, in, n, out, log);
    if (n < kSealedOverhead + 16 || (n - kSealedOverhead) % 16 != 0) {
        log.LogError("Encrypted piece has an impossible size.");
        log.LogDataUint32("pieceSize", n);
        return false;
    }
    unsigned char tag[kTagSize];
    if (!tagOf(m_pieceNumber++, kind, in, n - kTagSize, tag, log)) return false;
    if (!lvConstTimeEquals(tag, in + n - kTagSize, kTagSize)) {
        log.LogError("Encrypted piece failed its authentication check.");
        return false;
    }
    return cbc(false, in, in + kIvSize, n - kSealedOverhead, out, log);
}
