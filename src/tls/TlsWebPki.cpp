#include "tls/TlsWebPki.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "keys/PublicKey.h"
#include "net/PublicSuffixList.h"
#include "platform/lvInetText.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"
#include "x509/CertProfile.h"
#include "x509/LumvekX509.h"
#include "x509/PathExtensions.h"

namespace {

bool isCritical(LumvekX509& cert, const char* oid) {
    std::vector<std::pair<std::string, bool>> extensions;
    cert.getExtensionList(extensions);
    for (const auto& e : extensions)
        if (e.first == oid) return e.second;
    return false;
}

// RFC 1034 section 3.5 as RFC 1123 section 2.1 relaxes it: letters, digits
// and inner hyphens, with "*" as a whole leftmost label.
bool isPreferredHostName(const std::string& name) {
    size_t start = name.compare(0, 2, "*.") == 0 ? 2 : 0;
    if (start >= name.size()) return false;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        if (end == start || end - start > 63 || name[start] == '-' || name[end - 1] == '-') return false;
        for (size_t i = start; i < end; ++i) {
            const char c = name[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
        }
        start = end + 1;
    }
    return true;
}

// An IPv4 address in the loose forms older parsers took: four decimal parts
// with leading zeros, or one hexadecimal number.
bool looseIpv4(const char* text, unsigned char out[4]) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t v = 0;
        int digits = 0;
        for (const char* p = text + 2; *p; ++p, ++digits) {
            const char c = *p >= 'A' && *p <= 'F' ? char(*p + 32) : *p;
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) || digits >= 8) return false;
            v = v * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        for (int i = 0; i < 4; ++i) out[i] = (unsigned char)(v >> (24 - 8 * i));
        return digits > 0;
    }
    int part = 0, value = -1;
    for (const char* p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (*p - '0');
            if (value > 255) return false;
        } else if ((*p == '.' || !*p) && value >= 0 && part < 4) {
            out[part++] = (unsigned char)value;
            value = -1;
            if (!*p) return part == 4;
        } else {
            return false;
        }
    }
}

// A subject CN that names what a subjectAltName entry names in another
// spelling (letter case, an address in a non-canonical text form, a
// Unicode domain beside A-labels) makes two parsers read two names, so a
// CN must then be the entry's exact copy (the CA/Browser Forum baseline).
bool cnSpellsAnotherWay(const std::string& cn, const std::vector<GeneralName>& names) {
    unsigned char ip[16];
    unsigned ipLen = 0;
    if (lvParseIpAddress(6, cn.c_str(), ip))
        ipLen = 16;
    else if (looseIpv4(cn.c_str(), ip))
        ipLen = 4;
    bool nonAscii = false;
    for (char c : cn) nonAscii = nonAscii || (static_cast<unsigned char>(c) & 0x80);
    for (const GeneralName& name : names) {
        if (name.form == GeneralName::kIpAddress && ipLen && name.value.size() == ipLen &&
            memcmp(name.value.data(), ip, ipLen) == 0)
            return true;
        if (name.form != GeneralName::kDns) continue;
        if (StringBuffer(name.value.c_str()).equalsIgnoreCase(cn.c_str())) return true;
        if (nonAscii && cn.find('.') != std::string::npos && name.value.find("xn--") != std::string::npos) return true;
    }
    return false;
}

bool checkLeafNames(LumvekX509& leaf, LogBase& log) {
    LogNull quiet(log);
    DataBuffer der;
    std::vector<GeneralName> names;
    if (!leaf.hasExtension(lvoid::kSubjectAltName))
        return CertProfile::refuse(leaf, "The server certificate has no subjectAltName.", log);
    if (!leaf.getExtensionDerDataByOid(lvoid::kSubjectAltName, der, quiet) ||
        !PathExtensions::parseSubjectAltNames(der, names, quiet))
        return CertProfile::refuse(leaf, "The server certificate's subjectAltName cannot be read.", log);
    DataBuffer subject;
    leaf.getNameDer(true, subject);
    // An empty Name is the SEQUENCE header alone.
    if (subject.getSize() > 2 && isCritical(leaf, lvoid::kSubjectAltName))
        return CertProfile::refuse(leaf, "The server certificate marks subjectAltName critical beside a subject.", log);
    // The exact texts a CN may copy: each dNSName, and each address in its
    // RFC 5952 (or dotted-decimal) form.
    std::vector<std::string> texts;
    for (const GeneralName& name : names) {
        if (name.form == GeneralName::kDns) {
            if (!isPreferredHostName(name.value))
                return CertProfile::refuse(leaf, "A dNSName of the server certificate is not a valid host name.", log);
            // "*.co.uk" would stand for every registrant's domain.
            if (name.value.compare(0, 2, "*.") == 0 && PublicSuffixList::isPublicSuffix(name.value.substr(2)))
                return CertProfile::refuse(leaf, "A wildcard dNSName of the server certificate covers a public suffix.",
                                           log);
            texts.push_back(name.value);
        } else if (name.form == GeneralName::kIpAddress) {
            char text[64];
            if (lvFormatIpAddress(reinterpret_cast<const unsigned char*>(name.value.data()), name.value.size(), text,
                                  sizeof text))
                texts.push_back(text);
        }
    }
    XString cnText;
    if (!leaf.get_SubjectCN(cnText, quiet) || cnText.isEmpty()) return true;
    const std::string cn = cnText.getUtf8();
    for (const std::string& t : texts)
        if (t == cn) return true;
    // A CN that names something else altogether is only a label: private
    // CAs put one there, and the host-name check reads the SAN alone.
    if (!cnSpellsAnotherWay(cn, names)) return true;
    CertProfile::refuse(leaf, "The server certificate's subject CN spells a subjectAltName entry another way.", log);
    log.LogDataX("subjectCN", cnText);
    return false;
}

bool checkLeafPurpose(LumvekX509& leaf, LogBase& log) {
    // No extKeyUsage is any purpose (RFC 5280 4.2.1.12): the certificates of
    // private CAs, openssl's own defaults among them, leave it out.
    if (!leaf.hasExtension(lvoid::kExtKeyUsage)) return true;
    if (isCritical(leaf, lvoid::kExtKeyUsage))
        return CertProfile::refuse(leaf, "The server certificate marks extKeyUsage critical.", log);
    Asn1Owner eku(leaf.decodeExtension(lvoid::kExtKeyUsage));
    if (!eku || !eku->isSequence())
        return CertProfile::refuse(leaf, "The server certificate's extKeyUsage cannot be read.", log);
    for (int i = 0; i < eku->numAsnParts(); ++i) {
        StringBuffer oid;
        if (eku->getAsnPart(i)->GetOid(oid) && oid.equals(lvoid::kAnyExtendedKeyUsage))
            return CertProfile::refuse(leaf, "The server certificate names anyExtendedKeyUsage.", log);
    }
    return true;
}

// A self-issued root's authority key identifier, when it has one, names
// its own key identifier. Its issuer name and serial number beside that are
// tolerated: roots of 2004 to 2007 that root programs carry have them.
bool checkRoot(LumvekX509& root, LogBase& log) {
    if (root.hasExtension(lvoid::kExtKeyUsage))
        return CertProfile::refuse(root, "The root certificate has an extKeyUsage.", log);
    LogNull quiet(log);
    if (!root.hasExtension(lvoid::kAuthorityKeyIdentifier) || !root.isIssuerSelf(quiet)) return true;
    Asn1Owner aki(root.decodeExtension(lvoid::kAuthorityKeyIdentifier));
    const Asn1* keyId = aki && aki->isSequence() ? aki->getAsnPart(0) : nullptr;
    StringBuffer own, authority;
    if (!keyId || keyId->getAsnClass() != Asn1::kContextSpecific || keyId->getAsnTag() != 0 ||
        !root.getSubjectKeyIdentifier(own, quiet) || !root.getAuthorityKeyIdentifier(authority, quiet) ||
        !own.equals(authority.getString()))
        return CertProfile::refuse(
            root, "The root certificate's authority key identifier does not name its subject key identifier.", log);
    return true;
}

bool checkEach(Certificate& c, LogBase& log) {
    LumvekX509& cert = *c.getX509();
    LogNull quiet(log);
    int bits = 0;
    if (c.getCertKeyType(bits, quiet) == _lvPublicKey::kRsa && bits % 8 != 0) {
        CertProfile::refuse(
            cert, "A certificate of the server's chain has an RSA modulus that is not a whole number of octets.", log);
        log.LogDataLong("keyBits", bits);
        return false;
    }
    // RFC 5280 4.2.1.11 has CAs mark it critical; path validation alone
    // tolerates it otherwise.
    if (cert.hasExtension(lvoid::kPolicyConstraints) && !isCritical(cert, lvoid::kPolicyConstraints))
        return CertProfile::refuse(cert, "A certificate of the server's chain has a non-critical policyConstraints.",
                                   log);
    if (!cert.hasExtension(lvoid::kAuthorityInfoAccess)) return true;
    Asn1Owner aia(cert.decodeExtension(lvoid::kAuthorityInfoAccess));
    bool wellFormed = aia && aia->isSequence() && aia->numAsnParts() > 0;
    for (int i = 0; wellFormed && i < aia->numAsnParts(); ++i) wellFormed = aia->getAsnPart(i)->isSequence();
    if (!wellFormed)
        return CertProfile::refuse(cert, "A certificate of the server's chain has a malformed authorityInfoAccess.",
                                   log);
    return true;
}

}  // namespace

bool TlsWebPki::checkServerChain(ExtPtrArray& chain, LogBase& log) {
    const int n = chain.getSize();
    Certificate* leaf = CertificateHolder::getNthCert(chain, 0);
    Certificate* root = CertificateHolder::getNthCert(chain, n - 1);
    if (!leaf || !root) return false;
    // A leaf the caller trusts as its own anchor is taken as configured.
    if (n < 2) return true;
    for (int i = 0; i < n; ++i) {
        Certificate* c = CertificateHolder::getNthCert(chain, i);
        if (c && !checkEach(*c, log)) return false;
    }
    if (!checkLeafNames(*leaf->getX509(), log) || !checkLeafPurpose(*leaf->getX509(), log)) return false;
    return checkRoot(*root->getX509(), log);
}
