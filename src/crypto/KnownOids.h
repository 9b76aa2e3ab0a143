// The object identifiers the library names, each written once: a constant
// per OID for code, and lookups between the dotted text and the registered
// name for callers that hold one of them.
#pragma once

namespace lvoid {

#define LV_OID(id, dotted, name) inline constexpr char id[] = dotted;
#include "crypto/KnownOids.inc"
#undef LV_OID

// The dotted text of a registered name ("sha256"), or null for a name the
// list lacks. Names match exactly, case included.
const char* byName(const char* name);
// The registered name of a dotted OID, or null for one the list lacks.
const char* nameOf(const char* dotted);

}  // namespace lvoid
