// Name-constraint matching, per name form as RFC 5280 4.2.1.10 describes it.
#include "x509/NameConstraints.h"

#include <algorithm>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "pubkey/Asn1.h"
#include "x509/DistinguishedName.h"
#include "x509/LumvekX509.h"

namespace {

// Folds ASCII letters only and ignores the locale; other bytes stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal with three iterators would read past the end
    // of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool endsWithIgnoreCase(const std::string& s, const std::string& suffix) {
    // The size test keeps the subtraction from wrapping around when the suffix is longer than s.
    return s.size() >= suffix.size() && equalsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

// A host within a domain constraint: a leading '.' means the hosts below the
// domain only; otherwise the domain itself or hosts below it when subdomains
// count (dNSName), or the domain alone (the host of a URI or mailbox).
bool hostWithin(const std::string& host, const std::string& base, bool subdomains) {
    // An empty constraint covers every host.
    if (base.empty()) return true;
    // The dot is part of the suffix, so ".example.com" takes "a.example.com" but neither
    // "example.com" nor "badexample.com".
    if (base[0] == '.') return host.size() > base.size() && endsWithIgnoreCase(host, base);
    if (equalsIgnoreCase(host, base)) return true;
    // The character before the suffix must be a dot. "badexample.com" (14) ends with "example.com"
    // (11), but the character at index 2 is 'd', so it is outside.
    return subdomains && host.size() > base.size() && endsWithIgnoreCase(host, base) &&
           host[host.size() - base.size() - 1] == '.';
}

// The local part is compared exactly, the host without case (RFC 5321
// section 2.4).
bool mailboxWithin(const std::string& name, const std::string& base) {
    const size_t at = name.rfind('@');
    if (at == std::string::npos) return false;
    const std::string host = name.substr(at + 1);
    const size_t baseAt = base.rfind('@');
    // A constraint without '@' names a host, or with a leading dot the hosts below a domain, and
    // takes any local part there.
    if (baseAt == std::string::npos) return hostWithin(host, base, false);
    // Equal '@' positions mean local parts of equal length, so the compare covers both in full and
    // a mere prefix cannot match.
    return at == baseAt && name.compare(0, at, base, 0, baseAt) == 0 && equalsIgnoreCase(host, base.substr(baseAt + 1));
}

// The host of "scheme://[userinfo@]host[:port]/..."; empty when the URI has
// no authority (a mailto: or urn: name then matches no constraint).
std::string uriHost(const std::string& uri) {
    const size_t colon = uri.find(':');
    if (colon == std::string::npos || uri.compare(colon, 3, "://") != 0) return std::string();
    const size_t start = colon + 3;
    std::string authority = uri.substr(start, uri.find_first_of("/?#", start) - start);
    const size_t at = authority.rfind('@');
    // The user information goes first, since it may hold a ':' that would be taken for the start
    // of the port.
    if (at != std::string::npos) authority.erase(0, at + 1);
    // An IPv6 literal contains colons, so it is cut at ']' and keeps its brackets. Without a ']'
    // npos + 1 is 0 and the result is empty.
    if (!authority.empty() && authority[0] == '[') return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

bool addressWithin(const std::string& name, const std::string& base) {
    const size_t n = name.size();
    // The constraint is an address followed by a mask of the same length, 8 bytes for IPv4 and 32
    // for IPv6, so an address of one family never matches a constraint of the other.
    if ((n != 4 && n != 16) || base.size() != 2 * n) return false;
    for (size_t j = 0; j < n; ++j)
        if ((name[j] ^ base[j]) & base[n + j]) return false;
    return true;
}

// Names compare RDN by RDN, so the subtree's key must end at an RDN
// boundary of the name's key.
bool directoryWithin(const std::string& name, const std::string& base) {
    // A plain prefix is not enough: the base must use up the whole key or be followed by '/', or a
    // value that merely starts like the base's last one would match.
    return name.compare(0, base.size(), base) == 0 && (name.size() == base.size() || name[base.size()] == '/');
}

// A host name of letters, digits, '-' and '_' in non-empty labels; with
// wildcard, "*" may stand as the whole leftmost label.
bool isHostName(const std::string& host, bool wildcard) {
    if (host.empty()) return false;
    // Counts the characters of the current label, so that an empty one can be refused when its dot
    // is reached.
    size_t label = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        // The star counts only as the first character with a dot right after it: "*.example.com"
        // passes, "f*.example.com" and "a.*.com" do not.
        const bool star = c == '*' && wildcard && i == 0 && host.size() > 2 && host[1] == '.';
        const bool ldh =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!star && !ldh) return false;
        ++label;
    }
    // One trailing dot of an absolute name is allowed.
    return label > 0 || host.size() > 1;
}

void logName(const GeneralName& g, LogBase& log) {
    log.LogDataLong("nameForm", g.form);
    // An iPAddress value is raw bytes, not text, so only its form is logged.
    if (g.form != GeneralName::kIpAddress) log.LogData("name", g.value.c_str());
}

bool isCritical(LumvekX509& cert, const char* oid) {
    StringBuffer crit;
    cert.getCriticalExtensionOids(crit);
    // The newline put in front lets the first OID be found like the others. Searching with a
    // newline on both sides keeps an OID from matching inside a longer one that begins or ends
    // with it.
    const std::string list = std::string("\n") + crit.getString();
    return list.find(std::string("\n") + oid + "\n") != std::string::npos;
}

// The names a certificate carries: the subject Name, its emailAddress
// attributes as mailboxes, and the subjectAltName entries.
bool certificateNames(LumvekX509& cert, std::vector<GeneralName>& out, LogBase& log) {
    GeneralName subject;
    subject.form = GeneralName::kDirectory;
    // An empty subject is not a name to constrain, so it is left out.
    if (cert.getNameKey(true, subject.value) && !subject.value.empty()) out.push_back(subject);
    LogNull quiet(log);
    Asn1Owner name(cert.getDnAsn(true, quiet));
    // Mailboxes in the subject are collected as rfc822 names, so the constraints on mailboxes
    // reach them as well as those in subjectAltName. A null tree just skips the loop.
    for (int i = 0; name && name->isSequence() && i < name->numAsnParts(); ++i) {
        const Asn1* rdn = name->getAsnPart(i);
        for (int j = 0; j < rdn->numAsnParts(); ++j) {
            const Asn1* atv = rdn->getAsnPart(j);
            StringBuffer oid;
            GeneralName email;
            email.form = GeneralName::kRfc822;
            if (atv->getAsnPart(0) && atv->getAsnPart(0)->GetOid(oid) && oid.equals(lvoid::kEmailAddress) &&
                DistinguishedName::valueToUtf8(atv->getAsnPart(1), email.value))
                out.push_back(email);
        }
    }
    if (!cert.hasExtension(lvoid::kSubjectAltName)) return true;
    DataBuffer der;
    std::vector<GeneralName> alt;
    // An unreadable subjectAltName fails the whole collection, since the names in it would
    // otherwise go unchecked.
    if (!cert.getExtensionDerDataByOid(lvoid::kSubjectAltName, der, log) ||
        !PathExtensions::parseSubjectAltNames(der, alt, log))
        return false;
    out.insert(out.end(), alt.begin(), alt.end());
    return true;
}

}  // namespace

// These are the forms withinSubtree has a rule for; the two lists must stay in step, because
// addConstraints drops the subtrees of other forms and records the form as uncheckable.
bool NameConstraints::isSupportedForm(int form) {
    return form == GeneralName::kRfc822 || form == GeneralName::kDns || form == GeneralName::kDirectory ||
           form == GeneralName::kUri || form == GeneralName::kIpAddress;
}

bool NameConstraints::withinSubtree(const GeneralName& name, const GeneralName& base) {
    if (name.form != base.form) return false;
    switch (name.form) {
        case GeneralName::kRfc822: return mailboxWithin(name.value, base.value);
        case GeneralName::kDns: return hostWithin(name.value, base.value, true);
        case GeneralName::kDirectory: return directoryWithin(name.value, base.value);
        case GeneralName::kUri: {
            const std::string host = uriHost(name.value);
            // The empty host is tested here because an empty constraint would accept it in
            // hostWithin.
            return !host.empty() && hostWithin(host, base.value, false);
        }
        case GeneralName::kIpAddress: return addressWithin(name.value, base.value);
        default: return false;
    }
}

// Used for excluded subtrees, where one covered host is enough to refuse a wildcard. Permitted
// subtrees use withinSubtree, where the name as a whole must lie inside.
bool NameConstraints::meetsSubtree(const GeneralName& name, const GeneralName& base) {
    if (withinSubtree(name, base)) return true;
    // "*.example.com" stands for every "label.example.com", so it meets a
    // subtree rooted at one of those hosts.
    if (name.form != GeneralName::kDns || name.value.compare(0, 2, "*.") != 0 || base.value.empty() ||
        base.value[0] == '.')
        return false;
    const std::string rest = name.value.substr(1);  // ".example.com"
    // The first dot of base must be where rest begins, as a wildcard stands for one label. For
    // "bar.example.com" it is at 3 = 15 - 12, a match; for "a.b.example.com" it is at 1, not 3.
    return base.value.size() > rest.size() && endsWithIgnoreCase(base.value, rest) &&
           base.value.find('.') == base.value.size() - rest.size();
}

bool NameConstraints::isWellFormed(const GeneralName& name) {
    switch (name.form) {
        case GeneralName::kDns: return isHostName(name.value, true);
        case GeneralName::kRfc822: {
            const size_t at = name.value.find('@');
            // Needs a non-empty local part and exactly one '@', which leaves mailboxWithin no
            // choice of where to split the name.
            return at != std::string::npos && at > 0 && name.value.find('@', at + 1) == std::string::npos &&
                   isHostName(name.value.substr(at + 1), false);
        }
        case GeneralName::kIpAddress: return name.value.size() == 4 || name.value.size() == 16;
        default: return true;
    }
}

// Tests cert against the sets added before this call, so a CA's own constraints bind it only if
// addConstraints is called first. It stops at the first name that fails.
bool NameConstraints::checkCertificate(LumvekX509& cert, LogBase& log) {
    if (m_sets.empty()) return true;
    std::vector<GeneralName> names;
    if (!certificateNames(cert, names, log)) return false;
    size_t constraints = 0;
    for (const Set& set : m_sets) constraints += set.subtrees.permitted.size() + set.subtrees.excluded.size();
    // Dividing the limit avoids an overflowing product. With 1000 constraints, 1048576 / 1000
    // allows up to 1048 names; the first test keeps the divisor from being zero.
    if (constraints && names.size() > kMaxComparisons / constraints) {
        log.LogError("The certificate has too many names to check against its issuers' name constraints.");
        log.LogDataUint32("numNames", static_cast<uint32_t>(names.size()));
        log.LogDataUint32("numConstraints", static_cast<uint32_t>(constraints));
        return false;
    }
    for (const Set& set : m_sets) {
        for (const GeneralName& name : names) {
            // The subtrees of such a form were dropped in addConstraints, so the loops below would
            // let the name pass unnoticed. Only a critical extension demands refusal.
            if (set.critical &&
                std::find(set.uncheckable.begin(), set.uncheckable.end(), name.form) != set.uncheckable.end()) {
                log.LogError("A critical nameConstraints extension constrains a name form that cannot be checked.");
                logName(name, log);
                return false;
            }
            // limited means the set has a permitted subtree of this form, permitted that one of
            // them holds the name, excludable that an excluded subtree has this form. A form with
            // no permitted subtree in the set is not limited by it.
            bool limited = false, permitted = false, excludable = false;
            for (const GeneralName& base : set.subtrees.permitted) {
                if (base.form != name.form) continue;
                limited = true;
                permitted = permitted || withinSubtree(name, base);
            }
            for (const GeneralName& base : set.subtrees.excluded) excludable = excludable || base.form == name.form;
            // Comes before either result is used: a malformed name would match no excluded subtree
            // and so be accepted. Names of a form the set does not constrain are not examined.
            if ((limited || excludable) && !isWellFormed(name)) {
                log.LogError("A name of the certificate is malformed and cannot be checked against name constraints.");
                logName(name, log);
                return false;
            }
            // One matching subtree is enough within a set, but each set must be met. If one
            // permits "example.com" and a later one "a.example.com", the host "b.example.com"
            // passes the first and fails here on the second.
            if (limited && !permitted) {
                log.LogError("A name of the certificate is outside the subtrees its issuers permit.");
                logName(name, log);
                return false;
            }
            for (const GeneralName& base : set.subtrees.excluded) {
                if (meetsSubtree(name, base)) {
                    log.LogError("A name of the certificate is inside a subtree its issuers exclude.");
                    logName(name, log);
                    return false;
                }
            }
        }
    }
    return true;
}

// A certificate without the extension adds nothing and succeeds. When the extension cannot be
// read, m_sets is left as it was and the result is false.
bool NameConstraints::addConstraints(LumvekX509& cert, LogBase& log) {
    if (!cert.hasExtension(lvoid::kNameConstraints)) return true;
    DataBuffer der;
    Set set;
    if (!cert.getExtensionDerDataByOid(lvoid::kNameConstraints, der, log) ||
        !PathExtensions::parseNameConstraints(der, set.subtrees, log))
        return false;
    set.critical = isCritical(cert, lvoid::kNameConstraints);
    // Both lists are handled alike: unsupported forms are noted once each, then their entries are
    // removed. The noting has to come first, as the removal destroys the evidence.
    for (std::vector<GeneralName>* list : {&set.subtrees.permitted, &set.subtrees.excluded}) {
        for (const GeneralName& g : *list)
            if (!isSupportedForm(g.form) &&
                std::find(set.uncheckable.begin(), set.uncheckable.end(), g.form) == set.uncheckable.end())
                set.uncheckable.push_back(g.form);
        list->erase(
            std::remove_if(list->begin(), list->end(), [](const GeneralName& g) { return !isSupportedForm(g.form); }),
            list->end());
    }
    // Sets are kept apart, not merged, because permitted subtrees of different CAs narrow each
    // other; one joint list would widen them.
    m_sets.push_back(std::move(set));
    return true;
}
