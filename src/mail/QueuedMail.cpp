#include "mail/QueuedMail.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/AesCore.h"
#include "crypto/HashWords.h"
#include "crypto/Md5.h"

namespace {

constexpr unsigned kBlock = 16;

std::mutex& passphraseLock() {
    static std::mutex m;
    return m;
}

// The default every copy of the library shares: files written by one are
// read by another.
std::string& passphrase() {
    static std::string p = "qe7tmbd";
    return p;
}

// The AES-128 key schedule of the MD5 of the passphrase.
bool keySchedule(AesKeySchedule& ks) {
    unsigned char key[_lvMd5::kDigestLen];
    {
        std::lock_guard<std::mutex> hold(passphraseLock());
        _lvMd5 md5;
        md5.digestBytes(reinterpret_cast<const unsigned char*>(passphrase().data()),
                        static_cast<unsigned>(passphrase().size()), key);
    }
    const bool ok = AesCore::expandKey(key, sizeof key, ks);
    lvhash::secureZero(key, sizeof key);
    return ok;
}

void pad(DataBuffer& data) {
    const unsigned n = kBlock - data.getSize() % kBlock;
    for (unsigned i = 0; i < n; ++i) data.appendChar(static_cast<char>(n));
}

// Removes a valid PKCS #7 padding; false (nothing removed) without one.
bool unpad(DataBuffer& data) {
    const unsigned size = data.getSize();
    if (size == 0) return false;
    const unsigned char* p = data.getData2();
    const unsigned n = p[size - 1];
    if (n == 0 || n > kBlock || n > size) return false;
    for (unsigned i = 1; i <= n; ++i)
        if (p[size - i] != n) return false;
    data.shorten(n);
    return true;
}

}  // namespace

void SendVault::setPassphrase(const char* text) {
    std::lock_guard<std::mutex> hold(passphraseLock());
    std::string& p = passphrase();
    if (!p.empty()) lvhash::secureZero(&p[0], p.size());
    p.assign(text ? text : "");
}

bool SendVault::sendvaultEncryptString(StringBuffer& text, LogBase& log) {
    if (text.getSize() == 0) return true;
    DataBuffer plain;
    plain.append(text.getString(), text.getSize());
    text.secureClear();
    // Padded twice: once as text, once as the cipher's own full block.
    pad(plain);
    pad(plain);
    AesKeySchedule ks;
    bool ok = keySchedule(ks);
    if (ok) {
        uint8_t iv[kBlock] = {};
        std::vector<uint8_t> sealed(plain.getSize());
        AesCore::cbcEncrypt(ks, iv, plain.getData2(), sealed.data(), sealed.size() / kBlock);
        ok = text.appendBase64(sealed.data(), static_cast<unsigned>(sealed.size()));
        AesCore::wipe(ks);
    }
    plain.secureClear();
    if (!ok) {
        text.clear();
        log.LogError("Failed to encipher a queued-mail value.");
    }
    return ok;
}

bool SendVault::sendvaultDecryptString(StringBuffer& text, LogBase& log) {
    if (text.getSize() == 0) return true;
    DataBuffer sealed;
    const bool decoded = text.isBase64() && sealed.appendEncoded(text.getString(), "base64");
    text.clear();
    if (!decoded || sealed.getSize() < 2 * kBlock || sealed.getSize() % kBlock) {
        log.LogError("A queued-mail value is not the base64 of a cipher text.");
        return false;
    }
    AesKeySchedule ks;
    if (!keySchedule(ks)) return false;
    std::vector<uint8_t> opened(sealed.getSize());
    uint8_t iv[kBlock] = {};
    AesCore::cbcDecrypt(ks, iv, sealed.getData2(), opened.data(), opened.size() / kBlock);
    AesCore::wipe(ks);
    // The outer padding is always one whole block of 16s: anything else is
    // a value from another passphrase.
    bool ok = true;
    for (size_t i = opened.size() - kBlock; i < opened.size(); ++i) ok &= opened[i] == kBlock;
    DataBuffer plain;
    if (ok) ok = plain.append(opened.data(), static_cast<unsigned>(opened.size() - kBlock)) && unpad(plain);
    lvhash::secureZero(opened.data(), opened.size());
    if (ok) ok = text.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    plain.secureClear();
    if (!ok) log.LogError("A queued-mail value does not decipher under the queued-mail passphrase.");
    return ok;
}

namespace {
std::atomic<SendVault::QueueDirReader> g_queueDirReader{nullptr};
}  // namespace

void SendVault::registerQueueDirReader(QueueDirReader reader) { g_queueDirReader.store(reader); }

bool SendVault::readQueueDir(StringBuffer& dir, LogBase& log) {
    dir.clear();
    const QueueDirReader reader = g_queueDirReader.load();
    if (!reader || !reader(dir, log)) dir.clear();
    return dir.getSize() != 0;
}
