// The stream forms of the crypto component: a stream's source encrypted or
// decrypted as one message, one chunk at a time, into the stream's sink.
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "frame/DrivenStream.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"

bool ClsZorar2::EncryptStream(ClsBase& stream, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptStream");
    const bool ok = cryptStream(true, stream, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptStream(ClsBase& stream, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptStream");
    const bool ok = cryptStream(false, stream, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::cryptStream(bool encrypt, ClsBase& stream, ProgressEvent* progress) {
    DrivenStream driven(stream);
    if (!driven.begin(m_log)) return false;
    int64_t size = driven.size();
    if (size < 0) size = 0;
    if (!encrypt) m_log.LogDataInt64("streamSize", size);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), size);
    _lvIoParams p(pmp.getPm());
    const bool verbose = m_log.m_verboseLogging;

    const bool savedFirst = m_firstChunk, savedLast = m_lastChunk;
    m_firstChunk = true;
    m_lastChunk = false;
    int64_t received = 0;
    bool ok = true;
    while (ok && !m_lastChunk) {
        DataBuffer chunk, out;
        chunk.setSecure(encrypt);
        bool ended = false;
        ok = driven.source()._readSourceDb(chunk, ended, p, 0, 0, m_log);
        if (!ok) break;
        received += chunk.getSize();
        // The raw stream read reports nothing: each chunk counts here.
        if (pmp.getPm() && chunk.getSize() && pmp.getPm()->consumeProgress(chunk.getSize(), m_log)) {
            m_log.LogError("Aborted by application callback.");
            ok = false;
            break;
        }
        // A decryption of a stream of known length ends with its last byte,
        // whether or not the writer has closed it yet.
        const bool lengthReached = !encrypt && size > 0 && received >= size;
        if (ended || lengthReached) {
            m_lastChunk = true;
            if (verbose && !encrypt) {
                m_log.LogInfo(m_firstChunk ? "Received last chunk (first chunk is last chunk)."
                                           : "Received last chunk.");
            }
        }
        if (verbose && !encrypt && m_firstChunk) m_log.LogDataLong("firstChunkSize", static_cast<int>(chunk.getSize()));
        // The last call always runs, even on nothing, so that the padding
        // of a message ending on a block boundary (or an empty one) is
        // written and checked.
        if (chunk.getSize() || m_lastChunk) {
            ok = encrypt ? encryptBytesNew(chunk, out, p.m_progressMonitor, m_log)
                         : decryptBytesNew(chunk, out, p.m_progressMonitor, m_log);
            ok = ok && driven.sink().writeDb(out, p, m_log);
        }
        m_firstChunk = false;
    }
    driven.closeSink(m_log);
    m_firstChunk = savedFirst;
    m_lastChunk = savedLast;
    if (ok) pmp.consumeRemaining(m_log);
    return ok;
}
