// Hostile bytes through the parsers of the path-constraining extensions.
// The first byte picks the extension; a parse that succeeds must give what
// the structure promises, and parsed names go through the subtree matcher.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "x509/NameConstraints.h"
#include "x509/PathExtensions.h"

// The first byte modulo 6 selects one parser and the remaining bytes are its DER, so 8 selects
// case 2 and a one-byte input hands over an empty DER. A rejected parse is a normal end; abort is
// kept for a successful parse whose result breaks a rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    DataBuffer der;
    der.append(data + 1, static_cast<uint32_t>(size - 1));
    LogNull log;
    switch (data[0] % 6) {
        case 0: {
            NameSubtrees nc;
            if (!PathExtensions::parseNameConstraints(der, nc, log)) break;
            // One of the two lists may be empty, but not both.
            if (nc.permitted.empty() && nc.excluded.empty()) abort();
            for (const GeneralName& a : nc.permitted)
                for (const GeneralName& b : nc.excluded) NameConstraints::withinSubtree(a, b);
            break;
        }
        case 1: {
            std::vector<GeneralName> names;
            if (!PathExtensions::parseSubjectAltNames(der, names, log)) break;
            if (names.empty()) abort();
            // Names are matched in every ordered pair, each with itself too, so each one serves as
            // both arguments.
            for (const GeneralName& a : names)
                for (const GeneralName& b : names) NameConstraints::withinSubtree(a, b);
            break;
        }
        case 2: {
            std::vector<std::string> policies;
            if (!PathExtensions::parseCertificatePolicies(der, policies, log)) break;
            // adjacent_find compares neighbours only, so sorting must come first: B, A, B becomes
            // A, B, B and the repeat is found.
            std::sort(policies.begin(), policies.end());
            if (policies.empty() || std::adjacent_find(policies.begin(), policies.end()) != policies.end()) abort();
            break;
        }
        case 3: {
            std::vector<std::pair<std::string, std::string>> maps;
            if (PathExtensions::parsePolicyMappings(der, maps, log) && maps.empty()) abort();
            break;
        }
        case 4: {
            PolicyConstraints pc;
            // Zero counts as a present value here: 0 with -1 passes, and only two negative fields
            // abort.
            if (PathExtensions::parsePolicyConstraints(der, pc, log) && pc.requireExplicitPolicy < 0 &&
                pc.inhibitPolicyMapping < 0)
                abort();
            break;
        }
        default: {
            int skip = 0;
            if (PathExtensions::parseInhibitAnyPolicy(der, skip, log) && skip < 0) abort();
            break;
        }
    }
    return 0;
}
