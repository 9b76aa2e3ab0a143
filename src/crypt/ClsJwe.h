// The JWE component (RFC 7516, with the algorithms of RFC 7518): content
// encrypted under a content key (CEK) that is wrapped, encrypted or agreed
// for each recipient, written in the compact, flattened JSON or general
// JSON form, and loaded from any of them for decryption by one recipient.
//
// On decryption the headers are outside input: "alg" and "enc" must fit
// the key set for the recipient, wrapped keys must be the size the
// algorithms name, and an RSA1_5 failure gives no sign of itself (RFC 7516
// section 11.5).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/XString.h"
#include "crypt/JoseCommon.h"
#include "frame/ClsBase.h"

class ClsBinData;
class ClsJsonObject;
class ClsPrivateKey;
class ClsPublicKey;
class ClsStringBuilder;
class DataBuffer;

class ClsJwe : public ClsBase {
public:
    static ClsJwe* createNewCls();
    ~ClsJwe() override;

    // ---- Public members ----
    int get_NumRecipients();
    bool get_PreferCompact();
    void put_PreferCompact(bool on);
    bool get_PreferFlattened();
    void put_PreferFlattened(bool on);
    // Comma-separated "alg" and "enc" names decryption accepts; empty
    // accepts every one this component knows.

    bool Encrypt(XString& content, XString& charset, XString& out);
    bool EncryptSb(ClsStringBuilder& content, XString& charset, ClsStringBuilder& out);
    bool EncryptBd(ClsBinData& content, ClsStringBuilder& out);
    bool Decrypt(int index, XString& charset, XString& out);
    bool DecryptSb(int index, XString& charset, ClsStringBuilder& out);
    bool DecryptBd(int index, ClsBinData& out);
    int FindRecipient(XString& paramName, XString& paramValue, bool caseSensitive);
    bool GetHeader(ClsJsonObject& out);
    bool GetProtectedHeader(ClsJsonObject& out);
    bool LoadJwe(XString& jwe);
    bool LoadJweSb(ClsStringBuilder& jwe);
    bool SetAad(XString& aad, XString& charset);
    bool SetAadBd(ClsBinData& aad);
    bool SetPassword(int index, XString& password);
    bool SetPrivateKey(int index, ClsPrivateKey& key);
    bool SetProtectedHeader(ClsJsonObject& header);
    bool SetPublicKey(int index, ClsPublicKey& key);
    bool SetRecipientHeader(int index, ClsJsonObject& header);
    bool SetUnprotectedHeader(ClsJsonObject& header);
    bool SetWrappingKey(int index, XString& encodedKey, XString& encoding);

    // ---- For tests ----
    // The most bytes decompression may produce (jose::kMaxInflated unless set).
    void setInflateLimit(uint64_t limit) { m_inflateLimit = limit; }

private:
    ClsJwe();

    // ---- Headers (ClsJwe.cpp) ----
    bool sharedParam(const char* name, std::string& out, LogBase& log);
    bool recipientParam(unsigned i, const char* name, std::string& out, LogBase& log);
    bool recipientThenShared(unsigned i, const char* name, std::string& out, LogBase& log);
    std::string recipientAlg(unsigned i, const std::string& sharedAlg, LogBase& log);
    unsigned recipientsForCreating() const;
    bool compactChosen() const;
    // Sets a key-management parameter where the chosen serialization will
    // carry it for recipient i.
    bool putKeyParam(unsigned i, const char* name, const std::string& value, LogBase& log);
    void clearLoaded();
    bool loadJwe(const std::string& text, LogBase& log);
    bool loadedMember(const std::string& path, std::string& out, LogBase& log);

    // ---- Encryption and decryption (JweEncrypt.cpp) ----
    bool createJwe(const DataBuffer& content, std::string& out, LogBase& log);
    bool decryptJwe(int index, DataBuffer& out, LogBase& log);
    bool assemble(const std::string& protected64, const std::vector<DataBuffer>& keys, const DataBuffer& iv,
                  const DataBuffer& ciphertext, const DataBuffer& tag, std::string& out, LogBase& log);

    // ---- Key management (JweKeys.cpp) ----
    bool encryptedKeys(const std::string& sharedAlg, const std::string& enc, DataBuffer& cek,
                       std::vector<DataBuffer>& keys, LogBase& log);
    bool decryptCek(unsigned i, const std::string& sharedAlg, const std::string& enc, DataBuffer& cek, LogBase& log);
    bool loadedEncryptedKey(unsigned i, DataBuffer& out, LogBase& log);
    bool rsaEncrypt(unsigned i, const std::string& alg, const DataBuffer& cek, DataBuffer& out, LogBase& log);
    bool rsaDecrypt(unsigned i, const std::string& alg, const std::string& enc, DataBuffer& cek, LogBase& log);
    bool gcmWrap(unsigned i, const std::string& alg, const DataBuffer& cek, DataBuffer& out, LogBase& log);
    bool gcmUnwrap(unsigned i, const std::string& alg, DataBuffer& cek, LogBase& log);
    bool pbes2Key(unsigned i, const std::string& alg, bool encrypting, DataBuffer& kek, LogBase& log);
    bool ecdhEncrypt(unsigned i, const std::string& alg, const std::string& enc, DataBuffer& cek, DataBuffer& out,
                     LogBase& log);
    bool ecdhDecrypt(unsigned i, const std::string& alg, const std::string& enc, DataBuffer& cek, LogBase& log);
    bool concatKdf(const DataBuffer& z, const std::string& alg, const std::string& enc, unsigned keyLen,
                   DataBuffer& out, LogBase& log);

    bool m_preferCompact;
    bool m_preferFlattened;
    jose::ClsPtr<ClsJsonObject> m_protected;
    jose::ClsPtr<ClsJsonObject> m_unprotected;
    jose::JsonList m_recipientHeaders;
    DataBuffer m_aad;
    jose::SparseList<jose::SecretBytes> m_wrappingKeys;
    jose::SparseList<jose::SecretBytes> m_passwords;
    jose::SparseList<jose::ClsPtr<ClsPublicKey>> m_publicKeys;
    jose::SparseList<jose::ClsPtr<ClsPrivateKey>> m_privateKeys;
    jose::ClsPtr<ClsJsonObject> m_loaded;
    int m_loadedRecipients;
    std::string m_loadedProtected;
    uint64_t m_inflateLimit;
};

namespace jose {

// The CEK size an enc names (0 for an unknown enc).
unsigned cekSizeForEnc(const std::string& enc);
// RFC 7518 section 5: AES-GCM and AES-CBC with HMAC-SHA-2.
bool encryptContent(const std::string& enc, const DataBuffer& cek, const DataBuffer& iv, const std::string& aad,
                    const DataBuffer& plain, DataBuffer& ciphertext, DataBuffer& tag, LogBase& log);
bool decryptContent(const std::string& enc, const DataBuffer& cek, const DataBuffer& iv, const std::string& aad,
                    const DataBuffer& ciphertext, const DataBuffer& tag, DataBuffer& plain, LogBase& log);
// NIST SP 800-56A single-step KDF with SHA-256 over Z and OtherInfo.
bool concatKdfSha256(const DataBuffer& z, const DataBuffer& otherInfo, unsigned keyLen, DataBuffer& out);

}  // namespace jose
