/*
 * Runs whole messages and single segments through whichever cipher createNewCrypt built.
 * encryptAll and decryptAll own a fresh context and go through key set-up, mode set-up, data and
 * finalisation in that order. For block ciphers the data passes through encryptPadded or
 * decryptUnpadded to the segment calls, which choose the mode function; a block size below 2
 * selects the stream path. Running state sits in the context, while key, mode, IV and tag sit in
 * the settings, so both belong to one message. Output is appended, and the size noted on entry
 * lets a failed step take its bytes back.
 */
#include "crypto/_lvCrypt.h"

#include <cstring>
#include <new>

#include "core/lvNum.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCryptAes2.h"
#include "crypto/_lvCryptArc4.h"
#include "crypto/_lvCryptBlowfish.h"
#include "crypto/_lvCryptChaCha.h"
#include "crypto/_lvCryptDes.h"
#include "crypto/_lvCryptRc2.h"
#include "crypto/_lvCryptTwofish.h"
#include "core/LogBase.h"

namespace {

// The cipher of id 5: every operation copies its input.
class _lvCryptNone : public _lvCrypt {
public:
    // The id is still 0 here; createNewCrypt sets kNone afterwards, and the copy branches in the
    // whole-buffer and segment calls test that id, not this class.
    _lvCryptNone() {
        m_name.setString("none");
        m_blockSize = 1;
        m_chunkUnit = 1;
    }
};

// Modes with an authentication tag. They have work to do even without data, so the early returns
// for empty input let them through.
bool isAead(int mode) { return mode == _lvSymSettings::kModeGcm || mode == _lvSymSettings::kModeAead; }

}  // namespace

_lvCrypt::_lvCrypt() : m_cipherId(0), m_blockSize(0), m_chunkUnit(0) {}

_lvCrypt::~_lvCrypt() {}

_lvCrypt* _lvCrypt::createNewCrypt(int cipherId) {
    _lvCrypt* crypt = nullptr;
    // Ids 7 and 777 share _lvCryptDes, and 12 and 444 share _lvCryptChaCha; the id stored after
    // construction is what tells such variants apart.
    switch (cipherId) {
        case kAes: crypt = new (std::nothrow) _lvCryptAes2; break;
        case kOldBlowfish: crypt = new (std::nothrow) _lvCryptOldBlowfish; break;
        case kTwofish: crypt = new (std::nothrow) _lvCryptTwofish; break;
        case kNone: crypt = new (std::nothrow) _lvCryptNone; break;
        case kBlowfish: crypt = new (std::nothrow) _lvCryptBlowfish; break;
        case kDes:
        case kTripleDesOpenSsh: crypt = new (std::nothrow) _lvCryptDes; break;
        case kRc2: crypt = new (std::nothrow) _lvCryptRc2; break;
        case kArc4: crypt = new (std::nothrow) _lvCryptArc4; break;
        case kChaCha20:
        case kChaCha20OpenSsh: crypt = new (std::nothrow) _lvCryptChaCha; break;
        default: return nullptr;
    }
    if (crypt) crypt->m_cipherId = cipherId;
    return crypt;
}

// ---- Base behaviour of the cipher slots ----

bool _lvCrypt::_initCrypt(bool, _lvSymSettings&, _lvCryptContext*, LogBase&) { return true; }

void _lvCrypt::encryptOneBlock(const unsigned char*, unsigned char*) {}

void _lvCrypt::decryptOneBlock(const unsigned char*, unsigned char*) {}

// Fails by default, so a cipher without its own stream function gives an error and no output; the
// AEAD hooks below refuse in the same way.
bool _lvCrypt::streamEncrypt(_lvCryptContext*, const unsigned char*, unsigned int, DataBuffer&, LogBase&) {
    return false;
}

bool _lvCrypt::streamDecrypt(_lvCryptContext*, const unsigned char*, unsigned int, DataBuffer&, LogBase&) {
    return false;
}

void _lvCrypt::logExpandedKey(LogBase&) {}

bool _lvCrypt::aead_encrypt_setup(_lvCryptContext*, _lvSymSettings&, LogBase&) { return false; }

bool _lvCrypt::aead_encrypt_finalize(_lvCryptContext*, _lvSymSettings&, LogBase&) { return false; }

bool _lvCrypt::aead_decrypt_setup(_lvCryptContext*, _lvSymSettings&, LogBase&) { return false; }

bool _lvCrypt::aead_decrypt_finalize(_lvCryptContext*, _lvSymSettings&, LogBase&) { return false; }

unsigned char* _lvCrypt::reserveOutput(DataBuffer& out, unsigned int n) {
    // Summed in 64 bits because size plus n can pass the 32-bit limit. Example: size 100, capacity
    // 100 and n 16 need 117; half again gives 150, need plus 32 gives 149, so 150 is requested.
    uint64_t need = uint64_t(out.getSize()) + n + 1;
    if (need > out.getBufSize()) {
        // Grow by half again at least, so that runs of appends stay linear.
        uint64_t grown = uint64_t(out.getBufSize()) + out.getBufSize() / 2;
        uint64_t target = need + 32 > grown ? need + 32 : grown;
        // Near the 32-bit limit the spare room is given up first; null comes back when even the
        // exact need does not fit.
        if (target > 0xFFFFFFFFu) target = need;
        if (target > 0xFFFFFFFFu || !out.ensureBuffer(uint32_t(target))) return nullptr;
    }
    return out.getAppendPtr(n);
}

void _lvCrypt::discardOutput(DataBuffer& out, uint32_t start) {
    if (out.getSize() <= start) return;
    // Wipe before shortening: the length to clear comes from the current size, which equals start
    // afterwards.
    lvhash::secureZero(out.getData2() + start, out.getSize() - start);
    out.shorten(out.getSize() - start);
}

void _lvCrypt::logNumber(LogBase& log, const char* name, unsigned int value) {
    char text[16];
    lv_uint32_to_str(value, text);
    log.LogData(name, text);
}

// ---- Padding ----

bool _lvCrypt::usesPadding(const _lvSymSettings& settings) const {
    if (m_blockSize <= 1) return false;
    switch (m_cipherId) {
        case kNone:
        case kArc4:
        case kChaCha20:
        case kChaCha20OpenSsh: return false;
        default: break;
    }
    switch (settings.m_cipherMode) {
        case _lvSymSettings::kModeCfb:
        case _lvSymSettings::kModeCtr:
        case _lvSymSettings::kModeZipCtr:
        case _lvSymSettings::kModeOfb: return false;
        // GCM and XTS also end up here and answer yes; encryptAll and decryptAll switch padding
        // off for them through the pad and unpad arguments.
        default: return true;
    }
}

// For encryption the length is that of the plain text and the result sets the fill; for decryption
// it is that of the cipher text and the result is the largest count accepted. Under the old
// Blowfish rule 16 and 24 bytes both become 32.
unsigned int _lvCrypt::padUnit(const _lvSymSettings& settings, unsigned int length) const {
    // The old Blowfish format pads whole 8-byte inputs to a 16-byte unit.
    if (m_cipherId == kOldBlowfish && length % 8 == 0 &&
        (settings.m_paddingScheme == _lvSymSettings::kPadPkcs7 ||
         settings.m_paddingScheme == _lvSymSettings::kPadFips81))
        return 16;
    return m_blockSize == 8 ? 8 : 16;
}

bool _lvCrypt::encryptPadded(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                             bool pad, DataBuffer& out, LogBase& log) {
    const bool cutBack = settings.isBlockCipherStreamMode();
    if (!pad || m_blockSize < 2 || (!cutBack && !usesPadding(settings)))
        return encryptSegment(ctx, settings, in, n, out, log);

    // The tail: the bytes after the last whole unit, then the padding.
    unsigned char tail[32];
    unsigned int unit = cutBack ? m_blockSize : padUnit(settings, n);
    // With PKCS#7 and a unit of 16, 20 bytes give rest 4, body 16 and fill 12, so the tail is 4
    // data bytes and twelve bytes of value 12. With 32 bytes, rest is 0 and fill 16: a whole block
    // of padding.
    unsigned int rest = n % unit, body = n - rest, fill = 0;
    if (rest) std::memcpy(tail, in + body, rest);
    const int scheme = settings.m_paddingScheme;
    if (cutBack) {
        fill = rest ? unit - rest : 0;
        std::memset(tail + rest, 0, fill);
    } else if (scheme == _lvSymSettings::kPadPkcs7 || scheme == _lvSymSettings::kPadFips81) {
        // Lies between 1 and unit, so the message ends in a count even when the data already fills
        // whole units.
        fill = unit - rest;
        if (scheme == _lvSymSettings::kPadPkcs7) {
            std::memset(tail + rest, int(fill), fill);
        } else {
            if (fill > 1 && !LumvekRand::randomBytes(fill - 1, tail + rest)) {
                log.LogError("Failed to generate random padding.");
                return false;
            }
            tail[rest + fill - 1] = uint8_t(fill);
        }
    } else if (rest && scheme == _lvSymSettings::kPadRandom) {
        // This scheme, like zeros and spaces below, leaves whole units alone and records no count.
        // removePadding therefore keeps such pad bytes, and the reader has to know the true
        // length.
        fill = unit - rest;
        if (!LumvekRand::randomBytes(fill, tail + rest)) {
            log.LogError("Failed to generate random padding.");
            return false;
        }
    } else if (rest && (scheme == _lvSymSettings::kPadZeros || scheme == _lvSymSettings::kPadSpaces)) {
        fill = unit - rest;
        std::memset(tail + rest, scheme == _lvSymSettings::kPadZeros ? 0 : 0x20, fill);
    }

    const uint32_t start = out.getSize();
    // Body first, because the chaining state it leaves in the context feeds the tail. For a
    // message shorter than one unit the body is empty and its call does nothing.
    bool ok =
        encryptSegment(ctx, settings, in, body, out, log) && encryptSegment(ctx, settings, tail, rest + fill, out, log);
    lvhash::secureZero(tail, sizeof tail);
    if (!ok) {
        discardOutput(out, start);
        return false;
    }
    if (cutBack) out.shorten(fill);
    return true;
}

bool _lvCrypt::decryptUnpadded(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                               bool unpad, DataBuffer& out, LogBase& log) {
    const uint32_t start = out.getSize();
    bool ok;
    // A short last block is zero-filled, decrypted and cut back. With 16-byte blocks, 20 bytes
    // give rest 4 and fill 12; 32 bytes come out, and the 12 made from the fill are meaningless
    // and dropped.
    if (settings.isBlockCipherStreamMode() && m_blockSize >= 2 && n % m_blockSize) {
        unsigned int rest = n % m_blockSize, body = n - rest, fill = m_blockSize - rest;
        unsigned char tail[16] = {};
        std::memcpy(tail, in + body, rest);
        ok = decryptSegment(ctx, settings, in, body, out, log) &&
             decryptSegment(ctx, settings, tail, m_blockSize, out, log);
        lvhash::secureZero(tail, sizeof tail);
        if (ok) out.shorten(fill);
    } else {
        ok = decryptSegment(ctx, settings, in, n, out, log);
    }
    if (!ok) {
        log.LogError("decryptSegment failed.");
        discardOutput(out, start);
        return false;
    }
    if (unpad && usesPadding(settings)) return removePadding(settings, n, out, start, log);
    return true;
}

bool _lvCrypt::removePadding(const _lvSymSettings& settings, unsigned int inputLength, DataBuffer& out,
                             uint32_t outStart, LogBase& log) {
    const int scheme = settings.m_paddingScheme;
    if (scheme != _lvSymSettings::kPadPkcs7 && scheme != _lvSymSettings::kPadFips81) return true;
    const uint32_t len = out.getSize() - outStart;
    // With no output there is no last byte, and end[-1] below would read in front of what this
    // operation appended.
    if (len == 0) return true;
    const unsigned char* end = out.getData2() + out.getSize();
    const unsigned int unit = padUnit(settings, inputLength);
    const unsigned int last = end[-1];

    if (scheme == _lvSymSettings::kPadFips81) {
        // Only the count is meaningful; the other pad bytes are random.
        if (last == 0 || last > unit) return true;
        // Capped so that a count larger than this operation's output cannot cut into bytes that
        // were in out before.
        out.shorten(last < len ? last : len);
        return true;
    }

    // PKCS#7: every pad byte must hold the count. The check reads the same
    // bytes whatever their values, so its timing does not tell which byte
    // was wrong.
    unsigned int bad = (last == 0) | (last > unit) | (last > len);
    const unsigned int span = unit < len ? unit : len;
    // The span depends on lengths alone and keeps the index inside the new output. The comparison
    // is masked by inPad, not skipped. For 16 bytes ending in 4, i runs from 0 to 15, the bytes at
    // i 0 to 3 must hold 4, and 12 bytes remain.
    for (unsigned int i = 0; i < span; ++i) {
        unsigned int inPad = (i < last);
        bad |= inPad & (end[-1 - int(i)] != last);
    }
    if (bad) {
        log.LogError("Invalid padding; the key or the data is wrong.");
        discardOutput(out, outStart);
        return false;
    }
    out.shorten(last);
    return true;
}

// ---- Whole buffers ----

bool _lvCrypt::encryptAll(_lvSymSettings& settings, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    // Copies before any key work. Other ciphers get no early return for empty input, because under
    // PKCS#7 an empty message still encrypts to one full block of padding.
    if (m_cipherId == kNone) return out.append(in);
    const int mode = settings.m_cipherMode;
    const uint32_t start = out.getSize();
    _lvCryptContext ctx;

    if (m_blockSize >= 2) {
        // The IV goes into the context first, then the key is expanded, and GCM set-up comes last
        // because its hash key is made by encrypting a block with that key.
        ctx.loadInitialIv(int(m_blockSize), settings);
        if (!_initCrypt(true, settings, &ctx, log)) return false;
        if (mode == _lvSymSettings::kModeGcm && !gcm_encrypt_setup(&ctx, settings, log)) {
            log.LogError("gcm_encrypt_setup failed.");
            return false;
        }
        if (mode == _lvSymSettings::kModeAead && !aead_encrypt_setup(&ctx, settings, log)) {
            log.LogError("aead_encrypt_setup failed.");
            return false;
        }
        const bool pad = !isAead(mode) && mode != _lvSymSettings::kModeXts;
        if (!encryptPadded(&ctx, settings, in.getData2(), in.getSize(), pad, out, log)) {
            log.LogError("encrypt segment failed.");
            return false;
        }
        // The tag can be completed once the last data has gone through; if this fails, the
        // finished cipher text is taken back as well.
        if (mode == _lvSymSettings::kModeGcm && !gcm_encrypt_finalize(&ctx, settings, log)) {
            log.LogError("gcm_encrypt_finalize failed.");
            discardOutput(out, start);
            return false;
        }
        if (mode == _lvSymSettings::kModeAead) {
            if (!aead_encrypt_finalize(&ctx, settings, log)) {
                log.LogError("aead_encrypt_finalize failed.");
                discardOutput(out, start);
                return false;
            }
            if (!out.append(settings.m_tag)) {
                discardOutput(out, start);
                return false;
            }
        }
        return true;
    }

    if (!_initCrypt(true, settings, &ctx, log)) return false;
    if (mode == _lvSymSettings::kModeAead && !aead_encrypt_setup(&ctx, settings, log)) {
        log.LogError("stream aead_encrypt_setup failed.");
        return false;
    }
    if (!streamEncrypt(&ctx, in.getData2(), in.getSize(), out, log)) {
        discardOutput(out, start);
        return false;
    }
    // The stream form leaves the AEAD tag in the settings only.
    if (mode == _lvSymSettings::kModeAead && !aead_encrypt_finalize(&ctx, settings, log)) {
        log.LogError("stream aead_encrypt_finalize failed.");
        discardOutput(out, start);
        return false;
    }
    return true;
}

bool _lvCrypt::decryptAll(_lvSymSettings& settings, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const int mode = settings.m_cipherMode;
    // An authenticated mode goes on with empty input, because its tag has to be checked even when
    // there is no data.
    if (in.getSize() == 0 && !isAead(mode)) return true;
    if (m_cipherId == kNone) return out.append(in);
    const uint32_t start = out.getSize();
    _lvCryptContext ctx;

    if (m_blockSize >= 2) {
        ctx.loadInitialIv(int(m_blockSize), settings);
        if (!_initCrypt(false, settings, &ctx, log)) {
            log.LogError("initCrypt failed.");
            return false;
        }
        if (mode == _lvSymSettings::kModeGcm && !gcm_decrypt_setup(&ctx, settings, log)) return false;
        const bool unpad = mode != _lvSymSettings::kModeGcm && mode != _lvSymSettings::kModeXts;
        if (!decryptUnpadded(&ctx, settings, in.getData2(), in.getSize(), unpad, out, log)) return false;
        // The plain text is already in out when the tag is compared, so a mismatch has to remove
        // it before returning; until then the bytes are unverified.
        if (mode == _lvSymSettings::kModeGcm && !gcm_decrypt_finalize(&ctx, settings, log)) {
            discardOutput(out, start);
            return false;
        }
        return true;
    }

    if (!_initCrypt(false, settings, &ctx, log)) return false;
    if (mode == _lvSymSettings::kModeAead && !aead_decrypt_setup(&ctx, settings, log)) {
        log.LogError("stream aead_decrypt_setup failed.");
        return false;
    }
    if (!streamDecrypt(&ctx, in.getData2(), in.getSize(), out, log)) {
        discardOutput(out, start);
        return false;
    }
    if (mode == _lvSymSettings::kModeAead && !aead_decrypt_finalize(&ctx, settings, log)) {
        log.LogError("stream aead_decrypt_finalize failed.");
        discardOutput(out, start);
        return false;
    }
    return true;
}

// ---- Segments ----

bool _lvCrypt::encryptSegment(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                              DataBuffer& out, LogBase& log) {
    const int mode = settings.m_cipherMode;
    if ((n == 0 || !in) && !isAead(mode)) return true;
    if (m_cipherId == kNone) return out.append(in, n);
    if (m_blockSize >= 2) {
        // ECB carries nothing from block to block, so it comes before the context test and works
        // with a null context. The old Blowfish id goes this way whatever mode the settings name.
        if (mode == _lvSymSettings::kModeEcb || m_cipherId == kOldBlowfish) return ecb_encrypt(in, n, out, log);
        if (!ctx) {
            log.LogError("No context for cipher mode");
            return false;
        }
        // These functions continue from the state in ctx, so the segments of a message must come
        // in order with the same context. kModeZipCtr has no case and ends in the error.
        switch (mode) {
            case _lvSymSettings::kModeCbc: return cbc_encrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeCfb: return cfb_encrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeCtr: return sshCtrEncryptOrDecrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeOfb: return ofb_encrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeGcm: return gcm_process(true, this, ctx, settings, in, n, out, log);
            case _lvSymSettings::kModeXts: return xts_encrypt(ctx, in, n, out, log);
            default: log.LogError("No valid cipher mode found for encryption."); return false;
        }
    }
    if (!ctx) {
        log.LogError("Context missing for stream encryption.");
        return false;
    }
    return streamEncrypt(ctx, in, n, out, log);
}

bool _lvCrypt::decryptSegment(_lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in, unsigned int n,
                              DataBuffer& out, LogBase& log) {
    const int mode = settings.m_cipherMode;
    if ((n == 0 || !in) && !isAead(mode)) return true;
    if (m_cipherId == kNone) return out.append(in, n);
    if (m_blockSize >= 2) {
        // Has to route ids and modes as encryptSegment does, or data written by one could not be
        // read by the other.
        if (mode == _lvSymSettings::kModeEcb || m_cipherId == kOldBlowfish) return ecb_decrypt(in, n, out, log);
        if (!ctx) {
            log.LogError("No context for cipher mode");
            return false;
        }
        switch (mode) {
            case _lvSymSettings::kModeCbc: return cbc_decrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeCfb: return cfb_decrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeCtr: return sshCtrEncryptOrDecrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeOfb: return ofb_decrypt(ctx, in, n, out, log);
            case _lvSymSettings::kModeGcm: return gcm_process(false, this, ctx, settings, in, n, out, log);
            case _lvSymSettings::kModeXts: return xts_decrypt(ctx, in, n, out, log);
            default: log.LogError("No valid cipher mode found for decryption."); return false;
        }
    }
    if (!ctx) {
        log.LogError("Context missing for stream decryption.");
        return false;
    }
    return streamDecrypt(ctx, in, n, out, log);
}
