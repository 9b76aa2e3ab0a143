// Chunked runs: pieces of any size go to the segment functions in whole
// chunk units, the rest waits in the context's pending bytes, and the final
// piece gets the padding, the GCM tag or the AEAD tag.
//
// Decryption keeps back what the final call must see: the last padded block
// (so that an empty final call still removes the padding) and, for
// ChaCha20-Poly1305, the 16-byte tag that ends the input. Encryption keeps
// back at least one byte of a padded run, so that the final call always
// writes the padding block.
//
// The source-to-sink operations drive such a run over a byte source, one
// read at a time.

#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"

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

// ---- Byte source to byte sink ----

bool _lvCrypt::encryptSourceToOutput(_lvSymSettings& settings, _lvDataSource& src, int64_t length, _lvOutput& out,
                                     _lvIoParams& io, LogBase& log) {
    LogContextExitor context(log, "encryptSourceToOutput");
    return sourceToOutput(true, settings, src, length, out, io, log);
}

bool _lvCrypt::decryptSourceToOutput(_lvSymSettings& settings, _lvDataSource& src, int64_t length, _lvOutput& out,
                                     _lvIoParams& io, LogBase& log) {
    LogContextExitor context(log, "decryptSourceToOutput");
    return sourceToOutput(false, settings, src, length, out, io, log);
}

bool _lvCrypt::startChunkedRun(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    if (!_initCrypt(encrypt, settings, ctx, log)) return false;
    const int mode = settings.m_cipherMode;
    if (mode == _lvSymSettings::kModeGcm) {
        if (encrypt && !gcm_encrypt_setup(ctx, settings, log)) {
            log.LogError("gcm_encrypt_setup failed.");
            return false;
        }
        return encrypt || gcm_decrypt_setup(ctx, settings, log);
    }
    if (mode == _lvSymSettings::kModeAead) {
        if (encrypt ? aead_encrypt_setup(ctx, settings, log) : aead_decrypt_setup(ctx, settings, log)) return true;
        log.LogError(encrypt ? "aead_encrypt_setup failed." : "aead_decrypt_setup failed.");
        return false;
    }
    return true;
}

bool _lvCrypt::sourceToOutput(bool encrypt, _lvSymSettings& settings, _lvDataSource& src, int64_t length,
                              _lvOutput& out, _lvIoParams& io, LogBase& log) {
    const bool aead = settings.m_cipherMode == _lvSymSettings::kModeAead;
    const bool toEnd = length < 0;
    // Nothing to encrypt and no tag to give or check: nothing to write.
    if (length == 0 && !settings.isAeadMode()) return true;

    DataBuffer in, result;
    // Whichever side holds the plaintext is wiped when released.
    (encrypt ? in : result).setSecure(true);
    unsigned int chunkSize = 64000;
    if (!in.ensureBuffer(chunkSize + 64)) {
        chunkSize = 6400;
        if (!in.ensureBuffer(chunkSize + 64)) {
            log.LogError("Unable to allocate input buffer.");
            return false;
        }
    }
    char* buf = reinterpret_cast<char*>(in.getData2());

    _lvCryptContext ctx;
    ctx.loadInitialIv(int(m_blockSize), settings);
    bool started = false;
    bool end = src.endOfStream();
    int64_t total = 0;
    unsigned int emptyReads = 0;
    for (;;) {
        unsigned int want = chunkSize;
        if (!toEnd && length - total < int64_t(want)) want = unsigned(length - total);
        unsigned int n = 0;
        if (want && !end) {
            bool srcEnd = false;
            if (!src.readSource(buf, want, n, srcEnd, io, 0, log)) {
                log.LogError("Failed to read next chunk from data source");
                return false;
            }
            end = srcEnd || src.endOfStream();
        }
        in.setDataSize_CAUTION(n);
        total += n;
        const bool reachedLength = !toEnd && total >= length;
        if (end && !toEnd && !reachedLength) {
            // The rest of the message is missing: what was written must not
            // pass for the whole of it.
            log.LogError("The data source ended before the expected number of bytes.");
            log.LogDataInt64("expected", length);
            log.LogDataInt64("received", total);
            return false;
        }
        const bool final = end || reachedLength;
        if (n == 0 && !final) {
            if (++emptyReads >= _lvDataSource::kMaxEmptyReads) {
                log.LogError("The data source delivers no data and does not end.");
                return false;
            }
            continue;
        }
        emptyReads = 0;
        if (final && total == 0 && !settings.isAeadMode()) return true;

        result.clear();
        bool ok;
        if (final && !started && !aead) {
            // The whole message in one read. AEAD runs always take the
            // chunk path, which keeps the tag with the ciphertext.
            ok = encrypt ? encryptAll(settings, in, result, log) : decryptAll(settings, in, result, log);
        } else {
            if (!started && !startChunkedRun(encrypt, &ctx, settings, log)) return false;
            started = true;
            ok = encrypt ? encryptChunk(&ctx, settings, final, in, result, log)
                         : decryptChunk(&ctx, settings, final, in, result, log);
        }
        if (!ok) {
            log.LogError(encrypt ? "Failed to encrypt data source to output..."
                                 : "Failed to decrypt data source to output...");
            return false;
        }
        if (result.getSize() && !out.writeDb(result, io, log)) return false;
        if (final) return true;
    }
}
