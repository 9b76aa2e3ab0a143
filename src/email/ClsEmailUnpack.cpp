// An HTML email as files a browser or a web page can use: unpacked into an
// HTML file and part files (through the unpacker the html folder
// registers), a temporary MHT file, and data-URL images made related items.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/LumvekRand.h"
#include "email/DataUrl.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "platform/FileSys.h"
#include "platform/lvIoParams.h"
#include "util/MhtUnpackHook.h"

namespace {

void trimmed(XString& text) { text.trim2(); }

// A slash is added only when dir lacks one, so "out" and "out/" both give "out/a.html" for the
// name "a.html". An empty dir would give "/a.html", a path at the root, so callers rule that out
// first, as aspUnpack does.
void joinDir(const XString& dir, const char* name, XString& out) {
    out.copyFromX(dir);
    if (!out.getUtf8Sb().endsWith("/")) out.appendUtf8("/");
    out.appendUtf8(name);
}

}  // namespace

bool ClsEmail::get_UnpackUseRelPaths() {
    CritSecExitor cs(this);
    return m_unpackUseRelPaths;
}

void ClsEmail::put_UnpackUseRelPaths(bool b) {
    CritSecExitor cs(this);
    m_unpackUseRelPaths = b;
}

// The last step that UnpackHtml and aspUnpack share: the email is rendered to MIME text and that
// text goes to the registered unpacker. Callers fill in the settings except relPartPaths, which is
// overwritten here from the property. It takes no lock of its own and relies on the public methods
// holding it.
bool ClsEmail::unpackMime(MhtUnpackSettings& settings, DataBuffer* htmlOut, LogBase& log) {
    StringBuffer mime;
    if (!getMimeSb3(mime, nullptr, log)) return false;
    settings.relPartPaths = m_unpackUseRelPaths;
    return MhtUnpackHook::unpack(settings, mime, htmlOut, log);
}

bool ClsEmail::UnpackHtml(XString& unpackDir, XString& htmlFilename, XString& partsDir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnpackHtml");
    // The arguments are references, so the trimming also changes the caller's own strings.
    trimmed(unpackDir);
    trimmed(htmlFilename);
    trimmed(partsDir);
    m_log.LogDataX("unpackDir", unpackDir);
    m_log.LogDataX("htmlFilename", htmlFilename);
    m_log.LogDataX("partsDir", partsDir);
    m_log.LogDataBool("useRelativePaths", m_unpackUseRelPaths);
    bool ok = false;
    // An object without an email is reported like an email without HTML, which lets the
    // getHtmlAlternative call rely on a non-null m_email.
    if (!m_email || !m_email->getHtmlAlternative()) {
        m_log.LogError("This email does not have an HTML body!");
    } else if (htmlFilename.isEmpty()) {
        m_log.LogError("HTML filename argument is empty.");
    } else {
        MhtUnpackSettings s;
        s.unpackDir.copyFromX(unpackDir);
        // An empty directory stands for the current one.
        if (s.unpackDir.isEmpty()) s.unpackDir.setFromUtf8(".");
        s.partsDir.copyFromX(partsDir);
        if (s.partsDir.isEmpty()) s.partsDir.setFromUtf8("html_parts");
        // Copied after the default is applied, so an empty argument gives "html_parts" in both
        // settings and the two cannot drift apart.
        s.partsUrlDir.copyFromX(s.partsDir);
        s.htmlFilename.copyFromX(htmlFilename);
        s.relPartUrlPaths = m_unpackUseRelPaths;
        ok = unpackMime(s, nullptr, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// The work behind AspUnpack and AspUnpack2, which hold the lock and log the outcome. A null
// htmlOut means the HTML goes to a file in saveDir; otherwise it goes into the buffer and no HTML
// file is written. An email without an HTML body takes the plain text path at the end instead of
// failing.
bool ClsEmail::aspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer* htmlOut) {
    if (!verifyEmailObject(false, m_log)) return false;
    m_log.LogDataX("prefix", prefix);
    m_log.LogDataX("saveDir", saveDir);
    m_log.LogDataX("urlPath", urlPath);
    m_log.LogDataBool("cleanFiles", cleanFiles);
    trimmed(prefix);
    trimmed(saveDir);
    trimmed(urlPath);
    if (saveDir.isEmpty()) {
        m_log.LogError("No save directory");
        return false;
    }
    // Without a prefix the pattern would take every file of the directory.
    if (cleanFiles && !prefix.isEmpty()) {
        // The prefix "m1_" and the directory "/tmp/x" give the pattern "/tmp/x/m1_*.*". The
        // deletion runs before anything new is written, since the new files bear the same prefix
        // and would be deleted too.
        XString pattern;
        XString match;
        match.copyFromX(prefix);
        match.appendUtf8("*.*");
        joinDir(saveDir, match.getUtf8(), pattern);
        m_log.LogDataX("deletePattern", pattern);
        FileSys::deleteMatchingUtf8(pattern.getUtf8(), false, m_log);
    }
    XString htmlName;
    htmlName.copyFromX(prefix);
    // An empty prefix leaves plain "Email.html"; the prefix "m1_" gives "m1_Email.html".
    htmlName.appendUtf8("Email.html");
    if (m_email->getHtmlAlternative()) {
        MhtUnpackSettings s;
        s.prefix.copyFromX(prefix);
        // Both flags follow htmlOut: a file has to be a whole document, while the buffer is meant
        // to go inside a page that has a header already.
        s.writeHtmlFile = htmlOut == nullptr;
        s.keepHtmlHeader = htmlOut == nullptr;
        // The URLs of the parts are built on the caller's urlPath here, so the relative form that
        // UnpackHtml can ask for is switched off.
        s.relPartUrlPaths = false;
        s.partsDir.setFromUtf8(".");
        s.partsUrlDir.copyFromX(urlPath);
        s.htmlFilename.copyFromX(htmlName);
        s.unpackDir.copyFromX(saveDir);
        if (htmlOut) htmlOut->clear();
        if (!unpackMime(s, htmlOut, m_log)) {
            m_log.LogError("Unpack failed.");
            return false;
        }
        return true;
    }
    // No HTML: the plain text, escaped, in a pre element.
    StringBuffer text;
    // Without a text/plain body the effective body is used, whatever its type. The text is cleared
    // first so that nothing a failed read left behind comes before it.
    if (!getTextBodyUtf8("text/plain", text, m_log)) {
        text.clear();
        DataBuffer body;
        m_email->getEffectiveBodyData(body, m_log);
        text.append(body);
    }
    // Escaping has to come before the tags are added: a "<b>" in the mail then shows as typed,
    // while the pre tags below remain markup.
    text.encodeXMLSpecial();
    StringBuffer html;
    // The buffer gets only the pre element, ready to be placed in a page. The file further down
    // gets a full document that declares utf-8, because a browser opening it has no other hint of
    // the charset.
    if (htmlOut) {
        html.append("<pre>");
        html.append(text);
        html.append("</pre>");
        htmlOut->clear();
        return htmlOut->append(html);
    }
    html.append(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" /></head><body><pre>");
    html.append(text);
    html.append("</pre></body></html>");
    XString path;
    joinDir(saveDir, htmlName.getUtf8(), path);
    return FileSys::writeFileUtf8(path.getUtf8(), html.getString(), html.getSize(), m_log);
}

bool ClsEmail::AspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AspUnpack");
    const bool ok = aspUnpack(prefix, saveDir, urlPath, cleanFiles, nullptr);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AspUnpack2(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AspUnpack2");
    const bool ok = aspUnpack(prefix, saveDir, urlPath, cleanFiles, &out);
    logSuccessFailure(ok);
    return ok;
}

// Writes the email as MHT either to inPath or, when that is empty, to a new temporary file.
// outPath is emptied at the start and set only after the write has worked, so a failed call leaves
// it empty.
bool ClsEmail::CreateTempMht(XString& inPath, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateTempMht");
    outPath.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    m_log.LogDataX("inPath", inPath);
    StringBuffer html;
    // A missing HTML body is no error here: the MHT tree is then built from empty HTML.
    if (!getHtmlBodyUtf8(html, m_log)) html.clear();
    Email2* tree = m_email->cloneToMht2(html, m_log);
    StringBuffer mime;
    _lvIoParams io(nullptr);
    // The cloned tree belongs to this method. It is freed right after assembly, before the result
    // is looked at, so both outcomes release it; deleting a null tree does nothing.
    const bool written = tree && tree->assembleMimeBody2(mime, nullptr, false, nullptr, io, m_log, 0, false);
    delete tree;
    if (!written) {
        logSuccessFailure(false);
        return false;
    }
    bool ok;
    XString path;
    if (inPath.isEmpty()) {
        // A new file of our own under TMPDIR, its name unpredictable.
        XString dir, base;
        FileSys::GetTemporaryPath(dir);
        base.setFromUtf8("tmpMht.mht");
        ok = FileSys::WriteTempFile(dir, base, mime.getString(), mime.getSize(), path, &m_log);
        if (!ok) m_log.LogError("Failed to get temp path for MHT");
    } else {
        path.copyFromX(inPath);
        ok = FileSys::writeFileUtf8(path.getUtf8(), mime.getString(), mime.getSize(), m_log);
    }
    m_log.LogDataX("outPath", path);
    if (ok) outPath.copyFromX(path);
    logSuccessFailure(ok);
    return ok;
}

// Works on a local copy of the HTML: each pass takes one data URL, adds its bytes as a related
// item and puts a "cid:" reference in its place. The email's HTML body is set once, after the
// loop.
bool ClsEmail::ConvertInlineImages() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertInlineImages");
    StringBuffer html;
    if (!m_email || !getHtmlBodyUtf8(html, m_log)) {
        m_log.LogError("No HTML body found.");
        logSuccessFailure(false);
        return false;
    }
    bool ok = true;
    int moved = 0;
    // The search starts from the top each time, because a replacement changes the buffer and the
    // old pointer is no longer good. It ends because each replaced URL stops matching; a pass that
    // replaces nothing must therefore break, or the same URL would be found forever.
    while (const char* start = DataUrl::findImage(html)) {
        DataUrl url;
        if (!url.parse(start, m_log)) {
            ok = false;
            break;
        }
        DataBuffer image;
        image.appendEncoded(url.data.getString(), url.encoding.getString());
        StringBuffer name("image_"), random;
        LumvekRand::randomEncoded(6, "hex", random);
        name.append(random);
        name.append(".");
        // The part after the slash becomes the extension, so "image/png" gives a name ending in
        // ".png".
        const char* slash = strchr(url.contentType.getString(), '/');
        name.append(slash ? slash + 1 : "jpeg");
        XString contentId;
        if (!addRelated(name.getString(), image, true, &contentId, m_log)) {
            ok = false;
            break;
        }
        StringBuffer cid("cid:");
        cid.append(contentId.getUtf8());
        // All occurrences are replaced, so an image used twice is stored once and both places
        // refer to the same Content-ID.
        if (html.replaceAllOccurances(url.whole.getString(), cid.getString()) == 0) {
            m_log.LogError("Failed to replace image data with CID.");
            ok = false;
            break;
        }
        ++moved;
    }
    // This also runs after a failure part way: the images moved so far are already related items,
    // and the HTML has to refer to them.
    if (moved) {
        if (m_email->hasPlainTextBody()) m_email->moveMtMixedPlainTextToAlt(m_log);
        DataBuffer bytes;
        bytes.append(html);
        setMbTextBody("utf-8", bytes, "text/html", m_log);
    }
    m_log.LogDataLong("numImagesMoved", moved);
    logSuccessFailure(ok);
    return ok;
}
