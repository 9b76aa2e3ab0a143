// The CMS members of the crypto component. The CMS engine (signing,
// verification, enveloped data) is not part of the library yet: each member
// fails with a logged reason, so no caller mistakes a missing engine for an
// unsigned or unverified success.

#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "platform/LogBase.h"

bool ClsZorar2::cmsUnavailable(const char* member) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, member);
    m_log.LogError("CMS signing, verification and PKI sources need the CMS engine, which this build does not have.");
    logSuccessFailure(false);
    return false;
}

bool ClsZorar2::SignBytes(DataBuffer&, ProgressEvent*, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("SignBytes");
}

bool ClsZorar2::SignBytes2(DataBuffer&, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("SignBytes2");
}

bool ClsZorar2::SignBytesENC(DataBuffer&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("SignBytesENC");
}

bool ClsZorar2::SignString(XString&, ProgressEvent*, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("SignString");
}

bool ClsZorar2::SignStringENC(XString&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("SignStringENC");
}

bool ClsZorar2::SignBdENC(ClsBinData&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("SignBdENC");
}

bool ClsZorar2::SignSbENC(ClsStringBuilder&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("SignSbENC");
}

bool ClsZorar2::SignHashENC(XString&, XString&, XString&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("SignHashENC");
}

bool ClsZorar2::OpaqueSignBytes(DataBuffer&, ProgressEvent*, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("OpaqueSignBytes");
}

bool ClsZorar2::OpaqueSignBytes2(DataBuffer&, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("OpaqueSignBytes2");
}

bool ClsZorar2::OpaqueSignBytesENC(DataBuffer&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("OpaqueSignBytesENC");
}

bool ClsZorar2::OpaqueSignString(XString&, ProgressEvent*, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("OpaqueSignString");
}

bool ClsZorar2::OpaqueSignStringENC(XString&, ProgressEvent*, XString& out) {
    out.clear();
    return cmsUnavailable("OpaqueSignStringENC");
}

bool ClsZorar2::OpaqueSignBd(ClsBinData&, ProgressEvent*) {
    return cmsUnavailable("OpaqueSignBd");
}

bool ClsZorar2::CreateP7M(XString&, XString&, ProgressEvent*) {
    return cmsUnavailable("CreateP7M");
}

bool ClsZorar2::CreateP7S(XString&, XString&, ProgressEvent*) {
    return cmsUnavailable("CreateP7S");
}

bool ClsZorar2::CreateDetachedSignature(XString&, XString&) {
    return cmsUnavailable("CreateDetachedSignature");
}

bool ClsZorar2::VerifyBytes(DataBuffer&, DataBuffer&) {
    return cmsUnavailable("VerifyBytes");
}

bool ClsZorar2::VerifyBytesENC(DataBuffer&, XString&) {
    return cmsUnavailable("VerifyBytesENC");
}

bool ClsZorar2::VerifyString(XString&, DataBuffer&) {
    return cmsUnavailable("VerifyString");
}

bool ClsZorar2::VerifyStringENC(XString&, XString&) {
    return cmsUnavailable("VerifyStringENC");
}

bool ClsZorar2::VerifyBdENC(ClsBinData&, XString&) {
    return cmsUnavailable("VerifyBdENC");
}

bool ClsZorar2::VerifySbENC(ClsStringBuilder&, XString&) {
    return cmsUnavailable("VerifySbENC");
}

bool ClsZorar2::VerifyDetachedSignature(XString&, XString&) {
    return cmsUnavailable("VerifyDetachedSignature");
}

bool ClsZorar2::VerifyP7M(XString&, XString&) {
    return cmsUnavailable("VerifyP7M");
}

bool ClsZorar2::VerifyP7S(XString&, XString&) {
    return cmsUnavailable("VerifyP7S");
}

bool ClsZorar2::OpaqueVerifyBytes(DataBuffer&, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("OpaqueVerifyBytes");
}

bool ClsZorar2::OpaqueVerifyBytes2(DataBuffer&, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("OpaqueVerifyBytes2");
}

bool ClsZorar2::OpaqueVerifyBytesENC(XString&, DataBuffer& out) {
    out.clear();
    return cmsUnavailable("OpaqueVerifyBytesENC");
}

bool ClsZorar2::OpaqueVerifyString(DataBuffer&, XString& out) {
    out.clear();
    return cmsUnavailable("OpaqueVerifyString");
}

bool ClsZorar2::OpaqueVerifyStringENC(XString&, XString& out) {
    out.clear();
    return cmsUnavailable("OpaqueVerifyStringENC");
}

bool ClsZorar2::OpaqueVerifyBd(ClsBinData&) {
    return cmsUnavailable("OpaqueVerifyBd");
}

bool ClsZorar2::AddPfxSourceData(DataBuffer&, XString&) {
    return cmsUnavailable("AddPfxSourceData");
}

bool ClsZorar2::AddPfxSourceFile(XString&, XString&) {
    return cmsUnavailable("AddPfxSourceFile");
}

bool ClsZorar2::Pkcs7ExtractDigest(int, XString&, XString& out) {
    out.clear();
    return cmsUnavailable("Pkcs7ExtractDigest");
}

bool ClsZorar2::HasSignatureSigningTime(int) {
    return cmsUnavailable("HasSignatureSigningTime");
}

bool ClsZorar2::GetSignatureSigningTimeStr(int, XString& out) {
    out.clear();
    return cmsUnavailable("GetSignatureSigningTimeStr");
}
