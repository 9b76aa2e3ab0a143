// The ProxyServer and ProxyOverride texts of the Internet settings: the
// first line is the ProxyServer value, the second the ProxyOverride list,
// the third the host asked for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "windows/bind/ProxyServerList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view lines[3];
    for (std::string_view& line : lines) {
        const size_t end = rest.find('\n');
        line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    LogNull log;
    for (const char* scheme : {"http", "https", "socks"}) {
        StringBuffer proxy;
        const bool ok = ProxyServerList::proxyForScheme(lines[0], scheme, proxy, log);
        // What comes out is one host with at most a port, never more.
        if (!ok && proxy.getSize()) __builtin_trap();
        if (proxy.getSize() > ProxyServerList::kMaxHostLength + 6) __builtin_trap();
        if (proxy.containsChar(';') || proxy.containsChar('=') || proxy.containsChar(' ')) __builtin_trap();
    }
    ProxyServerList::bypassed(lines[1], lines[2], log);
    return 0;
}
