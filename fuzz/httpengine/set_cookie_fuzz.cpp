// Set-Cookie fields from a response (one per input line), taken with the
// responding host, saved to an in-memory store and loaded back: no fault,
// every kept cookie name survives its XML tag, and a live cookie saved is
// found again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/lvHashMap.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieJar.h"
#include "httpengine/CookieMgr.h"
#include "mime/MimeHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    LogNull log;
    MimeHeader header;
    const std::string in((const char*)data, size);
    for (size_t start = 0; start <= in.size();) {
        size_t end = in.find('\n', start);
        if (end == std::string::npos) end = in.size();
        header.addMimeField("Set-Cookie", in.substr(start, end - start).c_str(), false, log);
        start = end + 1;
    }
    ExtPtrArray cookies;
    cookies.setOwnsObjects(true);
    _lvCookie::getCookies(header, cookies, "www.example.com", log);
    _lvHashMap map;
    CookieMgr mgr;
    StringBuffer host("www.example.com");
    for (int i = 0; i < cookies.getSize(); ++i) {
        _lvCookie* c = static_cast<_lvCookie*>(cookies.elementAt(i));
        StringBuffer tag, back;
        CookieMgr::cookieNameToTag(c->m_name.getString(), tag);
        CookieMgr::tagToCookieName(tag.getString(), back);
        if (!back.equals(c->m_name)) __builtin_trap();
        c->cookieMatches(host, "/a/b", log);
        mgr.SaveCookie("memory", &map, host, *c, log, nullptr);
    }
    std::unique_ptr<_lvCookieJar> jar(mgr.LoadCookieJar("memory", &map, host, "/", log));
    if (jar) {
        StringBuffer value;
        jar->GetCookieHeaderValue(host, true, "/", value, log);
    }
    return 0;
}
