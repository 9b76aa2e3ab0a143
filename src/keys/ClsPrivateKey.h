// The private-key component: one private key of any type, loaded from and
// written to every form the key holder knows.
#pragma once

#include "frame/ClsBase.h"
#include "keys/PublicKey.h"

class ClsPublicKey;
class DataBuffer;
class StringBuffer;
class XString;

class ClsPrivateKey : public ClsBase {
public:
    static constexpr int kClassNumber = 16;

    static ClsPrivateKey* createNewCls();
    ~ClsPrivateKey() override;

    // ---- Public members ----
    bool LoadPem(XString& text);
    bool LoadEncryptedPem(XString& text, XString& password);
    bool LoadJwk(XString& json);
    bool LoadXml(XString& xml);
    bool LoadAnyDer(DataBuffer& der);
    bool LoadPkcs8Encrypted(DataBuffer& der, XString& password);
    bool LoadRsaDer(DataBuffer& der);
    // PVK files: read where a PVK reader is linked in (the Windows build),
    // elsewhere a logged failure.
    bool LoadPvk(DataBuffer& data, XString& password);
    bool LoadPvkFile(XString& path, XString& password);
    bool GetPkcs8(DataBuffer& out);
    bool GetPkcs1(DataBuffer& out);
    bool GetPkcs8Pem(XString& out);
    bool GetPkcs8EncryptedPem(XString& password, XString& out);
    bool GetJwk(XString& out);
    bool GetXml(XString& out);
    bool GetPublicKey(ClsPublicKey& out);
    void get_KeyType(XString& out);
    int get_BitLength();

    // ---- For other components ----
    // Replaces the key with the one found in the bytes in any form (PuTTY,
    // PEM, XML, JWK, base64 or binary DER, encrypted PKCS #8 and the Java
    // forms), decrypting with the password; hint 3 means binary data, hint
    // 4 a PVK file (then binary DER) where a PVK reader is linked in.
    static constexpr int kHintBinary = 3;
    static constexpr int kHintPvk = 4;
    bool loadAnything(const DataBuffer& bytes, XString& password, int hint, LogBase& log);
    bool loadAnyDer(const DataBuffer& der, LogBase& log);
    bool loadPem(XString& text, LogBase& log);
    bool loadJwk(XString& json, LogBase& log);
    bool getJwk(XString& out, LogBase& log);
    bool loadPkcs8Encrypted(const DataBuffer& der, XString& password, LogBase& log);
    bool getPkcs8(DataBuffer& out, LogBase& log);
    // The traditional DER (PKCS #1 for RSA) into a secure buffer.
    bool getPrivateKeyDer(DataBuffer& out, LogBase& log);
    bool getXml(StringBuffer& out, LogBase& log);
    // A deep copy of the key and its attributes.
    bool toPrivateKey(_lvPublicKey& out, LogBase& log);
    // The key material of the holder, without its bag attributes.
    bool setFromPrivateKey(_lvPublicKey& key, LogBase& log);
    // Same type, bit length and public key fingerprint.
    bool matchesPubKey(_lvPublicKey& pub, LogBase& log);
    // PKCS #8 under the JKS key protector, as an EncryptedPrivateKeyInfo.
    bool toJksProtectedKey(XString& password, DataBuffer& out, LogBase& log);
    ClsPrivateKey* clonePrivateKey(LogBase& log);
    // "aes128", "aes192", "aes256": AES (2) with that key length and a
    // 16-byte IV; anything else triple DES (7), 192 bits, 8.
    static void parseEncryptAlg(XString& name, int& cipherId, int& keyBits, int& ivLen);

    _lvPublicKey& key() { return m_key; }

private:
    ClsPrivateKey();
    bool finish(bool ok);
    bool noPvkReader();

    _lvPublicKey m_key;
};
