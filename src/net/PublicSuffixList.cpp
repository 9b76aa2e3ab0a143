#include "net/PublicSuffixList.h"

#include <unordered_set>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "net/LumvekUrl.h"

namespace {

// Debian's publicsuffix package; the list is about 250 KB, so a file far
// larger is not it.
const char* const kListPath = "/usr/share/publicsuffix/public_suffix_list.dat";
constexpr unsigned kMaxListBytes = 16u << 20;

std::string lowerAscii(const std::string& s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

struct Rules {
    bool loaded = false;
    std::unordered_set<std::string> names;  // "co.uk", "*.ck", "!www.ck"
};

// One rule a line: its first run of non-blank characters; "//" starts a
// comment line. The registry section ends where the private one begins.
Rules loadRules() {
    Rules rules;
    DataBuffer file;
    LogNull quiet;
    if (!DataBufferFile::loadFileChunk(file, kListPath, 0, kMaxListBytes, quiet) || file.getSize() >= kMaxListBytes)
        return rules;
    const char* p = reinterpret_cast<const char*>(file.getData2());
    const char* end = p + file.getSize();
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n') ++eol;
        const std::string line(p, eol);
        if (line.find("===END ICANN DOMAINS===") != std::string::npos) break;
        const char* stop = p;
        while (stop < eol && *stop != ' ' && *stop != '\t' && *stop != '\r') ++stop;
        if (stop > p && !(stop - p >= 2 && p[0] == '/' && p[1] == '/'))
            rules.names.insert(lowerAscii(std::string(p, stop)));
        p = eol + 1;
    }
    rules.loaded = !rules.names.empty();
    return rules;
}

}  // namespace

bool PublicSuffixList::isPublicSuffix(const std::string& domain) {
    static const Rules rules = loadRules();
    const std::string d = lowerAscii(domain);
    const size_t dot = d.find('.');
    if (d.empty() || dot == std::string::npos) return true;
    if (!rules.loaded) {
        // The guess knows the registrable domain of a host below d.
        StringBuffer host("x.");
        host.append(d.c_str());
        StringBuffer base;
        LumvekUrl::GetDomainBase(host, base);
        return base.equalsIgnoreCase(host.getString());
    }
    if (rules.names.count("!" + d)) return false;
    return rules.names.count(d) || rules.names.count("*" + d.substr(dot));
}
