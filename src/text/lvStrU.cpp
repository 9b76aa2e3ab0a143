#include "text/lvStrU.h"

#include "text/CaseMapping.h"

uint16_t* stristrU(const uint16_t* text, unsigned count, const uint16_t* pattern, unsigned patLen) {
    if (!text || !pattern || count == 0 || patLen == 0 || patLen > count) return nullptr;
    const uint16_t first = CaseMapping::upperToLower(pattern[0]);
    for (unsigned i = 0; i + patLen <= count; ++i) {
        if (CaseMapping::upperToLower(text[i]) != first) continue;
        unsigned k = 1;
        while (k < patLen && CaseMapping::upperToLower(text[i + k]) == CaseMapping::upperToLower(pattern[k])) ++k;
        if (k == patLen) return const_cast<uint16_t*>(text + i);
    }
    return nullptr;
}
