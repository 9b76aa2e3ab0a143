// The certificates kept on the card: the kxcNN / kscNN files of the mscp
// directory, found through the container map.
#include <set>
#include <string>

#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "json/ClsJsonObject.h"
#include "util/ClsStringTable.h"
#include "keys/PublicKey.h"
#include "windows/smartcard/ClsScMinidriver.h"
#include "windows/smartcard/ScMinidriverKeySession.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/LumvekX509.h"

namespace {

// The part names of ListCerts and FindCert.
enum class Part { SubjectDnTags, SubjectDn, SerialIssuer, Serial, Thumbprint, PolicyOid, SubjectPart, Cn };

// The tests look for substrings, so their order matters: "subjectdn_withtags" also holds
// "subjectdn", and a name with both "serial" and "issuercn" must end as SerialIssuer, not Serial.
// Only the short subject names need a full match, and subjectPart is written for those alone. A
// name that fits nothing gives Cn.
Part partOf(const char* text, StringBuffer& subjectPart) {
    StringBuffer p(text ? text : "");
    p.trim2();
    p.toLowerCase();
    if (p.containsSubstring("subjectdn_withtags")) return Part::SubjectDnTags;
    if (p.containsSubstring("subjectdn")) return Part::SubjectDn;
    if (p.containsSubstring("issuercn")) return Part::SerialIssuer;
    if (p.containsSubstring("serial")) return Part::Serial;
    if (p.containsSubstring("thumbprint")) return Part::Thumbprint;
    if (p.containsSubstring("policyoid")) return Part::PolicyOid;
    for (const char* name : {"o", "c", "l", "ou", "s", "st", "e"}) {
        if (p.equals(name)) {
            subjectPart.setString(p);
            subjectPart.toUpperCase();
            return Part::SubjectPart;
        }
    }
    return Part::Cn;
}

// Returns false both when a getter fails and when the part is empty, so true comes with text in
// out. PolicyOid has no case here and would yield the subject CN; certMatches handles it before
// calling, and ListCerts maps it to Cn.
bool certText(Certificate* cert, Part part, const StringBuffer& subjectPart, XString& out, LogBase& log) {
    out.clear();
    switch (part) {
        case Part::SubjectDnTags: return cert->getSubjectDN(out, log) && !out.isEmpty();
        case Part::SubjectDn: return cert->getSubjectDN_noTags(out, log) && !out.isEmpty();
        case Part::SerialIssuer: {
            XString cn;
            // Both halves are needed: serial 0A1B from issuer "Test CA" gives "0A1B:Test CA". If
            // the issuer CN is missing the result is false, though out still holds the serial.
            if (!cert->getSerialNumber(out, log) || out.isEmpty() || !cert->getIssuerPart("CN", cn, log) ||
                cn.isEmpty())
                return false;
            out.appendUtf8(":");
            out.appendX(cn);
            return true;
        }
        case Part::Serial: return cert->getSerialNumber(out, log) && !out.isEmpty();
        case Part::Thumbprint: {
            DataBuffer der, digest;
            if (LumvekX509* x = cert->getX509()) x->getCertDer(der);
            if (der.empty() || !_lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kSha1, digest)) return false;
            StringBuffer hex;
            digest.toHexString(hex);
            out.setFromUtf8(hex.getString());
            return true;
        }
        case Part::SubjectPart: return cert->getSubjectPart(subjectPart.getString(), out, log) && !out.isEmpty();
        default: return cert->getSubjectPart("CN", out, log) && !out.isEmpty();
    }
}

}  // namespace

// ---- The certificate cache ----

bool ClsScMinidriver::cacheCertFile(const char* fileName, const DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "cacheCertFile");
    if (!fileName || der.empty()) return false;
    std::unique_ptr<CertificateHolder> holder(
        CertificateHolder::createFromDer(der.getData2(), der.getSize(), nullptr, log));
    // The DER is parsed before the map is touched, so bytes that are not a certificate leave the
    // cache as it was.
    if (!holder || !holder->getCertPtr(log)) return false;
    // Storing under a name already present destroys the former holder, so a pointer got earlier
    // from cardCertificate for that name must not be kept across this call.
    m_certCache[fileName] = std::move(holder);
    return true;
}

// Looks in the cache first; on a miss the mscp file is read, decoded to DER and cached. The
// pointer belongs to the cache, so what goes to a caller outside is a copy made by handOut. A
// failed read is not remembered: the next request for that name goes to the card again.
Certificate* ClsScMinidriver::cardCertificate(const char* fileName, LogBase& log) {
    auto it = m_certCache.find(fileName);
    if (it == m_certCache.end()) {
        LogContextExitor ctx(log, "getCertFileUncompressed");
        DataBuffer file, der;
        DWORD error = 0;
        if (!cardReadFile("mscp", fileName, error, file, log) || !cardfiles::decodeCertFile(file, der, log)) {
            log.LogError("Failed to get the uncompressed cert file.");
            return nullptr;
        }
        if (!cacheCertFile(fileName, der, log)) {
            log.LogError("Failed to cache the cert file.");
            return nullptr;
        }
        it = m_certCache.find(fileName);
    }
    Certificate* cert = it->second->getCertPtr(log);
    if (!cert) log.LogError("Unable to get cert ptr.");
    return cert;
}

// Builds a separate certificate from the DER and, when the container's keys can be read, ties it
// to the card key through a new key session. Failing to read the keys or to create the session is
// no error: the certificate is still handed out, without that link.
bool ClsScMinidriver::handOut(Certificate* cert, unsigned index, bool keyExchange, ClsCert& out, LogBase& log) {
    DataBuffer der;
    if (LumvekX509* x = cert ? cert->getX509() : nullptr) x->getCertDer(der);
    // A copy of its own: the cached certificate never holds the link back
    // to this component.
    Certificate* copy =
        der.empty() ? nullptr : Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log);
    if (!copy) return false;
    // This reference keeps the copy alive through linking and injectCert; decRefCount below gives
    // it back whether or not the injection worked.
    copy->incRefCount();
    _lvPublicKey sigKey, kexKey;
    if (getContainerKeys(static_cast<int>(index), sigKey, kexKey, log)) {
        // The kind asked for wins if it has a key, otherwise the other one is taken: with
        // keyExchange set and only a signature key present, the signature key is used. scSignData
        // falls back the same way, so the type and size given to the link fit the key that will
        // sign.
        const _lvPublicKey& key = (keyExchange && !kexKey.isEmpty()) || sigKey.isEmpty() ? kexKey : sigKey;
        const int keyType = key.isRsa() ? TokenKeySession::kKeyRsa : key.isEcc() ? TokenKeySession::kKeyEc : 0;
        // Bits round up to whole bytes, and an ECC signature is two such numbers: RSA 2048 gives
        // 256, P-256 gives 32 and then 64, P-521 gives 66 and then 132.
        const int bytes = (key.getBitLength() + 7) / 8;
        if (ScMinidriverKeySession* session =
                ScMinidriverKeySession::create(*this, static_cast<int>(index), keyExchange))
            copy->linkToPkcs11Session(session, keyType, keyType == TokenKeySession::kKeyEc ? 2 * bytes : bytes,
                                      index + 1, log);
    }
    const bool ok = out.injectCert(copy, log);
    copy->decRefCount();
    return ok;
}

// ---- Listing ----

bool ClsScMinidriver::GetCspContainerMap(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCspContainerMap");
    logCard(m_log);
    json.clear(m_log);
    const bool ok = cmap(m_log);
    if (ok) {
        cardfiles::ContainerMap map;
        map.parse(m_cmap.getData2(), m_cmap.getSize());
        m_log.LogDataLong("numContainerMapRecords", static_cast<int32_t>(map.count()));
        // i numbers the JSON entries without gaps, while r is the container's place in the map:
        // with records 0 and 2 valid and 1 not, containers[1] gets index 2. Methods that take a
        // container index want r, so the index member counts, not the array position.
        int i = 0;
        for (unsigned r = 0; r < map.count(); ++r) {
            const cardfiles::ContainerRecord& rec = map.at(r);
            if (!rec.valid()) continue;
            json.put_I(i++);
            StringBuffer guid;
            rec.guidText(guid);
            json.updateInt("containers[i].index", static_cast<int>(r), m_log);
            json.updateString("containers[i].guid", guid.getString(), m_log);
            json.updateBool("containers[i].default", rec.isDefault(), m_log);
            json.updateInt("containers[i].sigKeySizeBits", rec.sigKeySizeBits, m_log);
            json.updateInt("containers[i].kexKeySizeBits", rec.kexKeySizeBits, m_log);
            for (bool kex : {true, false}) {
                LogContextExitor add(m_log, "addCertToCspContainerMap");
                StringBuffer name;
                cardfiles::certFileName(kex, r, name);
                Certificate* cert = cardCertificate(name.getString(), m_log);
                if (!cert) continue;
                const char* base = kex ? "containers[i].kexCert." : "containers[i].sigCert.";
                XString v;
                auto put = [&](const char* member) {
                    StringBuffer path(base);
                    path.append(member);
                    json.updateString(path.getString(), v.getUtf8(), m_log);
                };
                if (cert->getSerialNumber(v, m_log) && !v.isEmpty()) put("serialNum");
                if (cert->getIssuerPart("CN", v, m_log) && !v.isEmpty()) put("issuerCN");
                if (cert->getSubjectPart("CN", v, m_log) && !v.isEmpty()) put("subjectCN");
            }
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::ListCerts(XString& certPart, ClsStringTable& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ListCerts");
    logCard(m_log);
    out.Clear();
    bool ok = true;
    // Calls readCmapFile itself instead of cmap because it needs the error code: a missing
    // cmapfile gives an empty table and success, while another read error fails the call.
    if (m_cmap.empty()) {
        DWORD error = 0;
        // A card without a container map holds no certificates.
        if (!readCmapFile(error, m_log)) ok = error == md::kFileNotFound;
    }
    if (ok && !m_cmap.empty()) {
        cardfiles::ContainerMap map;
        map.parse(m_cmap.getData2(), m_cmap.getSize());
        m_log.LogDataLong("numContainerMapRecords", static_cast<int32_t>(map.count()));
        StringBuffer subjectPart;
        const Part part = partOf(certPart.getUtf8(), subjectPart);
        // Rows come in container order, key exchange before signature. A certificate that cannot
        // be read or lacks the part adds no row, so a row number does not give the container
        // index.
        for (unsigned r = 0; r < map.count(); ++r) {
            if (!map.at(r).valid()) continue;
            for (bool kex : {true, false}) {
                LogContextExitor add(m_log, "addCertToStringTable");
                StringBuffer name;
                cardfiles::certFileName(kex, r, name);
                Certificate* cert = cardCertificate(name.getString(), m_log);
                if (!cert) continue;
                XString text;
                // Thumbprint and policy lists name the subject CN.
                const Part shown =
                    part == Part::Thumbprint || part == Part::PolicyOid || part == Part::SubjectPart ? Part::Cn : part;
                if (!certText(cert, shown, subjectPart, text, m_log)) {
                    m_log.LogInfo("Cert has no such part.");
                    continue;
                }
                m_log.LogDataX("appending", text);
                out.appendUtf8(text.getUtf8(), m_log);
            }
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Finding ----

bool ClsScMinidriver::getCert(int index, const char* keySpec, ClsCert& cert, LogBase& log) {
    LogContextExitor ctx(log, "getCert");
    if (!cmap(log)) return false;
    cardfiles::ContainerMap map;
    map.parse(m_cmap.getData2(), m_cmap.getSize());
    StringBuffer spec(keySpec ? keySpec : "");
    spec.trim2();
    spec.toLowerCase();
    // Only "kex" or "sig" as the whole text, after trimming and lower-casing, restricts the
    // search; other text means either kind.
    const bool kexOnly = spec.equals("kex"), sigOnly = spec.equals("sig");
    log.LogDataLong("keyContainerIndex", index);
    log.LogDataSb("keySpec", spec);
    log.LogDataLong("numCmapFileRecords", static_cast<int32_t>(map.count()));
    auto tryFile = [&](unsigned r, bool kex) -> Certificate* {
        StringBuffer name;
        cardfiles::certFileName(kex, r, name);
        return cardCertificate(name.getString(), log);
    };
    // A negative index asks for the first container, from 0 up, that is valid, has keys and yields
    // a certificate. One whose certificate cannot be read is passed over and does not end the
    // search.
    if (index < 0) {
        for (unsigned r = 0; r < map.count(); ++r) {
            const cardfiles::ContainerRecord& rec = map.at(r);
            if (!rec.valid() || !rec.hasKeys()) continue;
            Certificate* c = nullptr;
            bool kex = false;
            if (kexOnly) {
                // kex is set inside the call because handOut must know which of the two files the
                // certificate came from; that decides which key the session asks for.
                if (rec.kexKeySizeBits) c = tryFile(r, kex = true);
            } else if (sigOnly) {
                if (rec.sigKeySizeBits) c = tryFile(r, kex = false);
            } else {
                // The signature certificate is preferred here, while findCert and ListCerts look
                // at the key exchange file first, so the two searches can pick different
                // certificates of one container.
                c = tryFile(r, kex = false);
                if (!c) c = tryFile(r, kex = true);
            }
            if (c) return handOut(c, r, kex, cert, log);
        }
        log.LogError("No key container with certificate found.");
        return false;
    }
    // Negative values have returned above, so the cast cannot turn one into a large index. With 3
    // records, 0 to 2 pass and 3 is refused before map.at is reached.
    if (static_cast<unsigned>(index) >= map.count()) {
        log.LogError("keyContainerIndex out of range");
        log.LogDataLong("keyContainerIndex", index);
        log.LogDataLong("numKeyContainers", static_cast<int32_t>(map.count()));
        return false;
    }
    const cardfiles::ContainerRecord& rec = map.at(static_cast<unsigned>(index));
    if (!rec.valid()) {
        log.LogError("cmapfile flag indicates this is not a valid container.");
        return false;
    }
    if (!rec.hasKeys()) {
        log.LogError("No keys in the specified key container.");
        return false;
    }
    const unsigned r = static_cast<unsigned>(index);
    Certificate* c = nullptr;
    bool kex = kexOnly;
    if (kexOnly || sigOnly) {
        if (kexOnly ? !rec.kexKeySizeBits : !rec.sigKeySizeBits) {
            log.LogError(kexOnly ? "No key-exchange key in this container." : "No signature key in this container.");
            return false;
        }
        // An explicit kind has no fallback: if its file cannot be read the call fails, even when
        // the other kind has a certificate.
        c = tryFile(r, kexOnly);
        if (!c) {
            StringBuffer name;
            cardfiles::certFileName(kexOnly, r, name);
            log.LogError(kexOnly ? "unable to read the kxc certificate file"
                                 : "unable to read the ksc certificate file");
            log.LogDataSb("certFilename", name);
            return false;
        }
    } else {
        c = tryFile(r, false);
        if (!c) c = tryFile(r, kex = true);
        if (!c) {
            log.LogError("No certificates at this container index.");
            return false;
        }
    }
    return handOut(c, r, kex, cert, log);
}

bool ClsScMinidriver::GetCert(int containerIndex, XString& keySpec, ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCert");
    logCard(m_log);
    const bool ok = getCert(containerIndex, keySpec.getUtf8(), cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::certMatches(Certificate* cert, const char* part, const char* value, LogBase& log) {
    StringBuffer subjectPart;
    const Part p = partOf(part, subjectPart);
    StringBuffer want(value ? value : "");
    if (p == Part::PolicyOid) {
        LumvekX509* x = cert->getX509();
        StringBuffer xml;
        if (!x || !x->getExtensionAsnXmlByOid(lvoid::kCertificatePolicies, xml, log)) return false;
        want.trim2();
        // With the tags around it the OID matches as a whole; without them, asking for 1.2.3 would
        // also hit a policy 1.2.3.4.
        StringBuffer tag("<oid>");
        tag.append(want);
        tag.append("</oid>");
        return xml.containsSubstring(tag.getString());
    }
    XString have;
    if (!certText(cert, p, subjectPart, have, log)) return false;
    // Only the serial number and the thumbprint ignore letter case, so "ab12" finds "AB12". Names
    // and the serial:issuer form must match exactly, blanks included.
    if (p == Part::Serial || p == Part::Thumbprint) return have.getUtf8Sb().equalsIgnoreCase(want);
    return have.getUtf8Sb().equals(want);
}

// Goes through the valid containers in order, key exchange file first, and hands out the first
// match. False stands for no match as well as for a failure on the way; if handOut fails, the
// search does not go on to later containers.
bool ClsScMinidriver::findCert(const char* part, const char* value, ClsCert& cert, LogBase& log) {
    LogContextExitor ctx(log, "findCert");
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardEnumFiles), log)) return false;
    std::vector<std::string> names;
    const bool listed = enumCardFiles("mscp", names, log);
    const std::set<std::string> files(names.begin(), names.end());
    if (!cmap(log)) return false;
    cardfiles::ContainerMap map;
    map.parse(m_cmap.getData2(), m_cmap.getSize());
    log.LogDataLong("numContainerMapRecords", static_cast<int32_t>(map.count()));
    for (unsigned r = 0; r < map.count(); ++r) {
        if (!map.at(r).valid()) continue;
        for (bool kex : {true, false}) {
            StringBuffer name;
            cardfiles::certFileName(kex, r, name);
            // The listing spares a card read for a file that is not there. When the listing itself
            // failed, the set says nothing about the card, so each name is tried.
            if (listed && !files.count(name.getString())) continue;
            LogContextExitor check(log, "getCardCertificateIfMatch");
            Certificate* c = cardCertificate(name.getString(), log);
            if (c && certMatches(c, part, value, log)) return handOut(c, r, kex, cert, log);
        }
    }
    return false;
}

bool ClsScMinidriver::FindCert(XString& certPart, XString& partValue, ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCert_scm");
    logCard(m_log);
    const bool ok = findCert(certPart.getUtf8(), partValue.getUtf8(), cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Import and delete ----

bool ClsScMinidriver::ImportCert(ClsCert& cert, int containerIndex, XString& keySpec, XString& pinId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportCert");
    logCard(m_log);
    LogBase& log = m_log;
    auto done = [&](bool ok) {
        logSuccessFailure(ok);
        return ok;
    };
    if (m_cardName.getUtf8Sb().beginsWith("IDPrime MD")) {
        log.LogInfo("Note: To import a certificate for this type of card, first PinAuthenticate with the \"user\" PIN");
        log.LogInfo("Then also PinAuthenticate with the \"3\" Digital Signature PIN");
        log.LogInfo("and pass \"3\" to the PinID (last argument) of this method.");
    }
    log.LogDataBool("pin_authenticated", m_pinAuthenticated);
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("Certificate is not loaded with a cert.");
        return done(false);
    }
    if (!c->hasPrivateKey(log)) {
        log.LogError("Certificate does not have a private key.");
        return done(false);
    }
    _lvPublicKey key;
    if (!cert.privateKeyExportable(log) || !c->getPrivateKeyCopy(key, log)) {
        log.LogError("Certificate has a private key, but it is not exportable.");
        return done(false);
    }
    DataBuffer der;
    if (LumvekX509* x = c->getX509()) x->getCertDer(der);
    if (der.empty()) {
        log.LogError("Unable to get cert DER");
        return done(false);
    }
    if (!m_cardData.pfnCardCreateContainerEx && !m_cardData.pfnCardCreateContainer) {
        log.LogError("Must first AcquireContext.");
        return done(false);
    }
    // importKeyBlob casts the index to BYTE, so 256 would land in container 0; the range has to be
    // checked before that call.
    if (containerIndex < 0 || containerIndex > 255) {
        log.LogError("keyContainerIndex out of range");
        return done(false);
    }
    StringBuffer spec(keySpec.getUtf8());
    spec.trim2();
    spec.toLowerCase();
    DWORD dwSpec = 0, dwSize = 0;
    // The key goes in first, then the map, then the certificate file, so the map does not mark a
    // container valid for a key the card refused. dwSpec and dwSize come back to describe the key
    // for the record below.
    if (!importKeyBlob(containerIndex, key, spec.getString(), pinId, dwSpec, dwSize, log)) return done(false);

    XString options;
    get_UncommonOptions(options);
    // The option forces a fresh read; otherwise a cached map serves. The whole file is written
    // back below, so working from a stale copy would overwrite records changed on the card in the
    // meantime.
    if (options.containsSubstringNoCaseUtf8("NoCmapfileCaching") || m_cmap.empty()) {
        DWORD error = 0;
        if (!readCmapFile(error, log)) return done(false);
    }
    cardfiles::ContainerMap map;
    map.parse(m_cmap.getData2(), m_cmap.getSize());
    const unsigned r = static_cast<unsigned>(containerIndex);
    // The index may lie past the last record, so the map is extended before at(r) is taken. rec
    // refers into the map, which is how the changes below reach the serialized bytes.
    map.extendTo(r);
    cardfiles::ContainerRecord& rec = map.at(r);
    // An existing GUID is kept, so importing again does not change the container's identity; a new
    // one is made for a record without a GUID or when the option asks for it.
    if ((rec.guidEmpty() || options.containsSubstringNoCaseUtf8("GenNewContainerGuid")) && !rec.newGuid(log))
        return done(false);
    rec.flags |= cardfiles::kFlagValid;
    if (options.containsSubstringNoCaseUtf8("MakeDefaultContainer")) {
        // The flag is cleared in each record before it is set on this one, so only one container
        // is the default.
        for (unsigned i = 0; i < map.count(); ++i) map.at(i).flags &= ~cardfiles::kFlagDefault;
        rec.flags |= cardfiles::kFlagDefault;
    }
    rec.reserved = 0;
    // The spec tells the kind: 1 is RSA key exchange and 6 to 8 are the ECC key exchange specs of
    // eccKeySpec, while 2 to 5 are for signatures. A P-384 key arrives as 7 for key exchange and 4
    // for signature. The same flag picks the size field and the file name.
    const bool kex = dwSpec == 1 || dwSpec >= 6;
    (kex ? rec.kexKeySizeBits : rec.sigKeySizeBits) = static_cast<uint16_t>(dwSize);
    DataBuffer bytes;
    map.serialize(bytes);
    if (!cardWriteFile("mscp", "cmapfile", bytes, log)) {
        log.LogError("Failed to update cmapfile.");
        return done(false);
    }
    StringBuffer name;
    cardfiles::certFileName(kex, r, name);
    // Replaces a certificate cached earlier under this name, which cardCertificate would otherwise
    // go on returning after the import.
    cacheCertFile(name.getString(), der, log);
    DataBuffer file;
    if (!cardfiles::encodeCertFile(der, file, log)) return done(false);
    if (!cardWriteFile("mscp", name.getString(), file, log)) {
        log.LogError("Failed to write certificate file.");
        return done(false);
    }
    return done(true);
}

bool ClsScMinidriver::certFileMatches(ClsCert& cert, const char* fileName, LogBase& log) {
    LogContextExitor ctx(log, "certFileMatches");
    log.LogData("filename", fileName);
    Certificate* mine = cert.getCertificateDoNotDelete();
    Certificate* card = cardCertificate(fileName, log);
    if (!mine || !card) return false;
    XString a, b;
    // A serial number is unique only within its issuer, so both are compared; a and b are reused
    // for the serials once the issuers agree.
    mine->getIssuerPart("CN", a, log);
    card->getIssuerPart("CN", b, log);
    if (!a.getUtf8Sb().equals(b.getUtf8Sb())) {
        log.LogInfo("IssuerCN does not match");
        return false;
    }
    mine->getSerialNumber(a, log);
    card->getSerialNumber(b, log);
    if (!a.getUtf8Sb().equals(b.getUtf8Sb())) {
        log.LogInfo("Serial number does not match");
        return false;
    }
    log.LogInfo("Found the matching certificate.");
    return true;
}

// Deletes each listed file that holds this certificate, so one stored in several containers goes
// from all of them. A failed deletion sets ok to false but does not stop the loop, and finding no
// match leaves ok true.
bool ClsScMinidriver::DeleteCert(ClsCert& cert, bool deleteKeyContainerToo) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteCert");
    logCard(m_log);
    LogContextExitor inner(m_log, "deleteCert");
    LogBase& log = m_log;
    bool ok = need(reinterpret_cast<const void*>(m_cardData.pfnCardEnumFiles), log);
    std::vector<std::string> names;
    // A failed listing finds nothing to delete.
    if (ok) enumCardFiles("mscp", names, log);
    const std::set<std::string> files(names.begin(), names.end());
    if (ok) ok = cmap(log);
    if (ok) {
        cardfiles::ContainerMap map;
        map.parse(m_cmap.getData2(), m_cmap.getSize());
        bool changed = false;
        for (unsigned r = 0; r < map.count(); ++r) {
            // This test stands outside the inner loop because a match on the key exchange file
            // resets the record, and the signature file must still be looked at.
            if (!map.at(r).valid()) continue;
            bool matched = false;
            for (bool kex : {true, false}) {
                StringBuffer name;
                cardfiles::certFileName(kex, r, name);
                if (!files.count(name.getString()) || !certFileMatches(cert, name.getString(), log)) continue;
                matched = true;
                map.at(r) = cardfiles::ContainerRecord();
                changed = true;
                // certFileMatches has just loaded this certificate into the cache; left there,
                // cardCertificate would go on serving it after the file is gone.
                m_certCache.erase(name.getString());
                if (!cardDeleteFile("mscp", name.getString(), log)) ok = false;
            }
            if (matched && deleteKeyContainerToo && !deleteKeyContainer(static_cast<int>(r), log)) ok = false;
        }
        // The map is written once for all containers, after the deletions, and not at all when
        // nothing matched.
        if (changed) {
            DataBuffer bytes;
            map.serialize(bytes);
            if (!cardWriteFile("mscp", "cmapfile", bytes, log)) {
                log.LogError("Failed to update cmapfile.");
                ok = false;
            }
        }
    }
    logSuccessFailure(ok);
    return ok;
}
