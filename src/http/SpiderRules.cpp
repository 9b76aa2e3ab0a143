#include "http/SpiderRules.h"

#include <strings.h>

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/lvHashMap.h"
#include "core/lvStr.h"
#include "net/LumvekUrl.h"
#include "text/lvHtmlHelp.h"
#include "text/lvUrlEncode.h"

namespace {

// Outside hosts whose links are never followed, and redirector prefixes of
// an outside portal whose target follows "/*". Left empty: a setting for
// deployments that crawl where such hosts matter.
const char* const kAvoidedHosts[] = {nullptr};
const char* const kRedirectorPrefixes[] = {nullptr};

const char* const kBinaryExtensions[] = {".zip", ".exe", ".jpg", ".gif", ".jar", ".msi",
                                         ".doc", ".pdf", ".cab", ".psd", ".eps"};

const char* findNoCase(const char* text, const char* part) {
    const size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0) return p;
    return nullptr;
}

// The end of a tag that starts at p ('<'): the '>' outside quotes, or the
// text's end.
const char* tagEnd(const char* p) {
    char quote = 0;
    for (++p; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            return p;
        }
    }
    return p;
}

void unwrapRedirector(StringBuffer& link) {
    for (const char* const* prefix = kRedirectorPrefixes; *prefix; ++prefix) {
        const char* star = std::strstr(link.getString(), "/*");
        if (link.beginsWithIgnoreCase(*prefix) && star) {
            DataBuffer decoded;
            _lvUrlEncode::urlDecode(star + 2, decoded);
            link.clear();
            link.appendN(reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
            return;
        }
    }
    if (link.beginsWith("/redir.php?")) {
        if (const char* target = std::strstr(link.getString(), "url=")) {
            DataBuffer decoded;
            _lvUrlEncode::urlDecode(target + 4, decoded);
            link.clear();
            link.appendN(reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
        }
    }
}

}  // namespace

void SpiderRules::schemeTwin(const StringBuffer& url, StringBuffer& out) {
    out.setString(url);
    if (!out.replaceFirstOccurance("https://", "http://", false))
        out.replaceFirstOccurance("http://", "https://", false);
}

bool SpiderRules::matchesAny(const ExtPtrArraySb& patterns, const char* url) {
    for (int i = 0; i < patterns.getSize(); ++i) {
        const StringBuffer* p = patterns.sbAt(i);
        if (p && wildcardMatch(url, p->getString(), false)) return true;
    }
    return false;
}

void SpiderRules::collectHyperlinks(const char* html, const ExtPtrArraySb& avoidPatterns, bool chopAtQuery,
                                    bool avoidHttps, std::vector<StringBuffer>& out, LogBase& log) {
    LogContextExitor ctx(log, "collectHyperlinks");
    const bool verbose = log.m_verboseLogging;
    _lvHashMap seen(997);
    StringBuffer tag, cleaned, link, twin;
    for (const char* p = html; (p = findNoCase(p, "<a ")) != nullptr && out.size() < kMaxLinksPerPage;) {
        const char* end = tagEnd(p);
        tag.clear();
        tag.appendN(p, static_cast<unsigned>(end - p));
        tag.appendChar('>');
        p = *end ? end + 1 : end;
        if (const char* close = findNoCase(p, "</a>")) p = close + 4;
        _lvHtmlHelp::cleanHtmlTag(tag.getString(), cleaned, nullptr);
        _lvHtmlHelp::getAttributeValue(cleaned.getString(), "href", link);
        if (link.getSize() == 0 || link.charAt(0) == '#') continue;
        if (matchesAny(avoidPatterns, link.getString())) {
            if (verbose) log.LogInfo("Excluded by avoid pattern.");
            continue;
        }
        if (link.containsSubstringNoCase("ftp:")) {
            if (verbose) log.LogInfo("Skipping FTP links.");
            continue;
        }
        link.chopAtFirstChar('#');
        if (chopAtQuery) link.chopAtFirstChar('?');
        if (avoidHttps && link.containsSubstringNoCase("https:")) {
            if (verbose) log.LogInfo("Skipping because of AvoidHttps property.");
            continue;
        }
        link.trim2();
        if (link.getSize() == 0) continue;
        unwrapRedirector(link);
        if (link.getSize() == 0 || link.charAt(0) == '#') continue;
        schemeTwin(link, twin);
        if (seen.hashContainsSb(link) || seen.hashContainsSb(twin)) {
            if (verbose) log.LogInfo("URL already in hashmap.");
            continue;
        }
        if (verbose) log.LogInfo("Adding URL to hashmap.");
        seen.hashAddKey(link.getString());
        out.push_back(link);
    }
}

bool SpiderRules::robotsExcludes(const char* robotsText, const char* url, const char* ownAgent) {
    StringBuffer text(robotsText);
    text.trim2();
    if (text.getSize() == 0) return false;
    StringBuffer path;
    LumvekUrl::getHttpUrlPath(url, path);
    path.toLowerCase();
    StringBuffer agent("*");
    StringBuffer line;
    for (const char* p = text.getString(); *p;) {
        const char* nl = std::strchr(p, '\n');
        const unsigned n = nl ? static_cast<unsigned>(nl - p) : static_cast<unsigned>(std::strlen(p));
        line.clear();
        line.appendN(p, n);
        p += nl ? n + 1 : n;
        line.chopAtFirstChar('#');
        line.trim2();
        if (line.getSize() == 0) continue;
        const char* colon = std::strchr(line.getString(), ':');
        if (line.containsSubstringNoCase("user-agent:")) {
            agent.setString(colon + 1);
            agent.trim2();
            continue;
        }
        if (!agent.equals("*") && !agent.equalsIgnoreCase(ownAgent)) continue;
        if (!line.containsSubstringNoCase("disallow:")) continue;
        StringBuffer prefix(colon + 1);
        prefix.trim2();
        prefix.toLowerCase();
        if (prefix.getSize() && path.beginsWith(prefix.getString())) return true;
    }
    return false;
}

bool SpiderRules::isGenericAvoid(const char* url) {
    StringBuffer u(url);
    if (u.beginsWithIgnoreCase("mailto:") || u.beginsWithIgnoreCase("ftp:") || u.beginsWithIgnoreCase("javascript"))
        return true;
    for (const char* const* host = kAvoidedHosts; *host; ++host)
        if (u.containsSubstringNoCase(*host)) return true;
    for (const char* ext : kBinaryExtensions) {
        const char* at = findNoCase(url, ext);
        if (at && at[std::strlen(ext)] == '\0') return true;
    }
    return false;
}

bool SpiderRules::hostInDomain(const StringBuffer& host, const char* domain) {
    const size_t hn = host.getSize(), dn = std::strlen(domain);
    if (dn == 0 || hn < dn) return false;
    const char* tail = host.getString() + (hn - dn);
    return strcasecmp(tail, domain) == 0 && (hn == dn || tail[-1] == '.');
}

bool SpiderRules::isOutside(const char* url, const char* domain) {
    if (strncasecmp(url, "http", 4) != 0) return false;
    StringBuffer host;
    if (!LumvekUrl::getHttpUrlHostname(url, host) || host.getSize() == 0) return false;
    return !hostInDomain(host, domain);
}
