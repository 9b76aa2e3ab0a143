// The lvtest.example zone both builds' MX and TXT look-ups are checked
// against: MX answers from the python3-dnslib stub (compressed names),
// TXT answers from dnsmasq. One table, so the system DNS client of the
// Windows build and the library's own resolver of the Linux build must
// give the same records.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/ScoredStrings.h"
#include "TestPaths.h"

namespace dnszone {

inline std::string mxStubCommand(const std::string& address, int port, const std::string& readyFile) {
    return "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/windows/mx_stub.py " + address + " " +
           std::to_string(port) + " " + readyFile;
}

inline std::string dnsmasqCommand(const std::string& address, int port) {
    return "dnsmasq -k --no-resolv --no-hosts --port=" + std::to_string(port) + " --listen-address=" + address +
           " --bind-interfaces --user=root --pid-file= --local=/lvtest.example/"
           " '--txt-record=sel._domainkey.lvtest.example,v=DKIM1;k=rsa;,p=ABC'"
           " --txt-record=two.lvtest.example,first --txt-record=two.lvtest.example,second"
           " --host-record=nodata.lvtest.example,127.0.0.1";
}

// The exchangers of lvtest.example in the answer's order.
inline std::vector<std::pair<int, std::string>> allMx() {
    return {{20, "mx20.lvtest.example"}, {10, "mx10a.lvtest.example"}, {10, "mx10b.lvtest.example"}};
}
const char kBestMx[] = "mx10a.lvtest.example";
const char kDkimName[] = "sel._domainkey.lvtest.example";
const char kDkimText[] = "v=DKIM1;k=rsa;p=ABC";

inline std::vector<std::pair<int, std::string>> entriesOf(const ScoredStrings& hosts) {
    std::vector<std::pair<int, std::string>> out;
    for (int i = 0; i < hosts.m_entries.getSize(); ++i) {
        const auto* e = static_cast<const IntStr*>(hosts.m_entries.elementAt(i));
        out.emplace_back(e->m_value, e->m_str.getString());
    }
    return out;
}

inline std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The character-strings of dig's +short TXT lines, joined in order.
inline std::string joinedDigStrings(const std::string& dig) {
    std::string out;
    bool inside = false;
    for (size_t i = 0; i < dig.size(); ++i) {
        if (dig[i] == '"') {
            inside = !inside;
        } else if (inside) {
            if (dig[i] == '\\' && i + 1 < dig.size()) ++i;
            out += dig[i];
        }
    }
    return out;
}

}  // namespace dnszone
