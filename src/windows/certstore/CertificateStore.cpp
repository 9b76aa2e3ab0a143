/*
 * Opens Windows certificate stores of four kinds (system, memory, registry, file), searches them,
 * and adds or removes certificates. Many searches pass a test to findFirst, which walks the store
 * and returns the first certificate that passes, so store order decides between several matches.
 * Each enumeration step frees the context given to it: a context kept while the walk goes on must
 * be a duplicate, and one that ends the walk must be taken over or freed. Changes to a store
 * opened from a file reach that file through saveCertStore.
 */
#include "windows/certstore/CertificateStore.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/lvWin32.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/bind/Registry.h"
#include "windows/certstore/CertFromWindows.h"
#include "x509/CertPool.h"

namespace {

// The location texts kept in m_location by system and registry stores; memory and file stores pass
// none.
constexpr const char kLocalMachine[] = "HKEY_LOCAL_MACHINE";
constexpr const char kCurrentUser[] = "HKEY_CURRENT_USER";
// Separated by "/" as the registry helpers expect, and without the root key, which the
// localMachine flag picks.
constexpr const char kLumvekStorePath[] = "Software/Lumvek/SystemCertificates";
constexpr const char kNoStore[] = "No certificate store opened.";

// The subject DN as the subject-part search compares it: cut before a
// multi-valued serial-number part, with a closing comma.
void searchableSubject(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log) {
    // The closing comma lets the last part match a search text that ends in one: "CN=Ann +
    // SERIALNUMBER=12" becomes "CN=Ann,". Without it only parts followed by another part could
    // match.
    msCertNameText(context->pCertInfo->Subject, out, log);
    out.chopAtSubstr(" + SERIALNUMBER=", false);
    out.appendChar(',');
}

// "CN=" and the name then a comma, or the name in double quotes; the
// quoted form needs a comma after it only when commaAfterQuoted.
bool dnHasCommonName(const StringBuffer& dnWithComma, const char* commonName, bool commaAfterQuoted) {
    // The comma ends the name, so "Ann" is found in "CN=Ann, O=X," but not in "CN=Anna, O=X,". The
    // quoted form covers names that hold a comma themselves, such as CN="Acme, Inc", where the
    // closing quote already marks the end.
    StringBuffer plain, quoted;
    plain.append3("CN=", commonName, ",");
    quoted.append3("CN=\"", commonName, commaAfterQuoted ? "\"," : "\"");
    return dnWithComma.containsSubstring(plain.getString()) || dnWithComma.containsSubstring(quoted.getString());
}

// A hex text without spaces, "0" in front when its length is odd.
void evenHex(const char* text, StringBuffer& out) {
    // A null text gives an empty result. "1 2 3" becomes "123", which has three digits, and so
    // "0123": this restores a leading zero lost from the first byte.
    out.setString(text ? text : "");
    out.trim2();
    out.removeCharOccurances(' ');
    if (out.getSize() % 2) out.prepend("0");
}

}  // namespace

// Takes over the store handle, which the destructor closes.
CertificateStore::CertificateStore(HCERTSTORE store) : m_store(store) {}

// Takes over both handles. INVALID_HANDLE_VALUE stands for a store without a file, and a null
// location leaves m_location unset.
CertificateStore::CertificateStore(HCERTSTORE store, HANDLE file, const char* location, bool isMemory)
    : m_store(store), m_file(file), m_isMemoryStore(isMemory) {
    if (location) m_location.setString(location);
}

// The store is closed before the file it was opened from. The check flag only makes the close
// report contexts still in use, and that result is not looked at. Without the force flag,
// certificates found here and still held elsewhere stay valid until they are freed.
CertificateStore::~CertificateStore() {
    LogNull quiet;
    if (m_store) crypt32CertCloseStore(m_store, CERT_CLOSE_STORE_CHECK_FLAG, quiet);
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

// ---- opening ----

std::unique_ptr<CertificateStore> CertificateStore::openCertStore(bool localMachine, const wchar_t* storeName,
                                                                  bool readOnly, LogBase& log) {
    LogContextExitor ctx(log, "openCertStore");
    const DWORD flags = (localMachine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER) |
                        (readOnly ? CERT_STORE_READONLY_FLAG : 0);
    // The system provider takes the location from the flags and the store's name, such as L"MY",
    // as its parameter.
    HCERTSTORE store = crypt32CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, flags, storeName, log);
    if (!store) {
        lvLogLastWindowsError(log);
        return nullptr;
    }
    return std::unique_ptr<CertificateStore>(
        new CertificateStore(store, INVALID_HANDLE_VALUE, localMachine ? kLocalMachine : kCurrentUser, false));
}

// "MY" is the system name of the store Windows shows as Personal.
std::unique_ptr<CertificateStore> CertificateStore::openCurrentUserMy(bool readOnly, LogBase& log) {
    return openCertStore(false, L"MY", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openLocalMachineMy(bool readOnly, LogBase& log) {
    return openCertStore(true, L"MY", readOnly, log);
}

std::unique_ptr<CertificateStore> CertificateStore::createMemoryStore(LogBase& log) {
    // A memory store starts empty and is gone once closed, so what is added to it lasts no longer
    // than its handle and the contexts taken from it.
    HCERTSTORE store = crypt32CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr, log);
    if (!store) {
        lvLogLastWindowsError(log);
        return nullptr;
    }
    return std::unique_ptr<CertificateStore>(new CertificateStore(store, INVALID_HANDLE_VALUE, nullptr, true));
}

// Uses the key up: it is closed whether or not the store opens, so a caller must not use or close
// it afterwards.
std::unique_ptr<CertificateStore> CertificateStore::onRegistryKey(HKEY key, DWORD flags, bool localMachine,
                                                                  LogBase& log) {
    HCERTSTORE store = crypt32CertOpenStore(CERT_STORE_PROV_REG, 0, 0, flags, key, log);
    // The store keeps its own handle of the key.
    _lvRegistry::closeKey(key);
    if (!store) {
        lvLogLastWindowsError(log);
        return nullptr;
    }
    return std::unique_ptr<CertificateStore>(
        new CertificateStore(store, INVALID_HANDLE_VALUE, localMachine ? kLocalMachine : kCurrentUser, false));
}

std::unique_ptr<CertificateStore> CertificateStore::openRegistryStore(bool localMachine, const char* keyPath,
                                                                      bool readOnly, LogBase& log) {
    HKEY key =
        _lvRegistry::openKeyPath(localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, keyPath, readOnly, &log, false);
    // The registry helper created nothing, so a missing path simply gives null. Callers that want
    // it made go through createRegistryStore.
    if (!key) return nullptr;
    return onRegistryKey(key, readOnly ? CERT_STORE_READONLY_FLAG : 0, localMachine, log);
}

std::unique_ptr<CertificateStore> CertificateStore::createRegistryStore(bool localMachine, const char* keyPath,
                                                                        LogBase& log) {
    // An existing store is opened as it is; only when that fails are the missing key levels
    // created. Both ways ask for a writable key.
    if (auto existing = openRegistryStore(localMachine, keyPath, false, log)) return existing;
    HKEY key =
        _lvRegistry::openOrCreateKeyPath(localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, keyPath, false, &log);
    if (!key) return nullptr;
    return onRegistryKey(key, 0, localMachine, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openLumvekStore(bool readOnly, LogBase& log) {
    if (auto store = openRegistryStore(true, kLumvekStorePath, readOnly, log)) return store;
    // A read-only caller gets null for a store that does not exist, since making it would be a
    // write. A writing caller gets it created under the local machine root.
    return readOnly ? nullptr : createRegistryStore(true, kLumvekStorePath, log);
}

std::unique_ptr<CertificateStore> CertificateStore::openFile(XString& path, bool readOnly, bool create, LogBase& log) {
    const DWORD access = GENERIC_READ | (readOnly ? 0 : GENERIC_WRITE);
    // Others may read the file while the store is open, but cannot open it for writing.
    // OPEN_ALWAYS makes a missing file, while OPEN_EXISTING fails on one.
    HANDLE file = CreateFileW(path.getWideStr(), access, FILE_SHARE_READ, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        log.LogError("Failed to open certificate store file.");
        log.LogDataX("path", path);
        lvLogLastWindowsError(log);
        return nullptr;
    }
    // The create flag takes precedence over read-only; createFileStore, the caller that sets it,
    // passes readOnly as false.
    const DWORD flags = create ? CERT_STORE_CREATE_NEW_FLAG : (readOnly ? CERT_STORE_READONLY_FLAG : 0);
    HCERTSTORE store = crypt32CertOpenStore(CERT_STORE_PROV_FILE, kMsCertEncoding, 0, flags, file, log);
    if (!store) {
        // Logged before CloseHandle, which could replace the last error.
        lvLogLastWindowsError(log);
        CloseHandle(file);
        return nullptr;
    }
    std::unique_ptr<CertificateStore> opened(new CertificateStore(store, file, nullptr, false));
    // The path is what marks a file store: saveCertStore writes only when it is set.
    opened->m_filePath.setString(path.getUtf8());
    return opened;
}

std::unique_ptr<CertificateStore> CertificateStore::openFileStore(XString& path, bool readOnly, LogBase& log) {
    return openFile(path, readOnly, false, log);
}

std::unique_ptr<CertificateStore> CertificateStore::createFileStore(XString& path, LogBase& log) {
    return openFile(path, false, true, log);
}

// ---- walking ----

bool CertificateStore::requireStore(LogBase& log) const {
    // For callers that should report a missing store. The walks through findFirst, the count and
    // the listing check m_store themselves and come back empty without an error.
    if (m_store) return true;
    log.LogError(kNoStore);
    return false;
}

// Counts by walking the whole store, so the cost grows with its size. The last step frees the last
// context, so nothing is left to release.
int CertificateStore::numCertificates(LogBase& log) const {
    if (!m_store) return 0;
    int n = 0;
    for (PCCERT_CONTEXT c = crypt32CertEnumCertificatesInStore(m_store, nullptr, log); c;
         c = crypt32CertEnumCertificatesInStore(m_store, c, log))
        ++n;
    return n;
}

// Runs pred on each context in store order and stops at the first true. The context is only lent
// to pred: the next step frees it, so pred may copy texts out of it but must not keep it.
template <typename Pred>
std::unique_ptr<MsCertificate> CertificateStore::findFirst(Pred pred, LogBase& log) const {
    if (!m_store) return nullptr;
    for (PCCERT_CONTEXT c = crypt32CertEnumCertificatesInStore(m_store, nullptr, log); c;
         c = crypt32CertEnumCertificatesInStore(m_store, c, log)) {
        if (!pred(c)) continue;
        // The walk stops here: the enumerated context is taken over.
        std::unique_ptr<MsCertificate> cert(new MsCertificate());
        cert->initializeCert(c, false, log);
        return cert;
    }
    return nullptr;
}

std::unique_ptr<MsCertificate> CertificateStore::getNthCertificate(int index, LogBase& log) const {
    int at = 0;
    // The counter starts at 0 in each call and goes up with every certificate seen: index 2 passes
    // over two and takes the third. A negative index, or one past the end, matches nothing and
    // gives null.
    return findFirst([&](PCCERT_CONTEXT) { return at++ == index; }, log);
}

void CertificateStore::getAllCertificates(std::vector<std::unique_ptr<MsCertificate>>& out, LogBase& log) const {
    if (!m_store) return;
    for (PCCERT_CONTEXT c = crypt32CertEnumCertificatesInStore(m_store, nullptr, log); c;
         c = crypt32CertEnumCertificatesInStore(m_store, c, log)) {
        std::unique_ptr<MsCertificate> cert(new MsCertificate());
        // Duplicated, because the next step of the walk frees c while the list keeps its
        // certificate.
        cert->initializeCert(c, true, log);
        out.push_back(std::move(cert));
    }
}

void CertificateStore::logCertificates(LogBase& log) const {
    LogContextExitor ctx(log, "certificates");
    if (!m_store) return;
    StringBuffer dn, serial;
    for (PCCERT_CONTEXT c = crypt32CertEnumCertificatesInStore(m_store, nullptr, log); c;
         c = crypt32CertEnumCertificatesInStore(m_store, c, log)) {
        msCertNameText(c->pCertInfo->Subject, dn, log);
        msCertSerialHex(c, serial);
        log.LogDataSb("SubjectDN", dn);
        log.LogDataSb("SerialNum", serial);
    }
}

// ---- finding ----

std::unique_ptr<MsCertificate> CertificateStore::findBySerial(const char* serialHex, LogBase& log) const {
    StringBuffer serial;
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            // The whole serial must match apart from case. Unlike the searches that also take an
            // issuer, this one makes no allowance for a leading "00".
            msCertSerialHex(c, serial);
            return serial.equalsIgnoreCase(serialHex);
        },
        log);
}

std::unique_ptr<MsCertificate> CertificateStore::findCertBySerialAndIssuerDN(const char* serialHex,
                                                                             const char* issuerDN, LogBase& log) const {
    StringBuffer wantedSerial(serialHex), wantedIssuer(issuerDN), serial, issuer;
    // Only space around the wanted name is forgiven. Otherwise the whole text is compared,
    // ignoring case, so it needs the order, the spacing and the ", ST=" form that msCertNameText
    // produces.
    wantedIssuer.trim2();
    auto found = findFirst(
        [&](PCCERT_CONTEXT c) {
            msCertSerialHex(c, serial);
            // The serial is compared first, so the issuer's name is converted only for the few
            // certificates that share it.
            if (!msCertSerialMatches(serial, wantedSerial)) return false;
            msCertNameText(c->pCertInfo->Issuer, issuer, log);
            return issuer.equalsIgnoreCase(wantedIssuer);
        },
        log);
    if (found && log.m_verboseLogging) log.LogInfo("Found matching certificate.");
    return found;
}

std::unique_ptr<MsCertificate> CertificateStore::findCertBySerialAndIssuerCN(const char* serialHex,
                                                                             const char* issuerCN, LogBase& log) const {
    StringBuffer commonName(issuerCN);
    // A text holding "CN=" or "OU=" is taken as a full name rather than a common name, and must
    // then match the whole issuer.
    if (commonName.containsSubstring("CN=") || commonName.containsSubstring("OU="))
        return findCertBySerialAndIssuerDN(serialHex, issuerCN, log);
    StringBuffer wantedSerial(serialHex), serial, issuer;
    auto found = findFirst(
        [&](PCCERT_CONTEXT c) {
            msCertSerialHex(c, serial);
            if (!msCertSerialMatches(serial, wantedSerial)) return false;
            msCertNameText(c->pCertInfo->Issuer, issuer, log);
            // Lets a common name at the very end match as well: issuer "O=X, CN=Root" becomes
            // "O=X, CN=Root,", which contains "CN=Root,".
            issuer.appendChar(',');
            return dnHasCommonName(issuer, commonName.getString(), false);
        },
        log);
    if (found && log.m_verboseLogging) log.LogInfo("Found matching certificate.");
    return found;
}

std::unique_ptr<MsCertificate> CertificateStore::findCertBySha1Thumbprint(const char* thumbprint, LogBase& log) const {
    StringBuffer wanted, hex, dn;
    // Brings the wanted text into the form msCertThumbprintHex produces, 40 digits without spaces.
    // An empty or shorter text can equal no thumbprint, so the search then returns null.
    evenHex(thumbprint, wanted);
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            if (!msCertThumbprintHex(c, hex, log)) return false;
            if (log.m_verboseLogging) {
                msCertNameText(c->pCertInfo->Subject, dn, log);
                log.LogDataSb("subjectDN", dn);
                log.LogDataSb("thumbprint", hex);
            }
            return hex.equalsIgnoreCase(wanted);
        },
        log);
}

std::unique_ptr<MsCertificate> CertificateStore::msFindCertByHash(const DataBuffer& hash, LogBase& log) const {
    DWORD findType = 0;
    // The length alone tells the kind of hash; any other size is refused before the store is
    // touched.
    if (hash.getSize() == 16)
        findType = CERT_FIND_MD5_HASH;
    else if (hash.getSize() == 20)
        findType = CERT_FIND_SHA1_HASH;
    if (!findType) {
        log.LogError("Hash must be 16 bytes (md5) or 20 bytes (sha1)");
        return nullptr;
    }
    if (!requireStore(log)) return nullptr;
    CRYPT_HASH_BLOB blob = {hash.getSize(), const_cast<BYTE*>(hash.getData2())};
    // Windows searches by its own hash property, so no walk is needed here. The context it returns
    // belongs to the caller and is handed to the new object without a duplicate.
    PCCERT_CONTEXT c = crypt32CertFindCertificateInStore(m_store, kMsCertEncoding, 0, findType, &blob, nullptr, log);
    if (!c) return nullptr;
    std::unique_ptr<MsCertificate> cert(new MsCertificate());
    cert->initializeCert(c, false, log);
    return cert;
}

std::unique_ptr<MsCertificate> CertificateStore::findSameCertificate(const DataBuffer& der, LogBase& log) const {
    LogNull quiet(log);
    // A temporary context lets Windows work out the thumbprint of the given bytes. The hex text is
    // turned back into 20 bytes below, which makes msFindCertByHash search by SHA-1. Bytes that
    // are no certificate give null.
    auto wanted = MsCertificate::createFromDer(der.getData2(), der.getSize(), quiet);
    StringBuffer hex;
    if (!wanted || !msCertThumbprintHex(wanted->context(), hex, quiet)) return nullptr;
    DataBuffer thumbprint, found;
    thumbprint.appendEncoded(hex.getString(), "hex");
    auto hit = msFindCertByHash(thumbprint, log);
    // The hash names it; the bytes must be it.
    if (hit && !(hit->getCertDer(found, quiet) && found.equals(der))) hit.reset();
    return hit;
}

std::unique_ptr<MsCertificate> CertificateStore::msFindIssuer(const MsCertificate& subject, LogBase& log) const {
    if (!requireStore(log) || !subject.context()) return nullptr;
    // Looks for a certificate whose subject is the issuer named in the given one; no signature is
    // checked. A self-signed certificate held in this store can therefore come back as its own
    // issuer.
    PCCERT_CONTEXT c = crypt32CertFindCertificateInStore(m_store, kMsCertEncoding, 0, CERT_FIND_ISSUER_OF,
                                                         subject.context(), nullptr, log);
    if (!c) return nullptr;
    std::unique_ptr<MsCertificate> cert(new MsCertificate());
    cert->initializeCert(c, false, log);
    return cert;
}

std::unique_ptr<MsCertificate> CertificateStore::findByKeyContainerName(const char* containerName, LogBase& log) const {
    StringBuffer name;
    LogNull quiet(log);
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            // Works on the lent context directly, so no object is made for certificates that do
            // not match. A certificate without a container name is passed over, and the names must
            // be equal to the letter.
            return MsCertificate::keyContainerNameOf(c, name, quiet) && name.equals(containerName);
        },
        log);
}

std::unique_ptr<MsCertificate> CertificateStore::findCertBySubjectKeyId(const char* keyIdBase64, bool preferRoot,
                                                                        LogBase& log) const {
    if (!requireStore(log)) return nullptr;
    DataBuffer wanted, ski, aki;
    wanted.appendEncoded(keyIdBase64, "base64");
    // Text that decodes to nothing would be no search at all, so it ends here.
    if (wanted.getSize() == 0) return nullptr;
    std::unique_ptr<MsCertificate> firstMatch;
    for (PCCERT_CONTEXT c = crypt32CertEnumCertificatesInStore(m_store, nullptr, log); c;
         c = crypt32CertEnumCertificatesInStore(m_store, c, log)) {
        if (!msCertSubjectKeyId(c, ski, log) || !ski.equals(wanted)) continue;
        // Judged by key identifiers: the authority's key id equals the subject's own. A root
        // without an authority key identifier does not count as self-signed here.
        const bool selfSigned = msCertAuthorityKeyId(c, aki, log) && aki.equals(ski);
        // Without preferRoot the first match wins. With it the walk goes on for a self-signed
        // match, and the first other match is kept as the fallback. If the matches are A (issued
        // by another) and then B (self-signed), preferRoot returns B; without B it returns A.
        if (!preferRoot || selfSigned) {
            std::unique_ptr<MsCertificate> cert(new MsCertificate());
            cert->initializeCert(c, false, log);
            return cert;
        }
        if (!firstMatch) {
            // The walk goes on: a duplicate keeps this one.
            firstMatch.reset(new MsCertificate());
            firstMatch->initializeCert(c, true, log);
        }
    }
    return firstMatch;
}

std::unique_ptr<MsCertificate> CertificateStore::findCertByCnAndKeyId(const char* commonName, const DataBuffer& keyId,
                                                                      bool allowSelfIssued, LogBase& log) const {
    StringBuffer subject, issuer;
    DataBuffer ski;
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            msCertNameText(c->pCertInfo->Subject, subject, log);
            subject.appendChar(',');
            // The quoted form needs its comma here, which is always there because one was just
            // appended to the subject.
            if (!dnHasCommonName(subject, commonName, true)) return false;
            if (!allowSelfIssued) {
                msCertNameText(c->pCertInfo->Issuer, issuer, log);
                issuer.appendChar(',');
                // Self-issued means that both name texts are equal, whatever keys are involved.
                // Both carry the added comma, so the comparison is even.
                if (issuer.equals(subject)) {
                    if (log.m_verboseLogging) log.LogInfo("Skipping because cert is self-issued.");
                    return false;
                }
            }
            // A certificate without a subject key identifier is skipped even when its name fits.
            if (msCertSubjectKeyId(c, ski, log) && ski.equals(keyId)) return true;
            if (log.m_verboseLogging) log.LogInfo("Skipping because subject key identifier does not match.");
            return false;
        },
        log);
}

std::unique_ptr<MsCertificate> CertificateStore::findCertByRfc822Name(const char* email, bool wantExpired,
                                                                      bool secureEmailOnly, LogBase& log) const {
    StringBuffer name;
    MsCertUsages usages;
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            // wantExpired picks one of two separate groups, never both, so covering the whole
            // store takes two calls. Certificates that are not valid yet belong to the expired
            // group.
            if (msCertIsExpired(c) != wantExpired) return false;
            // msCertRfc822Name gives only the first e-mail name, so later ones in the same
            // certificate are not compared.
            if (!msCertRfc822Name(c, name, log)) return false;
            name.trim2();
            if (!name.equalsIgnoreCase(email)) return false;
            if (!secureEmailOnly) return true;
            // Read last, since decoding the usages is needed only for a certificate whose address
            // already fits.
            msCertReadUsages(c, usages, log);
            return usages.allowsSecureEmail();
        },
        log);
}

std::unique_ptr<MsCertificate> CertificateStore::findBySubjectPartWithFilters(const char* part, const char* value,
                                                                              bool wantExpired, bool secureEmailOnly,
                                                                              LogBase& log) const {
    // A null part means the common name, while a null value finds nothing.
    if (!part) part = "CN";
    if (!value) return nullptr;
    // "DN" is no attribute but the whole subject, so its value is searched for as it stands,
    // without "DN=" or a comma; a piece of the subject is enough to match. E-mail parts are
    // compared without regard to case, all others by case.
    const bool isDn = !strcmp(part, "DN");
    const bool noCase = !strcmp(part, "E");
    StringBuffer needle1, needle2, subject;
    if (isDn) {
        needle1.append(value);
    } else {
        // For part "O" and value "Acme" the two texts are O=Acme, and O="Acme", with the comma
        // included. The comma keeps "Acme" from matching "O=Acme Ltd,", and searchableSubject
        // makes sure the last part has one too.
        needle1.append3(part, "=", value);
        needle1.appendChar(',');
    }
    needle2.append3(part, "=\"", value);
    needle2.append("\",");
    MsCertUsages usages;
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            // The date check comes before the name and usage work because it is the cheapest.
            if (msCertIsExpired(c) != wantExpired) return false;
            searchableSubject(c, subject, log);
            const bool contains = noCase ? subject.containsSubstringNoCase(needle1.getString()) ||
                                               subject.containsSubstringNoCase(needle2.getString())
                                         : subject.containsSubstring(needle1.getString()) ||
                                               subject.containsSubstring(needle2.getString());
            if (!contains) return false;
            if (secureEmailOnly) {
                msCertReadUsages(c, usages, log);
                if (!usages.allowsSecureEmail()) {
                    if (log.m_verboseLogging) log.LogInfo("Skipping because cert is not for secure email...");
                    return false;
                }
            }
            return true;
        },
        log);
}

std::unique_ptr<MsCertificate> CertificateStore::findBySubjectPart(const char* part, const char* value,
                                                                   LogBase& log) const {
    // A certificate valid now wins over an expired one, wherever the two stand in the store.
    if (auto cert = findBySubjectPartWithFilters(part, value, false, false, log)) return cert;
    return findBySubjectPartWithFilters(part, value, true, false, log);
}

std::unique_ptr<MsCertificate> CertificateStore::findByCommonName(const char* commonName, LogBase& log) const {
    {
        // The inner block closes this log context before the second pass opens its own, so the two
        // passes do not nest in the log.
        LogContextExitor ctx(log, "NonExpiredCerts");
        if (auto cert = findBySubjectPartWithFilters("CN", commonName, false, false, log)) return cert;
    }
    LogContextExitor ctx(log, "ExpiredCerts");
    return findBySubjectPartWithFilters("CN", commonName, true, false, log);
}

std::unique_ptr<MsCertificate> CertificateStore::findByOrganization(const char* name, LogBase& log) const {
    return findBySubjectPart("O", name, log);
}

std::unique_ptr<MsCertificate> CertificateStore::findByEmail(const char* address, LogBase& log) const {
    // Within each pass the subject's E part is tried before the alternative name. Both are tried
    // on valid certificates first, so a valid match by alternative name beats an expired match by
    // subject.
    for (bool expired : {false, true}) {
        if (auto cert = findBySubjectPartWithFilters("E", address, expired, false, log)) return cert;
        if (auto cert = findCertByRfc822Name(address, expired, false, log)) return cert;
    }
    return nullptr;
}

std::unique_ptr<MsCertificate> CertificateStore::findCertForSecureEmail(const char* address, LogBase& log) const {
    // Usage ranks above dates: first valid and then expired certificates that allow secure e-mail,
    // and only after those the ones that do not. An expired certificate for secure e-mail thus
    // comes before a valid one without that usage. A full miss costs eight walks of the store.
    for (bool secureOnly : {true, false}) {
        for (bool expired : {false, true}) {
            if (auto cert = findBySubjectPartWithFilters("E", address, expired, secureOnly, log)) return cert;
            if (auto cert = findCertByRfc822Name(address, expired, secureOnly, log)) return cert;
        }
    }
    return nullptr;
}

std::unique_ptr<MsCertificate> CertificateStore::findBySubject(const char* text, LogBase& log) const {
    // The kind of match ranks above the dates for these three, each of which tries valid and then
    // expired certificates itself. An expired match by common name therefore beats a valid one by
    // e-mail.
    if (auto cert = findByCommonName(text, log)) return cert;
    if (auto cert = findByEmail(text, log)) return cert;
    if (auto cert = findByOrganization(text, log)) return cert;
    // For the remaining parts the order turns round: all four are tried on valid certificates
    // before any is tried on expired ones.
    for (bool expired : {false, true}) {
        for (const char* part : {"OU", "L", "ST", "C"}) {
            if (auto cert = findBySubjectPartWithFilters(part, text, expired, false, log)) return cert;
        }
    }
    return nullptr;
}

namespace {

// Whether the certificate has a usage the lower-case keyword text names.
bool hasNamedUsage(const MsCertUsages& u, const StringBuffer& words) {
    // The table pairs what the certificate has with its keyword. A certificate without an extended
    // key usage matches none of the last five, although allowsSecureEmail accepts it for e-mail.
    struct Usage {
        bool has;
        const char* word;
    } const usages[] = {
        {u.keyCertSign, "certificatesigning"},
        {u.digitalSignature, "digitalsignature"},
        {u.nonRepudiation, "nonrepudiation"},
        {u.keyEncipherment, "keyencipherment"},
        {u.dataEncipherment, "dataencipherment"},
        {u.cRLSign, "crlsigning"},
        {u.hasExtKeyUsage && u.emailProtection, "secureemail"},
        {u.hasExtKeyUsage && u.serverAuth, "serverauthentication"},
        {u.hasExtKeyUsage && u.clientAuth, "clientauthentication"},
        {u.hasExtKeyUsage && u.codeSigning, "codesigning"},
        {u.hasExtKeyUsage && u.timeStamping, "timestamping"},
    };
    // One shared usage is enough: "codesigning,timestamping" accepts a certificate that has
    // either. Keywords are looked for as unbroken words, so "code signing" with a space names
    // nothing.
    for (const Usage& usage : usages)
        if (usage.has && words.containsSubstring(usage.word)) return true;
    return false;
}

}  // namespace

// Walks the store and offers each certificate to make, which takes ownership and returns a
// Certificate to accept it or null to pass. What make declines it must also release.
template <typename Make>
Certificate* CertificateStore::findLibraryCert(Make make, LogBase& log) const {
    if (!requireStore(log)) return nullptr;
    for (PCCERT_CONTEXT c = crypt32CertEnumCertificatesInStore(m_store, nullptr, log); c;
         c = crypt32CertEnumCertificatesInStore(m_store, c, log)) {
        std::unique_ptr<MsCertificate> ms(new MsCertificate());
        // The walk goes on past a certificate that does not match.
        ms->initializeCert(c, true, log);
        Certificate* cert = make(std::move(ms));
        if (!cert) continue;
        // The walk ends early, so no further step will free this context. The accepted certificate
        // holds its own duplicate.
        crypt32CertFreeCertificateContext(c, log);
        return cert;
    }
    return nullptr;
}

Certificate* CertificateStore::findCertForIntendedUsage(const char* keywords, LogBase& log) const {
    LogContextExitor ctx(log, "findCertForIntendedUsage");
    StringBuffer words(keywords ? keywords : "");
    log.LogDataSb("usageKeywords", words);
    // The table in hasNamedUsage is in lower case, so the caller's spelling may use either.
    words.toLowerCase();
    Certificate* found = findLibraryCert(
        [&](std::unique_ptr<MsCertificate> ms) -> Certificate* {
            // Tested on the Windows copy first, so a library certificate is built only for a
            // match. The true passed below leaves the private key where it is.
            if (!hasNamedUsage(ms->usages(), words)) return nullptr;
            return createFromMsCert(std::move(ms), true, log);
        },
        log);
    if (!found) log.LogError("No certs with the desired intended usage found.");
    return found;
}

Certificate* CertificateStore::findCertByPolicyOid(const char* oid, LogBase& log) const {
    LogContextExitor ctx(log, "findCertByPolicyOid");
    StringBuffer needle(oid ? oid : "");
    needle.trim2();
    log.LogDataSb("policyOid", needle);
    needle.prepend("<oid>");
    needle.append("</oid>");
    LogNull quiet(log);
    StringBuffer xml;
    Certificate* found = findLibraryCert(
        [&](std::unique_ptr<MsCertificate> ms) -> Certificate* {
            Certificate* cert = createFromMsCert(std::move(ms), true, quiet);
            if (!cert) return nullptr;
            xml.clear();
            if (cert->getX509()->getExtensionAsnXmlByOid("2.5.29.32", xml, quiet) &&
                xml.containsSubstring(needle.getString()))
                return cert;
            // Gives back the reference createFromMsCert handed over; the Windows copy goes with
            // the certificate.
            cert->decRefCount();
            return nullptr;
        },
        log);
    if (!found) log.LogError("No certs with the desired policy OID found.");
    return found;
}

std::unique_ptr<MsCertificate> CertificateStore::getNthEmailCert(int index, int& counter, LogBase& log) const {
    if (!requireStore(log)) return nullptr;
    StringBuffer dn, rfc822;
    MsCertUsages usages;
    return findFirst(
        [&](PCCERT_CONTEXT c) {
            msCertNameText(c->pCertInfo->Subject, dn, log);
            // "E=" counts at the start or after a space, so the tail of a longer attribute name is
            // not taken for it. Without one, an e-mail name holding "@" in the alternative name
            // will do.
            const bool hasAddress = dn.containsSubstring(" E=") || dn.beginsWith("E=") ||
                                    (msCertRfc822Name(c, rfc822, log) && rfc822.containsChar('@'));
            if (!hasAddress) return false;
            msCertReadUsages(c, usages, log);
            if (!usages.allowsSecureEmail()) return false;
            // The counter belongs to the caller and goes on from the value passed in, so numbering
            // can run across several stores. With index 2 and counter 0, a store with one suitable
            // certificate returns null and leaves 1; the next store's second suitable one is then
            // the hit. On a hit the counter stays equal to index.
            if (counter == index) return true;
            ++counter;
            return false;
        },
        log);
}

// ---- changing ----

bool CertificateStore::addCertificateToMsStore(const MsCertificate& cert, DWORD dispositionWithoutKey,
                                               DWORD dispositionWithKey, bool existingIsSuccess, LogBase& log) {
    LogContextExitor ctx(log, "addCertificateToMsStore");
    if (!requireStore(log) || !cert.context()) return false;
    DWORD disposition = dispositionWithoutKey;
    // getKeyProviderInfo cannot be called on a const object, and the result is read back through
    // keyInfo.
    MsCertificate& keyed = const_cast<MsCertificate&>(cert);
    LogNull quiet(log);
    if (keyed.getKeyProviderInfo(quiet)) {
        LogContextExitor info(log, "msPrivateKeyInfo");
        const MsCertKeyInfo& k = keyed.keyInfo();
        log.LogDataSb("keyName", k.containerName);
        log.LogDataSb("storageProvider", k.providerName);
        if (k.providerType == PROV_RSA_FULL)
            log.LogData("providerType", "PROV_RSA_FULL");
        else
            log.LogDataUint32("providerType", k.providerType);
        log.LogDataBool("machineKeyset", k.machineKeyset);
        log.LogDataBool("keyExchange", k.keyExchange);
        log.LogDataBool("silent", k.silent);
        // A certificate with key information may need another rule for an existing entry than one
        // without, so the caller gives both.
        disposition = dispositionWithKey;
    }
    PCCERT_CONTEXT added = nullptr;
    if (crypt32CertAddCertificateContextToStore(m_store, cert.context(), disposition, &added, log)) {
        // Windows hands back a context of the stored copy, which nobody here needs and which would
        // otherwise stay open.
        if (added) crypt32CertFreeCertificateContext(added, log);
        return true;
    }
    // Read at once, before any logging can change it.
    const DWORD err = GetLastError();
    if (err == static_cast<DWORD>(CRYPT_E_EXISTS)) {
        log.LogInfo("The certificate already exists in the certificate store.");
        // With existingIsSuccess false, the existing certificate is reported as a failure below,
        // with the system's reason.
        if (existingIsSuccess) return true;
    }
    log.LogError("CertAddCertificateContextToStore failed.");
    lvLogWindowsError(err, log);
    return false;
}

bool CertificateStore::removeCertificate(const MsCertificate& cert, LogBase& log) {
    if (!m_store || !cert.context()) {
        log.LogError("removeCertificate internal error");
        return false;
    }
    // Deleting frees the context it is given: a duplicate keeps the caller's.
    PCCERT_CONTEXT copy = crypt32CertDuplicateCertificateContext(cert.context(), log);
    if (!crypt32CertDeleteCertificateFromStore(copy, log)) {
        lvLogLastWindowsError(log);
        log.LogError("Failed to delete certificate from certificate store.");
        return false;
    }
    // A file store is written out right away, so the result is true only if the save worked too.
    // Adding does not do this; there the caller saves.
    return saveCertStore(log);
}

bool CertificateStore::saveCertStore(LogBase& log) {
    LogContextExitor ctx(log, "saveCertStore");
    // Only openFile sets a path. The other kinds have no file to write, so for them this succeeds
    // without doing anything.
    if (m_filePath.getSize() == 0) return true;
    if (m_file == INVALID_HANDLE_VALUE) {
        log.LogError("Cannot save certificate store, no file is open.");
        return false;
    }
    // The save writes from the current file position, so the file must be rewound or the new store
    // would land behind whatever was read or written before.
    SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    if (!crypt32CertSaveStore(m_store, kMsCertEncoding, CERT_STORE_SAVE_AS_STORE, CERT_STORE_SAVE_TO_FILE, m_file, 0,
                              log)) {
        const DWORD err = GetLastError();
        char reason[256] = {0};
        // Inserts are ignored because no arguments are passed for them. One byte less than the
        // buffer is offered, so the zeroed last byte always ends the text, and a failed call
        // leaves it empty.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, reason,
                       sizeof reason - 1, nullptr);
        StringBuffer text("(savingCertStore) ");
        text.append(reason);
        // System messages end in a line break, which is trimmed for the log.
        text.trim2();
        log.LogError(text.getString());
        lvLogWindowsError(err, log);
        return false;
    }
    // A shorter store than the file held must not keep the old tail.
    SetEndOfFile(m_file);
    return true;
}
