// The cipher of a self-extractor's archive. Every encrypted piece (the
// password check, each entry name, each chunk of file data) is sealed on
// its own with AES-CBC and PKCS#7 padding.
//
// Two forms exist. The sealed form, written by every new archive, derives
// an AES key and an HMAC-SHA256 key from the password with PBKDF2-SHA256
// over a random salt; each piece carries a random IV and a tag over its
// running number, its kind, the IV and the ciphertext, so a changed,
// moved or swapped piece is refused before anything is decrypted:
//
//   piece = IV (16) | ciphertext | tag (32)
//   check = salt (16) | iterations (4, LE) | HMAC(mac key, check text) (32)
//
// The legacy form, still read, keys AES with MD5 of the password and starts
// every piece from one fixed IV, with no tag.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

class LogBase;

class SfxChunkCipher {
public:
    enum class Form { Sealed, Legacy };
    enum class PieceKind : unsigned char { Name = 1, DeflatedChunk = 2, StoredChunk = 3 };

    static constexpr unsigned kIvSize = 16;
    static constexpr unsigned kTagSize = 32;
    static constexpr unsigned kSaltSize = 16;
    static constexpr unsigned kSealedCheckSize = kSaltSize + 4 + kTagSize;
    static constexpr unsigned kLegacyCheckSize = 16;
    static constexpr uint32_t kIterations = 100000;
    // An archive asking for more would stall the reader on purpose.
    static constexpr uint32_t kMaxIterations = 10000000;
    // Added to each sealed piece on top of its padded ciphertext.
    static constexpr unsigned kSealedOverhead = kIvSize + kTagSize;

    SfxChunkCipher();
    ~SfxChunkCipher();
    SfxChunkCipher(const SfxChunkCipher&) = delete;
    SfxChunkCipher& operator=(const SfxChunkCipher&) = delete;

    // 128, 192 or 256 bits; the password bytes are copied and wiped later.
    void setup(Form form, int keyBits, const unsigned char* password, unsigned passwordLen);
    Form form() const { return m_form; }

    // Writer: derives the keys from a fresh salt and gives the check record.
    bool makeCheck(DataBuffer& check, LogBase& log);
    // Reader: derives the keys from the record and tells whether the
    // password is right.
    bool verifyCheck(const unsigned char* check, unsigned n, LogBase& log);

    // Each call takes the next running number; writer and reader seal and
    // open the pieces in the same order.
    bool seal(PieceKind kind, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log);
    bool open(PieceKind kind, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log);

private:
    bool deriveSealed(const unsigned char* salt, uint32_t iterations, LogBase& log);
    void deriveLegacy();
    bool tagOf(uint64_t number, PieceKind kind, const unsigned char* ivAndCipher, unsigned n, unsigned char* tag,
               LogBase& log);
    bool cbc(bool encrypt, const unsigned char* iv, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log);

    Form m_form;
    int m_keyBits;
    DataBuffer m_password;
    DataBuffer m_aesKey;
    DataBuffer m_macKey;
    uint64_t m_pieceNumber;
    bool m_keyed;
};
