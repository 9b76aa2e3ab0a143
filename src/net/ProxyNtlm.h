// The NTLM messages of proxy authentication. Their builder lives with the
// HTTP engine, which registers a factory when the library loads; the proxy
// client only sees this interface.
#pragma once

#include <memory>

class LogBase;
class XString;

class ProxyNtlmMessages {
public:
    virtual ~ProxyNtlmMessages() {}
    // The type 1 (negotiate) message as Base64.
    virtual bool genType1(XString& out, LogBase& log) = 0;
    // The type 3 (authenticate) message as Base64 for a Base64 type 2
    // challenge; false when the challenge cannot be parsed.
    virtual bool genType3(XString& type2, XString& out, LogBase& log) = 0;
};

using ProxyNtlmFactory = std::unique_ptr<ProxyNtlmMessages> (*)(XString& user, XString& password, XString& domain,
                                                                XString& workstation);

// One factory per process; null unregisters.
void registerProxyNtlmFactory(ProxyNtlmFactory factory);
ProxyNtlmFactory proxyNtlmFactory();
