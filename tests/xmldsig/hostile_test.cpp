// Hostile inputs: entity bombs, deep nesting, external identifiers that
// would make a careless reader fetch, each a logged failure (or a read
// that fetches nothing) in bounded time and memory.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../net/NetPeer.h"
#include "XmlDsigTestUtil.h"
#include "xmldsig/XmlSigLocate.h"

using xmldsigtest::canon;

TEST(XmlCanonHostile, EntityBombsHitTheCaps) {
    // Ten levels of ten references: a billion copies of "lol".
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
    // Each pass defines one entity as ten references to the one before: l1 expands to 30
    // characters, l2 to 300 and l9 to 3,000,000,000.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    // The same bomb is tried as element content and as an attribute value, since a cap that held
    // in only one of these places would leave the other unbounded.
    const std::string inText = laughs + "<r>&l9;</r>";
    const std::string inAttr = laughs + "<r a=\"&l9;\"/>";

    // One 64 KB entity referenced 65,536 times: 4 GB.
    std::string wide = "<!DOCTYPE r [<!ENTITY e \"" + std::string(65536, 'x') + "\">]><r>";
    // Nothing is nested here, so a depth limit alone would not stop this document; the total size
    // has to be counted across references.
    for (int i = 0; i < 65536; ++i) wide += "&e;";
    wide += "</r>";

    // The same with markup in the innermost entity, expanded as content.
    std::string markup = inText;
    // The five characters replaced are lol with its two quotes, found first in the definition of
    // l0. The levels above it stay as they were.
    markup.replace(markup.find("\"lol\""), 5, "\"<a/>\"");

    for (const std::string* doc : std::initializer_list<const std::string*>{&inText, &inAttr, &wide, &markup}) {
        lvtest::RecordingLog log;
        const auto start = std::chrono::steady_clock::now();
        auto r = canon(*doc, XML_CANON_EXCL_C14N, false, nullptr, nullptr, &log);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(log.hasError("Entity expansion exceeds the size limit.")) << log.all().substr(0, 2000);
        // Output written before the failure is bounded too. The 1024 bytes leave room for what
        // stands around the expanded text.
        EXPECT_LE(r.out.size(), (size_t)XmlCanon::kMaxEntityExpansion + 1024);
        // Generous: the cap bounds the work to some megabytes even on a
        // loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

TEST(XmlCanonHostile, EntityRecursionAndDepth) {
    // The first two rows are cycles, one through two entities and one in an attribute. The third
    // recurses through an element and is reported as depth instead. The next two break the rules
    // on markup in entities: a '<' reaching an attribute value, and an element opened in an entity
    // but not closed there. A parameter entity does not answer a general reference, and neither 0
    // nor the surrogate D800 is an XML character.
    const struct {
        const char* doc;
        const char* error;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>", "Recursive entity reference."},
        {"<!DOCTYPE r [<!ENTITY a \"x&a;\">]><r v=\"&a;\"/>", "Recursive entity reference."},
        {"<!DOCTYPE r [<!ENTITY a \"<b>&a;</b>\">]><r>&a;</r>", "nested too deeply"},
        {"<!DOCTYPE r [<!ENTITY a \"<b/>\">]><r a=\"&a;\"/>", "holds a '<'"},
        {"<!DOCTYPE r [<!ENTITY a \"<b>\">]><r>&a;</r>", "Mismatched end tag"},
        {"<!DOCTYPE r [<!ENTITY % p \"x\">]><r>&p;</r>", "No entity definition found"},
        {"<r>&#0;</r>", "Invalid character reference."},
        {"<r a=\"&#xD800;\"/>", "Invalid character reference."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        lvtest::RecordingLog log;
        EXPECT_FALSE(canon(c.doc, XML_CANON_C14N, false, nullptr, nullptr, &log).ok);
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
    }
    // Seventeen levels of one reference each pass the size cap but not the
    // depth cap.
    std::string chain = "<!DOCTYPE r [<!ENTITY e0 \"x\">";
    // The loop follows kMaxEntityDepth, but the names e16 and e15 below are written for a limit of
    // 16. Expanding e16 opens e16 down to e0, 17 levels, and fails; e15 opens 16 and passes. If
    // the limit changes, both names must change with it.
    for (unsigned i = 1; i <= XmlCanon::kMaxEntityDepth; ++i)
        chain += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    lvtest::RecordingLog log;
    EXPECT_FALSE(canon(chain + "]><r>&e16;</r>", XML_CANON_C14N, false, nullptr, nullptr, &log).ok);
    EXPECT_TRUE(log.hasError("nested too deeply"));
    EXPECT_TRUE(canon(chain + "]><r>&e15;</r>", XML_CANON_C14N, false).ok);
}

TEST(XmlCanonHostile, DeepNestingFails) {
    std::string deep;
    // The tags balance, so the document is well formed and depth is the only ground for refusing
    // it.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    lvtest::RecordingLog log;
    EXPECT_FALSE(canon(deep, XML_CANON_C14N, false, nullptr, nullptr, &log).ok);
    EXPECT_TRUE(log.hasError("nested too deeply"));
}

TEST(XmlCanonHostile, InvalidUtf8AndTruncationFail) {
    const std::string doc = "<r xmlns=\"urn:d\" a=\"1\"><!--c--><b>x&amp;y</b><![CDATA[z]]></r>";
    // Tries each proper prefix, from the single '<' up to the text without its last '>'. The
    // document mixes a namespace, an attribute, a comment, a reference and CDATA, so cuts fall
    // inside each of them.
    for (size_t n = 1; n < doc.size(); ++n) {
        lvtest::RecordingLog log;
        EXPECT_FALSE(canon(doc.substr(0, n), XML_CANON_C14N, true, nullptr, nullptr, &log).ok) << "cut at " << n;
    }
    // FF cannot occur in UTF-8, C3 needs a continuation byte but meets '(', and E2 82 is a
    // three-byte sequence without its third byte. They stand in content, an attribute value and a
    // tag name.
    for (const char* bad : {"<r>\xFF</r>", "<r a=\"\xC3(\"/>", "<r\xE2\x82>x</r>"}) {
        lvtest::RecordingLog log;
        EXPECT_FALSE(canon(bad, XML_CANON_EXCL_C14N, false, nullptr, nullptr, &log).ok);
        EXPECT_TRUE(log.hasError("Invalid UTF-8"));
    }
}

namespace {

// python3's http.server on a loopback port that logs every request path.
class LoggingHttpServer {
public:
    explicit LoggingHttpServer(const TempDir& dir) : m_dir(dir) {
        // Port 0 lets the system pick a free port. The script writes the number to a temporary
        // file and renames it, so a waiting reader cannot see it half written. The path is logged,
        // line buffered, before the response goes out, so a client that has its answer will find
        // its request in the log.
        dir.write("srv.py",
                  "import http.server, os, sys\n"
                  "log = open(sys.argv[1], 'a', buffering=1)\n"
                  "class H(http.server.BaseHTTPRequestHandler):\n"
                  "    def do_GET(self):\n"
                  "        log.write(self.path + '\\n')\n"
                  "        self.send_response(200)\n"
                  "        self.send_header('Content-Length', '1')\n"
                  "        self.end_headers()\n"
                  "        self.wfile.write(b'x')\n"
                  "    def log_message(self, *a):\n"
                  "        pass\n"
                  "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                  "open(sys.argv[2] + '.tmp', 'w').write(str(s.server_address[1]))\n"
                  "os.rename(sys.argv[2] + '.tmp', sys.argv[2])\n"
                  "s.serve_forever()\n");
        // With exec, python takes the place of the shell, so the background process is the server
        // itself.
        m_server = std::make_unique<BackgroundProcess>("exec /usr/bin/python3 '" + dir.file("srv.py") + "' '" +
                                                       dir.file("requests.log") + "' '" + dir.file("port") + "'");
        // The port file appears only once the socket is bound. An empty port tells the test that
        // the server did not start.
        m_port = waitForFile(dir, "port", 30000);
    }
    const std::string& port() const { return m_port; }
    std::string requests() const { return m_dir.read("requests.log"); }

private:
    // Only a reference is kept, so the TempDir must outlive the server; the test declares it first
    // for that reason.
    const TempDir& m_dir;
    std::unique_ptr<BackgroundProcess> m_server;
    std::string m_port;
};

}  // namespace

TEST(XmlCanonHostile, ExternalIdentifiersAreNeverFetched) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    LoggingHttpServer server(dir);
    ASSERT_FALSE(server.port().empty());
    const std::string base = "http://127.0.0.1:" + server.port();

    // The external entity is used in content, where its text would be needed. It counts as
    // undefined, so the document fails.
    const std::string external = "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + base + "/entity\">]><r>&ext;</r>";
    lvtest::RecordingLog log;
    EXPECT_FALSE(canon(external, XML_CANON_C14N, false, nullptr, nullptr, &log).ok);
    EXPECT_TRUE(log.hasError("No entity definition found"));

    // Here the external DTD and the parameter entity are passed over and the document still
    // succeeds. Canonical form writes the empty element as a start and end tag.
    const std::string subset =
        "<!DOCTYPE r PUBLIC \"-//x\" \"" + base + "/dtd\" [<!ENTITY % p SYSTEM \"" + base + "/pe\"> %p;]><r a=\"1\"/>";
    auto r = canon(subset, XML_CANON_C14N, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ("<r a=\"1\"></r>", r.out);
    XmlSigLocate locate;
    lvtest::RecordingLog log2;
    StringBuffer text(subset.c_str());
    _lvXmlDtd dtd;
    // No element has this Id. The call puts the locator's own reading of the DTD under the same
    // no-fetch check.
    EXPECT_FALSE(locate.FindXmlSigById("x", text, dtd, log2));

    // The server answers and logs what it is asked; it was asked nothing.
    EXPECT_EQ("x", toolOutput("/usr/bin/python3 -c \"import urllib.request,sys; "
                              "sys.stdout.write(urllib.request.urlopen('" +
                              base + "/probe').read().decode())\""));
    // The probe shows that the server was alive and logging; the exact match shows that no earlier
    // step reached it.
    EXPECT_EQ("/probe\n", server.requests());
}
