// The Public Suffix List (publicsuffix.org) as the system ships it: the
// registry domains under which anyone may register a name. Its private
// section (shared hosting and cloud domains) is left out: the owner of such
// a domain holds certificates for the whole of it.
#pragma once

#include <string>

class PublicSuffixList {
public:
    // Whether domain (ASCII, without a trailing dot) is itself a public
    // suffix: a rule names it, a wildcard rule covers it and no exception
    // takes it back, or it is a single label. Without the system's list,
    // the registrable-domain guess of LumvekUrl::GetDomainBase answers.
    static bool isPublicSuffix(const std::string& domain);
};
