// The base of every symmetric cipher: identity and block size, the mode
// engine that runs a block cipher in ECB, CBC, CFB, OFB, CTR, GCM or XTS,
// padding, and the whole-buffer, segment and chunked operations.
//
// A subclass supplies only the cipher: its key set-up (_initCrypt) and either
// a block function or a stream function, plus the AEAD hooks for an
// authenticated stream cipher.
//
// Calling orders. Whole buffer: fill the settings, createNewCrypt,
// encryptAll or decryptAll. Segments (record protocols): fill the settings,
// make the cipher and a context, loadInitialIv with the block size,
// _initCrypt for the direction, for GCM gcm_encrypt_setup or
// gcm_decrypt_setup, for AEAD the cipher's AEAD set-up; then any number of
// segment calls and finally, for GCM or AEAD, the finalisation. Chunked: the
// same preparation, then chunk calls, the last one with final set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "crypto/_lvCryptContext.h"
#include "crypto/_lvSymSettings.h"

class LogBase;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;
struct AesKeySchedule;

// Multiplies an XTS tweak by the primitive element of GF(2^128) (IEEE 1619):
// the 16 bytes as a little-endian number shifted left by one, 0x87 folded
// into the lowest byte when a bit leaves. The flag says how the host reads
// words; the result does not depend on it.
void multiplyTweakByA(bool hostIsLittleEndian, unsigned char tweak[16]);

class _lvCrypt : public NonRefCountedObj {
public:
    enum CipherId {
        kAes = 2,
        kOldBlowfish = 3,
        kTwofish = 4,
        kNone = 5,
        kBlowfish = 6,
        kDes = 7,
        kRc2 = 8,
        kArc4 = 9,
        kChaCha20 = 12,
        kChaCha20OpenSsh = 444,
        kTripleDesOpenSsh = 777,
    };

    _lvCrypt();
    ~_lvCrypt() override;
    _lvCrypt(const _lvCrypt&) = delete;
    _lvCrypt& operator=(const _lvCrypt&) = delete;

    // A new cipher for the id (owned by the caller), or null for an unknown
    // id or when memory runs out. The object reports the id it was made for.
    static _lvCrypt* createNewCrypt(int cipherId);

    // ---- What a cipher supplies ----
    virtual bool cbc_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                             LogBase& log);
    // Expands the key from the settings and primes the context where the
    // mode needs it; once per operation, before any data.
    virtual bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log);
    virtual void encryptOneBlock(const unsigned char* in, unsigned char* out);
    virtual void decryptOneBlock(const unsigned char* in, unsigned char* out);
    virtual bool streamEncrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                               LogBase& log);
    virtual bool streamDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                               LogBase& log);
    virtual void logExpandedKey(LogBase& log);
    virtual bool aead_encrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    virtual bool aead_encrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    virtual bool aead_decrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    virtual bool aead_decrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    // The AES key schedule, for the modes' multi-block code; null for other
    // ciphers.
    virtual const AesKeySchedule* aesKeySchedule() const { return nullptr; }

    // ---- Whole buffers and segments ----
    // One whole message; the output is appended to (left as it was on
    // failure).
    bool encryptAll(_lvSymSettings& settings, const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decryptAll(_lvSymSettings& settings, const DataBuffer& in, DataBuffer& out, LogBase& log);
    // One piece of a running operation, no padding.
    bool encryptSegment(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                        DataBuffer& out, LogBase& log);
    bool decryptSegment(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                        DataBuffer& out, LogBase& log);
    // Whether this cipher and mode pad with the settings' scheme.
    bool usesPadding(const _lvSymSettings& settings) const;

    // ---- Chunked runs ----
    bool encryptChunk(_lvCryptContext* ctx, _lvSymSettings& settings, bool final, const DataBuffer& in, DataBuffer& out,
                      LogBase& log);
    bool decryptChunk(_lvCryptContext* ctx, _lvSymSettings& settings, bool final, const DataBuffer& in, DataBuffer& out,
                      LogBase& log);
    bool encryptFinalChunk(_lvCryptContext* ctx, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out,
                           LogBase& log);
    bool decryptFinalChunk(_lvCryptContext* ctx, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out,
                           LogBase& log);
    // _initCrypt and the GCM or AEAD set-up of a chunked run; the caller
    // loads the initial IV into the context first.
    bool startChunkedRun(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);

    // ---- Byte source to byte sink ----
    // The next `length` bytes of the source as one message, read in chunks
    // of 64,000 bytes (6,400 when that much cannot be had) and written to
    // the sink as they are done; a negative length means the whole rest of
    // the source. A source that ends before `length` bytes is an error. In
    // AEAD mode the 16-byte tag follows the ciphertext in the sink (and
    // stays in the settings); decryption takes it from the end of the
    // source and fails when it does not verify. GCM keeps its tag in the
    // settings. An empty message writes nothing, except the AEAD tag.
    bool encryptSourceToOutput(_lvSymSettings& settings, _lvDataSource& src, int64_t length, _lvOutput& out,
                               _lvIoParams& io, LogBase& log);
    bool decryptSourceToOutput(_lvSymSettings& settings, _lvDataSource& src, int64_t length, _lvOutput& out,
                               _lvIoParams& io, LogBase& log);

    // ---- Block modes ----
    bool ecb_encrypt(const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool ecb_decrypt(const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool cbc_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool cfb_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool cfb_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool ofb_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool ofb_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    // CTR with the whole block as a big-endian counter (SP 800-38A, RFC 4344);
    // a partial keystream block carries over to the next call.
    bool sshCtrEncryptOrDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                                LogBase& log);
    bool xts_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    bool xts_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    // The CTR of WinZip AES, in place: the counter (little-endian over
    // counterLen bytes) is incremented before each keystream block. The
    // caller starts with a zero counter and the position at 16.
    void inPlaceZipCtrEncryptOrDecrypt(unsigned char* data, unsigned int n, unsigned char* counter,
                                       unsigned int counterLen, unsigned char* keystream, unsigned int& position);

    // ---- GCM (NIST SP 800-38D) ----
    bool gcm_encrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    bool gcm_decrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    bool gcm_process(bool encrypt, _lvCrypt* cipher, _lvCryptContext* ctx, _lvSymSettings& settings,
                     const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log);
    // Writes the 16-byte tag into the settings' tag buffer.
    bool gcm_encrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    // Compares the computed tag with the settings' tag buffer (12 to 16
    // bytes, in constant time); false on any other tag.
    bool gcm_decrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);

    // ---- AES helpers ----
    // RFC 3394 key wrap and unwrap with the default initial value.
    static bool aesKeyWrap(const DataBuffer& kek, const DataBuffer& keyData, DataBuffer& out, LogBase& log);
    static bool aesKeyUnwrap(const DataBuffer& kek, const DataBuffer& wrapped, DataBuffer& out, LogBase& log);
    // AES-GCM in one call; the outputs are emptied first.
    static bool aesGcmEncrypt(const DataBuffer& key, const DataBuffer& iv, const DataBuffer& aad,
                              const DataBuffer& plain, DataBuffer& cipherText, DataBuffer& tag, LogBase& log);
    static bool aesGcmDecrypt(const DataBuffer& key, const DataBuffer& iv, const DataBuffer& aad,
                              const DataBuffer& cipherText, const DataBuffer& tag, DataBuffer& plain, LogBase& log);

    int m_cipherId;
    StringBuffer m_name;
    uint32_t m_blockSize;  // 16 or 8; 1 for a stream cipher
    uint32_t m_chunkUnit;  // what chunked operations pass on: the block size, or 64 for ChaCha20

    // ---- Shared by the cipher files ----
    // Room for n more bytes at the end of out, grown geometrically; null
    // when it cannot be made.
    static unsigned char* reserveOutput(DataBuffer& out, unsigned int n);
    // Drops, wiping it first, what an operation appended after `start`.
    static void discardOutput(DataBuffer& out, uint32_t start);
    // A named number in the log, in decimal.
    static void logNumber(LogBase& log, const char* name, unsigned int value);

private:
    bool gcm_setup(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    bool gcm_init(_lvCryptContext* ctx, LogBase& log);
    bool gcm_add_iv(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    bool gcm_add_aad(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);
    bool gcm_done(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log);

    // Whole blocks through the block function.
    void encryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks);
    void decryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks);
    bool xts(bool encrypt, _lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
             LogBase& log);

    // The pad unit of the padding step: 16, or 8 for 8-byte blocks, with
    // the old Blowfish rule.
    unsigned int padUnit(const _lvSymSettings& settings, unsigned int length) const;
    // Encrypts a whole message tail-first padded (or zero-filled and cut back
    // for CFB and OFB) in at most two segment calls.
    bool encryptPadded(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                       bool pad, DataBuffer& out, LogBase& log);
    // The mirror: decrypts, cuts back CFB and OFB, and removes the padding.
    bool decryptUnpadded(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                         bool unpad, DataBuffer& out, LogBase& log);
    bool removePadding(const _lvSymSettings& settings, unsigned int inputLength, DataBuffer& out, uint32_t outStart,
                       LogBase& log);
    bool chunk(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
               unsigned int hold, DataBuffer& out, LogBase& log);
    bool sourceToOutput(bool encrypt, _lvSymSettings& settings, _lvDataSource& src, int64_t length, _lvOutput& out,
                        _lvIoParams& io, LogBase& log);
};
