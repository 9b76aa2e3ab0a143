// The CGI request reader on arbitrary bytes: the first line is CONTENT_TYPE
// (boundary extraction) and also a query string, the second byte picks the
// read size, the rest is the body on standard input, read as multipart,
// url-encoded or raw. Never faults; the parameter lists stay parallel.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/LogBase.h"
#include "core/XString.h"
#include "rest/CgiInput.h"
#include "rest/ClsCgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    const unsigned char* p = data + 1;
    const unsigned char* end = data + size;
    const unsigned char* line = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!line) line = end;
    CgiEnvironment env;
    env.contentType.appendN(reinterpret_cast<const char*>(p), static_cast<unsigned>(line - p));
    env.queryString.setString(env.contentType);
    const unsigned char* body = line < end ? line + 1 : end;
    const size_t bodySize = static_cast<size_t>(end - body);
    env.contentLength.append(static_cast<unsigned>(bodySize + (data[0] & 0x80 ? 7 : 0)));

    ClsCgi* cgi = ClsCgi::createNewCls();
    if (!cgi) return 0;
    cgi->put_ReadChunkSize(data[0] & 0x7F);
    LogNull log;
    env.requestMethod.append("GET");
    CgiMemoryInput none(nullptr, 0);
    cgi->consumeRequest(env, none, log);
    env.requestMethod.clear();
    env.requestMethod.append("POST");
    CgiMemoryInput input(body, bodySize);
    cgi->consumeRequest(env, input, log);
    StringBuffer boundary;
    ClsCgi::getBoundary(env.contentType, boundary, log);
    if (boundary.getSize() && !boundary.beginsWith("--")) __builtin_trap();
    const int n = cgi->get_NumParams();
    XString value;
    if (n && !cgi->GetParamValue(n - 1, value)) __builtin_trap();
    cgi->decRefCount();
    return 0;
}
