#include "crypto/KnownOids.h"

#include <cstring>

namespace lvoid {
namespace {

struct Known {
    const char* dotted;
    const char* name;
};

constexpr Known kKnown[] = {
#define LV_OID(id, dotted, name) {id, name},
#include "crypto/KnownOids.inc"
#undef LV_OID
};

}  // namespace

const char* byName(const char* name) {
    if (!name) return nullptr;
    for (const Known& k : kKnown)
        if (std::strcmp(k.name, name) == 0) return k.dotted;
    return nullptr;
}

const char* nameOf(const char* dotted) {
    if (!dotted) return nullptr;
    for (const Known& k : kKnown)
        if (std::strcmp(k.dotted, dotted) == 0) return k.name;
    return nullptr;
}

}  // namespace lvoid
