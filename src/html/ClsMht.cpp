/*
 * Builds a single MHT or EML message from a web page, a local file or HTML text, and unpacks MHT
 * into files. Addresses and paths go through convertSource and HTML text through convertHtmlText;
 * both put a Conversion in scope and let m_mhtml do the building. The public methods differ mainly
 * in the output kind and in where the text goes: a string, a file or a zip entry. Because m_mhtml
 * holds settings and connections shared by all calls, a conversion runs from start to end under
 * the object's lock. Unpacking does not use m_mhtml but a new MhtmlUnpack for each call.
 */
#include "html/ClsMht.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "html/MhtmlText.h"
#include "html/MhtmlUnpack.h"
#include "httpengine/HttpCacheStore.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/ProgressMonitor.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"
#include "util/ZipFacadeHook.h"

namespace {

constexpr const char* kQuestionMark = "Windows does not allow filenames containing a question mark.";

}  // namespace

// Hands the component's settings to the builder for one conversion and
// gives back what the conversion changes, whatever its outcome.
class ClsMht::Conversion {
public:
    // The script preference is saved in the initialiser list, before the body can switch it off
    // for the two EML kinds. The style sheet and exclusion lists are handed over anew each time,
    // so entries added since the last conversion take effect in this one.
    Conversion(ClsMht& owner, Output kind) : m_owner(owner), m_savedPrefer(owner.m_mhtml.m_preferMhtScripts) {
        Mhtml& m = owner.m_mhtml;
        m.m_mhtMode = kind == Output::kMht;
        if (kind != Output::kMht) m.m_preferMhtScripts = false;
        m.setAddUnsent(kind == Output::kEmlUnsent);
        m.m_styleSheets = owner.m_styleSheets;
        m.m_imageExclusions = owner.m_imageExclusions;
    }
    // Runs on every way out of a conversion. The mode and the two lists need no restoring, because
    // the next Conversion sets them again before they are used.
    ~Conversion() {
        m_owner.m_mhtml.m_preferMhtScripts = m_savedPrefer;
        m_owner.m_mhtml.setAddUnsent(false);
    }
    // A copy would run the destructor a second time and could restore the settings while a
    // conversion still needs them.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

private:
    ClsMht& m_owner;
    bool m_savedPrefer;
};

ClsMht* ClsMht::createNewCls() { return new (std::nothrow) ClsMht(); }

ClsMht::ClsMht() {
    setClassNumber(kClassNumber);
    XString options;
    options.appendUtf8("TlsAllowSniLocalhost");
    put_UncommonOptions(options);
    // Certificates of https pages are checked unless the caller says not.
    put_RequireSslCertVerify(true);
}

ClsMht::~ClsMht() {
    if (!checkObjectValidity()) return;
    m_styleSheets.clear();
    m_imageExclusions.clear();
}

// Empties the lists and closes the HTTP connections at once, without waiting for the object to be
// destroyed. Messages from closing go to a null log, so they do not reach m_log.
void ClsMht::dotNetDispose() {
    CritSecExitor cs(this);
    m_styleSheets.clear();
    m_imageExclusions.clear();
    LogNull quiet;
    m_mhtml.closeHttpConnections(nullptr, quiet);
}

// ---- Properties ----

void ClsMht::get_BaseUrl(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_baseUrl);
}

void ClsMht::put_BaseUrl(XString& url) {
    CritSecExitor cs(this);
    // Blanks, the fragment and the query are cut off, so " dir/page.htm?x=1#top " is kept as
    // "dir/page.htm". When a mark is absent, find returns npos and substr keeps the whole string.
    // get_BaseUrl returns the shortened value, not the one that was passed in.
    std::string v = mhtext::trim(url.getUtf8());
    v = v.substr(0, v.find('#'));
    v = v.substr(0, v.find('?'));
    m_baseUrl.clear();
    m_baseUrl.appendUtf8(v.c_str());
}

void ClsMht::get_DebugHtmlAfter(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_mhtml.m_debugHtmlAfter.c_str());
}

void ClsMht::put_DebugHtmlAfter(XString& path) {
    CritSecExitor cs(this);
    m_mhtml.m_debugHtmlAfter = path.getUtf8();
}

void ClsMht::get_DebugHtmlBefore(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8(m_mhtml.m_debugHtmlBefore.c_str());
}

void ClsMht::put_DebugHtmlBefore(XString& path) {
    CritSecExitor cs(this);
    m_mhtml.m_debugHtmlBefore = path.getUtf8();
}

int ClsMht::get_NumCacheLevels() {
    CritSecExitor cs(this);
    return m_mhtml.m_http.m_cache ? m_mhtml.m_http.m_cache->level() : 0;
}

void ClsMht::put_NumCacheLevels(int levels) {
    CritSecExitor cs(this);
    // Levels are held between 0 and 2: 5 is stored as 2 and -1 as 0. Without a cache the call has
    // no effect, and get_NumCacheLevels reports 0.
    if (m_mhtml.m_http.m_cache) m_mhtml.m_http.m_cache->setLevel(levels < 0 ? 0 : (levels > 2 ? 2 : levels));
}

int ClsMht::get_NumCacheRoots() {
    CritSecExitor cs(this);
    return m_mhtml.m_http.m_cache ? m_mhtml.m_http.m_cache->numRoots() : 0;
}

void ClsMht::put_NtlmAuth(bool on) {
    CritSecExitor cs(this);
    m_mhtml.m_http.m_authMethod.setString(on ? "ntlm" : "");
}

void ClsMht::get_WebSiteLogin(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_mhtml.m_http.m_login);
}

void ClsMht::put_WebSiteLogin(XString& login) {
    CritSecExitor cs(this);
    m_mhtml.m_http.m_login.copyFromX(login);
}

void ClsMht::get_WebSiteLoginDomain(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_mhtml.m_http.m_loginDomain);
}

void ClsMht::put_WebSiteLoginDomain(XString& domain) {
    CritSecExitor cs(this);
    m_mhtml.m_http.m_loginDomain.copyFromX(domain);
}

void ClsMht::get_WebSitePassword(XString& out) {
    CritSecExitor cs(this);
    // The secure flag is set before the password is fetched, so that it already applies when the
    // text is written into out.
    out.setSecureX(true);
    m_mhtml.m_http.getPasswordX(out, m_log);
}

void ClsMht::put_WebSitePassword(XString& password) {
    CritSecExitor cs(this);
    m_mhtml.m_http.setPasswordX(password, m_log);
}

void ClsMht::get_Proxy(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_proxy);
}

// The text is kept as given for get_Proxy, while the host and port actually used are set from it
// by setProxyHostnameAndPort. Both steps are needed to keep the property and the connection
// settings in line.
void ClsMht::put_Proxy(XString& proxy) {
    CritSecExitor cs(this);
    m_proxy.copyFromX(proxy);
    setProxyHostnameAndPort(proxy.getUtf8());
}

// ---- Settings methods ----

void ClsMht::AddExternalStyleSheet(XString& url) {
    CritSecExitor cs(this);
    m_styleSheets.emplace_back(url.getUtf8());
}

void ClsMht::ExcludeImagesMatching(XString& pattern) {
    CritSecExitor cs(this);
    m_imageExclusions.emplace_back(pattern.getUtf8());
}

void ClsMht::AddCustomHeader(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCustomHeader");
    // The trimmed, lower-case name serves only for the comparison, so " Content-Length " is
    // refused as well. Headers that pass are handed on in the caller's own spelling.
    const std::string n = mhtext::lower(mhtext::trim(name.getUtf8()));
    // Refused without an error or a log entry. A content length has to match the request really
    // sent, so a fixed value from the caller could break it.
    if (n == "content-length" || n == "authorization") return;
    m_mhtml.addCustomHeader(name.getUtf8(), value.getUtf8());
}

void ClsMht::RemoveCustomHeader(XString& name) {
    CritSecExitor cs(this);
    m_mhtml.removeCustomHeader(name.getUtf8());
}

void ClsMht::ClearCustomHeaders() {
    CritSecExitor cs(this);
    m_mhtml.clearCustomHeaders();
}

// Resets the embedding and script options listed here and both lists. The base address, proxy,
// login and cache roots keep their values.
void ClsMht::RestoreDefaults() {
    CritSecExitor cs(this);
    m_mhtml.m_preferMhtScripts = true;
    m_mhtml.m_embedImages = true;
    m_mhtml.m_noScripts = false;
    m_mhtml.m_embedLocalOnly = false;
    m_mhtml.clearScriptsDropped();
    m_styleSheets.clear();
    m_imageExclusions.clear();
}

void ClsMht::AddCacheRoot(XString& dir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCacheRoot");
    if (!m_mhtml.m_http.m_cache) return;
    XString root;
    root.copyFromX(dir);
    // The slash is added before the comparison below, so "cache" and "cache/" count as the same
    // root. Case is ignored too: after "cache", adding "Cache" changes nothing.
    if (!root.getUtf8Sb().endsWith("/")) root.appendUtf8("/");
    XString existing;
    for (int i = 0; i < m_mhtml.m_http.m_cache->numRoots(); ++i)
        if (m_mhtml.m_http.m_cache->getRoot(i, existing) && existing.getUtf8Sb().equalsIgnoreCase(root.getUtf8()))
            return;
    m_mhtml.m_http.m_cache->addRoot(root);
}

bool ClsMht::GetCacheRoot(int index, XString& out) {
    CritSecExitor cs(this);
    // Emptied first, so no old text is left in out when there is no cache at all.
    out.clear();
    if (!m_mhtml.m_http.m_cache || !m_mhtml.m_http.m_cache->getRoot(index, out)) {
        m_log.LogError("Failed to get root at index");
        m_log.LogDataLong("index", index);
        return false;
    }
    return true;
}

// ---- Conversions ----

void ClsMht::logPropSettings() {
    LogContextExitor ctx(m_log, "propSettings");
    m_log.LogDataLong("EmbedLocalOnly", m_mhtml.m_embedLocalOnly ? 1 : 0);
    m_log.LogDataLong("EmbedImages", m_mhtml.m_embedImages ? 1 : 0);
    m_log.LogDataLong("UseCids", m_mhtml.m_useCids ? 1 : 0);
    m_log.LogDataLong("UseFilename", m_mhtml.m_useFilename ? 1 : 0);
    m_log.LogDataLong("UseInline", m_mhtml.m_useInline ? 1 : 0);
    m_log.LogDataLong("NoScripts", m_mhtml.m_noScripts ? 1 : 0);
    m_log.LogDataX("BaseUrl", m_baseUrl);
    // The login name is logged only when one is set; the password is not logged here.
    if (!m_mhtml.m_http.m_login.isEmpty()) m_log.LogDataX("WebSiteLogin", m_mhtml.m_http.m_login);
}

// Edits the caller's string in place, so after a conversion the source argument no longer has its
// prefix.
void ClsMht::removeSourcePrefix(XString& source) {
    StringBuffer& s = source.getUtf8Sb_rw();
    if (!s.beginsWith("file:///") && !s.beginsWith("FILE:///")) return;
    // "file:///C:/x" is the path C:/x; "file:///tmp/x" keeps its root.
    const bool drive = s.getSize() > 9 && s.charAt(9) == ':';
    s.removeChunk(0, drive ? 8 : 7);
}

// Common path for everything that names its source by address or path. The base address is passed
// on only for local files; a web page is converted from its own address.
bool ClsMht::convertSource(XString& source, bool trimSource, Output kind, StringBuffer& out, SocketParams& sp) {
    removeSourcePrefix(source);
    std::string src = source.getUtf8();
    if (trimSource) src = mhtext::trim(src);
    // Has to be a named local: it lives until the return expression has been evaluated, so the
    // settings hold for the whole conversion and are restored right after it.
    Conversion conversion(*this, kind);
    const bool omitDate = kind == Output::kMht;
    if (mhtext::isWebAddress(src)) return m_mhtml.convertHttpGetUtf8(src, *this, out, omitDate, m_log, sp);
    return m_mhtml.convertFileUtf8(src, *this, m_baseUrl.getUtf8(), omitDate, out, m_log, sp.m_progressMonitor);
}

// The HTML is held in UTF-8 by now, so a meta tag that names utf-16 would contradict the bytes.
// Only meta tags are changed; the same word in the visible text stays. The first test spares other
// documents both passes.
void ClsMht::fixUtf16Charset(std::string& html) {
    if (html.find("utf-16") == std::string::npos) return;
    for (const char* meta : {"<META", "<meta"}) {
        // Searching on from at + 1 works although a replacement shortens the string, because at is
        // the start of the tag and does not move.
        for (size_t at = html.find(meta); at != std::string::npos; at = html.find(meta, at + 1)) {
            const size_t end = html.find('>', at);
            // A tag that is never closed has no end to cut at, so the search for this spelling
            // stops there.
            if (end == std::string::npos) break;
            std::string tag = html.substr(at, end - at);
            if (mhtext::replaceAll(tag, "utf-16", "utf-8")) html.replace(at, end - at, tag);
        }
    }
}

bool ClsMht::convertHtmlText(XString& htmlText, Output kind, bool logCharset, StringBuffer& out,
                             ProgressEvent* progress) {
    // Works on a copy in UTF-8, which is then brought into line with the charset the HTML
    // declares. With no mention of a charset the bytes stay as they are and a utf-8 declaration is
    // added instead.
    std::string html = htmlText.getUtf8();
    fixUtf16Charset(html);
    if (mhtext::icontains(html, "charset")) {
        StringBuffer charset;
        _lvHtmlHelp::getCharset(StringBuffer(html.c_str()), charset, nullptr);
        if (logCharset) m_log.LogDataSb("HtmlCharset", charset);
        const std::string cs = mhtext::lower(charset.getString());
        // For utf-8 and the ascii names no conversion is needed, and "unicode" is likewise left in
        // UTF-8. An empty name means that the word occurs but no charset was found.
        if (!cs.empty() && cs != "utf-8" && cs != "us-ascii" && cs != "ascii" && cs != "unicode") {
            EncodingConvert ec;
            DataBuffer converted;
            ec.ChConvert3(65001, charset, reinterpret_cast<const unsigned char*>(html.data()),
                          static_cast<unsigned>(html.size()), converted, m_log);
            // If the conversion yields nothing, for instance, the UTF-8 text is kept, so the page
            // is not lost. The size is passed along because converted text may contain NUL bytes.
            if (converted.getSize())
                html.assign(reinterpret_cast<const char*>(converted.getData2()), converted.getSize());
        }
    } else {
        if (logCharset) m_log.LogInfo("No charset specified in HTML.");
        StringBuffer sb(html.c_str());
        // Removal comes before adding, so that the new utf-8 tag does not end up beside an older
        // one.
        _lvHtmlHelp::removeCharsetMetaTag(sb, m_log);
        _lvHtmlHelp::addCharsetMetaTag(sb, "utf-8", m_log);
        html.assign(sb.getString(), sb.getSize());
    }
    Conversion conversion(*this, kind);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    return m_mhtml.convertHtml(m_baseUrl.getUtf8(), *this, html, kind == Output::kMht, out, m_log, pmp.getPm());
}

bool ClsMht::getToString(const char* method, XString& source, Output kind, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    logPropSettings();
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    StringBuffer text;
    const bool ok = convertSource(source, true, kind, text, sp);
    // out is emptied only after the conversion has finished with source, so both may be the same
    // string. It is filled even on failure, with whatever text was produced; the return value
    // tells whether it is complete.
    out.clear();
    out.appendSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetMHT(XString& source, ProgressEvent* progress, XString& out) {
    return getToString("GetMHT", source, Output::kMht, progress, out);
}

bool ClsMht::GetEML(XString& source, ProgressEvent* progress, XString& out) {
    return getToString("GetEML", source, Output::kEmlUnsent, progress, out);
}

bool ClsMht::getAndSave(const char* method, XString& source, XString& path, bool trimSource, Output kind,
                        ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_log.LogDataX("url", source);
    m_log.LogDataX("filename", path);
    // Tested before the conversion, so a bad name costs no download. The test applies on every
    // platform, not just on Windows.
    if (path.containsSubstringUtf8("?")) {
        m_log.LogError(kQuestionMark);
        logSuccessFailure(false);
        return false;
    }
    logPropSettings();
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    StringBuffer text;
    bool ok = convertSource(source, trimSource, kind, text, sp);
    // Written only after a successful conversion, so a failed one does not touch a file already at
    // that path. From here on ok reports the write.
    if (ok) ok = FileSys::writeFileUtf8(path.getUtf8(), text.getString(), text.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetAndSaveMHT(XString& source, XString& path, ProgressEvent* progress) {
    return getAndSave("GetAndSaveMHT", source, path, true, Output::kMht, progress);
}

bool ClsMht::GetAndSaveEML(XString& source, XString& path, ProgressEvent* progress) {
    // The one caller that does not ask for trimming: blanks around the source are passed on as
    // part of it.
    return getAndSave("GetAndSaveEML", source, path, false, Output::kEmlUnsent, progress);
}

bool ClsMht::getAndZip(const char* method, XString& source, XString& entryName, XString& zipPath, Output kind,
                       ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (zipPath.containsSubstringUtf8("?")) {
        m_log.LogError(kQuestionMark);
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataX("url", source);
    m_log.LogDataX("zipEntryFilename", entryName);
    m_log.LogDataX("zipFilename", zipPath);
    logPropSettings();
    // The zip is created and opened before the page is converted, so an unusable archive is
    // reported without fetching anything. The unique_ptr releases it on each return.
    std::unique_ptr<ZipFacade> zip = ZipFacadeHook::create(m_log);
    if (!zip) {
        logSuccessFailure(false);
        return false;
    }
    LogNull quiet;
    // An existing archive is opened so that the entry is added to it; if that fails, a new one is
    // started. The first attempt logs to quiet because failing is normal when the archive does not
    // exist yet, while errors from newZip go to m_log.
    if (!zip->openZip(zipPath, nullptr, quiet) && !zip->newZip(zipPath, m_log)) {
        m_log.LogError("Failed to open or create Zip file");
        m_log.LogDataX("zip_filename", zipPath);
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    StringBuffer text;
    bool ok = convertSource(source, true, kind, text, sp);
    if (ok) {
        if (zip->appendData(entryName, reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
                            m_log)) {
            // The entry reaches the disk only with this call, and its result decides the outcome.
            ok = zip->writeZip(nullptr, m_log);
            XString nothing;
            nothing.appendUtf8("nothing.zip");
            // Moves the zip object on to another name once the archive is written. No writeZip
            // follows, and the result is ignored, so it cannot change ok.
            zip->newZip(nothing, quiet);
        } else {
            m_log.LogError("Failed to append data to Zip");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::GetAndZipMHT(XString& source, XString& entryName, XString& zipPath, ProgressEvent* progress) {
    return getAndZip("GetAndZipMHT", source, entryName, zipPath, Output::kMht, progress);
}

bool ClsMht::GetAndZipEML(XString& source, XString& entryName, XString& zipPath, ProgressEvent* progress) {
    // The only conversion to use kEml: script preference is switched off as for kEmlUnsent, but
    // setAddUnsent gets false.
    return getAndZip("GetAndZipEML", source, entryName, zipPath, Output::kEml, progress);
}

bool ClsMht::HtmlToMHT(XString& html, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlToMHT");
    StringBuffer text;
    // Of the callers of convertHtmlText, only this one has the charset logged.
    const bool ok = convertHtmlText(html, Output::kMht, true, text, progress);
    out.clear();
    out.appendSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::HtmlToEML(XString& html, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HtmlToEML");
    logPropSettings();
    StringBuffer text;
    const bool ok = convertHtmlText(html, Output::kEmlUnsent, false, text, progress);
    out.clear();
    out.appendSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::htmlToFile(const char* method, XString& html, XString& path, Output kind, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    logPropSettings();
    StringBuffer text;
    bool ok = convertHtmlText(html, kind, false, text, progress);
    // As in getAndSave, a failed conversion leaves the target file alone, and ok then covers both
    // steps.
    if (ok) ok = FileSys::writeFileUtf8(path.getUtf8(), text.getString(), text.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::HtmlToMHTFile(XString& html, XString& path, ProgressEvent* progress) {
    return htmlToFile("HtmlToMHTFile", html, path, Output::kMht, progress);
}

bool ClsMht::HtmlToEMLFile(XString& html, XString& path, ProgressEvent* progress) {
    return htmlToFile("HtmlToEMLFile", html, path, Output::kEmlUnsent, progress);
}

// ---- Unpacking ----

bool ClsMht::unpackWith(bool fromFile, XString& source, XString& unpackDir, XString& htmlFilename,
                        XString& partsSubdir) {
    // A new unpacker for each call, so no option carries over from an earlier one. The parts
    // directory is given twice, once as the place on disk and once as the path used in links, and
    // one setting switches both between relative and not.
    MhtmlUnpack unpacker;
    unpacker.m_writeHtmlFile = true;
    unpacker.m_keepHtmlHeader = true;
    unpacker.m_relPartPaths = m_unpackUseRelPaths;
    unpacker.m_relPartUrlPaths = m_unpackUseRelPaths;
    unpacker.m_rewriteHtml = !m_unpackDirect;
    unpacker.m_partsDir.copyFromX(partsSubdir);
    unpacker.m_partsUrlDir.copyFromX(partsSubdir);
    unpacker.m_htmlFilename.copyFromX(htmlFilename);
    unpacker.m_unpackDir.copyFromX(unpackDir);
    if (fromFile) return unpacker.unpackMhtUtf8(source, m_log);
    // The text is unpacked from a copy, so the caller's string is not changed.
    StringBuffer mime;
    mime.append(source.getUtf8Sb());
    return unpacker.unpackMhtStrUtf8(mime, nullptr, m_log);
}

// Takes the MHT as text. Empty text or an empty HTML filename is an error, while an empty
// directory gets a default. The callers hold the lock and log the final result.
bool ClsMht::unpackText(XString& mht, XString& unpackDir, XString& htmlFilename, XString& partsSubdir) {
    m_log.LogDataLong("UnpackUseRelPaths", m_unpackUseRelPaths ? 1 : 0);
    if (mht.isEmpty()) {
        m_log.LogError("MHT String is empty");
        return false;
    }
    m_log.LogDataLong("MhtStringLen", static_cast<int32_t>(mht.getSizeUtf8()));
    m_log.LogDataX("UnpackDir", unpackDir);
    m_log.LogDataX("HtmlFilename", htmlFilename);
    m_log.LogDataX("PartsSubdir", partsSubdir);
    if (htmlFilename.isEmpty()) {
        m_log.LogError("HTML filename parameter is empty.");
        return false;
    }
    // The defaults are filled into copies, so the caller's own arguments stay empty.
    XString parts, dir;
    parts.copyFromX(partsSubdir);
    dir.copyFromX(unpackDir);
    if (parts.isEmpty()) {
        parts.appendUtf8("html_parts");
        m_log.LogInfo("Using default html_parts subdir");
    }
    if (dir.isEmpty()) {
        // Fetched only for the log; the unpacker itself is given ".".
        XString cwd;
        FileSys::getCurrentDir(cwd);
        m_log.LogDataX("CurrentDir", cwd);
        m_log.LogInfo("Unpacking to current working directory");
        dir.appendUtf8(".");
    }
    return unpackWith(false, mht, dir, htmlFilename, parts);
}

bool ClsMht::UnpackMHTString(XString& mht, XString& unpackDir, XString& htmlFilename, XString& partsSubdir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnpackMHTString");
    const bool ok = unpackText(mht, unpackDir, htmlFilename, partsSubdir);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMht::UnpackMHT(XString& mhtPath, XString& unpackDir, XString& htmlFilename, XString& partsSubdir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnpackMHT");
    bool ok = false;
    // An argument of more than 512 bytes in UTF-8 is taken as the MHT text itself, not as a path:
    // 512 bytes are still a path, 513 are content. Such text is unpacked as in UnpackMHTString.
    if (mhtPath.getSizeUtf8() > 512) {
        ok = unpackText(mhtPath, unpackDir, htmlFilename, partsSubdir);
    } else {
        m_log.LogDataLong("UnpackUseRelPaths", m_unpackUseRelPaths ? 1 : 0);
        m_log.LogDataX("MhtFilename", mhtPath);
        m_log.LogDataX("UnpackDir", unpackDir);
        m_log.LogDataX("HtmlFilename", htmlFilename);
        m_log.LogDataX("PartsDir", partsSubdir);
        if (mhtPath.isEmpty()) {
            m_log.LogError("MHT path parameter is empty.");
        } else if (htmlFilename.isEmpty()) {
            m_log.LogError("HTML filename parameter is empty.");
        } else {
            XString parts, dir;
            // Same defaults as in unpackText, again in copies. The two error branches above skip
            // this, and ok keeps its initial false.
            parts.copyFromX(partsSubdir);
            dir.copyFromX(unpackDir);
            if (parts.isEmpty()) parts.appendUtf8("html_parts");
            if (dir.isEmpty()) dir.appendUtf8(".");
            ok = unpackWith(true, mhtPath, dir, htmlFilename, parts);
        }
    }
    logSuccessFailure(ok);
    return ok;
}
