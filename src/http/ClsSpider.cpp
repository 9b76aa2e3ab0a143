#include "http/ClsSpider.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "http/SpiderRules.h"
#include "net/LumvekSocket.h"
#include "net/LumvekUrl.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "text/lvHtmlHelp.h"

namespace {

void appendExact(ExtPtrArraySb& list, const StringBuffer& text) {
    StringBuffer* copy = StringBuffer::createNewSB_exact(text.getString(), text.getSize());
    if (copy) list.appendSb(copy);
}

void ownAll(std::initializer_list<ExtPtrArraySb*> lists) {
    for (ExtPtrArraySb* l : lists) l->setOwnsObjects(true);
}

}  // namespace

ClsSpider::ClsSpider()
    : m_seenUrls(new (std::nothrow) _lvHashMap(kUrlSetBuckets)),
      m_outboundVisited(new (std::nothrow) _lvHashMap(kUrlSetBuckets)) {
    setClassNumber(kClassNumber);
    ownAll({&m_unspidered, &m_spidered, &m_failed, &m_outbound, &m_avoidPatterns, &m_avoidOutboundPatterns,
            &m_mustMatchPatterns});
    put_HttpProxyForHttp(true);
    put_ReadTimeout(10);
    put_ConnectTimeout(10);
    put_MimicFireFox(true);
    put_FollowRedirects(true);
    put_MaxResponseSize(300000);
    put_UpdateCache(true);
    put_FetchFromCache(true);
    put_MaxUrlLen(300);
}

ClsSpider* ClsSpider::createNewCls() {
    ClsSpider* s = new (std::nothrow) ClsSpider();
    if (s && (!s->m_seenUrls || !s->m_outboundVisited)) {
        s->deleteSelf();
        return nullptr;
    }
    return s;
}

ClsSpider::~ClsSpider() {}

void ClsSpider::put_UserAgent(XString& agent) {
    CritSecExitor cs(this);
    put_MimicFireFox(false);
    put_MimicIE(false);
    _clsHttp::put_UserAgent(agent);
}

void ClsSpider::dotNetDispose() {
    CritSecExitor cs(this);
    for (ExtPtrArraySb* l : {&m_unspidered, &m_spidered, &m_failed, &m_outbound, &m_avoidPatterns,
                             &m_avoidOutboundPatterns, &m_mustMatchPatterns})
        l->removeAllObjects();
}

void ClsSpider::ImpersonateIE() {
    put_MimicFireFox(false);
    put_MimicIE(true);
}

// ---- Settings ----

void ClsSpider::get_Domain(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_domain.getString());
}

void ClsSpider::get_CacheDir(XString& out) {
    out.clear();
    GetCacheRoot(0, out);
}

void ClsSpider::put_CacheDir(XString& dir) { SetCacheDir(dir); }

#define LV_SPIDER_VALUE(Type, Name, field)   \
    Type ClsSpider::get_##Name() {           \
        CritSecExitor cs(this);              \
        return field;                        \
    }                                        \
    void ClsSpider::put_##Name(Type value) { \
        CritSecExitor cs(this);              \
        field = value;                       \
    }
LV_SPIDER_VALUE(bool, ChopAtQuery, m_chopAtQuery)
LV_SPIDER_VALUE(bool, AvoidHttps, m_avoidHttps)
LV_SPIDER_VALUE(int, WindDownCount, m_windDownCount)
LV_SPIDER_VALUE(bool, UseRobots, m_useRobots)
#undef LV_SPIDER_VALUE

// ---- The lists ----

#define LV_SPIDER_COUNT(Name, list) \
    int ClsSpider::get_##Name() {   \
        CritSecExitor cs(this);     \
        return list.getSize();      \
    }
LV_SPIDER_COUNT(NumUnspidered, m_unspidered)
LV_SPIDER_COUNT(NumSpidered, m_spidered)
LV_SPIDER_COUNT(NumFailed, m_failed)
LV_SPIDER_COUNT(NumOutboundLinks, m_outbound)
LV_SPIDER_COUNT(NumAvoidPatterns, m_avoidPatterns)
#undef LV_SPIDER_COUNT

bool ClsSpider::listEntry(const ExtPtrArraySb& list, int index, XString& out) {
    out.clear();
    const StringBuffer* s = list.sbAt(index);
    if (!s) return false;
    out.setFromUtf8(s->getString());
    return true;
}

bool ClsSpider::GetUnspideredUrl(int index, XString& out) {
    CritSecExitor cs(this);
    return listEntry(m_unspidered, index, out);
}
bool ClsSpider::GetSpideredUrl(int index, XString& out) {
    CritSecExitor cs(this);
    return listEntry(m_spidered, index, out);
}
bool ClsSpider::GetFailedUrl(int index, XString& out) {
    CritSecExitor cs(this);
    return listEntry(m_failed, index, out);
}
bool ClsSpider::GetOutboundLink(int index, XString& out) {
    CritSecExitor cs(this);
    return listEntry(m_outbound, index, out);
}
bool ClsSpider::GetAvoidPattern(int index, XString& out) {
    CritSecExitor cs(this);
    return listEntry(m_avoidPatterns, index, out);
}

void ClsSpider::AddAvoidPattern(XString& pattern) {
    CritSecExitor cs(this);
    m_avoidPatterns.appendString(pattern.getUtf8());
}
void ClsSpider::AddAvoidOutboundLinkPattern(XString& pattern) {
    CritSecExitor cs(this);
    m_avoidOutboundPatterns.appendString(pattern.getUtf8());
}
void ClsSpider::AddMustMatchPattern(XString& pattern) {
    CritSecExitor cs(this);
    m_mustMatchPatterns.appendString(pattern.getUtf8());
}

void ClsSpider::AddUnspidered(XString& url) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddUnspidered");
    m_log.LogDataX("url", url);
    StringBuffer normal;
    const bool ok = LumvekUrl::normalizeUrl(url.getUtf8(), normal, m_log) && queueStartUrl(normal.getString(), m_log);
    logSuccessFailure(ok);
}

void ClsSpider::SkipUnspidered(int index) {
    CritSecExitor cs(this);
    if (index < 0 || index >= m_unspidered.getSize()) return;
    delete static_cast<StringBuffer*>(m_unspidered.removeAt(index));
}

void ClsSpider::ClearSpideredUrls() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearSpideredUrls");
    m_spidered.removeAllObjects();
}

void ClsSpider::ClearFailedUrls() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearFailedUrls");
    m_failed.removeAllObjects();
}

void ClsSpider::ClearOutboundLinks() {
    CritSecExitor cs(this);
    m_outbound.removeAllObjects();
}

void ClsSpider::AddOutboundVisited(XString& url) {
    CritSecExitor cs(this);
    if (!m_outboundVisited->hashContains(url.getUtf8())) m_outboundVisited->hashAddKey(url.getUtf8());
}

bool ClsSpider::IsOutboundVisited(XString& url) {
    CritSecExitor cs(this);
    return m_outboundVisited->hashContains(url.getUtf8());
}

// ---- The last page ----

void ClsSpider::get_LastUrl(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_lastUrl);
}

void ClsSpider::get_LastHtml(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_lastHtml);
}

void ClsSpider::get_LastHtmlTitle(XString& out) {
    CritSecExitor cs(this);
    StringBuffer title;
    _lvHtmlHelp::getTitle(m_lastHtml.getUtf8Sb(), title);
    title.trim2();
    out.setFromUtf8(title.getString());
}

void ClsSpider::get_LastHtmlKeywords(XString& out) {
    CritSecExitor cs(this);
    StringBuffer v;
    _lvHtmlHelp::GetKeywords(m_lastHtml.getUtf8Sb(), v);
    v.trim2();
    out.setFromUtf8(v.getString());
}

void ClsSpider::get_LastHtmlDescription(XString& out) {
    CritSecExitor cs(this);
    StringBuffer v;
    _lvHtmlHelp::GetDescription(m_lastHtml.getUtf8Sb(), v);
    v.trim2();
    out.setFromUtf8(v.getString());
}

void ClsSpider::get_LastModDateStr(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_lastModDateStr);
}

void ClsSpider::get_LastModDate(SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LastModDate");
    LumvekSysTime t;
    if (!m_lastModDateStr.isEmpty()) t.setFromRfc822String(m_lastModDateStr.getUtf8(), m_log);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

// ---- Crawling ----

void ClsSpider::resetAll(const char* domain, bool clearAvoid, bool clearMustMatch, bool clearAvoidOutbound) {
    m_domain.setString(domain);
    for (ExtPtrArraySb* l : {&m_unspidered, &m_spidered, &m_failed, &m_outbound}) l->removeAllObjects();
    if (clearAvoid) m_avoidPatterns.removeAllObjects();
    if (clearMustMatch) m_mustMatchPatterns.removeAllObjects();
    if (clearAvoidOutbound) m_avoidOutboundPatterns.removeAllObjects();
    // A set that cannot be made anew is emptied in place instead.
    for (std::unique_ptr<_lvHashMap>* set : {&m_seenUrls, &m_outboundVisited}) {
        _lvHashMap* fresh = new (std::nothrow) _lvHashMap(kUrlSetBuckets);
        if (fresh)
            set->reset(fresh);
        else
            (*set)->hashClear();
    }
    m_robotsFetched = false;
    m_robotsOrigin.clear();
}

void ClsSpider::Initialize(XString& domainOrUrl) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Initialize");
    m_log.LogDataX("domain", domainOrUrl);
    StringBuffer text(domainOrUrl.getUtf8());
    if (!text.beginsWithIgnoreCase("http")) {
        resetAll(text.getString(), false, false, false);
        return;
    }
    StringBuffer host;
    LumvekUrl::getHttpUrlHostname(text.getString(), host);
    resetAll(host.getString(), false, false, false);
    queueStartUrl(text.getString(), m_log);
}

bool ClsSpider::queueStartUrl(const char* url, LogBase& log) {
    StringBuffer host;
    LumvekUrl::getHttpUrlHostname(url, host);
    host.trim2();
    if (m_domain.getSize() == 0) m_domain.setString(host);
    if (host.getSize() && !SpiderRules::hostInDomain(host, m_domain.getString())) {
        log.LogError("The URL is not in the domain being crawled.");
        log.LogDataSb("domain", m_domain);
        return false;
    }
    if (m_robotsOrigin.getSize() == 0 && host.getSize()) {
        // robots.txt belongs to the origin of the crawl's first URL: its
        // scheme and port as well as its host.
        const char* p = std::strstr(url, "://");
        if (p) {
            const char* pathStart = std::strchr(p + 3, '/');
            m_robotsOrigin.appendN(
                url, pathStart ? static_cast<unsigned>(pathStart - url) : static_cast<unsigned>(std::strlen(url)));
            m_robotsOrigin.chopAtFirstChar('?');
            // A login in the URL stays out of the robots request's log.
            if (const char* at = std::strchr(m_robotsOrigin.getString(), '@')) {
                StringBuffer origin;
                origin.appendN(url, static_cast<unsigned>(p + 3 - url));
                origin.append(at + 1);
                m_robotsOrigin.setString(origin);
            }
        }
    }
    appendExact(m_unspidered, StringBuffer(url));
    if (!m_seenUrls->hashContains(url)) m_seenUrls->hashAddKey(url);
    return true;
}

bool ClsSpider::CrawlNext(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CrawlNext");
    const bool ok = crawl(0, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSpider::RecrawlLast(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RecrawlLast");
    if (m_lastUrl.isEmpty()) {
        m_log.LogError("No URL to re-crawl");
        return false;
    }
    StringBuffer last(m_lastUrl.getUtf8());
    const bool ok = queueStartUrl(last.getString(), m_log) && crawl(m_unspidered.getSize() - 1, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSpider::crawl(int index, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "_crawl");
    m_lastHtml.clear();
    if (m_useRobots && !m_robotsFetched) {
        XString ignored;
        fetchRobots(progress, ignored, log);
    }
    m_lastUrl.clear();
    for (;;) {
        StringBuffer* taken = index >= 0 && index < m_unspidered.getSize()
                                  ? static_cast<StringBuffer*>(m_unspidered.removeAt(index))
                                  : nullptr;
        if (!taken) {
            log.LogError("No unspidered URLs remaining.");
            return false;
        }
        StringBuffer url(*taken);
        delete taken;
        m_lastUrl.setFromUtf8(url.getString());
        m_lastModDateStr.clear();
        log.LogDataSb("url", url);
        ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                               static_cast<uint32_t>(get_PercentDoneScale()), 0);
        XString target, page;
        target.setFromUtf8(url.getString());
        if (!quickGetRequestStr(target, page, pmp.getPm(), log)) {
            appendExact(m_failed, url);
            continue;
        }
        appendExact(m_spidered, url);
        StringBuffer modified;
        if (m_lastResult.m_responseHeader.getHeaderFieldUtf8("Last-Modified", modified))
            m_lastModDateStr.setFromUtf8(modified.getString());
        if (get_WasRedirected()) {
            XString finalUrl;
            get_FinalRedirectUrl(finalUrl);
            if (SpiderRules::isOutside(finalUrl.getUtf8(), m_domain.getString())) {
                if (!SpiderRules::matchesAny(m_avoidOutboundPatterns, finalUrl.getUtf8()))
                    appendExact(m_outbound, finalUrl.getUtf8Sb());
                m_lastHtml.copyFromX(page);
                return true;
            }
        }
        processPage(page.getUtf8Sb(), url, progress, log);
        m_lastHtml.copyFromX(page);
        return true;
    }
}

bool ClsSpider::FetchRobotsText(ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchRobotsText");
    const bool ok = fetchRobots(progress, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSpider::fetchRobots(ProgressEvent* progress, XString& out, LogBase& log) {
    if (m_robotsFetched) {
        log.LogInfo("Returning cached-in-memory robots.txt");
        out.copyFromX(m_robotsText);
        return !m_robotsText.isEmpty();
    }
    m_robotsFetched = true;
    m_robotsText.clear();
    XString url;
    if (m_robotsOrigin.getSize()) {
        url.appendUtf8(m_robotsOrigin.getString());
    } else {
        url.appendUtf8("http://");
        url.appendUtf8(m_domain.getString());
    }
    url.appendUtf8("/robots.txt");
    log.LogDataX("robotsUrl", url);
    const bool fromCache = get_FetchFromCache(), toCache = get_UpdateCache();
    put_FetchFromCache(false);
    put_UpdateCache(false);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    XString text;
    const bool ok = quickGetRequestStr(url, text, pmp.getPm(), log);
    put_FetchFromCache(fromCache);
    put_UpdateCache(toCache);
    if (!ok) {
        log.LogInfo("No robots.txt found");
        out.clear();
        return false;
    }
    m_robotsText.copyFromX(text);
    out.copyFromX(text);
    log.LogInfo("Fetched robots.txt");
    return true;
}

bool ClsSpider::excludedByRobots(const char* url, ProgressEvent* progress, LogBase& log) {
    if (!m_robotsFetched) {
        XString ignored;
        fetchRobots(progress, ignored, log);
    }
    XString agent;
    get_UserAgent(agent);
    return SpiderRules::robotsExcludes(m_robotsText.getUtf8(), url, agent.getUtf8());
}

bool ClsSpider::seen(const StringBuffer& url) const {
    StringBuffer twin;
    SpiderRules::schemeTwin(url, twin);
    return m_seenUrls->hashContainsSb(url) || m_seenUrls->hashContainsSb(twin);
}

void ClsSpider::processPage(const StringBuffer& html, const StringBuffer& baseUrl, ProgressEvent* progress,
                            LogBase& log) {
    LogContextExitor ctx(log, "processPage");
    // The page being processed is already among the spidered URLs.
    const bool addNew = m_windDownCount == 0 || m_spidered.getSize() <= m_windDownCount;
    std::vector<StringBuffer> links;
    SpiderRules::collectHyperlinks(html.getString(), m_avoidPatterns, m_chopAtQuery, m_avoidHttps, links, log);
    LogContextExitor ctx2(log, "processUrls");
    log.LogDataBool("bAddNewUnspidered", addNew);
    for (const StringBuffer& link : links) processUrl(link, baseUrl, addNew, progress, log);
}

void ClsSpider::processUrl(const StringBuffer& link, const StringBuffer& baseUrl, bool addNew, ProgressEvent* progress,
                           LogBase& log) {
    const bool verbose = log.m_verboseLogging;
    if (link.getSize() == 0 || link.charAt(0) == '#') return;
    if (SpiderRules::isGenericAvoid(link.getString())) {
        if (verbose) log.LogInfo("Skipping this URL..");
        return;
    }
    StringBuffer full;
    if (link.beginsWithIgnoreCase("http:") || link.beginsWithIgnoreCase("https:")) {
        full.setString(link);
    } else if (!LumvekUrl::CombineUrl(baseUrl, link, full, log)) {
        log.LogError("Failed to get the full URL.");
        return;
    }
    if (SpiderRules::matchesAny(m_avoidPatterns, full.getString())) {
        if (verbose) log.LogInfo("Excluded by avoid pattern.");
        return;
    }
    if (m_mustMatchPatterns.getSize() && !SpiderRules::matchesAny(m_mustMatchPatterns, full.getString())) {
        if (verbose) log.LogInfo("Excluded by must-match pattern.");
        return;
    }
    full.chopAtFirstChar('#');
    StringBuffer url;
    if (!LumvekUrl::normalizeUrl(full.getString(), url, log)) return;
    if (seen(url)) {
        if (verbose) log.LogInfo("Already visited. Skipping...");
        return;
    }
    m_seenUrls->hashAddKey(url.getString());
    if (SpiderRules::isOutside(url.getString(), m_domain.getString())) {
        if (SpiderRules::matchesAny(m_avoidOutboundPatterns, url.getString())) {
            if (verbose) log.LogInfo("Excluded by avoid-out pattern");
            return;
        }
        if (verbose) log.LogInfo("Adding to outside URLs list.");
        appendExact(m_outbound, url);
        return;
    }
    if (m_useRobots && excludedByRobots(url.getString(), progress, log)) {
        if (verbose) log.LogInfo("Excluded by robots.txt");
        return;
    }
    if (!addNew) return;
    StringBuffer twin(url);
    if (url.containsSubstring("//www.")) {
        twin.replaceFirstOccurance("//www.", "//", false);
        if (m_seenUrls->hashContainsSb(twin)) {
            if (verbose) log.LogInfo("URL already visited (1)");
            return;
        }
    } else {
        twin.replaceFirstOccurance("http://", "http://www.", false);
        if (m_seenUrls->hashContainsSb(twin)) {
            if (verbose) log.LogInfo("URL already visited (2)");
            return;
        }
    }
    if (verbose) log.LogInfo("Adding to unspidered list.");
    appendExact(m_unspidered, url);
}

// ---- URL helpers ----

bool ClsSpider::GetUrlDomain(XString& url, XString& out) {
    StringBuffer host;
    LumvekUrl::getHttpUrlHostname(url.getAnsi(), host);
    out.clear();
    out.appendAnsi(host.getString());
    return host.getSize() != 0;
}

bool ClsSpider::GetBaseDomain(XString& domain, XString& out) {
    StringBuffer host(domain.getAnsi()), base;
    LumvekUrl::GetDomainBase(host, base);
    out.clear();
    out.appendAnsi(base.getString());
    return true;
}

bool ClsSpider::CanonicalizeUrl(XString& url, XString& out) {
    StringBuffer canonical;
    LumvekSocket::canonicalize2(url.getAnsi(), canonical);
    out.clear();
    out.appendAnsi(canonical.getString());
    return true;
}

void ClsSpider::SleepMs(int ms) {
    if (ms > 0) Psdk::sleepMs(static_cast<unsigned>(ms));
}
