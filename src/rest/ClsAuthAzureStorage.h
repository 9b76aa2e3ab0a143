// The settings of Azure Storage "SharedKey" and "SharedKeyLite"
// authorization: scheme, service, account, account key and service version.
// The REST component signs its requests with them.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsAuthAzureStorage : public ClsBase {
public:
    static constexpr int kClassNumber = 57;

    static ClsAuthAzureStorage* createNewCls();
    ~ClsAuthAzureStorage() override;

    void get_AccessKey(XString& out);
    void put_AccessKey(XString& v);
    void get_Account(XString& out);
    void put_Account(XString& v);
    void get_Scheme(XString& out);
    void put_Scheme(XString& v);
    void get_Service(XString& out);
    void put_Service(XString& v);
    void get_XMsVersion(XString& out);
    void put_XMsVersion(XString& v);

private:
    ClsAuthAzureStorage();
    void get(const XString& field, XString& out);
    void put(XString& field, XString& v);

    XString m_scheme;
    XString m_service;
    XString m_accessKey;  // secure
    XString m_account;
    XString m_xMsVersion;
};
