// A 10 MB HTML corpus (well-formed and sloppy markup: unclosed paragraphs
// and cells, misnested inline tags, entities, comments, scripts) parsed
// into a tree beside libxml2's HTML parser (python3-lxml's lxml.html) in
// the same run, each timing its own parse from bytes in memory; then
// HTML to text beside `w3m -dump -cols 80`, both run as processes by
// hyperfine. "html_bench text FILE" converts one file, for hyperfine.
// Prints the times and the ratios ours / peer (below 1: faster).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/support/ToolRunner.h"
#include "Hyperfine.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "html/ClsHtmlToText.h"
#include "html/ClsHtmlToXml.h"

namespace {

std::string makeCorpus(size_t size) {
    std::string s = "<!DOCTYPE html><html><head><title>Corpus</title><style>p{margin:0}</style></head><body>\n";
    for (int i = 0; s.size() < size; ++i) {
        const std::string n = std::to_string(i);
        s += "<div class=\"post\" id=\"p" + n + "\"><h2>Entry " + n + " &amp; caf&eacute; &#8212; notes</h2>\n";
        s += "<p>First paragraph of entry " + n + " with <b>bold <i>and italic</b> text</i>, a <a href=\"/page/" + n +
             "?a=1&b=2\">link</a> and an unclosed paragraph\n<p>Second paragraph&nbsp;with &lt;escaped&gt; "
             "markup, &quot;quotes&quot; and &#x263A; a smile.<br>After a break.\n";
        s += "<ul><li>one<li>two <em>stressed</em><li>three</ul>\n";
        s += "<table border=1><tr><th>Key<th>Value<tr><td>size<td>" + n + "<tr><td>name<td>item-" + n + "</table>\n";
        s += "<!-- comment " + n + " --><script>var x" + n + " = 1 < 2 && 3 > 2;</script>\n";
        s += "<pre>  preformatted\n    block " + n + "</pre><hr></div>\n";
    }
    return s + "</body></html>\n";
}

double oursParse(const std::string& html, size_t& xmlBytes) {
    ClsHtmlToXml* h = ClsHtmlToXml::createNewCls();
    if (!h) return 0;
    XString in, out;
    in.setFromUtf8N(html.data(), static_cast<int>(html.size()));
    const auto t0 = paired::Clock::now();
    h->put_Html(in);
    const bool ok = h->ToXml(out);
    const double t = paired::ms(t0, paired::Clock::now());
    xmlBytes = ok ? static_cast<size_t>(out.getSizeUtf8()) : 0;
    h->decRefCount();
    return t;
}

// python3 times lxml.html's parse of the bytes already read.
double lxmlParse(const std::string& path, long& elements) {
    const std::string cmd =
        "/usr/bin/python3 -c '"
        "import sys, time, lxml.html\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "t0 = time.perf_counter()\n"
        "doc = lxml.html.document_fromstring(data)\n"
        "t = (time.perf_counter() - t0) * 1000\n"
        "print(t, sum(1 for _ in doc.iter()))\n' " +
        path;
    double taken = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (fscanf(p, "%lf %ld", &taken, &elements) != 2) taken = 0;
        pclose(p);
    }
    return taken;
}

int textOnce(const char* path) {
    ClsHtmlToText* t = ClsHtmlToText::createNewCls();
    if (!t) return 1;
    XString file, charset, html, text;
    file.appendUtf8(path);
    charset.appendUtf8("utf-8");
    t->put_RightMargin(80);
    const bool ok = t->ReadFileToString(file, charset, html) && t->ToText(html, text) && text.getSizeUtf8() > 0;
    if (ok) std::fwrite(text.getUtf8(), 1, static_cast<size_t>(text.getSizeUtf8()), stdout);
    t->decRefCount();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "text") return textOnce(argv[2]);
    TempDir dir;
    const std::string corpus = makeCorpus(10u << 20);
    const std::string path = dir.file("corpus.html");
    std::ofstream(path, std::ios::binary) << corpus;

    const int rounds = 5;
    double ours = 0, peer = 0;
    size_t xmlBytes = 0;
    long elements = 0;
    for (int i = 0; i < rounds; ++i) {
        ours += oursParse(corpus, xmlBytes);
        peer += lxmlParse(path, elements);
    }
    if (xmlBytes == 0 || elements == 0) {
        std::fprintf(stderr, "a parse failed (ours %zu XML bytes, lxml %ld elements)\n", xmlBytes, elements);
        return 1;
    }
    std::printf("parse %zu bytes: ours %.1f ms  lxml.html %.1f ms  ratio %.2f\n", corpus.size(), ours / rounds,
                peer / rounds, ours / peer);

    // A tenth of the corpus: w3m lays out a whole page at once.
    const std::string small = dir.file("small.html");
    std::ofstream(small, std::ios::binary) << makeCorpus(1u << 20);
    const std::string cmd = "hyperfine -N -w 2 -r 10 --export-json " + dir.file("r.json") + " '" + argv[0] + " text " +
                            small + "' 'w3m -dump -cols 80 -T text/html " + small + "'";
    if (std::system((cmd + " > /dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "hyperfine failed: %s\n", cmd.c_str());
        return 1;
    }
    const std::string json = dir.read("r.json");
    const double oursText = hyperfine::mean(json, 0), w3m = hyperfine::mean(json, 1);
    std::printf("to text, 1 MB: ours %.1f ms  w3m -dump %.1f ms  ratio %.2f\n", oursText * 1e3, w3m * 1e3,
                w3m > 0 ? oursText / w3m : 0);
    return 0;
}
