/*
 * Keeps the working state that a cipher needs between calls and clears it. Each holder class runs
 * its own wipe method from both constructor and destructor, so the cleared state is also the
 * starting state. _lvCryptContext joins the holders: loadInitialIv fills the feedback block, while
 * a CTR IV goes through initCtrContext instead. An IV has to be loaded after resetContext, which
 * would erase it.
 */
#include "crypto/_lvCryptContext.h"

#include <cstring>

#include "crypto/HashWords.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"

CtrModeContext::CtrModeContext() { resetCtrModeContext(); }

CtrModeContext::~CtrModeContext() { resetCtrModeContext(); }

void CtrModeContext::resetCtrModeContext() {
    lvhash::secureZero(m_counter, sizeof m_counter);
    lvhash::secureZero(m_keystream, sizeof m_keystream);
    // Position 0 means no keystream is left over, so stale bytes in m_keystream are never used.
    m_position = 0;
}

void CtrModeContext::initCtrContext(const unsigned char* iv, unsigned int ivLen, unsigned int) {
    if (iv) std::memcpy(m_counter, iv, ivLen < 32 ? ivLen : 32);
    lvhash::secureZero(m_keystream, sizeof m_keystream);
    m_position = 0;
}

_lvArc4Context::_lvArc4Context() { resetArcModeContext(); }

_lvArc4Context::~_lvArc4Context() { resetArcModeContext(); }

void _lvArc4Context::resetArcModeContext() {
    // An all-zero table is no permutation, so a key set-up must fill m_s before RC4 can run.
    lvhash::secureZero(m_s, sizeof m_s);
    m_i = 0;
    m_j = 0;
}

_lvGcmContext::_lvGcmContext() { wipeMessage(); }

_lvGcmContext::~_lvGcmContext() { wipeMessage(); }

void _lvGcmContext::wipeMessage() {
    lvhash::secureZero(m_h, sizeof m_h);
    lvhash::secureZero(m_x, sizeof m_x);
    lvhash::secureZero(m_y, sizeof m_y);
    lvhash::secureZero(m_y0, sizeof m_y0);
    lvhash::secureZero(m_buf, sizeof m_buf);
    m_ivMode = 0;
    m_mode = kPhaseIv;
    m_bufLen = 0;
    m_totalLen = 0;
    m_textLen = 0;
}

_lvCryptContext::_lvCryptContext() : m_chunkCipher(nullptr) {
    std::memset(m_chainBlock, 0, sizeof m_chainBlock);
    std::memset(m_chachaState, 0, sizeof m_chachaState);
    std::memset(m_xtsTweak, 0, sizeof m_xtsTweak);
    m_pending.setSecure(true);
}

_lvCryptContext::~_lvCryptContext() {
    // Deleting needs the full _lvCrypt type, which the header only declares forward.
    delete m_chunkCipher;
    lvhash::secureZero(m_chainBlock, sizeof m_chainBlock);
    lvhash::secureZero(m_chachaState, sizeof m_chachaState);
    lvhash::secureZero(m_xtsTweak, sizeof m_xtsTweak);
}

void _lvCryptContext::loadInitialIv(int blockSize, _lvSymSettings& settings) {
    if (blockSize != 16 && blockSize != 8) return;
    const unsigned char* iv = settings.getIv64(unsigned(blockSize));
    if (iv) std::memcpy(m_chainBlock, iv, size_t(blockSize));
}

void _lvCryptContext::resetContext() {
    lvhash::secureZero(m_chainBlock, sizeof m_chainBlock);
    delete m_chunkCipher;
    // Cleared so that a second reset or the destructor does not delete the cipher twice.
    m_chunkCipher = nullptr;
    m_pending.secureClear();
    m_arc4.resetArcModeContext();
    m_ctr.resetCtrModeContext();
}
