#include "windows/sfx/SfxRuntime.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#ifdef _WIN32
#include "compress/LumvekDeflate.h"
#endif

bool SfxRuntime::load(DataBuffer& out, LogBase& log) {
#ifdef _WIN32
    DataBuffer packed;
    if (!packed.append(kDeflated, kDeflatedSize) ||
        !LumvekDeflate::inflateDbPM(false, packed, out, false, nullptr, log)) {
        log.LogError("Failed to inflate the self-extractor runtime stub.");
        return false;
    }
    return true;
#else
    (void)out;
    // Only the Windows build carries the stub program.
    log.LogError("This build carries no self-extractor runtime stub; WriteExe2 takes one from a file.");
    return false;
#endif
}
