#include "windows/keys/PvkFile.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "crypto/Sha1.h"
#include "crypto/_lvCryptArc4.h"
#include "crypto/_lvCryptContext.h"
#include "keys/PvkReaderHook.h"
#include "windows/keys/MsKeyBlob.h"

namespace {

constexpr uint32_t kHeaderSize = 24;
// The BLOBHEADER stays in the clear; "RSA2" follows it in a good blob.
constexpr uint32_t kClearBytes = 8;
constexpr unsigned char kRsa2[4] = {'R', 'S', 'A', '2'};

// Decrypts the blob with the RC4 key of keyBytes digest bytes, zero-padded
// to 16 bytes; true when the result starts like an RSA private key blob.
bool decryptBlob(const unsigned char* blob, uint32_t size, const unsigned char* digest, int keyBytes, DataBuffer& out) {
    unsigned char key[16] = {0};
    for (int i = 0; i < keyBytes; ++i) key[i] = digest[i];
    _lvCryptContext ctx;
    _lvCryptArc4::keySchedule(ctx.m_arc4, key, 16);
    lvhash::secureZero(key, sizeof key);
    _lvCryptArc4 rc4;
    LogNull quiet;
    out.secureClear();
    out.setSecure(true);
    if (!out.append(blob, kClearBytes) || !rc4.streamDecrypt(&ctx, blob + kClearBytes, size - kClearBytes, out, quiet))
        return false;
    return out.getSize() >= kClearBytes + 4 && memcmp(out.getData2() + kClearBytes, kRsa2, 4) == 0;
}

#ifdef _WIN32
// The private-key component reads PVK files in the Windows build only.
[[maybe_unused]] const bool g_registered = (PvkReaderHook::registerReader(&PvkFile::PvkToRsaDer), true);
#endif

}  // namespace

bool PvkFile::PvkToRsaDer(const DataBuffer& pvk, XString& password, DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "PvkToRsaDer");
    password.setSecureX(true);
    const uint32_t size = pvk.getSize();
    if (size < kHeaderSize + 4) {
        log.LogError("Not enough bytes to be a PVK");
        return false;
    }
    const unsigned char* p = pvk.getData2();
    const uint32_t encrypted = lvhash::loadLe32(p + 12);
    const uint32_t saltLen = lvhash::loadLe32(p + 16);
    const uint32_t keyLen = lvhash::loadLe32(p + 20);
    if (saltLen > size - kHeaderSize) {
        log.LogError("Not enough bytes for PVK salt");
        return false;
    }
    if (keyLen > size - kHeaderSize - saltLen) {
        log.LogError("Not enough bytes for PVK key");
        return false;
    }
    const unsigned char* salt = p + kHeaderSize;
    const unsigned char* blob = salt + saltLen;
    bool ok = false;
    if (encrypted == 0) {
        ok = MsKeyBlob::privateBlobToRsaDer(blob, keyLen, der, log);
    } else if (keyLen > kClearBytes) {
        log.LogInfo("Creating a session key based on the hash of the password...");
        DataBuffer material;
        material.setSecure(true);
        StringBuffer& ansi = password.getAnsiSb();
        material.append(salt, saltLen);
        material.append(ansi.getString(), ansi.getSize());
        unsigned char digest[20];
        _lvSha1::sha1_db(material, digest);
        material.secureClear();
        DataBuffer plain;
        plain.setSecure(true);
        // Strong (128-bit) first, then the weak 40-bit form.
        if (decryptBlob(blob, keyLen, digest, 16, plain) || decryptBlob(blob, keyLen, digest, 5, plain))
            ok = MsKeyBlob::privateBlobToRsaDer(plain.getData2(), plain.getSize(), der, log);
        lvhash::secureZero(digest, sizeof digest);
    }
    if (!ok) {
        log.LogError("Failed to import private key.");
        der.secureClear();
        return false;
    }
    log.LogInfo("pvkSuccess");
    return true;
}
