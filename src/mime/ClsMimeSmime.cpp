// Verifying, decrypting and unwrapping the component's part. The layers
// are taken off by the MIME engine (MimeUnwrap.cpp) under the tree lock;
// what they held is kept in the component's unwrap results.
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "keys/ClsPrivateKey.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"
#include "core/LogBase.h"
#include "x509/ClsCert.h"

namespace {

// The fields the library writes about what it found. A sender's own copies
// could claim anything, so they never survive an unwrap.
const char* const kResultFields[] = {"X-NumPartsSigned", "X-SignaturesValid", "X-NumPartsEncrypted", "X-Decrypted"};

}  // namespace

bool ClsMime::Verify() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Verify");
    UnwrapInfo& info = m_unwrapInfo;
    info.clearResults(m_log);
    info.resetState();
    info.m_leaveSigned = false;
    {
        PartAccess a(*this);
        SystemCerts* pool = getSystemCertsPtr();
        if (a.part && pool) {
            info.m_leaveEnveloped = true;
            a.part->unwrapSignedNoRecursion(info, *this, *pool, m_log);
            info.m_leaveEnveloped = false;
        }
    }
    if (info.m_numSigned == 0) m_log.LogError("Not a signed message");
    return info.m_foundSecurity && info.m_signaturesValid && info.m_numSigned != 0;
}

bool ClsMime::decryptMime(LogBase& log) {
    LogContextExitor ctx(log, "decryptMime");
    UnwrapInfo& info = m_unwrapInfo;
    info.clearResults(log);
    info.resetState();
    info.m_leaveEnveloped = false;
    {
        PartAccess a(*this);
        SystemCerts* pool = getSystemCertsPtr();
        if (a.part && pool) {
            info.m_leaveSigned = true;
            bool wasSigned = false;
            a.part->unwrapMime(info, *this, *pool, wasSigned, log);
            info.m_leaveSigned = false;
        }
    }
    if (info.m_numEncrypted == 0) log.LogError("Not an encrypted message");
    const bool ok = info.m_foundSecurity && info.m_decrypted && info.m_numEncrypted != 0;
    log.LogInfo(ok ? "Success." : "Failed.");
    return ok;
}

bool ClsMime::Decrypt() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Decrypt");
    const bool ok = decryptMime(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::DecryptUsingCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptUsingCert");
    mergeSysCerts(cert, m_log);
    SystemCerts* pool = getSystemCertsPtr();
    if (pool && cert.getCertificateDoNotDelete()) pool->addCertificate(cert.getCertificateDoNotDelete(), m_log);
    const bool ok = decryptMime(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::Dezorar2(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Dezorar2");
    bool ok = cert.setPrivateKey(key, m_log);
    if (ok) {
        SystemCerts* pool = getSystemCertsPtr();
        if (pool) pool->addCertificate(cert.getCertificateDoNotDelete(), m_log);
        ok = decryptMime(m_log);
        mergeSysCerts(cert, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::decryptUsingPfx(DataBuffer& pfx, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "decryptUsingPfx");
    return getSystemCertsPtr() && addPfxSource(pfx, password, log) && decryptMime(log);
}

bool ClsMime::DecryptUsingPfxData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptUsingPfxData");
    password.setSecureX(true);
    const bool ok = decryptUsingPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::DecryptUsingPfxFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptUsingPfxFile");
    password.setSecureX(true);
    m_log.LogData("pfxPath", path.getUtf8());
    DataBuffer pfx;
    pfx.setSecure(true);
    const bool ok = DataBufferFile::loadFileX(pfx, path, m_log) && decryptUsingPfx(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::UnwrapSecurity() {
    CritSecExitor cs(this);
    LogContextExitor outer(*this, "UnwrapSecurity");
    LogContextExitor ctx(m_log, "unwrapSecurity");
    UnwrapInfo& info = m_unwrapInfo;
    info.clearResults(m_log);
    info.resetState();
    info.m_leaveSigned = false;
    info.m_leaveEnveloped = false;
    bool ok = false;
    {
        PartAccess a(*this);
        if (!a.part) {
            m_log.LogError("Internal error (findMyPart)");
            logSuccessFailure(false);
            return false;
        }
        SystemCerts* pool = getSystemCertsPtr();
        if (!pool) {
            m_log.LogError("Internal error: no m_psysCerts");
            logSuccessFailure(false);
            return false;
        }
        a.part->unwrapSecurity3(info, *this, *pool, m_log);
        for (const char* name : kResultFields) a.part->removeHeaderField(name, true, m_log);
        m_unwrapped = true;
        if (!info.m_foundSecurity) {
            logSuccessFailure(true);
            return true;
        }
        if (m_unwrapExtras) {
            StringBuffer n;
            if (info.m_numSigned) {
                n.append(info.m_numSigned);
                a.part->addReplaceHeaderFieldUtf8("X-NumPartsSigned", n.getString(), m_log);
                a.part->addReplaceHeaderFieldUtf8("X-SignaturesValid", info.m_signaturesValid ? "yes" : "no", m_log);
            }
            if (info.m_numEncrypted) {
                n.clear();
                n.append(info.m_numEncrypted);
                a.part->addReplaceHeaderFieldUtf8("X-NumPartsEncrypted", n.getString(), m_log);
                a.part->addReplaceHeaderFieldUtf8("X-Decrypted", info.m_decrypted ? "yes" : "no", m_log);
            }
        }
        ok = info.m_signaturesValid && info.m_decrypted;
    }
    if (info.m_numSigned && info.m_numEncrypted)
        m_log.LogInfo("This message was signed and encrypted");
    else if (info.m_numEncrypted)
        m_log.LogInfo("This message was encrypted, but not signed");
    else if (info.m_numSigned)
        m_log.LogInfo("This message was signed, but not encrypted");
    if (!info.m_signaturesValid)
        m_log.LogError("Not all signatures were valid");
    else if (info.m_numSigned)
        m_log.LogInfo("All signatures are valid");
    if (!info.m_decrypted)
        m_log.LogError("Not all data was decrypted");
    else if (info.m_numEncrypted)
        m_log.LogInfo("All data successfully decrypted");
    if (info.m_numSigned) m_log.LogDataLong("num_parts_signed", info.m_numSigned);
    if (info.m_numEncrypted) m_log.LogDataLong("num_parts_encrypted", info.m_numEncrypted);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::ContainsSignedParts() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsSignedParts");
    PartAccess a(*this);
    return a.part && a.part->containsSignedParts(m_log);
}

bool ClsMime::ContainsEncryptedParts() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsEncryptedParts");
    PartAccess a(*this);
    return a.part && a.part->containsEncryptedParts(m_log);
}
