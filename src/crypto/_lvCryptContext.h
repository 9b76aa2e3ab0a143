// The running state of one symmetric operation: feedback block, counter
// block, GCM state, XTS tweak, RC4 and ChaCha20 state, and the bytes that the
// chunked operations hold back between calls. One context serves one
// operation in one direction; it is never copied, and its destructor wipes
// what it held.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "crypto/GcmCore.h"

class _lvCrypt;
class _lvSymSettings;

// The counter of CTR mode and the keystream block in use.
class CtrModeContext {
public:
    CtrModeContext();
    virtual ~CtrModeContext();
    CtrModeContext(const CtrModeContext&) = delete;
    CtrModeContext& operator=(const CtrModeContext&) = delete;

    void resetCtrModeContext();
    // Copies the first min(ivLen, 32) IV bytes into the counter (the rest
    // keeps its bytes) and drops the keystream.
    void initCtrContext(const unsigned char* iv, unsigned int ivLen, unsigned int blockSize);

    unsigned char m_counter[32];
    unsigned char m_keystream[32];
    int m_position;  // next keystream byte; 0: a new block is needed
};

// RC4's permutation and indices.
class _lvArc4Context {
public:
    _lvArc4Context();
    virtual ~_lvArc4Context();
    _lvArc4Context(const _lvArc4Context&) = delete;
    _lvArc4Context& operator=(const _lvArc4Context&) = delete;

    void resetArcModeContext();

    uint32_t m_s[256];
    int m_i;
    int m_j;
};

// The state of one GCM message (NIST SP 800-38D).
class _lvGcmContext {
public:
    enum Phase { kPhaseIv = 0, kPhaseAad = 1, kPhaseText = 2 };

    _lvGcmContext();
    virtual ~_lvGcmContext();
    _lvGcmContext(const _lvGcmContext&) = delete;
    _lvGcmContext& operator=(const _lvGcmContext&) = delete;

    // Wipes the message state (the hash key stays for the next message).
    void wipeMessage();

    unsigned char m_h[16];    // hash subkey E(0^128)
    unsigned char m_x[16];    // GHASH accumulator; a partial block is XORed in place
    unsigned char m_y[16];    // counter of the next keystream block
    unsigned char m_y0[16];   // pre-counter block J0
    unsigned char m_buf[16];  // keystream of the partial text block
    int m_ivMode;             // 1 when the IV was hashed (not 12 bytes)
    int m_mode;               // phase
    int m_bufLen;             // bytes used of the partial text block
    uint64_t m_totalLen;      // AAD bits
    uint64_t m_textLen;       // text bits
    GhashKey m_hashKey;       // H^k or the products H x^k, kept while H is unchanged
};

class _lvCryptContext {
public:
    _lvCryptContext();
    virtual ~_lvCryptContext();
    _lvCryptContext(const _lvCryptContext&) = delete;
    _lvCryptContext& operator=(const _lvCryptContext&) = delete;

    // Block size 16 or 8: that many IV bytes (zero-extended) become the
    // chaining block; other sizes: nothing.
    void loadInitialIv(int blockSize, _lvSymSettings& settings);
    // Zeroes the chaining block, deletes the chunk cipher, empties the
    // pending bytes and resets the RC4 and CTR state; GCM, ChaCha20 and the
    // XTS tweak are left as they are.
    void resetContext();

    unsigned char m_chainBlock[16];
    _lvCrypt* m_chunkCipher;  // owned
    DataBuffer m_pending;
    _lvArc4Context m_arc4;
    uint32_t m_chachaState[16];
    CtrModeContext m_ctr;
    _lvGcmContext m_gcm;
    unsigned char m_xtsTweak[16];
};
