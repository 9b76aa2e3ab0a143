// The block modes of _lvCrypt: ECB, CBC, CFB (full-block feedback), OFB,
// CTR (whole-block and WinZip counters) and XTS. Each appends exactly its
// input's length to the output and leaves in the context what the next
// segment of the same message needs. None pads.
#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/HashWords.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"

namespace {

// Works byte by byte from the front, so dst may be the same buffer as a or b; the callers use this
// to XOR into the chaining block and the work buffers in place.
inline void xorBytes(unsigned char* dst, const unsigned char* a, const unsigned char* b, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) dst[i] = uint8_t(a[i] ^ b[i]);
}

// Adds one to the first n bytes as a big-endian number (all 0xFF wraps to
// zero).
inline void incrementBigEndian(unsigned char* counter, unsigned int n) {
    // Starts at the last byte and goes on only while a byte wraps to zero: 00 FF becomes 01 00.
    // Testing before the decrement lets the unsigned index stop at 0, and n = 0 changes nothing.
    for (unsigned int i = n; i-- > 0;) {
        if (++counter[i] != 0) break;
    }
}

// The same carry rule with the lowest byte first: FF 00 becomes 00 01. A counter of all 0xFF bytes
// wraps to zero.
inline void incrementLittleEndian(unsigned char* counter, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        if (++counter[i] != 0) break;
    }
}

// The count must be whole blocks; modes never pad.
bool wholeBlocks(unsigned int n, unsigned int blockSize, const char* message, LogBase& log) {
    // Callers must have ruled out a block size of 0 first, as the remainder would divide by zero.
    if (n % blockSize == 0) return true;
    log.LogError(message);
    return false;
}

}  // namespace

// Moves an XTS tweak on to the next block by doubling it in GF(2^128), with the 16 bytes read as a
// little-endian number. The first argument has no effect.
void multiplyTweakByA(bool, unsigned char tweak[16]) {
    uint64_t lo = lvhash::loadLe64(tweak), hi = lvhash::loadLe64(tweak + 8);
    // Turns the top bit into a mask of all ones or all zeros, so the reduction needs no branch. It
    // must be read before hi is shifted. A tweak whose only set bit is the top one (byte 15 =
    // 0x80) becomes 0x87 in byte 0 and zeros elsewhere.
    uint64_t carry = 0 - (hi >> 63);
    // Takes the top bit of lo, so this has to come before lo itself is shifted.
    hi = (hi << 1) | (lo >> 63);
    lo = (lo << 1) ^ (carry & 0x87);
    lvhash::storeLe64(tweak, lo);
    lvhash::storeLe64(tweak + 8, hi);
}

// A cipher that offers an AES key schedule takes the multi-block path; others go block by block
// through encryptOneBlock. The blocks are independent and no chaining state is touched, so the
// modes must do their XORs around this call. Callers pass the same buffer as input and output.
void _lvCrypt::encryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) {
    if (const AesKeySchedule* aes = aesKeySchedule()) {
        AesCore::encryptBlocks(*aes, in, out, blocks);
        return;
    }
    for (size_t i = 0; i < blocks; ++i) encryptOneBlock(in + i * m_blockSize, out + i * m_blockSize);
}

void _lvCrypt::decryptBlocks(const unsigned char* in, unsigned char* out, size_t blocks) {
    if (const AesKeySchedule* aes = aesKeySchedule()) {
        AesCore::decryptBlocks(*aes, in, out, blocks);
        return;
    }
    for (size_t i = 0; i < blocks; ++i) decryptOneBlock(in + i * m_blockSize, out + i * m_blockSize);
}

// ---- ECB ----

bool _lvCrypt::ecb_encrypt(const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log) {
    // Empty input succeeds before any other check, even with a null pointer or an unsuitable
    // cipher. The other block modes open the same way.
    if (n == 0) return true;
    // Stops stream ciphers, and also keeps the remainder and the division below away from a block
    // size of 0.
    if (m_blockSize < 2) {
        log.LogError("ECB needs a block cipher.");
        return false;
    }
    if (!in) {
        log.LogError("NULL passed to ECB encryptor");
        return false;
    }
    if (!wholeBlocks(n, m_blockSize, "ECB input not a multiple of the cipher block size.", log)) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate ECB encrypt output buffer.");
        return false;
    }
    encryptBlocks(in, p, n / m_blockSize);
    // The output's size grows only once the bytes are written, so the error returns above add
    // nothing to it.
    out.addToSize(n);
    return true;
}

bool _lvCrypt::ecb_decrypt(const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log) {
    if (n == 0) return true;
    if (m_blockSize < 2) {
        log.LogError("ECB needs a block cipher.");
        return false;
    }
    if (!in) {
        log.LogError("NULL passed to ECB decryptor");
        return false;
    }
    if (!wholeBlocks(n, m_blockSize, "ECB decrypt input not a multiple of the cipher block size.", log)) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate ECB decrypt output buffer.");
        return false;
    }
    decryptBlocks(in, p, n / m_blockSize);
    out.addToSize(n);
    return true;
}

// ---- CBC ----

bool _lvCrypt::cbc_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CBC encryptor");
        return false;
    }
    // A block size of 0 or 1 marks a stream cipher, which has no feedback; the call goes to the
    // stream routine before the context is checked here.
    if (m_blockSize <= 1) return streamEncrypt(ctx, in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (!wholeBlocks(n, m_blockSize, "CBC input not a multiple of the cipher block size.", log)) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate CBC encrypt output buffer.");
        return false;
    }
    // Holds the IV before the first segment and the last ciphertext block afterwards, which is how
    // a message can be split over several calls at block boundaries.
    unsigned char* chain = ctx->m_chainBlock;
    if (const AesKeySchedule* aes = aesKeySchedule()) {
        // Dividing by 16 rather than m_blockSize is enough here because an AES block is 16 bytes.
        // The chain is handed over for the same continuation from call to call.
        AesCore::cbcEncrypt(*aes, chain, in, p, n / 16);
    } else {
        for (unsigned int off = 0; off < n; off += m_blockSize) {
            // The chain doubles as the work block: plaintext is mixed in, the sum is encrypted in
            // place, and the result is both the output and the next chain value.
            xorBytes(chain, chain, in + off, m_blockSize);
            encryptOneBlock(chain, chain);
            std::memcpy(p + off, chain, m_blockSize);
        }
    }
    out.addToSize(n);
    return true;
}

bool _lvCrypt::cbc_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CBC decryptor");
        return false;
    }
    if (m_blockSize <= 1) return streamDecrypt(ctx, in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (n % m_blockSize) {
        log.LogError("CBC decrypt input not a multiple of the cipher block size.");
        logNumber(log, "inputLen", n);
        logNumber(log, "cipherBlockSize", m_blockSize);
        return false;
    }
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate CBC decrypt output buffer.");
        return false;
    }
    unsigned char* chain = ctx->m_chainBlock;
    if (const AesKeySchedule* aes = aesKeySchedule()) {
        AesCore::cbcDecrypt(*aes, chain, in, p, n / 16);
    } else {
        // Sixteen bytes is the largest block that this buffer and the chaining block can hold.
        unsigned char plain[16];
        for (unsigned int off = 0; off < n; off += m_blockSize) {
            decryptOneBlock(in + off, plain);
            // The old chain value must be used before the next line replaces it with this
            // ciphertext block. Writing the output first also means that input and output must not
            // overlap here.
            xorBytes(p + off, plain, chain, m_blockSize);
            std::memcpy(chain, in + off, m_blockSize);
        }
        lvhash::secureZero(plain, sizeof plain);
    }
    out.addToSize(n);
    return true;
}

// ---- CFB and OFB (whole-block feedback) ----

bool _lvCrypt::cfb_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CFB encryptor");
        return false;
    }
    // As in CBC, stream ciphers skip feedback altogether.
    if (m_blockSize <= 1) return streamEncrypt(ctx, in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (!wholeBlocks(n, m_blockSize, "CFB input not a multiple of the cipher block size.", log)) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate CFB encrypt output buffer.");
        return false;
    }
    unsigned char* chain = ctx->m_chainBlock;
    for (unsigned int off = 0; off < n; off += m_blockSize) {
        // Encrypting the chain gives the keystream; XORing the plaintext into it then leaves the
        // ciphertext there, ready as feedback for the next block.
        encryptOneBlock(chain, chain);
        xorBytes(chain, chain, in + off, m_blockSize);
        std::memcpy(p + off, chain, m_blockSize);
    }
    out.addToSize(n);
    return true;
}

bool _lvCrypt::cfb_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to CFB decryptor");
        return false;
    }
    if (m_blockSize <= 1) return streamDecrypt(ctx, in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (!wholeBlocks(n, m_blockSize, "CFB decrypt input not a multiple of the cipher block size.", log)) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate CFB decrypt output buffer.");
        return false;
    }
    unsigned char* chain = ctx->m_chainBlock;
    // Decryption needs a separate keystream buffer, since the chain has to take the ciphertext and
    // not the recovered plaintext.
    unsigned char keystream[16];
    for (unsigned int off = 0; off < n; off += m_blockSize) {
        // CFB uses the cipher's forward direction for decryption too; decryptOneBlock would give a
        // different keystream.
        encryptOneBlock(chain, keystream);
        std::memcpy(chain, in + off, m_blockSize);
        xorBytes(p + off, in + off, keystream, m_blockSize);
    }
    lvhash::secureZero(keystream, sizeof keystream);
    out.addToSize(n);
    return true;
}

bool _lvCrypt::ofb_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to OFB encryptor");
        return false;
    }
    if (m_blockSize <= 1) return streamEncrypt(ctx, in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (!wholeBlocks(n, m_blockSize, "OFB input not a multiple of the cipher block size.", log)) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate OFB encrypt output buffer.");
        return false;
    }
    unsigned char* chain = ctx->m_chainBlock;
    for (unsigned int off = 0; off < n; off += m_blockSize) {
        // The chain is the keystream itself and never depends on the data. A later segment goes on
        // from the last keystream block, so segments must be processed in order.
        encryptOneBlock(chain, chain);
        xorBytes(p + off, in + off, chain, m_blockSize);
    }
    out.addToSize(n);
    return true;
}

bool _lvCrypt::ofb_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError("NULL passed to OFB decryptor");
        return false;
    }
    if (m_blockSize <= 1) return streamDecrypt(ctx, in, n, out, log);
    // ofb_encrypt makes the same test; doing it here first lets the log name decryption. The
    // missing-context check is left to that call.
    if (n % m_blockSize) {
        log.LogError("OFB decrypt input not a multiple of the cipher block size.");
        return false;
    }
    // OFB is its own inverse.
    return ofb_encrypt(ctx, in, n, out, log);
}

// ---- CTR ----

bool _lvCrypt::sshCtrEncryptOrDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                                      LogBase& log) {
    // Null input counts as empty and succeeds, unlike in the feedback modes. Input of any length
    // is accepted, because unused keystream is carried over to the next call.
    if (!in || n == 0) return true;
    if (!ctx || m_blockSize < 2 || m_blockSize > 16) {
        log.LogError("No context for cipher mode");
        return false;
    }
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate CTR mode output buffer.");
        return false;
    }
    CtrModeContext& c = ctx->m_ctr;
    const unsigned int bs = m_blockSize;
    unsigned int i = 0;
    // Index of the next unused keystream byte, with 0 meaning that none is left. With 16-byte
    // blocks, a fresh call of 20 bytes ends at 4; another 20 bytes first use keystream bytes 4 to
    // 15, then 8 bytes of a new block, and end at 8.
    unsigned int pos = unsigned(c.m_position) % bs;
    // The rest of a keystream block left by the previous call.
    for (; pos != 0 && i < n; ++i) {
        p[i] = uint8_t(in[i] ^ c.m_keystream[pos]);
        pos = (pos + 1) % bs;
    }
    // Reaching this with input left means pos is 0, so whole blocks start on a keystream boundary.
    size_t blocks = (n - i) / bs;
    if (blocks) {
        const AesKeySchedule* aes = aesKeySchedule();
        // The fast path leaves m_keystream alone, which does no harm: pos is 0 here, and a tail
        // makes its own block first.
        if (aes && bs == 16) {
            AesCore::ctr128(*aes, c.m_counter, in + i, p + i, blocks);
        } else {
            for (size_t b = 0; b < blocks; ++b) {
                encryptOneBlock(c.m_counter, c.m_keystream);
                // The counter moves on right after use, so it always names the next block to be
                // made.
                incrementBigEndian(c.m_counter, bs);
                xorBytes(p + i + b * bs, in + i + b * bs, c.m_keystream, bs);
            }
        }
        i += unsigned(blocks * bs);
    }
    // Fewer than bs bytes remain, so pos ends between 1 and bs - 1 and needs no wrap.
    if (i < n) {
        encryptOneBlock(c.m_counter, c.m_keystream);
        incrementBigEndian(c.m_counter, bs);
        for (; i < n; ++i) p[i] = uint8_t(in[i] ^ c.m_keystream[pos++]);
    }
    c.m_position = int(pos);
    out.addToSize(n);
    return true;
}

// Encrypts or decrypts in place with a little-endian counter. The caller keeps counter, keystream
// and position between calls. A position of 16 or more means that a new block is needed, so a new
// message should start with 16; a start at 0 would use whatever bytes keystream holds.
void _lvCrypt::inPlaceZipCtrEncryptOrDecrypt(unsigned char* data, unsigned int n, unsigned char* counter,
                                             unsigned int counterLen, unsigned char* keystream,
                                             unsigned int& position) {
    if (!data || !counter || !keystream) return;
    // Limits only how far a carry may travel. Sixteen counter bytes are read below whatever the
    // length, so the caller's buffer must hold that many.
    if (counterLen > 16) counterLen = 16;
    constexpr unsigned kBatch = 8;
    unsigned char counters[16 * kBatch], stream[16 * kBatch];
    unsigned int i = 0;
    while (i < n) {
        // Batches run only when no keystream is left over and a full block of data remains. With
        // position 16, 200 bytes go as 8 blocks, then 4, and the last 8 bytes take the bytewise
        // path, leaving position at 8.
        if (position >= 16 && n - i >= 16) {
            // Whole blocks: several counter blocks through the cipher at once.
            unsigned int count = (n - i) / 16;
            if (count > kBatch) count = kBatch;
            for (unsigned int b = 0; b < count; ++b) {
                // The counter is raised before it is used, so the first block comes from the
                // initial value plus one, the reverse of the order in sshCtrEncryptOrDecrypt.
                incrementLittleEndian(counter, counterLen);
                std::memcpy(counters + 16 * b, counter, 16);
            }
            encryptBlocks(counters, stream, count);
            xorBytes(data + i, data + i, stream, 16 * count);
            i += 16 * count;
            // Neither keystream nor position changes in a batch; position stays at 16 or more, so
            // the next byte still asks for a fresh block.
            continue;
        }
        if (position >= 16) {
            incrementLittleEndian(counter, counterLen);
            encryptOneBlock(counter, keystream);
            position = 0;
        }
        data[i++] ^= keystream[position++];
    }
    lvhash::secureZero(stream, sizeof stream);
}

// ---- XTS (IEEE 1619, with ciphertext stealing) ----

bool _lvCrypt::xts_encrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    return xts(true, ctx, in, n, out, log);
}

bool _lvCrypt::xts_decrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                           LogBase& log) {
    return xts(false, ctx, in, n, out, log);
}

// Serves both directions, which differ in the cipher call and in the order of tweaks at the end.
// m_xtsTweak must already hold the tweak of the first block, since it is used here as it stands
// and not derived.
bool _lvCrypt::xts(bool encrypt, _lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                   LogBase& log) {
    if (n == 0) return true;
    if (!in) {
        log.LogError(encrypt ? "NULL passed to XTS encryptor" : "NULL passed to XTC decryptor");
        return false;
    }
    if (m_cipherId != kAes) {
        log.LogError("XTS mode is only possible with AES encryption.");
        return false;
    }
    // Stealing borrows bytes from a whole block, so shorter input cannot be processed.
    if (n < 16) {
        log.LogError("XTS mode requires at least 1 full block (16 bytes or more)");
        return false;
    }
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError(encrypt ? "Unable to allocate XTC encrypt output buffer."
                             : "Unable to allocate XTC decrypt output buffer.");
        return false;
    }
    unsigned char* tweak = ctx->m_xtsTweak;
    const unsigned int partial = n % 16;
    // With a partial block, the last whole block is kept back for stealing. For 40 bytes, partial
    // is 8 and plainBlocks is 1: bytes 0 to 15 go through the loop, 16 to 39 through the stealing
    // step. For 17 to 31 bytes the loop does not run.
    unsigned int plainBlocks = n / 16 - (partial ? 1 : 0);

    // Whole blocks in groups, so that AES can work on several at once.
    constexpr unsigned kBatch = 8;
    unsigned char tweaks[16 * kBatch], work[16 * kBatch];
    unsigned int off = 0;
    while (plainBlocks) {
        unsigned int count = plainBlocks < kBatch ? plainBlocks : kBatch;
        for (unsigned int b = 0; b < count; ++b) {
            // Each block's tweak is saved because it is needed twice, before and after the cipher.
            // The context's copy moves on and ends as the tweak of the block after the batch.
            std::memcpy(tweaks + 16 * b, tweak, 16);
            multiplyTweakByA(true, tweak);
        }
        xorBytes(work, in + off, tweaks, 16 * count);
        if (encrypt)
            encryptBlocks(work, work, count);
        else
            decryptBlocks(work, work, count);
        xorBytes(p + off, work, tweaks, 16 * count);
        off += 16 * count;
        plainBlocks -= count;
    }

    if (partial) {
        // Ciphertext stealing over the last whole block and the partial one.
        unsigned char a[16], b[16], t2[16];
        // The last two passes need two consecutive tweaks, so the next one is computed in a copy
        // while the current one stays available.
        std::memcpy(t2, tweak, 16);
        multiplyTweakByA(true, t2);
        // Encryption writes the block made with the later tweak in the whole-block position, so
        // decryption meets that block first and must undo it with t2. Using the same order in both
        // directions would garble the last two blocks.
        const unsigned char* first = encrypt ? tweak : t2;   // tweak of the whole block's pass
        const unsigned char* second = encrypt ? t2 : tweak;  // tweak of the stolen block's pass
        xorBytes(a, in + off, first, 16);
        if (encrypt)
            encryptBlocks(a, a, 1);
        else
            decryptBlocks(a, a, 1);
        xorBytes(a, a, first, 16);
        // a: the whole block's result, whose head becomes the partial output.
        std::memcpy(b, in + off + 16, partial);
        // Fills the short block with the tail of the first result. With partial = 8, b holds 8
        // input bytes followed by bytes 8 to 15 of a. Only the first 8 bytes of a are output, as
        // the rest travel inside b.
        std::memcpy(b + partial, a + partial, 16 - partial);
        xorBytes(b, b, second, 16);
        if (encrypt)
            encryptBlocks(b, b, 1);
        else
            decryptBlocks(b, b, 1);
        xorBytes(b, b, second, 16);
        // The second pass's result goes first and the shortened first result last, so the output
        // is exactly as long as the input.
        std::memcpy(p + off, b, 16);
        std::memcpy(p + off + 16, a, partial);
        if (encrypt) std::memcpy(tweak, t2, 16);
        lvhash::secureZero(a, sizeof a);
        lvhash::secureZero(b, sizeof b);
    }
    lvhash::secureZero(work, sizeof work);
    out.addToSize(n);
    return true;
}
