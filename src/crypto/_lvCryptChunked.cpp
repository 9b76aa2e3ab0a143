// Chunked runs: pieces of any size go to the segment functions in whole
// chunk units, the rest waits in the context's pending bytes, and the final
// piece gets the padding, the GCM tag or the AEAD tag.
//
// Decryption keeps back what the final call must see: the last padded block
// (so that an empty final call still removes the padding) and, for
// ChaCha20-Poly1305, the 16-byte tag that ends the input. Encryption keeps
// back at least one byte of a padded run, so that the final call always
// writes the padding block.

#include "crypto/_lvCrypt.h"
#include "platform/LogBase.h"

namespace {

constexpr unsigned int kAeadTagSize = 16;

}  // namespace

bool _lvCrypt::chunk(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, const unsigned char* in,
                     unsigned int n, unsigned int hold, DataBuffer& out, LogBase& log) {
    DataBuffer& pending = ctx->m_pending;
    const unsigned int unit = m_chunkUnit ? m_chunkUnit : 1;
    const uint64_t total = uint64_t(pending.getSize()) + n;
    const uint64_t ready = total > hold ? ((total - hold) / unit) * unit : 0;
    if (ready == 0) {
        if (!pending.append(in, n)) {
            log.LogError("Out of memory for the pending chunk bytes.");
            return false;
        }
        return true;
    }
    auto segment = [&](const unsigned char* p, unsigned int count) {
        return encrypt ? encryptSegment(ctx, settings, p, count, out, log)
                       : decryptSegment(ctx, settings, p, count, out, log);
    };

    if (pending.getSize() >= ready) {
        // Everything ready is already pending.
        if (!segment(pending.getData2(), unsigned(ready))) return false;
        pending.removeHead(unsigned(ready));
        return pending.append(in, n);
    }

    // Complete the pending bytes to whole units from the input, pass them
    // on, then the input's own whole units; what is left waits.
    unsigned int fromInput = unsigned(ready - pending.getSize());
    unsigned int used = 0;
    if (pending.getSize()) {
        unsigned int top = (unit - pending.getSize() % unit) % unit;
        if (!pending.append(in, top) || !segment(pending.getData2(), pending.getSize())) return false;
        pending.secureClear();
        used = top;
    }
    if (fromInput > used && !segment(in + used, fromInput - used)) return false;
    if (!pending.append(in + fromInput, n - fromInput)) {
        log.LogError("Out of memory for the pending chunk bytes.");
        return false;
    }
    return true;
}

bool _lvCrypt::encryptChunk(_lvCryptContext* ctx, _lvSymSettings& settings, bool final, const DataBuffer& in,
                            DataBuffer& out, LogBase& log) {
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    const int mode = settings.m_cipherMode;
    const bool aead = settings.isAeadMode();
    if (in.getSize() == 0 && !aead && (!final || ctx->m_pending.getSize() == 0) && !(final && usesPadding(settings)))
        return true;
    if (m_cipherId == kNone) return out.append(in);

    if (final) {
        if (ctx->m_pending.getSize() == 0) return encryptFinalChunk(ctx, settings, in, out, log);
        if (!ctx->m_pending.append(in)) return false;
        DataBuffer last;
        last.setSecure(true);
        last.takeData(ctx->m_pending);
        return encryptFinalChunk(ctx, settings, last, out, log);
    }
    const bool padded = usesPadding(settings) && mode != _lvSymSettings::kModeGcm;
    return chunk(true, ctx, settings, in.getData2(), in.getSize(), padded ? 1 : 0, out, log);
}

bool _lvCrypt::decryptChunk(_lvCryptContext* ctx, _lvSymSettings& settings, bool final, const DataBuffer& in,
                            DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "decryptChunk", log.m_verboseLogging);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    const int mode = settings.m_cipherMode;
    const bool aead = settings.isAeadMode();
    if (in.getSize() == 0 && !aead && (!final || ctx->m_pending.getSize() == 0)) return true;
    if (m_cipherId == kNone) return out.append(in);

    if (final) {
        if (ctx->m_pending.getSize() == 0) return decryptFinalChunk(ctx, settings, in, out, log);
        if (!ctx->m_pending.append(in)) return false;
        DataBuffer last;
        last.setSecure(true);
        last.takeData(ctx->m_pending);
        return decryptFinalChunk(ctx, settings, last, out, log);
    }
    unsigned int hold = 0;
    if (mode == _lvSymSettings::kModeAead)
        hold = kAeadTagSize;
    else if (usesPadding(settings) && mode != _lvSymSettings::kModeGcm)
        hold = padUnit(settings, 0);
    return chunk(false, ctx, settings, in.getData2(), in.getSize(), hold, out, log);
}

bool _lvCrypt::encryptFinalChunk(_lvCryptContext* ctx, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out,
                                 LogBase& log) {
    const int mode = settings.m_cipherMode;
    // An empty message still gets its padding block, as in encryptAll.
    if (in.getSize() == 0 && !settings.isAeadMode() && !usesPadding(settings)) return true;
    if (m_cipherId == kNone) return out.append(in);
    const uint32_t start = out.getSize();
    if (!encryptPadded(ctx, settings, in.getData2(), in.getSize(), mode != _lvSymSettings::kModeGcm, out, log))
        return false;
    if (mode == _lvSymSettings::kModeGcm && !gcm_encrypt_finalize(ctx, settings, log)) {
        log.LogError("gcm_encrypt_finalize failed.");
        return false;
    }
    if (mode == _lvSymSettings::kModeAead) {
        if (!aead_encrypt_finalize(ctx, settings, log)) {
            log.LogError("aead_encrypt_finalize failed.");
            discardOutput(out, start);
            return false;
        }
        if (!out.append(settings.m_tag)) return false;
    }
    return true;
}

bool _lvCrypt::decryptFinalChunk(_lvCryptContext* ctx, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out,
                                 LogBase& log) {
    LogContextExitor context(log, "decryptFinalChunk", log.m_verboseLogging);
    const int mode = settings.m_cipherMode;
    if (in.getSize() == 0 && !settings.isAeadMode()) {
        if (log.m_verboseLogging) log.LogInfo("Zero input bytes for final chunk.");
        return true;
    }
    if (m_cipherId == kNone) return out.append(in);
    const uint32_t start = out.getSize();

    if (mode == _lvSymSettings::kModeAead) {
        // The input ends with the tag that the encrypting side appended.
        if (in.getSize() < kAeadTagSize) {
            log.LogError("The encrypted data is shorter than its authentication tag.");
            return false;
        }
        unsigned int textLen = in.getSize() - kAeadTagSize;
        settings.m_tag.clear();
        if (!settings.m_tag.append(in.getData2() + textLen, kAeadTagSize)) return false;
        if (!decryptSegment(ctx, settings, in.getData2(), textLen, out, log)) {
            discardOutput(out, start);
            return false;
        }
        if (!aead_decrypt_finalize(ctx, settings, log)) {
            log.LogError("aead_decrypt_finalize failed.");
            discardOutput(out, start);
            return false;
        }
        return true;
    }
    if (!decryptUnpadded(ctx, settings, in.getData2(), in.getSize(), mode != _lvSymSettings::kModeGcm, out, log))
        return false;
    if (mode == _lvSymSettings::kModeGcm && !gcm_decrypt_finalize(ctx, settings, log)) {
        discardOutput(out, start);
        return false;
    }
    return true;
}
