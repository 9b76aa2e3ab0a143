// The general crypto component: symmetric encryption of bytes, text and
// files (whole or in chunks), keys and IVs from text, passwords or random,
// password-based, key-wrap, MySQL-compatible and salted-header forms,
// encodings, hashes, MACs, CRCs, one-time passwords, bcrypt and PBKDF.
//
// Its members are spread over files by job: ClsZorar2.cpp (state and
// properties), Zorar2Symmetric.cpp, Zorar2Keys.cpp, Zorar2Encode.cpp,
// Zorar2Hash.cpp, Zorar2Password.cpp, Zorar2Cms.cpp (CMS signing),
// Zorar2CmsVerify.cpp (verification and the last signer) and Zorar2Pki.cpp
// (certificates and enveloped data).
#pragma once

#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvSecureData.h"
#include "crypto/_lvCryptContext.h"
#include "crypto/_lvSymSettings.h"
#include "core/ExtPtrArray.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/LastSignerCerts.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "x509/CertPool.h"

class Certificate;
class ClsBinData;
class ClsCert;
class ClsCertChain;
class ClsPrivateKey;
class ClsSecureString;
class ClsXmlCertVault;
class Pkcs7;
class _lvDataSource;
class ClsStringBuilder;
class ProgressEvent;
class ProgressMonitor;
class Zorar2HashStreams;

class ClsZorar2 : public _clsEncode,
                  public _clsCades,
                  public _clsLastSignerCerts,
                  public SystemCertsHolder,
                  public ClsBase {
public:
    static constexpr int kClassNumber = 50;
    // Cipher ids of the component beyond those of the engine.
    enum : int { kCipherPki = 1, kCipherPbes1 = 10, kCipherPbes2 = 11, kCipherLegacyBlowfish = 13 };

    static ClsZorar2* createNewCls();
    // The cipher id of a CryptAlgorithm name already normalised (no '-',
    // trimmed, lower case); 0 for a name that selects none.
    static int cipherIdOfName(const StringBuffer& name);
    ~ClsZorar2() override;

    // ---- Symmetric settings (ClsZorar2.cpp) ----
    void get_CryptAlgorithm(XString& out);
    void put_CryptAlgorithm(XString& name);
    void get_CipherMode(XString& out);
    void put_CipherMode(XString& name);
    int get_PaddingScheme() { return m_sym.m_paddingScheme; }
    void put_PaddingScheme(int v) { m_sym.m_paddingScheme = v; }
    int get_KeyLength() { return m_sym.m_keyLength; }
    void put_KeyLength(int bits) { m_sym.m_keyLength = bits; }
    int get_Rc2EffectiveKeyLength() { return m_sym.m_rc2EffectiveKeyBits; }
    void put_Rc2EffectiveKeyLength(int bits) { m_sym.m_rc2EffectiveKeyBits = bits; }
    int get_IterationCount() { return m_iterationCount; }
    void put_IterationCount(int n) { m_iterationCount = n <= 0 ? 1 : n; }
    int get_InitialCount() { return m_sym.m_initialCounter; }
    void put_InitialCount(int n) { m_sym.m_initialCounter = n; }
    bool get_FirstChunk() { return m_firstChunk; }
    void put_FirstChunk(bool b) { m_firstChunk = b; }
    bool get_LastChunk() { return m_lastChunk; }
    void put_LastChunk(bool b) { m_lastChunk = b; }
    int get_BlockSize();
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    void get_CompressionAlgorithm(XString& out) { out.setFromUtf8("bzip2"); }
    void put_CompressionAlgorithm(XString&) {}
    void get_PbesAlgorithm(XString& out);
    void put_PbesAlgorithm(XString& name);
    void get_PbesPassword(XString& out);
    void put_PbesPassword(XString& password);
    void get_Salt(DataBuffer& out);
    void put_Salt(DataBuffer& salt);
    void get_SecretKey(DataBuffer& out);
    void put_SecretKey(DataBuffer& key);
    void get_IV(DataBuffer& out);
    void put_IV(DataBuffer& iv);
    void get_HashAlgorithm(XString& out);
    void put_HashAlgorithm(XString& name);
    int get_HavalRounds() { return m_havalRounds; }
    void put_HavalRounds(int n) { m_havalRounds = n < 3 ? 3 : n > 5 ? 5 : n; }
    void get_MacAlgorithm(XString& out);
    void put_MacAlgorithm(XString& name);
    int get_BCryptWorkFactor() { return m_bcryptWorkFactor; }
    void put_BCryptWorkFactor(int n) { m_bcryptWorkFactor = n < 4 ? 4 : n > 31 ? 31 : n; }
    int get_BCryptMaxCost() { return m_bcryptMaxCost; }
    void put_BCryptMaxCost(int n) { m_bcryptMaxCost = n < 4 ? 4 : n > 31 ? 31 : n; }

    // ---- Symmetric encryption (Zorar2Symmetric.cpp) ----
    bool EncryptBytes(DataBuffer& in, DataBuffer& out);
    bool EncryptBytesENC(DataBuffer& in, XString& out);
    bool EncryptString(XString& text, DataBuffer& out);
    bool EncryptStringENC(XString& text, XString& out);
    bool EncryptSecureENC(ClsSecureString& secure, XString& out);
    bool EncryptEncoded(XString& encoded, XString& out);
    bool EncryptSb(ClsStringBuilder& sb, ClsBinData& bd);
    bool EncryptBd(ClsBinData& bd);
    bool DecryptBytes(DataBuffer& in, DataBuffer& out);
    bool DecryptBytesENC(XString& encoded, DataBuffer& out);
    bool DecryptEncoded(XString& encoded, XString& out);
    bool DecryptString(DataBuffer& in, XString& out);
    bool DecryptStringENC(XString& encoded, XString& out);
    bool DecryptSecureENC(XString& encoded, ClsSecureString& secure);
    bool DecryptSb(ClsBinData& bd, ClsStringBuilder& sb);
    bool DecryptBd(ClsBinData& bd);
    bool LvEncryptFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool LvDecryptFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    // A stream component's source (reached through frame/DrivenStream.h)
    // as one message, chunk by chunk into its sink (Zorar2Streams.cpp).
    bool EncryptStream(ClsBase& stream, ProgressEvent* progress);
    bool DecryptStream(ClsBase& stream, ProgressEvent* progress);

    // ---- Keys, IVs and password-based forms (Zorar2Keys.cpp) ----
    bool SetSecretKey(DataBuffer& key);
    bool SetIV(DataBuffer& iv);
    bool RandomizeKey();
    bool RandomizeIV();
    bool SetSecretKeyViaPassword(XString& password);
    bool GenerateSecretKey(XString& password, DataBuffer& out);
    bool GenEncodedSecretKey(XString& password, XString& encoding, XString& out);
    bool SetEncodedKey(XString& key, XString& encoding);
    bool SetEncodedIV(XString& iv, XString& encoding);
    bool SetEncodedSalt(XString& salt, XString& encoding);
    bool SetEncodedAad(XString& aad, XString& encoding);
    bool SetEncodedAuthTag(XString& tag, XString& encoding);
    bool GetEncodedKey(XString& encoding, XString& out);
    bool GetEncodedIV(XString& encoding, XString& out);
    bool GetEncodedSalt(XString& encoding, XString& out);
    bool GetEncodedAad(XString& encoding, XString& out);
    bool GetEncodedAuthTag(XString& encoding, XString& out);
    bool XtsSetEncodedTweakKey(XString& key, XString& encoding);
    bool XtsSetEncodedTweakValue(XString& value, XString& encoding);
    void XtsSetDataUnitNumber(uint32_t low, uint32_t high);
    bool AesKeyWrap(XString& kek, XString& keyData, XString& encoding, XString& out);
    bool AesKeyUnwrap(XString& kek, XString& wrapped, XString& encoding, XString& out);
    bool MySqlAesEncrypt(XString& text, XString& password, XString& out);
    bool MySqlAesDecrypt(XString& hex, XString& password, XString& out);

    // ---- Encodings and utilities (Zorar2Encode.cpp) ----
    bool Encode(DataBuffer& in, XString& encoding, XString& out);
    bool EncodeBytes(DataBuffer& in, XString& encoding, XString& out) { return Encode(in, encoding, out); }
    bool Decode(XString& text, XString& encoding, DataBuffer& out);
    bool EncodeString(XString& text, XString& charset, XString& encoding, XString& out);
    bool DecodeString(XString& text, XString& charset, XString& encoding, XString& out);
    bool ReEncode(XString& text, XString& fromEncoding, XString& toEncoding, XString& out);
    bool EncodeInt(int value, int numBytes, bool littleEndian, XString& encoding, XString& out);
    bool StringToBytes(XString& text, XString& charset, DataBuffer& out);
    bool BytesToString(DataBuffer& in, XString& charset, XString& out);
    bool TrimEndingWith(XString& text, XString& suffix, XString& out);
    bool ByteSwap4321(DataBuffer& in, DataBuffer& out);
    bool GenerateUuid(XString& out);
    bool GenRandomBytesENC(int numBytes, XString& out);
    bool ReadFile(XString& path, DataBuffer& out);
    bool WriteFile(XString& path, DataBuffer& in);

    // ---- Compression (Zorar2Compress.cpp) ----
    bool CompressBytes(DataBuffer& in, DataBuffer& out);
    bool CompressBytesENC(DataBuffer& in, XString& out);
    bool CompressString(XString& text, DataBuffer& out);
    bool CompressStringENC(XString& text, XString& out);
    bool InflateBytes(DataBuffer& in, DataBuffer& out);
    bool InflateBytesENC(XString& text, DataBuffer& out);
    bool InflateString(DataBuffer& in, XString& out);
    bool InflateStringENC(XString& text, XString& out);

    // ---- Hashes, MACs and CRCs (Zorar2Hash.cpp) ----
    bool HashBytes(DataBuffer& in, DataBuffer& out);
    bool HashBytesENC(DataBuffer& in, XString& out);
    bool HashString(XString& text, DataBuffer& out);
    bool HashStringENC(XString& text, XString& out);
    bool HashBdENC(ClsBinData& bd, XString& out);
    bool HashFile(XString& path, ProgressEvent* progress, DataBuffer& out);
    bool HashFileENC(XString& path, ProgressEvent* progress, XString& out);
    bool HashBeginBytes(DataBuffer& in);
    bool HashBeginString(XString& text);
    bool HashMoreBytes(DataBuffer& in);
    bool HashMoreString(XString& text);
    bool HashFinal(DataBuffer& out);
    bool HashFinalENC(XString& out);
    bool HmacBytes(DataBuffer& in, DataBuffer& out);
    bool HmacBytesENC(DataBuffer& in, XString& out);
    bool HmacString(XString& text, DataBuffer& out);
    bool HmacStringENC(XString& text, XString& out);
    bool SetHmacKeyBytes(DataBuffer& key);
    bool SetHmacKeyString(XString& key);
    bool SetHmacKeyEncoded(XString& key, XString& encoding);
    bool MacBytes(DataBuffer& in, DataBuffer& out);
    bool MacBytesENC(DataBuffer& in, XString& out);
    bool MacString(XString& text, DataBuffer& out);
    bool MacStringENC(XString& text, XString& out);
    bool MacBdENC(ClsBinData& bd, XString& out);
    bool SetMacKeyBytes(DataBuffer& key);
    bool SetMacKeyString(XString& key);
    bool SetMacKeyEncoded(XString& key, XString& encoding);
    uint32_t CrcBytes(XString& algorithm, DataBuffer& in);
    uint32_t CrcFile(XString& algorithm, XString& path, ProgressEvent* progress);

    // ---- One-time passwords, bcrypt and PBKDF (Zorar2Password.cpp) ----
    bool Hotp(XString& secret, XString& secretEncoding, XString& counterHex, int numDigits, int truncOffset,
              XString& hashAlg, XString& out);
    bool Totp(XString& secret, XString& secretEncoding, XString& t0, XString& tNow, int timeStep, int numDigits,
              int truncOffset, XString& hashAlg, XString& out);
    bool BCryptHash(XString& password, XString& out);
    bool BCryptVerify(XString& password, XString& hash);
    bool Pbkdf1(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterations, int keyBits,
                XString& encoding, XString& out);
    bool Pbkdf2(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterations, int keyBits,
                XString& encoding, XString& out);

    // ---- CMS signing (Zorar2Cms.cpp) ----
    bool SignBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool SignBytes2(DataBuffer& in, DataBuffer& out) { return SignBytes(in, nullptr, out); }
    bool SignBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool SignString(XString& text, ProgressEvent* progress, DataBuffer& out);
    bool SignStringENC(XString& text, ProgressEvent* progress, XString& out);
    bool SignBdENC(ClsBinData& bd, ProgressEvent* progress, XString& out);
    bool SignSbENC(ClsStringBuilder& sb, ProgressEvent* progress, XString& out);
    bool SignHashENC(XString& encodedHash, XString& hashAlg, XString& hashEncoding, ProgressEvent* progress,
                     XString& out);
    bool OpaqueSignBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool OpaqueSignBytes2(DataBuffer& in, DataBuffer& out) { return OpaqueSignBytes(in, nullptr, out); }
    bool OpaqueSignBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool OpaqueSignString(XString& text, ProgressEvent* progress, DataBuffer& out);
    bool OpaqueSignStringENC(XString& text, ProgressEvent* progress, XString& out);
    bool OpaqueSignBd(ClsBinData& bd, ProgressEvent* progress);
    bool CreateP7M(XString& inPath, XString& p7mPath, ProgressEvent* progress);
    bool CreateP7S(XString& inPath, XString& p7sPath, ProgressEvent* progress);
    bool CreateDetachedSignature(XString& inPath, XString& sigPath);
    bool CoSign(ClsBinData& existing, ClsCert& cert, ClsBinData& out);
    bool SetSigningCert(ClsCert& cert);
    bool SetSigningCert2(ClsCert& cert, ClsPrivateKey& key);
    bool AddSigningCert(ClsCert& cert);
    void ClearSigningCerts();
    bool SetVerifyCert(ClsCert& cert);
    // http: the library's HTTP component, which then carries every
    // time-stamp request of the signing members (one reference held).
    void SetTsaHttpObj(ClsBase& http);
    bool get_IncludeCertChain() { return m_includeCertChain; }
    void put_IncludeCertChain(bool b) { m_includeCertChain = b; }
    void get_SigningAlg(XString& out);
    void put_SigningAlg(XString& name);
    // The CMS options, shown as text.
    bool get_CadesEnabled() { return m_cadesEnabled; }
    void put_CadesEnabled(bool b) { m_cadesEnabled = b; }
    void get_CadesSigPolicyHash(XString& out) { out.setFromUtf8(m_sigPolicyHash.getString()); }
    void put_CadesSigPolicyHash(XString& v) { m_sigPolicyHash.setString(v.getUtf8()); }
    void get_CadesSigPolicyId(XString& out) { out.setFromUtf8(m_sigPolicyId.getString()); }
    void put_CadesSigPolicyId(XString& v) { m_sigPolicyId.setString(v.getUtf8()); }
    void get_CadesSigPolicyUri(XString& out) { out.setFromUtf8(m_sigPolicyUri.getString()); }
    void put_CadesSigPolicyUri(XString& v) { _clsCades::put_CadesSigPolicyUri(v.getUtf8()); }
    void get_CmsOptions(XString& out);
    void put_CmsOptions(XString& json) { _clsCades::put_CmsOptions(json.getUtf8()); }
    void get_SigningAttributes(XString& out) { out.setFromUtf8(_clsCades::get_SigningAttributes().getString()); }
    void put_SigningAttributes(XString& json) { _clsCades::put_SigningAttributes(json.getUtf8()); }

    // ---- CMS verification and the last signer (Zorar2CmsVerify.cpp) ----
    bool VerifyBytes(DataBuffer& data, DataBuffer& signature);
    bool VerifyBytesENC(DataBuffer& data, XString& encodedSig);
    bool VerifyString(XString& text, DataBuffer& signature);
    bool VerifyStringENC(XString& text, XString& encodedSig);
    bool VerifyBdENC(ClsBinData& data, XString& encodedSig);
    bool VerifySbENC(ClsStringBuilder& sb, XString& encodedSig);
    bool VerifyDetachedSignature(XString& dataPath, XString& sigPath);
    bool VerifyP7M(XString& p7mPath, XString& destPath);
    bool VerifyP7S(XString& dataPath, XString& sigPath);
    bool OpaqueVerifyBytes(DataBuffer& p7m, DataBuffer& out);
    bool OpaqueVerifyBytes2(DataBuffer& p7m, DataBuffer& out) { return OpaqueVerifyBytes(p7m, out); }
    bool OpaqueVerifyBytesENC(XString& p7m, DataBuffer& out);
    bool OpaqueVerifyString(DataBuffer& p7m, XString& out);
    bool OpaqueVerifyStringENC(XString& p7m, XString& out);
    bool OpaqueVerifyBd(ClsBinData& bd);
    bool Pkcs7ExtractDigest(int signerIndex, XString& pkcs7, XString& out);
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTime(int index, SYSTEMTIME& out);
    bool GetSignatureSigningTimeStr(int index, XString& out);
    bool GetSignedAttributes(int signerIndex, ClsBinData& pkcs7, ClsStringBuilder& out);
    ClsCert* GetSignerCert(int index);
    ClsCert* GetLastCert() { return GetSignerCert(0); }
    ClsCertChain* GetSignerCertChain(int index);
    int get_NumSignerCerts() { return _clsLastSignerCerts::get_NumSignerCerts(); }

    // ---- Certificates and enveloped data (Zorar2Pki.cpp) ----
    bool SetEncryptCert(ClsCert& cert);
    bool AddEncryptCert(ClsCert& cert);
    void ClearEncryptCerts();
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);
    ClsCert* GetDecryptCert();
    bool UseCertVault(ClsXmlCertVault& vault);
    bool AddPfxSourceData(DataBuffer& pfx, XString& password);
    bool AddPfxSourceFile(XString& path, XString& password);
    void get_Pkcs7CryptAlg(XString& out);
    void put_Pkcs7CryptAlg(XString& name);
    bool get_OaepPadding() { return m_oaepPadding; }
    void put_OaepPadding(bool b) { m_oaepPadding = b; }
    void get_OaepHash(XString& out);
    void put_OaepHash(XString& name);
    void get_OaepMgfHash(XString& out);
    void put_OaepMgfHash(XString& name);

    // The salted-header key derivation (OpenSSL's EVP_BytesToKey with one
    // round): digest blocks D_i = H(D_{i-1} || password || salt) fill the key,
    // then the IV. salt may be null.
    static void bytesToKey(int hashId, unsigned keyLen, unsigned ivLen, const unsigned char* salt,
                           const unsigned char* password, unsigned passwordLen, DataBuffer& key, DataBuffer& iv);

private:
    ClsZorar2();

    // ---- Shared by the member files ----
    // Text to bytes in the component's charset (secure when secret).
    bool textToBytes(XString& text, DataBuffer& out, bool secret);
    // Decrypted bytes to text, appended.
    void decryptedToText(DataBuffer& bytes, XString& out);
    // Bytes in the charset to text, read up to the first zero byte.
    void bytesToText(const DataBuffer& bytes, XString& out);
    // The digest of the selected hash; false with a logged reason for a hash
    // that cannot be computed.
    bool hashBytes(const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool macBytes(const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool hmacBytes(const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool checkHashSelected(LogBase& log);
    void setMacKey(const DataBuffer& key);
    // A temporary encoder of the named encoding, with the uu settings the
    // component lends it.
    void makeEncoder(XString& encoding, _clsEncode& enc);
    static bool isTextEncoding(XString& encoding);
    // ---- CMS helpers ----
    // progress receives percent done over the content and may abort.
    bool createOpaqueSignature(bool fromFile, XString& path, const DataBuffer& in, ProgressEvent* progress,
                               DataBuffer& out, LogBase& log);
    bool createDetachedSignature2(bool fromFile, XString& path, const DataBuffer& in, ProgressEvent* progress,
                                  DataBuffer& out, LogBase& log);
    // Signs the content with percent done against size.
    bool signSource(_lvDataSource& content, int64_t size, bool detached, bool includeChain, ProgressEvent* progress,
                    DataBuffer& out, LogBase& log);
    bool cmsSign(_lvDataSource& content, const DataBuffer& digest, bool detached, int hashId, bool includeChain,
                 ProgressMonitor* pm, DataBuffer& out, LogBase& log);
    bool addSigningCert(ClsCert& cert, LogBase& log);
    bool verifyOpaqueSignature(const DataBuffer& in, DataBuffer& content, LogBase& log);
    bool verifySignature2(bool fromFile, XString& path, const DataBuffer& data, const DataBuffer& sig, LogBase& log);
    bool loadSignedData(const DataBuffer& der, Pkcs7& p7, LogBase& log);
    bool hasUncommonOption(const char* keyword);
    bool encryptPki(const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decryptPki(const DataBuffer& in, DataBuffer& out, LogBase& log);
    void setLastDecryptCert(Certificate* cert);
    bool addPfxToPool(const DataBuffer& pfx, XString& password, LogBase& log);
    bool hotp(XString& secret, XString& secretEncoding, const StringBuffer& counterHex, int numDigits, int truncOffset,
              XString& hashAlg, XString& out, LogBase& log);

    // ---- Symmetric core ----
    bool encryptBytesNew(const DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool decryptBytesNew(const DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool symmetric(bool encrypt, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool pbes(bool encrypt, const DataBuffer& in, DataBuffer& out, LogBase& log);
    // False with a logged reason when the settings cannot run safely: no
    // key, GCM without an IV, XTS without a tweak key.
    bool checkReady(const _lvSymSettings& settings, LogBase& log);
    // The salted header: false when it is there but cannot be used; with
    // `used` set, `settings` holds the derived key and IV and `body` the
    // rest of the input.
    bool checkSaltedHeader(const DataBuffer& in, _lvSymSettings& settings, DataBuffer& body, bool& used, LogBase& log);
    bool cryptStream(bool encrypt, ClsBase& stream, ProgressEvent* progress);
    bool encDecFile(XString& inPath, XString& outPath, bool encrypt, ProgressEvent* progress);
    void logCryptDetails(size_t dataSize);
    void logLegacyBlowfish(LogBase& log);
    void storeIv(const unsigned char* bytes, unsigned n);

    DataBuffer m_secureStoreKey;
    XString m_pbesPassword;
    XString m_pbesAlgorithm;
    DataBuffer m_salt;
    DataBuffer m_macKey;
    lvSecureString m_keyPassword;  // the text of the last SetSecretKeyViaPassword
    StringBuffer m_algorithmName;
    _lvCryptContext m_chunk;
    _lvCharset m_charset;
    std::unique_ptr<Zorar2HashStreams> m_hashStreams;
    int m_bcryptWorkFactor;
    int m_bcryptMaxCost;
    int m_macAlgorithm;
    int m_cipherId;
    int m_hashAlgorithm;      // -1 for a name that selects no hash
    StringBuffer m_hashName;  // the name as given when it selects no hash
    int m_havalRounds;
    int m_iterationCount;
    bool m_firstChunk;
    bool m_lastChunk;
    bool m_ivSet;      // an IV was given or made: GCM and XTS need one
    bool m_xtsKeySet;  // a tweak key was given: XTS needs one
    // CMS: signing certificates and recipients (CertificateHolder items),
    // the decryption certificate with its optional key (encrypted under
    // m_secureStoreKey), and the certificate the last decryption used.
    ExtPtrArray m_signingCerts;
    ExtPtrArray m_encryptCerts;
    Certificate* m_decryptCert;
    lvSecureData m_decryptKey;
    Certificate* m_lastDecryptCert;
    bool m_includeCertChain;
    bool m_usePss;
    bool m_oaepPadding;
    int m_pkcs7CryptAlg;
    int m_oaepHash;
    int m_oaepMgfHash;
    _lvSymSettings m_sym;
};
