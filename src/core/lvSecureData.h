// Secrets (passwords, passphrases, keys, PINs) held in memory only as
// ciphertext, under a 32-byte random key that the owning component keeps in
// a DataBuffer of its own and never stores or hands out.
//
// The key buffer is filled with random bytes on first use and marked secure
// by every operation, so it is wiped when its owner goes. Plaintext exists
// only in buffers marked secure while a secret is being set or read back.
//
// No lock: the owner serialises access.
//
// The cipher and the random key come from the crypto folder, which sits
// above this one: it registers them when the library loads. Without them
// nothing is stored and the calls fail with a logged reason.
#pragma once

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"

class LogBase;
class StringBuffer;
class XString;

// What sealing needs: n random key bytes appended to out, and AES-256 under
// that key one way and the other (out receives the result).
struct lvSecureDataCipher {
    bool (*randomKey)(unsigned n, DataBuffer& out);
    bool (*encrypt)(DataBuffer& key, const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log);
    bool (*decrypt)(DataBuffer& key, const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log);
};

class lvSecureData : public LumvekObject {
public:
    static constexpr unsigned kKeySize = 32;

    // The cipher every secret uses from now on; it must outlive them all.
    static void registerCipher(const lvSecureDataCipher* cipher);

    lvSecureData() {}
    // A secret moves between objects only through setFromSecureData, so a
    // copy starts empty and an assignment changes nothing.
    lvSecureData(const lvSecureData&) : LumvekObject() {}
    lvSecureData& operator=(const lvSecureData&) { return *this; }
    ~lvSecureData() override;

    // Protects the n bytes at p under key (filled with random bytes when
    // empty); no bytes leave the secret empty. The previous ciphertext is
    // wiped first, except when no key can be made.
    bool setSecData2(DataBuffer& key, const unsigned char* p, unsigned n, LogBase& log);
    bool setSecData(DataBuffer& key, DataBuffer& plain);
    // out (marked secure) receives the plaintext; an empty secret gives true
    // with out empty, an empty key false.
    bool getSecData(DataBuffer& key, DataBuffer& out, LogBase& log);
    // Decrypts other's secret with otherKey and protects it here under
    // myKey; an empty other empties this secret.
    bool setFromSecureData(DataBuffer& myKey, DataBuffer& otherKey, lvSecureData& other);

    bool isEmpty() const { return m_cipher.getSize() == 0; }
    unsigned encryptedSize() const { return m_cipher.getSize(); }
    void secureClear() { m_cipher.secureClearWithDeallocate(); }

private:
    DataBuffer m_cipher;
};

// A text secret: its UTF-8 bytes, without terminator, as an lvSecureData.
class lvSecureString : public LumvekObject {
public:
    lvSecureString() {}

    bool setSecString(DataBuffer& key, const char* s, LogBase& log);
    // sb is cleared and marked secure, then receives the text.
    bool getSecString(DataBuffer& key, StringBuffer& sb, LogBase& log);
    // xs is marked secure and wiped, then receives the text.
    bool getSecStringX(DataBuffer& key, XString& xs, LogBase& log);
    // out is marked secure; an empty secret leaves it untouched.
    bool getSecBytesUtf8(DataBuffer& key, DataBuffer& out, LogBase& log);

    bool isEmpty() const { return m_data.isEmpty(); }
    unsigned encryptedSize() const { return m_data.encryptedSize(); }
    void secureClear() { m_data.secureClear(); }

private:
    lvSecureData m_data;
};
