// The system proxy texts of the Internet settings: ProxyServer, either one
// "host:port" for every scheme or a list "http=h:p;https=h:p;socks=h:p",
// and ProxyOverride, the hosts reached without the proxy. Both come from the
// registry, which anyone on the machine may have written: an over-long or
// malformed value is refused with a logged reason, never cut down into
// another host.
#pragma once

#include <string_view>

class LogBase;
class StringBuffer;

class ProxyServerList {
public:
    static constexpr size_t kMaxValueLength = 4096;
    static constexpr size_t kMaxHostLength = 253;

    // The "host" or "host:port" for the scheme ("http", "https", ...);
    // true with an empty output when a list names no proxy for it. False,
    // logged, when the value is too long, an entry has no "=" in a list, or
    // the chosen host or port is malformed.
    static bool proxyForScheme(std::string_view proxyServer, std::string_view scheme, StringBuffer& hostAndPort,
                               LogBase& log);
    // Whether the host is one the ProxyOverride list sends directly: entries
    // separated by ";" (spaces around them ignored), matched without regard
    // to case, "*" standing for any run of characters; "<local>" matches
    // names without a dot. An over-long list bypasses nothing (logged).
    static bool bypassed(std::string_view proxyOverride, std::string_view host, LogBase& log);

private:
    static bool validHostAndPort(std::string_view value, LogBase& log);
    static bool wildcardMatch(std::string_view pattern, std::string_view text);
};
