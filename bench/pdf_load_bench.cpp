// Loading PDF documents beside the tools of the field, timed back to back
// in each iteration so the ratios are paired: a 100 MB, 100,000-object file
// loaded with every page walked (qpdf --check), an AES-256 document opened
// with its password (qpdf), and the text of a 1,000-page document
// (pdftotext).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PairedRun.h"
#include "core/XString.h"
#include "pdf/ClsPdf.h"
#include "util/ClsStringArray.h"

namespace {

// pages pages, each of a page object, its content stream of about
// streamBytes, and two small objects it names: four objects a page.
std::string makeDocument(int pages, size_t streamBytes) {
    std::string doc = "%PDF-1.7\n";
    // offsets[k] is the byte position of object k + 1. add numbers objects by the order of its
    // calls, so the references written into the bodies hold only while that order is kept.
    std::vector<size_t> offsets;
    auto add = [&](const std::string& body) {
        offsets.push_back(doc.size());
        doc += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<</Type/Catalog/Pages 2 0 R>>");
    std::string kids;
    // Objects 1 to 3 are the catalog, the page tree and the font, so page i is object 4 + 4 * i:
    // pages 0, 1 and 2 are objects 4, 8 and 12. The loop below must add exactly four objects a
    // page to match.
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 4 * i) + " 0 R ";
    add("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages) + ">>");
    add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>");
    paired::Rng rng;
    for (int i = 0; i < pages; ++i) {
        const int n = 4 + 4 * i;
        add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " + std::to_string(n + 1) +
            " 0 R/Resources<</Font<</F1 3 0 R>>>>/Lv1 " + std::to_string(n + 2) + " 0 R/Lv2 " + std::to_string(n + 3) +
            " 0 R>>");
        std::string content = "BT /F1 10 Tf 12 TL 72 740 Td\n";
        // A line takes 33 to 63 bytes (six words of 3 to 8 letters, each with a space, plus 9
        // bytes of syntax), so stopping 60 bytes early lands close to the target. For 3990 the
        // finished stream has 3,932 to 3,994 bytes.
        while (content.size() + 60 < streamBytes) {
            std::string line = "(";
            for (int w = 0; w < 6; ++w) {
                // The random length is drawn once, in the loop's initializer; the letters are
                // drawn in the body.
                for (int c = 3 + int(rng.next() % 6); c > 0; --c) line += char('a' + rng.next() % 26);
                line += ' ';
            }
            content += line + ") Tj T*\n";
        }
        content += "ET";
        // Length counts the content alone; the line break before endstream is not part of the
        // stream data.
        add("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
        add("<</Page " + std::to_string(i) + ">>");
        add("[" + std::to_string(i) + " (x)]");
    }
    // Taken before the table is appended, because startxref must give the offset at which the word
    // xref begins.
    const size_t xref = doc.size();
    // The count is one more than the objects added, since entry 0 is the head of the free list.
    doc += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // A table entry must be exactly 20 bytes, here 10 digits, a space, 5 digits, a space, n, a
        // space and a line feed, so that a reader can find an entry by its number.
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        doc += line;
    }
    doc += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return doc;
}

// Owns a temporary directory with the three input documents and removes it when destroyed. ok
// tells whether qpdf managed to write the encrypted copy.
struct Files {
    std::string dir, big, encrypted, book;
    bool ok = false;
    Files() {
        char tmpl[] = "/tmp/lv_pdf_load_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        big = dir + "/big.pdf";
        encrypted = dir + "/r6.pdf";
        book = dir + "/book.pdf";
        // 25,000 pages of four objects and the three shared ones give 100,003 objects.
        std::ofstream(big, std::ios::binary) << makeDocument(25000, 3990);
        std::ofstream(book, std::ios::binary) << makeDocument(1000, 2500);
        // Encrypts the finished book with user password "user", owner password "owner" and a
        // 256-bit key. The stream that wrote the book has been closed by the end of the statement
        // above, so qpdf reads a complete file.
        ok = std::system(("qpdf --encrypt user owner 256 -- " + book + " " + encrypted).c_str()) == 0;
    }
    ~Files() { std::system(("rm -rf " + dir).c_str()); }
};

// Built at the first call and kept until the program exits. The benchmarks call it ahead of their
// loops, which keeps the making of the files out of the timings.
const Files& files() {
    static Files f;
    return f;
}

// Opens the file with a new ClsPdf each time and drops the reference before returning, so that
// work is within the caller's timing too. pages is 0 after a failed load, which no caller's
// expected count matches.
bool loadAndWalk(const std::string& path, const char* password, int& pages) {
    ClsPdf* pdf = ClsPdf::createNewCls();
    XString p, pw;
    p.appendUtf8(path.c_str());
    pw.appendUtf8(password);
    // The password has to be in place before LoadFile, which needs it to open an encrypted
    // document.
    pdf->put_LoadUserPassword(pw);
    const bool ok = pdf->LoadFile(p);
    pages = ok ? pdf->get_NumPages() : 0;
    pdf->decRefCount();
    return ok;
}

// The peer command, given the file: qpdf's "--check" (every object read)
// or "--show-npages" (the cross-reference data and the page tree, as our
// load and walk), or a pikepdf open that counts the pages.
void BM_Load100MB(benchmark::State& state, const char* peerCommand) {
    const Files& f = files();
    double ours = 0, peer = 0;
    bool valid = f.ok;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        int pages = 0;
        // valid stands last so that the load still runs after an earlier failure, and one failure
        // keeps it false for the rest of the run.
        valid = loadAndWalk(f.big, "", pages) && pages == 25000 && valid;
        auto t1 = paired::Clock::now();
        // The peer's time covers the shell and the start of its process as well as its work on the
        // file. Only an exit status of 0 counts as success.
        valid = std::system((std::string(peerCommand) + " '" + f.big + "' >/dev/null 2>&1").c_str()) == 0 && valid;
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    if (!valid) state.SkipWithError("a load failed");
    paired::report(state, ours, peer, 100u * 1000 * 1000);
}
BENCHMARK_CAPTURE(BM_Load100MB, qpdf_check, "qpdf --check")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load100MB, qpdf_npages, "qpdf --show-npages")->Unit(benchmark::kMillisecond)->Iterations(3);
// The path is appended as sys.argv[1]. A wrong page count trips the assert, and python3 then exits
// with a non-zero status, which marks the run as failed.
BENCHMARK_CAPTURE(BM_Load100MB, pikepdf_open,
                  "/usr/bin/python3 -c \"import pikepdf, sys; assert len(pikepdf.open(sys.argv[1]).pages) == 25000\"")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_OpenAes256_vs_qpdf(benchmark::State& state) {
    const Files& f = files();
    double ours = 0, peer = 0;
    bool valid = f.ok;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        int pages = 0;
        // The user password must open the file and all 1,000 pages must be counted, so a load that
        // yields a different page tree fails the row.
        valid = loadAndWalk(f.encrypted, "user", pages) && pages == 1000 && valid;
        auto t1 = paired::Clock::now();
        valid =
            std::system(("qpdf --password=user --show-npages '" + f.encrypted + "' >/dev/null 2>&1").c_str()) == 0 &&
            valid;
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    if (!valid) state.SkipWithError("an open failed");
    paired::report(state, ours, peer, 0);
}
BENCHMARK(BM_OpenAes256_vs_qpdf)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each iteration loads the book and extracts its pages one by one, against a single pdftotext run
// over the whole file with its output discarded.
void BM_Text1000Pages_vs_pdftotext(benchmark::State& state) {
    const Files& f = files();
    double ours = 0, peer = 0;
    bool valid = f.ok;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        ClsPdf* pdf = ClsPdf::createNewCls();
        XString p;
        p.appendUtf8(f.book.c_str());
        valid = pdf->LoadFile(p) && valid;
        // Pages are numbered from 1. Having valid in the condition ends the extraction at the
        // first page that fails.
        for (int page = 1; valid && page <= 1000; ++page) {
            ClsStringArray* sa = ClsStringArray::createNewCls();
            // A page that yields no strings counts as a failure, since every page of the book was
            // written with text. The array is new for each page, so strings of an earlier page
            // can't satisfy the check.
            valid = pdf->ExtractPageTextSa(page, *sa) && sa->get_Count() > 0;
            sa->decRefCount();
        }
        pdf->decRefCount();
        auto t1 = paired::Clock::now();
        valid = std::system(("pdftotext '" + f.book + "' /dev/null 2>/dev/null").c_str()) == 0 && valid;
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    if (!valid) state.SkipWithError("an extraction failed");
    paired::report(state, ours, peer, 0);
}
BENCHMARK(BM_Text1000Pages_vs_pdftotext)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
