// The ITIDA canonical form, reached through the implementation the JSON
// folder registers.
#include <atomic>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

// Holds the one process-wide function pointer that registration stores and canonicalizeItida
// calls, so canonicalizing fails until a non-null one is set.
std::atomic<ContentCoding::ItidaCanonicalizer> g_itidaCanonicalizer{nullptr};

}  // namespace

void ContentCoding::registerItidaCanonicalizer(ItidaCanonicalizer canonicalizer) {
    g_itidaCanonicalizer.store(canonicalizer);
}

bool ContentCoding::canonicalizeItida(DataBuffer& json, DataBuffer& out, LogBase& log) {
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // registers meanwhile.
    ItidaCanonicalizer canonicalizer = g_itidaCanonicalizer.load();
    if (!canonicalizer) {
        out.clear();
        log.LogError("No JSON parser is linked in for the ITIDA canonical form.");
        return false;
    }
    return canonicalizer(json, out, log);
}
