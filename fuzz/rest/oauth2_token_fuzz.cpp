// The tokens of a token endpoint's answer to the OAuth 2.0 component: the
// response header (its Content-Type) and the body, JSON or a query text.
// Any bytes must give a clear result, the same each time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/LogBase.h"
#include "rest/OAuth2Parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t end = in.find("\r\n\r\n");
    const std::string header = in.substr(0, end == std::string::npos ? in.size() : end + 4);
    const std::string body = end == std::string::npos ? "" : in.substr(end + 4);
    LogNull log;
    oauth2parse::TokenAnswer first, second;
    const unsigned n = static_cast<unsigned>(body.size());
    const bool ok = oauth2parse::parseTokenAnswer(header.c_str(), body.data(), n, first, log);
    if (ok != oauth2parse::parseTokenAnswer(header.c_str(), body.data(), n, second, log)) std::abort();
    if (!first.accessToken.equals(second.accessToken.getString()) ||
        !first.refreshToken.equals(second.refreshToken.getString()) ||
        !first.tokenType.equals(second.tokenType.getString()) || first.hasRefreshToken != second.hasRefreshToken)
        std::abort();
    if (!ok && (first.accessToken.getSize() != 0 || first.refreshToken.getSize() != 0)) std::abort();
    return 0;
}
