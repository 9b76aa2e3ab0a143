// The Document Security Store (/DSS of the catalog): the certificates, OCSP
// replies and CRLs that keep the document's signatures checkable after
// their certificates expire, and the /VRI entries per signature. One
// worker lives for one update; every object it makes becomes a pending
// object of the engine's next incremental update.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class Certificate;
class ClsBase;
class ClsCertChain;
class LogBase;
class ProgressEvent;
class SystemCerts;
class _clsCades;
class _lvPdf;
class _lvPdfDict;
class _lvPdfIndirectObj;
class _lvPdfIndirectObj3;

class _lvPdfDss : public LumvekObject {
public:
    _lvPdfDss();
    ~_lvPdfDss() override;
    _lvPdfDss(const _lvPdfDss&) = delete;
    _lvPdfDss& operator=(const _lvPdfDss&) = delete;

    // Reads the DSS the catalog names, verifies the existing signatures,
    // fetches what is missing (OCSP only when fetchOcsp) and stages the
    // new and changed objects. signingCerts: holders of the certificates
    // of a signature about to be made (forNewSig), else empty. http: the
    // application's HTTP component (borrowed), or null. newDssObjNum: the
    // number of a DSS made here, 0 when the document had one.
    bool addUpdateDss(_lvPdf& pdf, bool fetchOcsp, ClsBase* http, bool forNewSig, ExtPtrArray& signingCerts,
                      _clsCades& cades, SystemCerts* pool, _lvPdfDict& catalog, uint32_t& newDssObjNum, LogBase& log,
                      ProgressEvent* progress);

    // The loaded document's DSS as JSON text; "{}" without one.
    static bool getDssJson(_lvPdf& pdf, StringBuffer& out, LogBase& log);

    // Duplicate keys of things the DSS holds, by kind: a certificate by the
    // hash of its DER, an OCSP reply by serial and issuer-name hash, a CRL
    // by its issuer and by the hash of its bytes.
    static std::string certKey(Certificate& cert, LogBase& log);
    // Serial numbers in one form: uppercase hex without leading zeros.
    static std::string normalSerial(const char* hex);

private:
    // One of /Certs, /OCSPs, /CRLs: the array in the DSS read, and the one
    // being written (a copy, or a new array).
    struct Array {
        const char* key;
        int codes[6];
        _lvPdfIndirectObj* existing = nullptr;
        // Whether the DSS names the existing array by reference.
        bool existingIndirect = false;
        _lvPdfIndirectObj3* toWrite = nullptr;
    };

    void clearDss();
    bool ensureDssToWrite(_lvPdf& pdf, int copyCode, int noDssCode, LogBase& log);
    bool ensureArray(_lvPdf& pdf, Array& a, LogBase& log);
    // The stream of bytes appended to the array and staged.
    bool addStream(_lvPdf& pdf, Array& a, const DataBuffer& bytes, const int codes[3], LogBase& log);
    bool setDssRef(_lvPdf& pdf, const char* key, const _lvPdfIndirectObj& target, LogBase& log);
    // The referenced streams of an existing array, decoded.
    void readStreams(_lvPdf& pdf, Array& a, std::vector<DataBuffer>& out, LogBase& log);

    void collectExistingDssCerts(_lvPdf& pdf, SystemCerts& pool, LogBase& log);
    void collectExistingDssOcsps(_lvPdf& pdf, LogBase& log);
    void collectExistingDssCrls(_lvPdf& pdf, LogBase& log);
    bool certHasOcspResponseInDss(Certificate& cert, const std::string& serial, LogBase& log);
    bool checkAddOcsp(_lvPdf& pdf, ClsBase* http, Certificate& cert, SystemCerts& pool, LogBase& log);
    bool addOcspResponse(_lvPdf& pdf, const DataBuffer& reply, LogBase& log);
    bool addCertToDss(_lvPdf& pdf, Certificate& cert, LogBase& log);
    bool addCertChainToDss(bool doOcsp, bool leafOnly, bool skipChainCheck, _lvPdf& pdf, ClsBase* http,
                           ClsCertChain& chain, SystemCerts& pool, LogBase& log);
    bool addCertCrlToDss(_lvPdf& pdf, ClsCertChain& chain, SystemCerts& pool, LogBase& log);
    // The first-signature VRI entry's /OCSP: a new array of the text given.
    bool setFirstSigOcsp(_lvPdf& pdf, const StringBuffer& arrayText, LogBase& log);

    // The steps of addUpdateDss, in order. The DSS read (or a new one) and
    // its arrays.
    bool openDss(_lvPdf& pdf, _lvPdfDict& catalog, uint32_t& newDssObjNum, LogBase& log);
    // A new /VRI, named by the DSS written.
    bool addVri(_lvPdf& pdf, LogBase& log);
    // "(D:...)", the /TU of the VRI entries made now.
    static void vriTimeText(StringBuffer& tu);
    // The VRI entry of the first signature.
    bool addFirstSigEntry(_lvPdf& pdf, const StringBuffer& tu, LogBase& log);
    // False (logged) when an existing signature does not verify.
    bool verifyExistingSignatures(_lvPdf& pdf, int numSigs, _lvPdfIndirectObj* existingVri, SystemCerts& pool,
                                  LogBase& log);
    // What the DSS holds already, as duplicate keys.
    bool collectExisting(_lvPdf& pdf, SystemCerts& pool, LogBase& log);
    // OCSP replies for certificates of the DSS that lack them; failures
    // lists those that could not be had.
    void addMissingOcspOfDssCerts(_lvPdf& pdf, ClsBase* http, SystemCerts& pool, StringBuffer& failures, LogBase& log);
    // The replies and chains of the signature about to be made.
    bool addNewSignatureCerts(_lvPdf& pdf, bool fetchOcsp, ClsBase* http, ExtPtrArray& signingCerts, _clsCades& cades,
                              SystemCerts& pool, int numSigs, LogBase& log);
    // The chains (and CRLs) of one existing signature.
    bool addExistingSignatureCerts(_lvPdf& pdf, int sigIndex, bool fetchOcsp, ClsBase* http, SystemCerts& pool,
                                   const StringBuffer& tu, LogBase& log);
    // The first signature's VRI entry gets the replies just fetched.
    bool addFirstSigVriOcsp(_lvPdf& pdf, const StringBuffer& tu, LogBase& log);

    _lvPdfIndirectObj* m_existingDss;
    _lvPdfIndirectObj3* m_dssToWrite;
    Array m_certs;
    Array m_ocsps;
    Array m_crls;
    bool m_collectOcspSigs;
    std::vector<DataBuffer> m_ocspSigs;

    // Per call of addUpdateDss.
    std::set<std::string> m_seen;
    _lvPdfIndirectObj3* m_vri;
    _lvPdfIndirectObj3* m_firstSig;
    bool m_firstSigHasOcsp;
};
