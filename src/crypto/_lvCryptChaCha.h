// ChaCha20 (RFC 8439, cipher ids 12 and 444) for 256- and 128-bit keys and,
// in the AEAD mode, ChaCha20-Poly1305 (RFC 8439 section 2.8). The key, nonce
// and counter live in the operation context; the MAC state in the object,
// which therefore carries one AEAD operation at a time.
#pragma once

#include "crypto/_lvCrypt.h"
#include "crypto/poly1305.h"

class _lvCryptChaCha : public _lvCrypt {
public:
    _lvCryptChaCha();
    ~_lvCryptChaCha() override;

    static _lvCryptChaCha* createNewObject();

    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    bool streamEncrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                       LogBase& log) override;
    bool streamDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                       LogBase& log) override;
    bool aead_encrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) override;
    bool aead_encrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) override;
    bool aead_decrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) override;
    bool aead_decrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) override;

private:
    bool streamCrypt(bool encrypt, _lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out);
    bool aead_setup(_lvSymSettings& settings, LogBase& log);
    bool aead_finalize(const _lvSymSettings& settings, unsigned char tag[16], LogBase& log);

    bool m_aeadActive;
    uint64_t m_processed;  // bytes through the stream since the AEAD set-up
    _lvPoly1305 m_mac;
};
