// Parsers of the certificate extensions that constrain a path (RFC 5280
// sections 4.2.1.4, 4.2.1.5, 4.2.1.6, 4.2.1.10, 4.2.1.11 and 4.2.1.14). Each
// takes the extnValue bytes as they came from the certificate and fails on
// anything that is not exactly the DER structure the extension defines.
#pragma once

#include <string>
#include <utility>
#include <vector>

class Asn1;
class DataBuffer;
class LogBase;

// One GeneralName. The value of an rfc822Name, dNSName or URI is its IA5
// text, of an iPAddress its octets (with the mask in a constraint), of a
// directoryName the Name's comparison key (DistinguishedName::normalizedKey);
// other forms keep their content octets.
struct GeneralName {
    enum Form {
        kOther = 0,
        kRfc822 = 1,
        kDns = 2,
        kX400 = 3,
        kDirectory = 4,
        kEdiParty = 5,
        kUri = 6,
        kIpAddress = 7,
        kRegisteredId = 8
    };
    int form = kOther;
    std::string value;
};

struct NameSubtrees {
    std::vector<GeneralName> permitted;
    std::vector<GeneralName> excluded;
};

// Skip counts of policyConstraints and inhibitAnyPolicy; kAbsent when the
// field is not there. Counts too large for an int are capped, which means
// "never" on any path this code accepts.
struct PolicyConstraints {
    static constexpr int kAbsent = -1;
    int requireExplicitPolicy = kAbsent;
    int inhibitPolicyMapping = kAbsent;
};

class PathExtensions {
public:
    static bool parseSubjectAltNames(const DataBuffer& der, std::vector<GeneralName>& out, LogBase& log);
    static bool parseNameConstraints(const DataBuffer& der, NameSubtrees& out, LogBase& log);
    // The policy identifiers in order; a policy named twice fails.
    static bool parseCertificatePolicies(const DataBuffer& der, std::vector<std::string>& out, LogBase& log);
    // (issuerDomainPolicy, subjectDomainPolicy) pairs in order.
    static bool parsePolicyMappings(const DataBuffer& der, std::vector<std::pair<std::string, std::string>>& out,
                                    LogBase& log);
    // An empty SEQUENCE fails (RFC 5280 4.2.1.11: one field must be present).
    static bool parsePolicyConstraints(const DataBuffer& der, PolicyConstraints& out, LogBase& log);
    static bool parseInhibitAnyPolicy(const DataBuffer& der, int& skipCerts, LogBase& log);

    // One GeneralName node; false when its form is malformed.
    static bool generalName(const Asn1* node, GeneralName& out);
};
