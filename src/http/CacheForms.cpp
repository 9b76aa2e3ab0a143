// The cache's members that take the expiry as a date object or RFC 822
// text, store or return text, or fill the data objects.
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "http/ClsCache.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsStringBuilder.h"

namespace {

// The text's UTF-8 bytes, no terminator.
void textBytes(XString& text, DataBuffer& out) { out.append(text.getUtf8Sb().getString(), text.getSizeUtf8()); }

// Data read as UTF-8 up to its first zero byte.
void appendUtf8Text(const DataBuffer& data, XString& out) {
    StringBuffer sb;
    sb.appendN((const char*)data.getData2(), data.getSize());
    out.appendUtf8(sb.getString());
}

}  // namespace

bool ClsCache::saveRfc822(const char* method, XString& key, XString& expiry, XString& etag, DataBuffer& data) {
    LightContextExitor ctx(*this, method);
    LumvekSysTime t;
    bool ok = _lvDateParser::parseRFC822Date(expiry.getUtf8(), t, m_log);
    if (ok) {
        LumvekSysTime copy;
        copy.copyFrom(t);
        ok = saveToCache(key.getUtf8(), t.m_year ? _lvDateParser::SystemTimeToVariant(copy) : 0.0, etag.getUtf8Sb(),
                         data, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::SaveToCacheDt(XString& key, ClsDateTime& expiry, XString& etag, DataBuffer& data) {
    LumvekSysTime t;
    t.copyFrom(expiry.getLumvekSysTime());
    return SaveToCache(key, t, etag, data);
}

bool ClsCache::SaveToCacheStr(XString& key, XString& expiry, XString& etag, DataBuffer& data) {
    CritSecExitor cs(this);
    return saveRfc822("SaveToCacheStr", key, expiry, etag, data);
}

bool ClsCache::SaveText(XString& key, LumvekSysTime& expiry, XString& etag, XString& text) {
    DataBuffer data;
    textBytes(text, data);
    return SaveToCache(key, expiry, etag, data);
}

bool ClsCache::SaveTextDt(XString& key, ClsDateTime& expiry, XString& etag, XString& text) {
    DataBuffer data;
    textBytes(text, data);
    return SaveToCacheDt(key, expiry, etag, data);
}

bool ClsCache::SaveTextStr(XString& key, XString& expiry, XString& etag, XString& text) {
    CritSecExitor cs(this);
    DataBuffer data;
    textBytes(text, data);
    return saveRfc822("SaveTextStr", key, expiry, etag, data);
}

bool ClsCache::SaveTextNoExpire(XString& key, XString& etag, XString& text) {
    DataBuffer data;
    textBytes(text, data);
    return SaveToCacheNoExpire(key, etag, data);
}

bool ClsCache::fetchLockingKey(XString& key, DataBuffer& out) {
    // The key itself is held too, so that two fetches of one key queue.
    StringBuffer keyLock("key:");
    keyLock.append(key.getUtf8());
    if (!lockCacheFile(keyLock.getString(), m_log)) return false;
    const bool ok = fetchFromCache(key.getUtf8(), out, m_log);
    unlockCacheFile(keyLock.getString(), m_log);
    return ok;
}

bool ClsCache::FetchFromCache(XString& key, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FetchFromCache");
    return fetchLockingKey(key, out);
}

bool ClsCache::FetchBd(XString& key, ClsBinData& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FetchBd");
    CritSecExitor target(&out);
    out.m_data.clear();
    return fetchLockingKey(key, out.m_data);
}

bool ClsCache::FetchSb(XString& key, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FetchSb");
    CritSecExitor target(&out);
    out.m_str.clear();
    DataBuffer data;
    if (!fetchFromCache(key.getUtf8(), data, m_log)) return false;
    appendUtf8Text(data, out.m_str);
    return true;
}

bool ClsCache::FetchText(XString& key, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FetchText");
    out.clear();
    DataBuffer data;
    if (!fetchFromCache(key.getUtf8(), data, m_log)) return false;
    appendUtf8Text(data, out);
    return true;
}

ClsDateTime* ClsCache::GetExpirationDt(XString& key) {
    CritSecExitor cs(this);
    LumvekSysTime t;
    if (!GetExpiration(key, t)) return nullptr;
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (dt) dt->setFromLumvekSysTime(t);
    return dt;
}

bool ClsCache::GetExpirationStr(XString& key, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetExpirationStr");
    out.clear();
    LumvekSysTime t;
    const bool ok = getExpirationLogged(key, t);
    if (ok) t.getRfc822StringX(out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::UpdateExpirationDt(XString& key, ClsDateTime& expiry) {
    LumvekSysTime t;
    t.copyFrom(expiry.getLumvekSysTime());
    return UpdateExpiration(key, t);
}

bool ClsCache::UpdateExpirationStr(XString& key, XString& expiry) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateExpirationStr");
    LumvekSysTime t;
    const bool ok =
        _lvDateParser::parseRFC822Date(expiry.getUtf8(), t, m_log) && updateExpiration(key.getUtf8(), t, m_log);
    logSuccessFailure(ok);
    return ok;
}

int ClsCache::DeleteOlderDt(ClsDateTime& olderThan) {
    LumvekSysTime t;
    t.copyFrom(olderThan.getLumvekSysTime());
    return DeleteOlder(t);
}

int ClsCache::DeleteOlderStr(XString& olderThan) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteOlderStr");
    LumvekSysTime t;
    if (!_lvDateParser::parseRFC822Date(olderThan.getUtf8(), t, m_log)) return -1;
    return DeleteOlder(t);
}

void ClsCache::get_LastExpirationFetchedStr(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_LastExpirationFetchedStr");
    LumvekSysTime t;
    get_LastExpirationFetched(t);
    out.clear();
    t.getRfc822StringX(out);
}

namespace {

void fromRecord(const SYSTEMTIME& record, LumvekSysTime& out) { out.fromSYSTEMTIME(record, true); }

void toRecord(LumvekSysTime& t, SYSTEMTIME& out) {
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

}  // namespace

void ClsCache::get_LastExpirationFetched(SYSTEMTIME& out) {
    LumvekSysTime t;
    get_LastExpirationFetched(t);
    toRecord(t, out);
}

int ClsCache::DeleteOlder(SYSTEMTIME& olderThan) {
    LumvekSysTime t;
    fromRecord(olderThan, t);
    return DeleteOlder(t);
}

bool ClsCache::GetExpiration(XString& key, SYSTEMTIME& out) {
    LumvekSysTime t;
    const bool ok = GetExpiration(key, t);
    toRecord(t, out);
    return ok;
}

bool ClsCache::SaveText(XString& key, SYSTEMTIME& expiry, XString& etag, XString& text) {
    LumvekSysTime t;
    fromRecord(expiry, t);
    return SaveText(key, t, etag, text);
}

bool ClsCache::SaveToCache(XString& key, SYSTEMTIME& expiry, XString& etag, DataBuffer& data) {
    LumvekSysTime t;
    fromRecord(expiry, t);
    return SaveToCache(key, t, etag, data);
}

bool ClsCache::UpdateExpiration(XString& key, SYSTEMTIME& expiry) {
    LumvekSysTime t;
    fromRecord(expiry, t);
    return UpdateExpiration(key, t);
}
