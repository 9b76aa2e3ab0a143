// Whether the TLS peer programs of this machine can do something at all:
// some builds leave out whole key exchanges (DHE among them), so a case
// that needs one asks first and runs against a peer that can. Each answer
// is asked for once and printed, so a test's output shows which peer ran.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "ToolRunner.h"

namespace lvtest {

namespace detail {

inline bool probePeer(const std::string& what, const std::string& command, bool (*offered)(const ToolResult&)) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.find(command);
    if (it != known.end()) return it->second;
    const bool yes = offered(runTool(command + " 2>&1"));
    std::printf("peer probe: %s: %s\n", what.c_str(), yes ? "offered" : "not offered");
    return known[command] = yes;
}

}  // namespace detail

// Whether openssl has a cipher suite for a cipher string.
inline bool opensslOffers(const std::string& ciphers) {
    return detail::probePeer("openssl ciphers " + ciphers, "openssl ciphers '" + ciphers + "'",
                             [](const ToolResult& r) { return r.status == 0; });
}

// Whether gnutls has a cipher suite for a priority string.
inline bool gnutlsOffers(const std::string& priority) {
    return detail::probePeer(
        "gnutls priority " + priority, "gnutls-cli --list --priority '" + priority + "'",
        [](const ToolResult& r) { return r.status == 0 && r.out.find("\nTLS_") != std::string::npos; });
}

}  // namespace lvtest
