// The crawler's rules over outside text, kept apart from the component so
// that each can be fed any bytes: the hyperlinks of a page, the robots.txt
// exclusions (the original robots exclusion convention: prefixes by agent
// group), the links never worth fetching and the test of a URL against the
// crawled domain. No state.
#pragma once

#include <vector>

#include "core/StringBuffer.h"

class ExtPtrArraySb;
class LogBase;

class SpiderRules {
public:
    // A page holds at most this many links worth keeping.
    static constexpr unsigned kMaxLinksPerPage = 20000;

    // The href of every "<a " tag, cut at '#' (and at '?' with chopAtQuery),
    // trimmed, redirector links unwrapped, each link once (with either
    // scheme), in page order. Links matching an avoid pattern, FTP links,
    // fragments alone and, with avoidHttps, https links are left out.
    static void collectHyperlinks(const char* html, const ExtPtrArraySb& avoidPatterns, bool chopAtQuery,
                                  bool avoidHttps, std::vector<StringBuffer>& out, LogBase& log);

    // Whether robots.txt keeps the crawler (its User-Agent value) off the
    // URL's path: Disallow prefixes of the "*" group and of the crawler's
    // own group, compared in lower case.
    static bool robotsExcludes(const char* robotsText, const char* url, const char* ownAgent);

    // Mail, FTP and script links, the advertising and search hosts, and
    // links ending in a binary file type.
    static bool isGenericAvoid(const char* url);

    // A URL of http or https whose host is neither the domain nor one of its
    // subdomains (case ignored). A URL of another scheme, or without a
    // host, counts as inside.
    static bool isOutside(const char* url, const char* domain);
    static bool hostInDomain(const StringBuffer& host, const char* domain);

    // Whole-URL wildcard match ('*' any run), case ignored.
    static bool matchesAny(const ExtPtrArraySb& patterns, const char* url);

    // The URL with the other scheme: the first "https://" made "http://",
    // or else the first "http://" made "https://".
    static void schemeTwin(const StringBuffer& url, StringBuffer& out);
};
