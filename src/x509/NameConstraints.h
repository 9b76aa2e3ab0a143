// Name constraints along a path (RFC 5280 sections 4.2.1.10 and 6.1.3 to
// 6.1.4): the subtrees the CAs so far permit and exclude, and the check of
// each later certificate's names against them.
#pragma once

#include <vector>

#include "x509/PathExtensions.h"

class LogBase;
class LumvekX509;

class NameConstraints {
public:
    // False, logged, when a subject name or subjectAltName of cert falls
    // outside a permitted subtree or inside an excluded one.
    bool checkCertificate(LumvekX509& cert, LogBase& log);
    // Takes in the nameConstraints of a CA certificate. A critical one
    // constraining a name form this code cannot match fails.
    bool addConstraints(LumvekX509& cert, LogBase& log);

    // Whether name lies within the subtree base of the same form; forms
    // that cannot be matched never do.
    static bool withinSubtree(const GeneralName& name, const GeneralName& base);
    static bool isSupportedForm(int form);

private:
    // One CA's subtrees: a name must meet each set on its own, which is the
    // intersection of the permitted and the union of the excluded subtrees.
    std::vector<NameSubtrees> m_sets;
};
