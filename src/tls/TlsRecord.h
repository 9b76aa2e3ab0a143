// The record layer's protection state of one direction and the record most
// recently read. Records are protected with HMAC and a CBC or stream cipher
// (TLS 1.0 to 1.2), AES-GCM or ChaCha20-Poly1305 (TLS 1.2 and 1.3).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "crypto/_lvCryptContext.h"
#include "crypto/_lvSymSettings.h"
#include "tls/TlsCipherSuite.h"

class _lvCrypt;
class LogBase;

enum TlsContentType { kTlsChangeCipherSpec = 20, kTlsAlert = 21, kTlsHandshake = 22, kTlsApplicationData = 23 };

// Limits of RFC 8446 section 5 and RFC 5246 section 6.2.
constexpr unsigned kTlsMaxPlaintext = 16384;
constexpr unsigned kTlsMaxCiphertext12 = 16384 + 2048;
constexpr unsigned kTlsMaxCiphertext13 = 16384 + 256;

struct TlsRawRecord {
    int type = 0;
    int major = 0;
    int minor = 0;
    bool decrypted = false;
    DataBuffer content;

    void clear();
};

class TlsSecurityParams : public LumvekObject {
public:
    static constexpr uint32_t kValidWord = 0xAB450092;

    TlsSecurityParams();
    ~TlsSecurityParams() override;
    TlsSecurityParams(const TlsSecurityParams&) = delete;
    TlsSecurityParams& operator=(const TlsSecurityParams&) = delete;

    bool checkObjectValidity() const { return m_validity == kValidWord; }

    // Keys of a TLS 1.0 to 1.2 suite for one direction, from the key block.
    // The object becomes active.
    bool setKeys(const TlsCipherSuite& suite, bool encrypt, const unsigned char* macSecret, const unsigned char* key,
                 const unsigned char* iv, LogBase& log);
    // The write key and 12-byte IV of a TLS 1.3 traffic secret.
    bool setTls13Keys(const TlsCipherSuite& suite, bool encrypt, const DataBuffer& key, const DataBuffer& iv,
                      LogBase& log);

    // Protects one fragment of at most 16384 bytes and appends the whole
    // record (header and fragment) to out; the sequence number advances.
    // Inactive parameters send the data as it is.
    bool sealRecord(int type, int major, int minor, const unsigned char* data, unsigned n, DataBuffer& out,
                    LogBase& log);
    // Removes the protection of a record read under these parameters, in
    // place, and advances the sequence number. On failure `alert` is the
    // description of the fatal alert to send: 20 for every failure of
    // authentication (one answer for padding and MAC alike), 22 for a record
    // too long.
    bool openRecord(TlsRawRecord& rec, int& alert, LogBase& log);

    bool m_active;
    bool m_tls13;
    TlsCipherSuite m_suite;
    DataBuffer m_fixedIv;
    DataBuffer m_macSecret;
    uint64_t m_seqNum;

private:
    bool prepareCipher(bool encrypt, const unsigned char* key, LogBase& log);
    void buildNonce(const unsigned char* explicitNonce, unsigned char nonce[12]) const;
    bool recordMac(int type, int major, int minor, const unsigned char* data, unsigned n, unsigned char* out,
                   LogBase& log);
    bool sealAead(int type, const unsigned char* data, unsigned n, int major, int minor, DataBuffer& out, LogBase& log);
    bool sealCbcOrStream(int type, int major, int minor, const unsigned char* data, unsigned n, DataBuffer& out,
                         LogBase& log);
    bool openAead(TlsRawRecord& rec, LogBase& log);
    bool openCbcOrStream(TlsRawRecord& rec, LogBase& log);

    uint32_t m_validity;
    _lvCryptContext m_ctx;
    _lvSymSettings m_settings;
    _lvCrypt* m_cipher;  // owned
    DataBuffer m_work;   // plaintext with MAC and padding, or the ciphertext being opened
};
