#include "crypto/HashSource.h"

#include <memory>

#include "core/DataBuffer.h"
#include "core/lvMem.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"

bool lvhash::absorbSource(_lvDataSource& src, unsigned chunkSize, ProgressMonitor* pm, DataBuffer* copy,
                          const char* abortError, AbsorbFn absorb, void* engine, LogBase& log) {
    std::unique_ptr<unsigned char[]> buf(lvNewUnsignedChar(chunkSize + 8));
    if (!buf) {
        log.MemoryAllocFailed(1, chunkSize + 8);
        return false;
    }
    char* into = reinterpret_cast<char*>(buf.get());
    _lvIoParams params(pm);
    // A source that counts its own reads on the monitor has reported the
    // chunk already; counting it here too would run the percentage ahead.
    const bool report = pm && !src.m_consumeProgress;
    unsigned emptyReads = 0;
    bool end = src.endOfStream();
    while (!end) {
        unsigned n = 0;
        // A failed read must not pass for the end of the data: the digest
        // would then be that of a prefix.
        if (!src.readSource(into, chunkSize, n, end, params, 0, log)) {
            log.LogError("Failed to read the data to hash from its source.");
            return false;
        }
        if (!end) end = src.endOfStream();
        if (n == 0) {
            if (!end && ++emptyReads >= _lvDataSource::kMaxEmptyReads) {
                log.LogError("The data source delivers no data and does not end.");
                return false;
            }
            continue;
        }
        emptyReads = 0;
        if (copy && !copy->append(buf.get(), n)) {
            log.LogError("Out of memory for the copy of the hashed data.");
            return false;
        }
        if (!absorb(engine, buf.get(), n)) {
            log.LogError("Out of memory while hashing.");
            return false;
        }
        if (report && pm->consumeProgress(n, log)) {
            log.LogError(abortError);
            return false;
        }
    }
    return true;
}
