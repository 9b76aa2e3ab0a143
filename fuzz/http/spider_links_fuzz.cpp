// A page's HTML through the crawler's link collector and the URL tests it
// feeds: never a fault, each link kept at most once, none empty or a bare
// fragment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "http/SpiderRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 50000) return 0;
    const std::string html(reinterpret_cast<const char*>(data), size);
    ExtPtrArraySb avoid;
    avoid.setOwnsObjects(true);
    avoid.appendString("*avoid*");
    std::vector<StringBuffer> links;
    LogNull log;
    SpiderRules::collectHyperlinks(html.c_str(), avoid, size % 2 == 0, size % 3 == 0, links, log);
    if (links.size() > SpiderRules::kMaxLinksPerPage) __builtin_trap();
    for (size_t i = 0; i < links.size(); ++i) {
        if (links[i].getSize() == 0 || links[i].charAt(0) == '#') __builtin_trap();
        for (size_t j = 0; j < i; ++j)
            if (links[i].equals(links[j].getString())) __builtin_trap();
        SpiderRules::isGenericAvoid(links[i].getString());
        SpiderRules::isOutside(links[i].getString(), "domain.test");
    }
    return 0;
}
