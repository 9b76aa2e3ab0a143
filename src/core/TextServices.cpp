/*
 * Holds the process-wide pointer to the conversion table, with wrappers that fail or answer 0
 * while it is null.
 */
#include "core/TextServices.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<const lvTextServices*> g_services{nullptr};

}  // namespace

namespace lvtext {

// The release store pairs with the acquire load in services(), so a thread that sees the pointer
// also sees the table contents written before it was registered.
void registerServices(const lvTextServices* services) { g_services.store(services, std::memory_order_release); }

const lvTextServices* services() { return g_services.load(std::memory_order_acquire); }

const lvTextServices* services(LogBase& log) {
    const lvTextServices* s = services();
    if (!s) log.LogError("The text conversion services are not registered.");
    return s;
}

bool convertQuietly(int fromCodePage, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out, bool* lost) {
    const lvTextServices* s = services();
    LogNull quiet;
    return s && s->convert(fromCodePage, toCodePage, p, n, out, true, lost, quiet);
}

int charsetCodePage(const char* name, bool* known) {
    const lvTextServices* s = services();
    // Stays 0 when no table is registered.
    int codePage = 0;
    const bool found = s && s->charsetCodePage(name, codePage);
    if (known) *known = found;
    return codePage;
}

}  // namespace lvtext
