// _lvPublicKey: one key of any supported type, public or private, with the
// attributes that travel with it, and its reading and writing in the DER,
// PEM, SSH, JWK and XML forms.
#pragma once

#include <memory>

#include "keys/KeyAttributes.h"
#include "pubkey/Dsa.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519.h"
#include "pubkey/RsaKey.h"

class Asn1;
class PemBlock;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;

class _lvPublicKey {
public:
    enum KeyType { kNone = 0, kRsa = 1, kDsa = 2, kEcc = 3, kEd25519 = 5 };
    // The password text that stands for no password at all.
    static constexpr const char* kNullPassword = "..A.M.E.P..";

    _lvPublicKey();
    virtual ~_lvPublicKey();
    _lvPublicKey(const _lvPublicKey&) = delete;
    _lvPublicKey& operator=(const _lvPublicKey&) = delete;

    static _lvPublicKey* createNewObject();

    // ---- What is held ----
    int getKeyType() const { return m_type; }
    bool isEmpty() const { return m_type == kNone; }
    bool isPrivateKey() const;
    bool isRsa() const { return m_type == kRsa; }
    bool isDsa() const { return m_type == kDsa; }
    bool isEcc() const { return m_type == kEcc; }
    bool isEd25519() const { return m_type == kEd25519; }
    // "RSA", "DSA", "ECDSA", "EDDSA" or "NONE".
    const char* keyTypeStr() const;
    // RSA and DSA: modulus bits; EC: curve bits; Ed25519: 256; none: 0.
    int getBitLength() const;
    void logKeyType(LogBase& log) const;

    rsa_key* getRsaKey_careful() { return m_type == kRsa ? m_rsa.get() : nullptr; }
    dsa_key* getDsaKey_careful() { return m_type == kDsa ? m_dsa.get() : nullptr; }
    _lvEccKey* getEccKey_careful() { return m_type == kEcc ? m_ecc.get() : nullptr; }
    _lvEd25519* getEd25519Key_careful() { return m_type == kEd25519 ? m_ed.get() : nullptr; }
    const rsa_key* getRsaKey_careful() const { return m_type == kRsa ? m_rsa.get() : nullptr; }
    const dsa_key* getDsaKey_careful() const { return m_type == kDsa ? m_dsa.get() : nullptr; }
    const _lvEccKey* getEccKey_careful() const { return m_type == kEcc ? m_ecc.get() : nullptr; }
    const _lvEd25519* getEd25519Key_careful() const { return m_type == kEd25519 ? m_ed.get() : nullptr; }

    // ---- Changing what is held ----
    // Drops the key (and keeps the attributes); clear drops both.
    void clearPublicKey();
    void clear();
    // Replaces the key by an empty one of the kind; false for another kind.
    bool initNewKey(int kind);
    // A deep copy of the other's key and attributes.
    bool copyFromPubKey(const _lvPublicKey& other, LogBase& log);
    // Copies of the held RSA or DSA key; false for another type.
    bool toRsaKey(rsa_key& out, LogBase& log) const;
    bool toDsaKey(dsa_key& out, LogBase& log) const;

    // ---- Identity ----
    // Base64 of the RSA modulus, the EC point, the Ed25519 public key or
    // the DSA public value: the same for a private key and its public key.
    bool getLumvekKeyId64(StringBuffer& out, LogBase& log) const;
    // The SSH fingerprint text ("ssh-rsa 2048 aa:bb:..").
    bool calc_fingerprint(StringBuffer& out, LogBase& log) const;
    // The SSH public key blob (string type, then the key's numbers).
    bool toSshPublicBlob(DataBuffer& out, LogBase& log) const;

    // ---- DER (PublicKeyDer.cpp) ----
    // Clears the key, then loads PKCS#1, SEC 1, OpenSSL's DSA sequence,
    // PKCS#8 PrivateKeyInfo (and OneAsymmetricKey), SubjectPublicKeyInfo or
    // the raw Ed25519 private key form.
    bool loadAnyDer(const DataBuffer& der, LogBase& log);
    // loadAnyDer, and also an EncryptedPrivateKeyInfo decrypted with the
    // password, and a raw EC private scalar of 32 (P-256, or secp256k1 for
    // the password "bitcoin" or "secp256k1"), 48 or 66 bytes.
    bool loadAnyDerPw(const DataBuffer& der, XString& password, LogBase& log);
    // An uncompressed point whose length selects the curve.
    bool loadEccPublicRaw(const DataBuffer& point, LogBase& log);
    // traditional: PKCS#1, OpenSSL's DSA sequence, SEC 1 or the raw Ed25519
    // form; otherwise PKCS#8.
    bool toPrivKeyDer(bool traditional, DataBuffer& out, LogBase& log) const;
    // shortForm: RSA as PKCS#1 RSAPublicKey and EC as SubjectPublicKeyInfo
    // with the named curve; otherwise SubjectPublicKeyInfo, EC keys with
    // explicit curve parameters (both are read).
    bool toPubKeyDer(bool shortForm, DataBuffer& out, LogBase& log) const;

    // ---- PEM (PublicKeyPem.cpp) ----
    // The first key of a PEM text (the private one when wantPrivate and both
    // are there); also OpenSSH, RFC 4716 and PuTTY key texts.
    bool loadPem(bool wantPrivate, XString& text, LogBase& log);
    bool loadPemPw(bool wantPrivate, XString& text, XString& password, LogBase& log);
    // The key of one PEM block (plain, PKCS #8-encrypted, traditional with
    // Proc-Type and DEK-Info, or openssh-key-v1), with its "Key Attributes".
    bool loadPemBlock(const PemBlock& block, XString& password, LogBase& log);
    // Appends the unencrypted private key: PKCS#8 "PRIVATE KEY", or with
    // traditional the type's own block ("RSA PRIVATE KEY", ...).
    bool toPrivateKeyPem(bool traditional, StringBuffer& out, LogBase& log) const;
    // Appends the private key block when private, else the public one
    // ("RSA PUBLIC KEY" for an RSA key with pkcs1, else "PUBLIC KEY").
    bool toPem(bool pkcs1, StringBuffer& out, LogBase& log) const;
    // With pkcs1 and an RSA or DSA key: the traditional block with
    // Proc-Type and DEK-Info naming the cipher (DES-EDE3-CBC, DES-CBC or
    // AES-128/192/256-CBC; another is refused). Otherwise "ENCRYPTED PRIVATE
    // KEY": PBES2 with HMAC-SHA256 and the cipher (2 AES, 7 triple DES).
    bool toPrivateKeyEncryptedPem(bool pkcs1, XString& password, int cipherId, int keyBits, int ivLen,
                                  StringBuffer& out, LogBase& log) const;
    // OpenSSL's key of a traditional encrypted PEM: MD5(P S), then
    // MD5(D1 P S), ..., cut to keyLen bytes (32 when keyLen is 0), S being
    // the first 8 IV bytes.
    static bool openSshPasswordToSecretKey(XString& password, DataBuffer& key, const DataBuffer& iv, LogBase& log,
                                           unsigned keyLen = 32);
    // Reads the "Key Attributes" lines of a PEM preamble into the store.
    bool setKeyAttributes(const StringBuffer& preamble, LogBase& log);
    bool exportPemKeyAttributes(StringBuffer& out, LogBase& log) const;

    // ---- SSH forms (OpenSshKey.cpp) ----
    // The "openssh-key-v1" private key (the bytes inside its PEM armor):
    // KDF "none" or "bcrypt", ciphers none, aes128/192/256-ctr and -cbc.
    bool loadOpenSshKeyV1(const DataBuffer& bytes, XString& password, LogBase& log);
    // With a password (not empty, not the null password): bcrypt with 16
    // rounds and aes256-ctr; otherwise unencrypted. Appends the PEM text.
    bool toOpenSshKeyV1(XString& password, const char* comment, StringBuffer& out, LogBase& log) const;
    // A public key blob (string type, then the key's numbers).
    bool loadSshPublicBlob(const DataBuffer& blob, LogBase& log);
    // "ssh-rsa AAAA... comment" (one line, no line feed).
    bool toOpenSshPublicLine(const char* comment, StringBuffer& out, LogBase& log) const;
    // The RFC 4716 public key text.
    bool toRfc4716PublicKey(const char* comment, StringBuffer& out, LogBase& log) const;

    // ---- JWK (RFC 7517, RFC 7518 section 6, RFC 8037) (KeyJwk.cpp) ----
    bool loadJwk(const StringBuffer& json, LogBase& log);
    // The key as a JWK object; with includePrivate the private members too.
    bool toJwk(bool includePrivate, StringBuffer& out, LogBase& log) const;

    // ---- XML (KeyXml.cpp) ----
    // RSAKeyValue, DSAKeyValue, ECKeyValue (XML Signature 1.1), and the
    // ECCKeyValue and Ed25519KeyValue forms that toXml writes; any prefix.
    //   <ECCKeyValue curve="secp256r1"><PublicKey>b64 point</PublicKey>
    //     <PrivateKey>b64 scalar</PrivateKey></ECCKeyValue>
    //   <Ed25519KeyValue><PublicKey>b64</PublicKey><PrivateKey>b64 seed
    //     </PrivateKey></Ed25519KeyValue>
    bool loadAnyXml(const StringBuffer& xml, LogBase& log);
    // RSAPublicKey (Modulus, Exponent), DSAPublicKey (P, Q, G, Y), EC as
    // ECKeyValue with its named curve, Ed25519 as Ed25519KeyValue.
    bool toPubKeyXml(StringBuffer& out, LogBase& log) const;
    // The private forms (RSAKeyValue with P, Q, DP, DQ, InverseQ and D;
    // DSAKeyValue with X; ECCKeyValue; Ed25519KeyValue) for a private key,
    // else toPubKeyXml.
    bool toXml(StringBuffer& out, LogBase& log) const;

    // ---- TLS (KeyTls.cpp) ----
    // The digest inside a DER DigestInfo; false when it is not one.
    static bool unpackCertVerifyAsn(const DataBuffer& digestInfo, DataBuffer& digest, LogBase& log);
    // A TLS 1.3 CertificateVerify signature over content: kind 1 PKCS #1
    // v1.5, kind 3 RSA-PSS (salt of the hash length, MGF1 with the same
    // hash) for RSA keys; ECDSA (DER) for EC keys. False when the check
    // cannot be made; valid tells the outcome.
    bool verifyTls13Signature(int kind, int hashId, const DataBuffer& content, const DataBuffer& sig, bool& valid,
                              LogBase& log);

    // ---- Text of any form ----
    bool loadAnyString(bool wantPrivate, XString& text, LogBase& log);
    bool loadAnyStringPw(bool wantPrivate, XString& text, XString& password, LogBase& log);
    // Bytes that are DER, or text of any form.
    bool loadAnyFormat(bool wantPrivate, const DataBuffer& bytes, LogBase& log);
    bool loadAnyOptionalPw(bool wantPrivate, const DataBuffer& bytes, XString* password, LogBase& log);

    // Replace the held key by the given one (the attributes stay).
    void adoptRsa(std::unique_ptr<rsa_key> key);
    void adoptDsa(std::unique_ptr<dsa_key> key);
    void adoptEcc(std::unique_ptr<_lvEccKey> key);
    void adoptEd25519(std::unique_ptr<_lvEd25519> key);

    KeyBagAttributes m_bagAttributes;
    KeyAttributeStore m_keyAttributes;

private:
    int m_type;
    std::unique_ptr<rsa_key> m_rsa;
    std::unique_ptr<dsa_key> m_dsa;
    std::unique_ptr<_lvEccKey> m_ecc;
    std::unique_ptr<_lvEd25519> m_ed;
};
