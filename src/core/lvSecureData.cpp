#include "core/lvSecureData.h"

#include <atomic>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

namespace {

std::atomic<const lvSecureDataCipher*> g_cipher{nullptr};

const lvSecureDataCipher* cipherOrLog(LogBase& log) {
    const lvSecureDataCipher* cipher = g_cipher.load();
    if (!cipher) log.LogError("No cipher is linked in to protect secrets in memory.");
    return cipher;
}

}  // namespace

void lvSecureData::registerCipher(const lvSecureDataCipher* cipher) { g_cipher.store(cipher); }

lvSecureData::~lvSecureData() { m_cipher.secureClearWithDeallocate(); }

bool lvSecureData::setSecData2(DataBuffer& key, const unsigned char* p, unsigned n, LogBase& log) {
    key.setSecure(true);
    const lvSecureDataCipher* cipher = cipherOrLog(log);
    if (!cipher) return false;
    if (key.getSize() == 0 && !cipher->randomKey(kKeySize, key)) {
        log.LogError("Failed to generate 32 random bytes.");
        return false;
    }
    m_cipher.secureClear();
    if (!p || n == 0) return true;
    return cipher->encrypt(key, p, n, m_cipher, log);
}

bool lvSecureData::setSecData(DataBuffer& key, DataBuffer& plain) {
    plain.setSecure(true);
    LogNull quiet;
    return setSecData2(key, plain.getData2(), plain.getSize(), quiet);
}

bool lvSecureData::getSecData(DataBuffer& key, DataBuffer& out, LogBase& log) {
    key.setSecure(true);
    out.setSecure(true);
    out.secureClear();
    if (m_cipher.getSize() == 0) return true;
    if (key.getSize() == 0) return false;
    const lvSecureDataCipher* cipher = cipherOrLog(log);
    return cipher && cipher->decrypt(key, m_cipher.getData2(), m_cipher.getSize(), out, log);
}

bool lvSecureData::setFromSecureData(DataBuffer& myKey, DataBuffer& otherKey, lvSecureData& other) {
    if (&other == this) return true;
    if (other.isEmpty()) {
        secureClear();
        return true;
    }
    DataBuffer plain;
    plain.setSecure(true);
    LogNull quiet;
    if (!other.getSecData(otherKey, plain, quiet)) return false;
    return setSecData(myKey, plain);
}

bool lvSecureString::setSecString(DataBuffer& key, const char* s, LogBase& log) {
    key.setSecure(true);
    const unsigned n = s ? static_cast<unsigned>(strlen(s)) : 0;
    return m_data.setSecData2(key, reinterpret_cast<const unsigned char*>(s), n, log);
}

bool lvSecureString::getSecString(DataBuffer& key, StringBuffer& sb, LogBase& log) {
    key.setSecure(true);
    // The text outlives this call in sb, so sb wipes what it held when it
    // grows, is cleared or goes.
    sb.setSecureBuf(true);
    sb.secureClear();
    DataBuffer plain;
    plain.setSecure(true);
    const bool ok = m_data.getSecData(key, plain, log);
    if (ok && plain.getSize()) sb.appendN(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    return ok;
}

bool lvSecureString::getSecStringX(DataBuffer& key, XString& xs, LogBase& log) {
    xs.setSecureX(true);
    xs.secureClear();
    key.setSecure(true);
    if (m_data.isEmpty()) return true;
    DataBuffer plain;
    plain.setSecure(true);
    const bool ok = m_data.getSecData(key, plain, log);
    if (ok && plain.getSize()) xs.appendUtf8N(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    return ok;
}

bool lvSecureString::getSecBytesUtf8(DataBuffer& key, DataBuffer& out, LogBase& log) {
    out.setSecure(true);
    key.setSecure(true);
    if (m_data.isEmpty()) return true;
    return m_data.getSecData(key, out, log);
}
