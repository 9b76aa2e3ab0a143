// Builds one multipart/related MHT or EML message from HTML text, a local
// HTML file or a web page: the page is cleaned, every image, frame, style
// sheet and script it needs is registered and its reference rewritten, the
// resources are fetched (over the engine's own keep-alive pool or from local
// files) and each becomes a part. One conversion at a time; the HTTP
// settings, cookies and connections last from one conversion to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/StringBuffer.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpControl.h"
#include "text/lvCharset.h"

class DataBuffer;
class LogBase;
class MimeMessage2;
class ProgressMonitor;
class SocketParams;
class _clsTls;

// One document being converted: the page or one of its frames.
struct MhtmlContext {
    // (full address, content identifier), in the order of first reference.
    std::vector<std::pair<std::string, std::string>> parts;
    // The identifier of each address by its part key (see addUrlToUniqueList).
    std::map<std::string, std::string> identifiers;
    std::string base;  // without a trailing '/'
    std::string root;  // scheme and host, without a trailing '/'
    bool savedLocalDocument = false;
    bool savedKeepRelative = false;
};

class Mhtml {
public:
    // Bounds on hostile pages, small enough for a 32-bit process; past each
    // the rest is left out with a log.
    static constexpr int kMaxResources = 2000;
    static constexpr int kMaxFrameDepth = 8;
    static constexpr int kMaxFrames = 100;
    static constexpr int kMaxImports = 200;
    static constexpr size_t kMaxIncludeDepth = 8;
    static constexpr uint64_t kMaxResourceBytes = 32ull * 1024 * 1024;
    static constexpr uint64_t kMaxTotalBytes = 256ull * 1024 * 1024;

    Mhtml();
    ~Mhtml();
    Mhtml(const Mhtml&) = delete;
    Mhtml& operator=(const Mhtml&) = delete;

    // ---- Entry points (MhtmlAssemble.cpp) ----
    bool convertHtml(const std::string& baseUrl, _clsTls& tls, const std::string& html, bool omitDate,
                     StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool convertFileUtf8(const std::string& path, _clsTls& tls, const std::string& baseUrl, bool omitDate,
                         StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool convertHttpGetUtf8(const std::string& url, _clsTls& tls, StringBuffer& out, bool omitDate, LogBase& log,
                            SocketParams& sp);

    // ---- Settings ----
    HttpControl m_http;
    bool m_preferMhtScripts = true;
    bool m_mhtMode = true;
    bool m_noScripts = false;
    bool m_embedLocalOnly = false;
    bool m_embedImages = true;
    bool m_useCids = false;
    bool m_useInline = true;
    bool m_useFilename = true;
    bool m_debugTagCleaning = false;
    std::string m_debugHtmlBefore;
    std::string m_debugHtmlAfter;
    std::string m_to;
    std::string m_from;
    std::string m_subject;
    std::vector<std::string> m_styleSheets;
    std::vector<std::string> m_imageExclusions;
    void setAddUnsent(bool on) { m_addUnsent = on; }
    void clearScriptsDropped() { m_scriptsDropped = false; }

    void addCustomHeader(const char* name, const char* value);
    void removeCustomHeader(const char* name);
    void clearCustomHeaders();
    void closeHttpConnections(ProgressMonitor* pm, LogBase& log);

    // Web addresses are read through this instead of HTTP when set (tests
    // and fuzzing): true with the body, false for a missing resource.
    std::function<bool(const std::string& url, std::string& body)> m_memorySource;

    // ---- Addresses (Mhtml.cpp) ----
    void initializeContext();
    MhtmlContext& context();
    void pushContext();
    void popContext();
    void getRootAndBase(const std::string& url, LogBase& log);
    std::string buildFullUrl(const std::string& ref);
    std::string buildFullImageUrl(const std::string& ref);
    // The reference resolved against a web address; the two joined when it
    // cannot be resolved.
    static std::string combineUrl(const std::string& base, const std::string& ref);
    static bool isHtmlUrl(const std::string& url);
    bool toBeEmbedded(const std::string& url) const;
    bool isImageExcluded(const std::string& url) const;
    static std::string getUrlFilename(const std::string& url);
    // The content identifier of the address in the current document; empty
    // when the per-conversion resource cap is reached.
    std::string addUrlToUniqueList(std::string url, LogBase& log);
    // The "cid:" reference or the full address, by UseCids.
    std::string referenceFor(const std::string& url, const std::string& cid) const;

    // ---- Fetching (Mhtml.cpp) ----
    // A resource by web address or local path. localDir: the directory a
    // relative path resolves against; outDir receives the directory of a
    // local file read.
    bool getImage(const std::string& ref, _clsTls& tls, std::string& body, const std::string& localDir,
                  std::string* outDir, LogBase& log, SocketParams& sp);
    bool getWebPageUtf8(const std::string& url, _clsTls& tls, std::string& body, std::string& charset, LogBase& log,
                        SocketParams& sp);

    // ---- Cleaning and rewriting (MhtmlClean.cpp) ----
    void normalizeTagCase(std::string& text);
    void setScriptsDropped(const std::string& text);
    bool scriptsKept() const { return m_mhtMode && !m_scriptsDropped; }
    static void prependDocType(std::string& text);
    static bool isXml(const std::string& text);
    static void removeNoScriptTags(std::string& text);
    static void removeIframes(std::string& text, LogBase& log);
    static void removeComments(std::string& text);
    static void removeTagEvents(std::string& text);
    static void removeAttr(const char* name, std::string& text);
    void extractScripts(std::string& text, std::vector<std::string>& scripts, LogBase& log);
    void restoreScripts(std::string& text, std::vector<std::string>& scripts);
    void extractStyles(std::string& text, _clsTls& tls, bool topLevel, const std::string& localDir,
                       std::vector<std::string>& styles, LogBase& log, SocketParams& sp);
    static void restoreStyles(std::string& text, std::vector<std::string>& styles);
    std::string cleanHtmlTag(const std::string& tag, LogBase& log);
    static std::string attributeValue(const std::string& cleanTag, const char* name);
    static void updateAttributeValue(std::string& cleanTag, const char* name, const std::string& value);
    void makeAbsoluteUrls(const char* tagStart, const char* attr, std::string& text, LogBase& log);
    void getFrameUrlsAndUpdate(const char* tagStart, std::string& text, LogBase& log);
    void getImageUrlsAndUpdate2(const char* tagStart, std::string& text, LogBase& log);
    void updateSrcRefs(const char* tagStart, std::string& text, LogBase& log);
    void updateTagBackgroundImage2(const char* tagStart, std::string& text, LogBase& log);
    void updateStyleBgImages(std::string& style, const std::string& localDir, LogBase& log);
    void handleStyleImports(int depth, std::string& style, _clsTls& tls, const std::string& localDir, LogBase& log,
                            SocketParams& sp);
    // The link tag's MEDIA, SCOPED and TITLE, given to the style element.
    struct StyleAttributes {
        std::string media, scoped, title;
    };
    bool downloadStyle(const std::string& url, _clsTls& tls, std::string& out, const std::string& localDir,
                       const StyleAttributes& attributes, LogBase& log, SocketParams& sp);
    void updateLinkHrefs(std::string& text, _clsTls& tls, const std::string& localDir, LogBase& log, SocketParams& sp);
    void addExtraStyleSheets(std::string& text, _clsTls& tls, const std::string& localDir, LogBase& log,
                             SocketParams& sp);
    void updateMouseOvers(std::string& text, LogBase& log);
    // Server-side include directives expanded from files of localDir.
    void processIncludes(std::string& text, const std::string& localDir, LogBase& log);

private:
    class LoginScope;

    // ---- Assembly (MhtmlAssemble.cpp) ----
    bool convertHtml1(std::string& html, _clsTls& tls, bool omitDate, StringBuffer& out, const std::string& localDir,
                      LogBase& log, SocketParams& sp);
    bool convertHtml2(std::string& html, _clsTls& tls, std::string* subOut, MimeMessage2& message,
                      const std::string& localDir, LogBase& log, SocketParams& sp);
    bool addContentParts(std::string& html, _clsTls& tls, MimeMessage2& message, const std::string& localDir,
                         LogBase& log, SocketParams& sp);
    bool convertSubDocument(const std::string& url, std::string& body, _clsTls& tls, MimeMessage2& message,
                            const std::string& localDir, LogBase& log, SocketParams& sp);
    // The content type; false for a script that is left out.
    bool examineContentData(const std::string& url, const std::string& data, std::string& type, bool& isImage,
                            bool& isPdf, LogBase& log);
    static std::string generateMimeNameAttr(const std::string& url, const std::string& type);

    bool getWebImage1(const std::string& url, _clsTls& tls, std::string& body, LogBase& log, SocketParams& sp);
    bool quickRequest(const std::string& url, _clsTls& tls, std::string& body, int& status, LogBase& log,
                      SocketParams& sp, std::string* charset, std::string* finalUrl);
    bool readLocalFile(const std::string& path, std::string& body, LogBase& log);
    // open: the include files being expanded, outermost first.
    void expandIncludes(std::string& text, const std::string& localDir, std::vector<std::string>& open, LogBase& log);
    bool isAdded(const std::string& url) const;
    // A page whose charset meta tag names another charset than the server
    // did is converted to the one the tag names.
    void followMetaCharset(std::string& body, LogBase& log);

    bool m_scriptsDropped = false;
    bool m_addUnsent = false;
    bool m_localDocument = false;
    bool m_keepRelative = false;
    int m_frameCounter = 0;
    int m_frameDepth = 0;
    int m_framesConverted = 0;
    int m_importsInlined = 0;
    int m_resourcesRegistered = 0;
    uint64_t m_bytesFetched = 0;
    // The top-level page came from the web: it may embed no local file.
    bool m_pageFromWeb = false;
    std::string m_pageUrl;
    // The address whose host the web-site login is for: the page, or the
    // base of HTML text.
    std::string m_loginUrl;
    _lvCharset m_docCharset;
    std::vector<std::string> m_added;
    std::vector<std::unique_ptr<MhtmlContext>> m_contexts;
    std::string m_styleBase;
    std::map<std::string, std::string> m_imageMap;
    HttpConnPool m_pool;
};
