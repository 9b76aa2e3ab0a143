/*
 * Unpacks an MHT web archive into an HTML file plus one file per related part, and points the HTML
 * at those files. Control runs from loading the text, through finding the HTML part and its
 * multipart/related container, to a loop that names, links and writes each part, with the HTML
 * written last because each part may still edit it. When m_rewriteHtml is off the HTML stays as it
 * was and parts go to the relative paths in their Content-Location. The two static counters are
 * shared by all unpackers, and the code registers itself with MhtUnpackHook during static
 * initialization.
 */
#include "html/MhtmlUnpack.h"

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "mime/MimeMessage2.h"
#include "net/LumvekUrl.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/lvFilePath.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "text/lvHtmlHelp.h"
#include "text/lvUrlEncode.h"
#include "util/MhtUnpackHook.h"

// Numbers the made-up names of parts that carry no usable name. Nothing here resets it, so the
// numbers run on from one message to the next, while the counter below starts again at 1 for each
// message.
std::atomic<int32_t> MhtmlUnpack::s_nextContentFilenameIdx{1};
std::atomic<int32_t> MhtmlUnpack::s_uniqueFnameIdx{1};

namespace {

// An empty directory setting and "." both mean that part files sit directly in the unpack
// directory, with no folder in front of their names.
bool isDotOrEmpty(const XString& s) {
    XString& x = const_cast<XString&>(s);
    return x.isEmpty() || x.equalsUtf8(".");
}

// A name that is not one plain final component (empty, "." or "..",
// control characters, a drive letter) cannot name a part file.
// Blank names are refused too: a path that begins with a blank segment
// counts as absolute once its leading spaces are skipped.
bool isUnsafeName(const StringBuffer& name) {
    if (name.getSize() == 0 || name.equals(".") || name.equals("..")) return true;
    bool blank = true;
    for (unsigned i = 0; i < name.getSize(); ++i) {
        // Unsigned, so that bytes of 0x80 and above in UTF-8 names do not turn negative and fail
        // the control character test.
        const unsigned char c = name.charAt(i);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return true;
        if (c != ' ') blank = false;
    }
    return blank;
}

void cutAtFirst(StringBuffer& s, char c) { s.chopAtFirstChar(c); }

}  // namespace

MhtmlUnpack::MhtmlUnpack()
    : m_writeHtmlFile(true), m_keepHtmlHeader(true), m_relPartPaths(true), m_relPartUrlPaths(true),
      m_rewriteHtml(true) {}

// With m_memoryFiles set the disk is not touched: both directory helpers succeed at once and
// writeFile collects the output instead.
bool MhtmlUnpack::ensureDir(const char* path, LogBase& log) {
    return m_memoryFiles || DirAutoCreate::ensureDirUtf8(path, log);
}

bool MhtmlUnpack::ensureFileDir(const char* path, LogBase& log) {
    StringBuffer made;
    return m_memoryFiles || DirAutoCreate::ensureFileUtf8(path, made, log);
}

bool MhtmlUnpack::writeFile(const char* path, const char* bytes, unsigned n, LogBase& log) {
    if (!m_memoryFiles) return FileSys::writeFileUtf8(path, bytes, n, log);
    // The length is passed along with the bytes, so binary parts with zero bytes are stored whole.
    m_memoryFiles->emplace_back(path, std::string(bytes, n));
    return true;
}

bool MhtmlUnpack::hasPartsDir() { return !isDotOrEmpty(m_partsDir); }

// Joins the two settings with exactly one slash between them. "C:\out" and "\img" become "C:/out/"
// and "img", giving "C:/out/img".
void MhtmlUnpack::buildUnpackPartsDir(XString& out) {
    StringBuffer dir(m_unpackDir.getUtf8());
    dir.replaceCharAnsi('\\', '/');
    if (dir.lastChar() != '/') dir.appendChar('/');
    StringBuffer parts(m_partsDir.getUtf8());
    // Leading slashes must go, or the appended parts directory would leave a doubled separator
    // behind the unpack directory.
    unsigned skip = 0;
    while (parts.charAt(skip) == '/' || parts.charAt(skip) == '\\') ++skip;
    parts.removeChunk(0, skip);
    parts.replaceCharAnsi('\\', '/');
    dir.append(parts);
    out.setFromSbUtf8(dir);
}

bool MhtmlUnpack::unpackMhtUtf8(XString& path, LogBase& log) {
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &log)) return false;
    // Zero bytes become blanks because later steps treat the text as a C string and would stop at
    // the first zero.
    unsigned char* p = bytes.getData2();
    for (unsigned i = 0; i < bytes.getSize(); ++i)
        if (p[i] == 0) p[i] = ' ';
    StringBuffer text;
    text.append(bytes);
    return unpackMhtStrUtf8(text, nullptr, log);
}

// Returns the container whose children are the part files and sets *html, which is never null on
// return: the last resort is the first part or the root itself. The caller relies on this and
// dereferences it untested.
MimeMessage2* MhtmlUnpack::findMpRelatedPart(MimeMessage2& root, MimeMessage2** html, LogBase& log) {
    LogContextExitor ctx(log, "findMpRelatedPart");
    MimeMessage2* candidate = &root;
    // In a mixed or alternative message the related part is nested. The first child is preferred,
    // and the wider search is used just when that child is not multipart/related.
    if (root.isMultipartMixed() || root.isMultipartAlternative()) {
        MimeMessage2* first = root.getPart(0);
        if (first && first->isMultipartRelated()) {
            candidate = first;
        } else if (MimeMessage2* found = root.findMultipartRelated()) {
            candidate = found;
        } else if (log.m_verboseLogging) {
            log.LogInfo("Assuming multipart/related part is topmost MIME part.");
        }
    }
    MimeMessage2* related = candidate;
    // The inner container supplies the parts, but the HTML is still looked up from the outer
    // candidate, so it is found even if it lies outside the inner one.
    if (MimeMessage2* inner = candidate->findMultipartRelated()) {
        related = inner;
        log.LogInfo("Found multipart/related under higher-level multipart/related.");
    }
    *html = candidate->getHtmlBodyObject();
    if (!*html) {
        if (log.m_verboseLogging) log.LogInfo("Assuming HTML is the 1st part...");
        MimeMessage2* first = root.getPart(0);
        MimeMessage2* parent = nullptr;
        if (first && StringBuffer(first->getContentType()).equalsIgnoreCase("text/html")) {
            *html = first;
        } else if (MimeMessage2* found = root.findContentType(&parent, "text/html")) {
            *html = found;
            // The parent of the HTML found by type becomes the container, so that the siblings of
            // that HTML are unpacked as its parts.
            if (parent) related = parent;
        } else {
            *html = first ? first : &root;
        }
    }
    return related;
}

// Derives the base directory of the page, ending in a slash or backslash. "docs/a/page.htm" gives
// "docs/a/". Without a Content-Location, or without a slash in it, dir keeps its value, which is
// empty in the caller.
void MhtmlUnpack::getHtmlContentLocation(MimeMessage2& html, StringBuffer& dir, LogBase& log) {
    LogContextExitor ctx(log, "getHtmlContentLocation");
    StringBuffer location;
    html.getHeaderFieldUtf8("Content-Location", location, log);
    if (location.getSize() == 0) return;
    log.LogDataSb("htmlContentLocation", location);
    const char* slash = location.findLastChar('/');
    if (slash) {
        StringBuffer prefix;
        prefix.appendN(location.getString(), static_cast<unsigned>(slash - location.getString()) + 1);
        if (prefix.equalsIgnoreCase("file://")) {
            if (const char* back = location.findLastChar('\\')) {
                if (back > slash) {
                    prefix.clear();
                    prefix.appendN(location.getString(), static_cast<unsigned>(back - location.getString()) + 1);
                }
            }
        }
        // The last slash belongs to the "//" after the scheme, so the location is a bare host with
        // no path. The whole of it is the directory and just lacks its closing slash.
        if (prefix.endsWith("//")) {
            dir.setString(location);
            dir.appendChar('/');
            log.LogDataSb("htmlOriginalDir2", dir);
        } else {
            dir.setString(prefix);
            log.LogDataSb("htmlOriginalDir1", dir);
        }
    }
    if (dir.beginsWithIgnoreCase("file://") && !dir.beginsWithIgnoreCase("file:///"))
        dir.replaceFirstOccurance("file://", "file:///", true);
}

// Brings the spellings of the base directory inside the HTML to one form: decoded, blanks as %20,
// forward slashes. dir is changed on the way, and the caller goes on to use that changed value as
// the prefix for relative locations.
void MhtmlUnpack::checkFixHtmlContentLocations(StringBuffer& html, StringBuffer& dir, LogBase& log) {
    if (dir.getSize() == 0) return;
    LogContextExitor ctx(log, "checkFixHtmlContentLocations");
    StringBuffer recoded(dir);
    _lvUrlEncode::urlDecodeSb(recoded);
    recoded.replaceAllOccurances(" ", "%20");
    recoded.replaceCharAnsi('\\', '/');
    auto pass = [&](const char* name) {
        if (recoded.equals(dir) || !html.containsSubstring(dir.getString())) return;
        LogContextExitor passCtx(log, name);
        log.LogDataSb("htmlContentLocation", dir);
        log.LogDataSb("htmlContentLocRecoded", recoded);
        log.LogDataLong("numReplaced", html.replaceAllOccurances(dir.getString(), recoded.getString()));
    };
    pass("htmlContentLocationReplace");
    dir.replaceCharAnsi('\\', '/');
    log.LogDataSb("sbHtmlContentLocationA", dir);
    pass("htmlContentLocationReplace2A");
    dir.replaceAllOccurances(" ", "%20");
    log.LogDataSb("sbHtmlContentLocationB", dir);
    pass("htmlContentLocationReplace2B");
}

// Works towards the charset that the HTML declares, not always towards utf-8: the text is taken as
// utf-8 and converted to the declared code page, so that the bytes written agree with the meta
// tag.
void MhtmlUnpack::convertHtmlToUtf8(MimeMessage2& part, StringBuffer& html, LogBase& log) {
    LogContextExitor ctx(log, "convertHtmlToUtf8");
    const int cp = part.getCharsetCodePage();
    log.LogDataLong("htmlCodePage", cp);
    StringBuffer charset;
    bool unicode = false;
    _lvHtmlHelp::getCharset2(html.getString(), charset, unicode, &log);
    if (unicode && charset.getSize() == 0) _lvHtmlHelp::removeCharsetMetaTag(html, log);
    log.LogDataSb("htmlCharset", charset);
    // HTML that declares no charset gets a utf-8 tag, and the method then ends at the utf-8 test
    // below without converting.
    if (charset.getSize() == 0) {
        _lvHtmlHelp::addCharsetMetaTag(html, "utf-8", log);
        charset.setString("utf-8");
    }
    if (charset.equalsIgnoreCase("unicode") || charset.equalsIgnoreCase("utf-16")) {
        const unsigned n = html.getSize() < 1000 ? html.getSize() : 1000;
        // Markup in real UTF-16 has a zero byte in each ASCII character, so a start of up to 1000
        // bytes without one shows that the label is wrong. The charset is then chosen from the
        // code page of the MIME part.
        if (!std::memchr(html.getString(), 0, n)) {
            log.LogDataLong("Must not really be unicode HTML, no zero bytes found...", cp);
            if (cp == 0)
                charset.setString("windows-1252");
            else if (cp == 1200)
                charset.setString("utf-8");
            else
                charset.setString(part.getCharset());
        }
    }
    if (charset.equals("utf-8")) return;
    _lvCharset target;
    target.setByName(charset.getString());
    const int to = target.getCodePage();
    log.LogDataLong("toCodePage", to);
    // No conversion is made for UTF-7. The text stays utf-8 and its label is changed to match.
    if (to == 65000) {
        html.replaceAllOccurances("utf-7", "utf-8");
        return;
    }
    // Catches names of utf-8 that the exact comparison above let through, and charsets for which
    // no code page is known.
    if (to == 65001 || to == 0) return;
    log.LogInfo("Converting from utf-8 to toCodePage...");
    DataBuffer converted;
    EncodingConvert ec;
    const DataBuffer& body = part.getMimeBodyDb();
    if (ec.EncConvert(65001, to, body.getData2(), body.getSize(), converted, log)) {
        html.clear();
        html.append(converted);
    }
}

// Tries three sources in order: the name in Content-Type, the last segment of Content-Location,
// then the MIME filename. The result may still be empty, in which case buildPartPath makes up a
// name.
void MhtmlUnpack::getContentFilename(MimeMessage2& part, StringBuffer& name, LogBase& log) {
    LogContextExitor ctx(log, "getContentFilename");
    name.clear();
    name.append(part.contentType().m_name);
    if (name.getSize()) log.LogDataSb("content-name", name);
    if (name.getSize() == 0) {
        part.getHeaderFieldUtf8("Content-Location", name, log);
        if (name.getSize()) {
            log.LogDataSb("content-location", name);
            // Fragment and query are cut before the last slash is sought, since either may contain
            // slashes. "img/logo.png?v=2#top" becomes "img/logo.png" and then "logo.png".
            cutAtFirst(name, '#');
            cutAtFirst(name, '?');
            if (const char* slash = name.findLastChar('/'))
                name.removeChunk(0, static_cast<unsigned>(slash - name.getString()) + 1);
            log.LogDataSb("content-location2", name);
        }
    }
    if (name.getSize() == 0) {
        part.getMimeFilename(name);
        if (name.getSize()) log.LogDataSb("disp-filename", name);
    }
    name.trim2();
}

// Resolves path against the unpack directory, in place.
void MhtmlUnpack::absolutePath(StringBuffer& path, LogBase& log) {
    XString dir, rel, combined, full;
    dir.copyFromX(m_unpackDir);
    rel.setFromSbUtf8(path);
    _lvFilePath::CombineDirAndFilepathSkipAbs(dir, rel, combined);
    _lvFilePath::GetFullPathname(combined, full, &log);
    path.setString(full.getUtf8());
    // A path with a drive letter becomes a file URL so that it works as a link. The write loop
    // takes the prefix off again before it uses such a path as a file name.
    if (path.charAt(1) == ':') path.prepend("file:///");
}

// Produces two paths for one part: filePath, where it is written, and linkPath, what the HTML will
// refer to. An empty filePath on return tells the caller to count the part as failed and go on.
// Names taken so far are kept in names, which must live for the whole message.
void MhtmlUnpack::buildPartPath(MimeMessage2& part, std::set<std::string>& names, StringBuffer& filePath,
                                StringBuffer& linkPath, LogBase& log) {
    LogContextExitor ctx(log, "buildPartPath");
    filePath.clear();
    linkPath.clear();
    // The HTML is not edited in this mode, so its existing relative links work only if the file
    // lands where Content-Location says.
    if (!m_rewriteHtml) {
        StringBuffer location;
        part.getHeaderFieldUtf8("Content-Location", location, log);
        if (location.beginsWithIgnoreCase("http://") || location.beginsWithIgnoreCase("https://") ||
            location.beginsWithIgnoreCase("file:/")) {
            log.LogError("Cannot unpack in this mode when Content-Location contains URLs.");
            return;
        }
        if (location.getSize() == 0) return;
        log.LogDataSb("content-location", location);
        cutAtFirst(location, '#');
        cutAtFirst(location, '?');
        location.replaceCharAnsi('\\', '/');
        // Only plain segments: the file stays inside the unpack directory.
        StringBuffer safe;
        // Rebuilds the path from the accepted segments and drops the others. "../img//a.png" loses
        // ".." and the empty segment and becomes "img/a.png".
        const char* p = location.getString();
        while (*p) {
            const char* slash = std::strchr(p, '/');
            const unsigned n = slash ? static_cast<unsigned>(slash - p) : static_cast<unsigned>(std::strlen(p));
            StringBuffer segment;
            segment.appendN(p, n);
            if (!isUnsafeName(segment)) {
                if (safe.getSize()) safe.appendChar('/');
                safe.append(segment);
            }
            p += n;
            if (*p == '/') ++p;
        }
        filePath.setString(safe);
        linkPath.setString(safe);
        return;
    }

    StringBuffer name;
    getContentFilename(part, name, log);
    name.stripDirectory();
    if (isUnsafeName(name)) {
        // The extension comes from the MIME subtype: an image/png part becomes "lvContent_1.png"
        // while the counter is at 1. Without a subtype it is ".dat".
        name.setString("lvContent_");
        name.append(static_cast<int>(s_nextContentFilenameIdx.fetch_add(1)));
        const char* slash = std::strchr(part.getContentType(), '/');
        if (slash && slash[1]) {
            name.appendChar('.');
            name.append(slash + 1);
        } else {
            name.append(".dat");
        }
        log.LogDataSb("generated-name", name);
    }
    log.LogDataSb("filenameNoPath", name);
    if (names.count(name.getString())) {
        if (log.m_verboseLogging) log.LogInfo("Making filename unique...");
        StringBuffer unique;
        // Repeats until the name is free, because a numbered name may itself belong to an earlier
        // part. The number goes before the first dot: "logo.gif" becomes "logo_1.gif", and a name
        // without a dot gets "_1" at its end.
        do {
            StringBuffer suffix("_");
            suffix.append(static_cast<int>(s_uniqueFnameIdx.fetch_add(1)));
            unique.setString(name);
            if (unique.containsChar('.')) {
                suffix.appendChar('.');
                unique.replaceFirstOccurance(".", suffix.getString(), false);
            } else {
                unique.append(suffix);
            }
        } while (names.count(unique.getString()));
        name.setString(unique);
    }
    names.insert(name.getString());

    // Builds directory, prefix and name. "parts", "p_" and "logo.png" give "parts/p_logo.png".
    auto withDir = [&](XString& dir, StringBuffer& out) {
        if (!isDotOrEmpty(dir)) {
            out.append(dir.getUtf8());
            if (out.lastChar() != '/') out.appendChar('/');
        }
        out.append(m_prefix.getUtf8());
        out.append(name);
        // A directory that ends in a backslash has just received a slash as well. This pair must
        // shrink to one slash before the backslashes are turned, or "img\" would yield "img//".
        out.replaceAllOccurances("\\/", "/");
        out.replaceCharAnsi('\\', '/');
    };
    withDir(m_partsUrlDir, linkPath);
    withDir(m_partsDir, filePath);
    if (!m_relPartPaths) {
        LogContextExitor relCtx(log, "relPartPaths");
        absolutePath(filePath, log);
    }
    // A link directory on the web is already absolute and must not be resolved against the local
    // disk.
    if (!m_relPartUrlPaths && !linkPath.beginsWithIgnoreCase("http://") && !linkPath.beginsWithIgnoreCase("https://")) {
        LogContextExitor relCtx(log, "relPartUrlPaths");
        absolutePath(linkPath, log);
    }
    log.LogDataSb("partPath", filePath);
    log.LogDataSb("htmlPartPath", linkPath);
}

// Gives a second, shorter spelling under which the HTML may refer to the part: the URL path for
// web addresses, otherwise the bare file name. It is left empty when it would only repeat
// location.
void MhtmlUnpack::generateContentLocation2(const StringBuffer& location, StringBuffer& out) {
    out.clear();
    if (location.beginsWithIgnoreCase("http:") || location.beginsWithIgnoreCase("https:")) {
        LumvekUrl::getHttpUrlPath(location.getString(), out);
    } else if (const char* slash = location.findLastChar('/')) {
        out.append(slash + 1);
        if (const char* back = out.findLastChar('\\')) {
            StringBuffer tail(back + 1);
            out.setString(tail);
        }
    }
    if (out.equals(location)) out.clear();
}

// Replaces the text both as given and with blanks written as %20, and returns the sum of both
// counts.
int MhtmlUnpack::replaceContentLocation2(StringBuffer& html, const StringBuffer& search, const StringBuffer& repl) {
    int n = html.replaceAllOccurancesNoCase(search.getString(), repl.getString());
    if (search.containsChar(' ')) {
        StringBuffer escaped(search);
        escaped.replaceAllOccurances(" ", "%20");
        n += html.replaceAllOccurancesNoCase(escaped.getString(), repl.getString());
    }
    return n;
}

// Searches for the location together with its attribute and quotes, so that "a.png" is not
// replaced inside "data.png" or in visible text. It depends on unpackMhtStrUtf8 having closed up a
// blank before or after the equals sign.
int MhtmlUnpack::replaceContentLocationInHtml(StringBuffer& html, const StringBuffer& search,
                                              const StringBuffer& path) {
    int n = 0;
    for (const char* attr : {"src", "href", "background"}) {
        StringBuffer from(attr), to(attr);
        from.append("=\"");
        from.append(search);
        from.appendChar('"');
        to.append("=\"");
        to.append(path);
        to.appendChar('"');
        n += replaceContentLocation2(html, from, to);
    }
    StringBuffer from("background="), to("background=");
    from.append(search);
    to.append(path);
    return n + replaceContentLocation2(html, from, to);
}

int MhtmlUnpack::replaceCidInHtml(StringBuffer& html, const StringBuffer& cid, const StringBuffer& path) {
    StringBuffer repl;
    // An unquoted attribute value would end at the first blank, so such a path brings its own
    // quotes.
    const bool wrap = path.containsChar(' ');
    if (wrap) repl.appendChar('"');
    repl.append(path);
    if (wrap) repl.appendChar('"');
    int n = 0;
    for (const char* scheme : {"cid:", "CID:"}) {
        StringBuffer word(scheme);
        word.append(cid);
        n += html.replaceAllWordOccurances(word.getString(), repl.getString(), 28591, false);
    }
    // Where the HTML already had quotes around the cid, they are now doubled: a path "my a.png"
    // stands between two quotes on each side. This brings them back to one pair.
    if (wrap) {
        StringBuffer doubled("\"");
        doubled.append(repl);
        doubled.appendChar('"');
        html.replaceAllOccurances(doubled.getString(), repl.getString());
    }
    return n;
}

// Fallback for HTML that refers to a part by its Content-Type name. Only src attributes are
// handled, and a part without a name counts as no replacement.
int MhtmlUnpack::replaceWithName(MimeMessage2& part, const StringBuffer& path, StringBuffer& html) {
    const StringBuffer& name = part.contentType().m_name;
    if (name.getSize() == 0) return 0;
    StringBuffer from("src=\""), to("src=\"");
    from.append(name);
    from.appendChar('"');
    to.append(path);
    to.appendChar('"');
    return html.replaceAllOccurancesNoCase(from.getString(), to.getString());
}

// Returns how many references to this part now point to path; 0 means none was found. The looser
// matches, by name and by escaped text, are tried only after Content-ID and the location spellings
// have all failed.
int MhtmlUnpack::doHtmlReplacements(MimeMessage2& part, const StringBuffer& path, const StringBuffer& dir,
                                    StringBuffer& html, LogBase& log) {
    LogContextExitor ctx(log, "doHtmlReplacements");
    log.LogDataSb("replacementPath", path);
    StringBuffer cid, location, location2, relative;
    part.getHeaderFieldUtf8("Content-ID", cid, log);
    // The angle brackets around a Content-ID are not part of the cid: reference in the HTML; they
    // become blanks, which the trim removes.
    cid.replaceCharAnsi('<', ' ');
    cid.replaceCharAnsi('>', ' ');
    cid.trim2();
    part.getHeaderFieldUtf8("Content-Location", location, log);
    _lvUrlEncode::urlDecodeSb(location);
    generateContentLocation2(location, location2);
    log.LogDataSb("CID", cid);
    log.LogDataSb("contentLocation", location);
    if (location2.getSize()) log.LogDataSb("contentLocation2", location2);

    int n = cid.getSize() ? replaceCidInHtml(html, cid, path) : 0;
    if (location.getSize()) {
        // Pages often name their files relative to their own directory. With dir "docs/" the
        // location "docs/img/a.png" is also searched for as "img/a.png".
        if (location.beginsWith(dir.getString())) {
            LogContextExitor relCtx(log, "relativeContentLocation");
            relative.setString(location);
            if (dir.getSize()) relative.replaceFirstOccurance(dir.getString(), "", false);
            if (relative.getSize()) n += replaceContentLocationInHtml(html, relative, path);
        }
        n += replaceContentLocationInHtml(html, location, path);
    }
    if (location2.getSize() && !location2.equals(location)) n += replaceContentLocationInHtml(html, location2, path);
    if (n > 0) return n;
    const int byName = replaceWithName(part, path, html);
    if (byName > 0) return byName;
    // Last attempt: the ampersand as an HTML entity and blanks as plus signs. A text that already
    // holds the entity is skipped, as it would be escaped twice, and the first spelling that
    // matches ends the search.
    for (const StringBuffer* tryText : {&relative, &location, &location2}) {
        if (!(tryText->containsChar('&') || tryText->containsChar(' ')) || tryText->containsSubstringNoCase("&amp;"))
            continue;
        StringBuffer escaped(*tryText);
        escaped.replaceAllOccurances("&", "&amp;");
        escaped.replaceAllOccurances(" ", "+");
        const int count = replaceContentLocationInHtml(html, escaped, path);
        if (count > 0) return count;
    }
    return 0;
}

// Reduces the page to what lies between the body tags. Without a body tag, only the head section
// is removed.
void MhtmlUnpack::removeHtmlHeader(StringBuffer& html) {
    const int headEnd = html.indexOfNoCase("</head>");
    const int head = html.indexOfNoCase("<head");
    if (head > 0 && headEnd >= 0 && head < headEnd + 7)
        html.removeChunk(static_cast<unsigned>(head), static_cast<unsigned>(headEnd + 7 - head));
    // Looked up only now, since removing the head has shifted the positions behind it. The cut
    // also takes what stands before the body tag, such as the doctype.
    const int body = html.indexOfNoCase("<body");
    if (body >= 0) {
        const char* gt = std::strchr(html.getString() + body, '>');
        if (gt) html.removeChunk(0, static_cast<unsigned>(gt - html.getString()) + 1);
    }
    const int bodyEnd = html.indexOfNoCase("</body");
    if (bodyEnd >= 0) html.chopAt(static_cast<unsigned>(bodyEnd));
}

// Consumes mht, which is empty after loading. Returns false at once when a directory or the HTML
// file cannot be made; a single part that fails lets the rest continue and only turns the final
// result false.
bool MhtmlUnpack::unpackMhtStrUtf8(StringBuffer& mht, DataBuffer* htmlOut, LogBase& log) {
    LogContextExitor ctx(log, "unpackMime");
    if (mht.getSize() == 0) {
        log.LogError("MHT is empty.");
        return false;
    }
    if (!ensureDir(m_unpackDir.getUtf8(), log)) {
        log.LogError("Unpack directory does not exist.");
        return false;
    }
    if (m_rewriteHtml && hasPartsDir()) {
        XString partsDir;
        buildUnpackPartsDir(partsDir);
        log.LogDataX("creatingPartsDir", partsDir);
        if (!ensureDir(partsDir.getUtf8(), log)) return false;
    }
    MimeMessage2 root;
    root.loadMimeComplete(mht, log, false);
    // The parsed message replaces the text from here on, so its memory is released before the part
    // bodies are handled.
    mht.strongClear();

    MimeMessage2* htmlPart = nullptr;
    MimeMessage2* related = findMpRelatedPart(root, &htmlPart, log);
    log.LogDataLong("numRelatedParts", related->getNumParts());
    StringBuffer dir;
    if (m_rewriteHtml) getHtmlContentLocation(*htmlPart, dir, log);
    StringBuffer html;
    html.append(htmlPart->getMimeBodyDb());
    log.LogDataLong("htmlSize", static_cast<int32_t>(html.getSize()));
    if (m_rewriteHtml) {
        checkFixHtmlContentLocations(html, dir, log);
        convertHtmlToUtf8(*htmlPart, html, log);
        // Turns src ="x" and src= "x" into src="x", the form that the later attribute searches
        // expect.
        for (const char* attr : {"src", "href", "background"}) {
            StringBuffer closed(attr);
            closed.append("=\"");
            for (const char* gap : {" =\"", "= \""}) {
                StringBuffer open(attr);
                open.append(gap);
                html.replaceAllOccurancesNoCase(open.getString(), closed.getString());
            }
        }
    }

    std::set<std::string> names;
    // Restarting the suffixes keeps the numbers low for each message. Uniqueness does not depend
    // on it, because buildPartPath checks against names.
    s_uniqueFnameIdx.store(1);
    bool ok = true;
    for (int i = 0; i < related->getNumParts(); ++i) {
        MimeMessage2* part = related->getPart(i);
        // The HTML is written separately after the loop, and an alternative container is not a
        // file of the page.
        if (!part || part == htmlPart || part->isMultipartAlternative()) continue;
        StringBuffer ctxName("part_");
        ctxName.append(i);
        LogContextExitor partCtx(log, ctxName.getString());
        StringBuffer filePath, linkPath;
        buildPartPath(*part, names, filePath, linkPath, log);
        if (filePath.getSize() == 0) {
            log.LogError("content location is empty.");
            ok = false;
            continue;
        }
        if (m_rewriteHtml && doHtmlReplacements(*part, linkPath, dir, html, log) == 0)
            log.LogDataSb("nothingReplacedFor", linkPath);
        XString target;
        // filePath is relative here and needs the unpack directory in front. In the other branch
        // absolutePath has already resolved it, and only its URL prefix has to go.
        if (m_relPartPaths || !m_rewriteHtml) {
            XString rel;
            rel.setFromSbUtf8(filePath);
            _lvFilePath::CombineDirAndFilepathSkipAbs(m_unpackDir, rel, target);
        } else {
            filePath.replaceFirstOccurance("file:///", "", false);
            target.setFromSbUtf8(filePath);
        }
        log.LogDataX("writingPartFile", target);
        if (!ensureFileDir(target.getUtf8(), log)) return false;
        const DataBuffer& body = part->getMimeBodyDb();
        if (!writeFile(target.getUtf8(), reinterpret_cast<const char*>(body.getData2()), body.getSize(), log)) {
            log.LogError("Failed to write part file.");
            ok = false;
        }
    }
    if (m_rewriteHtml) {
        // Line ends are changed, and the header removed, only after the last replacement and only
        // in rewrite mode; otherwise the HTML goes out as it was decoded.
        html.toCRLF();
        if (!m_keepHtmlHeader) removeHtmlHeader(html);
    }
    if (m_writeHtmlFile) {
        XString htmlPath;
        _lvFilePath::CombineDirAndFilepathSkipAbs(m_unpackDir, m_htmlFilename, htmlPath);
        log.LogDataX("writingHtmlFile", htmlPath);
        if (!writeFile(htmlPath.getUtf8(), html.getString(), html.getSize(), log)) {
            log.LogError("Failed to write HTML output file.");
            return false;
        }
    }
    // Appended, so existing content of htmlOut stays. The caller also receives the HTML when some
    // parts failed and the result is false.
    if (htmlOut) htmlOut->append(html.getString(), html.getSize());
    log.LogDataBool("success", ok);
    return ok;
}

namespace {

// Adapter with the signature that the hook expects. Each call fills a new unpacker from the
// settings, so calls share nothing but the static counters. mime is emptied by the unpacking.
bool unpackThroughService(const MhtUnpackSettings& s, StringBuffer& mime, DataBuffer* htmlOut, LogBase& log) {
    MhtmlUnpack unpacker;
    unpacker.m_prefix.copyFromX(s.prefix);
    unpacker.m_writeHtmlFile = s.writeHtmlFile;
    unpacker.m_keepHtmlHeader = s.keepHtmlHeader;
    unpacker.m_relPartPaths = s.relPartPaths;
    unpacker.m_relPartUrlPaths = s.relPartUrlPaths;
    unpacker.m_rewriteHtml = s.rewriteHtml;
    unpacker.m_partsDir.copyFromX(s.partsDir);
    unpacker.m_partsUrlDir.copyFromX(s.partsUrlDir);
    unpacker.m_htmlFilename.copyFromX(s.htmlFilename);
    unpacker.m_unpackDir.copyFromX(s.unpackDir);
    return unpacker.unpackMhtStrUtf8(mime, htmlOut, log);
}

// The value is not used. Its initializer runs the registration when the program's static objects
// are set up, so no explicit call is needed.
[[maybe_unused]] const bool g_registered = MhtmlUnpack::registerService();

}  // namespace

// Returns a value only so that it can serve as the initializer of a constant.
bool MhtmlUnpack::registerService() {
    MhtUnpackHook::registerUnpacker(&unpackThroughService);
    return true;
}
