// The valid policy tree. Nodes live in one array, a child always after its
// parent, so a subtree is removed in one forward pass.
#include "x509/PolicyTree.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "x509/LumvekX509.h"
#include "x509/PathExtensions.h"

namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The extension's value; false (with present set) when it is there but
// cannot be read.
bool extensionValue(LumvekX509& cert, const char* oid, DataBuffer& out, bool& present, LogBase& log) {
    present = cert.hasExtension(oid);
    return !present || cert.getExtensionDerDataByOid(oid, out, log);
}

bool readConstraints(LumvekX509& cert, PolicyConstraints& out, LogBase& log) {
    DataBuffer der;
    bool present = false;
    out = PolicyConstraints();
    return extensionValue(cert, lvoid::kPolicyConstraints, der, present, log) &&
           (!present || PathExtensions::parsePolicyConstraints(der, out, log));
}

void lowerTo(int& counter, int value) {
    if (value != PolicyConstraints::kAbsent && value < counter) counter = value;
}

}  // namespace

PolicyTree::PolicyTree(const PathPolicyInputs& inputs, int pathLength)
    : m_inputs(inputs), m_length(pathLength), m_explicitPolicy(inputs.requireExplicitPolicy ? 0 : pathLength + 1),
      m_policyMapping(inputs.inhibitPolicyMapping ? 0 : pathLength + 1),
      m_inhibitAnyPolicy(inputs.inhibitAnyPolicy ? 0 : pathLength + 1) {
    m_nodes.push_back(Node{lvoid::kAnyPolicy, {lvoid::kAnyPolicy}, -1, 0, true});
}

bool PolicyTree::addNode(const std::string& policy, std::vector<std::string> expected, int parent, LogBase& log) {
    if (m_nodes.size() >= kMaxNodes || m_expectedTotal + expected.size() > kMaxExpected) {
        log.LogError("The certificate policy tree of the path is too large.");
        return false;
    }
    m_expectedTotal += expected.size();
    m_nodes.push_back(Node{policy, std::move(expected), parent, m_nodes[parent].depth + 1, true});
    return true;
}

bool PolicyTree::setExpected(int node, const std::vector<std::string>& expected, LogBase& log) {
    if (m_expectedTotal + expected.size() > kMaxExpected) {
        log.LogError("The certificate policy tree of the path is too large.");
        return false;
    }
    m_expectedTotal += expected.size();
    m_nodes[node].expected = expected;
    return true;
}

void PolicyTree::removeSubtree(int node) {
    m_nodes[node].alive = false;
    for (size_t k = node + 1; k < m_nodes.size(); ++k)
        if (m_nodes[k].alive && !m_nodes[m_nodes[k].parent].alive) m_nodes[k].alive = false;
}

void PolicyTree::prune(int depth) {
    for (int d = depth - 1; d >= 0; --d) {
        std::vector<bool> hasChild(m_nodes.size(), false);
        for (const Node& n : m_nodes)
            if (n.alive && n.parent >= 0) hasChild[n.parent] = true;
        for (size_t k = 0; k < m_nodes.size(); ++k)
            if (m_nodes[k].alive && m_nodes[k].depth == d && !hasChild[k]) m_nodes[k].alive = false;
    }
}

// RFC 5280 6.1.3 (d)(1) and (d)(2): the certificate's policies become the
// nodes of depth i, under the nodes of depth i - 1 that expect them.
bool PolicyTree::addPolicies(const std::vector<std::string>& policies, int i, bool anyPolicyCounts, LogBase& log) {
    const int parents = static_cast<int>(m_nodes.size());
    std::map<std::string, std::vector<int>> expecting;
    int anyParent = -1;
    for (int k = 0; k < parents; ++k) {
        const Node& n = m_nodes[k];
        if (!n.alive || n.depth != i - 1) continue;
        for (const std::string& e : n.expected) expecting[e].push_back(k);
        if (n.policy == lvoid::kAnyPolicy) anyParent = k;
    }
    for (const std::string& p : policies) {
        if (p == lvoid::kAnyPolicy) continue;
        const auto it = expecting.find(p);
        if (it == expecting.end()) {
            if (anyParent >= 0 && !addNode(p, {p}, anyParent, log)) return false;
            continue;
        }
        for (int k : it->second)
            if (!addNode(p, {p}, k, log)) return false;
    }
    // anyPolicy stands for every expected policy not named.
    if (!anyPolicyCounts || std::find(policies.begin(), policies.end(), lvoid::kAnyPolicy) == policies.end())
        return true;
    std::set<std::pair<int, std::string>> children;
    for (size_t k = parents; k < m_nodes.size(); ++k) children.emplace(m_nodes[k].parent, m_nodes[k].policy);
    for (int k = 0; k < parents; ++k) {
        if (!m_nodes[k].alive || m_nodes[k].depth != i - 1) continue;
        const std::vector<std::string> expected = m_nodes[k].expected;
        for (const std::string& e : expected)
            if (!children.count({k, e}) && !addNode(e, {e}, k, log)) return false;
    }
    return true;
}

bool PolicyTree::processCertificate(LumvekX509& cert, int i, bool selfIssued, LogBase& log) {
    DataBuffer der;
    bool present = false;
    std::vector<std::string> policies;
    if (!extensionValue(cert, lvoid::kCertificatePolicies, der, present, log) ||
        (present && !PathExtensions::parseCertificatePolicies(der, policies, log)))
        return false;
    if (!present) {
        m_nodes[0].alive = false;
    } else if (!empty()) {
        // anyPolicy is honoured unless inhibited; a self-issued intermediate
        // does not count towards the inhibition.
        const bool anyPolicyCounts = m_inhibitAnyPolicy > 0 || (i < m_length && selfIssued);
        if (!addPolicies(policies, i, anyPolicyCounts, log)) return false;
        prune(i);
    }
    if (m_explicitPolicy == 0 && empty()) {
        log.LogError("The path has no valid certificate policy, and an explicit policy is required.");
        return false;
    }
    if (i == m_length) return true;

    if (!processMappings(cert, i, log)) return false;
    if (!selfIssued) {
        for (int* c : {&m_explicitPolicy, &m_policyMapping, &m_inhibitAnyPolicy})
            if (*c > 0) --*c;
    }
    return applyConstraintsOf(cert, log);
}

bool PolicyTree::applyConstraintsOf(LumvekX509& cert, LogBase& log) {
    PolicyConstraints pc;
    if (!readConstraints(cert, pc, log)) return false;
    lowerTo(m_explicitPolicy, pc.requireExplicitPolicy);
    lowerTo(m_policyMapping, pc.inhibitPolicyMapping);
    DataBuffer der;
    bool present = false;
    int skip = PolicyConstraints::kAbsent;
    if (!extensionValue(cert, lvoid::kInhibitAnyPolicy, der, present, log) ||
        (present && !PathExtensions::parseInhibitAnyPolicy(der, skip, log)))
        return false;
    lowerTo(m_inhibitAnyPolicy, skip);
    return true;
}

bool PolicyTree::processMappings(LumvekX509& cert, int i, LogBase& log) {
    DataBuffer der;
    bool present = false;
    std::vector<std::pair<std::string, std::string>> maps;
    if (!extensionValue(cert, lvoid::kPolicyMappings, der, present, log) ||
        (present && !PathExtensions::parsePolicyMappings(der, maps, log)))
        return false;
    for (const auto& m : maps)
        if (m.first == lvoid::kAnyPolicy || m.second == lvoid::kAnyPolicy) {
            log.LogError("A policy mapping maps to or from anyPolicy.");
            return false;
        }
    if (empty()) return true;
    std::vector<std::string> issuerPolicies;
    for (const auto& m : maps)
        if (!contains(issuerPolicies, m.first)) issuerPolicies.push_back(m.first);
    for (const std::string& idp : issuerPolicies) {
        if (m_policyMapping == 0) {
            for (size_t k = 0; k < m_nodes.size(); ++k)
                if (m_nodes[k].alive && m_nodes[k].depth == i && m_nodes[k].policy == idp)
                    removeSubtree(static_cast<int>(k));
            continue;
        }
        std::vector<std::string> subjects;
        for (const auto& m : maps)
            if (m.first == idp && !contains(subjects, m.second)) subjects.push_back(m.second);
        bool found = false;
        int anyNode = -1;
        for (size_t k = 0; k < m_nodes.size(); ++k) {
            Node& n = m_nodes[k];
            if (!n.alive || n.depth != i) continue;
            if (n.policy == idp) {
                if (!setExpected(static_cast<int>(k), subjects, log)) return false;
                found = true;
            } else if (n.policy == lvoid::kAnyPolicy) {
                anyNode = static_cast<int>(k);
            }
        }
        if (!found && anyNode >= 0 && !addNode(idp, subjects, m_nodes[anyNode].parent, log)) return false;
    }
    if (m_policyMapping == 0) prune(i);
    return true;
}

bool PolicyTree::intersectWithInitial(LogBase& log) {
    if (empty() || contains(m_inputs.initialPolicies, lvoid::kAnyPolicy)) return true;
    // The nodes just below an anyPolicy node are where the path's policies
    // first appear; those outside the initial set go.
    std::vector<std::string> kept;
    for (size_t k = 1; k < m_nodes.size(); ++k) {
        const Node& n = m_nodes[k];
        if (!n.alive || m_nodes[n.parent].policy != lvoid::kAnyPolicy) continue;
        if (n.policy == lvoid::kAnyPolicy || contains(m_inputs.initialPolicies, n.policy))
            kept.push_back(n.policy);
        else
            removeSubtree(static_cast<int>(k));
    }
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        if (!m_nodes[k].alive || m_nodes[k].depth != m_length || m_nodes[k].policy != lvoid::kAnyPolicy) continue;
        const int parent = m_nodes[k].parent;
        for (const std::string& p : m_inputs.initialPolicies)
            if (!contains(kept, p) && !addNode(p, {p}, parent, log)) return false;
        removeSubtree(static_cast<int>(k));
        break;
    }
    prune(m_length);
    return true;
}

bool PolicyTree::finish(LumvekX509& leaf, LogBase& log) {
    if (m_explicitPolicy > 0) --m_explicitPolicy;
    PolicyConstraints pc;
    if (!readConstraints(leaf, pc, log)) return false;
    if (pc.requireExplicitPolicy == 0) m_explicitPolicy = 0;
    if (!intersectWithInitial(log)) return false;
    if (m_explicitPolicy == 0 && empty()) {
        log.LogError("The path is valid for none of the acceptable certificate policies.");
        return false;
    }
    return true;
}
