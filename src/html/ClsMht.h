// The MHT component: a web page, a local HTML file or HTML text becomes one
// self-contained MHT or EML document, handed back as text, saved to a file
// or added to a zip archive; and an MHT document is unpacked into an HTML
// file and part files. The component owns the builder, whose HTTP state
// (keep-alive connections, cookies, request fields) lasts from call to call.
#pragma once

#include <string>
#include <vector>

#include "html/Mhtml.h"
#include "tls/_clsTls.h"

// Turns pages, local files or HTML text into one MHT or EML document and unpacks such documents
// again. Most properties here are thin accessors that read and write fields of the builder member
// or of its HTTP object, while the base URL, proxy, unpack switches, style sheets and image
// exclusions have members of their own. The public conversion calls differ in their source, their
// output format and where the result goes, and the private helpers take those differences as
// parameters. Settings persist between calls on one object, so set them before the conversion they
// are meant for.
class ProgressEvent;
class SocketParams;
class XString;

class ClsMht : public _clsTls {
public:
    // Being constexpr, the number is part of the class and takes no room in its objects.
    static constexpr int kClassNumber = 43;

    // Null when memory runs out.
    static ClsMht* createNewCls();
    ~ClsMht() override;
    void dotNetDispose() override;

    void get_BaseUrl(XString& out);
    void put_BaseUrl(XString& url);
    void get_DebugHtmlAfter(XString& out);
    void put_DebugHtmlAfter(XString& path);
    void get_DebugHtmlBefore(XString& out);
    void put_DebugHtmlBefore(XString& path);
    // No copy is kept here: the accessors work on the builder's own field, so a value set through
    // engine() shows up here as well.
    bool get_DebugTagCleaning() const { return m_mhtml.m_debugTagCleaning; }
    void put_DebugTagCleaning(bool on) { m_mhtml.m_debugTagCleaning = on; }
    bool get_EmbedImages() const { return m_mhtml.m_embedImages; }
    void put_EmbedImages(bool on) { m_mhtml.m_embedImages = on; }
    bool get_EmbedLocalOnly() const { return m_mhtml.m_embedLocalOnly; }
    void put_EmbedLocalOnly(bool on) { m_mhtml.m_embedLocalOnly = on; }
    bool get_NoScripts() const { return m_mhtml.m_noScripts; }
    void put_NoScripts(bool on) { m_mhtml.m_noScripts = on; }
    bool get_PreferMHTScripts() const { return m_mhtml.m_preferMhtScripts; }
    void put_PreferMHTScripts(bool on) { m_mhtml.m_preferMhtScripts = on; }
    bool get_UseCids() const { return m_mhtml.m_useCids; }
    void put_UseCids(bool on) { m_mhtml.m_useCids = on; }
    bool get_UseInline() const { return m_mhtml.m_useInline; }
    void put_UseInline(bool on) { m_mhtml.m_useInline = on; }
    bool get_UseFilename() const { return m_mhtml.m_useFilename; }
    void put_UseFilename(bool on) { m_mhtml.m_useFilename = on; }
    // The four cache switches sit two levels down, in the cache control of the builder's HTTP
    // object.
    bool get_FetchFromCache() const { return m_mhtml.m_http.m_cacheControl.m_fetchFromCache; }
    void put_FetchFromCache(bool on) { m_mhtml.m_http.m_cacheControl.m_fetchFromCache = on; }
    bool get_UpdateCache() const { return m_mhtml.m_http.m_cacheControl.m_updateCache; }
    void put_UpdateCache(bool on) { m_mhtml.m_http.m_cacheControl.m_updateCache = on; }
    bool get_IgnoreNoCache() const { return m_mhtml.m_http.m_cacheControl.m_ignoreNoCache; }
    void put_IgnoreNoCache(bool on) { m_mhtml.m_http.m_cacheControl.m_ignoreNoCache = on; }
    bool get_IgnoreMustRevalidate() const { return m_mhtml.m_http.m_cacheControl.m_ignoreMustRevalidate; }
    void put_IgnoreMustRevalidate(bool on) { m_mhtml.m_http.m_cacheControl.m_ignoreMustRevalidate = on; }
    int get_NumCacheLevels();
    void put_NumCacheLevels(int levels);
    int get_NumCacheRoots();
    // Callers see whole seconds while the HTTP object holds milliseconds. The division drops the
    // remainder, so a stored 1500 reads back as 1.
    int get_ReadTimeout() const { return m_mhtml.m_http.m_readTimeoutMs / 1000; }
    // A value of 30 is stored as 30000. The product has to fit in an int, which limits seconds to
    // 2147483.
    void put_ReadTimeout(int seconds) { m_mhtml.m_http.m_readTimeoutMs = seconds * 1000; }
    // There is no separate NTLM flag. The answer comes from the method name in the HTTP object, so
    // whatever changes that name changes this property too.
    bool get_NtlmAuth() const { return m_mhtml.m_http.m_authMethod.equals("ntlm"); }
    void put_NtlmAuth(bool on);
    void get_WebSiteLogin(XString& out);
    void put_WebSiteLogin(XString& login);
    void get_WebSiteLoginDomain(XString& out);
    void put_WebSiteLoginDomain(XString& domain);
    void get_WebSitePassword(XString& out);
    void put_WebSitePassword(XString& password);
    void get_Proxy(XString& out);
    void put_Proxy(XString& proxy);
    // The proxy login and password are second names for the HTTP proxy properties, which this
    // class does not declare itself; a value set under one name is seen under the other.
    void get_ProxyLogin(XString& out) { get_HttpProxyUsername(out); }
    void put_ProxyLogin(XString& login) { put_HttpProxyUsername(login); }
    void get_ProxyPassword(XString& out) { get_HttpProxyPassword(out); }
    void put_ProxyPassword(XString& password) { put_HttpProxyPassword(password); }
    // The two unpack switches belong to this object and not to the builder, as they concern
    // unpacking rather than building.
    bool get_UnpackDirect() const { return m_unpackDirect; }
    void put_UnpackDirect(bool on) { m_unpackDirect = on; }
    bool get_UnpackUseRelPaths() const { return m_unpackUseRelPaths; }
    void put_UnpackUseRelPaths(bool on) { m_unpackUseRelPaths = on; }

    // The bool reports the outcome and the text comes back through the last parameter, so test the
    // result before using out.
    bool GetMHT(XString& source, ProgressEvent* progress, XString& out);
    bool GetEML(XString& source, ProgressEvent* progress, XString& out);
    bool GetAndSaveMHT(XString& source, XString& path, ProgressEvent* progress);
    bool GetAndSaveEML(XString& source, XString& path, ProgressEvent* progress);
    bool GetAndZipMHT(XString& source, XString& entryName, XString& zipPath, ProgressEvent* progress);
    bool GetAndZipEML(XString& source, XString& entryName, XString& zipPath, ProgressEvent* progress);
    // Here the first argument is the HTML itself, not the place to find it.
    bool HtmlToMHT(XString& html, ProgressEvent* progress, XString& out);
    bool HtmlToEML(XString& html, ProgressEvent* progress, XString& out);
    bool HtmlToMHTFile(XString& html, XString& path, ProgressEvent* progress);
    bool HtmlToEMLFile(XString& html, XString& path, ProgressEvent* progress);
    // This form takes the path of an MHT file, and the next one takes the MHT text itself. The
    // remaining three arguments are the same in both.
    bool UnpackMHT(XString& mhtPath, XString& unpackDir, XString& htmlFilename, XString& partsSubdir);
    bool UnpackMHTString(XString& mht, XString& unpackDir, XString& htmlFilename, XString& partsSubdir);

    void AddExternalStyleSheet(XString& url);
    void ExcludeImagesMatching(XString& pattern);
    void AddCustomHeader(XString& name, XString& value);
    void RemoveCustomHeader(XString& name);
    void ClearCustomHeaders();
    void RestoreDefaults();
    void AddCacheRoot(XString& dir);
    bool GetCacheRoot(int index, XString& out);

    // The builder, for tests that read it in place of the web.
    Mhtml& engine() { return m_mhtml; }

private:
    // Private, so code outside the class has to go through createNewCls and test its result for
    // null.
    ClsMht();

    // What a conversion makes: MHT or EML, with or without X-Unsent.
    enum class Output { kMht, kEml, kEmlUnsent };
    // The settings handed to the builder and back around one conversion.
    class Conversion;

    // A web page or a local file by the source rule.
    bool convertSource(XString& source, bool trimSource, Output kind, StringBuffer& out, SocketParams& sp);
    // Takes the progress object itself, where convertSource expects socket parameters prepared by
    // its caller.
    bool convertHtmlText(XString& html, Output kind, bool logCharset, StringBuffer& out, ProgressEvent* progress);
    bool getToString(const char* method, XString& source, Output kind, ProgressEvent* progress, XString& out);
    bool getAndSave(const char* method, XString& source, XString& path, bool trimSource, Output kind,
                    ProgressEvent* progress);
    bool getAndZip(const char* method, XString& source, XString& entryName, XString& zipPath, Output kind,
                   ProgressEvent* progress);
    bool htmlToFile(const char* method, XString& html, XString& path, Output kind, ProgressEvent* progress);
    bool unpackText(XString& mht, XString& unpackDir, XString& htmlFilename, XString& partsSubdir);
    // fromFile tells how to read source: as the path of a file or as MHT text. Passing the wrong
    // value would treat one as the other.
    bool unpackWith(bool fromFile, XString& source, XString& unpackDir, XString& htmlFilename, XString& partsSubdir);
    void logPropSettings();
    // Static, so neither helper can reach the settings. Both take a non-const reference and can
    // change the caller's string in place.
    static void removeSourcePrefix(XString& source);
    static void fixUtf16Charset(std::string& html);

    // Held by value, so the builder lives exactly as long as this object, and a reference obtained
    // from engine() must not outlive it.
    Mhtml m_mhtml;
    std::vector<std::string> m_styleSheets;
    std::vector<std::string> m_imageExclusions;
    // A new object starts with relative paths on and direct unpacking off.
    bool m_unpackUseRelPaths = true;
    bool m_unpackDirect = false;
    XString m_baseUrl;
    XString m_proxy;
};
