// Challenges of WWW-Authenticate and Proxy-Authenticate fields, read as
// RFC 7235 section 2.1 has them: a scheme, then a token68 or a list of
// auth-params whose quoted strings are kept whole, commas included; one
// field may hold several challenges. And the choice of the scheme to answer.
#pragma once

#include <vector>

#include "core/StringBuffer.h"

class LogBase;
class MimeHeader;

class HttpAuthChallenge {
public:
    // A field holds at most this many challenges, a challenge this many
    // parameters; more is refused as malformed.
    static constexpr unsigned kMaxChallenges = 32;
    static constexpr unsigned kMaxParams = 64;

    struct Param {
        StringBuffer name;   // as received
        StringBuffer value;  // quotes and escapes removed
    };

    // The value of the parameter named (ignoring case); false when absent.
    bool param(const char* name, StringBuffer& out) const;
    bool isScheme(const char* scheme) const { return m_scheme.equalsIgnoreCase(scheme); }

    // Appends the challenges of one field value. False for malformed text,
    // with errorOffset the byte where reading stopped; the challenges before
    // the fault stay appended.
    static bool parseField(const char* value, unsigned n, std::vector<HttpAuthChallenge>& out, unsigned& errorOffset);
    // The challenges of every field of that name, in order; malformed fields
    // are logged and skipped.
    static void collect(const MimeHeader& header, const char* fieldName, std::vector<HttpAuthChallenge>& out,
                        LogBase& log);
    // The first challenge of the scheme, or null.
    static const HttpAuthChallenge* find(const std::vector<HttpAuthChallenge>& challenges, const char* scheme);

    // The scheme to answer, lower case: "digest", then "ntlm" (only with a
    // login of our own: the current user's credentials are not available
    // here), then "basic"; null when none of them is offered.
    static const char* chooseMethod(const std::vector<HttpAuthChallenge>& challenges, bool haveLogin);

    StringBuffer m_scheme;
    StringBuffer m_token68;
    std::vector<Param> m_params;
};
