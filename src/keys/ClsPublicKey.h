// The public-key component: one public key of any type.
#pragma once

#include "frame/ClsBase.h"
#include "keys/PublicKey.h"

class DataBuffer;
class StringBuffer;
class XString;

class ClsPublicKey : public ClsBase {
public:
    static constexpr int kClassNumber = 17;

    static ClsPublicKey* createNewCls();
    ~ClsPublicKey() override;

    // ---- Public members ----
    // Any text form: PEM, OpenSSH, RFC 4716, JWK, XML or base64 DER.
    bool LoadFromString(XString& text);
    bool LoadXml(XString& xml);
    bool LoadDer(DataBuffer& der);
    bool LoadRsaDer(DataBuffer& der);
    // preferPkcs1: RSA as RSAPublicKey; otherwise SubjectPublicKeyInfo.
    bool GetDer(bool preferPkcs1, DataBuffer& out);
    bool GetPem(bool preferPkcs1, XString& out);
    bool GetXml(XString& out);
    bool GetJwk(XString& out);
    void get_KeyType(XString& out);
    int get_BitLength();

    // ---- For other components ----
    bool loadAnyDer(const DataBuffer& der, LogBase& log);
    bool loadEccPublicRaw(const DataBuffer& point, LogBase& log);
    bool loadXml(XString& text, LogBase& log);
    bool getXml(StringBuffer& out, LogBase& log);
    bool getPkcs1Der(DataBuffer& out, LogBase& log);
    ClsPublicKey* clonePublicKey(LogBase& log);

    _lvPublicKey& key() { return m_key; }

private:
    ClsPublicKey();
    // Keeps only the public part of what loaded.
    bool publicOnly(bool ok, LogBase& log);

    _lvPublicKey m_key;
};
