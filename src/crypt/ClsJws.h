// The JWS component (RFC 7515): one payload with one or more signatures,
// each with its own protected header, unprotected header and key, written
// and read in the compact, flattened JSON and general JSON forms.
//
// The algorithm of a signature comes from its header, which on validation
// is outside input: it is accepted only when the key set for the index is
// of the kind and curve it names.
#pragma once

#include <string>

#include "core/XString.h"
#include "crypt/JoseCommon.h"
#include "frame/ClsBase.h"

class ClsBinData;
class ClsJsonObject;
class ClsPrivateKey;
class ClsPublicKey;
class ClsStringBuilder;
class DataBuffer;

class ClsJws : public ClsBase {
public:
    static ClsJws* createNewCls();
    ~ClsJws() override;

    // ---- Public members ----
    bool get_PreferCompact();
    void put_PreferCompact(bool on);
    bool get_PreferFlattened();
    void put_PreferFlattened(bool on);
    int get_NumSignatures();
    // Comma-separated algorithm names; empty allows all but "none".

    bool CreateJws(XString& out);
    bool CreateJwsSb(ClsStringBuilder& out);
    bool LoadJws(XString& jws);
    bool LoadJwsSb(ClsStringBuilder& jws);
    int Validate(int index);
    bool SetPayload(XString& payload, XString& charset, bool includeBom);
    bool SetPayloadSb(ClsStringBuilder& payload, XString& charset, bool includeBom);
    bool SetPayloadBd(ClsBinData& payload);
    bool GetPayload(XString& charset, XString& out);
    bool GetPayloadSb(XString& charset, ClsStringBuilder& out);
    bool GetPayloadBd(ClsBinData& out);
    bool SetProtectedHeader(int index, ClsJsonObject& header);
    bool SetUnprotectedHeader(int index, ClsJsonObject& header);
    ClsJsonObject* GetProtectedHeader(int index);
    ClsJsonObject* GetUnprotectedHeader(int index);
    bool SetMacKey(int index, XString& key, XString& encoding);
    bool SetMacKeyBd(int index, ClsBinData& key);
    bool SetPrivateKey(int index, ClsPrivateKey& key);
    bool SetPublicKey(int index, ClsPublicKey& key);

private:
    ClsJws();

    bool createJws(std::string& out, bool general, LogBase& log);
    bool createCompact(std::string& out, LogBase& log);
    bool appendSignatureMembers(unsigned i, const std::string& payload64, std::string& out, LogBase& log);
    bool encodedProtected(unsigned i, std::string& out, LogBase& log);
    bool headerParam(unsigned i, const char* name, std::string& out, LogBase& log);
    bool sign(unsigned i, const std::string& input, std::string& sig64, LogBase& log);
    bool loadJws(const std::string& text, LogBase& log);
    bool loadSignature(unsigned i, ClsJsonObject& sig, LogBase& log);
    int validateWithKey(unsigned i, const std::string& alg, const std::string& input, const DataBuffer& sig,
                        LogBase& log);
    bool setPayloadText(XString& text, XString& charset, bool includeBom);
    void clearLoaded();

    bool m_preferCompact;
    bool m_preferFlattened;
    DataBuffer m_payload;
    jose::JsonList m_protected;
    jose::JsonList m_unprotected;
    jose::SparseList<jose::SecretBytes> m_macKeys;
    jose::SparseList<jose::ClsPtr<ClsPrivateKey>> m_privateKeys;
    jose::SparseList<jose::ClsPtr<ClsPublicKey>> m_publicKeys;
    std::string m_loadedPayload;
    jose::SparseList<std::string> m_loadedProtected;
    jose::SparseList<std::string> m_loadedSignatures;
};
