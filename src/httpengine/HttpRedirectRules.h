// Small rules the request loops share: the redirect statuses, the proxy
// authentication method a 407 asks for, and the scheme of an answer to a
// 401 challenge.
#pragma once

#include "core/StringBuffer.h"

class HttpConnectionRc;
class HttpResult;
class LogBase;
class _clsTcp;

namespace HttpLoopRules {

inline bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Takes the best method the 407 offers onto the connection and the
// component's settings, logged under logName.
void learnProxyAuthMethod(HttpResult& result, HttpConnectionRc& conn, _clsTcp& settings, const char* logName,
                          LogBase& log);

enum AnswerScheme { kBasic, kDigest, kNtlm, kNegotiate, kOtherScheme };
AnswerScheme schemeOf(const StringBuffer& authValue);

}  // namespace HttpLoopRules
