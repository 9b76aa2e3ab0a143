// Loading a certificate from whatever form a caller has: DER, a PKCS#7
// bundle, PEM blocks, base64 text (also UTF-16LE). The format is decided
// by looking at the bytes; only createFromFile2 opens a file.
#include "x509/CertLoad.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "x509/CertPool.h"

namespace {

const char kBeginCert[] = "-----BEGIN CERTIFICATE-----";
const char kBeginPkcs7[] = "-----BEGIN PKCS7-----";

bool isPemSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool isBase64Char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool looksBase64(const unsigned char* p, uint32_t n) {
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (isPemSpace(static_cast<char>(p[i]))) continue;
        if (!isBase64Char(p[i])) return false;
        any = true;
    }
    return any;
}

bool looksBase64Utf16le(const unsigned char* p, uint32_t n) {
    if (n < 4 || n % 2) return false;
    for (uint32_t i = 0; i < n; i += 2)
        if (p[i + 1] != 0 || !(isBase64Char(p[i]) || isPemSpace(static_cast<char>(p[i])))) return false;
    return true;
}

bool base64Decode(const char* text, size_t n, std::string& out) {
    DataBuffer d;
    if (!ContentCoding::decodeBase64ToDb(text, static_cast<unsigned>(n), d) || d.empty()) return false;
    out.assign(reinterpret_cast<const char*>(d.getData2()), d.getSize());
    return true;
}

// Adds a certificate made here to the pool and drops the maker's claim.
void addAndRelease(SystemCerts* pool, Certificate* cert, LogBase& log) {
    cert->incRefCount();
    if (pool) pool->addCertificate(cert, log);
    cert->decRefCount();
}

// The unencrypted private keys of a PEM text, each with its key identity.
void pemPrivateKeys(const std::string& text, std::vector<std::unique_ptr<_lvPublicKey>>& keys,
                    std::vector<std::string>& ids, LogBase& log) {
    for (size_t at = text.find("-----BEGIN "); at != std::string::npos; at = text.find("-----BEGIN ", at + 1)) {
        const size_t labelEnd = text.find("-----", at + 11);
        if (labelEnd == std::string::npos) break;
        const std::string label = text.substr(at + 11, labelEnd - at - 11);
        if (label.size() < 11 || label.compare(label.size() - 11, 11, "PRIVATE KEY") != 0 ||
            label.find("ENCRYPTED") != std::string::npos)
            continue;
        // The block runs through the dashes closing its END line, or to the
        // end of the text when it is cut short.
        const size_t end = text.find("-----END", labelEnd);
        const size_t close = end == std::string::npos ? std::string::npos : text.find("-----", end + 8);
        const size_t blockEnd = close == std::string::npos ? text.size() : close + 5;
        XString block;
        block.setSecureX(true);
        block.appendUtf8N(text.data() + at, static_cast<unsigned>(blockEnd - at));
        std::unique_ptr<_lvPublicKey> key(new (std::nothrow) _lvPublicKey());
        StringBuffer id;
        if (!key || !key->loadPem(true, block, log) || !key->isPrivateKey() || !key->getLumvekKeyId64(id, log))
            continue;
        key->logKeyType(log);
        keys.push_back(std::move(key));
        ids.push_back(id.getString());
    }
}

// The certificates of a PEM text with its private keys: the first
// certificate that matches a key is returned with that key; when none
// matches, the last. Every other certificate goes to the pool.
Certificate* pemCertsWithKeys(const std::string& text, SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "createFromPemMultiple");
    std::vector<std::unique_ptr<_lvPublicKey>> keys;
    std::vector<std::string> ids;
    pemPrivateKeys(text, keys, ids, log);
    log.LogDataLong("numKeys", static_cast<int>(keys.size()));
    std::vector<std::string> ders;
    CertLoad::pemCertificateDers(text.data(), static_cast<uint32_t>(text.size()), ders, log);
    log.LogDataLong("numCerts", static_cast<int>(ders.size()));
    Certificate* primary = nullptr;
    bool primaryHasKey = false;
    for (const std::string& d : ders) {
        Certificate* c = Certificate::createFromDer2(reinterpret_cast<const unsigned char*>(d.data()),
                                                     static_cast<uint32_t>(d.size()), pool, log);
        if (!c) continue;
        StringBuffer id;
        bool hasKey = false;
        if (!c->getLumvekKeyId64(id, log)) {
            log.LogError("Unable to get the certificate public key information...");
        } else {
            for (size_t k = 0; k < ids.size() && !hasKey; ++k) {
                if (ids[k] != id.getString()) continue;
                hasKey = c->setPrivateKeyFromObj(*keys[k], log);
                XString dn;
                c->getSubjectDN(dn, log);
                if (hasKey) log.LogDataX("hasPrivateKey", dn);
            }
        }
        if (primary && primaryHasKey) {
            addAndRelease(pool, c, log);
            continue;
        }
        if (primary) addAndRelease(pool, primary, log);
        primary = c;
        primaryHasKey = hasKey;
    }
    if (primary) {
        XString dn;
        primary->getSubjectDN(dn, log);
        log.LogDataX("primaryCertDN", dn);
    }
    return primary;
}

}  // namespace

bool CertLoad::decodePemBody(const std::string& text, size_t at, const char* marker, std::string& der) {
    size_t b = at + strlen(marker);
    while (b < text.size() && isPemSpace(text[b])) ++b;
    size_t e = text.find("-----END", b);
    if (e == std::string::npos) e = text.size();
    return base64Decode(text.data() + b, e - b, der);
}

void CertLoad::pemCertificateDers(const char* text, uint32_t n, std::vector<std::string>& ders, LogBase&) {
    if (!text) return;
    const std::string s(text, strnlen(text, n));
    for (size_t at = s.find(kBeginCert); at != std::string::npos; at = s.find(kBeginCert, at + 1)) {
        std::string der;
        if (decodePemBody(s, at, kBeginCert, der)) ders.push_back(der);
    }
}

Certificate* Certificate::createFromDer2(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "certCreateFromDer");
    // Owned here while the DER loads: a throwing allocation there must not
    // lose it.
    std::unique_ptr<Certificate, void (*)(Certificate*)> cert(createNewCert(), [](Certificate* c) { delete c; });
    if (!cert || !cert->getX509()->loadX509DerAlt(p, n, pool, log)) return nullptr;
    return cert.release();
}

Certificate* Certificate::createFromPemCertificate(const char* text, uint32_t n, SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "createFromPemCertificate");
    if (!text) return nullptr;
    const std::string s(text, strnlen(text, n));
    const size_t at = s.find(kBeginCert);
    if (at == std::string::npos) {
        log.LogError("Did not find -----BEGIN CERTIFICATE-----");
        return nullptr;
    }
    std::string der;
    if (!CertLoad::decodePemBody(s, at, kBeginCert, der)) {
        log.LogError("Decode from base64 failed.");
        return nullptr;
    }
    // A PEM file wrapped once more in base64.
    if (der.find(kBeginCert) != std::string::npos)
        return createFromPemCertificate(der.data(), static_cast<uint32_t>(der.size()), pool, log);
    return createFromDer2(reinterpret_cast<const unsigned char*>(der.data()), static_cast<uint32_t>(der.size()), pool,
                          log);
}

Certificate* Certificate::createFromPemPkcs7(const char* text, uint32_t n, SystemCerts* pool, LogBase& log) {
    if (!text) return nullptr;
    const std::string s(text, strnlen(text, n));
    std::string der;
    if (s.compare(0, strlen(kBeginPkcs7), kBeginPkcs7) != 0 || !CertLoad::decodePemBody(s, 0, kBeginPkcs7, der))
        return nullptr;
    return createFromDer2(reinterpret_cast<const unsigned char*>(der.data()), static_cast<uint32_t>(der.size()), pool,
                          log);
}

Certificate* Certificate::createFromBase64_2(const char* text, uint32_t n, SystemCerts* pool, LogBase& log) {
    if (!text || n == 0) return nullptr;
    const std::string s(text, strnlen(text, n));
    if (s.find(kBeginCert) != std::string::npos) return createFromPemCertificate(s.data(), s.size(), pool, log);
    if (s.compare(0, strlen(kBeginPkcs7), kBeginPkcs7) == 0) return createFromPemPkcs7(s.data(), s.size(), pool, log);
    std::string bytes;
    if (!base64Decode(s.data(), s.size(), bytes)) return nullptr;
    return createFromBinary2(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                             pool, log);
}

Certificate* Certificate::createFromBinary2(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "createFromBinary");
    if (!p || n == 0) return nullptr;
    const std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    const size_t cert = text.find(kBeginCert);
    const size_t pkcs7 = text.find(kBeginPkcs7);
    bool several = false;
    if (cert != std::string::npos && text.find(kBeginCert, cert + 10) != std::string::npos) {
        log.LogInfo("PEM has multiple certificates.");
        several = true;
    }
    if (pkcs7 != std::string::npos && text.find(kBeginPkcs7, pkcs7 + 10) != std::string::npos) {
        log.LogInfo("PEM has multiple PKCS7 certificates.");
        several = true;
    }
    bool withKey = false;
    if (text.find("PRIVATE KEY-----") != std::string::npos &&
        text.find("ENCRYPTED PRIVATE KEY-----") == std::string::npos) {
        log.LogInfo("PEM has an unencrypted private key.");
        withKey = true;
    }
    if ((several || withKey) && cert != std::string::npos) {
        Certificate* c = pemCertsWithKeys(text, pool, log);
        if (!c) log.LogError("Failed to load PEM");
        return c;
    }
    if (cert != std::string::npos) {
        log.LogInfo("Found -----BEGIN CERTIFICATE-----");
        return createFromPemCertificate(text.data() + cert, static_cast<uint32_t>(text.size() - cert), pool, log);
    }
    if (pkcs7 != std::string::npos) {
        log.LogInfo("Found -----BEGIN PKCS7-----");
        return createFromPemPkcs7(text.data() + pkcs7, static_cast<uint32_t>(text.size() - pkcs7), pool, log);
    }
    if (looksBase64(p, n)) {
        log.LogInfo("Loading cert from base64...");
        return createFromBase64_2(reinterpret_cast<const char*>(p), n, pool, log);
    }
    if (looksBase64Utf16le(p, n)) {
        log.LogInfo("Loading cert from Utf16LE base64...");
        std::string narrow;
        for (uint32_t i = 0; i < n; i += 2) narrow += static_cast<char>(p[i]);
        return createFromBase64_2(narrow.data(), static_cast<uint32_t>(narrow.size()), pool, log);
    }
    return createFromDer2(p, n, pool, log);
}

Certificate* Certificate::createFromBinaryDetectFmt(const DataBuffer& data, SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "createFromBinaryDetectFmt");
    return createFromBinary2(data.getData2(), data.getSize(), pool, log);
}

Certificate* Certificate::createFromFile2(const char* utf8Path, SystemCerts* pool, LogBase& log) {
    LogContextExitor ctx(log, "createFromFile");
    DataBuffer data;
    if (!utf8Path || !DataBufferFile::loadFileUtf8(data, utf8Path, &log)) return nullptr;
    return createFromBinary2(data.getData2(), data.getSize(), pool, log);
}
