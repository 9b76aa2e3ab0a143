// URL texts from anywhere (redirects, links, settings): cracking, loading
// into a URL object, combining with a base and normalising.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/LumvekUrl.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    UrlObject url;
    url.loadUrlUtf8(text.c_str(), log);
    StringBuffer base, relative, out;
    base.append("https://user:pw@base.test:8443/a/b/c?q=1#f");
    relative.append(text.c_str());
    LumvekUrl::CombineUrl(base, relative, out, log);
    StringBuffer normal, domain;
    LumvekUrl::normalizeUrl(text.c_str(), normal, log);
    LumvekUrl::BaseDomainFromUrl(relative, domain);
    LumvekUrl::removeUpDir(relative);
    return 0;
}
