// The web-cache rules of quick GET requests: looking an answer up before it
// is asked for, how long a stored answer stays fresh, and whether an answer
// may be stored at all (its Cache-Control directives, RFC 9111).
#include <cstring>
#include <ctime>

#include "core/LogBase.h"
#include "httpengine/HttpCacheStore.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpResult.h"
#include "platform/LumvekSysTime.h"

namespace {

// The directives of a Cache-Control value: names lower-cased, values
// unquoted.
struct CacheDirectives {
    bool noStore = false;
    bool noCache = false;
    bool isPrivate = false;
    bool hasMaxAge = false;
    int64_t maxAge = 0;
    bool hasSMaxAge = false;
    int64_t sMaxAge = 0;
};

bool parseSeconds(const StringBuffer& v, int64_t& out) {
    const char* s = v.getString();
    if (!*s) return false;
    int64_t n = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        if (n < 100000000000ll) n = n * 10 + (*s - '0');
    }
    out = n;
    return true;
}

CacheDirectives readDirectives(HttpResult& result) {
    CacheDirectives d;
    // Every Cache-Control field counts: several make one list.
    StringBuffer all;
    HttpResponseHeader& rh = result.m_responseHeader;
    for (int i = 0; i < rh.get_NumHeaderFields(); ++i) {
        StringBuffer name, value;
        if (!rh.GetHeaderName(i, name) || !name.equalsIgnoreCase("Cache-Control") || !rh.GetHeaderValue(i, value))
            continue;
        if (all.getSize()) all.appendChar(',');
        all.append(value);
    }
    const char* p = all.getString();
    while (*p) {
        const char* end = strchr(p, ',');
        StringBuffer item;
        item.appendN(p, end ? (unsigned)(end - p) : (unsigned)strlen(p));
        p = end ? end + 1 : p + strlen(p);
        StringBuffer name(item), value;
        if (const char* eq = strchr(item.getString(), '=')) {
            value.append(eq + 1);
            name.chopAtFirstChar('=');
        }
        name.trim2();
        name.toLowerCase();
        value.trim2();
        value.removeCharOccurances('"');
        if (name.equals("no-store"))
            d.noStore = true;
        else if (name.equals("no-cache"))
            d.noCache = true;
        else if (name.equals("private"))
            d.isPrivate = true;
        else if (name.equals("max-age"))
            d.hasMaxAge = parseSeconds(value, d.maxAge);
        else if (name.equals("s-maxage"))
            d.hasSMaxAge = parseSeconds(value, d.sMaxAge);
    }
    return d;
}

bool fieldIs(HttpResult& result, const char* name, const char* value) {
    StringBuffer v;
    result.m_responseHeader.getHeaderFieldUtf8(name, v);
    v.removeCharOccurances(' ');
    v.removeCharOccurances('\t');
    return v.equalsIgnoreCase(value);
}

int64_t nowUnix() {
    LumvekSysTime t;
    t.getCurrentGmt();
    return t.toUnixTime_gmt64();
}

// The web cache compares expiries with the local clock.
void setLocalFromUnix(int64_t seconds, LumvekSysTime& out) {
    out.fromUnixTime64(false, seconds);
    out.toLocalSysTime();
}

}  // namespace

bool HttpConnectionRc::checkHttpCache(const char* url, HttpControl& control, StringBuffer& headerOut,
                                      DataBuffer& bodyOut, bool& expired, StringBuffer& etagOut,
                                      LumvekSysTime& expiryOut, LogBase& log) {
    LogContextExitor ctx(log, "checkHttpCache");
    headerOut.clear();
    bodyOut.clear();
    expired = false;
    etagOut.clear();
    expiryOut.clear();
    HttpCacheStore* cache = control.m_cache.get();
    if (!cache || !url || !cache->isCached(url)) return false;
    DataBuffer entry;
    if (!cache->fetchFromCache(url, entry, log) || entry.getSize() <= 20) return false;
    const unsigned char* p = entry.getData2();
    const uint32_t offset = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    if (offset < 4 || offset > entry.getSize()) {
        log.LogError("Bad offset in cache file");
        log.LogDataUint32("cacheEntryOffset", offset);
        log.LogDataUint32("cacheEntrySize", entry.getSize());
        return false;
    }
    headerOut.appendN((const char*)p + 4, offset - 4);
    bodyOut.append(p + offset, entry.getSize() - offset);
    if (cache->lastHitExpired()) {
        log.LogInfo("cache entry expired.");
        expired = true;
        cache->lastEtagFetched(etagOut);
        cache->lastExpirationFetched(expiryOut);
        log.LogDataSb("expiredEtag", etagOut);
        StringBuffer when;
        expiryOut.getRfc822String(when);
        log.LogDataSb("expiredDateTime", when);
    }
    log.LogInfo("cache hit.");
    return true;
}

void HttpConnectionRc::calcExpireDateTime(HttpControl& control, HttpResult& result, LumvekSysTime& expiry,
                                          LogBase& log) {
    const CacheControl& cc = control.m_cacheControl;
    const int64_t now = nowUnix();
    StringBuffer value;
    result.m_responseHeader.getHeaderFieldUtf8("Expires", value);
    value.trim2();
    if (value.getSize()) {
        LumvekSysTime t;
        LogNull quiet;
        if (t.setFromRfc822String(value.getString(), quiet)) {
            t.toGmtSysTime();
            const int64_t at = t.toUnixTime_gmt64();
            if (!cc.m_ignoreOldExpires || at >= now - 365 * 86400ll) {
                setLocalFromUnix(at, expiry);
                return;
            }
        }
    }
    const CacheDirectives d = readDirectives(result);
    if (d.hasMaxAge && d.maxAge != 0) {
        setLocalFromUnix(now + d.maxAge, expiry);
        return;
    }
    value.clear();
    if (cc.m_freshnessAlgorithm == 1 && result.m_responseHeader.getHeaderFieldUtf8("Last-Modified", value)) {
        LumvekSysTime t;
        LogNull quiet;
        if (t.setFromRfc822String(value.getString(), quiet)) {
            t.toGmtSysTime();
            const int64_t modified = t.toUnixTime_gmt64();
            if (modified < now) {
                setLocalFromUnix(now + (now - modified) * cc.m_lmFactor / 100, expiry);
                return;
            }
        }
    }
    int64_t period = (int64_t)cc.m_defaultFreshPeriod * 60;
    if (period < 600) period = 600;
    setLocalFromUnix(now + period, expiry);
    (void)log;
}

bool HttpConnectionRc::updateNewCache(HttpControl& control, HttpResult& result, const DataBuffer& body, const char* url,
                                      bool requestHadAuthorization, LogBase& log) {
    if (!control.m_cacheControl.m_updateCache) return false;
    LogContextExitor ctx(log, "updateCache");
    const int status = result.m_responseHeader.get_StatusCode();
    if (status != 200) {
        log.LogInfo("Not updating cache because status code != 200");
        if (status != 304) log.LogDataLong("statusCode", status);
        return false;
    }
    const CacheDirectives d = readDirectives(result);
    // What one user was sent is never kept for the next request.
    if (d.noStore || d.isPrivate) {
        log.LogInfo("Not updating cache because of cache-control directive");
        return false;
    }
    if (requestHadAuthorization) {
        log.LogInfo("Not updating cache because the request carried credentials.");
        return false;
    }
    // Stored, but only to be revalidated before it is used.
    bool stale = false;
    if (!control.m_cacheControl.m_ignoreNoCache) {
        stale = d.noCache || (d.hasMaxAge && d.maxAge == 0) || (d.hasSMaxAge && d.sMaxAge == 0) ||
                fieldIs(result, "Pragma", "no-cache") || fieldIs(result, "Expires", "0");
        if (stale) log.LogInfo("Storing as stale because of a no-cache directive.");
    }
    HttpCacheStore* cache = control.m_cache.get();
    XString key;
    key.setFromUtf8(url);
    log.LogDataX("UrlToCache", key);
    StringBuffer etagText;
    result.m_responseHeader.getHeaderFieldUtf8("ETag", etagText);
    LumvekSysTime expiry;
    if (stale)
        setLocalFromUnix(nowUnix() - 1, expiry);
    else
        calcExpireDateTime(control, result, expiry, log);
    StringBuffer when;
    expiry.getRfc822String(when);
    log.LogDataSb("NewExpireTime", when);
    log.LogDataSb("Etag", etagText);
    StringBuffer header;
    result.m_responseHeader.getHeader(header, 65001, log);
    DataBuffer data;
    const uint32_t offset = 4 + header.getSize();
    const unsigned char word[4] = {(unsigned char)offset, (unsigned char)(offset >> 8), (unsigned char)(offset >> 16),
                                   (unsigned char)(offset >> 24)};
    data.append(word, 4);
    data.append(header);
    data.append(body);
    XString etag;
    etag.setFromUtf8(etagText.getString());
    if (!cache || !cache->saveToCache(key, expiry, etag, data, log)) {
        log.LogError("Cache not updated.");
        return false;
    }
    log.LogInfo("Cache updated.");
    return true;
}
