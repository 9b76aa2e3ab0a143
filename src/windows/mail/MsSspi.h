// The system's security packages through secur32.dll (or security.dll):
// credentials for a package, the logged-on user's or an explicit user,
// domain and password, and the context's tokens one at a time or as a whole
// exchange with a server. Registered as the SSPI front's binding when the
// library loads.
#pragma once
#ifdef _WIN32

#define SECURITY_WIN32
#include <windows.h>
#include <security.h>

#include <string>

#include "net/SspiFront.h"

class MsSspi : public SspiSession {
public:
    MsSspi();
    ~MsSspi() override;
    MsSspi(const MsSspi&) = delete;
    MsSspi& operator=(const MsSspi&) = delete;

    int getPackageIndex(const char* name) override;
    void setPackageExchange(PackageExchange3* exchange) override { m_exchange = exchange; }
    void setTargetName(const char* target) override { m_target = target ? target : ""; }
    bool authenticate(int package, XString& domain, XString& user, XString& password, int reserved, SocketParams& sp,
                      LogBase& log) override;
    bool sspiBegin(const char* package, XString& domain, XString& user, XString& password, DataBuffer& out,
                   LogBase& log) override;
    bool sspiNext(const DataBuffer& in, DataBuffer& out, bool& finished, bool& authenticated, LogBase& log) override;

    bool acquireSspiCredentials(int package, XString& domain, XString& user, XString& password, LogBase& log);
    bool prepareOutboundPackage(int package, DataBuffer& out, const DataBuffer& in, bool& finished, bool& authenticated,
                                LogBase& log);

private:
    void releaseCredentials();

    PSecurityFunctionTableA m_table = nullptr;
    PSecPkgInfoA m_packages = nullptr;
    unsigned long m_numPackages = 0;
    int m_selected = -1;
    CredHandle m_credentials{};
    bool m_haveCredentials = false;
    CtxtHandle m_context{};
    bool m_contextValid = false;
    PackageExchange3* m_exchange = nullptr;
    unsigned long m_contextFlags = ISC_REQ_REPLAY_DETECT;
    std::string m_target;
};

#endif
