// CMS signing members of the crypto component: the signing certificates
// and settings, opaque and detached signatures of bytes, text and files,
// signatures over a caller's digest, and co-signatures. The SignedData
// itself is made by the CMS engine.

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypto/Hash.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvMemoryDataSource.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"

namespace {

constexpr const char* kNoSigningCerts = "No signing certificate(s) has been set.";

// The content to sign: a streamed file or the caller's bytes.
struct SignSource {
    _lvFileDataSource file;
    _lvMemoryDataSource mem;
    _lvDataSource* src = nullptr;
    int64_t size = 0;  // the total of percent done

    bool open(bool fromFile, XString& path, const DataBuffer& in, LogBase& log) {
        if (fromFile) {
            if (!file.openDataSourceFile(path, log)) return false;
            src = &file;
            size = file.getFileSize64(&log);
        } else {
            mem.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
            src = &mem;
            size = in.getSize();
        }
        return true;
    }
};

}  // namespace

// ---- Signing certificates and settings ----

bool ClsZorar2::addSigningCert(ClsCert& cert, LogBase& log) {
    return cert.addAsSigningCert(*this, m_signingCerts, log);
}

bool ClsZorar2::SetSigningCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSigningCert");
    m_signingCerts.removeAllObjects();
    const bool ok = addSigningCert(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SetSigningCert2(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSigningCert2");
    m_signingCerts.removeAllObjects();
    cert.setPrivateKey(key, m_log);
    const bool ok = addSigningCert(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::AddSigningCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSigningCert");
    const bool ok = addSigningCert(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsZorar2::ClearSigningCerts() {
    CritSecExitor cs(this);
    m_signingCerts.removeAllObjects();
}

bool ClsZorar2::SetVerifyCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetVerifyCert");
    const bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsZorar2::get_SigningAlg(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_usePss ? "RSASSA-PSS" : "PKCS1-V1_5");
}

void ClsZorar2::put_SigningAlg(XString& name) {
    CritSecExitor cs(this);
    m_usePss = name.containsSubstringNoCaseUtf8("pss");
}

void ClsZorar2::get_CmsOptions(XString& out) {
    CritSecExitor cs(this);
    StringBuffer sb;
    _clsCades::get_CmsOptions(sb);
    out.setFromUtf8(sb.getString());
}

// ---- The signature engine calls ----

bool ClsZorar2::cmsSign(_lvDataSource& content, const DataBuffer& digest, bool detached, int hashId, bool includeChain,
                        ProgressMonitor* pm, DataBuffer& out, LogBase& log) {
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) {
        log.LogError("No sys certs.");
        return false;
    }
    ExtPtrArray holders;
    holders.setOwnsObjects(true);
    for (int i = 0; i < m_signingCerts.getSize(); ++i) {
        if (!CertificateHolder::appendNewHolder(CertificateHolder::getNthCert(m_signingCerts, i), holders, log))
            return false;
    }
    return Pkcs7::createPkcs7Signature(content, digest, detached, m_usePss, hashId, includeChain, true, *this, holders,
                                       *pool, pm, out, log);
}

bool ClsZorar2::createOpaqueSignature(bool fromFile, XString& path, const DataBuffer& in, ProgressEvent* progress,
                                      DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createOpaqueSignature");
    out.clear();
    if (m_signingCerts.getSize() == 0) {
        log.LogError(kNoSigningCerts);
        return false;
    }
    SignSource src;
    if (!src.open(fromFile, path, in, log)) return false;
    // That profile forbids the chain in enveloping signatures.
    const bool chain = m_includeCertChain && !_clsCades::get_SigningAttributes().containsSubstring("icpbrasil");
    return signSource(*src.src, src.size, false, chain, progress, out, log);
}

bool ClsZorar2::createDetachedSignature2(bool fromFile, XString& path, const DataBuffer& in, ProgressEvent* progress,
                                         DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createDetachedSignature2");
    out.clear();
    if (m_signingCerts.getSize() == 0) {
        log.LogError(kNoSigningCerts);
        return false;
    }
    SignSource src;
    DataBuffer canonical;
    if (canonicalizeItida()) {
        log.LogInfo("Canonicalizing ITIDA input...");
        DataBuffer raw;
        if (fromFile ? !DataBufferFile::loadFileX(raw, path, log) : !raw.append(in)) return false;
        const int cp = raw.detectObviousCodePage();
        if (cp != 65001 && cp != -1) {
            log.LogInfo("Converting to utf-8...");
            log.LogDataLong("fromCodePage", cp);
            DataBuffer utf8;
            EncodingConvert conv;
            if (!conv.EncConvert(cp, 65001, raw.getData2(), raw.getSize(), utf8, log)) return false;
            raw.clear();
            raw.append(utf8);
        }
        if (!ContentCoding::canonicalizeItida(raw, canonical, log)) return false;
        // The size only: the signed content is not for the log.
        log.LogDataUint32("canonicalizedJsonSize", canonical.getSize());
        XString none;
        src.open(false, none, canonical, log);
    } else if (!src.open(fromFile, path, in, log)) {
        return false;
    }
    return signSource(*src.src, src.size, true, m_includeCertChain, progress, out, log);
}

bool ClsZorar2::signSource(_lvDataSource& src, int64_t size, bool detached, bool includeChain, ProgressEvent* progress,
                           DataBuffer& out, LogBase& log) {
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), size);
    // The bytes the signer reads are what percent done counts.
    src.m_consumeProgress = pmp.getPm() != nullptr;
    DataBuffer noDigest;
    const bool ok = cmsSign(src, noDigest, detached, m_hashAlgorithm, includeChain, pmp.getPm(), out, log);
    if (ok) pmp.consumeRemaining(log);
    return ok;
}

void ClsZorar2::SetTsaHttpObj(ClsBase& http) {
    CritSecExitor cs(this);
    setTsaHttpObj(&http);
}

// ---- Opaque signatures ----

bool ClsZorar2::OpaqueSignBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueSignBytes");
    XString none;
    const bool ok = createOpaqueSignature(false, none, in, progress, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueSignBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueSignBytesENC");
    out.clear();
    XString none;
    DataBuffer sig;
    const bool ok =
        createOpaqueSignature(false, none, in, progress, sig, m_log) && encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueSignString(XString& text, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueSignString");
    out.clear();
    XString none;
    DataBuffer bytes;
    const bool ok = textToBytes(text, bytes, false) && createOpaqueSignature(false, none, bytes, progress, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueSignStringENC(XString& text, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueSignStringENC");
    out.clear();
    XString none;
    DataBuffer bytes, sig;
    const bool ok = textToBytes(text, bytes, false) &&
                    createOpaqueSignature(false, none, bytes, progress, sig, m_log) &&
                    encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueSignBd(ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueSignBd");
    CritSecExitor csBd(&bd);
    XString none;
    DataBuffer sig;
    const bool ok = createOpaqueSignature(false, none, bd.m_data, progress, sig, m_log);
    if (ok) {
        bd.m_data.clear();
        bd.m_data.append(sig);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CreateP7M(XString& inPath, XString& p7mPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateP7M");
    m_log.LogDataX("inPath", inPath);
    m_log.LogDataX("outPath", p7mPath);
    DataBuffer none, sig;
    const bool ok = createOpaqueSignature(true, inPath, none, progress, sig, m_log) &&
                    DataBufferFile::saveToFileUtf8(sig, p7mPath.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Detached signatures ----

bool ClsZorar2::SignBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignBytes");
    XString none;
    const bool ok = createDetachedSignature2(false, none, in, progress, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SignBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignBytesENC");
    out.clear();
    XString none;
    DataBuffer sig;
    const bool ok =
        createDetachedSignature2(false, none, in, progress, sig, m_log) && encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SignString(XString& text, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignString");
    out.clear();
    XString none;
    DataBuffer bytes;
    const bool ok =
        textToBytes(text, bytes, false) && createDetachedSignature2(false, none, bytes, progress, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SignStringENC(XString& text, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignStringENC");
    out.clear();
    XString none;
    DataBuffer bytes, sig;
    const bool ok = textToBytes(text, bytes, false) &&
                    createDetachedSignature2(false, none, bytes, progress, sig, m_log) &&
                    encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SignSbENC(ClsStringBuilder& sb, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignSbENC");
    out.clear();
    XString none;
    DataBuffer bytes, sig;
    bool ok;
    {
        CritSecExitor csSb(&sb);
        ok = textToBytes(sb.m_str, bytes, false);
    }
    ok = ok && createDetachedSignature2(false, none, bytes, progress, sig, m_log) &&
         encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SignBdENC(ClsBinData& bd, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignBdENC");
    out.clear();
    XString none;
    DataBuffer sig;
    bool ok;
    {
        CritSecExitor csBd(&bd);
        ok = createDetachedSignature2(false, none, bd.m_data, progress, sig, m_log);
    }
    ok = ok && encodeBinary(sig, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CreateP7S(XString& inPath, XString& p7sPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateP7S");
    m_log.LogDataX("inFilename", inPath);
    m_log.LogDataX("outFilename", p7sPath);
    DataBuffer none, sig;
    const bool ok = createDetachedSignature2(true, inPath, none, progress, sig, m_log) &&
                    DataBufferFile::saveToFileUtf8(sig, p7sPath.getUtf8(), m_log);
    if (ok) m_log.LogDataLong("sigSize", static_cast<int>(sig.getSize()));
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CreateDetachedSignature(XString& inPath, XString& sigPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateDetachedSignature");
    DataBuffer none, sig;
    const bool ok = createDetachedSignature2(true, inPath, none, nullptr, sig, m_log) &&
                    DataBufferFile::saveToFileUtf8(sig, sigPath.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SignHashENC(XString& encodedHash, XString& hashAlg, XString& hashEncoding, ProgressEvent*,
                            XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignHashENC");
    out.clear();
    _clsEncode enc;
    makeEncoder(hashEncoding, enc);
    DataBuffer digest, sig;
    bool ok = enc.decodeBinary(encodedHash, digest, false, m_log);
    if (!ok) {
        m_log.LogError("Failed to decode input.");
        m_log.LogDataX("encodedHash", encodedHash);
        m_log.LogDataX("hashEncoding", hashEncoding);
    } else if (digest.getSize() == 0) {
        m_log.LogError("Hash to be signed is empty.");
        ok = false;
    } else if (m_signingCerts.getSize() == 0) {
        m_log.LogError(kNoSigningCerts);
        ok = false;
    } else {
        _lvMemoryDataSource empty;
        empty.initializeMemSource("", 0);
        // Nothing is read, so there is no progress to report.
        ok =
            cmsSign(empty, digest, true, _lvHash::hashId(hashAlg.getUtf8()), m_includeCertChain, nullptr, sig, m_log) &&
            encodeBinary(sig, out, false, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CoSign(ClsBinData& existing, ClsCert& cert, ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CoSign");
    Certificate* c = cert.getCertificateDoNotDelete();
    SystemCerts* pool = getSystemCertsPtr();
    bool ok = false;
    if (!c) {
        m_log.LogError("Certificate object was empty.");
    } else if (!pool) {
        m_log.LogError("No sys certs.");
    } else {
        const bool chain = m_includeCertChain && !_clsCades::get_SigningAttributes().containsSubstring("icpbrasil");
        DataBuffer in, result;
        {
            CritSecExitor csIn(&existing);
            in.append(existing.m_data);
        }
        ok = Pkcs7::coSign(in, m_usePss, chain, true, *this, *c, *pool, result, m_log);
        if (ok) {
            CritSecExitor csOut(&out);
            out.m_data.clear();
            out.m_data.append(result);
        }
    }
    logSuccessFailure(ok);
    return ok;
}
