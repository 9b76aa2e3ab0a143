#include "windows/sfx/SfxRuntime.h"

#include "core/LogBase.h"

bool SfxRuntime::load(DataBuffer&, LogBase& log) {
    // The stub program is not built into this library yet: writers that
    // need it fail here, while WriteExe2 takes a stub from the caller.
    log.LogError("This build carries no self-extractor runtime stub; WriteExe2 takes one from a file.");
    return false;
}
