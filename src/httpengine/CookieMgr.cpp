#include "httpengine/CookieMgr.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvHashMap.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieJar.h"
#include "net/LumvekUrl.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "xml/ClsXml.h"

namespace {

struct NameEscape {
    char c;
    const char* text;
};
constexpr NameEscape kNameEscapes[] = {
    {'*', "__ASTERISK__"}, {'|', "__VERTBAR__"}, {'%', "__PCT__"}, {'[', "__LBRACK__"}, {']', "__RBRACK__"}};

bool isNameByte(unsigned char c, bool first) {
    return isalpha(c) || c == '_' || (!first && (isdigit(c) || c == '-' || c == '.'));
}

// Releases a node handle at scope end.
struct NodeHandle {
    explicit NodeHandle(ClsXml* x) : xml(x) {}
    ~NodeHandle() {
        if (xml) xml->deleteSelf();
    }
    NodeHandle(const NodeHandle&) = delete;
    NodeHandle& operator=(const NodeHandle&) = delete;
    ClsXml* xml;
};

// Whether the attribute is there exactly when present says, with value.
bool attrIs(ClsXml& e, const char* name, bool present, const char* value) {
    StringBuffer current;
    const bool has = e.getAttrValue(name, current);
    return has == present && (!present || current.equals(value));
}

// Whether the stored element already says what saving cookie would write.
bool elementHolds(ClsXml& e, const _lvCookie& cookie, const StringBuffer& tag) {
    StringBuffer version, maxAge;
    version.append(cookie.m_version);
    maxAge.append(cookie.m_maxAge);
    if (!attrIs(e, "v", true, version.getString()) ||
        !attrIs(e, "expire", cookie.m_expire.getSize() != 0, cookie.m_expire.getString()) ||
        !attrIs(e, "priority", cookie.m_priority.getSize() != 0, cookie.m_priority.getString()) ||
        !attrIs(e, "maxAge", cookie.m_maxAge != 0, maxAge.getString()) ||
        !attrIs(e, "secure", cookie.m_secure, "yes") || !attrIs(e, "discard", cookie.m_discard, "yes"))
        return false;
    NodeHandle child(e.getChildWithTagUtf8(tag.getString()));
    StringBuffer value;
    value.setSecureBuf(true);
    return child.xml && child.xml->getContentSb(value) && value.equals(cookie.m_value);
}

void baseDomainOf(const StringBuffer& host, StringBuffer& out) {
    StringBuffer h(host.getString());
    _lvCookie::canonicalizeCookieDomain(h);
    if (h.charAt(0) == '.') h.removeChunk(0, 1);
    LumvekUrl::GetDomainBase(h, out);
}

// The stored element of a key, compared exactly.
ClsXml* findCookieElement(ClsXml& doc, const StringBuffer& key) {
    const int n = doc.get_NumChildren();
    for (int i = 0; i < n; ++i) {
        ClsXml* e = doc.GetChild(i);
        if (!e) continue;
        StringBuffer tag;
        e->get_Tag(tag);
        if (tag.equals("cookie") && e->hasAttrWithValue("key", key.getString())) return e;
        e->deleteSelf();
    }
    return nullptr;
}

void cookieKey(const _lvCookie& c, StringBuffer& out) {
    out.append3(c.m_domain.getString(), ",", c.m_path.getString());
    out.append2(",", c.m_name.getString());
}

}  // namespace

void CookieMgr::cookieNameToTag(const char* name, StringBuffer& out) {
    bool first = true;
    for (const unsigned char* p = (const unsigned char*)name; p && *p; ++p, first = false) {
        const NameEscape* e = nullptr;
        for (const NameEscape& x : kNameEscapes)
            if (x.c == (char)*p) e = &x;
        if (e) {
            out.append(e->text);
        } else if (isNameByte(*p, first) && !(*p == '_' && p[1] == '_')) {
            out.appendChar((char)*p);
        } else {
            // "__" itself is escaped, so that no name reads as an escape.
            out.append("__x");
            out.appendHex(*p, false, 2);
            out.append("__");
        }
    }
}

void CookieMgr::tagToCookieName(const char* tag, StringBuffer& out) {
    for (const char* p = tag; p && *p;) {
        if (p[0] == '_' && p[1] == '_') {
            if (p[2] == 'x' && isxdigit((unsigned char)p[3]) && isxdigit((unsigned char)p[4]) && p[5] == '_' &&
                p[6] == '_') {
                char hex[3] = {p[3], p[4], 0};
                out.appendChar((char)strtol(hex, nullptr, 16));
                p += 7;
                continue;
            }
            bool done = false;
            for (const NameEscape& x : kNameEscapes) {
                const size_t n = strlen(x.text);
                if (!done && strncmp(p, x.text, n) == 0) {
                    out.appendChar(x.c);
                    p += n;
                    done = true;
                }
            }
            if (done) continue;
        }
        out.appendChar(*p++);
    }
}

bool CookieMgr::inMemory(const char* dir, _lvHashMap* map) {
    return map && (!dir || !*dir || !strcasecmp(dir, "memory"));
}

bool CookieMgr::GetCookieFilename(const StringBuffer& domain, StringBuffer& out) {
    StringBuffer d(domain.getString());
    _lvCookie::canonicalizeCookieDomain(d);
    if (d.charAt(0) == '.') d.removeChunk(0, 1);
    if (d.getSize() == 0) return false;
    StringBuffer base;
    LumvekUrl::GetDomainBase(d, base);
    if (base.getSize() == 0) return false;
    base.replaceCharUtf8('.', '_');
    // The name is one path segment.
    base.replaceCharUtf8('/', '_');
    base.replaceCharUtf8('\\', '_');
    out.clear();
    out.append2(base.getString(), ".xml");
    return true;
}

bool CookieMgr::GetFullCookieFilename(const char* dir, const StringBuffer& domain, StringBuffer& out) {
    StringBuffer name;
    if (!GetCookieFilename(domain, name)) return false;
    out.append(dir);
    if (out.getSize() && out.lastChar() != '/' && out.lastChar() != '\\') out.appendChar('/');
    return out.append(name);
}

bool CookieMgr::GetDomainCookiesXml(const char* dir, _lvHashMap* map, const StringBuffer& domain, ClsXml& xml,
                                    LogBase& log) {
    LogContextExitor ctx(log, "GetDomainCookiesXml");
    log.LogData("CookieDir", dir);
    log.LogDataSb("Domain", domain);
    StringBuffer base;
    baseDomainOf(domain, base);
    StringBuffer name;
    if (inMemory(dir, map)) {
        if (!GetCookieFilename(base, name)) {
            log.LogError("Failed to get cookie filename.");
            log.LogDataSb("BaseDomain", base);
            return false;
        }
        log.LogDataSb("HashKey", name);
        StringBuffer* text = static_cast<StringBuffer*>(map->hashLookupSb(name));
        if (!text) {
            log.LogError("No cookies exist yet.");
            return false;
        }
        return xml.loadXml(*text, true, log);
    }
    if (!GetFullCookieFilename(dir, base, name)) {
        log.LogError("Failed to get cookie filename.");
        log.LogDataSb("BaseDomain", base);
        return false;
    }
    if (!FileSys::fileExistsUtf8(name.getString(), nullptr, nullptr)) {
        log.LogError("Cookie file does not yet exist. (this is not an error)");
        log.LogDataSb("CookieFilename", name);
        return false;
    }
    if (xml.loadXmlFile(name.getString(), true, log)) return true;
    log.LogError("Failed to load cookie jar XML.");
    log.LogDataSb("CookieFilename", name);
    return false;
}

_lvCookieJar* CookieMgr::LoadCookieJar(const char* dir, _lvHashMap* map, const StringBuffer& host, const char* path,
                                       LogBase& log) {
    LogContextExitor ctx(log, "loadCookieJar");
    log.LogData("Path", path);
    ClsXml* doc = ClsXml::createNewCls();
    NodeHandle root(doc);
    if (!doc || !GetDomainCookiesXml(dir, map, host, *doc, log)) return nullptr;
    const int n = doc->get_NumChildren();
    if (n == 0) {
        log.LogError("Cookie XML is empty");
        return nullptr;
    }
    _lvCookieJar* jar = new (std::nothrow) _lvCookieJar();
    if (!jar) return nullptr;
    for (int i = 0; i < n; ++i) {
        NodeHandle e(doc->GetChild(i));
        if (!e.xml) continue;
        StringBuffer key, expire, priority, secure, discard;
        e.xml->getAttrValue("key", key);
        e.xml->getAttrValue("expire", expire);
        e.xml->getAttrValue("priority", priority);
        const int version = e.xml->getAttrValueInt("v");
        // Domain and path never hold a comma; the name may.
        const char* c1 = strchr(key.getString(), ',');
        const char* c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
        if (!c2 || c1 == key.getString() || c2[1] == '\0') continue;
        _lvCookie* c = _lvCookie::createNewObject();
        if (!c) break;
        StringBuffer domain, cookiePath;
        domain.appendN(key.getString(), (unsigned)(c1 - key.getString()));
        cookiePath.appendN(c1 + 1, (unsigned)(c2 - c1 - 1));
        c->put_CookieDomain(domain.getString());
        c->m_path.setString(cookiePath);
        c->m_priority.setString(priority);
        c->m_expire.setString(expire);
        c->m_version = version;
        c->m_secure = e.xml->hasAttrWithValue("secure", "yes");
        if (version == 1) {
            c->m_maxAge = e.xml->getAttrValueInt("maxAge");
            c->m_discard = e.xml->hasAttrWithValue("discard", "yes");
        }
        if (c->isExpired(log)) {
            LogContextExitor ex(log, "expiredCookie");
            log.LogDataSb("key", key);
            log.LogDataSb("path", cookiePath);
            log.LogDataSb("expiration", expire);
            delete c;
            continue;
        }
        NodeHandle child(e.xml->FirstChild());
        if (!child.xml) {
            delete c;
            continue;
        }
        StringBuffer tag;
        child.xml->get_Tag(tag);
        tagToCookieName(tag.getString(), c->m_name);
        child.xml->getContentSb(c->m_value);
        jar->TakeCookie(c);
    }
    if (jar->get_NumCookies() == 0) {
        delete jar;
        return nullptr;
    }
    return jar;
}

bool CookieMgr::writeCookieFile(const char* path, const StringBuffer& text, LogBase& log) {
    StringBuffer dir(path), tmpPath;
    const char* slash = dir.findLastChar('/');
    dir.chopAt(slash ? (unsigned)(slash - dir.getString()) : 0);
    if (dir.getSize() == 0) dir.setString(".");
    LumvekHandle* h = FileSys::createTempFileExclusive(dir.getString(), "cookies", tmpPath, log);
    if (!h) return false;
    const bool written = FileSys::writeToOpenFile(*h, text.getString(), text.getSize(), log);
    delete h;
    if (written && FileSys::moveFileUtf8(tmpPath.getString(), path, log)) return true;
    FileSys::deleteFileUtf8(tmpPath.getString(), log);
    return false;
}

bool CookieMgr::SaveCookie(const char* dir, _lvHashMap* map, const StringBuffer& host, _lvCookie& cookie, LogBase& log,
                           ProgressMonitor* pm) {
    LogContextExitor ctx(log, "saveCookie");
    ClsXml* doc = ClsXml::createNewCls();
    NodeHandle root(doc);
    if (!doc) return false;
    doc->put_TagUtf8("cookies");
    StringBuffer canonical(host.getString());
    _lvCookie::canonicalizeCookieDomain(canonical);
    cookie.ProgressInfoLogging(dir, pm, log);
    log.LogData("CookieDir", dir);
    log.LogDataSb("Domain", canonical);
    const bool remove = cookie.isExpired(log);
    if (remove) {
        log.LogInfo("Cookie is expired.  Not saving and will delete if already exists.");
        log.LogDataSb("expiration", cookie.m_expire);
        int64_t expiry = 0;
        const bool parsed = cookie.getExpiryUnixTime(expiry, log);
        log.LogDataLong("bDateParsed", parsed ? 1 : 0);
        if (parsed) {
            LumvekSysTime t;
            t.fromUnixTime64(false, expiry);
            StringBuffer when;
            _lvDateParser::generateDateRFC822(t, when);
            log.LogDataSb("parsedExpDateTime", when);
        }
    }
    StringBuffer base;
    baseDomainOf(canonical, base);
    const bool memory = inMemory(dir, map);
    StringBuffer name;
    if (memory) {
        if (!GetCookieFilename(base, name)) {
            log.LogError("Failed to get cookie hashkey.");
            log.LogDataSb("BaseDomain", base);
            return false;
        }
        log.LogDataSb("HashKey", name);
        if (StringBuffer* text = static_cast<StringBuffer*>(map->hashLookupSb(name))) doc->loadXml(*text, true, log);
    } else {
        if (!GetFullCookieFilename(dir, base, name)) {
            log.LogError("Failed to get cookie filename.");
            log.LogDataSb("CookieDomain", base);
            return false;
        }
        if (FileSys::fileExistsUtf8(name.getString(), nullptr, nullptr)) doc->loadXmlFile(name.getString(), true, log);
    }
    // A stored text that is not a cookie document is replaced.
    StringBuffer rootTag;
    doc->get_Tag(rootTag);
    if (!rootTag.equals("cookies")) {
        doc->Clear();
        doc->put_TagUtf8("cookies");
    }
    StringBuffer key;
    cookieKey(cookie, key);
    NodeHandle element(findCookieElement(*doc, key));
    if (remove) {
        if (!element.xml) return true;
        element.xml->RemoveFromTree();
    } else {
        if (!element.xml) {
            element.xml = doc->newChild("cookie", "", &log);
            if (!element.xml) return false;
            element.xml->addAttribute("key", key.getString(), false);
        }
        ClsXml& e = *element.xml;
        StringBuffer tag;
        cookieNameToTag(cookie.m_name.getString(), tag);
        // The same cookie again (a server that sets it on every answer):
        // the jar stays as it is, unwritten.
        if (elementHolds(e, cookie, tag)) return true;
        e.updateAttributeInt("v", cookie.m_version, log);
        auto setOrRemove = [&](const char* attr, bool present, const char* value) {
            if (present)
                e.updateAttribute(attr, value, log);
            else
                e.removeAttribute(attr);
        };
        StringBuffer maxAge;
        maxAge.append(cookie.m_maxAge);
        setOrRemove("expire", cookie.m_expire.getSize() != 0, cookie.m_expire.getString());
        setOrRemove("priority", cookie.m_priority.getSize() != 0, cookie.m_priority.getString());
        setOrRemove("maxAge", cookie.m_maxAge != 0, maxAge.getString());
        setOrRemove("secure", cookie.m_secure, "yes");
        setOrRemove("discard", cookie.m_discard, "yes");
        NodeHandle child(e.getChildWithTagUtf8(tag.getString()));
        if (child.xml)
            child.xml->put_ContentUtf8(cookie.m_value.getString());
        else
            e.appendNewChild2(tag.getString(), cookie.m_value.getString());
    }
    StringBuffer text;
    doc->getXml(false, text, log);
    if (memory) {
        map->hashDeleteSb(name);
        StringBuffer* stored = StringBuffer::createNewSB(text);
        if (!stored) return false;
        stored->minimizeMemoryUsage();
        return map->hashInsertSb(name, stored);
    }
    if (writeCookieFile(name.getString(), text, log)) return true;
    log.LogError("Failed to save cookie jar XML");
    log.LogDataSb("CookieFilename", name);
    return false;
}
