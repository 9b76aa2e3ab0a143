// The RSS component's editing members, and a document built with the
// setters alone, checked by xmllint and read back by python3-feedparser.
#include <string>

#include "FeedTestSupport.h"

using namespace feedtest;

namespace {

// The result flag is dropped, so a missing element and an empty one both read as "".
std::string get(ClsRss* rss, const std::string& tag) {
    X t(tag), out;
    rss->GetString(t, out);
    return out.str();
}

void set(ClsRss* rss, const std::string& tag, const std::string& value) {
    X t(tag), v(value);
    rss->SetString(t, v);
}

}  // namespace

TEST(Rss, NewDocumentAndChildrenShareOneTree) {
    Rss rss;
    rss->NewRss();
    // The declaration must stand at position 0. The rss tag is searched without its closing
    // bracket, so further attributes may follow the version.
    const std::string fresh = xmlOf(rss.p);
    EXPECT_EQ(fresh.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u) << fresh;
    EXPECT_NE(fresh.find("<rss version=\"2.0\""), std::string::npos) << fresh;
    EXPECT_EQ(rss->get_NumChannels(), 0);

    Held<ClsRss> channel(rss->AddNewChannel());
    ASSERT_TRUE(channel);
    set(channel.p, "title", "Fish & Chips");
    // The title was set through the channel but is looked for through the root: both work on one
    // tree. It is escaped in the written text and comes back unescaped from the getter.
    EXPECT_NE(xmlOf(rss.p).find("<channel>"), std::string::npos);
    EXPECT_NE(xmlOf(rss.p).find("<title>Fish &amp; Chips</title>"), std::string::npos) << xmlOf(rss.p);
    EXPECT_EQ(get(rss.p, "channel|title"), "Fish & Chips");
    // A child writes its own subtree, without a declaration.
    const std::string subtree = xmlOf(channel.p);
    // The two positions are equal only when nothing but line ends comes before the channel tag,
    // which rules out a declaration.
    EXPECT_EQ(subtree.find_first_not_of("\r\n"), subtree.find("<channel>")) << subtree;
    // The first match is rewritten, not a second appended.
    set(channel.p, "title", "Plain");
    X title("title"), path("channel|item");
    EXPECT_EQ(channel->GetCount(title), 1);

    { Held<ClsRss> a(channel->AddNewItem()), b(channel->AddNewItem()); }
    // Both item wrappers are out of scope by now, yet the items count: the tree keeps them.
    EXPECT_EQ(rss->GetCount(path), 2);
    // With two items, index 5 is past the end and -1 before the start; both give no object, as
    // does the missing image.
    Held<ClsRss> missing(channel->GetItem(5));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(Held<ClsRss>(channel->GetItem(-1)));
    EXPECT_FALSE(Held<ClsRss>(channel->GetImage()));
    X item("item");
    // One call removes every item with the tag, not just the first.
    channel->Remove(item);
    EXPECT_EQ(channel->get_NumItems(), 0);
}

// Items read in turn, backwards and across edits of the channel are the
// ones a count from the first child gives.
TEST(Rss, ItemsByIndexFollowEdits) {
    // A category follows each item, so an item's index is not its place among the children: after
    // the title, item 3 is child 7, counting from 0.
    std::string text = "<rss version=\"2.0\"><channel><title>T</title>";
    for (int i = 0; i < 6; ++i) text += "<item><title>" + std::to_string(i) + "</title></item><category>c</category>";
    X feed(text + "</channel></rss>");
    Rss rss;
    ASSERT_TRUE(rss->LoadRssString(feed));
    Held<ClsRss> channel(rss->GetChannel(0));
    ASSERT_TRUE(channel);
    // Each call asks the channel for the item anew, so whatever position the channel may remember
    // is put to the test.
    auto titleOf = [&](int i) {
        Held<ClsRss> item(channel->GetItem(i));
        return item ? get(item.p, "title") : std::string("none");
    };
    for (int i = 0; i < 6; ++i) EXPECT_EQ(titleOf(i), std::to_string(i));
    EXPECT_EQ(titleOf(6), "none");
    // Going back to 2 after running off the end, then ahead to 4, must not depend on the reads
    // before.
    EXPECT_EQ(titleOf(2), "2");
    EXPECT_EQ(titleOf(4), "4");
    {
        Held<ClsRss> added(channel->AddNewItem());
        set(added.p, "title", "6");
    }
    // The new item comes after the last category, so the earlier indexes stay and it takes index
    // 6.
    EXPECT_EQ(titleOf(5), "5");
    EXPECT_EQ(titleOf(6), "6");
    X item("item");
    // All seven items go while the categories stay. An item added after that must start again at
    // index 0.
    channel->Remove(item);
    EXPECT_EQ(titleOf(3), "none");
    {
        Held<ClsRss> added(channel->AddNewItem());
        set(added.p, "title", "new");
    }
    EXPECT_EQ(titleOf(0), "new");
    EXPECT_EQ(titleOf(1), "none");
}

TEST(Rss, IndexedAccessAppendsOnlyAtTheNextIndex) {
    Rss rss;
    rss->NewRss();
    Held<ClsRss> channel(rss->AddNewChannel());
    Held<ClsRss> item(channel->AddNewItem());
    X cat("category"), a("one"), b("two"), out;
    // An index equal to the count appends, so 0 works on an item without categories. With one
    // present, 2 would leave a gap and is refused, as is -1; the count shows that neither added
    // anything.
    EXPECT_TRUE(item->MSetString(cat, 0, a));
    EXPECT_FALSE(item->MSetString(cat, 2, b));
    EXPECT_FALSE(item->MSetString(cat, -1, b));
    EXPECT_EQ(item->GetCount(cat), 1);
    EXPECT_TRUE(item->MSetString(cat, 1, b));
    EXPECT_TRUE(item->MGetString(cat, 1, out));
    EXPECT_EQ(out.str(), "two");
    // The output still held "two" from the read before, so the empty text shows that a failed read
    // clears it.
    EXPECT_FALSE(item->MGetString(cat, 2, out));
    EXPECT_EQ(out.str(), "");

    X domain("domain"), url("http://x.example/a&b");
    EXPECT_TRUE(item->MSetAttr(cat, 1, domain, url));
    // There are two categories, so index 3 names no element and the attribute is refused.
    EXPECT_FALSE(item->MSetAttr(cat, 3, domain, url));
    EXPECT_TRUE(item->MGetAttr(cat, 1, domain, out));
    EXPECT_EQ(out.str(), "http://x.example/a&b");
    X none("none");
    // An element without the attribute answers true with empty text, while an index without an
    // element answers false.
    EXPECT_TRUE(item->MGetAttr(cat, 0, none, out));
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(item->MGetAttr(cat, 7, domain, out));
    // GetAttr on a missing element still answers, with empty text.
    EXPECT_TRUE(item->GetAttr(none, domain, out));
    EXPECT_EQ(out.str(), "");

    X n("ttl");
    item->SetInt(n, -42);
    EXPECT_EQ(item->GetInt(n), -42);
    // A missing element reads as 0, so the number alone does not tell absence from a stored zero.
    EXPECT_EQ(item->GetInt(none), 0);
}

TEST(Rss, DatesRoundTripAndRefuseText) {
    Rss rss;
    rss->NewRss();
    X tag("pubDate"), in("Tue, 10 Jun 2003 04:00:00 GMT"), out;
    rss->SetDateStr(tag, in);
    EXPECT_TRUE(rss->GetDateStr(tag, out));
    EXPECT_EQ(out.str(), "Tue, 10 Jun 2003 04:00:00 GMT");
    // An offset is the same instant, written in GMT.
    X offset("Sun, 19 May 2002 15:21:36 +0200");
    rss->SetDateStr(tag, offset);
    // 15:21:36 at two hours ahead is 13:21:36 in GMT.
    EXPECT_EQ(get(rss.p, "pubDate"), "Sun, 19 May 2002 13:21:36 GMT");

    // Text that is no date writes nothing; reading it back fails.
    X junk("next tuesday"), other("lastBuildDate");
    rss->SetDateStr(other, junk);
    EXPECT_EQ(rss->GetCount(other), 0);
    set(rss.p, "lastBuildDate", "next tuesday");
    SYSTEMTIME st{};
    // The text was put there by the plain setter, which does not check it; the date getters refuse
    // it on reading, and the output is emptied of the earlier date.
    EXPECT_FALSE(rss->GetDate(other, st));
    EXPECT_FALSE(rss->GetDateStr(other, out));
    EXPECT_EQ(out.str(), "");
    X missing("nothing");
    EXPECT_FALSE(rss->GetDate(missing, st));

    // A local record and "now" come back as the same instants.
    SYSTEMTIME local{};
    local.wYear = 2021;
    local.wMonth = 3;
    local.wDay = 4;
    local.wHour = 5;
    local.wMinute = 6;
    local.wSecond = 7;
    X when("when");
    rss->SetDate(when, local);
    ASSERT_TRUE(rss->GetDate(when, st)) << rss.log();
    // Both records are converted as local time and compared in seconds, so the test holds in any
    // time zone and the unset weekday does not matter.
    EXPECT_EQ(unixOfLocal(st), unixOfLocal(local));
    X now("now");
    rss->SetDateNow(now);
    const std::string written = get(rss.p, "now");
    // The size is unsigned, so without this check a short text would make the index below wrap
    // around.
    ASSERT_GT(written.size(), 5u);
    // A numeric offset such as +0200 takes the last five characters, so its sign stands five from
    // the end.
    const char sign = written[written.size() - 5];
    EXPECT_TRUE(sign == '+' || sign == '-') << written;
    EXPECT_TRUE(rss->GetDate(now, st));
}

TEST(Rss, FailedLoadsKeepTheDocument) {
    Rss rss;
    rss->NewRss();
    // The one channel is what the failed loads must leave in place.
    Held<ClsRss> channel(rss->AddNewChannel());
    X bad("not a feed"), missing("/nonexistent/feed.xml");
    EXPECT_FALSE(rss->LoadRssString(bad));
    EXPECT_FALSE(rss->LoadRssFile(missing));
    EXPECT_EQ(rss->get_NumChannels(), 1);
    // A short name ending in .xml is text, never a file to open.
    TempDir dir;
    // Two channels here against one in the document, so the count below would change if the file
    // were opened.
    dir.write("feed.xml", "<rss><channel/><channel/></rss>");
    X name(dir.file("feed.xml"));
    EXPECT_FALSE(rss->LoadRssString(name));
    EXPECT_EQ(rss->get_NumChannels(), 1);
}

TEST(Rss, SetterBuiltDocumentIsWellFormedAndReadsBack) {
    Rss rss;
    rss->NewRss();
    Held<ClsRss> channel(rss->AddNewChannel());
    set(channel.p, "title", "Caf\xc3\xa9 & <Co>");
    set(channel.p, "link", "http://example.org/");
    set(channel.p, "description", "All the news");
    X pub("pubDate"), when("Wed, 02 Oct 2002 13:00:00 GMT"), cat("category");
    channel->SetDateStr(pub, when);
    for (int i = 0; i < 2; ++i) {
        Held<ClsRss> item(channel->AddNewItem());
        const std::string n = std::to_string(i);
        set(item.p, "title", "Item " + n + " \"quoted\"");
        set(item.p, "link", "http://example.org/" + n + "?a=1&b=2");
        X c1("tag" + n), c2("other");
        // The categories go in by rising index, as the setter appends only at the next free one.
        item->MSetString(cat, 0, c1);
        item->MSetString(cat, 1, c2);
        item->SetDateStr(pub, when);
        X enc("enclosure"), url("url"), href("http://example.org/" + n + ".mp3"), type("type"), mp3("audio/mpeg"),
            length("length"), size("1000");
        set(item.p, "enclosure", "");
        // The empty text set above creates the enclosure element; its data is in the attributes
        // alone.
        item->SetAttr(enc, url, href);
        item->SetAttr(enc, type, mp3);
        item->SetAttr(enc, length, size);
    }
    TempDir dir;
    // The written text must first pass xmllint and is then read by feedparser, so the setters are
    // not judged by the component's own getters.
    auto facts = lintAndRead(dir, xmlOf(rss.p));
    expectFacts(facts, {{"feed.title", "Caf\xc3\xa9 & <Co>"},
                        {"feed.link", "http://example.org/"},
                        {"feed.date", "1033563600"},
                        {"items", "2"}});
    for (int i = 0; i < 2; ++i) {
        const std::string p = "item." + std::to_string(i) + ".", n = std::to_string(i);
        EXPECT_EQ(facts[p + "title"], "Item " + n + " \"quoted\"");
        EXPECT_EQ(facts[p + "link"], "http://example.org/" + n + "?a=1&b=2");
        // 1033563600 is 13:00:00 GMT on 2 October 2002, the date set on the channel and on both
        // items.
        EXPECT_EQ(facts[p + "published"], "1033563600");
        EXPECT_EQ(facts[p + "category.0"], "tag" + n);
        EXPECT_EQ(facts[p + "category.1"], "other");
        EXPECT_EQ(facts[p + "href.enclosure"], "http://example.org/" + n + ".mp3");
    }
}
