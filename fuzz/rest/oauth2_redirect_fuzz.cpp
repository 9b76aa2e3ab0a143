// What the OAuth 2.0 listener makes of a browser's request: the start line,
// the Content-Length of the header block and the form body or query as
// parameters. Any bytes must parse without a fault, the same each time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/LogBase.h"
#include "core/XString.h"
#include "httpengine/HttpRequest.h"
#include "rest/OAuth2Parse.h"

namespace {

std::string parsed(const std::string& startLine, const std::string& header, const std::string& body) {
    LogNull log;
    _lvHttpRequest request;
    const bool post = startLine.compare(0, 4, "POST") == 0;
    std::string form;
    if (post) {
        const long long n = oauth2parse::contentLength(header.data(), static_cast<unsigned>(header.size()));
        if (n < -1) std::abort();
        if (n >= 1 && n <= 19999) form = body.substr(0, static_cast<size_t>(n));
    }
    oauth2parse::parseRedirect(startLine.c_str(), post ? form.c_str() : nullptr, request, log);
    std::string out;
    XString name, value;
    for (int i = 0; i < request.get_NumParams(); ++i) {
        request.getParamName(i, name);
        request.getParamValue(i, value, log);
        out += std::string(name.getUtf8()) + "=" + value.getUtf8() + "&";
        name.clear();
        value.clear();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = in.find("\r\n");
    const std::string startLine = in.substr(0, lineEnd == std::string::npos ? in.size() : lineEnd + 2);
    const std::string rest = lineEnd == std::string::npos ? "" : in.substr(lineEnd + 2);
    const size_t headerEnd = rest.find("\r\n\r\n");
    const std::string header = rest.substr(0, headerEnd == std::string::npos ? rest.size() : headerEnd + 4);
    const std::string body = headerEnd == std::string::npos ? "" : rest.substr(headerEnd + 4);
    if (parsed(startLine, header, body) != parsed(startLine, header, body)) std::abort();
    return 0;
}
