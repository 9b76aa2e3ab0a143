// What the OAuth 2.0 flow reads from outside: the browser's redirect request
// and the token endpoint's answer. Pure functions, so the fuzz targets reach
// them without a socket.
#pragma once

#include "core/StringBuffer.h"

class LogBase;
class _lvHttpRequest;

namespace oauth2parse {

// The Content-Length of a request header block the way the listener reads
// it: the field name written "Content-Length" or "content-length", then
// blanks and colons, then decimal digits. -1 when there is no such name,
// and -1 too for a number above what any body here may have.
long long contentLength(const char* header, unsigned n);

// Fills request's parameters from the redirect: the form body of a POST
// (when postBody is not null), else the query of the start line's target.
// Earlier parameters are dropped.
bool parseRedirect(const char* startLine, const char* postBody, _lvHttpRequest& request, LogBase& log);

struct TokenAnswer {
    TokenAnswer();
    ~TokenAnswer();
    TokenAnswer(const TokenAnswer&) = delete;
    TokenAnswer& operator=(const TokenAnswer&) = delete;

    StringBuffer accessToken;   // secure
    StringBuffer refreshToken;  // secure
    StringBuffer tokenType;
    bool hasRefreshToken = false;
};

// The tokens of an answer, by its Content-Type (from the response header
// text) and its body: JSON with the members at the top or inside "data",
// or a URL query text. False when the answer holds no access token.
bool parseTokenAnswer(const char* responseHeader, const char* body, unsigned bodyLen, TokenAnswer& out, LogBase& log);

}  // namespace oauth2parse
