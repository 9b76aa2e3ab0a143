// Host-name look-ups of LumvekSocket. Every look-up goes through
// getaddrinfo(), which is safe from several threads at once, and only the
// name given is asked for.

#include <cstring>
#include "net/lvSockSys.h"

#include "core/XString.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

void logGaiError(int code, const char* host, int port, LogBase& log) {
    log.LogError("Failed to get host address info. (4)");
    log.LogDataLong("gai_error", code);
    log.LogData("gai_text", lvGaiText(code));
    log.LogData("hostOrIpAddr", host);
    log.LogDataLong("port", port);
}

}  // namespace

bool LumvekSocket::getAddressInfo(const char* host, int port, const struct addrinfo* hints, LogBase& log,
                                  struct addrinfo** result, LumvekSocket* socket) {
    LogContextExitor ctx(log, "getAddressInfo");
    if (!hints) {
        log.LogError("No hints for getaddrinfo.");
        return false;
    }
    if (!result) {
        log.LogError("No results object for getaddrinfo.");
        return false;
    }
    *result = nullptr;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    int rc = lvGetAddrInfo(host, service, hints, result);
    if (socket) socket->m_lastAddrInfoError = rc;
    if (rc == 0) return true;
    logGaiError(rc, host, port, log);
    // A name that does not exist stays so: asking again only doubles the
    // wait of a failing connect.
    if (rc == EAI_NONAME) return false;
    log.LogInfo("Retrying DNS lookup...");
    Psdk::sleepMs(25);
    rc = lvGetAddrInfo(host, service, hints, result);
    if (socket) socket->m_lastAddrInfoError = rc;
    if (rc == 0) return true;
    *result = nullptr;
    logGaiError(rc, host, port, log);
    return false;
}

const struct addrinfo* LumvekSocket::findIpAddrInfo(const struct addrinfo* list, int family, LogBase& log) {
    LogContextExitor ctx(log, "findIpAddrInfo", log.m_verboseLogging);
    if (!list) {
        log.LogError("addrInfo is null");
        return nullptr;
    }
    for (int pass = 0; pass < 4; ++pass) {
        for (const struct addrinfo* e = list; e; e = e->ai_next) {
            if (e->ai_family != family) continue;
            const bool stream = e->ai_socktype == SOCK_STREAM;
            const bool streamOrAny = stream || e->ai_socktype == 0;
            const bool tcp = e->ai_protocol == IPPROTO_TCP;
            const bool match = pass == 0   ? stream && tcp
                               : pass == 1 ? streamOrAny && tcp
                               : pass == 2 ? stream
                                           : streamOrAny;
            if (match) return e;
        }
    }
    return nullptr;
}

void LumvekSocket::logAddrInfoHints(const struct addrinfo* hints, LogBase& log) {
    LogContextExitor ctx(log, "logHints");
    if (!hints) return;
    if (hints->ai_family == AF_INET)
        log.LogData("ai_family", "AF_INET");
    else if (hints->ai_family == AF_INET6)
        log.LogData("ai_family", "AF_INET6");
    else if (hints->ai_family == AF_UNSPEC)
        log.LogData("ai_family", "AF_UNSPEC");
    else
        log.LogDataLong("ai_family", hints->ai_family);
    if (hints->ai_socktype == SOCK_STREAM)
        log.LogData("ai_socktype", "SOCK_STREAM");
    else
        log.LogDataLong("ai_socktype", hints->ai_socktype);
    if (hints->ai_protocol == IPPROTO_TCP)
        log.LogData("ai_protocol", "IPPROTO_TCP");
    else
        log.LogDataLong("ai_protocol", hints->ai_protocol);
    const struct {
        int flag;
        const char* name;
    } flags[] = {{AI_NUMERICHOST, "AI_NUMERICHOST"}, {AI_NUMERICSERV, "AI_NUMERICSERV"},
                 {AI_V4MAPPED, "AI_V4MAPPED"},       {AI_ALL, "AI_ALL"},
                 {AI_ADDRCONFIG, "AI_ADDRCONFIG"},   {AI_CANONNAME, "AI_CANONNAME"}};
    for (const auto& f : flags)
        if (hints->ai_flags & f.flag) log.LogData("ai_flags", f.name);
    log.LogHex("ai_flags_hex", (uint32_t)hints->ai_flags);
}

void LumvekSocket::logAddrInfoList(const struct addrinfo* list, LogBase& log) {
    LogContextExitor ctx(log, "addrInfoList");
    for (const struct addrinfo* e = list; e; e = e->ai_next) {
        LogContextExitor entry(log, "addrInfo");
        logAddrInfoHints(e, log);
        log.LogDataUint32("ai_addrlen", (uint32_t)e->ai_addrlen);
        log.LogData("ai_canonname", e->ai_canonname ? e->ai_canonname : "(NULL)");
        StringBuffer ip;
        if (e->ai_family == AF_INET)
            inet_ntop4((const unsigned char*)&((const struct sockaddr_in*)e->ai_addr)->sin_addr, ip);
        else if (e->ai_family == AF_INET6)
            inet_ntop6((const unsigned char*)&((const struct sockaddr_in6*)e->ai_addr)->sin6_addr, ip);
        log.LogDataSb("ipAddress", ip);
    }
}

bool LumvekSocket::lv_gethostbyname(const char* name, StringBuffer& ipText, uint32_t& address,
                                    StringBuffer* officialName, LogBase& log) {
    LogContextExitor ctx(log, "lv_gethostbyname");
    ipText.clear();
    address = 0;
    if (!name || !*name) return false;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = officialName ? AI_CANONNAME : 0;
    struct addrinfo* list = nullptr;
    const int rc = lvGetAddrInfo(name, nullptr, &hints, &list);
    if (rc != 0 || !list) {
        log.LogDataLong("gai_error", rc);
        log.LogData("gai_text", lvGaiText(rc));
        log.LogData("gethostbyname_arg", name);
        if (list) lvFreeAddrInfo(list);
        return false;
    }
    const struct sockaddr_in* sa = (const struct sockaddr_in*)list->ai_addr;
    std::memcpy(&address, &sa->sin_addr, 4);
    inet_ntop4((const unsigned char*)&sa->sin_addr, ipText);
    if (officialName) {
        officialName->clear();
        officialName->append(list->ai_canonname ? list->ai_canonname : name);
    }
    lvFreeAddrInfo(list);
    return true;
}

bool LumvekSocket::domainLookup_ipv4(const StringBuffer& host, unsigned, LogBase& log, ProgressMonitor* pm,
                                     StringBuffer& ipText, uint32_t& address, bool& aborted, bool& timedOut) {
    LogContextExitor ctx(log, "domainLookup_ipv4");
    ipText.clear();
    address = 0;
    aborted = false;
    timedOut = false;
    if (pm) pm->progressInfo("HostnameResolve", host.getString());
    if (!lv_gethostbyname(host.getString(), ipText, address, nullptr, log)) return false;
    if (address == 0) {
        log.LogError("Failed to get host IP address by name.");
        ipText.clear();
        return false;
    }
    return true;
}

bool LumvekSocket::dnsLookup(const StringBuffer& host, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                             XString& out) {
    LogContextExitor ctx(log, "dnsLookup");
    if (log.m_verboseLogging) log.LogDataSb("domain", host);
    sp.initFlags();
    StringBuffer name;
    name.append(host);
    name.trim2();
    if (name.getSize() == 0) {
        log.LogError("DNS lookup failed; domain name is empty");
        return false;
    }
    if (isDottedIpAddress(name)) return out.setFromSbUtf8(name);
    if (name.equalsIgnoreCase("localhost")) return out.setFromUtf8("127.0.0.1");
    StringBuffer ip;
    uint32_t address = 0;
    bool aborted = false, timedOut = false;
    domainLookup_ipv4(name, timeoutMs, log, sp.m_progressMonitor, ip, address, aborted, timedOut);
    sp.m_aborted = aborted;
    sp.m_timedOut = timedOut;
    if (ip.getSize() == 0) {
        log.LogError("DNS lookup failed.");
        log.LogDataSb("domain", name);
        return false;
    }
    return out.setFromSbUtf8(ip);
}
