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
    // Names times constraints that one certificate's check may compare;
    // past it the path is refused rather than checked for minutes.
    static constexpr size_t kMaxComparisons = size_t(1) << 20;

    // False, logged, when a subject name or subjectAltName of cert falls
    // outside a permitted subtree or inside an excluded one, when a name of
    // a constrained form is malformed, or when a name has a form that a
    // critical constraint names but this code cannot match.
    bool checkCertificate(LumvekX509& cert, LogBase& log);
    // Takes in the nameConstraints of a CA certificate or trust anchor.
    bool addConstraints(LumvekX509& cert, LogBase& log);

    // Whether name lies within the subtree base of the same form; forms
    // that cannot be matched never do.
    static bool withinSubtree(const GeneralName& name, const GeneralName& base);
    // Whether some name that name stands for lies within base: a wildcard
    // dNSName "*.example.com" meets "bar.example.com".
    static bool meetsSubtree(const GeneralName& name, const GeneralName& base);
    // Whether a dNSName, rfc822Name or iPAddress of a certificate is well
    // formed enough to be judged against a constraint.
    static bool isWellFormed(const GeneralName& name);
    static bool isSupportedForm(int form);

private:
    // One CA's subtrees: a name must meet each set on its own, which is the
    // intersection of the permitted and the union of the excluded subtrees.
    struct Set {
        NameSubtrees subtrees;
        // Forms the extension names that cannot be matched; a name of such
        // a form refuses the path when the extension is critical.
        std::vector<int> uncheckable;
        bool critical = false;
    };
    std::vector<Set> m_sets;
};
