// A response as a server may send it, read through the response object: the
// header, the cookies it sets and their expiries, the date, the body as text
// and as JSON or XML, and the body read as an encoded parameter list. None of
// it faults, a cookie index past the list is always refused, and every field
// name listed is UTF-8 that looks a field up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LogBase.h"
#include "core/XString.h"
#include "http/ClsHttpResponse.h"
#include "json/ClsJsonObject.h"
#include "platform/LumvekSysTime.h"
#include "xml/ClsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find("\r\n\r\n");
    const std::string head = input.substr(0, end == std::string::npos ? size : end + 4);
    const std::string body = end == std::string::npos ? std::string() : input.substr(end + 4);

    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    if (!r) return 0;
    LogNull log;
    r->GetResult().m_responseHeader.setRhFromStr(head.c_str(), log);
    r->GetResponseDb().append(body.data(), (unsigned)body.size());
    r->put_Domain((size & 1) ? "www.example.test" : "127.0.0.1");

    XString out, name;
    r->get_Header(out);
    r->get_BodyStr(out);
    r->get_FullMime(out);
    r->get_DateStr(out);
    for (int i = 0; i < r->get_NumHeaderFields(); ++i) {
        if (!r->GetHeaderName(i, name) || name.isEmpty()) continue;
        if (!name.isValidUtf8() || !r->GetHeaderField(name, out)) __builtin_trap();
    }
    const int n = r->get_NumCookies();
    for (int i = 0; i <= n; ++i) {
        LumvekSysTime t;
        const bool got = r->GetCookieName(i, out) | r->GetCookieDomain(i, out) | r->getCookieExpires(i, t);
        if (i == n && got) __builtin_trap();
    }
    name.setFromUtf8("a");
    XString encoded;
    encoded.appendUtf8N(body.data(), (unsigned)body.size());
    r->UrlEncParamValue(encoded, name, out);
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    ClsXml* xml = ClsXml::createNewCls();
    if (json) r->GetBodyJson(*json);
    if (xml) r->GetBodyXml(*xml);
    if (json) json->deleteSelf();
    if (xml) xml->deleteSelf();
    r->deleteSelf();
    return 0;
}
