// The MHT builder: root and base addresses, reference building, the cleaning
// steps, and whole conversions of in-memory sites whose output python3's
// email package reads back (parts, bytes, links), including hostile pages
// that must end bounded.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "html/ClsMht.h"
#include "html/Mhtml.h"

namespace {

// The component is reference counted, so the smart pointer gives back its reference instead of
// calling delete.
struct Released {
    void operator()(ClsMht* m) const { m->decRefCount(); }
};
using MhtPtr = std::unique_ptr<ClsMht, Released>;

// The site: address to body; every other address is missing.
MhtPtr withSite(const std::map<std::string, std::string>& site) {
    MhtPtr mht(ClsMht::createNewCls());
    // The map is captured by value because the function outlives the site argument, which is often
    // a temporary. Returning false stands for a failed fetch. Addresses are compared exactly,
    // including their case.
    mht->engine().m_memorySource = [site](const std::string& url, std::string& body) {
        auto it = site.find(url);
        if (it == site.end()) return false;
        body = it->second;
        return true;
    };
    return mht;
}

// Success goes into ok and the text is returned either way, so callers check ok before reading the
// message.
std::string getMht(ClsMht& mht, const std::string& source, bool& ok) {
    XString src, out;
    src.appendUtf8(source.c_str());
    ok = mht.GetMHT(src, nullptr, out);
    return out.getUtf8();
}

// Each part of the message as python's email package sees it: its
// location (Content-Location or Content-ID), content type and body in hex,
// one line each; the root's body text last.
std::map<std::string, std::string> partsOf(const std::string& mime, std::string& rootHtml) {
    TempDir dir;
    const std::string path = dir.file("m.mht");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(mime.data(), 1, mime.size(), f);
    // Closing flushes the file, which must happen before python opens it.
    std::fclose(f);
    const std::string out = runPython(
        "import email, email.policy, sys\n"
        "m = email.message_from_binary_file(open('" +
        path +
        "', 'rb'), policy=email.policy.default)\n"
        "parts = list(m.iter_parts()) if m.is_multipart() else [m]\n"
        "for i, p in enumerate(parts):\n"
        "    key = p['Content-Location'] or p['Content-ID'] or ''\n"
        "    body = p.get_payload(decode=True)\n"
        "    print(('ROOT' if i == 0 else key) + '|' + p.get_content_type() + '|' + body.hex())\n");
    // The root is stored under "ROOT" as well, so size() counts it. Parts with the same location
    // overwrite each other, so size() counts distinct locations, not parts.
    std::map<std::string, std::string> parts;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t nl = out.find('\n', pos);
        const std::string line = out.substr(pos, nl - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        const size_t bar = line.rfind('|');
        if (bar == std::string::npos) continue;
        const std::string key = line.substr(0, line.find('|'));
        if (key == "ROOT") rootHtml = fromHex(line.substr(bar + 1));
        parts[key] = fromHex(line.substr(bar + 1));
    }
    return parts;
}

// The lengths are given because the second literal starts with zero bytes, where a plain C string
// would end. Zeros and line breaks in the body also show whether binary data survives the
// encoding.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDRpng-body", 17);
const std::string kGif = "GIF89a-gif-body";

}  // namespace

TEST(MhtmlAddress, RootAndBase) {
    struct Case {
        const char* url;
        const char* root;
        const char* base;
    };
    const Case cases[] = {
        {"http://host/a/b.html?x=1#top", "http://host", "http://host/a"},
        {"http://host/dir", "http://host", "http://host"},
        {"http://www.example.com", "http://www.example.com", "http://www.example.com"},
        // No path and no '.' in the host: both are the scheme and "//".
        {"http://host", "http://", "http://"},
    };
    for (const Case& c : cases) {
        // The result is kept in the object's context, so each case starts with a new object.
        Mhtml m;
        lvtest::RecordingLog log;
        m.getRootAndBase(c.url, log);
        EXPECT_EQ(m.context().root, c.root) << c.url;
        EXPECT_EQ(m.context().base, c.base) << c.url;
    }
}

TEST(MhtmlAddress, BuildFullUrl) {
    Mhtml m;
    lvtest::RecordingLog log;
    m.getRootAndBase("https://host/a/page.html", log);
    EXPECT_EQ(m.buildFullUrl("/img/a.png"), "https://host/img/a.png");
    EXPECT_EQ(m.buildFullUrl("img/a.png"), "https://host/a/img/a.png");
    EXPECT_EQ(m.buildFullUrl("cid:x"), "cid:x");
    EXPECT_EQ(m.buildFullUrl("http://other/x.png"), "http://other/x.png");
    // The page's own scheme, not always "http:".
    EXPECT_EQ(m.buildFullUrl("//cdn/x.png"), "https://cdn/x.png");
    // The context is set by hand to a local directory. The root is empty, so the result can come
    // only from the base.
    m.context().base = "C:/site";
    m.context().root.clear();
    EXPECT_EQ(m.buildFullUrl("img/a.png"), "C:/site/img/a.png");
}

TEST(MhtmlAddress, EmbeddingRule) {
    Mhtml m;
    // Local-only refuses http and https in upper or lower case, but accepts file addresses and
    // references without a scheme.
    m.m_embedLocalOnly = true;
    EXPECT_FALSE(m.toBeEmbedded("http://h/a.png"));
    EXPECT_FALSE(m.toBeEmbedded("HTTPS://h/a.png"));
    EXPECT_TRUE(m.toBeEmbedded("file:///x/a.png"));
    EXPECT_TRUE(m.toBeEmbedded("img/a.png"));
    // The same reference was accepted just above, so the refusal comes from this switch.
    m.m_embedImages = false;
    EXPECT_FALSE(m.toBeEmbedded("img/a.png"));
    // One pattern uses wildcards; the other has none and still matches in the middle of an
    // address.
    m.m_imageExclusions = {"*/ads/*", "tracker"};
    EXPECT_TRUE(m.isImageExcluded("http://h/ads/x.gif"));
    EXPECT_TRUE(m.isImageExcluded("http://h/tracker.gif"));
    EXPECT_FALSE(m.isImageExcluded("http://h/img/x.gif"));
}

TEST(MhtmlClean, Steps) {
    // Only attributes inside tags may go: the words "onclick here" are text and stay. The two
    // events differ in case, quotes and blanks around the equals sign. Blanks around a removed
    // attribute remain, hence the two spaces in the result.
    std::string t = "<a onclick='x()' href=a>onclick here</a><b ONCLICK = \"y\">";
    Mhtml::removeTagEvents(t);
    EXPECT_EQ(t, "<a  href=a>onclick here</a><b >");
    // A conditional comment also starts like a comment but must be kept whole, with its content.
    t = "a<!--[if IE]>x<![endif]-->b<!-- gone -->c";
    Mhtml::removeComments(t);
    EXPECT_EQ(t, "a<!--[if IE]>x<![endif]-->bc");
    // The second iframe has no end tag. It stays, since cutting to a missing end could take the
    // rest of the page.
    t = "x<iframe src=a></iframe>y<iframe src=b>";
    lvtest::RecordingLog log;
    Mhtml::removeIframes(t, log);
    EXPECT_EQ(t, "xy<iframe src=b>");
    // Leading blanks do not matter, but the XML declaration alone is not enough: a page that goes
    // on with an html doctype counts as HTML.
    EXPECT_TRUE(Mhtml::isXml("  <?xml version=\"1.0\"?><r/>"));
    EXPECT_FALSE(Mhtml::isXml("<?xml version=\"1.0\"?><!DOCTYPE html><html/>"));
    t = "<html>";
    Mhtml::prependDocType(t);
    EXPECT_EQ(t.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">"), 0u);
}

TEST(MhtmlBuild, PartsMatchTheSite) {
    const std::string css = "body { background: url(bg.gif); }\n";
    // The upper-case address names the same image as a.png and must not become a part under a
    // location of its own. "/A.png" differs from it in its path, where case counts, and has its
    // own body.
    MhtPtr mht = withSite({
        {"http://site.test/dir/index.html",
         "<html><head><title>t</title><link rel=\"stylesheet\" href=\"s.css\"></head><body>"
         "<img src=\"a.png\"><img src=\"HTTP://SITE.TEST/dir/a.png\"><img src=\"/A.png\">"
         "<img src=\"//site.test/dir/b.gif\"><a href=\"x.html\">x</a></body></html>"},
        {"http://site.test/dir/a.png", kPng},
        {"http://site.test/A.png", kPng + "upper"},
        {"http://site.test/dir/b.gif", kGif},
        {"http://site.test/dir/s.css", css},
        {"http://site.test/dir/bg.gif", kGif + "bg"},
    });
    bool ok = false;
    const std::string mime = getMht(*mht, "http://site.test/dir/index.html", ok);
    ASSERT_TRUE(ok);
    // The MHT form has no Date header; the EML form tested below has one.
    EXPECT_EQ(mime.find("Date:"), std::string::npos);
    std::string root;
    auto parts = partsOf(mime, root);
    EXPECT_EQ(parts["http://site.test/dir/a.png"], kPng);
    EXPECT_EQ(parts["http://site.test/A.png"], kPng + "upper");
    EXPECT_EQ(parts["http://site.test/dir/b.gif"], kGif);
    // The page never names this image; it is reached only through the style sheet.
    EXPECT_EQ(parts["http://site.test/dir/bg.gif"], kGif + "bg");
    // Root, three images and the style sheet's image: the sheet is inlined.
    EXPECT_EQ(parts.size(), 5u);
    EXPECT_NE(root.find("<style type=\"text/css\">"), std::string::npos);
    // The address in the inlined sheet is the full one, equal to the location of the image's part,
    // which is how a reader matches the two.
    EXPECT_NE(root.find("url(http://site.test/dir/bg.gif)"), std::string::npos);
    // An ordinary link is not fetched, but it is made absolute so that it still works away from
    // the site.
    EXPECT_NE(root.find("href=\"http://site.test/dir/x.html\""), std::string::npos);
    EXPECT_EQ(root.find("src=\"a.png\""), std::string::npos);
}

TEST(MhtmlBuild, CidsAndEml) {
    MhtPtr mht = withSite({{"http://h.test/a.gif", kGif}});
    // The parts are now named by Content-ID, and the page refers to them with cid: links instead
    // of addresses.
    mht->put_UseCids(true);
    XString html, base, out;
    html.appendUtf8(
        "<html><head><title>t</title></head><body onload=\"go()\"><script>go()</script>"
        "<img src=\"a.gif\"><img src=\"missing.gif\"><img></body></html>");
    base.appendUtf8("http://h.test/");
    mht->put_BaseUrl(base);
    ASSERT_TRUE(mht->HtmlToEML(html, nullptr, out));
    const std::string mime = out.getUtf8();
    EXPECT_NE(mime.find("X-Unsent: 1"), std::string::npos);
    EXPECT_NE(mime.find("Date:"), std::string::npos);
    std::string root;
    auto parts = partsOf(mime, root);
    // The loop below takes the one key that is not ROOT, so there must be exactly two.
    ASSERT_EQ(parts.size(), 2u);
    std::string cid;
    // Takes off the angle brackets: "<ab>" gives "ab", the form used in a cid: link.
    for (const auto& p : parts)
        if (p.first != "ROOT") cid = p.first.substr(1, p.first.size() - 2);
    // Putting the brackets back finds the part only if its key really was a bracketed Content-ID
    // and not a Content-Location.
    EXPECT_EQ(parts["<" + cid + ">"], kGif);
    EXPECT_NE(root.find("src=\"cid:" + cid + "\""), std::string::npos);
    // The image that could not be fetched keeps its full address; EML has
    // no scripts, events or image tags without a source.
    EXPECT_NE(root.find("src=\"http://h.test/missing.gif\""), std::string::npos);
    EXPECT_EQ(root.find("<script"), std::string::npos);
    EXPECT_EQ(root.find("onload"), std::string::npos);
    EXPECT_EQ(root.find("<img>"), std::string::npos);
}

TEST(MhtmlBuild, PageWithoutResourcesIsOnePart) {
    MhtPtr mht(ClsMht::createNewCls());
    XString html, out;
    // The string itself is UTF-8, although its meta tag names windows-1252: the last letter of the
    // word goes in as the bytes C3 A9 and must come out as the single byte E9.
    html.appendUtf8(
        "<html><head><meta charset=\"windows-1252\"><title>t</title></head><body>caf\xc3\xa9</body></html>");
    ASSERT_TRUE(mht->HtmlToMHT(html, nullptr, out));
    std::string root;
    auto parts = partsOf(out.getUtf8(), root);
    EXPECT_EQ(parts.size(), 1u);
    // The page goes out in the charset it declares.
    EXPECT_NE(root.find("caf\xe9"), std::string::npos) << out.getUtf8();
    EXPECT_NE(std::string(out.getUtf8()).find("Content-Type: text/html"), std::string::npos);
    // With nothing to embed there is no multipart wrapper; partsOf then lists the message itself
    // as ROOT.
    EXPECT_EQ(std::string(out.getUtf8()).find("multipart"), std::string::npos);
}

TEST(MhtmlBuild, HostilePagesEndBounded) {
    std::map<std::string, std::string> site;
    // The first reference names a local file outright. The second, without a scheme, belongs to
    // the page's own host, where the site has no such address.
    std::string page = "<html><body><img src=\"file:///etc/passwd\"><img src=\"/etc/hostname\">";
    for (int i = 0; i < 10000; ++i) page += "<img src=\"i" + std::to_string(i) + ".gif\">";
    page += "<style>@import \"loop.css\";</style><frameset><frame src=\"f0.html\"></frameset></body></html>";
    site["http://evil.test/index.html"] = page;
    // The images share one body but have different addresses, so each counts as a resource of its
    // own.
    for (int i = 0; i < 10000; ++i) site["http://evil.test/i" + std::to_string(i) + ".gif"] = kGif;
    site["http://evil.test/loop.css"] = "@import \"loop.css\";\np { color: red }\n";
    // Each frame page leads to the next, up to f499, whose target does not exist.
    for (int i = 0; i < 500; ++i)
        site["http://evil.test/f" + std::to_string(i) + ".html"] =
            "<html><body><frameset><frame src=\"f" + std::to_string(i + 1) + ".html\"></frameset></body></html>";
    MhtPtr mht = withSite(site);
    bool ok = false;
    const std::string mime = getMht(*mht, "http://evil.test/index.html", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mime.find("root:"), std::string::npos);
    std::string root;
    auto parts = partsOf(mime, root);
    // An embedded file could be encoded in the message and escape a plain text search, so the
    // locations of the parts are checked as well.
    EXPECT_EQ(parts.count("file:///etc/passwd"), 0u);
    // The one extra is the root, which partsOf also counts.
    EXPECT_LE(parts.size(), static_cast<size_t>(Mhtml::kMaxResources + 1));
    // Reaching the limit must cut the list short, not throw away what was already embedded.
    EXPECT_GE(parts.size(), 1000u);
    // The import loop is inlined once.
    EXPECT_NE(root.find("color: red"), std::string::npos);
    XString log;
    mht->get_LastErrorText(log);
    const std::string text = log.getUtf8();
    // The log has to name the reasons, so that an image that merely failed to load does not pass
    // for a refused one.
    EXPECT_NE(text.find("Not embedding a local file referenced by a web page."), std::string::npos);
    EXPECT_NE(text.find("Too many resources in the page"), std::string::npos);
}

TEST(MhtmlBuild, FrameRecursionEndsBounded) {
    std::map<std::string, std::string> site;
    for (int i = 0; i < 500; ++i)
        site["http://f.test/f" + std::to_string(i) + ".html"] =
            "<html><body><frameset><frame src=\"f" + std::to_string(i + 1) + ".html\"></frameset></body></html>";
    MhtPtr mht = withSite(site);
    bool ok = false;
    const std::string mime = getMht(*mht, "http://f.test/f0.html", ok);
    ASSERT_TRUE(ok);
    std::string root;
    auto parts = partsOf(mime, root);
    // Each page holds a single frame, so a level adds at most one part and the count measures the
    // depth. The bound leaves room for the root and one part beyond the depth limit.
    EXPECT_LE(parts.size(), static_cast<size_t>(Mhtml::kMaxFrameDepth + 2));
    XString log;
    mht->get_LastErrorText(log);
    EXPECT_NE(std::string(log.getUtf8()).find("Frames are nested too deeply"), std::string::npos);
}

TEST(MhtmlComponent, SettingsAndFailures) {
    MhtPtr mht(ClsMht::createNewCls());
    XString v;
    v.appendUtf8("  http://h/x/y.html?q=1#f ");
    mht->put_BaseUrl(v);
    XString back;
    mht->get_BaseUrl(back);
    // Blanks, query and fragment are cut off, but the page name y.html stays; the address is not
    // reduced to its directory.
    EXPECT_STREQ(back.getUtf8(), "http://h/x/y.html");
    mht->put_ReadTimeout(90);
    EXPECT_EQ(mht->get_ReadTimeout(), 90);
    // Setting the read timeout leaves the connect timeout at its default of 30. Certificate
    // checking is on by default.
    EXPECT_EQ(mht->get_ConnectTimeout(), 30);
    EXPECT_TRUE(mht->get_RequireSslCertVerify());
    XString src, path, out;
    src.appendUtf8("http://127.0.0.1:1/none.html");
    path.appendUtf8("/tmp/a?b.mht");
    EXPECT_FALSE(mht->GetAndSaveMHT(src, path, nullptr));
    mht->get_LastErrorText(out);
    // The log must name the question mark in the output path, not just the address that does not
    // answer.
    EXPECT_NE(std::string(out.getUtf8()).find("question mark"), std::string::npos);
    XString missing;
    missing.appendUtf8("/nonexistent/page.html");
    EXPECT_FALSE(mht->GetMHT(missing, nullptr, out));
}

TEST(MhtmlBuild, LocalFileWithFrameInAnotherDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto write = [&](const std::string& name, const std::string& body) {
        // Run for each file; mkdir -p does nothing when the directories exist, so the order of the
        // writes is free.
        runTool("mkdir -p '" + dir.path() + "/img' '" + dir.path() + "/sub'");
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    };
    write("page.html",
          "<html><head><title>t</title><link rel=\"stylesheet\" href=\"s.css\"></head><body>"
          "<img src=\"img/a.png\"><iframe src=\"sub/frame.html\"></iframe></body></html>");
    write("s.css", "p { background: url(img/bg.gif) }");
    write("img/a.png", kPng);
    write("img/bg.gif", kGif + "bg");
    write("sub/frame.html", "<html><body><img src=\"pic.gif\"></body></html>");
    write("sub/pic.gif", kGif + "pic");
    MhtPtr mht(ClsMht::createNewCls());
    bool ok = false;
    const std::string mime = getMht(*mht, "file:///" + dir.file("page.html").substr(1), ok);
    ASSERT_TRUE(ok);
    std::string root;
    auto parts = partsOf(mime, root);
    // Turned round to look parts up by body, since their locations depend on the temporary
    // directory. This needs a different body for each file, hence the suffixes "bg" and "pic".
    std::map<std::string, std::string> bodies;
    for (const auto& p : parts) bodies[p.second] = p.first;
    EXPECT_EQ(bodies.count(kPng), 1u);
    EXPECT_EQ(bodies.count(kGif + "bg"), 1u);
    // The frame's reference resolves against the frame's own directory.
    EXPECT_EQ(bodies.count(kGif + "pic"), 1u) << mime.substr(0, 2000);
}

TEST(MhtmlBuild, IncludesAndMouseOvers) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto write = [&](const std::string& name, const std::string& body) {
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    };
    // The directive is in upper case here and in lower case inside head.inc; both spellings must
    // be expanded. The image is named only inside the event's script.
    write("page.html",
          "<html><body><!--#INCLUDE file=\"head.inc\" --><a href=\"x.html\" "
          "onmouseover=\"swap('over.gif')\">x</a></body></html>");
    // head.inc includes itself and then a second file.
    write("head.inc", "<p>head</p><!--#include file=\"head.inc\" --><!--#include file=\"tail.inc\" -->");
    write("tail.inc", "<p>tail</p>");
    write("over.gif", kGif + "over");
    MhtPtr mht(ClsMht::createNewCls());
    bool ok = false;
    // The source is a plain path this time, without a file: scheme.
    const std::string mime = getMht(*mht, dir.file("page.html"), ok);
    ASSERT_TRUE(ok);
    std::string root;
    auto parts = partsOf(mime, root);
    // The inner include of head.inc is replaced by nothing and expansion goes on with tail.inc, so
    // the two paragraphs end up side by side.
    EXPECT_NE(root.find("<p>head</p><p>tail</p>"), std::string::npos) << root;
    EXPECT_EQ(root.find("#include"), std::string::npos);
    bool overFound = false;
    // Searched by body, because the part's location contains the temporary directory.
    for (const auto& p : parts) overFound = overFound || p.second == kGif + "over";
    EXPECT_TRUE(overFound);
    XString log;
    mht->get_LastErrorText(log);
    // The message shows that the loop was recognised as one, not taken for a file that could not
    // be read.
    EXPECT_NE(std::string(log.getUtf8()).find("include themselves"), std::string::npos);
}
