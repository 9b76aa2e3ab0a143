#include "windows/keys/ClsCsp.h"

#include <new>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/Psdk.h"
#include "util/ClsStringArray.h"
#include "util/ClsStringTable.h"
#include "windows/keys/LegacyProviders.h"

namespace {

constexpr const char* kDefaultProvider = "Microsoft Enhanced Cryptographic Provider v1.0";
// What Initialize chooses, strongest first; weaker algorithms only by name.
constexpr uint32_t kHashChoice[] = {CALG_SHA_256, CALG_SHA_512, CALG_SHA_384};
constexpr uint32_t kCipherChoice[] = {CALG_AES_256, CALG_AES_192, CALG_AES_128, CALG_3DES};

bool ofKind(const CryptoAlg& a, int kind) {
    switch (kind) {
        case 0: return a.isEncryption();
        case 1: return a.isHash();
        case 2: return a.isKeyExchange();
        default: return a.isSignature();
    }
}

void setText(XString& out, const char* text) {
    out.clear();
    out.appendUtf8(text);
}

// Lower case without "-" and blanks: "SHA-1", "sha1" and "Sha 1" agree.
void normalized(const char* name, StringBuffer& out) {
    out.clear();
    for (const char* p = name; *p; ++p) {
        if (*p == '-' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') continue;
        out.appendChar(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p));
    }
}

}  // namespace

ClsCsp* ClsCsp::createNewCls() { return new (std::nothrow) ClsCsp(); }

ClsCsp::ClsCsp() {
    setClassNumber(kClassNumber);
    m_providerName.append(kDefaultProvider);
    Psdk::getUsername(m_containerName);
    LogNull quiet;
    if (provider(quiet)) count(quiet);
}

ClsCsp::~ClsCsp() {}

CryptoSP* ClsCsp::provider(LogBase& log) {
    if (m_provider) return m_provider.get();
    // PROV_RSA_FULL, unless the provider declares another type (the AES one
    // cannot be acquired as PROV_RSA_FULL).
    unsigned long type = PROV_RSA_FULL;
    legacyProviderType(m_providerName.getString(), type);
    m_provider = acquireCSP(m_providerName.getString(), type, m_containerName.getString(), m_machineKeyset, true, log);
    if (!m_provider) {
        log.LogError("Failed to acquire CSP (1)");
        log.LogData("providerName", m_providerName.getString());
        log.LogData("containerName", m_containerName.getString());
        log.LogDataLong("verifyContext", 1);
        log.LogDataLong("machineKeyset", m_machineKeyset);
    }
    return m_provider.get();
}

void ClsCsp::count(LogBase& log) {
    for (int& c : m_counts) c = 0;
    CryptoSP* sp = provider(log);
    if (!sp) return;
    std::vector<CryptoAlg> algs;
    sp->getAlgorithms(algs);
    for (const CryptoAlg& a : algs)
        for (int k = 0; k < 4; ++k)
            if (ofKind(a, k)) ++m_counts[k];
}

void ClsCsp::choose() {
    std::vector<CryptoAlg> algs;
    m_provider->getAlgorithms(algs);
    // An earlier choice the provider still lists stays.
    std::unique_ptr<CryptoAlg> oldHash = std::move(m_hash), oldCipher = std::move(m_encrypt);
    for (const CryptoAlg& a : algs) {
        if (!m_hash && oldHash && a.isHash() && StringBuffer(a.name()).equalsIgnoreCase(oldHash->name()))
            m_hash.reset(new (std::nothrow) CryptoAlg(a));
        if (!m_encrypt && oldCipher && a.isEncryption() && a.bitLength() == oldCipher->bitLength() &&
            StringBuffer(a.name()).equalsIgnoreCase(oldCipher->name()))
            m_encrypt.reset(new (std::nothrow) CryptoAlg(a));
    }
    for (size_t pass = 0; pass < 4 && (!m_hash || !m_encrypt); ++pass) {
        for (const CryptoAlg& a : algs) {
            if (!m_hash && pass < 3 && a.isHash() && a.algId() == kHashChoice[pass])
                m_hash.reset(new (std::nothrow) CryptoAlg(a));
            if (!m_encrypt && a.isEncryption() && a.algId() == kCipherChoice[pass])
                m_encrypt.reset(new (std::nothrow) CryptoAlg(a));
        }
    }
    m_providerName.setString(m_provider->providerName());
    m_containerName.setString(m_provider->containerName());
}

void ClsCsp::get_ProviderName(XString& out) {
    CritSecExitor cs(this);
    setText(out, m_providerName.getString());
}

void ClsCsp::put_ProviderName(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ProviderName");
    m_log.LogDataX("providerName", name);
    if (name.isEmpty()) {
        m_log.LogError("Empty provider name");
        return;
    }
    if (m_providerName.equals(name.getUtf8())) {
        m_log.LogInfo("Provider name did not change.");
        return;
    }
    m_provider.reset();
    m_providerName.setString(name.getUtf8());
    count(m_log);
    if (m_provider) choose();
}

int ClsCsp::get_ProviderType() {
    CritSecExitor cs(this);
    LogNull quiet;
    CryptoSP* sp = provider(quiet);
    return sp ? static_cast<int>(sp->providerType()) : 0;
}

void ClsCsp::get_KeyContainerName(XString& out) {
    CritSecExitor cs(this);
    setText(out, m_containerName.getString());
}

void ClsCsp::put_KeyContainerName(XString& name) {
    CritSecExitor cs(this);
    m_containerName.setString(name.getUtf8());
}

bool ClsCsp::get_MachineKeyset() {
    CritSecExitor cs(this);
    return m_machineKeyset;
}

void ClsCsp::put_MachineKeyset(bool machine) {
    CritSecExitor cs(this);
    m_machineKeyset = machine;
}

void ClsCsp::get_EncryptAlgorithm(XString& out) {
    CritSecExitor cs(this);
    setText(out, m_encrypt ? m_encrypt->name() : "");
}

int ClsCsp::get_EncryptAlgorithmID() {
    CritSecExitor cs(this);
    return m_encrypt ? static_cast<int>(m_encrypt->algId()) : 0;
}

int ClsCsp::get_EncryptNumBits() {
    CritSecExitor cs(this);
    return m_encrypt ? m_encrypt->bitLength() : 0;
}

void ClsCsp::get_HashAlgorithm(XString& out) {
    CritSecExitor cs(this);
    setText(out, m_hash ? m_hash->name() : "");
}

int ClsCsp::get_HashAlgorithmID() {
    CritSecExitor cs(this);
    return m_hash ? static_cast<int>(m_hash->algId()) : 0;
}

int ClsCsp::get_HashNumBits() {
    CritSecExitor cs(this);
    return m_hash ? m_hash->bitLength() : 0;
}

int ClsCsp::get_NumEncryptAlgorithms() {
    CritSecExitor cs(this);
    return m_counts[kEncryption];
}

int ClsCsp::get_NumHashAlgorithms() {
    CritSecExitor cs(this);
    return m_counts[kHash];
}

int ClsCsp::get_NumKeyExchangeAlgorithms() {
    CritSecExitor cs(this);
    return m_counts[kKeyExchange];
}

int ClsCsp::get_NumSignatureAlgorithms() {
    CritSecExitor cs(this);
    return m_counts[kSignature];
}

int ClsCsp::get_NumKeyContainers() {
    CritSecExitor cs(this);
    LogNull quiet;
    CryptoSP* sp = provider(quiet);
    return sp ? sp->numContainers() : 0;
}

bool ClsCsp::Initialize() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Initialize");
    const bool ok = provider(m_log) != nullptr;
    if (ok) {
        count(m_log);
        choose();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsp::GetProviders(ClsStringTable& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetProviders");
    std::vector<std::string> names;
    const bool ok = msLegacyProviders(names, m_log);
    for (const std::string& n : names) out.appendUtf8(n.c_str(), m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray* ClsCsp::GetKeyContainerNames() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetKeyContainerNames");
    m_log.LogData("providerName", m_providerName.getString());
    m_log.LogData("containerName", m_containerName.getString());
    m_log.LogDataLong("machineKeyset", m_machineKeyset);
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out) return nullptr;
    CryptoSP* sp = provider(m_log);
    if (!sp) {
        m_log.LogError("Could not acquire CSP.");
        return out;
    }
    std::vector<std::string> names;
    sp->getContainerNames(names);
    m_log.LogDataLong("numContainers", static_cast<int32_t>(names.size()));
    if (names.size() > 50) m_log.LogInfo("Logging 1st 50 container names...");
    for (size_t i = 0; i < names.size(); ++i) {
        if (i < 50) m_log.LogData("containerName", names[i].c_str());
        out->appendUtf8(names[i].c_str());
    }
    return out;
}

bool ClsCsp::HasEncryptAlgorithm(XString& name, int numBits) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasEncryptAlgorithm");
    name.trim2();
    CryptoSP* sp = provider(m_log);
    return sp && sp->hasEncryptAlgorithm(name.getUtf8(), numBits);
}

bool ClsCsp::HasHashAlgorithm(XString& name, int numBits) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasHashAlgorithm");
    name.trim2();
    CryptoSP* sp = provider(m_log);
    return sp && sp->hasHashAlgorithm(name.getUtf8(), numBits);
}

int ClsCsp::SetEncryptAlgorithm(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetEncryptAlgorithm");
    CryptoSP* sp = provider(m_log);
    if (!sp) {
        m_log.LogError("Failed.");
        return 0;
    }
    LogContextExitor inner(m_log, "setEncryptAlgorithm");
    m_log.LogDataX("targetAlg", name);
    name.trim2();
    std::vector<CryptoAlg> algs;
    sp->getAlgorithms(algs);
    int bits = 0;
    for (const CryptoAlg& a : algs) {
        if (!a.isEncryption()) continue;
        m_log.LogData("Checking", a.name());
        if (StringBuffer(a.name()).equalsIgnoreCase(name.getUtf8())) {
            m_encrypt.reset(new (std::nothrow) CryptoAlg(a));
            bits = a.bitLength();
            break;
        }
    }
    m_log.LogDataLong("numBits", bits);
    return bits;
}

int ClsCsp::SetHashAlgorithm(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHashAlgorithm");
    CryptoSP* sp = provider(m_log);
    if (!sp) {
        m_log.LogError("Failed.");
        return 0;
    }
    LogContextExitor inner(m_log, "setHashAlgorithm");
    m_log.LogData("providerName", m_providerName.getString());
    m_log.LogDataX("requestedHashAlgorithm", name);
    StringBuffer wanted, have;
    normalized(name.getUtf8(), wanted);
    m_log.LogData("normalizedName", wanted.getString());
    std::vector<CryptoAlg> algs;
    sp->getAlgorithms(algs);
    int bits = 0;
    for (const CryptoAlg& a : algs) {
        if (!a.isHash()) continue;
        m_log.LogData("hashAlg", a.name());
        normalized(a.name(), have);
        if (have.equals(wanted.getString())) {
            m_log.LogInfo("Found match!");
            m_hash.reset(new (std::nothrow) CryptoAlg(a));
            bits = a.bitLength();
            break;
        }
    }
    m_log.LogDataLong("numBits", bits);
    logSuccessFailure(bits > 0);
    return bits;
}

std::unique_ptr<CryptoAlg> ClsCsp::nth(Kind kind, int index) {
    LogNull quiet;
    CryptoSP* sp = provider(quiet);
    if (!sp || index < 0) return nullptr;
    std::vector<CryptoAlg> algs;
    sp->getAlgorithms(algs);
    for (const CryptoAlg& a : algs)
        if (ofKind(a, kind) && index-- == 0) return std::unique_ptr<CryptoAlg>(new (std::nothrow) CryptoAlg(a));
    return nullptr;
}

bool ClsCsp::nthName(Kind kind, int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    std::unique_ptr<CryptoAlg> a = nth(kind, index);
    if (a) out.appendUtf8(a->name());
    return a != nullptr;
}

int ClsCsp::nthBits(Kind kind, int index) {
    CritSecExitor cs(this);
    std::unique_ptr<CryptoAlg> a = nth(kind, index);
    return a ? a->bitLength() : 0;
}

bool ClsCsp::NthEncryptionAlgorithm(int index, XString& out) { return nthName(kEncryption, index, out); }
int ClsCsp::NthEncryptionNumBits(int index) { return nthBits(kEncryption, index); }
bool ClsCsp::NthHashAlgorithmName(int index, XString& out) { return nthName(kHash, index, out); }
int ClsCsp::NthHashNumBits(int index) { return nthBits(kHash, index); }
bool ClsCsp::NthKeyExchangeAlgorithm(int index, XString& out) { return nthName(kKeyExchange, index, out); }
int ClsCsp::NthKeyExchangeNumBits(int index) { return nthBits(kKeyExchange, index); }
bool ClsCsp::NthSignatureAlgorithm(int index, XString& out) { return nthName(kSignature, index, out); }
int ClsCsp::NthSignatureNumBits(int index) { return nthBits(kSignature, index); }

bool ClsCsp::NthKeyContainerName(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NthKeyContainerName");
    out.clear();
    CryptoSP* sp = provider(m_log);
    std::string name;
    if (!sp || !sp->getNthContainerName(index, name)) return false;
    out.appendUtf8(name.c_str());
    return true;
}
