#include "windows/bind/ProxyServerList.h"

#include "core/LogBase.h"
#include "core/StringBuffer.h"

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool hostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Calls visit(entry) for each ";"-separated entry, trimmed and not empty,
// until it returns false.
template <typename Visit>
bool eachEntry(std::string_view list, Visit visit) {
    while (!list.empty()) {
        const size_t end = list.find(';');
        const std::string_view entry = trimmed(list.substr(0, end));
        if (!entry.empty() && !visit(entry)) return false;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return true;
}

void logRefused(const char* why, std::string_view value, LogBase& log) {
    log.LogError(why);
    StringBuffer shown;
    shown.appendN(value.data(), (unsigned)(value.size() < 200 ? value.size() : 200));
    log.LogDataSb("proxyValue", shown);
}

}  // namespace

bool ProxyServerList::validHostAndPort(std::string_view value, LogBase& log) {
    const size_t colon = value.find(':');
    const std::string_view host = value.substr(0, colon);
    if (host.empty() || host.size() > kMaxHostLength) {
        logRefused("The proxy host is empty or too long.", value, log);
        return false;
    }
    for (char c : host) {
        if (!hostChar(c)) {
            logRefused("The proxy host holds a character no host name has.", value, log);
            return false;
        }
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = value.substr(colon + 1);
    unsigned number = 0;
    bool ok = !port.empty() && port.size() <= 5;
    for (char c : port) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) number = number * 10 + (unsigned)(c - '0');
    }
    if (!ok || number == 0 || number > 65535) {
        logRefused("The proxy port is not a number from 1 to 65535.", value, log);
        return false;
    }
    return true;
}

bool ProxyServerList::proxyForScheme(std::string_view proxyServer, std::string_view scheme, StringBuffer& hostAndPort,
                                     LogBase& log) {
    hostAndPort.clear();
    if (proxyServer.size() > kMaxValueLength) {
        logRefused("The ProxyServer value is too long.", proxyServer, log);
        return false;
    }
    proxyServer = trimmed(proxyServer);
    scheme = trimmed(scheme);
    std::string_view chosen;
    if (proxyServer.find('=') == std::string_view::npos) {
        chosen = proxyServer;
    } else {
        bool wellFormed = true;
        eachEntry(proxyServer, [&](std::string_view entry) {
            const size_t eq = entry.find('=');
            if (eq == std::string_view::npos || trimmed(entry.substr(0, eq)).empty()) return wellFormed = false;
            // The first entry for the scheme counts, as the system reads it.
            if (chosen.empty() && trimmed(entry.substr(0, eq)) == scheme) chosen = trimmed(entry.substr(eq + 1));
            return true;
        });
        if (!wellFormed) {
            logRefused("A ProxyServer list entry is not scheme=host:port.", proxyServer, log);
            return false;
        }
    }
    if (chosen.empty()) return true;
    if (!validHostAndPort(chosen, log)) return false;
    hostAndPort.appendN(chosen.data(), (unsigned)chosen.size());
    return true;
}

bool ProxyServerList::wildcardMatch(std::string_view pattern, std::string_view text) {
    // Greedy with one back-tracking point: linear in practice, never
    // recursive.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool ProxyServerList::bypassed(std::string_view proxyOverride, std::string_view host, LogBase& log) {
    if (proxyOverride.size() > kMaxValueLength) {
        logRefused("The ProxyOverride value is too long.", proxyOverride, log);
        return false;
    }
    host = trimmed(host);
    if (host.empty()) return false;
    bool matched = false;
    eachEntry(proxyOverride, [&](std::string_view entry) {
        if (entry == "<local>")
            matched = host.find('.') == std::string_view::npos;
        else
            matched = wildcardMatch(entry, host);
        return !matched;
    });
    return matched;
}
