// What the last verified CMS signature carried, kept by a component so it
// can answer questions afterwards: the stored certificates, the verified
// signers' certificates with their signing times, and the signers and
// certificates of the time-stamp token it held.
#pragma once

#include <string>
#include <vector>

#include "core/ExtPtrArray.h"

class Certificate;
class ClsCert;
class ClsCertChain;
class LogBase;
class LumvekSysTime;
class Pkcs7;
class SystemCerts;

class _clsLastSignerCerts {
public:
    _clsLastSignerCerts();
    virtual ~_clsLastSignerCerts();
    _clsLastSignerCerts(const _clsLastSignerCerts&) = delete;
    _clsLastSignerCerts& operator=(const _clsLastSignerCerts&) = delete;

    void setLastSigningCertInfo(Pkcs7& verified, LogBase& log);
    // Appends what a verification found, keeping the entries already held,
    // for callers that gather the signers of several messages.
    void addSigningCertInfo(Pkcs7& verified, LogBase& log);
    // Appends one signer certificate with its signing-time text (empty:
    // none); false for null.
    bool addSignerCert(Certificate* cert, const char* signingTime, LogBase& log);
    void clearLastSigningCertInfo(LogBase& log);

    int get_NumStoredCerts() const { return m_storedCerts.getSize(); }
    int get_NumSignerCerts() const { return m_signerCerts.getSize(); }
    int get_NumTstSignerCerts() const { return m_tstSignerCerts.getSize(); }
    int get_NumTstStoredCerts() const { return m_tstStoredCerts.getSize(); }

    // Borrowed; null for an index out of range.
    Certificate* getSignerCertificate(int index, LogBase& log);
    Certificate* getTimestampCertificate(int index, LogBase& log);

    bool hasSignatureSigningTime(int index, LogBase& log);
    // out is the current GMT time unless a signing time is read.
    bool getSignatureSigningTime(int index, LumvekSysTime& out, LogBase& log);

    // The chain (CertificateHolder items appended to chain, leaf first) of
    // an entry of each list, built over the pool without requiring a root.
    bool getSignerCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log);
    bool getStoredCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log);
    bool getTstSignerCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log);
    bool getTstStoredCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log);

    // ---- As components: new objects the caller releases, null on failure ----
    // A certificate component sharing signer certificate index.
    ClsCert* getSignerCert(int index, LogBase& log);
    // Loads signer certificate index into target.
    bool getSignerCert2(int index, ClsCert& target, LogBase& log);
    // The chains as above, in a chain component (no root required).
    ClsCertChain* getSignerCertChain(int index, SystemCerts& pool, LogBase& log);
    ClsCertChain* getStoredCertChain(int index, SystemCerts& pool, LogBase& log);
    ClsCertChain* getTstSignerCertChain(int index, SystemCerts& pool, LogBase& log);
    ClsCertChain* getTstStoredCertChain(int index, SystemCerts& pool, LogBase& log);

private:
    bool chainOf(ExtPtrArray& list, int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log);
    ClsCertChain* chainComponentOf(ExtPtrArray& list, int index, SystemCerts& pool, LogBase& log);
    Certificate* signerAt(int index, LogBase& log);
    bool signingTimeAt(int index, std::string& text, LogBase& log);

    ExtPtrArray m_storedCerts;
    ExtPtrArray m_signerCerts;
    std::vector<std::string> m_signingTimes;
    ExtPtrArray m_tstSignerCerts;
    ExtPtrArray m_tstStoredCerts;
};
