// Logins with the operating system's security packages (NTLM, Negotiate,
// Kerberos) instead of the library's own token code: a connection either
// lets the front run the whole exchange through PackageExchange3, or
// carries each token itself (firstToken, then nextToken per challenge).
// The Windows build registers the binding when the library loads; without
// it every package is missing and each call fails with "No MsSspi object.".
#pragma once
#ifdef _WIN32

#include <memory>

class DataBuffer;
class LogBase;
class SocketParams;
class XString;

// How a connection moves tokens to and from its server.
class PackageExchange3 {
public:
    virtual ~PackageExchange3() {}
    // Sends the token and receives the server's challenge; true when one came.
    virtual bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, int reserved, SocketParams& sp,
                                 LogBase& log);
    // Sends the last token; whether the server accepted the login.
    virtual bool sendFinal(const DataBuffer& token, int reserved, SocketParams& sp, LogBase& log);
};

// The token calls of the system's security packages, one exchange each.
class SspiSession {
public:
    virtual ~SspiSession() {}
    virtual int getPackageIndex(const char* name) = 0;
    virtual void setPackageExchange(PackageExchange3* exchange) = 0;
    // The server's service principal ("imap/host"), so that Negotiate can
    // choose Kerberos where the domain has it.
    virtual void setTargetName(const char* target) = 0;
    virtual bool authenticate(int package, XString& domain, XString& user, XString& password, int reserved,
                              SocketParams& sp, LogBase& log) = 0;
    virtual bool sspiBegin(const char* package, XString& domain, XString& user, XString& password, DataBuffer& out,
                           LogBase& log) = 0;
    virtual bool sspiNext(const DataBuffer& in, DataBuffer& out, bool& finished, bool& authenticated, LogBase& log) = 0;

    using Factory = SspiSession* (*)();
    static void registerFactory(Factory factory);
    // A new session, or null when no binding is registered or it failed.
    static SspiSession* create();
};

// The front a login makes for one exchange and then discards.
class LumvekSSPI {
public:
    // -1 when the package is not installed (or there is no binding).
    int getPackageIndex(const char* name);
    void setPackageExchange(PackageExchange3* exchange);
    // service "imap", "smtp" or "HTTP", joined to the host as "service/host".
    void setTarget(const char* service, const char* host);
    bool authenticate(int package, XString& domain, XString& user, XString& password, int reserved, SocketParams& sp,
                      LogBase& log);
    bool firstToken(const char* package, XString& domain, XString& user, XString& password, DataBuffer& out,
                    LogBase& log);
    bool nextToken(const DataBuffer& in, DataBuffer& out, bool& finished, bool& authenticated, LogBase& log);

private:
    bool ready(LogBase* log);

    std::unique_ptr<SspiSession> m_sspi;
};

#endif
