#include "pkcs/ClsJavaKeyStore.h"

#include <new>

#include "crypto/ConstTime.h"
#include "crypto/Sha1.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "pubkey/Der.h"
#include "x509/LumvekX509.h"

namespace {

constexpr unsigned kDigestLen = 20;

bool expect(const DataBuffer& in, uint32_t& idx, std::initializer_list<unsigned char> bytes) {
    for (unsigned char b : bytes)
        if (!in.expectByte(idx, b)) return false;
    return true;
}

}  // namespace

int64_t ClsJavaKeyStore::nowMs() {
    LumvekFileTime t;
    t.getCurrentGmt();
    return t.toUnixTime64() * 1000;
}

ClsJavaKeyStore* ClsJavaKeyStore::createNewCls() { return new (std::nothrow) ClsJavaKeyStore(); }

ClsJavaKeyStore::ClsJavaKeyStore() : m_version(2), m_verifyKeyedDigest(true), m_requireCompleteChain(true) {
    setClassNumber(kClassNumber);
}

ClsJavaKeyStore::~ClsJavaKeyStore() { removeAllEntries(); }

bool ClsJavaKeyStore::get_RequireCompleteChain() {
    CritSecExitor cs(this);
    return m_requireCompleteChain;
}
void ClsJavaKeyStore::put_RequireCompleteChain(bool on) {
    CritSecExitor cs(this);
    m_requireCompleteChain = on;
}
bool ClsJavaKeyStore::get_VerifyKeyedDigest() {
    CritSecExitor cs(this);
    return m_verifyKeyedDigest;
}
void ClsJavaKeyStore::put_VerifyKeyedDigest(bool on) {
    CritSecExitor cs(this);
    m_verifyKeyedDigest = on;
}

void ClsJavaKeyStore::removeAllEntries() {
    m_trustedCerts.clear();
    m_privateKeys.clear();
    m_secretKeys.clear();
}

// ---- Entries ----

bool ClsJavaKeyStore::addTrustedCertificate(Certificate* cert, const char* alias, LogBase& log) {
    LogContextExitor ctx(log, "addTrustedCert");
    if (!cert) {
        log.LogError("no certificate.");
        return false;
    }
    std::unique_ptr<JksTrustedCert> entry(new (std::nothrow) JksTrustedCert());
    if (entry) entry->cert.reset(CertificateHolder::createFromCert(cert, log));
    if (!entry || !entry->cert) {
        log.LogError("out of memory failure");
        return false;
    }
    entry->alias.append(alias);
    entry->certType.append("X.509");
    entry->created = nowMs();
    m_trustedCerts.push_back(std::move(entry));
    return true;
}

bool ClsJavaKeyStore::addSecretKey(XString& encodedKey, const char* encoding, const char* algorithm, const char* alias,
                                   XString& password, LogBase& log) {
    LogContextExitor ctx(log, "addSecretKey");
    DataBuffer key;
    key.setSecure(true);
    if (!key.appendEncoded(encodedKey.getUtf8(), encoding)) {
        log.LogError("Invalid encoded string.");
        log.LogData("encoding", encoding);
        return false;
    }
    if (key.getSize() < 4) {
        log.LogError("Invalid secret key.");
        return false;
    }
    std::unique_ptr<JksSecretKey> entry(new (std::nothrow) JksSecretKey());
    if (!entry) return false;
    entry->alias.append(alias);
    entry->created = nowMs();
    StringBuffer alg;
    alg.append(algorithm);
    alg.trim2();
    if (!entry->sealKey(password.getUtf8(), key, alg.getString(), log)) {
        log.LogError("Unable to seal key.");
        return false;
    }
    m_secretKeys.push_back(std::move(entry));
    return true;
}

// ---- The keyed digest ----

void ClsJavaKeyStore::prekeyHash(XString& password, DataBuffer& out) {
    DataBuffer pw;
    pw.setSecure(true);
    password.getUtf16_be(false, pw);
    out.append(pw);
    // The whitener the Java keystore formats put after the password.
    out.appendStr("Mighty Aphrodite");
}

bool ClsJavaKeyStore::verifyDigest(XString& password, const DataBuffer& data, uint32_t dataLen, LogBase& log) {
    DataBuffer in;
    in.setSecure(true);
    prekeyHash(password, in);
    in.append(data.getData2(), dataLen);
    unsigned char digest[kDigestLen];
    _lvSha1::sha1_db(in, digest);
    const bool ok = lvConstTimeEquals(digest, data.getData2() + dataLen, kDigestLen);
    log.LogDataLong("keyedDigestVerified", ok ? 1 : 0);
    if (!ok) log.LogError("keyed digest verification failed.");
    return ok;
}

// ---- Writing ----

void ClsJavaKeyStore::appendUtf8(DataBuffer& out, const StringBuffer& s) {
    out.appendUint16_be(uint16_t(s.getSize()));
    out.append(s);
}

void ClsJavaKeyStore::appendAlias(DataBuffer& out, const StringBuffer& alias) {
    // Java writes an alias with a character beyond the BMP, or a NUL, in
    // its own modified UTF-8, which is not UTF-8: such an alias came from a
    // store and is kept byte for byte, since converting it would lose it.
    if (!alias.isValidUtf8()) {
        appendUtf8(out, alias);
        return;
    }
    // Java keeps aliases in lower case and finds an entry whose stored
    // alias is not as if it were missing.
    XString lower;
    lower.setFromSbUtf8(alias);
    lower.toLowerCase();
    appendUtf8(out, lower.getUtf8Sb());
}

bool ClsJavaKeyStore::appendCert(DataBuffer& out, CertificateHolder& holder, const char* certType, uint32_t version,
                                 LogBase& log) {
    Certificate* cert = holder.getCertPtr(log);
    LumvekX509* x509 = cert ? cert->getX509() : nullptr;
    if (!x509) return false;
    DataBuffer der;
    x509->getCertDer(der);
    if (der.getSize() == 0) return false;
    if (version == 2) {
        StringBuffer type;
        type.append(certType);
        appendUtf8(out, type);
    }
    out.appendUint32_be(der.getSize());
    return out.append(der);
}

bool ClsJavaKeyStore::appendTrustedCert(DataBuffer& out, JksTrustedCert& entry, uint32_t version, LogBase& log) {
    out.appendUint32_be(2);
    appendAlias(out, entry.alias);
    out.appendInt64_be(entry.created);
    // Version 1 entries have no type: a version 2 keystore names them X.509.
    return entry.cert &&
           appendCert(out, *entry.cert, entry.certType.getSize() ? entry.certType.getString() : "X.509", version, log);
}

bool ClsJavaKeyStore::appendSecretKey(DataBuffer& out, const JksSecretKey& entry) {
    static const unsigned char kSealedSerial[8] = {0xCD, 0x57, 0xCA, 0x59, 0xE7, 0x30, 0xBB, 0x53};
    static const unsigned char kSealedObjectSerial[8] = {0x3E, 0x36, 0x3D, 0xA6, 0xC3, 0xB7, 0x54, 0x70};
    if (entry.encryptedContent.getSize() == 0) return false;
    out.appendUint32_be(3);
    appendAlias(out, entry.alias);
    out.appendInt64_be(entry.created);
    out.appendUint16_be(0xACED);
    out.appendUint16_be(5);
    out.appendChar2(0x73, 0x72);
    javaser::appendUtf(out, "com.sun.crypto.provider.SealedObjectForKeyProtector");
    out.append(kSealedSerial, 8);
    out.appendChar(0x02);
    out.appendUint16_be(0);
    out.appendChar2(0x78, 0x72);
    javaser::appendUtf(out, "javax.crypto.SealedObject");
    out.append(kSealedObjectSerial, 8);
    out.appendChar(0x02);
    out.appendUint16_be(4);
    out.appendChar(0x5B);
    javaser::appendUtf(out, "encodedParams");
    out.appendChar(0x74);
    javaser::appendUtf(out, "[B");
    out.appendChar(0x5B);
    javaser::appendUtf(out, "encryptedContent");
    static const unsigned char kRef2[5] = {0x71, 0x00, 0x7E, 0x00, 0x02};
    out.append(kRef2, 5);
    out.appendChar(0x4C);
    javaser::appendUtf(out, "paramsAlg");
    out.appendChar(0x74);
    javaser::appendUtf(out, "Ljava/lang/String;");
    out.appendChar(0x4C);
    javaser::appendUtf(out, "sealAlg");
    static const unsigned char kRef3[5] = {0x71, 0x00, 0x7E, 0x00, 0x03};
    out.append(kRef3, 5);
    out.appendChar2(0x78, 0x70);
    out.appendChar2(0x75, 0x72);
    javaser::appendByteArrayClass(out);
    out.appendUint32_be(entry.encodedParams.getSize());
    out.append(entry.encodedParams);
    static const unsigned char kRef5[5] = {0x71, 0x00, 0x7E, 0x00, 0x05};
    out.appendChar(0x75);
    out.append(kRef5, 5);
    out.appendUint32_be(entry.encryptedContent.getSize());
    out.append(entry.encryptedContent);
    out.appendChar(0x74);
    javaser::appendUtf(out, entry.paramsAlg.getString());
    out.appendChar(0x74);
    javaser::appendUtf(out, entry.sealAlg.getString());
    return true;
}

bool ClsJavaKeyStore::appendPrivateKey(DataBuffer& out, JksPrivateKey& entry, uint32_t version, LogBase& log) {
    if (entry.protectedKey.getSize() == 0) return false;
    out.appendUint32_be(1);
    appendAlias(out, entry.alias);
    out.appendInt64_be(entry.created);
    out.appendUint32_be(entry.protectedKey.getSize());
    out.append(entry.protectedKey);
    out.appendUint32_be(uint32_t(entry.chain.size()));
    for (auto& holder : entry.chain)
        if (!holder || !appendCert(out, *holder, "X.509", version, log)) return false;
    return true;
}

bool ClsJavaKeyStore::jksToDb(XString& password, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "jksToDb");
    out.clear();
    if (!m_secretKeys.empty()) {
        // Secret keys need JCEKS, whose readers expect the version 2 layout
        // with certificate types.
        log.LogInfo("Symmetric keys exist, must use JCEKS");
        out.appendUint32_be(kMagicJceks);
    } else {
        out.appendUint32_be(kMagicJks);
    }
    const uint32_t version = m_secretKeys.empty() ? m_version : 2;
    out.appendUint32_be(version);
    log.LogDataUint32("numTrustedCerts", uint32_t(m_trustedCerts.size()));
    log.LogDataUint32("numPrivateKeys", uint32_t(m_privateKeys.size()));
    log.LogDataUint32("numSecretKeys", uint32_t(m_secretKeys.size()));
    out.appendUint32_be(uint32_t(m_trustedCerts.size() + m_privateKeys.size() + m_secretKeys.size()));
    for (auto& e : m_trustedCerts)
        if (!appendTrustedCert(out, *e, version, log)) {
            log.LogError("Failed to append trusted cert.");
            return false;
        }
    for (auto& e : m_secretKeys)
        if (!appendSecretKey(out, *e)) {
            log.LogError("Failed to append secret key.");
            return false;
        }
    for (auto& e : m_privateKeys)
        if (!appendPrivateKey(out, *e, version, log)) {
            log.LogError("Failed to append private key.");
            return false;
        }
    DataBuffer in;
    in.setSecure(true);
    prekeyHash(password, in);
    in.append(out);
    unsigned char digest[kDigestLen];
    _lvSha1::sha1_db(in, digest);
    return out.append(digest, kDigestLen);
}

// ---- Reading ----

bool ClsJavaKeyStore::parseUtf8(const DataBuffer& in, uint32_t& idx, StringBuffer& out, LogBase& log) {
    uint16_t n = 0;
    out.clear();
    if (!in.parseUint16(idx, false, n)) {
        log.LogError("Failed to utf-8 length.");
        return false;
    }
    if (!in.parseString(idx, n, out)) {
        log.LogError("Failed to copy utf-8 string.");
        return false;
    }
    return true;
}

bool ClsJavaKeyStore::readJksCert(const DataBuffer& in, uint32_t& idx, std::unique_ptr<CertificateHolder>& cert,
                                  StringBuffer& certType, LogBase& log) {
    LogContextExitor ctx(log, "readJksCert");
    certType.clear();
    if (m_version == 2 && !parseUtf8(in, idx, certType, log)) {
        log.LogError("Failed to parse cert type.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataSb("certType", certType);
    uint32_t n = 0;
    if (!in.parseUint32(idx, false, n)) {
        log.LogError("Failed to parse cert size.");
        return false;
    }
    if (idx > in.getSize() || in.getSize() - idx < n) {
        log.LogError("Failed to get cert bytes.");
        return false;
    }
    cert.reset(CertificateHolder::createFromDer(in.getData2() + idx, n, getSystemCertsPtr(), log));
    idx += n;
    if (!cert) return false;
    if (log.m_verboseLogging) {
        Certificate* c = cert->getCertPtr(log);
        XString dn;
        if (c && c->getSubjectDN(dn, log)) log.LogDataX("certSubjectDN", dn);
        if (c && c->isIssuerSelf(log)) log.LogInfo("cert is a CA root or self-issued.");
    }
    return true;
}

bool ClsJavaKeyStore::readProtectedKey(const DataBuffer& in, uint32_t& idx, JksPrivateKey& entry, LogBase& log) {
    LogContextExitor ctx(log, "readProtectedKey");
    uint32_t n = 0;
    if (!in.parseUint32(idx, false, n)) {
        log.LogError("Failed to parse protected private key size.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("szProtectedKey", n);
    if (!in.parseData(idx, n, entry.protectedKey)) {
        log.LogError("Failed to get protected private key bytes.");
        return false;
    }
    uint32_t count = 0;
    if (!in.parseUint32(idx, false, count)) {
        log.LogError("Failed to parse num certs in private key's chain.");
        return false;
    }
    log.LogDataUint32("numCertsInChain", count);
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<CertificateHolder> cert;
        StringBuffer type;
        if (!readJksCert(in, idx, cert, type, log)) {
            log.LogError("Failed to parse cert bytes.");
            return false;
        }
        entry.chain.push_back(std::move(cert));
    }
    return true;
}

bool ClsJavaKeyStore::readSecretKey(const DataBuffer& in, uint32_t& idx, JksSecretKey& entry, LogBase& log) {
    const uint32_t start = idx;
    uint16_t magic = 0, version = 0, fields = 0;
    if (!in.parseUint16(idx, false, magic) || magic != 0xACED) {
        log.LogError("Stream magic for Java serialized object not correct.");
        return false;
    }
    const bool verbose = log.m_verboseLogging;
    StringBuffer s;
    const auto utf = [&](const char* name) {
        if (!javaser::readUtf(in, idx, s)) return false;
        if (verbose && name) log.LogDataSb(name, s);
        return true;
    };
    const auto skip8 = [&](const char* name) {
        if (idx > in.getSize() || in.getSize() - idx < 8) return false;
        if (verbose) log.LogDataHex(name, in.getData2() + idx, 8);
        idx += 8;
        return true;
    };
    unsigned char type = 0;
    uint16_t handle = 0, count = 0;
    // The sealed object's class and its superclass with its four fields.
    if (!in.parseUint16(idx, false, version) || !expect(in, idx, {0x73, 0x72}) || !utf("classDesc1") ||
        !skip8("serialVersionId1") || !expect(in, idx, {0x02}) || !in.parseUint16(idx, false, fields) || fields != 0 ||
        !expect(in, idx, {0x78, 0x72}) || !utf("classDesc2") || !skip8("serialVersionId2") ||
        !expect(in, idx, {0x02}) || !in.parseUint16(idx, false, fields) || fields != 4)
        return false;
    if (!in.parseByte(idx, type) || !utf("fieldName1") || !expect(in, idx, {0x74, 0x00, 0x02, 0x5B, 0x42}) ||
        !in.parseByte(idx, type) || !utf(nullptr) || !expect(in, idx, {0x71, 0x00, 0x7E, 0x00, 0x02}) ||
        !in.parseByte(idx, type) || !utf(nullptr) || !expect(in, idx, {0x74}) || !utf("fieldType") ||
        !in.parseByte(idx, type) || !utf(nullptr) || !expect(in, idx, {0x71, 0x00, 0x7E}) ||
        !in.parseUint16(idx, false, handle))
        return false;
    // The byte[] class, then the four values.
    uint32_t n = 0;
    if (!expect(in, idx, {0x78, 0x70, 0x75, 0x72}) || !utf("classDesc3") || !skip8("serialVersionId3") ||
        !expect(in, idx, {0x02}) || !in.parseUint16(idx, false, count) || !expect(in, idx, {0x78, 0x70}) ||
        !in.parseUint32(idx, false, n) || !in.parseData(idx, n, entry.encodedParams))
        return false;
    if (!Der::der_to_xml(entry.encodedParams, true, false, entry.encodedParamsXml, nullptr, log)) {
        log.LogError("Error converting encoded Params DER to XML.");
        return false;
    }
    if (!expect(in, idx, {0x75, 0x71, 0x00, 0x7E}) || !in.parseUint16(idx, false, handle) ||
        !in.parseUint32(idx, false, n) || !in.parseData(idx, n, entry.encryptedContent) || !expect(in, idx, {0x74}) ||
        !javaser::readUtf(in, idx, entry.paramsAlg) || !expect(in, idx, {0x74}) ||
        !javaser::readUtf(in, idx, entry.sealAlg))
        return false;
    if (verbose) {
        log.LogDataHex("javaSerializedObjectSecretKey", in.getData2() + start, idx - start);
        log.LogDataBase64("encodedParams", entry.encodedParams.getData2(), entry.encodedParams.getSize());
        log.LogDataSb("encodedParamsXml", entry.encodedParamsXml);
        log.LogDataSb("paramsAlg", entry.paramsAlg);
        log.LogDataSb("sealAlg", entry.sealAlg);
    }
    return true;
}

bool ClsJavaKeyStore::loadJksBinary(XString& password, const DataBuffer& data, LogBase& log) {
    LogContextExitor ctx(log, "loadJksBinary");
    removeAllEntries();
    uint32_t idx = 0, magic = 0, version = 0, count = 0;
    if (!data.parseUint32(idx, false, magic)) {
        log.LogError("Failed to parse magic number.");
        return false;
    }
    if (!data.parseUint32(idx, false, version)) {
        log.LogError("Failed to parse JKS version.");
        return false;
    }
    log.LogDataHex("magicNumber", data.getData2(), 4);
    if (magic != kMagicJceks && magic != kMagicJks) {
        log.LogError("Invalid JKS magic number.");
        if ((magic & 0xFFFF0000u) == 0x30820000u) {
            log.LogError("This is actually a PFX file (not a Java KeyStore)");
            log.LogError("It should be loaded using the Lumvek PFX class.");
        }
        return false;
    }
    if (version != 1 && version != 2) {
        log.LogError("Invalid JKS version.");
        return false;
    }
    log.LogDataUint32("JksVersion", version);
    m_version = version;
    if (!data.parseUint32(idx, false, count)) {
        log.LogError("Failed to parse num entries.");
        return false;
    }
    log.LogDataUint32("numEntries", count);
    if (count > kMaxEntries) {
        log.LogError("Invalid number of entries.");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag = 0;
        StringBuffer alias;
        int64_t created = 0;
        if (!data.parseUint32(idx, false, tag)) {
            log.LogError("Failed to parse tag.");
            return false;
        }
        if (!parseUtf8(data, idx, alias, log)) {
            log.LogError("Failed to parse alias.");
            return false;
        }
        log.LogDataSb("alias", alias);
        if (!data.parseInt64(idx, false, created)) {
            log.LogError("Failed to parse date.");
            return false;
        }
        if (tag == 1) {
            LogContextExitor entryCtx(log, "privateKeyEntry");
            std::unique_ptr<JksPrivateKey> e(new (std::nothrow) JksPrivateKey());
            if (!e || !readProtectedKey(data, idx, *e, log)) return false;
            e->alias.setString(alias);
            e->created = created;
            m_privateKeys.push_back(std::move(e));
        } else if (tag == 2) {
            LogContextExitor entryCtx(log, "trustedCertEntry");
            std::unique_ptr<JksTrustedCert> e(new (std::nothrow) JksTrustedCert());
            if (!e || !readJksCert(data, idx, e->cert, e->certType, log)) {
                log.LogError("Failed to parse cert bytes.");
                return false;
            }
            e->alias.setString(alias);
            e->created = created;
            m_trustedCerts.push_back(std::move(e));
        } else if (tag == 3) {
            LogContextExitor entryCtx(log, "sealedSecretKey");
            std::unique_ptr<JksSecretKey> e(new (std::nothrow) JksSecretKey());
            if (!e || !readSecretKey(data, idx, *e, log)) {
                log.LogError("Failed to deserialized sealed secret key.");
                return false;
            }
            e->alias.setString(alias);
            e->created = created;
            m_secretKeys.push_back(std::move(e));
        } else {
            log.LogError("Invalid tag.");
            log.LogDataUint32("tag", tag);
            return false;
        }
    }
    if (data.getSize() - idx >= kDigestLen) {
        if (!m_verifyKeyedDigest && password.isEmpty()) {
            log.LogInfo(
                "Warning: No keyed digest verification performed because the password is empty and the "
                "application explicitly allows it.");
            return true;
        }
        return verifyDigest(password, data, idx, log);
    }
    if (m_verifyKeyedDigest) {
        log.LogError("Requires keyed digest verification, but no digest found at the end of the keystore.");
        return false;
    }
    log.LogInfo("Warning: No keyed digest verification performed.");
    return true;
}
