#include "pkcs/PfxWindowsImport.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

// Written once while the library loads, from empty to set.
std::atomic<PfxWindowsImport::ImportFn> g_importer{nullptr};

}  // namespace

void PfxWindowsImport::registerImporter(ImportFn fn) { g_importer.store(fn); }

bool PfxWindowsImport::importToWindows(Pkcs12& pfx, const PfxImportRequest& request, LogBase& log) {
    const ImportFn fn = g_importer.load();
    if (!fn) {
        log.LogError("This function only available on Windows.");
        return false;
    }
    return fn(pfx, request, log);
}
