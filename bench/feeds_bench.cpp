// RSS feeds of 1,000 and 10,000 items read item by item: ours loads one and
// reads every item's title and date through GetItem(i); python3-feedparser
// parses the same bytes and reads the same two values of every entry, in the
// same run. Both sizes show whether reading by index stays linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "PairedRun.h"
#include "core/XString.h"
#include "feeds/ClsRss.h"

namespace {

// Builds the feed as one string, with the same text for the same count. The &amp; in each title
// makes both parsers decode an entity.
std::string makeFeed(int items) {
    static const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    std::string s = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bench</title>\n";
    char date[64];
    for (int i = 0; i < items; ++i) {
        // 1 Jan 2024 was a Monday; one item a day.
        const int day = i % 28 + 1, month = i / 28 % 12;
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        snprintf(date, sizeof date, "%s, %02d %s 2024 %02d:%02d:00 +0100", days[i % 7], day, months[month], i % 24,
                 i % 60);
        s += "<item><title>Item " + std::to_string(i) + " &amp; more</title><link>http://example.org/" +
             std::to_string(i) + "</link><description>Text of item " + std::to_string(i) + "</description><pubDate>" +
             date + "</pubDate></item>\n";
    }
    return s + "</channel></rss>\n";
}

// Times the whole job, from converting the text to freeing the objects, and adds to seen for each
// date that was read. The caller resets seen between runs.
double ours(const std::string& feed, size_t& seen) {
    const auto t0 = paired::Clock::now();
    ClsRss* rss = ClsRss::createNewCls();
    XString text, title, titleTag, dateTag;
    text.setFromUtf8N(feed.data(), static_cast<int>(feed.size()));
    titleTag.setFromUtf8("title");
    dateTag.setFromUtf8("pubDate");
    rss->LoadRssString(text);
    ClsRss* channel = rss->GetChannel(0);
    // Without a channel the count is 0, so the loop is skipped and the caller notices that seen is
    // too low.
    const int n = channel ? channel->get_NumItems() : 0;
    for (int i = 0; i < n; ++i) {
        ClsRss* item = channel->GetItem(i);
        SYSTEMTIME st;
        item->GetString(titleTag, title);
        if (item->GetDate(dateTag, st)) ++seen;
        // Each GetItem result is released by the caller, so only one item object is held at a
        // time.
        item->deleteSelf();
    }
    if (channel) channel->deleteSelf();
    rss->deleteSelf();
    return paired::ms(t0, paired::Clock::now());
}

// python3 times itself from the bytes in memory.
double python(const std::string& path, long& seen) {
    // The script is in single quotes for the shell, so its Python code may use only double quotes.
    // Starting the interpreter, importing feedparser and reading the file happen before t0. It
    // prints the time first and the count second, as fscanf expects.
    const std::string cmd =
        "/usr/bin/python3 -c '"
        "import sys, time, feedparser\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "t0 = time.perf_counter()\n"
        "d = feedparser.parse(data)\n"
        "n = 0\n"
        "for e in d.entries:\n"
        "    t = e.title\n"
        "    n += e.published_parsed is not None\n"
        "print((time.perf_counter() - t0) * 1000, n)\n' " +
        path;
    double msTaken = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (fscanf(p, "%lf %ld", &msTaken, &seen) != 2) msTaken = 0;
        pclose(p);
    }
    return msTaken;
}

void BM_RssItemByIndex(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    const std::string feed = makeFeed(items);
    const std::string path = "/tmp/lvfeedbench" + std::to_string(items) + ".xml";
    std::ofstream(path, std::ios::binary) << feed;
    double o = 0, p = 0;
    size_t oursSeen = 0;
    long peerSeen = 0;
    for (auto _ : state) {
        // Reset for each pass, so the check after the loop compares the count of a single pass
        // with the number of items.
        oursSeen = 0;
        const double a = ours(feed, oursSeen);
        const double b = python(path, peerSeen);
        o += a;
        p += b;
        // The benchmark's own time is ours alone, converted to seconds. The peer's total goes to
        // paired::report.
        state.SetIterationTime(a / 1000.0);
    }
    if (oursSeen != static_cast<size_t>(items) || peerSeen != items)
        state.SkipWithError("not every item's date was read");
    paired::report(state, o, p, feed.size());
    remove(path.c_str());
}
// With linear access, 10,000 items should take about ten times as long as 1,000. If GetItem
// searched from the start each time, that part would grow about a hundredfold.
BENCHMARK(BM_RssItemByIndex)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
