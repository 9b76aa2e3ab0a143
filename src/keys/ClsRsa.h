// The RSA component: signatures with an imported private key.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pubkey/RsaKey.h"
#include "text/clsEncode.h"

class ClsPrivateKey;
class DataBuffer;

class ClsRsa : public _clsEncode, public ClsBase {
public:
    static ClsRsa* createNewCls();
    ~ClsRsa() override;

    // ---- Public members ----
    bool ImportPrivateKeyObj(ClsPrivateKey& key);
    // true (the default) writes signatures least significant byte first, as
    // the Windows CryptoAPI does; false gives the usual big-endian order.
    bool get_LittleEndian();
    void put_LittleEndian(bool on);
    // Signing: true selects PSS, false PKCS #1 v1.5 (the default).
    bool get_OaepPadding();
    void put_OaepPadding(bool on);
    // The OAEP hashes; they do not change PSS signing.
    void get_OaepHash(XString& out);
    void put_OaepHash(XString& name);
    void get_OaepMgfHash(XString& out);
    void put_OaepMgfHash(XString& name);
    // The PSS salt length: the smaller of this and emLen - hLen - 2; a
    // negative value means the hash length.
    int get_PssSaltLen();
    void put_PssSaltLen(int n);
    // The charset of SignStringENC's text and the encoding of its result
    // (any encoding mode; "base64" by default).
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    void get_EncodingMode(XString& out);
    void put_EncodingMode(XString& name);
    bool SignBytes(DataBuffer& data, XString& hashName, DataBuffer& sigOut);
    bool VerifyBytes(DataBuffer& data, XString& hashName, DataBuffer& sig);
    bool SignStringENC(XString& text, XString& hashName, XString& out);

    // ---- For other components ----
    bool hashAndSign(const char* hashName, const DataBuffer& data, DataBuffer& sigOut, LogBase& log);

private:
    ClsRsa();

    rsa_key m_key;
    bool m_littleEndian;
    bool m_pss;
    int m_pssSaltLen;
    XString m_oaepHash, m_oaepMgfHash, m_charset;
};
