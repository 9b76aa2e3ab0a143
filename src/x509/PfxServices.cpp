#include "x509/PfxServices.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<PfxServices::ReadFn> g_read{nullptr};
std::atomic<PfxServices::WriteFn> g_write{nullptr};
std::atomic<PfxServices::ComponentCertsFn> g_component{nullptr};

void notAvailable(LogBase& log) { log.LogError("PKCS#12 support is not available in this build."); }

}  // namespace

void PfxServices::registerServices(ReadFn read, WriteFn write) {
    g_read = read;
    g_write = write;
}

void PfxServices::registerComponentReader(ComponentCertsFn fn) { g_component = fn; }

bool PfxServices::componentCerts(ClsBase& pfx, std::vector<Certificate*>& certs, LogBase& log) {
    ComponentCertsFn fn = g_component;
    if (!fn) {
        notAvailable(log);
        return false;
    }
    return fn(pfx, certs, log);
}

bool PfxServices::readPfx(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& certs, LogBase& log) {
    ReadFn fn = g_read;
    if (!fn) {
        notAvailable(log);
        return false;
    }
    return fn(pfx, password, certs, log);
}

bool PfxServices::writePfx(const std::vector<Certificate*>& certs, const char* password, DataBuffer& out,
                           LogBase& log) {
    WriteFn fn = g_write;
    if (!fn) {
        notAvailable(log);
        return false;
    }
    return fn(certs, password, out, log);
}
