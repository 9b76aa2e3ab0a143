// The web crawler: the pages of one domain fetched one per call under the
// domain's robots.txt, each page's links filed as further pages of the
// domain or as outbound links, with avoid and must-match patterns and a
// wind-down count that stops the crawl from growing.
#pragma once

#include <memory>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "http/_clsHttp.h"
#include "lumvek/LvTimeRecords.h"

class LogBase;
class ProgressEvent;

class ClsSpider : public _clsHttp {
public:
    static constexpr int kClassNumber = 38;
    static constexpr int kUrlSetBuckets = 19997;

    // Null when memory runs out.
    static ClsSpider* createNewCls();
    ~ClsSpider() override;

    // Turns both browser imitations off, then sets the User-Agent field.
    void put_UserAgent(XString& agent) override;
    void dotNetDispose() override;

    // ---- Settings ----
    void get_Domain(XString& out);
    void get_CacheDir(XString& out);
    void put_CacheDir(XString& dir);
    bool get_ChopAtQuery();
    void put_ChopAtQuery(bool on);
    bool get_AvoidHttps();
    void put_AvoidHttps(bool on);
    int get_WindDownCount();
    void put_WindDownCount(int count);
    bool get_UseRobots();
    void put_UseRobots(bool on);

    // ---- The lists ----
    int get_NumUnspidered();
    int get_NumSpidered();
    int get_NumFailed();
    int get_NumOutboundLinks();
    int get_NumAvoidPatterns();
    bool GetUnspideredUrl(int index, XString& out);
    bool GetSpideredUrl(int index, XString& out);
    bool GetFailedUrl(int index, XString& out);
    bool GetOutboundLink(int index, XString& out);
    bool GetAvoidPattern(int index, XString& out);
    void AddAvoidPattern(XString& pattern);
    void AddAvoidOutboundLinkPattern(XString& pattern);
    void AddMustMatchPattern(XString& pattern);
    void AddUnspidered(XString& url);
    void SkipUnspidered(int index);
    void ClearSpideredUrls();
    void ClearFailedUrls();
    void ClearOutboundLinks();
    void AddOutboundVisited(XString& url);
    bool IsOutboundVisited(XString& url);

    // ---- The last page ----
    void get_LastUrl(XString& out);
    void get_LastHtml(XString& out);
    void get_LastHtmlTitle(XString& out);
    void get_LastHtmlKeywords(XString& out);
    void get_LastHtmlDescription(XString& out);
    void get_LastModDateStr(XString& out);
    void get_LastModDate(SYSTEMTIME& out);

    // ---- Crawling ----
    void Initialize(XString& domainOrUrl);
    bool CrawlNext(ProgressEvent* progress);
    bool RecrawlLast(ProgressEvent* progress);
    bool FetchRobotsText(ProgressEvent* progress, XString& out);
    void ImpersonateIE();

    // ---- URL helpers ----
    bool GetUrlDomain(XString& url, XString& out);
    bool GetBaseDomain(XString& domain, XString& out);
    bool CanonicalizeUrl(XString& url, XString& out);
    void SleepMs(int ms);

private:
    ClsSpider();
    void resetAll(const char* domain, bool clearAvoid, bool clearMustMatch, bool clearAvoidOutbound);
    bool queueStartUrl(const char* url, LogBase& log);
    bool crawl(int index, ProgressEvent* progress, LogBase& log);
    bool fetchRobots(ProgressEvent* progress, XString& out, LogBase& log);
    bool excludedByRobots(const char* url, ProgressEvent* progress, LogBase& log);
    void processPage(const StringBuffer& html, const StringBuffer& baseUrl, ProgressEvent* progress, LogBase& log);
    void processUrl(const StringBuffer& link, const StringBuffer& baseUrl, bool addNew, ProgressEvent* progress,
                    LogBase& log);
    void addOutbound(const StringBuffer& url, LogBase& log);
    bool seen(const StringBuffer& url) const;
    static bool listEntry(const ExtPtrArraySb& list, int index, XString& out);

    std::unique_ptr<_lvHashMap> m_seenUrls;
    int m_windDownCount = 0;
    bool m_chopAtQuery = false;
    bool m_avoidHttps = false;
    bool m_robotsFetched = false;
    XString m_robotsText;
    bool m_useRobots = true;
    ExtPtrArraySb m_unspidered;
    ExtPtrArraySb m_spidered;
    ExtPtrArraySb m_failed;
    ExtPtrArraySb m_outbound;
    StringBuffer m_domain;
    // The scheme, host and port of the crawl's first URL, which robots.txt
    // is fetched from; empty for "http://" and the domain.
    StringBuffer m_robotsOrigin;
    ExtPtrArraySb m_avoidPatterns;
    ExtPtrArraySb m_avoidOutboundPatterns;
    ExtPtrArraySb m_mustMatchPatterns;
    XString m_lastUrl;
    XString m_lastModDateStr;
    XString m_lastHtml;
    std::unique_ptr<_lvHashMap> m_outboundVisited;
};
