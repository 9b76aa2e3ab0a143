// The MHT unpacker on documents made by python3's email package: the files
// it writes beside what munpack and ripmime extract from the same file, the
// rewritten links, unique and generated names, hostile names, direct mode
// and the service the email component reaches it through.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "HtmlTestSupport.h"
#include "core/DataBuffer.h"
#include "html/MhtmlUnpack.h"
#include "util/MhtUnpackHook.h"

using namespace lvhtmltest;

namespace {

// A multipart/related page: a cid image, an image found by its http
// Content-Location (written with a space before '=' and by its path), a
// frame, a document whose name has a space, two parts named image.gif and
// parts with hostile or missing names.
const char kMakeMht[] = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.base import MIMEBase
from email import encoders
m = MIMEMultipart('related', type='text/html')
html = ('<html><head><title>t</title></head><body>'
        '<img src="cid:img1@x"><img src="cid:img1@xy">'
        '<img SRC ="http://example.org/pics/b.gif"><img src="/pics/b.gif">'
        '<frameset><frame src="frame.html"></frameset>'
        '<a href="doc name.pdf">doc</a></body></html>')
h = MIMEText(html, 'html', 'utf-8')
h['Content-Location'] = 'http://example.org/index.html'
m.attach(h)
def part(body, ctype, name=None, cid=None, loc=None, fname=None):
    main, sub = ctype.split('/')
    p = MIMEBase(main, sub, **({'name': name} if name is not None else {}))
    p.set_payload(body)
    encoders.encode_base64(p)
    if cid: p['Content-ID'] = cid
    if loc: p['Content-Location'] = loc
    if fname is not None: p.add_header('Content-Disposition', 'inline', filename=fname)
    m.attach(p)
part(b'GIF89a-one', 'image/gif', name='image.gif', cid='<img1@x>')
part(b'GIF89a-two', 'image/gif', name='image.gif', loc='http://example.org/pics/b.gif')
part(b'<html><body>frame</body></html>', 'text/html', loc='http://example.org/frame.html')
part(b'%PDF-doc', 'application/pdf', loc='http://example.org/doc name.pdf')
part(b'up-two', 'application/octet-stream', name='../../x')
part(b'absolute', 'application/octet-stream', name='/etc/x')
part(b'dotdot', 'application/octet-stream', name='..')
part(b'ctl', 'application/octet-stream', name='a\x01b')
part(b'\x89PNG-noname', 'image/png')
sys.stdout.write(m.as_string())
)PY";

// Lists the files below dir as sorted paths relative to it, without the directories themselves.
// The prefix carries the path walked so far: html_parts/x comes from a nested call with the prefix
// "html_parts/". A directory that cannot be opened gives an empty list, so a missing output
// directory shows up as a wrong count.
std::vector<std::string> filesUnder(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Following ".." would make the recursion climb out of dir and walk the same tree again.
        if (name == "." || name == "..") continue;
        struct stat st;
        const std::string full = dir + "/" + name;
        if (stat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (const std::string& f : filesUnder(full, prefix + name + "/")) out.push_back(f);
        } else {
            out.push_back(prefix + name);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists. Binary mode keeps the bytes unchanged.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Keeps the bytes and drops the names, because different extractors may name the same part
// differently.
std::vector<std::string> contentsUnder(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& f : filesUnder(dir)) out.push_back(readFile(dir + "/" + f));
    std::sort(out.begin(), out.end());
    return out;
}

// Hands the message over with its length. The html buffer may be null when the test looks only at
// the files on disk.
bool unpackText(MhtmlUnpack& u, const std::string& mht, DataBuffer* html, lvtest::RecordingLog& log) {
    StringBuffer text;
    text.appendN(mht.data(), static_cast<unsigned>(mht.size()));
    return u.unpackMhtStrUtf8(text, html, log);
}

TEST(MhtUnpack, PartsLinksAndNamesBesideMunpackAndRipmime) {
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    const std::string mht = runPython(kMakeMht);
    ASSERT_NE(mht.find("multipart/related"), std::string::npos);
    ASSERT_TRUE(tmp.write("page.mht", mht));

    MhtmlUnpack u;
    // The page goes to out/page.html and its parts to out/html_parts. The parts directory and the
    // prefix used in links are separate settings; they get the same text here, so that the links
    // checked below lead to the written files.
    u.m_unpackDir.appendUtf8(tmp.file("out").c_str());
    u.m_partsDir.appendUtf8("html_parts");
    u.m_partsUrlDir.appendUtf8("html_parts");
    u.m_htmlFilename.appendUtf8("page.html");
    lvtest::RecordingLog log;
    XString path;
    path.appendUtf8(tmp.file("page.mht").c_str());
    EXPECT_TRUE(u.unpackMhtUtf8(path, log)) << log.all();

    const std::vector<std::string> parts = filesUnder(tmp.file("out/html_parts"));
    // Unique and generated names; hostile names stay one component inside.
    for (const char* expected : {"image.gif", "image_1.gif", "frame.html", "doc name.pdf", "x"})
        EXPECT_NE(std::find(parts.begin(), parts.end(), expected), parts.end()) << expected << "\n" << log.all();
    int generated = 0;
    for (const std::string& f : parts) {
        // The listing is recursive, so a slash would mean that a part's name had created a
        // subdirectory.
        EXPECT_EQ(f.find('/'), std::string::npos) << f;
        if (f.rfind("lvContent_", 0) == 0) ++generated;
    }
    EXPECT_EQ(generated, 3);  // "..", the control character, no name at all
    // Nine parts are attached besides the page. Two of them, "../../x" and "/etc/x", end in the
    // same x; if one overwrote the other, the count would drop to eight.
    EXPECT_EQ(parts.size(), 9u) << log.all();
    // The nine parts, page.html and the source page.mht make eleven. The count has to come before
    // the tools run, since they write into the same temporary directory.
    EXPECT_EQ(filesUnder(tmp.path()).size(), 11u);  // nothing outside out/ but the source

    // The part bytes equal what the independent extractors write.
    runTool("mkdir -p " + tmp.file("mp") + " " + tmp.file("rm"));
    // munpack writes into the current directory, hence the cd. With -t it writes the text parts
    // too, which frame.html needs to find its match.
    runTool("cd " + tmp.file("mp") + " && munpack -q -t ../page.mht >/dev/null 2>&1");
    runTool("ripmime -i " + tmp.file("page.mht") + " -d " + tmp.file("rm") + " >/dev/null 2>&1");
    std::vector<std::string> ours = contentsUnder(tmp.file("out/html_parts"));
    // The comparison goes one way: each file of ours must have an equal among theirs, while extra
    // files of the tools are accepted.
    for (const char* dir : {"mp", "rm"}) {
        std::vector<std::string> theirs;
        for (const std::string& c : contentsUnder(tmp.file(dir)))
            if (c.find("cid:img1@x") == std::string::npos) theirs.push_back(c);  // the page itself
        for (const std::string& c : ours)
            EXPECT_NE(std::find(theirs.begin(), theirs.end(), c), theirs.end()) << dir << ": " << c;
    }

    // Links point at the written files; a near miss of the cid stays.
    const std::string html = readFile(tmp.file("out/page.html"));
    // The last entry begins with the whole of the real id img1@x, so a plain text replacement of
    // "cid:img1@x" would damage it.
    for (const char* link : {"src=\"html_parts/image.gif\"", "src=\"html_parts/image_1.gif\"",
                             "src=\"html_parts/frame.html\"", "href=\"html_parts/doc name.pdf\"", "cid:img1@xy"})
        EXPECT_NE(html.find(link), std::string::npos) << link << "\n" << html;
    // Both spellings in the page, the full http address and the bare path, contain this text, so
    // one search shows that both were rewritten.
    EXPECT_EQ(html.find("/pics/b.gif"), std::string::npos) << html;
}

TEST(MhtUnpack, DirectModeAndHeaderRemoval) {
    TempDir tmp;
    const std::string page =
        "<html><head><title>x</title></head><body class=\"c\">Body <img src=\"img/a.gif\"></body></html>";
    // The locations cover a path with query and fragment, one that climbs with "..", one with a
    // scheme, and one with a blank segment and a ".." in the middle.
    const std::string mht =
        "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/html\r\n\r\n" +
        page +
        "\r\n"
        "--B\r\nContent-Type: image/gif\r\nContent-Location: /img/a.gif?x=1#y\r\n\r\nGIF-A\r\n"
        "--B\r\nContent-Type: image/gif\r\nContent-Location: ../../../escape.gif\r\n\r\nGIF-E\r\n"
        "--B\r\nContent-Type: image/gif\r\nContent-Location: file:/etc/passwd\r\n\r\nGIF-F\r\n"
        "--B\r\nContent-Type: image/gif\r\nContent-Location: // /img/../b.gif\r\n\r\nGIF-B\r\n"
        "--B--\r\n";
    MhtmlUnpack direct;
    // Without rewriting, the page is written byte for byte and the parts are placed by their
    // Content-Location, so that its relative links still fit.
    direct.m_rewriteHtml = false;
    direct.m_unpackDir.appendUtf8(tmp.file("d").c_str());
    direct.m_htmlFilename.appendUtf8("p.html");
    lvtest::RecordingLog log;
    // One location, file:/etc/passwd, has a scheme. The call reports failure for it, yet the other
    // parts and the page are on disk, as the reads below show.
    EXPECT_FALSE(unpackText(direct, mht, nullptr, log));
    EXPECT_TRUE(log.hasError("Cannot unpack in this mode when Content-Location contains URLs."));
    // "/img/a.gif?x=1#y" loses its leading slash, its query and its fragment.
    EXPECT_EQ(readFile(tmp.file("d/img/a.gif")), "GIF-A");
    // The three ".." segments are dropped, so the file lands in d itself instead of three levels
    // above.
    EXPECT_EQ(readFile(tmp.file("d/escape.gif")), "GIF-E");
    // A blank segment is dropped: " /img/b.gif" would count as absolute.
    EXPECT_EQ(readFile(tmp.file("d/img/b.gif")), "GIF-B");
    EXPECT_EQ(readFile(tmp.file("d/p.html")), page);

    MhtmlUnpack bodyOnly;
    // With no HTML file written, the page comes back through the buffer, and everything outside
    // the body element's content, the body tag included, is gone.
    bodyOnly.m_keepHtmlHeader = false;
    bodyOnly.m_writeHtmlFile = false;
    bodyOnly.m_unpackDir.appendUtf8(tmp.file("b").c_str());
    DataBuffer out;
    lvtest::RecordingLog log2;
    unpackText(bodyOnly, mht, &out, log2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()),
              "Body <img src=\"img/a.gif\">");
}

TEST(MhtUnpack, BareHtmlEmptyTextAndTheService) {
    TempDir tmp;
    MhtmlUnpack u;
    u.m_unpackDir.appendUtf8(tmp.path().c_str());
    u.m_htmlFilename.appendUtf8("only.html");
    lvtest::RecordingLog log;
    // A message that is not multipart is taken as the page itself.
    EXPECT_TRUE(unpackText(u, "Content-Type: text/html\r\n\r\n<p>hi</p>", nullptr, log)) << log.all();
    EXPECT_NE(readFile(tmp.file("only.html")).find("<p>hi</p>"), std::string::npos);
    // Counted before the service below writes svc.html and its part into the same directory.
    EXPECT_EQ(filesUnder(tmp.path()).size(), 1u);

    lvtest::RecordingLog empty;
    // The same unpacker is used again after a success, and empty text must still fail with its own
    // error.
    EXPECT_FALSE(unpackText(u, "", nullptr, empty));
    EXPECT_TRUE(empty.hasError("MHT is empty."));

    // The email component's way in.
    MhtUnpackSettings s;
    s.unpackDir.appendUtf8(tmp.path().c_str());
    s.htmlFilename.appendUtf8("svc.html");
    s.partsDir.appendUtf8("parts");
    s.partsUrlDir.appendUtf8("parts");
    StringBuffer mime(
        "Content-Type: multipart/related; boundary=\"Q\"\r\n\r\n--Q\r\nContent-Type: text/html\r\n\r\n"
        "<img src=\"cid:a1\">\r\n--Q\r\nContent-Type: image/png\r\nContent-ID: <a1>\r\n\r\nPNG\r\n--Q--\r\n");
    lvtest::RecordingLog svc;
    EXPECT_TRUE(MhtUnpackHook::unpack(s, mime, nullptr, svc)) << svc.all();
    // The service empties the caller's buffer, so a caller that still needs the message has to
    // keep its own copy.
    EXPECT_EQ(mime.getSize(), 0u);
    const std::string html = readFile(tmp.file("svc.html"));
    // The image has a Content-ID but no name, so its file name is generated and has to be read
    // from the link.
    const size_t at = html.find("src=\"parts/lvContent_");
    ASSERT_NE(at, std::string::npos) << html;
    // The 5 skips src=" and the length runs up to the closing quote. With at = 10 and the quote at
    // 40, the name starts at 15 and is 40 - 10 - 5 = 25 long. It includes "parts/", so it also
    // serves as the path below the temporary directory.
    const std::string name = html.substr(at + 5, html.find('"', at + 5) - at - 5);
    EXPECT_EQ(readFile(tmp.file(name)), "PNG") << name;
}

}  // namespace
