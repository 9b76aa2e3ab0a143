#include "http/ClsCache.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/Md5.h"
#include "http/CacheEntryFile.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "platform/lvFindFile.h"
#include "platform/Psdk.h"

namespace {

const char* kNoRoots = "No cache roots have been set.  Need to call AddRoot at least once.";

double nowAsOleDate() {
    LumvekSysTime now;
    now.getCurrentLocal();
    return _lvDateParser::SystemTimeToVariant(now);
}

// The expiry a save stores: 0.0 for an empty date-time.
double expiryOf(LumvekSysTime& t) {
    if (t.m_year == 0) return 0.0;
    LumvekSysTime copy;
    copy.copyFrom(t);
    return _lvDateParser::SystemTimeToVariant(copy);
}

}  // namespace

ClsCache::ClsCache() { m_roots.setOwnsObjects(true); }

ClsCache::~ClsCache() {}

ClsCache* ClsCache::createNewCls() { return new (std::nothrow) ClsCache(); }

bool ClsCache::haveRoots(LogBase& log) {
    if (m_roots.getSize()) return true;
    log.LogError(kNoRoots);
    return false;
}

bool ClsCache::getFilenameUtf8(const char* key, StringBuffer& out, LogBase&) {
    out.clear();
    if (m_roots.getSize() == 0 || !key) return false;
    unsigned char digest[16];
    _lvMd5 md5;
    md5.digestString(StringBuffer(key), digest);
    StringBuffer* root = m_roots.sbAt(digest[0] % m_roots.getSize());
    if (!root) return false;
    out.append(*root);
    if (out.lastChar() != '/') out.appendChar('/');
    for (int i = 1; i <= m_level; ++i) {
        out.append((unsigned)digest[i]);
        out.appendChar('/');
    }
    out.appendHexDataNoWS(digest, sizeof digest, false);
    return out.append(".dat");
}

void ClsCache::AddRoot(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRoot");
    StringBuffer root(path.getUtf8());
    if (root.getSize() == 0) {
        m_log.LogError("An empty path is not a cache root.");
        return;
    }
    if (root.lastChar() != '/') root.appendChar('/');
    for (int i = 0; i < m_roots.getSize(); ++i)
        if (m_roots.sbAt(i) && m_roots.sbAt(i)->equalsIgnoreCase(root)) return;
    m_roots.appendSb(StringBuffer::createNewSB(root));
}

void ClsCache::ClearRoots() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearRoots");
    m_roots.removeAllObjects();
}

int ClsCache::get_NumRoots() {
    CritSecExitor cs(this);
    return m_roots.getSize();
}

bool ClsCache::GetRoot(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRoot");
    out.clear();
    StringBuffer* root = m_roots.sbAt(index);
    if (!root) {
        m_log.LogError("Failed to get root at index");
        m_log.LogDataLong("index", index);
        return false;
    }
    return out.setFromUtf8(root->getString());
}

int ClsCache::get_Level() {
    CritSecExitor cs(this);
    return m_level;
}

void ClsCache::put_Level(int level) {
    CritSecExitor cs(this);
    m_level = level < 0 ? 0 : (level > 2 ? 2 : level);
}

bool ClsCache::GetFilename(XString& key, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetFilename");
    StringBuffer path;
    const bool ok = getFilenameUtf8(key.getUtf8(), path, m_log);
    out.setFromUtf8(path.getString());
    return ok;
}

bool ClsCache::isCachedUtf8(const char* key) {
    CritSecExitor cs(this);
    LogNull quiet;
    StringBuffer path;
    return getFilenameUtf8(key, path, quiet) && FileSys::fileExistsUtf8(path.getString(), nullptr, nullptr);
}

bool ClsCache::IsCached(XString& key) { return isCachedUtf8(key.getUtf8()); }

bool ClsCache::saveToCache(const char* key, double expiry, const StringBuffer& etag, DataBuffer& data, LogBase& log) {
    if (!haveRoots(log)) return false;
    StringBuffer path, dir;
    if (!getFilenameUtf8(key, path, log)) {
        log.LogError("Failed to convert resource name to filename");
        return false;
    }
    DataBuffer header;
    if (!DirAutoCreate::ensureFileUtf8(path.getString(), dir, log) ||
        !CacheEntryFile::buildHeader(expiry, etag, header, log) || !lockCacheFile(path.getString(), log))
        return false;
    const bool ok = CacheEntryFile::writeEntry(path.getString(), header, data, log);
    unlockCacheFile(path.getString(), log);
    return ok;
}

bool ClsCache::saveToCache2(XString& key, LumvekSysTime& expiry, XString& etag, DataBuffer& data, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "saveToCache");
    return saveToCache(key.getUtf8(), expiryOf(expiry), etag.getUtf8Sb(), data, log);
}

bool ClsCache::SaveToCache(XString& key, LumvekSysTime& expiry, XString& etag, DataBuffer& data) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveToCache");
    return saveToCache(key.getUtf8(), expiryOf(expiry), etag.getUtf8Sb(), data, m_log);
}

bool ClsCache::SaveToCacheNoExpire(XString& key, XString& etag, DataBuffer& data) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveToCacheNoExpire");
    return saveToCache(key.getUtf8(), 0.0, etag.getUtf8Sb(), data, m_log);
}

bool ClsCache::fetchFromCache(const char* key, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    if (!haveRoots(log)) return false;
    m_lastEtagFetched.clear();
    m_lastKeyFetched.clear();
    m_lastExpireFetched = 0;
    StringBuffer path;
    if (!getFilenameUtf8(key, path, log)) {
        log.LogError("Failed to convert resource name to filename");
        return false;
    }
    if (!FileSys::fileExistsUtf8(path.getString(), nullptr, nullptr)) return false;
    out.clear();
    DataBuffer header;
    if (!lockCacheFile(path.getString(), log)) return false;
    const bool loaded =
        DataBufferFile::loadFileWithHeaderUtf8(out, path.getString(), header, CacheEntryFile::kMaxHeader, &log);
    unlockCacheFile(path.getString(), log);
    if (!loaded) {
        log.LogError("Failed to load cache file");
        out.clear();
        return false;
    }
    double expiry = 0;
    StringBuffer etag;
    if (!CacheEntryFile::parseHeader(header, expiry, etag)) {
        log.LogData("cacheFilePath", path.getString());
        log.LogDataHexDb("header", header);
        log.LogError("Not a valid cache file. (1)");
        out.clear();
        return false;
    }
    m_lastEtagFetched.setString(etag);
    m_lastKeyFetched.setString(key);
    m_lastExpireFetched = expiry;
    return true;
}

bool ClsCache::get_LastHitExpired() {
    CritSecExitor cs(this);
    return m_lastExpireFetched != 0 && m_lastKeyFetched.getSize() && nowAsOleDate() >= m_lastExpireFetched;
}

bool ClsCache::get_LastEtagFetchedSb(StringBuffer& out) {
    CritSecExitor cs(this);
    out.setString(m_lastEtagFetched);
    return m_lastKeyFetched.getSize() != 0;
}

bool ClsCache::get_LastEtagFetched(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_lastEtagFetched.getString());
    return m_lastKeyFetched.getSize() != 0;
}

bool ClsCache::get_LastKeyFetched(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_lastKeyFetched.getString());
    return m_lastKeyFetched.getSize() != 0;
}

bool ClsCache::get_LastExpirationFetched(LumvekSysTime& out) {
    CritSecExitor cs(this);
    if (m_lastKeyFetched.getSize() == 0) return false;
    out.clear();
    if (m_lastExpireFetched != 0) {
        double ole = m_lastExpireFetched;
        _lvDateParser::VariantToSystemTime(ole, out);
    }
    return true;
}

bool ClsCache::readHeader(const char* key, DataBuffer& header, StringBuffer& path, const char* badMarkerText,
                          LogBase& log) {
    if (!haveRoots(log)) return false;
    if (!getFilenameUtf8(key, path, log)) {
        log.LogError("Failed to convert resource name to filename");
        return false;
    }
    if (!DataBufferFile::loadCacheHeaderUtf8(header, path.getString(), CacheEntryFile::kMaxHeader, &log) ||
        header.getSize() == 0) {
        log.LogError("Failed to load cache file header");
        log.LogDataSb("filename", path);
        return false;
    }
    double expiry = 0;
    StringBuffer etag;
    if (!CacheEntryFile::parseHeader(header, expiry, etag)) {
        log.LogData("cacheFilePath", path.getString());
        log.LogDataHexDb("header", header);
        log.LogError(badMarkerText);
        return false;
    }
    return true;
}

bool ClsCache::GetEtag(XString& key, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEtag");
    out.clear();
    DataBuffer header;
    StringBuffer path, etag;
    double expiry = 0;
    if (!readHeader(key.getUtf8(), header, path, "Not a valid cache file. (2)", m_log)) return false;
    CacheEntryFile::parseHeader(header, expiry, etag);
    return out.setFromUtf8(etag.getString());
}

bool ClsCache::getExpirationLogged(XString& key, LumvekSysTime& out) {
    DataBuffer header;
    StringBuffer path, etag;
    double expiry = 0;
    const bool ok = readHeader(key.getUtf8(), header, path, "Not a valid cache file. (3)", m_log) &&
                    CacheEntryFile::parseHeader(header, expiry, etag);
    if (ok) _lvDateParser::VariantToSystemTime(expiry, out);
    return ok;
}

bool ClsCache::GetExpiration(XString& key, LumvekSysTime& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetExpiration");
    const bool ok = getExpirationLogged(key, out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::updateExpiration(const char* key, LumvekSysTime& expiry, LogBase& log) {
    CritSecExitor cs(this);
    if (!haveRoots(log)) return false;
    StringBuffer path;
    if (!getFilenameUtf8(key, path, log)) {
        log.LogError("Failed to convert resource name to filename");
        return false;
    }
    // Not an empty-date special case: an empty date-time converts to 2.0,
    // which makes the entry expired.
    LumvekSysTime copy;
    copy.copyFrom(expiry);
    const double ole = _lvDateParser::SystemTimeToVariant(copy);
    if (!lockCacheFile(path.getString(), log)) return false;
    bool ok = false;
    DataBuffer header;
    // Only a real entry is changed in place: its fixed fields are there.
    if (DataBufferFile::loadCacheHeaderUtf8(header, path.getString(), CacheEntryFile::kMaxHeader, &log) &&
        header.getSize() >= CacheEntryFile::kFixedFields) {
        FILE* f = Psdk::lv_fopen(path.getString(), "rb+");
        if (!f) {
            log.LogError("Failed to open file");
            log.LogDataSb("filename", path);
        } else {
            uint64_t bits;
            memcpy(&bits, &ole, 8);
            unsigned char le[8];
            for (int i = 0; i < 8; ++i) le[i] = (unsigned char)(bits >> (8 * i));
            if (fseek(f, 10, SEEK_SET) != 0) {
                log.LogError("Failed to seek to position in cache file.");
                log.LogDataSb("filename", path);
            } else if (fwrite(le, 1, 8, f) != 8) {
                log.LogError("Failed to update cache file.");
                log.LogDataSb("filename", path);
            } else {
                ok = true;
            }
            if (fclose(f) != 0) ok = false;
        }
    } else {
        log.LogError("Failed to open file");
        log.LogDataSb("filename", path);
    }
    unlockCacheFile(path.getString(), log);
    return ok;
}

bool ClsCache::UpdateExpiration(XString& key, LumvekSysTime& expiry) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateExpiration");
    const bool ok = updateExpiration(key.getUtf8(), expiry, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::DeleteFromCache(XString& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteFromCache");
    m_log.LogDataX("key", key);
    if (!haveRoots(m_log)) return false;
    StringBuffer path;
    if (!getFilenameUtf8(key.getUtf8(), path, m_log)) {
        m_log.LogError("Failed to convert resource name to filename");
        return false;
    }
    if (FileSys::fileExistsUtf8(path.getString(), nullptr, nullptr) &&
        !FileSys::deleteFileUtf8(path.getString(), m_log)) {
        m_log.LogError("Failed to delete file");
        m_log.LogDataSb("filename", path);
        return false;
    }
    m_log.LogDataSb("filename", path);
    return true;
}

int ClsCache::deleteInDir(const StringBuffer& dir, int depth, WalkMode mode, int64_t olderThanGmt, LogBase& log) {
    _lvFindFile find;
    XString dirPath;
    dirPath.setFromUtf8(dir.getString());
    LogNull quiet;
    if (!find.ffOpenDir2(dirPath, quiet)) return 0;
    int deleted = 0;
    bool end = false;
    const double now = nowAsOleDate();
    for (bool more = true; more; more = find.ffNextDirEntry2(end, quiet)) {
        XString name;
        find.getFfFilename(name, quiet);
        // ".." would take the walk out of the root, into other directories.
        if (name.isEmpty() || name.equalsUtf8(".") || name.equalsUtf8("..")) continue;
        StringBuffer path(dir.getString());
        path.append(name.getUtf8());
        if (find.isDirectory()) {
            if (depth < m_level) {
                path.appendChar('/');
                deleted += deleteInDir(path, depth + 1, mode, olderThanGmt, log);
            }
            continue;
        }
        // Only this cache's own entry files at the level's depth go.
        if (depth != m_level || !CacheEntryFile::isEntryFileName(name.getUtf8())) continue;
        DataBuffer header;
        double expiry = 0;
        StringBuffer etag;
        if (!DataBufferFile::loadCacheHeaderUtf8(header, path.getString(), CacheEntryFile::kMaxHeader, &quiet) ||
            !CacheEntryFile::parseHeader(header, expiry, etag))
            continue;
        if (mode == WalkMode::Expired && (expiry == 0 || now < expiry)) continue;
        if (mode == WalkMode::OlderThan) {
            LumvekFileTime modified;
            XString p;
            p.setFromUtf8(path.getString());
            if (!FileSys::GetFileLastModTimeGmt(p, modified, &quiet) || modified.toUnixTime64() >= olderThanGmt)
                continue;
        }
        if (FileSys::deleteFileUtf8(path.getString(), log)) ++deleted;
    }
    return deleted;
}

int ClsCache::deleteWalk(WalkMode mode, int64_t olderThanGmt, LogBase& log) {
    int deleted = 0;
    for (int i = 0; i < m_roots.getSize(); ++i)
        if (StringBuffer* root = m_roots.sbAt(i)) deleted += deleteInDir(*root, 0, mode, olderThanGmt, log);
    return deleted;
}

int ClsCache::DeleteAll() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteAll");
    const int n = deleteWalk(WalkMode::All, 0, m_log);
    m_log.LogDataLong("numFilesDeleted", n);
    return n;
}

int ClsCache::DeleteAllExpired() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteAllExpired");
    const int n = deleteWalk(WalkMode::Expired, 0, m_log);
    m_log.LogDataLong("NumFilesDeleted", n);
    return n;
}

int ClsCache::DeleteOlder(LumvekSysTime& olderThan) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteOlder");
    LogContextExitor inner(m_log, "deleteOlder");
    LumvekSysTime gmt;
    gmt.copyFrom(olderThan);
    gmt.toGmtSysTime();
    const int n = deleteWalk(WalkMode::OlderThan, gmt.toUnixTime_gmt64(), m_log);
    m_log.LogDataLong("NumFilesDeleted", n);
    return n;
}
