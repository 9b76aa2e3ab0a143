#include "text/clsEncode.h"

namespace {

// Indexed by mode id; null where an id has no mode (0, 5, 9).
const char* const kModeNames[] = {
    nullptr,       "base64",      "qp",          "hex",           "url",            // 0-4
    nullptr,       "ansi",        "base32",      "uu",            nullptr,          // 5-9
    "modBase64",   "url_rfc1738", "url_rfc2396", "url_rfc3986",   "url_oauth",      // 10-14
    "q",           "b",           "base58",      "fingerprint",   "decimal",        // 15-19
    "base64url",   "eda",         "json",        "declist",       "base64_mime",    // 20-24
    "hexlower",    "ascii85",     "unicodeescapeall", "unicodeescape", "itida",     // 25-29
};

}  // namespace

const char* _clsEncode::encodingIdToName(int id) {
    const int count = static_cast<int>(sizeof kModeNames / sizeof kModeNames[0]);
    if (id > 0 && id < count && kModeNames[id]) return kModeNames[id];
    return "base64";
}
