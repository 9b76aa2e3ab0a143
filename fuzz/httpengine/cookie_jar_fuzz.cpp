// A stored cookie document (a cookie file or the in-memory text) loaded as
// a jar and turned into Cookie values: no fault whatever the text holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/LogBase.h"
#include "core/lvHashMap.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieJar.h"
#include "httpengine/CookieMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    LogNull log;
    _lvHashMap map;
    const std::string text((const char*)data, size);
    map.hashInsertString("example_com.xml", text.c_str());
    CookieMgr mgr;
    StringBuffer host("www.example.com");
    std::unique_ptr<_lvCookieJar> jar(mgr.LoadCookieJar("memory", &map, host, "/", log));
    if (jar) {
        StringBuffer value;
        jar->GetCookieHeaderValue(host, false, "/docs/x", value, log);
        jar->LogCookies(log);
    }
    std::unique_ptr<_lvCookie> c(_lvCookie::createNewObject());
    c->setNameValueUtf8("n", "v");
    c->put_CookieDomain("www.example.com");
    mgr.SaveCookie("memory", &map, host, *c, log, nullptr);
    return 0;
}
