// The entry points of the MHT builder and the assembly of the message: the
// order of the cleaning steps, the root part, one part per resource and the
// frames converted as documents of their own.
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "html/Mhtml.h"
#include "html/MhtmlText.h"
#include "mime/MimeMessage2.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"

using namespace mhtext;

namespace {

// Temporary header name carried by the parts while the message is assembled. convertHtml1 turns it
// into Content-Location with a replacement over the whole serialized text, so the name must be one
// that does not occur in page content.
constexpr const char* kLocationField = "Html--Url--Location";

// An empty path switches the debug output off. The write result is ignored and its log discarded,
// so a path that cannot be written does not affect the conversion.
void writeDebugFile(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    LogNull quiet;
    FileSys::writeFileUtf8(path.c_str(), text.data(), static_cast<uint32_t>(text.size()), quiet);
}

std::string metaCharset(const std::string& html) {
    StringBuffer cs;
    _lvHtmlHelp::getCharset(StringBuffer(html.c_str()), cs, nullptr);
    return cs.getString();
}

// Copies by length, so zero bytes inside the text do not end it as they would with a C string.
StringBuffer textOf(const std::string& s) {
    StringBuffer sb;
    sb.appendN(s.data(), static_cast<unsigned>(s.size()));
    return sb;
}

// The text after the last '.' of the address, with the dot; empty when none.
std::string extensionOf(const std::string& url) {
    // A query stays attached: "a.js?v=2" gives ".js?v=2". That is why addContentParts compares
    // only the first three characters when it looks for scripts and pages.
    const size_t dot = url.rfind('.');
    return dot == std::string::npos ? std::string() : url.substr(dot);
}

}  // namespace

// ---- Entry points ----

bool Mhtml::convertHtml(const std::string& baseUrl, _clsTls& tls, const std::string& html, bool omitDate,
                        StringBuffer& out, LogBase& log, ProgressMonitor* pm) {
    LogContextExitor ctx(log, "convertHtml");
    // The object is reused, so what the last conversion left must go: a stale m_pageUrl would give
    // the root part a wrong location, and a stale m_docCharset would take precedence over the
    // charset the HTML declares.
    m_pageUrl.clear();
    m_docCharset.clear();
    m_pageFromWeb = false;
    initializeContext();
    context().base = baseUrl;
    m_loginUrl = baseUrl;
    m_keepRelative = true;
    // A base that is not a web address is taken as a local directory. It then serves both as the
    // base of references and as the directory for local files, and the document counts as local.
    // An empty base gives no directory and a document that is not local.
    const std::string localDir = isWebAddress(baseUrl) ? std::string() : baseUrl;
    m_localDocument = !localDir.empty();
    // convertHtml1 rewrites its text in place, so the caller's string is copied first.
    std::string text = html;
    SocketParams sp(pm);
    return convertHtml1(text, tls, omitDate, out, localDir, log, sp);
}

bool Mhtml::convertFileUtf8(const std::string& path, _clsTls& tls, const std::string& baseUrl, bool omitDate,
                            StringBuffer& out, LogBase& log, ProgressMonitor* pm) {
    LogContextExitor ctx(log, "convertFileUtf8");
    m_pageUrl.clear();
    m_docCharset.clear();
    m_pageFromWeb = false;
    m_keepRelative = false;
    m_loginUrl = baseUrl;
    initializeContext();
    log.LogData("filename", path.c_str());
    m_localDocument = true;
    std::string dir = trim(path);
    // With one kind of separator a single search finds the directory: "C:\docs\page.html" gives
    // "C:/docs", and a bare "page.html" gives "./". Only this copy is changed; the file is opened
    // by the path as given.
    for (char& c : dir)
        if (c == '\\') c = '/';
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "./" : dir.substr(0, slash);
    context().base = baseUrl;
    log.LogData("baseDir", dir.c_str());
    log.LogData("baseUrl", baseUrl.c_str());
    DataBuffer db;
    // A file that cannot be loaded ends the conversion here, before anything is appended to out.
    if (!DataBufferFile::loadFileUtf8(db, path.c_str(), &log)) return false;
    std::string text(reinterpret_cast<const char*>(db.getData2()), db.getSize());
    if (text.size() > 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // The byte order mark tells the two UTF-16 forms apart: FE FF is big-endian, code page 1201,
    // and FF FE is little-endian, code page 1200. Text of two bytes or less leaves both values 0
    // and matches neither.
    const unsigned char b0 = text.size() > 2 ? text[0] : 0, b1 = text.size() > 2 ? text[1] : 0;
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
        const int codePage = b0 == 0xFE ? 1201 : 1200;
        EncodingConvert ec;
        DataBuffer converted;
        ec.ChConvert3p(codePage, "utf-8", reinterpret_cast<const unsigned char*>(text.data() + 2),
                       static_cast<unsigned>(text.size() - 2), converted, log);
        StringBuffer utf8;
        utf8.append(converted);
        // The bytes are UTF-8 from here on. A charset tag left from the UTF-16 file would be read
        // by convertHtml2 as the charset of the page, so it is exchanged for one naming utf-8.
        _lvHtmlHelp::removeCharsetMetaTag(utf8, log);
        _lvHtmlHelp::addCharsetMetaTag(utf8, "utf-8", log);
        text.assign(utf8.getString(), utf8.getSize());
    }
    // Later steps pass the text as a C string, which a zero byte would cut short. This must follow
    // the UTF-16 conversion, because in UTF-16 half the bytes of plain ASCII text are zero.
    for (char& c : text)
        if (c == 0) c = ' ';
    if (istarts(dir, "file:///"))
        dir.erase(0, 8);
    else if (istarts(dir, "file://"))
        dir.erase(0, 7);
    else if (istarts(dir, "file:/"))
        dir.erase(0, 6);
    else if (istarts(dir, "file:"))
        dir.erase(0, 5);
    // Includes are expanded before convertHtml1, so references inside the included text are
    // rewritten and fetched like those of the page itself.
    processIncludes(text, dir, log);
    SocketParams sp(pm);
    return convertHtml1(text, tls, omitDate, out, dir, log, sp);
}

bool Mhtml::convertHttpGetUtf8(const std::string& address, _clsTls& tls, StringBuffer& out, bool omitDate, LogBase& log,
                               SocketParams& sp) {
    LogContextExitor ctx(log, "convertHttpGetUtf8");
    m_pageUrl.clear();
    initializeContext();
    m_keepRelative = false;
    log.LogData("mht_get_url", address.c_str());
    std::string url = address.substr(0, 999);
    url = url.substr(0, url.find('#'));
    m_localDocument = false;
    m_pageFromWeb = true;
    m_pageUrl = url;
    m_loginUrl = url;
    m_docCharset.clear();
    getRootAndBase(url, log);
    // The cache is bypassed for the page itself, including the repeated request below. The
    // caller's settings are put back before the failure return, so both outcomes restore them and
    // the resources fetched later follow them again.
    const bool savedFetch = m_http.m_cacheControl.m_fetchFromCache;
    const bool savedUpdate = m_http.m_cacheControl.m_updateCache;
    m_http.m_cacheControl.m_fetchFromCache = false;
    m_http.m_cacheControl.m_updateCache = false;
    std::string body, charset;
    bool ok = getWebPageUtf8(url, tls, body, charset, log, sp);
    // Only this exact spelling of the tag is recognised. Such a page asks to be reloaded after a
    // tenth of a second, so the code waits 100 ms and requests it once more; the second answer is
    // used even if it holds the same tag.
    if (ok && body.find("<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0.1\">") != std::string::npos) {
        Psdk::sleepMs(100);
        log.LogInfo("Getting web page from META refresh...");
        ok = getWebPageUtf8(m_pageUrl, tls, body, charset, log, sp);
    }
    m_http.m_cacheControl.m_fetchFromCache = savedFetch;
    m_http.m_cacheControl.m_updateCache = savedUpdate;
    if (!ok) return false;
    // The server's charset has to be stored before followMetaCharset runs, which converts from it.
    // When the server named none, m_docCharset stays empty and convertHtml2 takes the charset from
    // the HTML.
    if (!charset.empty()) m_docCharset.setByName(charset.c_str());
    if (body.size() > 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    if (!charset.empty()) followMetaCharset(body, log);
    return convertHtml1(body, tls, omitDate, out, std::string(), log, sp);
}

void Mhtml::followMetaCharset(std::string& body, LogBase& log) {
    std::string meta = metaCharset(body);
    // A page declaring UTF-16 that is not UTF-16 keeps the server's charset.
    if (lower(meta) == "utf-16" && body.find(std::string("<\0", 2)) == std::string::npos) meta.clear();
    _lvCharset declared;
    // The body is left alone when the page declares no charset, the server's is unknown, both
    // names are equal or the declared name is not recognised. For example, a page sent as
    // iso-8859-1 whose tag says utf-8 goes on to be converted from the first to the second.
    if (meta.empty() || !m_docCharset.getCodePage() || meta == m_docCharset.getName() ||
        !declared.setByName(meta.c_str()))
        return;
    log.LogInfo("Charset in HTML does not match charset in HTTP response.");
    log.LogDataLong("ConvertFromCodePage", m_docCharset.getCodePage());
    log.LogDataLong("ConvertToCodePage", declared.getCodePage());
    EncodingConvert ec;
    DataBuffer converted;
    // The body and m_docCharset must describe each other, so both change only after a conversion
    // that succeeded with some output. A failed or empty one leaves the page in the server's
    // charset.
    if (!ec.ChConvert3p(m_docCharset.getCodePage(), meta.c_str(), reinterpret_cast<const unsigned char*>(body.data()),
                        static_cast<unsigned>(body.size()), converted, log) ||
        converted.getSize() == 0)
        return;
    body.assign(reinterpret_cast<const char*>(converted.getData2()), converted.getSize());
    m_docCharset.copy(declared);
}

// ---- The message ----

bool Mhtml::convertHtml1(std::string& html, _clsTls& tls, bool omitDate, StringBuffer& out, const std::string& localDir,
                         LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "convertHtml1");
    StringBuffer base;
    // A base tag in the page overrides the base set by the entry point. If it is a web address,
    // the document no longer counts as local, even when it was read from a file.
    if (_lvHtmlHelp::getBase(StringBuffer(html.c_str()), base) && base.getSize()) {
        context().base = base.getString();
        if (base.beginsWith("http") || base.beginsWith("HTTP")) m_localDocument = false;
    }
    // The counters are reset here and not in convertHtml2, which also runs for each converted
    // frame. The limits therefore hold for the page and its frames together.
    m_added.clear();
    m_frameCounter = 0;
    m_frameDepth = 0;
    m_framesConverted = 0;
    m_importsInlined = 0;
    m_resourcesRegistered = 0;
    m_bytesFetched = 0;
    writeDebugFile(m_debugHtmlBefore, html);
    std::unique_ptr<MimeMessage2> message(MimeMessage2::createNewObject());
    if (!message) return false;
    message->newMultipartRelated(log);
    // A failure does not stop the output: the message as far as it was built is still appended to
    // out, and the false result is returned at the end. Callers must check the result and not
    // whether out is empty.
    const bool ok = convertHtml2(html, tls, nullptr, *message, localDir, log, sp);
    m_added.clear();
    message->setSubType(isXml(html) ? "text/xml" : "text/html", log);
    message->addReplaceHeaderFieldUtf8("MIME-Version", "1.0", log);
    if (!m_to.empty()) message->addReplaceHeaderFieldUtf8("To", m_to.c_str(), log);
    if (!m_from.empty()) message->addReplaceHeaderFieldUtf8("From", m_from.c_str(), log);
    // Mail programs that know this field open the message as a draft that can still be edited and
    // sent.
    if (m_addUnsent) message->addReplaceHeaderFieldUtf8("X-Unsent", "1", log);
    if (omitDate) {
        message->removeHeaderField("Date", true, log);
    } else {
        LumvekSysTime now;
        now.getCurrentLocal();
        StringBuffer date;
        now.getRfc822String(date);
        message->addReplaceHeaderFieldUtf8("Date", date.getString(), log);
    }
    if (message->getNumParts() == 1) {
        // A page without resources is the message itself.
        std::unique_ptr<MimeMessage2> only(message->extractPart(0));
        // The single part's type, encoding, location and body move up to the outer message,
        // replacing its multipart type. The To, From and Date fields set above are already on the
        // outer message and stay there.
        StringBuffer type, encoding;
        only->getHeaderFieldUtf8("Content-Type", type, log);
        only->getHeaderFieldUtf8("Content-Transfer-Encoding", encoding, log);
        StringBuffer location;
        only->getHeaderFieldUtf8(kLocationField, location, log);
        message->addReplaceHeaderFieldUtf8("Content-Type", type.getString(), log);
        // The body is kept in UTF-8 and written in the page's charset.
        if (m_docCharset.getCodePage()) message->setCharset(m_docCharset, log);
        message->setContentEncoding(encoding.getString(), log);
        if (location.getSize()) message->addReplaceHeaderFieldUtf8(kLocationField, location.getString(), log);
        const DataBuffer& body = only->getMimeBodyDb();
        message->setMimeBodyBinary2(body.getData2(), body.getSize());
    }
    DataBuffer text;
    message->getMimeTextDb(text, false, log);
    StringBuffer mime;
    mime.append(text);
    mime.replaceAllOccurances(kLocationField, "Content-Location");
    // The result is appended, so text the caller already had in out is kept in front of it.
    out.append(mime);
    initializeContext();
    return ok;
}

// Runs once for the page, with subOut null, and once for each converted frame through
// addContentParts and convertSubDocument. A frame gets no root part here: its rewritten text goes
// back through subOut and its resources join the same message. The html argument is changed in
// place in both cases.
bool Mhtml::convertHtml2(std::string& html, _clsTls& tls, std::string* subOut, MimeMessage2& message,
                         const std::string& localDir, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "convertHtml2");
    const bool topLevel = subOut == nullptr;
    if (!m_mhtMode)
        for (char& c : html)
            if (c == '\r') c = ' ';
    html = trim(html);
    normalizeTagCase(html);
    // Must come before the tests of scriptsKept() and m_scriptsDropped below, which decide whether
    // script references are rewritten and whether NOSCRIPT tags and event attributes are removed.
    setScriptsDropped(html);
    if (!m_mhtMode) prependDocType(html);
    // The extra style sheets are added before extractStyles, so they are processed together with
    // the styles of the page.
    addExtraStyleSheets(html, tls, localDir, log, sp);
    std::vector<std::string> styles, scripts;
    // Styles and scripts are taken out so that the tag rewriting below does not alter their text.
    // The SRC of script tags has to be rewritten before extractScripts, while those tags are still
    // in the HTML.
    extractStyles(html, tls, true, localDir, styles, log, sp);
    if (scriptsKept()) updateSrcRefs("<script", html, log);
    extractScripts(html, scripts, log);
    if (!m_mhtMode) {
        log.LogInfo("Removing IFRAME tags..");
        removeIframes(html, log);
        log.LogInfo("Removing HTML comments..");
        removeComments(html);
        log.LogInfo("Removing NOSCRIPT tags..");
        removeNoScriptTags(html);
    } else if (m_scriptsDropped) {
        log.LogInfo("Removing NOSCRIPT tags..");
        removeNoScriptTags(html);
    }
    const std::string htmlCharset = metaCharset(html);
    if (log.m_verboseLogging) log.LogData("htmlCharset", htmlCharset.c_str());
    // The root part is owned here until the message takes it: the steps
    // between may throw.
    std::unique_ptr<MimeMessage2> rootOwner;
    MimeMessage2* root = nullptr;
    if (topLevel) {
        rootOwner.reset(MimeMessage2::createNewObject());
        root = rootOwner.get();
        if (!root) return false;
        root->setContentType(isXml(html) ? "text/xml" : "text/html", true, log);
        // A charset already known wins over the tag in the HTML. If the page declares none, a tag
        // naming it is inserted after the title; a page without "</title>" gets no such tag. If no
        // charset is known, the declared one is adopted, so that the body below is stored with it.
        if (m_docCharset.getCodePage()) {
            root->setCharset(m_docCharset, log);
            if (htmlCharset.empty())
                replaceFirst(html, "</title>",
                             std::string("</title><META http-equiv=\"Content-Type\" content=\"text/html;charset=") +
                                 m_docCharset.getName() + "\">");
        } else if (!htmlCharset.empty()) {
            root->setCharset(htmlCharset.c_str(), log);
            m_docCharset.setByName(htmlCharset.c_str());
        }
    }
    // The trailing space keeps "<frameset" from matching. IFRAME tags are handled only in MHT
    // mode, because the other mode has already removed them.
    getFrameUrlsAndUpdate("<frame ", html, log);
    if (m_mhtMode) getFrameUrlsAndUpdate("<iframe ", html, log);
    getImageUrlsAndUpdate2("<img", html, log);
    getImageUrlsAndUpdate2("<v:", html, log);
    updateSrcRefs("<input", html, log);
    {
        LogContextExitor links(log, "makeAbsoluteUrls");
        makeAbsoluteUrls("<area", "href", html, log);
        // The tag name is searched with each white space character that may follow it, since a
        // bare "<a" would also match "<area" or "<abbr".
        makeAbsoluteUrls("<a ", "href", html, log);
        makeAbsoluteUrls("<a\r", "href", html, log);
        makeAbsoluteUrls("<a\n", "href", html, log);
        makeAbsoluteUrls("<a\t", "href", html, log);
        makeAbsoluteUrls("<embed", "src", html, log);
        makeAbsoluteUrls("<form", "action", html, log);
    }
    if (scriptsKept()) updateMouseOvers(html, log);
    updateLinkHrefs(html, tls, localDir, log, sp);
    // This is the opposite of scriptsKept(): event attributes would call scripts that are no
    // longer in the page.
    if (!m_mhtMode || m_scriptsDropped) removeTagEvents(html);
    {
        LogContextExitor bg(log, "updateTagBackgroundImages");
        updateTagBackgroundImage2("<body", html, log);
        updateTagBackgroundImage2("<table", html, log);
        updateTagBackgroundImage2("<td", html, log);
    }
    // Restored in the reverse order of extraction. A script can contain what extractStyles left in
    // place of a style, so the scripts must be back before restoreStyles looks for it.
    restoreScripts(html, scripts);
    restoreStyles(html, styles);
    if (topLevel) {
        writeDebugFile(m_debugHtmlAfter, html);
        root->setMimeBodyString_Unencoded(textOf(html), m_docCharset, log);
        root->setContentEncoding("quoted-printable", log);
        if (!m_pageUrl.empty()) root->addReplaceHeaderFieldUtf8(kLocationField, m_pageUrl.c_str(), log);
        // The root part goes in before any resource, because the first part is the root of a
        // multipart/related message by default and convertHtml1 takes part 0 when it is alone. The
        // message owns the part from here on; root remains only as a plain pointer for replacing
        // the body at the end.
        if (!message.addPart(rootOwner.release())) return false;
    }
    if (!addContentParts(html, tls, message, localDir, log, sp)) return false;
    if (!topLevel) {
        *subOut = html;
        return true;
    }
    // Images whose part could not be made get their full address back.
    bool changed = false;
    for (const auto& entry : m_imageMap) {
        // Replacing a bare "cid:" would damage the other cid references in the page, so an entry
        // that short is skipped.
        if (entry.first.size() <= 4 || lower(entry.first) == "cid:") continue;
        // The replacement stands on the left of the "or" so that it runs for each entry, even
        // after an earlier one has set changed.
        changed = replaceAll(html, entry.first, entry.second) > 0 || changed;
    }
    if (changed) root->setMimeBodyString_Unencoded(textOf(html), m_docCharset, log);
    return true;
}

bool Mhtml::addContentParts(std::string& html, _clsTls& tls, MimeMessage2& message, const std::string& localDir,
                            LogBase& log, SocketParams& sp) {
    // A copy: converting a frame pushes contexts of its own.
    const std::vector<std::pair<std::string, std::string>> parts = context().parts;
    for (const auto& pair : parts) {
        const std::string& url = pair.first;
        const std::string& cid = pair.second;
        // m_added covers the page and its frames, so an address that already became a part is not
        // fetched again.
        if (url.empty() || isAdded(url)) continue;
        LogContextExitor ctx(log, "externalContent");
        log.LogData("contentLocation", url.c_str());
        log.LogData("contentCID", cid.c_str());
        // With content identifiers, a resource whose identifier is no longer in the text, for
        // instance because cleaning removed its tag, would be an unused part. HTML addresses and
        // frameset pages are exempt from this test.
        if (m_useCids && html.find(cid) == std::string::npos && !isHtmlUrl(url) && !icontains(html, "<frameset")) {
            log.LogInfo("Skipping content because it is not referenced in the HTML.");
            continue;
        }
        if (isImageExcluded(url)) {
            log.LogInfo("Skipping because explicitly excluded.");
            continue;
        }
        std::string body;
        // A missing resource does not fail the conversion. Its m_imageMap entry, if it has one,
        // stays in place, and that is how convertHtml2 knows which references to turn back into
        // full addresses.
        if (!getImage(url, tls, body, localDir, nullptr, log, sp)) {
            log.LogError("Failed to download or include external content.");
            continue;
        }
        m_imageMap.erase("cid:" + cid);
        // Recorded before a frame is converted, so a frame that refers to itself finds its address
        // already added and does not start another conversion.
        m_added.push_back(url);
        std::unique_ptr<MimeMessage2> part(MimeMessage2::createNewObject());
        if (!part) return false;
        std::string type;
        bool isImage = false, isPdf = false;
        if (!examineContentData(url, body, type, isImage, isPdf, log)) continue;
        part->setContentType(type.c_str(), true, log);
        const std::string name = generateMimeNameAttr(url, type);
        part->setNameUtf8(name.c_str(), log);
        // The file name is a parameter of the disposition, so asking for file names alone also
        // needs a disposition.
        if (m_useInline || m_useFilename) part->setDisposition("inline", log);
        if (m_useFilename) part->setFilenameUtf8(name.c_str(), log);
        const std::string ext = lower(extensionOf(url));
        bool subDocument = false;
        // The MIME engine keeps text bodies in UTF-8 and writes them in
        // their part's charset: a text part's bytes go in through it.
        _lvCharset textCharset;
        const char* encoding = "base64";
        if (ext.empty()) {
            encoding = "base64";
        } else if (ext.compare(0, 3, ".js") == 0) {
            encoding = "quoted-printable";
        } else if (ext == ".css") {
            encoding = "quoted-printable";
            // In iso-8859-1 each byte value stands for one character, so a style sheet in an
            // unknown charset has no byte that is invalid.
            textCharset.setByName("iso-8859-1");
        } else if (isImage || isPdf) {
            // Tested before the page extensions because isImage and isPdf come from the data: an
            // image produced by "chart.aspx" stays an image and is not converted as a frame.
            encoding = "base64";
        } else if (ext.compare(0, 3, ".ht") == 0 || ext.compare(0, 3, ".as") == 0 || ext.compare(0, 3, ".cf") == 0 ||
                   lower(type) == "text/html") {
            encoding = "quoted-printable";
            subDocument = true;
            const std::string cs = metaCharset(body);
            if (!cs.empty()) textCharset.setByName(cs.c_str());
        }
        if (textCharset.getCodePage()) part->setCharset(textCharset, log);
        if (m_useCids) {
            // The header needs the identifier in angle brackets, whereas the "cid:" reference in
            // the HTML is written without them.
            const std::string id = starts(cid, "<") ? cid : "<" + cid + ">";
            part->addReplaceHeaderFieldUtf8("Content-ID", id.c_str(), log);
        } else {
            part->addReplaceHeaderFieldUtf8(kLocationField, url.c_str(), log);
        }
        // Replaces body with the rewritten frame. The frame's own resources are added during this
        // call, so they stand before the frame's part in the message. A false result here ends the
        // whole conversion.
        if (subDocument && !convertSubDocument(url, body, tls, message, localDir, log, sp)) return false;
        if (textCharset.getCodePage())
            part->setMimeBodyString_Unencoded(textOf(body), textCharset, log);
        else
            part->setMimeBodyBinary2(body.data(), static_cast<unsigned>(body.size()));
        part->setContentEncoding(encoding, log);
        log.LogInfo("Successfully added content (2)");
        log.LogData("content_type", type.c_str());
        message.addPart(part.release());
    }
    return true;
}

bool Mhtml::convertSubDocument(const std::string& url, std::string& body, _clsTls& tls, MimeMessage2& message,
                               const std::string& localDir, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "htmlSubPart");
    // Depth counts the frames currently open and total counts those converted so far, so a long
    // chain and a wide page are both bounded. Returning true keeps the frame as a part with its
    // body unchanged.
    if (m_frameDepth >= kMaxFrameDepth || m_framesConverted >= kMaxFrames) {
        // The frame travels as it came; its own resources are left out.
        log.LogError("Frames are nested too deeply or too many; this frame is not converted.");
        return true;
    }
    ++m_frameDepth;
    ++m_framesConverted;
    // A frame from the web embeds no local file, whatever its page is.
    const bool savedFromWeb = m_pageFromWeb;
    if (isWebAddress(url)) m_pageFromWeb = true;
    // The number is kept in a local variable because nested frames advance the counter, and the
    // "before" and "after" files of one frame must carry the same number.
    const int number = ++m_frameCounter;
    if (!m_debugHtmlAfter.empty()) writeDebugFile("beforeFrame_" + std::to_string(number) + ".html", body);
    // The frame gets its own resource list and base. This has to precede the changes to
    // m_keepRelative and m_localDocument, whose earlier values are kept with the context; nothing
    // else here puts them back.
    pushContext();
    getRootAndBase(url, log);
    m_keepRelative = false;
    m_localDocument = !istarts(url, "http");
    // The frame's references are joined to its own directory (its base), so
    // they resolve against the page's directory as the frame's address does.
    std::string converted;
    const bool ok = convertHtml2(body, tls, &converted, message, localDir, log, sp);
    // The context, depth and page origin are restored before the result is tested, so a failed
    // frame leaves them balanced. m_framesConverted is not lowered, since it is a total.
    popContext();
    --m_frameDepth;
    m_pageFromWeb = savedFromWeb;
    if (!ok) return false;
    body = converted;
    if (!m_debugHtmlAfter.empty()) writeDebugFile("afterFrame_" + std::to_string(number) + ".html", body);
    return true;
}

// The first bytes of the data decide before the extension does: PNG data served as "logo.gif"
// becomes image/png. Only when no signature matches is the type taken from the address.
bool Mhtml::examineContentData(const std::string& url, const std::string& data, std::string& type, bool& isImage,
                               bool& isPdf, LogBase& log) {
    LogContextExitor ctx(log, "examineContentData");
    isImage = isPdf = false;
    type.clear();
    const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
    // More than four bytes guarantees that each signature below can be read without running past
    // the end. "BM" can also begin ordinary text, so a bitmap must contain a zero byte as well.
    if (data.size() > 4) {
        if (data.compare(0, 4, "GIF8") == 0)
            type = "image/gif";
        else if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
            type = "image/jpeg";
        else if (d[0] == 0x89 && data.compare(1, 3, "PNG") == 0)
            type = "image/png";
        else if (data.compare(0, 2, "BM") == 0 && data.find('\0') != std::string::npos)
            type = "image/bmp";
        isImage = !type.empty();
    }
    if (type.empty() && data.size() >= 6 && data.compare(0, 5, "%PDF-") == 0) {
        type = "application/pdf";
        isPdf = true;
    }
    if (type.empty()) {
        const size_t dot = url.rfind('.');
        if (dot == std::string::npos) {
            type = "application/octet-stream";
        } else {
            const std::string ext = lower(url.substr(dot + 1));
            if (!ext.empty() && ext.back() == '/') {
                type = "text/html";
            } else {
                StringBuffer t;
                MimeMessage2::getTypeFromExtension(ext.c_str(), t);
                type = t.getString();
                // Scripts travel as application/octet-stream when they are kept. Otherwise false
                // tells addContentParts to leave the part out.
                if (type == "application/x-javascript") {
                    type = "application/octet-stream";
                    if (!m_mhtMode || m_scriptsDropped) {
                        log.LogInfo("Not including because this is a script.");
                        return false;
                    }
                } else if (type.empty()) {
                    // A web address whose extension is unknown is taken for a page, so
                    // addContentParts goes on to treat it as a frame; a local file of unknown type
                    // stays plain binary data.
                    type = istarts(url, "http") ? "text/html" : "application/octet-stream";
                }
            }
        }
    }
    return true;
}

std::string Mhtml::generateMimeNameAttr(const std::string& url, const std::string& type) {
    std::string name;
    // For a local path the name is what follows the last slash of either kind: "C:/docs/a.png"
    // gives "a.png". Other addresses go through getUrlFilename.
    if (istarts(url, "file:") || istarts(url, "C:") || istarts(url, "D:")) {
        const size_t sep = url.find_last_of("/\\");
        name = sep == std::string::npos ? url : url.substr(sep + 1);
    } else {
        name = getUrlFilename(url);
    }
    std::string clean;
    // These characters separate parameters in a MIME header, so they are removed from the name:
    // "img;id=3" becomes "imgid3".
    for (char c : name)
        if (c != ';' && c != '=') clean += c;
    static const char* const kTypes[][3] = {{"image/gif", ".gif", ".gif"},
                                            {"image/jpeg", ".jpg", ".jpeg"},
                                            {"image/png", ".png", ".png"},
                                            {"image/bmp", ".bmp", ".bmp"}};
    // For the four image types the extension follows the type and not the address. The name is cut
    // at its first dot, so a GIF from "logo.php" becomes "logo.gif" and a PNG named "photo.v2.png"
    // becomes "photo.png". A name without a dot gets the third column: a JPEG named "chart"
    // becomes "chart.jpeg".
    for (const auto& t : kTypes) {
        if (type != t[0]) continue;
        const size_t dot = clean.find('.');
        if (dot != std::string::npos)
            clean = clean.substr(0, dot) + t[1];
        else
            clean += t[2];
    }
    return clean;
}
