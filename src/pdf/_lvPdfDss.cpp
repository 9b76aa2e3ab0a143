/*
 * Maintains the /DSS dictionary of a PDF, which stores the certificates, OCSP replies and CRLs
 * needed to validate signatures later, together with /VRI entries. addUpdateDss drives an update:
 * it opens or creates the dictionary, verifies the existing signatures, records what is already
 * stored in m_seen, adds what is missing and queues the changed objects with the PDF. m_seen is a
 * set of prefixed text keys that keeps duplicates out, so it must be filled before additions
 * start. The arrays are copied or created on the first addition. getDssJson is a separate reading
 * path that renders the stored DSS as JSON.
 */
#include "pdf/_lvPdfDss.h"

#include <cstdio>
#include <cstring>

#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "json/ClsJsonObject.h"
#include "pdf/PdfRevocation.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfStaged.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/LastSignerCerts.h"
#include "platform/lvDateParser.h"
#include "pubkey/Der.h"
#include "x509/CertPool.h"
#include "x509/ClsCertChain.h"
#include "x509/LumvekX509.h"
#include "x509/LvCrl.h"
#include "x509/OcspCheck.h"

namespace {

// A ClsCertChain is released through its own deleteSelf, so ChainPtr needs this deleter in place
// of plain delete.
struct ChainDeleter {
    void operator()(ClsCertChain* c) const { c->deleteSelf(); }
};
using ChainPtr = std::unique_ptr<ClsCertChain, ChainDeleter>;

struct JsonDeleter {
    void operator()(ClsJsonObject* j) const { j->deleteSelf(); }
};
using JsonPtr = std::unique_ptr<ClsJsonObject, JsonDeleter>;

// Gives 40 characters of upper-case hex. The case matters, because the result is compared as text
// in m_seen and also becomes a name inside /VRI.
std::string upperHexSha1(const DataBuffer& bytes) {
    DataBuffer digest;
    _lvHash::doHash(bytes.getData2(), bytes.getSize(), _lvHash::kSha1, digest);
    StringBuffer hex;
    digest.encodeDB("hex", hex);
    hex.toUpperCase();
    return hex.getString();
}

// One set holds keys of several kinds, so the prefixes must stay distinct. A CRL gets one key by
// issuer name and one by content; "crl." followed by hex digits cannot collide with "crl.issuer.",
// since "i" is no hex digit. The functions that collect and the functions that look up must build
// their keys the same way, or duplicates slip through.
std::string crlIssuerKey(const char* dn) { return std::string("crl.issuer.") + dn; }
std::string crlBytesKey(const DataBuffer& der) { return "crl." + upperHexSha1(der); }
std::string ocspSerialKey(const std::string& serial) { return "ocsp.serial." + serial; }

// The DER OCTET STRING of bytes.
void derOctetString(const DataBuffer& bytes, DataBuffer& der) {
    // Tag 0x04, then the length, then the content. Below 128 the length is a single byte: 20 bytes
    // give the header 04 14. From 128 on, a byte 0x80 plus the number of length digits comes
    // first: 256 bytes give 04 82 01 00. A 32-bit size needs at most four digits, so the header
    // fits in six bytes.
    const uint32_t n = bytes.getSize();
    unsigned char head[6] = {0x04};
    unsigned len = 1;
    if (n < 0x80) {
        head[len++] = (unsigned char)n;
    } else {
        unsigned digits = 0;
        for (uint32_t v = n; v; v >>= 8) ++digits;
        head[len++] = (unsigned char)(0x80 | digits);
        // Length digits go out with the most significant first. For 256 the shifts are 8 and then
        // 0, giving 01 and 00.
        for (unsigned k = digits; k > 0; --k) head[len++] = (unsigned char)(n >> (8 * (k - 1)));
    }
    der.append(head, len);
    der.append(bytes);
}

// The scanner is handed a pointer to the last byte, not one past it. The size check keeps that
// pointer beyond the start; the shortest text accepted is two bytes long, such as "[]".
bool refsOf(const DataBuffer& arrayText, ExtIntArray& nums, ExtIntArray& gens) {
    if (arrayText.getSize() < 2) return false;
    const unsigned char* p = arrayText.getData2();
    return _lvPdf::scanArrayOfReferences(p, p + arrayText.getSize() - 1, nums, gens);
}

}  // namespace

// The six codes of an array are the errors ensureArray reports, by position: copying an indirect
// array failed, creating a new array failed, copying the DSS failed, the DSS dictionary could not
// be loaded, the reference could not be set, and there is no DSS to copy. Reordering them changes
// which failure a log seems to show.
_lvPdfDss::_lvPdfDss()
    : m_existingDss(nullptr), m_dssToWrite(nullptr), m_certs{"/Certs", {52381, 52382, 52383, 52384, 52385, 52383}},
      m_ocsps{"/OCSPs", {51381, 51382, 51383, 51384, 51385, 51386}}, m_crls{"/CRLs",
                                                                            {54391, 54392, 54393, 54394, 54395, 54396}},
      m_collectOcspSigs(false), m_vri(nullptr), m_firstSig(nullptr), m_firstSigHasOcsp(false) {}

_lvPdfDss::~_lvPdfDss() { clearDss(); }

// Drops the references this object holds and nulls the pointers, so it can run repeatedly:
// addUpdateDss calls it first and the destructor calls it again. m_seen and m_ocspSigs are not
// touched here; addUpdateDss clears them itself.
void _lvPdfDss::clearDss() {
    // Takes the pointer by reference so that the member itself becomes null, which prevents a
    // second decRefCount on the next call.
    auto release = [](auto*& p) {
        if (p) p->decRefCount();
        p = nullptr;
    };
    release(m_existingDss);
    release(m_dssToWrite);
    for (Array* a : {&m_certs, &m_ocsps, &m_crls}) {
        release(a->existing);
        release(a->toWrite);
        a->existingIndirect = false;
    }
    release(m_vri);
    release(m_firstSig);
}

// Brings serial numbers from different sources to one spelling, so that they compare equal as
// text: separators go, letters become upper case and leading zeros are dropped. "00:a1:0f" becomes
// "A10F". A null, empty or all-zero input becomes "0", so the result is never empty.
std::string _lvPdfDss::normalSerial(const char* hex) {
    std::string s;
    for (const char* p = hex ? hex : ""; *p; ++p) {
        const char c = *p;
        if (c == ':' || c == ' ') continue;
        s += (c >= 'a' && c <= 'f') ? char(c - 32) : c;
    }
    const size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

// A renewed certificate keeps its key: the DER, not the key, tells two
// certificates apart.
std::string _lvPdfDss::certKey(Certificate& cert, LogBase&) {
    // An empty result means that no key could be formed. Callers must test for it before using
    // m_seen, or all certificates without DER would share one key.
    LumvekX509* x = cert.getX509();
    if (!x) return std::string();
    DataBuffer der;
    x->getCertDer(der);
    return der.getSize() ? "cert." + upperHexSha1(der) : std::string();
}

// Makes m_dssToWrite available once per update. A new DSS was already placed there by openDss; an
// existing one is copied on first need, so it is not rewritten when nothing in its dictionary
// changes. The two codes let the caller tell a failed copy from an absent DSS.
bool _lvPdfDss::ensureDssToWrite(_lvPdf& pdf, int copyCode, int noDssCode, LogBase& log) {
    if (m_dssToWrite) return true;
    if (!m_existingDss) return _lvPdf::pdfParseError(noDssCode, log);
    _lvPdfIndirectObj* copy = m_existingDss->makePdfObjectCopy(pdf, log);
    if (!copy) return _lvPdf::pdfParseError(copyCode, log);
    m_dssToWrite = static_cast<_lvPdfIndirectObj3*>(copy);
    return true;
}

// Needs m_dssToWrite to be set already, so ensureDssToWrite comes first; without it the result is
// false. The value stored is a reference to target, not its content.
bool _lvPdfDss::setDssRef(_lvPdf& pdf, const char* key, const _lvPdfIndirectObj& target, LogBase& log) {
    if (!m_dssToWrite || !m_dssToWrite->checkCacheDict(pdf, log) || !m_dssToWrite->m_dict) return false;
    StringBuffer ref;
    target.appendMyRef(ref);
    return m_dssToWrite->m_dict->addOrUpdateKeyValueStr(key, ref.getString());
}

// Prepares a.toWrite on the first addition and returns at once on later ones, so all additions of
// an update land in the same array object. The copy starts from the existing content, which keeps
// the old entries.
bool _lvPdfDss::ensureArray(_lvPdf& pdf, Array& a, LogBase& log) {
    if (a.toWrite) return true;
    LogContextExitor ctx(log, a.key == m_certs.key   ? "createCertsArray"
                              : a.key == m_ocsps.key ? "createOcspArray"
                                                     : "createCrlsArray");
    // An indirect array is rewritten under its own number.
    if (a.existing && a.existingIndirect) {
        _lvPdfIndirectObj* copy = a.existing->makePdfObjectCopy(pdf, log);
        if (!copy) return _lvPdf::pdfParseError(a.codes[0], log);
        a.toWrite = static_cast<_lvPdfIndirectObj3*>(copy);
        return true;
    }
    DataBuffer text;
    // A direct array, or none at all, becomes a new object with its own number. The old text is
    // carried over, or "[]" stands in when there is none, and the DSS must then be rewritten to
    // point to the new object. The next update finds an indirect array and takes the shorter path
    // above.
    if (a.existing) a.existing->getDecodedArrayBytes(pdf, text, log);
    if (!text.getSize()) text.append("[]", 2);
    a.toWrite = pdf.newPdfDataObject(kPdfArray, reinterpret_cast<const char*>(text.getData2()), text.getSize(), log);
    if (!a.toWrite) return _lvPdf::pdfParseError(a.codes[1], log);
    if (!ensureDssToWrite(pdf, a.codes[2], a.codes[5], log)) return false;
    if (!m_dssToWrite->checkCacheDict(pdf, log) || !m_dssToWrite->m_dict) return _lvPdf::pdfParseError(a.codes[3], log);
    if (!setDssRef(pdf, a.key, *a.toWrite, log)) return _lvPdf::pdfParseError(a.codes[4], log);
    return true;
}

// Stores bytes as a new stream object and appends its reference to the array. The codes stand for
// a failed array, a failed stream and a failed reference, in that order. Checking for duplicates
// and updating m_seen is left to the callers.
bool _lvPdfDss::addStream(_lvPdf& pdf, Array& a, const DataBuffer& bytes, const int codes[3], LogBase& log) {
    if (!ensureArray(pdf, a, log) || !a.toWrite) return _lvPdf::pdfParseError(codes[0], log);
    _lvPdfIndirectObj3* stream = pdf.newStreamObject(bytes.getData2(), bytes.getSize(), true, log);
    if (!stream) return _lvPdf::pdfParseError(codes[1], log);
    // The stream joins the updates only after the array refers to it. Until then this function
    // owns the reference and must give it back on failure; afterwards the update list holds it.
    if (!a.toWrite->addRefToArray(stream->m_objNum, stream->m_genNum, log)) {
        stream->decRefCount();
        return _lvPdf::pdfParseError(codes[2], log);
    }
    pdf.addPdfObjectToUpdates(stream);
    return true;
}

// Fetches the streams an array refers to. Entries that cannot be fetched, are no stream or hold no
// data are logged and skipped, so out can be shorter than the array and its positions need not
// match. It reads a.existing, so streams added to a.toWrite during this update do not show up.
void _lvPdfDss::readStreams(_lvPdf& pdf, Array& a, std::vector<DataBuffer>& out, LogBase& log) {
    out.clear();
    if (!a.existing) return;
    DataBuffer text;
    ExtIntArray nums, gens;
    if (!a.existing->getDecodedArrayBytes(pdf, text, log) || !refsOf(text, nums, gens)) {
        _lvPdf::pdfParseError(18332, log);
        return;
    }
    for (int i = 0; i < nums.getSize(); ++i) {
        _lvPdfObjHolder obj(pdf.fetchPdfObject(uint32_t(nums.elementAt(i)), uint32_t(gens.elementAt(i)), log));
        if (!obj) {
            _lvPdf::pdfParseError(18333, log);
            continue;
        }
        if (obj->m_kind != kPdfStream) {
            _lvPdf::pdfParseError(18334, log);
            continue;
        }
        DataBuffer data;
        if (!obj->easyGetStreamData(pdf, data, log) || !data.getSize()) {
            _lvPdf::pdfParseError(18335, log);
            continue;
        }
        out.push_back(std::move(data));
    }
}

// Puts the stored certificates into the pool, where later chain building and issuer searches can
// find them, and records their keys so that addCertChainToDss skips them. A certificate that
// cannot be parsed ends the loop, and those after it are not recorded.
void _lvPdfDss::collectExistingDssCerts(_lvPdf& pdf, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "existingDssCerts");
    std::vector<DataBuffer> ders;
    readStreams(pdf, m_certs, ders, log);
    log.LogDataLong("numExistingDssCerts", int(ders.size()));
    for (const DataBuffer& der : ders) {
        Certificate* cert = Certificate::createFromDer2(der.getData2(), der.getSize(), &pool, log);
        if (!cert) {
            _lvPdf::pdfParseError(51207, log);
            return;
        }
        // This reference keeps the certificate alive until its key has been formed; the
        // decRefCount at the end of the loop gives it back.
        cert->incRefCount();
        pool.addCertificate(cert, log);
        const std::string key = certKey(*cert, log);
        if (key.empty())
            _lvPdf::pdfParseError(51209, log);
        else
            m_seen.insert(key);
        cert->decRefCount();
    }
}

// Records two keys for each certificate status in a reply: one by serial alone and one by serial
// plus issuer name hash. checkAddOcsp uses the first as a quick test and certHasOcspResponseInDss
// uses the second to confirm it, because two issuers may use the same serial number.
void _lvPdfDss::collectExistingDssOcsps(_lvPdf& pdf, LogBase& log) {
    LogContextExitor ctx(log, "existingDssOcsp");
    std::vector<DataBuffer> replies;
    readStreams(pdf, m_ocsps, replies, log);
    log.LogDataLong("numExistingDssOcsps", int(replies.size()));
    for (const DataBuffer& reply : replies) {
        JsonPtr json(ClsJsonObject::createNewCls());
        if (!json) return;
        LogNull quiet(log);
        Der::parseOcspReply(reply, *json, nullptr, quiet, nullptr);
        // A reply may cover several certificates, so all its entries are recorded. If the reply
        // yields no such array, the loop has nothing to do.
        const int n = json->sizeOfArray("response.cert", quiet);
        for (int i = 0; i < n; ++i) {
            char path[64];
            StringBuffer hash, serial;
            snprintf(path, sizeof path, "response.cert[%d].issuerNameHash", i);
            json->sbOfPathUtf8(path, hash, quiet);
            snprintf(path, sizeof path, "response.cert[%d].serialNumber", i);
            json->sbOfPathUtf8(path, serial, quiet);
            const std::string s = normalSerial(serial.getString());
            m_seen.insert(ocspSerialKey(s));
            m_seen.insert("ocsp." + s + "." + hash.getString());
        }
    }
}

void _lvPdfDss::collectExistingDssCrls(_lvPdf& pdf, LogBase& log) {
    LogContextExitor ctx(log, "existingDssCrl");
    std::vector<DataBuffer> crls;
    readStreams(pdf, m_crls, crls, log);
    log.LogDataLong("numExistingDssCrls", int(crls.size()));
    for (const DataBuffer& der : crls) {
        _lvCrl crl;
        LogNull quiet(log);
        // The issuer key needs a CRL that parses. The key by content is recorded in either case,
        // so even an unreadable CRL is not stored a second time.
        if (crl.loadCrlDer(der, quiet)) m_seen.insert(crlIssuerKey(crl.m_issuerDn.getString()));
        m_seen.insert(crlBytesKey(der));
    }
}

// The issuer name hash in a stored reply was made with an algorithm that is not part of the key.
// The certificate's issuer name is therefore hashed with each of the five listed algorithms, and
// one match is enough. The base64 form must equal the text that collectExistingDssOcsps took from
// the reply.
bool _lvPdfDss::certHasOcspResponseInDss(Certificate& cert, const std::string& serial, LogBase& log) {
    DataBuffer issuerName;
    if (!cert.getPartDer(0, issuerName, log)) return false;
    for (int alg : {_lvHash::kSha1, _lvHash::kSha256, _lvHash::kMd5, _lvHash::kSha384, _lvHash::kSha512}) {
        DataBuffer digest;
        if (!_lvHash::doHash(issuerName.getData2(), issuerName.getSize(), alg, digest)) continue;
        StringBuffer b64;
        digest.encodeDB("base64", b64);
        if (m_seen.count("ocsp." + serial + "." + b64.getString())) return true;
    }
    return false;
}

// Returns true not only when a reply was added but also when there is nothing to do: no HTTP URL,
// a matching reply already stored, or an undetermined answer. False means that a reply was
// obtained but addOcspResponse refused it or could not store it.
bool _lvPdfDss::checkAddOcsp(_lvPdf& pdf, ClsBase* http, Certificate& cert, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "checkAddOcsp");
    LogNull quiet(log);
    XString serialText;
    cert.getSerialNumber(serialText, quiet);
    const std::string serial = normalSerial(serialText.getUtf8());
    log.LogData("certSerial", serial.c_str());
    StringBuffer urls, url;
    if (!cert.getOcspUrl(urls, quiet) || !PdfRevocation::firstHttpUrl(urls, url, log)) {
        log.LogInfo("No OCSP URL for this certificate.");
        return true;
    }
    log.LogDataSb("OCSP_url", url);
    // A serial that was never recorded settles the matter without hashing. A known serial may
    // belong to another issuer, so the fuller check has to follow.
    if (m_seen.count(ocspSerialKey(serial))) {
        if (certHasOcspResponseInDss(cert, serial, log)) {
            log.LogInfo("This cert has an OCSP response stored in the DSS");
            return true;
        }
        log.LogInfo("No OCSP response for this cert in DSS (2)");
    } else {
        log.LogInfo("No OCSP response for this cert in DSS (1)");
    }
    DataBuffer reply;
    const int verdict = PdfRevocation::checkOcsp(cert, url.getString(), pool, http, reply, log);
    // No trustworthy answer: the certificate stays without one.
    if (verdict == OcspCheck::kUndetermined) return true;
    if (!addOcspResponse(pdf, reply, log)) return false;
    return true;
}

// Stores a reply only if it parses with status 0 and its first certificate entry has status 0,
// which is good. A revoked or unknown status returns false and leaves the /OCSPs array as it was.
// Both checkAddOcsp and addNewSignatureCerts come through here, so this rule holds for fetched
// replies and for those handed in.
bool _lvPdfDss::addOcspResponse(_lvPdf& pdf, const DataBuffer& reply, LogBase& log) {
    JsonPtr json(ClsJsonObject::createNewCls());
    if (!json) return _lvPdf::pdfParseError(47243, log);
    LogNull quiet(log);
    DataBuffer signature;
    // The signature bits are requested only while m_collectOcspSigs is set. addFirstSigVriOcsp
    // later derives /VRI names from them.
    const int status = Der::parseOcspReply(reply, *json, nullptr, quiet, m_collectOcspSigs ? &signature : nullptr);
    if (status != 0) {
        log.LogDataLong("ocspStatus", status);
        log.LogError("OCSP request failed.");
        return false;
    }
    if (m_collectOcspSigs) m_ocspSigs.push_back(std::move(signature));
    // intOf is used only once the member is known to exist; otherwise a reply without a status
    // could not be told apart from one with a real value.
    if (!json->hasMember("response.cert[0].status", quiet)) {
        log.LogError("Could not find cert status in OCSP response.");
        StringBuffer text;
        json->emitToSb(text, quiet);
        log.LogDataSb("ocspResponseJson", text);
        return false;
    }
    const int certStatus = json->intOf("response.cert[0].status", quiet);
    if (certStatus != 0) {
        log.LogInfo(certStatus == 1 ? "OCSP reply indicates certificate status is Revoked."
                                    : "OCSP reply indicates certificate status is Unknown.");
        return false;
    }
    log.LogInfo("OCSP reply indicates certificate status is Good.");
    static const int codes[3] = {26400, 26401, 26402};
    return addStream(pdf, m_ocsps, reply, codes, log);
}

// Does not look at m_seen and does not update it. addCertChainToDss tests the key before the call
// and records it afterwards.
bool _lvPdfDss::addCertToDss(_lvPdf& pdf, Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "addCertToDss");
    LumvekX509* x = cert.getX509();
    DataBuffer der;
    if (x) x->getCertDer(der);
    if (!der.getSize()) return _lvPdf::pdfParseError(26461, log);
    static const int codes[3] = {26460, 26462, 26463};
    return addStream(pdf, m_certs, der, codes, log);
}

// Adds the certificates of a chain that are not yet in m_seen. A failed signature check, an
// untrusted root or a failed OCSP step makes the result false, yet the loop still goes through the
// whole chain. A certificate that cannot be added is logged and does not change the result.
// skipChainCheck turns off the signature check but not the root check, which has its own option.
bool _lvPdfDss::addCertChainToDss(bool doOcsp, bool leafOnly, bool skipChainCheck, _lvPdf& pdf, ClsBase* http,
                                  ClsCertChain& chain, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "addCertChainToDss");
    const StringBuffer& options = log.m_uncommonOptions;
    bool result = true;
    if (!skipChainCheck && !options.containsSubstringNoCase("NO_VERIFY_CERT_SIGNATURES") &&
        !chain.verifyCertSignatures(true, log)) {
        log.LogError("One or more certificate signatures in the chain could not be verified.");
        log.LogInfo(
            "Hint: This error can be avoided by adding the keyword \"NO_VERIFY_CERT_SIGNATURES\" to the "
            "Pdf.UncommonOptions property.");
        result = false;
    }
    if (options.containsSubstringNoCase("REQUIRE_EXPLICITLY_TRUSTED_ROOTS") && !chain.isRootTrusted(log)) {
        log.LogError("Certificate chain root is not trusted.");
        result = false;
    }
    LogNull quiet(log);
    const int n = chain.get_NumCerts();
    for (int i = 0; i < n; ++i) {
        Certificate* cert = chain.getCert_doNotDelete(i, log);
        if (!cert) {
            _lvPdf::pdfParseError(51213, log);
            continue;
        }
        const std::string key = certKey(*cert, log);
        XString dn;
        cert->getSubjectDN(dn, quiet);
        if (key.empty()) {
            _lvPdf::pdfParseError(51214, log);
            continue;
        }
        // This also skips the OCSP step. Certificates that were in the DSS before the update get
        // theirs from addMissingOcspOfDssCerts instead.
        if (m_seen.count(key)) {
            log.LogDataX("Cert_already_in_DSS", dn);
            continue;
        }
        if (!addCertToDss(pdf, *cert, log)) {
            _lvPdf::pdfParseError(51215, log);
            continue;
        }
        log.LogDataX("Cert_added_to_DSS", dn);
        // Index 0 is the leaf. In a chain of three new certificates, leafOnly limits the OCSP step
        // to index 0; without it, indexes 0, 1 and 2 are all checked.
        if (doOcsp && (i == 0 || !leafOnly) && !checkAddOcsp(pdf, http, *cert, pool, log)) result = false;
        // Recorded only after the certificate has been stored, so one that failed above can be
        // tried again when another chain contains it.
        m_seen.insert(key);
    }
    return result;
}

// Works from the first certificate of the chain and looks up its issuer in the pool. Having
// nothing to fetch, or a CRL of unsuitable size, counts as success; a failed download, an
// unreadable CRL or a failed store returns false.
bool _lvPdfDss::addCertCrlToDss(_lvPdf& pdf, ClsCertChain& chain, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "addCertCrlToDss");
    LogNull quiet(log);
    Certificate* first = chain.getCert_doNotDelete(0, log);
    if (!first) {
        _lvPdf::pdfParseError(83213, log);
        return false;
    }
    XString dn;
    first->getSubjectDN(dn, quiet);
    log.LogDataX("DN", dn);
    // A self-signed certificate is treated like one without a known issuer, so the pool is not
    // searched for it.
    Certificate* issuer = first->isIssuerSelf(quiet) ? nullptr : pool.sysCertsFindIssuer(*first, false, quiet);
    if (!issuer) {
        log.LogInfo("No issuer cert found, or cert is self-signed.");
        return true;
    }
    XString issuerDn;
    issuer->getSubjectDN(issuerDn, quiet);
    log.LogDataX("issuerDN_hashkey1", issuerDn);
    const bool already = m_seen.count(crlIssuerKey(issuerDn.getUtf8())) > 0;
    log.LogDataBool("bAlreadyInDss", already);
    // A CRL from the same issuer normally makes a download unnecessary. With DSS_REFETCH_CRLS the
    // download happens anyway, and the check by content below then keeps out an identical copy
    // while letting a newer CRL in.
    if (already && !log.m_uncommonOptions.containsSubstring("DSS_REFETCH_CRLS")) return true;
    StringBuffer points, url;
    const bool has = issuer->getCrlDistPoint(points, quiet) && PdfRevocation::firstHttpUrl(points, url, log);
    log.LogDataBool("hasCrlDistPoint", has);
    if (!has) return true;
    log.LogDataSb("crlDistPoint", url);
    DataBuffer der;
    if (!PdfRevocation::downloadCrl(url.getString(), der, log)) return false;
    log.LogDataUint32("crlSize", der.getSize());
    // Tested before hashing and parsing. Sizes from 20 bytes up to and including kMaxCrl go on;
    // for anything else the update continues without this CRL.
    if (der.getSize() < 20 || der.getSize() > PdfRevocation::kMaxCrl) {
        log.LogError("Choosing not to add this CRL to the DSS because of size.");
        return true;
    }
    const std::string bytesKey = crlBytesKey(der);
    if (m_seen.count(bytesKey)) {
        log.LogInfo("This exact CRL is already in the DSS...");
        return true;
    }
    _lvCrl crl;
    if (!crl.loadCrlDer(der, log)) {
        log.LogError("CRL parsing failed.");
        return false;
    }
    log.LogDataSb("crlIssuerDN", crl.m_issuerDn);
    static const int codes[3] = {24290, 24291, 24292};
    if (!addStream(pdf, m_crls, der, codes, log)) return false;
    // The issuer name is recorded both as the certificate gives it and as the CRL gives it, since
    // the two texts may differ. The lookup above uses the certificate's form, while
    // collectExistingDssCrls records the CRL's form.
    m_seen.insert(crlIssuerKey(issuerDn.getUtf8()));
    m_seen.insert(crlIssuerKey(crl.m_issuerDn.getString()));
    m_seen.insert(bytesKey);
    return true;
}

// Gives the first signature's /VRI entry an array object of its own, built from arrayText. It is a
// snapshot: references added to /OCSPs later do not appear in it. m_firstSig must exist. Setting
// m_firstSigHasOcsp stops the later steps from replacing the entry.
bool _lvPdfDss::setFirstSigOcsp(_lvPdf& pdf, const StringBuffer& arrayText, LogBase& log) {
    _lvPdfIndirectObj3* array = pdf.newPdfDataObject(kPdfArray, arrayText.getString(), arrayText.getSize(), log);
    if (!array) return _lvPdf::pdfParseError(55092, log);
    StringBuffer ref;
    // The reference text is taken before the array is handed to the update list, because this
    // function holds no reference to it afterwards.
    array->appendMyRef(ref);
    pdf.addPdfObjectToUpdates(array);
    if (!m_firstSig->checkCacheDict(pdf, log) || !m_firstSig->m_dict ||
        !m_firstSig->m_dict->addOrUpdateKeyValueStr("/OCSP", ref.getString()))
        return _lvPdf::pdfParseError(51233, log);
    m_firstSigHasOcsp = true;
    return true;
}

// Runs one complete update and can be called again on the same object, since it resets its state
// first. Without signatures, and with none about to be made, it returns true and changes nothing.
// newDssObjNum becomes nonzero only when a new DSS was created; the catalog is not changed here,
// so the caller needs that number to link it. On failure some objects, such as a new /VRI, may
// already be in the update list.
bool _lvPdfDss::addUpdateDss(_lvPdf& pdf, bool fetchOcsp, ClsBase* http, bool forNewSig, ExtPtrArray& signingCerts,
                             _clsCades& cades, SystemCerts* pool, _lvPdfDict& catalog, uint32_t& newDssObjNum,
                             LogBase& log, ProgressEvent*) {
    LogContextExitor ctx(log, "addUpdateDss");
    clearDss();
    m_seen.clear();
    m_ocspSigs.clear();
    m_firstSigHasOcsp = false;
    newDssObjNum = 0;
    if (!pdf.findSignatures(log)) _lvPdf::pdfParseError(51200, log);
    const int numSigs = int(pdf.m_numSignatures);
    if (numSigs == 0 && !forNewSig) {
        log.LogInfo("DSS is updated for existing signatures...");
        log.LogInfo("This PDF does not yet have signatures.");
        return true;
    }
    log.LogDataLong("numExistingSignatures", numSigs);
    if (!pool) return _lvPdf::pdfParseError(51199, log);
    if (!openDss(pdf, catalog, newDssObjNum, log)) return false;
    // openDss has already loaded the dictionary of an existing DSS, so m_dict can be used here
    // without another check.
    _lvPdfObjHolder existingVri(m_existingDss && m_existingDss->m_dict->hasDictKey("/VRI")
                                    ? m_existingDss->m_dict->getKeyObj(pdf, "/VRI", log)
                                    : nullptr);
    // A new /VRI is made only if none could be read, and then only with existing signatures, with
    // the ALWAYS_ADD_VRI option, or for a new signature that has signing certificates. With an
    // existing /VRI, m_vri and m_firstSig stay null, and the steps that depend on them are
    // skipped.
    if (!existingVri &&
        (numSigs > 0 || log.m_uncommonOptions.containsSubstring("ALWAYS_ADD_VRI") ||
         (forNewSig && signingCerts.getSize() > 0)) &&
        !addVri(pdf, log))
        return false;
    StringBuffer tu;
    vriTimeText(tu);
    if (m_vri && !addFirstSigEntry(pdf, tu, log)) return false;
    if (!verifyExistingSignatures(pdf, numSigs, existingVri.get(), *pool, log)) return false;
    // Must come before any addition: until the stored items are in m_seen, everything would look
    // missing and be added again.
    if (!collectExisting(pdf, *pool, log)) return false;
    StringBuffer failures;
    // Failures here are gathered as text and reported at the very end, so one certificate without
    // a good reply does not keep the others from being stored.
    if (fetchOcsp && m_certs.existing) addMissingOcspOfDssCerts(pdf, http, *pool, failures, log);
    if (forNewSig && !addNewSignatureCerts(pdf, fetchOcsp, http, signingCerts, cades, *pool, numSigs, log))
        return false;
    for (int i = 0; i < numSigs; ++i)
        if (!addExistingSignatureCerts(pdf, i, fetchOcsp, http, *pool, tu, log)) return false;

    // The DSS and its arrays join the update.
    for (_lvPdfIndirectObj3** p : {&m_dssToWrite, &m_certs.toWrite, &m_ocsps.toWrite, &m_crls.toWrite}) {
        // A null pointer means that the part did not change. The update list takes over the
        // reference, so the member is nulled to keep clearDss from releasing it again. This step
        // comes last because the arrays may still grow until then.
        if (!*p) continue;
        pdf.addPdfObjectToUpdates(*p);
        *p = nullptr;
    }
    // The objects are already queued at this point: the result is false, but what could be
    // collected has joined the update.
    if (failures.getSize()) {
        failures.trim2();
        log.LogError(failures.getString());
        return false;
    }
    return true;
}

// Sets either m_existingDss or m_dssToWrite, and fails if the dictionary cannot be loaded. The
// existing arrays are only looked up; ensureArray decides later whether they need to be copied or
// created.
bool _lvPdfDss::openDss(_lvPdf& pdf, _lvPdfDict& catalog, uint32_t& newDssObjNum, LogBase& log) {
    if (catalog.hasDictKey("/DSS")) {
        log.LogInfo("Updating the existing /DSS");
        m_existingDss = catalog.getDictKeyObjectType("/DSS") == kPdfRef ? catalog.getKeyObj(pdf, "/DSS", log) : nullptr;
        if (!m_existingDss) {
            // A direct /DSS cannot be rewritten under a number of its own.
            log.LogError("The /DSS of the catalog is not an indirect dictionary.");
            return _lvPdf::pdfParseError(51202, log);
        }
    } else {
        log.LogInfo("Creating a new /DSS");
        m_dssToWrite = pdf.newPdfDataObject(kPdfDict, "<<>>", 4, log);
        if (!m_dssToWrite) return _lvPdf::pdfParseError(51201, log);
        newDssObjNum = m_dssToWrite->m_objNum;
        if (!log.m_uncommonOptions.containsSubstring("NO_ADD_DSS_TYPE") && m_dssToWrite->checkCacheDict(pdf, log) &&
            m_dssToWrite->m_dict)
            m_dssToWrite->m_dict->addOrUpdateKeyValueStr("/Type", "/DSS");
    }
    _lvPdfIndirectObj* dss = m_existingDss ? m_existingDss : m_dssToWrite;
    if (!dss->checkCacheDict(pdf, log) || !dss->m_dict) return _lvPdf::pdfParseError(51202, log);
    for (Array* a : {&m_certs, &m_ocsps, &m_crls})
        if (m_existingDss && m_existingDss->m_dict->hasDictKey(a->key)) {
            a->existing = m_existingDss->m_dict->getKeyObj(pdf, a->key, log);
            // Remembers whether the DSS holds a reference or the array itself. getKeyObj yields an
            // object in both cases, so ensureArray could not tell them apart later.
            a->existingIndirect = m_existingDss->m_dict->getDictKeyObjectType(a->key) == kPdfRef;
        }
    return true;
}

bool _lvPdfDss::addVri(_lvPdf& pdf, LogBase& log) {
    LogContextExitor vctx(log, "newVri");
    log.LogInfo("Creating a /VRI");
    m_vri = pdf.newPdfDataObject(kPdfDict, "<<>>", 4, log);
    if (!m_vri) return _lvPdf::pdfParseError(51231, log);
    if (!m_vri->checkCacheDict(pdf, log) || !m_vri->m_dict) return _lvPdf::pdfParseError(51232, log);
    if (!log.m_uncommonOptions.containsSubstring("NO_ADD_VRI_TYPE"))
        m_vri->m_dict->addOrUpdateKeyValueStr("/Type", "/VRI");
    // The DSS is rewritten so that the new VRI is reachable.
    if (!ensureDssToWrite(pdf, 51233, 51233, log) || !setDssRef(pdf, "/VRI", *m_vri, log))
        return _lvPdf::pdfParseError(51233, log);
    // The update list takes one reference and m_vri keeps another. verifyExistingSignatures and
    // addFirstSigVriOcsp still add entries to this dictionary after it has been queued.
    m_vri->incRefCount();
    pdf.addPdfObjectToUpdates(m_vri);
    return true;
}

// The parentheses make the date a PDF literal string, ready to be used as the value of /TU. It is
// formed once per update, so all entries of that update carry the same time.
void _lvPdfDss::vriTimeText(StringBuffer& tu) {
    LumvekSysTime now;
    now.getCurrentLocal();
    StringBuffer date;
    _lvDateParser::generatePdfMDate(now, date);
    tu.setString("(");
    tu.append(date);
    tu.appendChar(')');
}

// Creates the entry with its time only. Its place in /VRI depends on a key that
// verifyExistingSignatures obtains, and /OCSP is filled in by whichever later step first has
// replies. As with m_vri, the extra reference keeps it available after queuing.
bool _lvPdfDss::addFirstSigEntry(_lvPdf& pdf, const StringBuffer& tu, LogBase& log) {
    m_firstSig = pdf.newPdfDataObject(kPdfDict, "<<>>", 4, log);
    if (!m_firstSig || !m_firstSig->checkCacheDict(pdf, log) || !m_firstSig->m_dict)
        return _lvPdf::pdfParseError(51231, log);
    m_firstSig->m_dict->addOrUpdateKeyValueStr("/TU", tu.getString());
    m_firstSig->incRefCount();
    pdf.addPdfObjectToUpdates(m_firstSig);
    return true;
}

// One signature that fails verification ends the whole update. While verifying the first
// signature, it also obtains the name under which m_firstSig is linked into the new /VRI.
bool _lvPdfDss::verifyExistingSignatures(_lvPdf& pdf, int numSigs, _lvPdfIndirectObj* existingVri, SystemCerts& pool,
                                         LogBase& log) {
    for (int i = 0; i < numSigs; ++i) {
        LogContextExitor sctx(log, "verifyExistingPdfSig");
        log.LogDataLong("sigIndex", i);
        StringBuffer key, sigJson;
        const bool first = i == 0;
        // Only index 0 gets the existing /VRI, and the key is requested only if a new /VRI was
        // made. Later signatures get null for both.
        if (!pdf.verifySignature(i, first ? existingVri : nullptr, first && m_vri ? &key : nullptr, sigJson, &pool,
                                 log)) {
            log.LogError("Invalid signature");
            log.LogDataLong("signatureIndex", i);
            log.LogError("Try using the \"noDss\" JSON option to avoid trying to verify pre-existing signatures.");
            return false;
        }
        if (first && m_vri && key.getSize()) {
            StringBuffer ref;
            m_firstSig->appendMyRef(ref);
            m_vri->m_dict->addOrUpdateKeyValueStr(key.getString(), ref.getString());
        }
    }
    return true;
}

bool _lvPdfDss::collectExisting(_lvPdf& pdf, SystemCerts& pool, LogBase& log) {
    if (m_certs.existing) collectExistingDssCerts(pdf, pool, log);
    if (m_ocsps.existing) {
        // With a new /VRI and stored OCSP replies, the first signature's entry takes over the
        // references already in the DSS. This sets m_firstSigHasOcsp, so addExistingSignatureCerts
        // will not collect signature bits or build further entries.
        if (m_firstSig) {
            DataBuffer text;
            m_ocsps.existing->getDecodedArrayBytes(pdf, text, log);
            StringBuffer arrayText;
            arrayText.append(text);
            if (arrayText.getSize() && !setFirstSigOcsp(pdf, arrayText, log)) return false;
        }
        collectExistingDssOcsps(pdf, log);
    }
    if (m_crls.existing) collectExistingDssCrls(pdf, log);
    return true;
}

// Covers certificates that were in the DSS before this update, which addCertChainToDss skips as
// already seen. It relies on the OCSP keys from collectExisting to recognise those that have a
// reply. Each failure adds a line to failures, and the loop goes on.
void _lvPdfDss::addMissingOcspOfDssCerts(_lvPdf& pdf, ClsBase* http, SystemCerts& pool, StringBuffer& failures,
                                         LogBase& log) {
    LogContextExitor cctx(log, "certsAlreadyInDss");
    LogNull quiet(log);
    std::vector<DataBuffer> ders;
    readStreams(pdf, m_certs, ders, quiet);
    for (const DataBuffer& der : ders) {
        Certificate* cert = Certificate::createFromDer2(der.getData2(), der.getSize(), &pool, quiet);
        if (!cert) continue;
        cert->incRefCount();
        if (!checkAddOcsp(pdf, http, *cert, pool, log)) {
            XString dn;
            cert->getSubjectDN(dn, quiet);
            failures.append("OCSP check for cert (");
            failures.append(dn.getUtf8());
            failures.append(")\r\n");
        }
        cert->decRefCount();
    }
}

// First stores the OCSP replies that came with the signing operation, then the chains of the
// signing certificates. A reply that is null or refused ends the update, whereas a chain that
// cannot be built or fully added is only logged.
bool _lvPdfDss::addNewSignatureCerts(_lvPdf& pdf, bool fetchOcsp, ClsBase* http, ExtPtrArray& signingCerts,
                                     _clsCades& cades, SystemCerts& pool, int numSigs, LogBase& log) {
    if (fetchOcsp && !cades.m_ocspResponses.empty()) {
        bool added = false;
        for (const auto& reply : cades.m_ocspResponses) {
            if (!reply || !addOcspResponse(pdf, *reply, log)) return _lvPdf::pdfParseError(26475, log);
            added = true;
        }
        // Applies when the document had no signature before and the entry has no /OCSP yet. Unlike
        // setFirstSigOcsp, this refers to the /OCSPs array itself, so replies added later in the
        // update are covered as well.
        if (m_firstSig && !m_firstSigHasOcsp && m_ocsps.toWrite && added && numSigs == 0) {
            StringBuffer ref;
            m_ocsps.toWrite->appendMyRef(ref);
            if (!m_firstSig->m_dict->addOrUpdateKeyValueStr("/OCSP", ref.getString()))
                return _lvPdf::pdfParseError(51233, log);
            m_firstSigHasOcsp = true;
        }
    }
    LogContextExitor sctx(log, "addSigningCertsToDss");
    for (int i = 0; i < signingCerts.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(signingCerts, i);
        ChainPtr chain(cert ? ClsCertChain::constructCertChain(cert, pool, false, true, log) : nullptr);
        if (!chain) {
            _lvPdf::pdfParseError(51223, log);
            continue;
        }
        if (!addCertChainToDss(fetchOcsp, false, false, pdf, http, *chain, pool, log))
            _lvPdf::pdfParseError(51222, log);
    }
    return true;
}

// Stores what verification found for one signature: the signers' chains with their CRLs, then the
// lists in the table below. Missing signer data and chain problems are logged and the update
// continues; false comes only from addFirstSigVriOcsp.
bool _lvPdfDss::addExistingSignatureCerts(_lvPdf& pdf, int sigIndex, bool fetchOcsp, ClsBase* http, SystemCerts& pool,
                                          const StringBuffer& tu, LogBase& log) {
    LogContextExitor sctx(log, "checkAddExistingSigCertToDss");
    log.LogDataLong("sigIndex", sigIndex);
    _clsLastSignerCerts* signers = pdf.lastSignerCerts(sigIndex);
    if (!signers) {
        _lvPdf::pdfParseError(51211, log);
        return true;
    }
    const int numSigners = signers->get_NumSignerCerts();
    log.LogDataLong("numSignerCerts", numSigners);
    for (int j = 0; j < numSigners; ++j) {
        ChainPtr chain(signers->getSignerCertChain(j, pool, log));
        if (!chain) {
            _lvPdf::pdfParseError(51212, log);
            continue;
        }
        // True only for the first signature, and only while its new /VRI entry lacks /OCSP.
        // addOcspResponse then keeps the signature bits of the replies it parses. The flag is
        // cleared after each chain so that replies for the lists below are not collected.
        m_collectOcspSigs = sigIndex == 0 && m_firstSig && !m_firstSigHasOcsp;
        if (addCertChainToDss(fetchOcsp, false, false, pdf, http, *chain, pool, log))
            addCertCrlToDss(pdf, *chain, pool, log);
        m_collectOcspSigs = false;
    }
    // m_ocsps.toWrite is set once a reply has been added, so without new replies there is nothing
    // to enter. This must come before the lists below, whose replies would otherwise appear in the
    // snapshot too.
    if (sigIndex == 0 && m_firstSig && !m_firstSigHasOcsp && m_ocsps.toWrite && !addFirstSigVriOcsp(pdf, tu, log))
        return false;
    // Stored certificates, then the time-stamp token's signer and stored
    // certificates: chains not checked, CRLs for the signers.
    using ChainOf = ClsCertChain* (_clsLastSignerCerts::*)(int, SystemCerts&, LogBase&);
    // Each row sets how one list is handled. leafOnly has an effect only where doOcsp is true, and
    // a failCode of 0 means that a failed chain is not logged by code. The time-stamp signers ask
    // for OCSP on the leaf whatever fetchOcsp says.
    const struct {
        const char* countName;
        int count;
        ChainOf chainOf;
        int noChainCode;
        bool doOcsp, leafOnly, withCrl;
        int failCode;
    } lists[] = {
        {"numStoredCerts", signers->get_NumStoredCerts(), &_clsLastSignerCerts::getStoredCertChain, 51372, fetchOcsp,
         false, false, 51472},
        {"numTstSignerCerts", signers->get_NumTstSignerCerts(), &_clsLastSignerCerts::getTstSignerCertChain, 51212,
         true, true, true, 0},
        {"numTstStoredCerts", signers->get_NumTstStoredCerts(), &_clsLastSignerCerts::getTstStoredCertChain, 51372,
         false, true, false, 51472},
    };
    for (const auto& list : lists) {
        log.LogDataLong(list.countName, list.count);
        for (int j = 0; j < list.count; ++j) {
            ChainPtr chain((signers->*list.chainOf)(j, pool, log));
            if (!chain) {
                _lvPdf::pdfParseError(list.noChainCode, log);
                continue;
            }
            const bool added = addCertChainToDss(list.doOcsp, list.leafOnly, true, pdf, http, *chain, pool, log);
            if (added && list.withCrl) addCertCrlToDss(pdf, *chain, pool, log);
            if (!added && list.failCode) _lvPdf::pdfParseError(list.failCode, log);
        }
    }
    return true;
}

// Links the replies gathered so far to the first signature and adds one /VRI entry per collected
// reply signature. Needs m_vri, m_firstSig and m_ocsps.toWrite, which the caller's conditions
// ensure.
bool _lvPdfDss::addFirstSigVriOcsp(_lvPdf& pdf, const StringBuffer& tu, LogBase& log) {
    log.LogInfo("Adding /VRI->/FirstSig->OCSP from newly obtained OCSP responses on EXISTING signature.");
    DataBuffer text;
    m_ocsps.toWrite->getDecodedArrayBytes(pdf, text, log);
    StringBuffer arrayText;
    arrayText.append(text);
    log.LogDataSb("OCSP_ref_array", arrayText);
    if (!setFirstSigOcsp(pdf, arrayText, log)) return false;
    for (const DataBuffer& sig : m_ocspSigs) {
        if (!sig.getSize()) continue;
        DataBuffer der;
        // The hash covers the DER octet string, not the bare bits. For a signature of 256 bytes,
        // the header 04 82 01 00 comes first and SHA-1 runs over 260 bytes; the upper-case hex
        // becomes the name in /VRI.
        derOctetString(sig, der);
        const std::string hex = upperHexSha1(der);
        log.LogData("VRI_OCSP_sigbits_sha1", hex.c_str());
        _lvPdfIndirectObj3* entry = pdf.newPdfDataObject(kPdfDict, "<<>>", 4, log);
        if (!entry || !entry->checkCacheDict(pdf, log) || !entry->m_dict) {
            if (entry) entry->decRefCount();
            return _lvPdf::pdfParseError(82231, log);
        }
        // The entry is complete and its reference text is taken before it is queued, so no extra
        // reference is needed as it is for m_firstSig.
        entry->m_dict->addOrUpdateKeyValueStr("/TU", tu.getString());
        StringBuffer ref;
        entry->appendMyRef(ref);
        pdf.addPdfObjectToUpdates(entry);
        m_vri->m_dict->addOrUpdateKeyValueStr(("/" + hex).c_str(), ref.getString());
    }
    m_ocspSigs.clear();
    return true;
}

// Appends a JSON object to out, or "{}" when there is no readable DSS, which counts as success.
// Members follow a fixed order and keep the slash in their names, for example "/Certs". Nothing is
// added to the update list here.
bool _lvPdfDss::getDssJson(_lvPdf& pdf, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getDssJson");
    // Direct values read out of dictionaries take object numbers: they go
    // back, so the next update numbers as before.
    StagedObjects staged(pdf);
    // Declared after staged, as are the objects below that hold fetched values, so they are
    // destroyed before staged is.
    _lvPdfDict root;
    _lvPdfObjHolder dss;
    if (pdf.getTrailerDictionary("/Root", root, log) && root.hasDictKey("/DSS"))
        dss.reset(root.getKeyObj(pdf, "/DSS", log));
    if (!dss || !dss->checkCacheDict(pdf, log) || !dss->m_dict) {
        out.append("{}");
        return true;
    }
    _lvPdfDict& d = *dss->m_dict;
    const bool withDer = !log.m_uncommonOptions.containsSubstringNoCase("NoDssCertDer");
    LogNull quiet(log);
    bool firstMember = true;
    // The first member opens the object and later ones begin with a comma, so the output is well
    // formed whichever keys the DSS has. The end of the function closes the brace, or writes "{}"
    // if no member was written.
    auto member = [&](const char* name) {
        out.append(firstMember ? "{\"" : ",\"");
        firstMember = false;
        out.append(name);
        out.append("\":");
    };
    auto plainJson = [&](const char* key) {
        _lvPdfObjHolder obj(d.getKeyObj(pdf, key, log));
        StringBuffer text;
        // A value that cannot be rendered becomes null, so the member name still has a value and
        // the JSON stays valid.
        if (!obj || !obj->toJson(pdf, nullptr, true, true, 0, 0, text, log)) text.setString("null");
        member(key);
        out.append(text);
    };
    if (d.hasDictKey("/VRI")) plainJson("/VRI");
    // A second instance serves only to reuse the key names and readStreams. The arrays fetched
    // into it are released by its destructor.
    _lvPdfDss reader;
    // The member for an array of streams opened, the streams read.
    auto openStreams = [&](Array& a, std::vector<DataBuffer>& streams) {
        a.existing = d.getKeyObj(pdf, a.key, log);
        reader.readStreams(pdf, a, streams, log);
        member(a.key);
        out.appendChar('[');
    };
    if (d.hasDictKey("/Certs")) {
        std::vector<DataBuffer> ders;
        openStreams(reader.m_certs, ders);
        for (size_t i = 0; i < ders.size(); ++i) {
            Certificate* cert = Certificate::createFromDer2(ders[i].getData2(), ders[i].getSize(), nullptr, quiet);
            if (!cert) {
                _lvPdf::pdfParseError(18337, log);
                // Stopping here instead of skipping keeps the commas right: they depend on the
                // index, so an index above 0 must mean that a certificate was already written.
                break;
            }
            cert->incRefCount();
            StringBuffer members;
            cert->appendDescriptiveJson(members, quiet);
            cert->decRefCount();
            if (i) out.appendChar(',');
            out.appendChar('{');
            out.append(members);
            if (withDer) {
                StringBuffer b64;
                ders[i].encodeDB("base64", b64);
                // The comma is needed only if the description put members before "der"; with an
                // empty description it would break the object.
                out.append(members.getSize() ? ",\"der\":\"" : "\"der\":\"");
                out.append(b64);
                out.appendChar('"');
            }
            out.append("}\n");
        }
        out.appendChar(']');
    }
    if (d.hasDictKey("/OCSPs")) {
        std::vector<DataBuffer> replies;
        openStreams(reader.m_ocsps, replies);
        for (size_t i = 0; i < replies.size(); ++i) {
            JsonPtr json(ClsJsonObject::createNewCls());
            if (!json) return _lvPdf::pdfParseError(18336, log);
            Der::parseOcspReply(replies[i], *json, nullptr, quiet, nullptr);
            json->put_EmitCompact(true);
            StringBuffer text;
            json->emitToSb(text, quiet);
            if (i) out.appendChar(',');
            // A reply that yields no text still takes its place as "{}", so the array has one
            // element per stream that was read.
            out.append(text.getSize() ? text.getString() : "{}");
        }
        out.appendChar(']');
    }
    if (d.hasDictKey("/CRLs")) plainJson("/CRLs");
    out.append(firstMember ? "{}" : "}");
    return true;
}
