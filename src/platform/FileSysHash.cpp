// Hashing a whole file as it streams through a file byte source.

#include "core/DataBuffer.h"
#include "platform/CryptoServices.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"

bool FileSys::hashFile(int hashId, const char* path, DataBuffer& digest, ProgressMonitor* pm, LogBase& log) {
    digest.clear();
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(path, log)) return false;
    src.m_computeCrc = false;
    // The hash counts each chunk it reads on the monitor.
    if (pm) pm->progressReset(src.getFileSize64(&log), log);
    const lvCryptoServices* crypto = lvcrypto::services();
    if (!crypto) {
        log.LogError("No hash is linked in.");
        return false;
    }
    return crypto->hashSource(src, hashId, digest, pm, log);
}
