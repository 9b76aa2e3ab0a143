// What the certificate-store tests share: the search PKI made by openssl and
// the facts openssl printed about each certificate.
#pragma once

#include <cctype>
#include <string>

#include "../support/ToolRunner.h"
#include "TestPaths.h"

namespace lvtest {

// Makes the search PKI in dir (tests/data/windows/store_search_pki.sh) and
// reads the run's id, which the certificates' names carry; the script's
// output when it fails, "" when it succeeded.
inline std::string makeStoreSearchPki(const TempDir& dir, std::string& run) {
    const ToolResult made =
        runTool("bash " + std::string(LV_TEST_DATA_DIR) + "/windows/store_search_pki.sh " + dir.path() + " 2>&1");
    if (made.status != 0) return made.out.empty() ? "store_search_pki.sh failed" : made.out;
    run = dir.read("run.id");
    while (!run.empty() && (run.back() == '\n' || run.back() == '\r')) run.pop_back();
    return "";
}

// A field of openssl's facts text (after its label, or on the line after a
// heading ending in ':'), as lower-case hex without separators.
inline std::string opensslFact(const std::string& facts, const std::string& label) {
    size_t at = facts.find(label);
    if (at == std::string::npos) return "";
    at += label.size();
    if (label.back() == ':') at = facts.find('\n', at) + 1;
    std::string hex;
    for (size_t i = at; i < facts.size() && facts[i] != '\n'; ++i)
        if (isxdigit((unsigned char)facts[i])) hex += (char)tolower((unsigned char)facts[i]);
    return hex;
}

}  // namespace lvtest
