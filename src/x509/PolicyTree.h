// Certificate policy processing of a path (RFC 5280 sections 6.1.2 to 6.1.5):
// the valid policy tree with its explicit-policy, policy-mapping and
// inhibit-anyPolicy counters.
#pragma once

#include "crypto/KnownOids.h"

#include <cstdint>
#include <string>
#include <vector>

class LogBase;
class LumvekX509;

// The inputs of a validation (RFC 5280 6.1.1). The defaults check validity
// now, accept any policy and require none, and allow mapping and anyPolicy.
struct PathPolicyInputs {
    std::vector<std::string> initialPolicies{lvoid::kAnyPolicy};
    bool requireExplicitPolicy = false;
    bool inhibitPolicyMapping = false;
    bool inhibitAnyPolicy = false;
    // The Unix time every certificate of the path must be valid at; 0: now.
    int64_t validationTime = 0;
};

class PolicyTree {
public:
    // A tree over a path of pathLength certificates below the trust anchor.
    PolicyTree(const PathPolicyInputs& inputs, int pathLength);

    // A certificate's policyConstraints and inhibitAnyPolicy, which count
    // from the certificate below it: the trust anchor's before the path,
    // each intermediate's after its own turn.
    bool applyConstraintsOf(LumvekX509& cert, LogBase& log);
    // Certificate i (1 = issued by the anchor, pathLength = the end entity);
    // false, logged, when the path fails at it.
    bool processCertificate(LumvekX509& cert, int i, bool selfIssued, LogBase& log);
    // The end checks, after the last certificate.
    bool finish(LumvekX509& leaf, LogBase& log);

    // A tree that would grow past this many nodes, or hold more expected
    // policies than this in all, fails the path: mappings and anyPolicy can
    // multiply both at every level.
    static constexpr size_t kMaxNodes = 2000;
    static constexpr size_t kMaxExpected = 20000;

private:
    struct Node {
        std::string policy;
        std::vector<std::string> expected;
        int parent;
        int depth;
        bool alive;
    };

    bool addNode(const std::string& policy, std::vector<std::string> expected, int parent, LogBase& log);
    bool setExpected(int node, const std::vector<std::string>& expected, LogBase& log);
    bool addPolicies(const std::vector<std::string>& policies, int i, bool anyPolicyCounts, LogBase& log);
    void removeSubtree(int node);
    // Removes nodes above depth that have no children, bottom up.
    void prune(int depth);
    bool empty() const { return m_nodes.empty() || !m_nodes[0].alive; }
    bool processMappings(LumvekX509& cert, int i, LogBase& log);
    bool intersectWithInitial(LogBase& log);

    PathPolicyInputs m_inputs;
    int m_length;
    int m_explicitPolicy;
    int m_policyMapping;
    int m_inhibitAnyPolicy;
    std::vector<Node> m_nodes;
    size_t m_expectedTotal = 0;
};
