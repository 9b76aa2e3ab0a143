// The web cache: byte blobs stored under a text key, each with an optional
// expiry and ETag, one file per entry under one or more root directories
// (CacheEntryFile.h gives the format). The file's path follows from the
// key alone, so caches sharing a root see the same entries. Threads of one
// process are kept off each other's files by a process-wide table of busy
// paths; a file is replaced whole, through a renamed temporary file.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"

class ClsBinData;
class ClsDateTime;
class ClsStringBuilder;
class DataBuffer;
class LogBase;
class LumvekSysTime;
class XString;

class ClsCache : public ClsBase {
public:
    // Null when memory runs out.
    static ClsCache* createNewCls();
    ~ClsCache() override;
    // Library cleanup: the busy-path table goes, and later locks fail.
    static void cleanupMemory();

    // ---- Engine entry points (the caller's log) ----
    bool saveToCache2(XString& key, LumvekSysTime& expiry, XString& etag, DataBuffer& data, LogBase& log);
    bool fetchFromCache(const char* key, DataBuffer& out, LogBase& log);
    bool isCachedUtf8(const char* key);
    bool updateExpiration(const char* key, LumvekSysTime& expiry, LogBase& log);
    bool get_LastHitExpired();
    bool get_LastEtagFetchedSb(StringBuffer& out);
    bool get_LastExpirationFetched(LumvekSysTime& out);
    bool getFilenameUtf8(const char* key, StringBuffer& out, LogBase& log);

    // ---- Settings ----
    // An empty path is refused: it would make "/" a root.
    void AddRoot(XString& path);
    void ClearRoots();
    int get_NumRoots();
    bool GetRoot(int index, XString& out);
    int get_Level();
    void put_Level(int level);

    // ---- Public methods ----
    bool GetFilename(XString& key, XString& out);
    bool IsCached(XString& key);
    bool SaveToCache(XString& key, LumvekSysTime& expiry, XString& etag, DataBuffer& data);
    bool SaveToCacheNoExpire(XString& key, XString& etag, DataBuffer& data);
    bool FetchFromCache(XString& key, DataBuffer& out);
    bool GetEtag(XString& key, XString& out);
    bool GetExpiration(XString& key, LumvekSysTime& out);
    bool UpdateExpiration(XString& key, LumvekSysTime& expiry);
    bool DeleteFromCache(XString& key);
    // Counts of entry files deleted; files that are not cache entries stay.
    int DeleteAll();
    int DeleteAllExpired();
    int DeleteOlder(LumvekSysTime& olderThan);
    bool get_LastKeyFetched(XString& out);
    bool get_LastEtagFetched(XString& out);
    void get_LastExpirationFetchedStr(XString& out);

    // ---- The public interface's date records (local time; CacheForms.cpp) ----
    void get_LastExpirationFetched(SYSTEMTIME& out);
    int DeleteOlder(SYSTEMTIME& olderThan);
    // The record is written also on failure, from an empty date-time then.
    bool GetExpiration(XString& key, SYSTEMTIME& out);
    bool SaveText(XString& key, SYSTEMTIME& expiry, XString& etag, XString& text);
    bool SaveToCache(XString& key, SYSTEMTIME& expiry, XString& etag, DataBuffer& data);
    bool UpdateExpiration(XString& key, SYSTEMTIME& expiry);

    // ---- The same with the expiry as a date object or RFC 822 text, and
    // text data (its UTF-8 bytes) ----
    bool SaveToCacheDt(XString& key, ClsDateTime& expiry, XString& etag, DataBuffer& data);
    bool SaveToCacheStr(XString& key, XString& expiry, XString& etag, DataBuffer& data);
    bool SaveText(XString& key, LumvekSysTime& expiry, XString& etag, XString& text);
    bool SaveTextDt(XString& key, ClsDateTime& expiry, XString& etag, XString& text);
    bool SaveTextStr(XString& key, XString& expiry, XString& etag, XString& text);
    bool SaveTextNoExpire(XString& key, XString& etag, XString& text);
    bool FetchBd(XString& key, ClsBinData& out);
    bool FetchSb(XString& key, ClsStringBuilder& out);
    bool FetchText(XString& key, XString& out);
    // Null when there is no expiry to read or memory runs out.
    ClsDateTime* GetExpirationDt(XString& key);
    bool GetExpirationStr(XString& key, XString& out);
    bool UpdateExpirationDt(XString& key, ClsDateTime& expiry);
    bool UpdateExpirationStr(XString& key, XString& expiry);
    int DeleteOlderDt(ClsDateTime& olderThan);
    // -1 when the text is not a date.
    int DeleteOlderStr(XString& olderThan);

private:
    enum class WalkMode { All, Expired, OlderThan };

    ClsCache();
    bool saveToCache(const char* key, double expiry, const StringBuffer& etag, DataBuffer& data, LogBase& log);
    bool saveRfc822(const char* method, XString& key, XString& expiry, XString& etag, DataBuffer& data);
    bool fetchLockingKey(XString& key, DataBuffer& out);
    bool getExpirationLogged(XString& key, LumvekSysTime& out);
    bool haveRoots(LogBase& log);
    // The header after its length word, without any lock.
    bool readHeader(const char* key, DataBuffer& header, StringBuffer& path, const char* badMarkerText, LogBase& log);
    int deleteWalk(WalkMode mode, int64_t olderThanGmt, LogBase& log);
    int deleteInDir(const StringBuffer& dir, int depth, WalkMode mode, int64_t olderThanGmt, LogBase& log);
    static bool lockCacheFile(const char* path, LogBase& log);
    static bool unlockCacheFile(const char* path, LogBase& log);

    ExtPtrArraySb m_roots;
    int m_level = 0;
    StringBuffer m_lastKeyFetched;
    double m_lastExpireFetched = 0;
    StringBuffer m_lastEtagFetched;
};
