// CMS verification members of the crypto component, opaque and detached,
// and the questions about the last verified signature. Every verification
// clears the last-signer record first and, once the message has parsed,
// refills it whatever the verdict.

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvMemoryDataSource.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"

namespace {

constexpr const char* kPemBegin = "-----BEGIN PKCS7-----";
constexpr const char* kPemEnd = "-----END PKCS7-----";

// Base64 text to bytes, after the armour lines are dropped when asked.
void decodeBase64Text(const DataBuffer& in, bool dropArmour, DataBuffer& out, LogBase& log) {
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    if (dropArmour) {
        text.replaceFirstOccurance(kPemBegin, "", false);
        text.replaceFirstOccurance(kPemEnd, "", false);
    }
    out.clear();
    ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), out);
    log.LogDataUint32("NumBytesAfterBase64Decoding", out.getSize());
}

}  // namespace

bool ClsZorar2::hasUncommonOption(const char* keyword) {
    XString opts;
    get_UncommonOptions(opts);
    return opts.containsSubstringNoCaseUtf8(keyword);
}

bool ClsZorar2::loadSignedData(const DataBuffer& der, Pkcs7& p7, LogBase& log) {
    bool gost = false;
    if (p7.loadPkcs7Der(der, nullptr, Pkcs7::kSignedData, gost, getSystemCertsPtr(), log)) return true;
    if (!gost) log.LogError("Failed to create PKCS7 from DER.");
    return false;
}

bool ClsZorar2::verifyOpaqueSignature(const DataBuffer& in, DataBuffer& content, LogBase& log) {
    LogContextExitor ctx(log, "verifyOpaqueSignature");
    clearLastSigningCertInfo(log);
    content.clear();
    if (in.getSize() == 0) {
        log.LogError("No input data to verify");
        return false;
    }
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return false;
    DataBuffer decoded;
    const DataBuffer* der = &in;
    if (in.is7bit(20000)) {
        log.LogInfo("Input file contains only 7bit bytes, perhaps this is Base64 encoded data?");
        decodeBase64Text(in, true, decoded, log);
        der = &decoded;
    }
    Pkcs7 p7;
    if (!loadSignedData(*der, p7, log)) return false;
    const bool ok = p7.verifyOpaqueSignature(content, *this, *pool, log);
    setLastSigningCertInfo(p7, log);
    return ok;
}

bool ClsZorar2::verifySignature2(bool fromFile, XString& path, const DataBuffer& data, const DataBuffer& sig,
                                 LogBase& log) {
    LogContextExitor ctx(log, "verifySignature2");
    clearLastSigningCertInfo(log);
    if (sig.getSize() == 0) {
        log.LogError("Signature is empty");
        return false;
    }
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return false;
    Pkcs7 p7;
    if (!loadSignedData(sig, p7, log)) return false;
    _lvFileDataSource file;
    _lvMemoryDataSource mem;
    _lvDataSource* src = &mem;
    if (fromFile) {
        if (!file.openDataSourceFile(path, log)) return false;
        src = &file;
    } else {
        mem.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    }
    const bool ok = p7.verifyDetachedSignature(*src, *this, *pool, log);
    setLastSigningCertInfo(p7, log);
    return ok;
}

// ---- Detached verification ----

bool ClsZorar2::VerifyBytes(DataBuffer& data, DataBuffer& signature) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyBytes");
    XString none;
    const bool ok = verifySignature2(false, none, data, signature, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyBytesENC(DataBuffer& data, XString& encodedSig) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyBytesENC");
    XString none;
    DataBuffer sig;
    decodeBinary(encodedSig, sig, false, m_log);
    const bool ok = verifySignature2(false, none, data, sig, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyString(XString& text, DataBuffer& signature) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyString");
    XString none;
    DataBuffer bytes;
    const bool ok = textToBytes(text, bytes, false) && verifySignature2(false, none, bytes, signature, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyStringENC(XString& text, XString& encodedSig) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyStringENC");
    XString none;
    DataBuffer bytes, sig;
    decodeBinary(encodedSig, sig, false, m_log);
    const bool ok = textToBytes(text, bytes, false) && verifySignature2(false, none, bytes, sig, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifySbENC(ClsStringBuilder& sb, XString& encodedSig) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifySbENC");
    XString none;
    DataBuffer bytes, sig;
    decodeBinary(encodedSig, sig, false, m_log);
    bool ok;
    {
        CritSecExitor csSb(&sb);
        ok = textToBytes(sb.m_str, bytes, false);
    }
    ok = ok && verifySignature2(false, none, bytes, sig, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyBdENC(ClsBinData& data, XString& encodedSig) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyBdENC");
    XString none;
    DataBuffer sig;
    decodeBinary(encodedSig, sig, false, m_log);
    CritSecExitor csBd(&data);
    const bool ok = verifySignature2(false, none, data.m_data, sig, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyP7S(XString& dataPath, XString& sigPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyP7S");
    DataBuffer sig, decoded, none;
    bool ok = DataBufferFile::loadFileX(sig, sigPath, m_log);
    if (ok && sig.is7bit(0)) {
        m_log.LogInfo("Signature file contains only 7bit bytes, perhaps this is Base64 encoded data?");
        decodeBase64Text(sig, false, decoded, m_log);
        sig.clear();
        sig.append(decoded);
    }
    ok = ok && verifySignature2(true, dataPath, none, sig, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyDetachedSignature(XString& dataPath, XString& sigPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyDetachedSignature");
    DataBuffer sig, none;
    const bool ok =
        DataBufferFile::loadFileX(sig, sigPath, m_log) && verifySignature2(true, dataPath, none, sig, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Opaque verification ----

bool ClsZorar2::OpaqueVerifyBytes(DataBuffer& p7m, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueVerifyBytes");
    const bool ok = verifyOpaqueSignature(p7m, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueVerifyBytesENC(XString& p7m, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueVerifyBytesENC");
    XString text;
    text.copyFromX(p7m);
    if (text.containsSubstringUtf8(kPemBegin)) {
        text.replaceFirstOccuranceUtf8(kPemBegin, "", false);
        text.chopAtSubstrUtf8(kPemEnd, false);
    }
    DataBuffer der;
    decodeBinary(text, der, false, m_log);
    const bool ok = verifyOpaqueSignature(der, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueVerifyBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueVerifyBd");
    CritSecExitor csBd(&bd);
    DataBuffer content;
    const bool ok = verifyOpaqueSignature(bd.m_data, content, m_log);
    if (ok || hasUncommonOption("CMS_ALWAYS_EXTRACT")) {
        bd.m_data.clear();
        bd.m_data.append(content);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueVerifyString(DataBuffer& p7m, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueVerifyString");
    out.clear();
    DataBuffer content;
    const bool ok = verifyOpaqueSignature(p7m, content, m_log);
    if (ok || hasUncommonOption("CMS_ALWAYS_EXTRACT")) bytesToText(content, out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::OpaqueVerifyStringENC(XString& p7m, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpaqueVerifyStringENC");
    out.clear();
    XString text;
    text.copyFromX(p7m);
    if (text.containsSubstringUtf8(kPemBegin)) {
        text.replaceFirstOccuranceUtf8(kPemBegin, "", false);
        text.chopAtSubstrUtf8(kPemEnd, false);
    }
    DataBuffer der, content;
    decodeBinary(text, der, false, m_log);
    const bool ok = verifyOpaqueSignature(der, content, m_log);
    if (ok || hasUncommonOption("CMS_ALWAYS_EXTRACT"))
        bytesToText(content, out);
    else
        m_log.LogError("Failed to verify opaque signature.");
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::VerifyP7M(XString& p7mPath, XString& destPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyP7M");
    DataBuffer p7m, content;
    bool ok = DataBufferFile::loadFileX(p7m, p7mPath, m_log);
    if (ok) {
        ok = verifyOpaqueSignature(p7m, content, m_log);
        if (ok || hasUncommonOption("CMS_ALWAYS_EXTRACT")) {
            const bool written = DataBufferFile::saveToFileUtf8(content, destPath.getUtf8(), m_log);
            ok = ok && written;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::Pkcs7ExtractDigest(int signerIndex, XString& pkcs7, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Pkcs7ExtractDigest");
    out.clear();
    DataBuffer der, sig;
    decodeBinary(pkcs7, der, false, m_log);
    Pkcs7 p7;
    bool ok = loadSignedData(der, p7, m_log);
    if (ok && !p7.getSignerSignature(signerIndex, sig)) {
        m_log.LogError("No signer at the given index.");
        m_log.LogDataLong("signerIndex", signerIndex);
        ok = false;
    }
    ok = ok && encodeBinary(sig, out, false, m_log) && !out.isEmpty();
    logSuccessFailure(ok);
    return ok;
}

// ---- The last verified signature ----

bool ClsZorar2::HasSignatureSigningTime(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasSignatureSigningTime");
    return hasSignatureSigningTime(index, m_log);
}

bool ClsZorar2::GetSignatureSigningTime(int index, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTime");
    LumvekSysTime t;
    const bool ok = getSignatureSigningTime(index, t, m_log);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::GetSignatureSigningTimeStr(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTimeStr");
    out.clear();
    LumvekSysTime t;
    const bool ok = getSignatureSigningTime(index, t, m_log);
    if (ok) t.getRfc822StringX(out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::GetSignedAttributes(int signerIndex, ClsBinData& pkcs7, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignedAttributes");
    StringBuffer json;
    bool ok;
    {
        CritSecExitor csBd(&pkcs7);
        ok = _clsCades::getSignedAttributes(signerIndex, pkcs7.m_data, json, m_log);
    }
    if (ok) {
        CritSecExitor csSb(&out);
        out.m_str.appendUtf8(json.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

ClsCert* ClsZorar2::GetSignerCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCert");
    Certificate* c = getSignerCertificate(index, m_log);
    if (!c) {
        m_log.LogError("Invalid index.");
        m_log.LogDataLong("index", index);
        m_log.LogDataLong("num_signer_certs", _clsLastSignerCerts::get_NumSignerCerts());
    }
    ClsCert* cert = c ? ClsCert::createFromCert(c, m_log) : nullptr;
    if (cert) cert->setSystemCerts(getSystemCertsPtr());
    logSuccessFailure(cert != nullptr);
    return cert;
}

ClsCertChain* ClsZorar2::GetSignerCertChain(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCertChain");
    SystemCerts* pool = getSystemCertsPtr();
    ExtPtrArray holders;
    holders.setOwnsObjects(true);
    ClsCertChain* chain = nullptr;
    if (pool && getSignerCertChain(index, *pool, holders, m_log)) {
        chain = ClsCertChain::createNewCls();
        if (chain && !chain->injectChain(holders, m_log)) {
            chain->deleteSelf();
            chain = nullptr;
        }
    }
    logSuccessFailure(chain != nullptr);
    return chain;
}
