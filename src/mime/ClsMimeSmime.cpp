// Signing, encryption and verification of the component's part. The layer
// tests work on the tree alone; the members that need the CMS engine fail
// with that reason until the engine is part of the library.
#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"
#include "platform/LogBase.h"
#include "platform/LumvekSysTime.h"

bool ClsMime::noCmsEngine(const char* method)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_log.LogError("S/MIME needs the CMS engine, which this build of the library does not contain.");
    logSuccessFailure(false);
    return false;
}

bool ClsMime::Verify() { return noCmsEngine("Verify"); }
bool ClsMime::Decrypt() { return noCmsEngine("Decrypt"); }
bool ClsMime::UnwrapSecurity() { return noCmsEngine("UnwrapSecurity"); }
bool ClsMime::EncryptN() { return noCmsEngine("EncryptN"); }
bool ClsMime::AddPfxSourceData(DataBuffer&, XString&) { return noCmsEngine("AddPfxSourceData"); }
bool ClsMime::AddPfxSourceFile(XString&, XString&) { return noCmsEngine("AddPfxSourceFile"); }
bool ClsMime::DecryptUsingPfxData(DataBuffer&, XString&) { return noCmsEngine("DecryptUsingPfxData"); }
bool ClsMime::DecryptUsingPfxFile(XString&, XString&) { return noCmsEngine("DecryptUsingPfxFile"); }

bool ClsMime::ContainsSignedParts()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsSignedParts");
    PartAccess a(*this);
    return a.part && a.part->containsSignedParts(m_log);
}

bool ClsMime::ContainsEncryptedParts()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsEncryptedParts");
    PartAccess a(*this);
    return a.part && a.part->containsEncryptedParts(m_log);
}

bool ClsMime::HasSignatureSigningTime(int index)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasSignatureSigningTime");
    m_log.LogDataLong("index", index);
    // No signature has been verified, so the signing-time list is empty.
    m_log.LogError("Index out of range.");
    m_log.LogDataLong("hasSignatureTimestamp", 0);
    return false;
}

bool ClsMime::GetSignatureSigningTimeStr(int index, XString& out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTimeStr");
    out.clear();
    m_log.LogDataLong("index", index);
    m_log.LogError("Index out of range.");
    logSuccessFailure(false);
    return false;
}

bool ClsMime::GetSignatureSigningTime(int index, SYSTEMTIME& out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTime");
    LumvekSysTime none;
    none.toLocalSysTime();
    none.toSYSTEMTIME(out);
    m_log.LogDataLong("index", index);
    m_log.LogError("Index out of range.");
    logSuccessFailure(false);
    return false;
}
