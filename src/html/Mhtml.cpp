#include "html/Mhtml.h"

#include <algorithm>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/LumvekUuid.h"
#include "html/MhtmlText.h"
#include "httpengine/HttpCacheStore.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpResult.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFilePath.h"
#include "tls/_clsTls.h"

using namespace mhtext;

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:91.0) Gecko/20100101 Firefox/91.0";

// One leading "file:///", "file://", then "file:/", then "file:" removed.
std::string stripFilePrefix(std::string path) {
    if (istarts(path, "file:///"))
        path.erase(0, 8);
    else if (istarts(path, "file://"))
        path.erase(0, 7);
    if (istarts(path, "file:/")) path.erase(0, 6);
    if (istarts(path, "file:")) path.erase(0, 5);
    return path;
}

bool isAbsolutePath(const std::string& p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

// A whole-address wildcard match ('*' any run), letters without case.
bool wildcardMatch(const char* text, const char* pattern) {
    if (*pattern == 0) return *text == 0;
    if (*pattern == '*') {
        for (const char* t = text;; ++t) {
            if (wildcardMatch(t, pattern + 1)) return true;
            if (*t == 0) return false;
        }
    }
    return *text && lowerAscii(*text) == lowerAscii(*pattern) && wildcardMatch(text + 1, pattern + 1);
}

}  // namespace

Mhtml::Mhtml() {
    m_http.m_allowCookieResponseCaching = true;
    m_http.m_readTimeoutMs = 60000;
    m_http.m_cacheControl.m_fetchFromCache = false;
    m_http.m_cacheControl.m_updateCache = false;
    m_http.m_cacheControl.m_ignoreOldExpires = true;
    m_http.m_cookieDir.setString("memory");
    m_http.m_sendCookies = true;
    m_http.m_saveCookies = true;
    m_http.m_allowGzip = true;
    m_http.m_maxUrlLen = 1024;
    m_http.m_maxResponseSize = kMaxResourceBytes;
    LogNull quiet;
    MimeHeader& h = m_http.m_defaultHeaders;
    h.replaceMimeFieldUtf8("User-Agent", kUserAgent, quiet);
    if (!h.hasField("Accept-Language")) h.addMimeField("Accept-Language", "en-US,en;q=0.5", false, quiet);
    if (!h.hasField("Connection")) h.addMimeField("Connection", "keep-alive", false, quiet);
    if (!h.hasField("Upgrade-Insecure-Requests")) h.addMimeField("Upgrade-Insecure-Requests", "1", false, quiet);
}

Mhtml::~Mhtml() {}

void Mhtml::addCustomHeader(const char* name, const char* value) {
    const std::string n = trim(name ? name : "");
    if (n.empty()) return;
    const char* v = value ? value : "";
    LogNull quiet;
    if (lower(n) == "accept-language" || lower(n) == "user-agent")
        m_http.m_defaultHeaders.replaceMimeFieldUtf8(n.c_str(), v, quiet);
    else
        m_http.m_defaultHeaders.addMimeField(n.c_str(), v, false, quiet);
}

void Mhtml::removeCustomHeader(const char* name) { m_http.m_defaultHeaders.removeMimeField(name ? name : "", true); }

void Mhtml::clearCustomHeaders() { m_http.m_defaultHeaders.clear(); }

void Mhtml::closeHttpConnections(ProgressMonitor* pm, LogBase& log) { m_pool.removeAllHttpConnections(false, pm, log); }

// ---- Document contexts ----

void Mhtml::initializeContext() {
    m_contexts.clear();
    m_contexts.push_back(std::make_unique<MhtmlContext>());
}

MhtmlContext& Mhtml::context() {
    if (m_contexts.empty()) initializeContext();
    return *m_contexts.back();
}

void Mhtml::pushContext() {
    auto c = std::make_unique<MhtmlContext>();
    c->savedLocalDocument = m_localDocument;
    c->savedKeepRelative = m_keepRelative;
    m_contexts.push_back(std::move(c));
}

void Mhtml::popContext() {
    if (m_contexts.empty()) return;
    // The flags of the document below were saved when this one was pushed.
    m_localDocument = m_contexts.back()->savedLocalDocument;
    m_keepRelative = m_contexts.back()->savedKeepRelative;
    m_contexts.pop_back();
}

void Mhtml::getRootAndBase(const std::string& address, LogBase& log) {
    std::string url = address.substr(0, 999);
    url = url.substr(0, url.find('?'));
    url = url.substr(0, url.find('#'));
    if (!url.empty() && url.back() != '/') {
        const size_t slash = url.rfind('/');
        if (slash != std::string::npos && url.find('.', slash) == std::string::npos) url.erase(slash + 1);
    }
    std::string root = url;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '/') continue;
        if (i + 1 < url.size() && url[i + 1] == '/') {
            ++i;
            continue;
        }
        root = i == 0 ? url : url.substr(0, i);
        break;
    }
    size_t from = 0;
    if (istarts(url, "http://"))
        from = 7;
    else if (istarts(url, "https://"))
        from = 8;
    const size_t last = url.rfind('/');
    std::string base = (last != std::string::npos && last >= from) ? url.substr(0, last) : url;
    MhtmlContext& c = context();
    c.root = root;
    c.base = base;
    log.LogData("root_url", root.c_str());
    log.LogData("base_url", base.c_str());
}

std::string Mhtml::buildFullUrl(const std::string& ref) {
    if (istarts(ref, "cid:") || starts(ref, "#")) return ref;
    MhtmlContext& c = context();
    std::string prefix = (starts(ref, "/") && !c.root.empty()) ? c.root : c.base;
    if (istarts(ref, "http:") || istarts(ref, "https:") || istarts(ref, "file:") ||
        ref.find(":/") != std::string::npos || ref.find(":\\") != std::string::npos)
        return ref;
    if (m_keepRelative && prefix.empty()) return ref;
    if (starts(ref, "//")) {
        // A scheme-relative reference takes the scheme of its page.
        const std::string page = m_pageUrl.empty() ? c.base : m_pageUrl;
        return (istarts(page, "https:") ? "https:" : "http:") + ref;
    }
    if (istarts(prefix, "http")) {
        if (prefix.back() != '/') prefix += '/';
        return combineUrl(prefix, ref);
    }
    std::string out = prefix;
    if (!out.empty() && out.back() != '/') out += '/';
    out += starts(ref, "/") ? ref.substr(1) : ref;
    return out;
}

std::string Mhtml::combineUrl(const std::string& base, const std::string& ref) {
    StringBuffer combined;
    LogNull quiet;
    if (LumvekUrl::CombineUrl(StringBuffer(base.c_str()), StringBuffer(ref.c_str()), combined, quiet))
        return combined.getString();
    return base + ref;
}

std::string Mhtml::buildFullImageUrl(const std::string& ref) {
    const std::string& base = context().base;
    if (m_localDocument && (base.empty() || !istarts(base, "file:///"))) {
        std::string path = ref;
        replaceAll(path, "\\/", "/");
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.size() > 1 && path[1] == ':') path = "file://" + path;
        // A bare relative path joins the document's own directory, so that
        // a frame's references need no change of the process's directory.
        if (!isWebAddress(path) && !istarts(path, "file:") && !isAbsolutePath(path) && !base.empty() &&
            !isWebAddress(base))
            return base + "/" + path;
        return path;
    }
    return buildFullUrl(ref);
}

bool Mhtml::isHtmlUrl(const std::string& url) {
    static const char* const kExt[] = {".htm", ".asp", ".cfm", ".jsp", ".php"};
    auto hasExt = [](const std::string& s) {
        for (const char* e : kExt)
            if (icontains(s, e)) return true;
        return false;
    };
    if (!hasExt(url)) return false;
    if (!istarts(url, "http")) return true;
    const size_t first = url.find('/');
    const size_t path = first == std::string::npos ? first : url.find('/', first + 2);
    if (path == std::string::npos) return true;
    return hasExt(url.substr(path));
}

bool Mhtml::toBeEmbedded(const std::string& url) const {
    if (!m_embedImages) return false;
    if (!m_embedLocalOnly) return true;
    return !isWebAddress(url);
}

bool Mhtml::isImageExcluded(const std::string& url) const {
    for (const std::string& p : m_imageExclusions)
        if (wildcardMatch(url.c_str(), p.c_str()) || url.find(p) != std::string::npos) return true;
    return false;
}

std::string Mhtml::getUrlFilename(const std::string& url) {
    const size_t slash = url.rfind('/');
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    const size_t q = name.rfind('?');
    if (q != std::string::npos) name.erase(q);
    return name;
}

std::string Mhtml::addUrlToUniqueList(std::string url, LogBase& log) {
    if (url.size() > 1 && url.front() == '\'' && url.back() == '\'') url = url.substr(1, url.size() - 2);
    MhtmlContext& c = context();
    // One part per exact address; only the scheme and host ignore case.
    auto key = [](const std::string& u) {
        const size_t scheme = u.find("://");
        if (scheme == std::string::npos) return u;
        const size_t pathStart = u.find('/', scheme + 3);
        return lower(u.substr(0, pathStart)) + (pathStart == std::string::npos ? "" : u.substr(pathStart));
    };
    const std::string k = key(url);
    auto known = c.identifiers.find(k);
    if (known != c.identifiers.end()) return known->second;
    if (m_resourcesRegistered >= kMaxResources) {
        if (m_resourcesRegistered++ == kMaxResources)
            log.LogError("Too many resources in the page; the rest are left out.");
        return std::string();
    }
    ++m_resourcesRegistered;
    StringBuffer cid("CID-");
    if (!LumvekUuid::appendUuid(cid)) return std::string();
    c.parts.emplace_back(url, cid.getString());
    c.identifiers[k] = cid.getString();
    return cid.getString();
}

std::string Mhtml::referenceFor(const std::string& url, const std::string& cid) const {
    if (cid.empty()) return url;
    return m_useCids ? "cid:" + cid : url;
}

bool Mhtml::isAdded(const std::string& url) const {
    return std::find(m_added.begin(), m_added.end(), url) != m_added.end();
}

// ---- Fetching ----

// The web-site login belongs to the page's host: for a request to any other
// host it is withheld, and put back afterwards.
class Mhtml::LoginScope {
public:
    LoginScope(Mhtml& owner, const std::string& url, LogBase& log) : m_owner(owner), m_log(log) {
        HttpControl& http = owner.m_http;
        if (http.m_login.isEmpty() && !http.hasPassword()) return;
        StringBuffer pageHost, host;
        LumvekUrl::getHttpUrlHostname(owner.m_loginUrl.c_str(), pageHost);
        LumvekUrl::getHttpUrlHostname(url.c_str(), host);
        if (pageHost.getSize() && pageHost.equalsIgnoreCase(host)) return;
        m_login.setSecureX(true);
        m_password.setSecureX(true);
        m_login.copyFromX(http.m_login);
        http.getPasswordX(m_password, log);
        http.m_login.clear();
        XString empty;
        http.setPasswordX(empty, log);
        m_withheld = true;
    }
    ~LoginScope() {
        if (!m_withheld) return;
        m_owner.m_http.m_login.copyFromX(m_login);
        m_owner.m_http.setPasswordX(m_password, m_log);
        m_login.secureClear();
        m_password.secureClear();
    }
    LoginScope(const LoginScope&) = delete;
    LoginScope& operator=(const LoginScope&) = delete;

private:
    Mhtml& m_owner;
    LogBase& m_log;
    XString m_login;
    XString m_password;
    bool m_withheld = false;
};

bool Mhtml::readLocalFile(const std::string& path, std::string& body, LogBase& log) {
    DataBuffer db;
    LogNull quiet;
    bool ok = DataBufferFile::loadFileUtf8(db, path.c_str(), &quiet);
    if (!ok && path.find("%20") != std::string::npos) {
        std::string spaced = path;
        replaceAll(spaced, "%20", " ");
        ok = DataBufferFile::loadFileUtf8(db, spaced.c_str(), &quiet);
    }
    if (!ok) {
        log.LogData("fileNotRead", path.c_str());
        return false;
    }
    if (m_bytesFetched + db.getSize() > kMaxTotalBytes) {
        log.LogError("The page's resources exceed the size limit; the rest are left out.");
        return false;
    }
    m_bytesFetched += db.getSize();
    body.assign(reinterpret_cast<const char*>(db.getData2()), db.getSize());
    return true;
}

bool Mhtml::getImage(const std::string& ref, _clsTls& tls, std::string& body, const std::string& localDir,
                     std::string* outDir, LogBase& log, SocketParams& sp) {
    if (outDir) outDir->clear();
    if (isWebAddress(ref)) return getWebImage1(ref, tls, body, log, sp);
    if (m_pageFromWeb) {
        // A page from the web names no file of this machine.
        log.LogError("Not embedding a local file referenced by a web page.");
        log.LogData("localReference", ref.c_str());
        return false;
    }
    std::string path = stripFilePrefix(ref);
    replaceAll(path, "&amp;", "&");
    if (localDir.empty() || isAbsolutePath(path)) {
        log.LogData("loadingFile2", path.c_str());
        return readLocalFile(path, body, log);
    }
    XString dir, rel, joined;
    dir.appendUtf8(localDir.c_str());
    rel.appendUtf8(path.c_str());
    _lvFilePath::CombineDirAndFilepathSkipAbs(dir, rel, joined);
    const std::string full = joined.getUtf8();
    log.LogData("loadingFile1", full.c_str());
    if (!readLocalFile(full, body, log)) return false;
    if (outDir) {
        const size_t slash = full.find_last_of("/\\");
        *outDir = slash == std::string::npos ? std::string() : full.substr(0, slash);
    }
    return true;
}

bool Mhtml::getWebImage1(const std::string& address, _clsTls& tls, std::string& body, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "fetchMhtPart");
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("DownloadingUrl", address.c_str());
    std::string url = address;
    for (int guard = 0; guard < 64; ++guard) {
        StringBuffer path;
        if (!LumvekUrl::getHttpUrlPath(url.c_str(), path) || !path.beginsWith("/../")) break;
        replaceFirst(url, "/../", "/");
    }
    replaceAll(url, " ", "%20");
    replaceAll(url, "&amp;", "&");
    if (log.m_verboseLogging) log.LogData("fetching_mht_url", url.c_str());
    int status = 0;
    LogNull quiet;
    LogBase& reqLog = log.m_verboseLogging ? log : static_cast<LogBase&>(quiet);
    if (!quickRequest(url, tls, body, status, reqLog, sp, nullptr, nullptr)) {
        log.LogError("Failed to fetch the resource.");
        return false;
    }
    if (status < 200 || status > 299) {
        log.LogDataLong("HttpResponseCode", status);
        return false;
    }
    return true;
}

bool Mhtml::quickRequest(const std::string& url, _clsTls& tls, std::string& body, int& status, LogBase& log,
                         SocketParams& sp, std::string* charset, std::string* finalUrl) {
    LogContextExitor ctx(log, "quickRequest");
    status = 0;
    body.clear();
    if (m_memorySource) {
        const bool ok = m_memorySource(url, body);
        status = ok ? 200 : 404;
        if (body.size() > kMaxResourceBytes) body.clear(), status = 0;
        return status != 0;
    }
    const uint64_t left = m_bytesFetched >= kMaxTotalBytes ? 0 : kMaxTotalBytes - m_bytesFetched;
    if (left == 0) {
        log.LogError("The page's resources exceed the size limit; the rest are left out.");
        return false;
    }
    m_http.m_maxResponseSize = std::min<uint64_t>(kMaxResourceBytes, left);
    const bool savedUpdate = m_http.m_cacheControl.m_updateCache;
    if (m_http.m_cache && m_http.m_cache->numRoots() > 0) m_http.m_cacheControl.m_updateCache = true;
    PooledConnectionSource source(m_pool, m_http, tls);
    DataBuffer db;
    HttpResult result;
    bool ok;
    {
        LoginScope scope(*this, url, log);
        ok = HttpConnectionRc::a_quickReq(source, url.c_str(), "GET", m_http, tls, db, result, sp, log);
    }
    m_http.m_cacheControl.m_updateCache = savedUpdate;
    if (!ok) {
        m_pool.removeNonConnected(log);
        return false;
    }
    status = result.m_fromCache ? 200 : result.m_responseHeader.get_StatusCode();
    m_bytesFetched += db.getSize();
    body.assign(reinterpret_cast<const char*>(db.getData2()), db.getSize());
    if (charset) {
        StringBuffer cs;
        result.m_responseHeader.getCharset(cs);
        *charset = cs.getString();
    }
    if (finalUrl && result.m_wasRedirected) *finalUrl = result.m_finalRedirectUrl.getString();
    return true;
}

bool Mhtml::getWebPageUtf8(const std::string& url, _clsTls& tls, std::string& body, std::string& charset, LogBase& log,
                           SocketParams& sp) {
    LogContextExitor ctx(log, "getWebPageUtf8");
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("DownloadingUrl", url.c_str());
    charset.clear();
    int status = 0;
    std::string finalUrl;
    bool ok = quickRequest(url, tls, body, status, log, sp, &charset, &finalUrl);
    if (ok && status == 401 && (m_http.m_authMethod.equals("ntlm") || m_http.m_login.getSizeUtf8() > 0)) {
        log.LogInfo("Retrying after 401 response because application indicates authentication may be needed.");
        log.LogData("authMethod", m_http.m_authMethod.getString());
        body.clear();
        ok = quickRequest(url, tls, body, status, log, sp, &charset, &finalUrl);
    }
    if (ok && (status < 200 || status > 299)) {
        if (status) log.LogDataLong("HttpResponseCode", status);
        ok = false;
    }
    if (ok && !finalUrl.empty()) {
        log.LogInfo("Resetting root and base URLs because of redirection.");
        getRootAndBase(finalUrl, log);
        m_pageUrl = finalUrl;
    }
    if (!body.empty() && body[0] == 0) {
        const size_t lt = body.find('<');
        body.erase(0, lt == std::string::npos ? body.size() : lt);
    }
    return ok;
}
