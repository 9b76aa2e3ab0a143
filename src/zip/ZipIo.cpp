#include "zip/ZipIo.h"

#include "platform/lvDataSource.h"

bool zipReadExactly(_lvDataSource& src, unsigned char* into, unsigned n, ProgressMonitor* pm, LogBase& log) {
    unsigned got = 0, emptyReads = 0;
    while (got < n) {
        unsigned numRead = 0;
        if (!src.readSourcePM(reinterpret_cast<char*>(into + got), n - got, numRead, pm, log)) return false;
        got += numRead;
        if (numRead) {
            emptyReads = 0;
        } else if (src.endOfStream() || ++emptyReads > _lvDataSource::kMaxEmptyReads) {
            return false;
        }
    }
    return true;
}
