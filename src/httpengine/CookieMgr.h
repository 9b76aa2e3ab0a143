// The cookie store: one UTF-8 XML document per registrable base domain,
// kept as a file in the cookie directory or, when the directory is
// "memory", as the same text in a map keyed by the file name.
//
//   <cookies>
//     <cookie key="domain,path,name" v="0" expire="..." priority="..."
//             maxAge="..." secure="yes" discard="yes"><NAME>value</NAME></cookie>
//   </cookies>
//
// NAME is the cookie name as an XML name: "*", "|", "%", "[" and "]" become
// "__ASTERISK__", "__VERTBAR__", "__PCT__", "__LBRACK__" and "__RBRACK__";
// any other byte that cannot stand in a name becomes "__xHH__".
#pragma once

class ClsXml;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class _lvCookie;
class _lvCookieJar;
class _lvHashMap;

class CookieMgr {
public:
    virtual ~CookieMgr() {}

    static bool GetCookieFilename(const StringBuffer& domain, StringBuffer& out);
    static bool GetFullCookieFilename(const char* dir, const StringBuffer& domain, StringBuffer& out);
    static void cookieNameToTag(const char* name, StringBuffer& out);
    static void tagToCookieName(const char* tag, StringBuffer& out);

    bool GetDomainCookiesXml(const char* dir, _lvHashMap* map, const StringBuffer& domain, ClsXml& xml, LogBase& log);
    // A new jar (the caller's) with the live cookies of the host's base
    // domain, or null.
    _lvCookieJar* LoadCookieJar(const char* dir, _lvHashMap* map, const StringBuffer& host, const char* path,
                                LogBase& log);
    // Stores, updates or (when expired) deletes the cookie in the store of
    // the host's base domain. A file is replaced whole, through a new file
    // renamed over it.
    bool SaveCookie(const char* dir, _lvHashMap* map, const StringBuffer& host, _lvCookie& cookie, LogBase& log,
                    ProgressMonitor* pm);

private:
    static bool inMemory(const char* dir, _lvHashMap* map);
    bool writeCookieFile(const char* path, const StringBuffer& text, LogBase& log);
};
