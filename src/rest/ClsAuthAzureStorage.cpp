#include "rest/ClsAuthAzureStorage.h"

#include <new>

#include "core/LumvekCritSec.h"

ClsAuthAzureStorage::ClsAuthAzureStorage() {
    setClassNumber(kClassNumber);
    m_accessKey.setSecureX(true);
    m_xMsVersion.setFromUtf8("2014-02-14");
}

ClsAuthAzureStorage* ClsAuthAzureStorage::createNewCls() { return new (std::nothrow) ClsAuthAzureStorage(); }

ClsAuthAzureStorage::~ClsAuthAzureStorage() {}

void ClsAuthAzureStorage::get(const XString& field, XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(field);
}

void ClsAuthAzureStorage::put(XString& field, XString& v) {
    CritSecExitor cs(this);
    field.copyFromX(v);
}

void ClsAuthAzureStorage::get_AccessKey(XString& out) {
    out.setSecureX(true);
    get(m_accessKey, out);
}
void ClsAuthAzureStorage::put_AccessKey(XString& v) { put(m_accessKey, v); }
void ClsAuthAzureStorage::get_Account(XString& out) { get(m_account, out); }
void ClsAuthAzureStorage::put_Account(XString& v) { put(m_account, v); }
void ClsAuthAzureStorage::get_Scheme(XString& out) { get(m_scheme, out); }
void ClsAuthAzureStorage::put_Scheme(XString& v) { put(m_scheme, v); }
void ClsAuthAzureStorage::get_Service(XString& out) { get(m_service, out); }
void ClsAuthAzureStorage::put_Service(XString& v) { put(m_service, v); }
void ClsAuthAzureStorage::get_XMsVersion(XString& out) { get(m_xMsVersion, out); }
void ClsAuthAzureStorage::put_XMsVersion(XString& v) { put(m_xMsVersion, v); }
