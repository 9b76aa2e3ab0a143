// The DKIM and DomainKeys component: the signing settings and key of each
// scheme, a map of pre-loaded verification keys, and the JSON report of
// the last verification (VerifyInfo).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "keys/PublicKey.h"
#include "mail/LumvekDkim.h"

class ClsBinData;
class ClsPrivateKey;
class DataBuffer;
class ProgressEvent;

class ClsDkim : public ClsBase {
public:
    static constexpr int kClassNumber = 49;

    // Null when memory runs out.
    static ClsDkim* createNewCls();
    ~ClsDkim() override;
    // Empties the map of pre-loaded keys.
    void dotNetDispose() override;

    // ---- Properties ----
    void get_DkimAlg(XString& out);
    void put_DkimAlg(XString& v);
    int get_DkimBodyLengthCount();
    void put_DkimBodyLengthCount(int v);
    void get_DkimCanon(XString& out);
    // "simple" (any case, trimmed) stays; anything else is "relaxed".
    void put_DkimCanon(XString& v);
    void get_DkimDomain(XString& out);
    void put_DkimDomain(XString& v);
    void get_DkimHeaders(XString& out);
    void put_DkimHeaders(XString& v);
    void get_DkimSelector(XString& out);
    void put_DkimSelector(XString& v);
    void get_DomainKeyAlg(XString& out);
    // DomainKeys signs with rsa-sha1 only.
    void put_DomainKeyAlg(XString& v);
    void get_DomainKeyCanon(XString& out);
    void put_DomainKeyCanon(XString& v);
    void get_DomainKeyDomain(XString& out);
    void put_DomainKeyDomain(XString& v);
    void get_DomainKeyHeaders(XString& out);
    void put_DomainKeyHeaders(XString& v);
    void get_DomainKeySelector(XString& out);
    void put_DomainKeySelector(XString& v);
    void get_VerifyInfo(XString& out);

    // ---- Signing ----
    bool AddDkimSignature(DataBuffer& mime, DataBuffer& out);
    bool DkimSign(ClsBinData& bd);
    bool AddDomainKeySignature(DataBuffer& mime, DataBuffer& out);
    bool DomainKeySign(ClsBinData& bd);

    // ---- Verifying and counting ----
    bool VerifyDkimSignature(int index, DataBuffer& mime, ProgressEvent* progress);
    bool DkimVerify(int index, ClsBinData& bd);
    bool VerifyDomainKeySignature(int index, DataBuffer& mime, ProgressEvent* progress);
    bool DomainKeyVerify(int index, ClsBinData& bd);
    int NumDkimSignatures(DataBuffer& mime);
    int NumDkimSigs(ClsBinData& bd);
    int NumDomainKeySignatures(DataBuffer& mime);
    int NumDomainKeySigs(ClsBinData& bd);

    // ---- Keys ----
    bool LoadDkimPk(XString& keyText, XString& password);
    bool LoadDkimPkBytes(DataBuffer& keyBytes, XString& password);
    bool LoadDkimPkFile(XString& path, XString& password);
    bool LoadDomainKeyPk(XString& keyText, XString& password);
    bool LoadDomainKeyPkBytes(DataBuffer& keyBytes, XString& password);
    bool LoadDomainKeyPkFile(XString& path, XString& password);
    bool SetDkimPrivateKey(ClsPrivateKey& key);
    bool SetDomainKeyPrivateKey(ClsPrivateKey& key);
    bool LoadPublicKey(XString& selector, XString& domain, XString& keyText);
    bool LoadPublicKeyFile(XString& selector, XString& domain, XString& path);
    bool PrefetchPublicKey(XString& selector, XString& domain, ProgressEvent* progress);

    // The signing procedures (ClsDkimSign.cpp): the signed message (the
    // signature field, then the message in its CRLF form plus one CRLF) is
    // written to out even when a step fails.
    bool addDkimSig(const DataBuffer& mime, DataBuffer& out, LogBase& log);
    bool addDomainKeySig(const DataBuffer& mime, DataBuffer& out, LogBase& log);
    // Pieces of width characters (the first width - 2) joined by CRLF SP.
    static void foldSig(StringBuffer& text, unsigned width);

private:
    ClsDkim();

    // Which key a loader fills and the name of its method.
    bool loadSigningKey(_lvPublicKey& key, const char* method, XString* text, DataBuffer* bytes, XString* path,
                        const char* pathLogName, XString& password);
    bool verify(bool dkim, const char* method, int index, DataBuffer& mime);
    int countFields(const char* name, const DataBuffer& mime);
    bool loadPublicKey(XString& selector, XString& domain, const DataBuffer& keyBytes, LogBase& log);

    StringBuffer m_verifyInfo;
    XString m_dkimCanon;
    XString m_domainKeyCanon;
    XString m_dkimAlg;
    XString m_domainKeyAlg;
    XString m_dkimHeaders;
    XString m_domainKeyHeaders;
    XString m_dkimDomain;
    XString m_domainKeyDomain;
    XString m_dkimSelector;
    XString m_domainKeySelector;
    uint32_t m_dkimBodyLengthCount = 0;
    _lvPublicKey m_dkimKey;
    _lvPublicKey m_domainKeyKey;
    DkimKeyMap m_publicKeys;
};
