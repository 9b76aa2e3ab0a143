#include "httpengine/HttpRedirectRules.h"

#include "core/LogBase.h"
#include "core/XString.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpResult.h"
#include "net/_clsTcp.h"

namespace HttpLoopRules {

void learnProxyAuthMethod(HttpResult& result, HttpConnectionRc& conn, _clsTcp& settings, const char* logName,
                          LogBase& log) {
    StringBuffer method;
    result.m_responseHeader.getBestProxyAuthMethod(method, log);
    log.LogDataSb(logName, method);
    method.toLowerCase();
    method.trim2();
    method.chopAtFirstChar(' ');
    XString x;
    x.setFromUtf8(method.getString());
    conn.put_HttpProxyAuthMethod(x);
    settings.put_HttpProxyAuthMethod(x);
}

AnswerScheme schemeOf(const StringBuffer& authValue) {
    if (authValue.beginsWithIgnoreCase("Digest")) return kDigest;
    if (authValue.beginsWithIgnoreCase("Basic")) return kBasic;
    if (authValue.beginsWithIgnoreCase("NTLM")) return kNtlm;
    if (authValue.beginsWithIgnoreCase("Negotiate") || authValue.beginsWithIgnoreCase("Kerberos")) return kNegotiate;
    return kOtherScheme;
}

}  // namespace HttpLoopRules
