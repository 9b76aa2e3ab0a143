// Azure shared access signature tokens from a generic description: a
// template naming the lines of the string to sign in order, a value for each
// name, and for the token parameters the query name each goes under. The
// string is signed with HMAC-SHA256 under the access key.
#pragma once

#include <string>
#include <vector>

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsAuthAzureSAS : public ClsBase {
public:
    static constexpr int kClassNumber = 56;

    static ClsAuthAzureSAS* createNewCls();
    ~ClsAuthAzureSAS() override;

    void get_AccessKey(XString& out);
    void put_AccessKey(XString& v);
    void get_StringToSign(XString& out);
    void put_StringToSign(XString& v);

    bool SetTokenParam(XString& name, XString& paramName, XString& value);
    bool SetNonTokenParam(XString& name, XString& value);
    bool Clear();
    bool GenerateToken(XString& out);

    // The token for the REST component, logged into its log.
    bool generateSasToken(XString& out, LogBase& log);
    bool buildStringToSign(StringBuffer& toSign, StringBuffer& tokenParams, LogBase& log);

private:
    ClsAuthAzureSAS();
    struct Param {
        std::string name;
        std::string value;
        std::string tokenName;
        bool isToken = false;
    };
    Param& param(const char* name);
    const Param* find(const char* name) const;

    XString m_accessKey;  // secure
    XString m_stringToSign;
    // In the order names were first set.
    std::vector<Param> m_params;
};
