// A corpus of RSS 0.91, RSS 2.0 and Atom 1.0 files (namespaces, CDATA,
// entities, xhtml and escaped html content, xml:base, several links,
// persons, categories, enclosures) read through the getters, against what
// python3-feedparser reads from the same files.
#include <map>
#include <string>

#include "FeedTestSupport.h"

using namespace feedtest;

namespace {

// Every value feedparser read, read the same by the getters.
void expectAgreement(std::map<std::string, std::string>& facts, std::map<std::string, std::string>& ours,
                     const std::string& file) {
    // The walk goes over feedparser's keys, so a value only the getters give is not compared.
    // Indexing ours with a key compareRss or compareAtom never filled yields an empty string,
    // which then fails against any fact that is not empty. The bozo flag tells whether the file
    // parsed cleanly and is asserted by the callers instead.
    for (auto& fact : facts) {
        if (fact.first != "bozo") {
            EXPECT_EQ(ours[fact.first], fact.second) << file << " " << fact.first;
        }
    }
}

// GetString is expected to answer true for each tag asked, even for dc:creator and author, which
// compareRss treats as possibly empty. Absence therefore has to show in the text and not in the
// result.
std::string rssText(ClsRss* node, const std::string& tag) {
    X t(tag), out;
    EXPECT_TRUE(node->GetString(t, out));
    return out.str();
}

// The record is taken as local time and turned into Unix seconds, the form the facts use. A failed
// read gives words that can equal no number, so it shows up as a mismatch.
std::string rssDate(ClsRss* node, const std::string& tag) {
    X t(tag);
    SYSTEMTIME st{};
    return node->GetDate(t, st) ? std::to_string(unixOfLocal(st)) : "no date";
}

// Without attr this reads the text of the i-th element, with attr that attribute of it. The result
// flag is dropped, so a failed read is noticed only when the text is compared.
std::string rssNth(ClsRss* node, const std::string& tag, int i, const char* attr = nullptr) {
    X t(tag), out;
    if (attr) {
        X a(attr);
        node->MGetAttr(t, i, a, out);
    } else {
        node->MGetString(t, i, out);
    }
    return out.str();
}

// Every key feedparser gives, read through the RSS getters.
void compareRss(const std::string& file) {
    // The map is a local copy that may grow: indexing it with a key feedparser did not give adds
    // an empty entry.
    auto facts = feedparserFacts(fixture(file));
    // ASSERT returns from this function only, which is why it is void and why the calling test
    // goes on with its next file.
    ASSERT_EQ(facts["bozo"], "0") << file;
    Rss rss;
    X path(fixture(file));
    ASSERT_TRUE(rss->LoadRssFile(path)) << rss.log();
    Held<ClsRss> channel(rss->GetChannel(0));
    ASSERT_TRUE(channel);
    std::map<std::string, std::string> ours;
    ours["feed.title"] = rssText(channel.p, "title");
    ours["feed.link"] = rssText(channel.p, "link");
    // Without a feed date in the facts there is nothing to compare, as expectAgreement looks only
    // at keys found there.
    if (facts.count("feed.date")) ours["feed.date"] = rssDate(channel.p, "pubDate");
    ours["items"] = std::to_string(channel->get_NumItems());
    for (int i = 0; i < channel->get_NumItems(); ++i) {
        Held<ClsRss> item(channel->GetItem(i));
        ASSERT_TRUE(item);
        const std::string p = "item." + std::to_string(i) + ".";
        ours[p + "title"] = rssText(item.p, "title");
        // The item's single link is checked under two keys, as the plain link and as the alternate
        // one.
        ours[p + "link"] = ours[p + "href.alternate"] = rssText(item.p, "link");
        // One pubDate stands for both dates, since the item is read for no other date element.
        ours[p + "published"] = ours[p + "updated"] = rssDate(item.p, "pubDate");
        X cat("category");
        // Categories are numbered from 0 in the order the getter counts them, so a wrong order
        // fails as well as a wrong text.
        for (int k = 0; k < item->GetCount(cat); ++k)
            ours[p + "category." + std::to_string(k)] = rssNth(item.p, "category", k);
        ours[p + "href.enclosure"] = rssNth(item.p, "enclosure", 0, "url");
        // feedparser splits the RSS author into name and address; the
        // component gives the element's text, which holds both.
        const std::string creator = rssText(item.p, "dc:creator"), author = rssText(item.p, "author");
        // The creator is stored first and an author element replaces it below, so the author wins
        // when an item has both.
        if (!creator.empty()) ours[p + "author"] = creator;
        if (!author.empty()) {
            // Only containment is asked for. An absent fact reads as an empty string, which find
            // locates at position 0, so an author without an address still passes.
            EXPECT_NE(author.find(facts[p + "author"]), std::string::npos) << author;
            EXPECT_NE(author.find(facts[p + "email"]), std::string::npos) << author;
            ours[p + "author"] = facts[p + "author"];
        }
        // The address has no getter of its own here. Where the item has an author element it was
        // looked for in that text above, and the copy keeps expectAgreement from reporting the
        // key.
        ours[p + "email"] = facts[p + "email"];
    }
    expectAgreement(facts, ours, file);
}

// The index counts elements of the same tag and defaults to the first. The result of GetElement is
// not checked, so the comparison of the text decides.
std::string atomText(ClsAtom* node, const std::string& tag, int i = 0) {
    X t(tag), out;
    node->GetElement(t, i, out);
    return out.str();
}

// Works as rssDate does, on the first element with the tag.
std::string atomDate(ClsAtom* node, const std::string& tag) {
    X t(tag);
    SYSTEMTIME st{};
    return node->GetElementDate(t, 0, st) ? std::to_string(unixOfLocal(st)) : "no date";
}

// The part selects one child of the person, name or email in this file, and i selects the person
// among those with the same tag.
std::string atomPerson(ClsAtom* node, const std::string& tag, int i, const std::string& part) {
    X t(tag), p(part), out;
    node->GetPersonInfo(t, i, p, out);
    return out.str();
}

std::string atomAttr(ClsAtom* node, const std::string& tag, int i, const std::string& name) {
    X t(tag), n(name), out;
    node->GetElementAttr(t, i, n, out);
    return out.str();
}

// The link is chosen by its rel value and not by position, so an entry with several links gives
// the right one for alternate and for enclosure.
std::string atomHref(ClsAtom* node, const std::string& rel) {
    X r(rel), out;
    node->GetLinkHref(r, out);
    return out.str();
}

// The same for an Atom feed, its entries, persons, links and categories.
void compareAtom(ClsAtom* feed, std::map<std::string, std::string> facts) {
    // The facts come by value because operator[] needs a map it may change.
    ASSERT_EQ(facts["bozo"], "0");
    std::map<std::string, std::string> ours;
    X cat("category"), contributor("contributor");
    ours["feed.title"] = atomText(feed, "title");
    ours["feed.link"] = atomHref(feed, "alternate");
    ours["feed.date"] = atomDate(feed, "updated");
    ours["feed.author"] = atomPerson(feed, "author", 0, "name");
    ours["feed.email"] = atomPerson(feed, "author", 0, "email");
    // The category's value is in its term attribute, unlike RSS, where compareRss reads the
    // element's text.
    for (int k = 0; k < feed->GetElementCount(cat); ++k)
        ours["feed.category." + std::to_string(k)] = atomAttr(feed, "category", k, "term");
    ours["items"] = std::to_string(feed->get_NumEntries());
    for (int i = 0; i < feed->get_NumEntries(); ++i) {
        Held<ClsAtom> entry(feed->GetEntry(i));
        ASSERT_TRUE(entry);
        const std::string p = "item." + std::to_string(i) + ".";
        ours[p + "title"] = atomText(entry.p, "title");
        ours[p + "link"] = ours[p + "href.alternate"] = atomHref(entry.p, "alternate");
        ours[p + "href.enclosure"] = atomHref(entry.p, "enclosure");
        ours[p + "published"] = atomDate(entry.p, "published");
        ours[p + "updated"] = atomDate(entry.p, "updated");
        ours[p + "author"] = atomPerson(entry.p, "author", 0, "name");
        ours[p + "email"] = atomPerson(entry.p, "author", 0, "email");
        for (int k = 0; k < entry->GetElementCount(contributor); ++k)
            ours[p + "contributor." + std::to_string(k)] = atomPerson(entry.p, "contributor", k, "name");
        for (int k = 0; k < entry->GetElementCount(cat); ++k)
            ours[p + "category." + std::to_string(k)] = atomAttr(entry.p, "category", k, "term");
    }
    // The label names no file; the SCOPED_TRACE in the calling test adds that to a failure.
    expectAgreement(facts, ours, "atom");
}

}  // namespace

TEST(FeedCorpus, RssGettersAgreeWithFeedparser) {
    compareRss("rss091.xml");
    compareRss("rss20.xml");
}

// The second feed writes the Atom namespace with a prefix and has a link
// without rel, which is an alternate one.
TEST(FeedCorpus, AtomGettersAgreeWithFeedparser) {
    for (const char* file : {"atom10.xml", "atom10_prefixed.xml"}) {
        SCOPED_TRACE(file);
        Atom atom;
        // The file is read into a string first, so this goes through LoadXml, while the RSS test
        // loads from a path.
        std::string text = toolOutput("cat " + fixture(file));
        X xml(text);
        ASSERT_TRUE(atom->LoadXml(xml)) << atom.log();
        compareAtom(atom.p, feedparserFacts(fixture(file)));
    }
}

TEST(FeedCorpus, ContentKindsReadAsFeedsMeanThem) {
    Rss rss;
    X path(fixture("rss20.xml"));
    ASSERT_TRUE(rss->LoadRssFile(path));
    // Items are children of the channel, not of the root; a path reaches them.
    Held<ClsRss> notHere(rss->GetItem(0));
    EXPECT_FALSE(notHere);
    X firstItem("channel|item");
    // The description escapes its HTML twice: it comes back as markup.
    Held<ClsRss> channel(rss->GetChannel(0));
    Held<ClsRss> fish(channel->GetItem(0)), second(channel->GetItem(1));
    EXPECT_EQ(rssText(fish.p, "description"), "<p>Fresh & hot</p>");
    EXPECT_EQ(rssText(second.p, "content:encoded"), "<p>Body <b>bold</b></p>");
    // The bar separates levels, so the root counts the items below its channel that GetItem on the
    // root does not find.
    EXPECT_EQ(rss->GetCount(firstItem), 2);

    Atom atom;
    X xml(toolOutput("cat " + fixture("atom10.xml")));
    ASSERT_TRUE(atom->LoadXml(xml));
    Held<ClsAtom> entry(atom->GetEntry(0)), second2(atom->GetEntry(1));
    // xhtml content gives the div's markup; escaped html gives the markup.
    std::string content;
    // White space is dropped so that the fixture's line breaks and indentation do not matter. This
    // is why the expected text runs words together, as in "divxmlns".
    for (char c : atomText(entry.p, "content"))
        if (c != '\n' && c != '\r' && c != ' ') content += c;
    EXPECT_EQ(content,
              "<divxmlns=\"http://www.w3.org/1999/xhtml\"><p><i>[Update:TheAtomdraftisfinished.]</i></p></div>");
    EXPECT_EQ(atomText(second2.p, "summary"), "<p>Cat & mouse</p>");
    EXPECT_EQ(atomText(atom.p, "subtitle"), "A <em>lot</em> of effort");
    X base("xml:base"), out;
    EXPECT_TRUE(atom->GetTopAttr(base, out));
    EXPECT_EQ(out.str(), "http://example.org/");
    // The content carries a base of its own, different from the feed's; the attribute comes back
    // as written on that element.
    EXPECT_EQ(atomAttr(entry.p, "content", 0, "xml:base"), "http://diveintomark.org/");
}
