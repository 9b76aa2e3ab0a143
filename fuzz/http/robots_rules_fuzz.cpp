// A robots.txt as a site serves it, tested against a few paths: never a
// fault, and a text of blank lines and comments excludes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/SpiderRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool onlyComments = true;
    for (size_t i = 0; i < text.size() && onlyComments; ++i) {
        const char c = text[i];
        if (c == '#') {
            const size_t nl = text.find('\n', i);
            i = nl == std::string::npos ? text.size() : nl;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            onlyComments = false;
        }
    }
    for (const char* url : {"http://h/", "http://h/private/x", "https://h:8080/a/b?c=d", "http://h"}) {
        const bool excluded = SpiderRules::robotsExcludes(text.c_str(), url, "LvCrawler");
        if (excluded && onlyComments) __builtin_trap();
    }
    return 0;
}
