#include "net/SspiFront.h"

#ifdef _WIN32

#include <atomic>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"

namespace {
std::atomic<SspiSession::Factory> g_factory{nullptr};
}  // namespace

bool PackageExchange3::exchangePackage(DataBuffer&, const DataBuffer&, int, SocketParams&, LogBase&) { return false; }

bool PackageExchange3::sendFinal(const DataBuffer&, int, SocketParams&, LogBase&) { return false; }

void SspiSession::registerFactory(Factory factory) { g_factory.store(factory); }

SspiSession* SspiSession::create() {
    const Factory factory = g_factory.load();
    return factory ? factory() : nullptr;
}

bool LumvekSSPI::ready(LogBase* log) {
    if (!m_sspi) m_sspi.reset(SspiSession::create());
    if (!m_sspi && log) log->LogError("No MsSspi object.");
    return m_sspi != nullptr;
}

int LumvekSSPI::getPackageIndex(const char* name) { return ready(nullptr) ? m_sspi->getPackageIndex(name) : -1; }

void LumvekSSPI::setPackageExchange(PackageExchange3* exchange) {
    if (ready(nullptr)) m_sspi->setPackageExchange(exchange);
}

void LumvekSSPI::setTarget(const char* service, const char* host) {
    if (!ready(nullptr)) return;
    std::string target(service);
    target.append("/").append(host ? host : "");
    m_sspi->setTargetName(target.c_str());
}

bool LumvekSSPI::authenticate(int package, XString& domain, XString& user, XString& password, int reserved,
                              SocketParams& sp, LogBase& log) {
    return ready(&log) && m_sspi->authenticate(package, domain, user, password, reserved, sp, log);
}

bool LumvekSSPI::firstToken(const char* package, XString& domain, XString& user, XString& password, DataBuffer& out,
                            LogBase& log) {
    out.clear();
    return ready(&log) && m_sspi->sspiBegin(package, domain, user, password, out, log);
}

bool LumvekSSPI::nextToken(const DataBuffer& in, DataBuffer& out, bool& finished, bool& authenticated, LogBase& log) {
    out.clear();
    finished = true;
    authenticated = false;
    return ready(&log) && m_sspi->sspiNext(in, out, finished, authenticated, log);
}

#endif
