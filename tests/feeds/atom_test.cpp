// The Atom component's editing members: content kinds, persons, links,
// entries and dates, and a feed built with the setters alone, checked by
// xmllint and read back by python3-feedparser.
#include <string>

#include "FeedTestSupport.h"
#include "util/ClsDateTime.h"

using namespace feedtest;

namespace {

// Hands back just the text, so a missing element and an empty one can look the same here; tests
// that need the difference ask HasElement.
std::string element(ClsAtom* atom, const std::string& tag, int i = 0) {
    X t(tag), out;
    atom->GetElement(t, i, out);
    return out.str();
}

// Gives the attribute's value as text. An attribute that is gone compares equal to an empty
// string, as after the type is dropped in ContentKinds; to prove absence, check the result of
// GetElementAttr instead.
std::string attr(ClsAtom* atom, const std::string& tag, int i, const std::string& name) {
    X t(tag), n(name), out;
    atom->GetElementAttr(t, i, n, out);
    return out.str();
}

// The result is the new element's index among those with the same tag, not its place in the
// document: a first title gives 0, a second gives 1.
int add(ClsAtom* atom, const std::string& tag, const std::string& text) {
    X t(tag), v(text);
    return atom->AddElement(t, v);
}

}  // namespace

TEST(Atom, TemplatesAndCounts) {
    Atom atom;
    atom->NewFeed();
    // Position 0 pins the declaration to the very start of the text, with nothing written before
    // it.
    EXPECT_EQ(xmlOf(atom.p).find("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"), 0u) << xmlOf(atom.p);
    EXPECT_NE(xmlOf(atom.p).find("<feed"), std::string::npos);
    EXPECT_EQ(atom->get_NumEntries(), 0);
    EXPECT_EQ(add(atom.p, "title", "a"), 0);
    EXPECT_EQ(add(atom.p, "title", "b"), 1);
    X title("title");
    EXPECT_EQ(atom->GetElementCount(title), 2);
    EXPECT_TRUE(atom->HasElement(title));
    // Removing index 0 moves the later title down, so "b" is what index 0 reads next.
    atom->DeleteElement(title, 0);
    EXPECT_EQ(element(atom.p, "title"), "b");
    // NewEntry starts the component over with an entry as its root. The title left from the feed
    // must be gone, which the last check of this test relies on.
    atom->NewEntry();
    EXPECT_NE(xmlOf(atom.p).find("<entry"), std::string::npos);
    EXPECT_FALSE(atom->HasElement(title));
}

TEST(Atom, ContentKinds) {
    Atom atom;
    atom->NewFeed();
    X summary("summary"), html("<p>A &amp; B</p>"), content("content"), div("<div><p>x</p></div>");
    EXPECT_EQ(atom->AddElementHtml(summary, html), 0);
    // The markup went in with an escaped ampersand and reads back with a bare one, while the p
    // tags stay as text.
    EXPECT_EQ(element(atom.p, "summary"), "<p>A & B</p>");
    EXPECT_EQ(attr(atom.p, "summary", 0, "type"), "html");

    EXPECT_EQ(atom->AddElementXHtml(content, div), 0);
    EXPECT_EQ(attr(atom.p, "content", 0, "type"), "application/xhtml+xml");
    std::string got;
    // Line breaks and spaces are left out of the comparison, so indentation added when the tree is
    // written out cannot fail it. This works because the expected markup holds no spaces of its
    // own.
    for (char c : element(atom.p, "content"))
        if (c != '\n' && c != '\r' && c != ' ') got += c;
    EXPECT_EQ(got, "<div><p>x</p></div>");
    // Plain text replaces the tree and drops the type.
    X plain("just text");
    atom->UpdateElement(content, 0, plain);
    EXPECT_EQ(element(atom.p, "content"), "just text");
    EXPECT_EQ(attr(atom.p, "content", 0, "type"), "");
    // The search covers the whole document. It can stand for the content element because the
    // summary added above contains a p and no div.
    EXPECT_EQ(xmlOf(atom.p).find("<div>"), std::string::npos);

    // A text that is not XML adds nothing, no empty element either.
    X notXml("no markup here"), extra("extra");
    // An index of -1 means refused. The HasElement check after both calls shows that neither of
    // them left a tag behind.
    EXPECT_EQ(atom->AddElementXHtml(extra, notXml), -1);
    EXPECT_EQ(atom->AddElementXml(extra, notXml), -1);
    EXPECT_FALSE(atom->HasElement(extra));
    X data("data"), tree("<r><v>1</v></r>");
    EXPECT_EQ(atom->AddElementXml(data, tree), 0);
    EXPECT_EQ(attr(atom.p, "data", 0, "type"), "");
    // A refused update must leave the old tree in place. The valid update after it swaps the tree
    // and sets the type to text/xml, which AddElementXml had left unset.
    atom->UpdateElementXml(data, 0, notXml);
    EXPECT_NE(xmlOf(atom.p).find("<v>1</v>"), std::string::npos);
    atom->UpdateElementXml(data, 0, div);
    EXPECT_EQ(attr(atom.p, "data", 0, "type"), "text/xml");
    EXPECT_EQ(xmlOf(atom.p).find("<v>1</v>"), std::string::npos);

    // Index 0 appends a missing element; a higher index changes nothing.
    X missing("rights"), text("r");
    atom->UpdateElement(missing, 1, text);
    EXPECT_FALSE(atom->HasElement(missing));
    atom->UpdateElementHtml(missing, 0, text);
    EXPECT_EQ(attr(atom.p, "rights", 0, "type"), "html");
}

TEST(Atom, PersonsLinksAndEntries) {
    Atom atom;
    atom->NewFeed();
    X author("author"), name("Ann"), empty(""), mail("ann@example.org"), part("name"), uriPart("uri"), out;
    // An empty uri is left out when a person is added, so asking for it fails below.
    atom->AddPerson(author, name, empty, mail);
    const std::string added = xmlOf(atom.p);
    EXPECT_NE(added.find("<name>Ann</name>"), std::string::npos);
    EXPECT_EQ(added.find("<uri"), std::string::npos);
    EXPECT_TRUE(atom->GetPersonInfo(author, 0, part, out));
    EXPECT_EQ(out.str(), "Ann");
    EXPECT_FALSE(atom->GetPersonInfo(author, 0, uriPart, out));
    X bob("Bob");
    // Updating differs from adding: an empty uri is now stored as an empty child, so GetPersonInfo
    // succeeds and gives "". The name changes from Ann to Bob in the same call.
    atom->UpdatePerson(author, 0, bob, empty, mail);
    EXPECT_TRUE(atom->GetPersonInfo(author, 0, uriPart, out));
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(atom->GetPersonInfo(author, 0, part, out));
    EXPECT_EQ(out.str(), "Bob");
    atom->DeletePerson(author, 0);
    EXPECT_FALSE(atom->HasElement(author));

    X alt("alternate"), href("http://example.org/"), self("self"), selfHref("http://example.org/feed");
    // The arguments are rel, href, title and type. Empty ones write no attribute, which the search
    // for a title attribute confirms.
    atom->AddLink(self, selfHref, empty, empty);
    EXPECT_NE(xmlOf(atom.p).find("<link rel=\"self\" href=\"http://example.org/feed\""), std::string::npos);
    EXPECT_EQ(xmlOf(atom.p).find("title="), std::string::npos);
    X entryXml("<entry><link rel=\"alternate\" href=\"http://example.org/e\"/><title>E</title></entry>");
    atom->AddEntry(entryXml);
    X notXml("no xml here");
    // Text that is not XML adds no entry, so the count stays at 1 after two calls.
    atom->AddEntry(notXml);
    EXPECT_EQ(atom->get_NumEntries(), 1);
    atom->AddLink(alt, href, empty, empty);
    // The feed's own link comes before the entry's, though added later.
    X pattern("alt*"), wrongCase("Alternate");
    // The pattern has to pass over the feed's earlier "self" link and stop at "alternate".
    // Matching is case-sensitive, so "Alternate" finds nothing.
    EXPECT_TRUE(atom->GetLinkHref(pattern, out));
    EXPECT_EQ(out.str(), "http://example.org/");
    EXPECT_FALSE(atom->GetLinkHref(wrongCase, out));
    // Held takes over the object that GetEntry returns and calls deleteSelf on it when the test
    // ends.
    Held<ClsAtom> entry(atom->GetEntry(0));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->GetLinkHref(pattern, out));
    EXPECT_EQ(out.str(), "http://example.org/e");
    // Edits through the entry show in the feed.
    add(entry.p, "id", "tag:e");
    EXPECT_NE(xmlOf(atom.p).find("<id>tag:e</id>"), std::string::npos);
    // An index past the last entry gives null, which Held accepts and does not try to delete.
    EXPECT_FALSE(Held<ClsAtom>(atom->GetEntry(1)));

    X ns("xmlns"), atomNs("http://www.w3.org/2005/Atom");
    atom->SetTopAttr(ns, atomNs);
    EXPECT_TRUE(atom->GetTopAttr(ns, out));
    EXPECT_EQ(out.str(), "http://www.w3.org/2005/Atom");
    X none("none");
    EXPECT_FALSE(atom->GetTopAttr(none, out));
    X cat("category"), term("term"), web("web");
    // The element is added with empty text because its value is carried by the term attribute set
    // next.
    add(atom.p, "category", "");
    atom->SetElementAttr(cat, 0, term, web);
    EXPECT_EQ(attr(atom.p, "category", 0, "term"), "web");
    atom->DeleteElementAttr(cat, 0, term);
    EXPECT_FALSE(atom->GetElementAttr(cat, 0, term, out));
}

TEST(Atom, DatesAreWrittenInGmtAndMustParse) {
    Atom atom;
    atom->NewFeed();
    X updated("updated"), text("Sun, 19 May 2002 15:21:36 +0200"), out;
    EXPECT_EQ(atom->AddElementDateStr(updated, text), 0);
    // The two-hour offset is taken off before storing: 15:21:36 +0200 becomes 13:21:36Z.
    EXPECT_EQ(element(atom.p, "updated"), "2002-05-19T13:21:36Z");
    EXPECT_TRUE(atom->GetElementDateStr(updated, 0, out));
    EXPECT_EQ(out.str(), "Sun, 19 May 2002 13:21:36 GMT");

    X junk("someday"), pub("published");
    EXPECT_EQ(atom->AddElementDateStr(pub, junk), -1);
    EXPECT_FALSE(atom->HasElement(pub));
    // An unreadable date leaves the stored one as it was instead of clearing it.
    atom->UpdateElementDateStr(updated, 0, junk);
    EXPECT_EQ(element(atom.p, "updated"), "2002-05-19T13:21:36Z");

    // A stored offset is read as the instant it names.
    add(atom.p, "published", "2003-12-13T08:29:29-04:00");
    SYSTEMTIME st{};
    ASSERT_TRUE(atom->GetElementDate(pub, 0, st));
    // 08:29:29 at -04:00 is 12:29:29 GMT, or 1071318569 in Unix seconds. GetElementDate fills a
    // local-time record, so it is turned back to UTC before comparing and the result does not
    // depend on the machine's time zone.
    EXPECT_EQ(unixOfLocal(st), 1071318569);
    add(atom.p, "bad", "2003-13-45Tnope");
    X bad("bad"), missing("missing");
    EXPECT_FALSE(atom->GetElementDate(bad, 0, st));
    EXPECT_FALSE(atom->GetElementDateStr(bad, 0, out));
    // Both an unreadable date and a missing element give a null object, so callers must test for
    // null before use.
    EXPECT_EQ(Held<ClsDateTime>(atom->GetElementDt(bad, 0)).p, nullptr);
    EXPECT_EQ(Held<ClsDateTime>(atom->GetElementDt(missing, 0)).p, nullptr);
    Held<ClsDateTime> dt(atom->GetElementDt(pub, 0));
    ASSERT_TRUE(dt);
    EXPECT_EQ((long long)dt->getLumvekSysTime().toUnixTime_gmt64(), 1071318569);

    // A local record and a local date-time become the same instants in GMT.
    SYSTEMTIME local{};
    local.wYear = 2020;
    local.wMonth = 2;
    local.wDay = 29;
    local.wHour = 14;
    local.wMinute = 30;
    X rec("rec");
    EXPECT_EQ(atom->AddElementDate(rec, local), 0);
    ASSERT_TRUE(atom->GetElementDate(rec, 0, st));
    // Both sides go through the same local-to-UTC conversion, so the check holds in whatever zone
    // the test runs.
    EXPECT_EQ(unixOfLocal(st), unixOfLocal(local));
    EXPECT_EQ(element(atom.p, "rec").back(), 'Z');
    LumvekSysTime t;
    t.fromSYSTEMTIME(local, true);
    dt->setFromLumvekSysTime(t);
    X viaDt("viaDt");
    EXPECT_EQ(atom->AddElementDt(viaDt, *dt.p), 0);
    EXPECT_EQ(element(atom.p, "viaDt"), element(atom.p, "rec"));
    // Although dt was set from a local time, it is no longer flagged local here. The same object
    // is passed on to UpdateElementDt below and must still produce the same text.
    EXPECT_FALSE(dt->getLumvekSysTime().m_isLocal);
    atom->UpdateElementDt(pub, 0, *dt.p);
    EXPECT_EQ(element(atom.p, "published"), element(atom.p, "rec"));
    atom->UpdateElementDate(updated, 0, local);
    EXPECT_EQ(element(atom.p, "updated"), element(atom.p, "rec"));
}

TEST(Atom, SetterBuiltFeedIsWellFormedAndReadsBack) {
    Atom atom;
    atom->NewFeed();
    // The angle brackets and the ampersand in the values are deliberate: they must be escaped for
    // xmllint to accept the file, and feedparser must give them back unchanged.
    X ns("xmlns"), atomNs("http://www.w3.org/2005/Atom"), empty(""), author("author"), name("Ann <A>"),
        uri("http://example.org/ann"), mail("ann@example.org"), alt("alternate"), href("http://example.org/"),
        htmlType("text/html"), title("Home"), updated("updated"), when("Tue, 10 Jun 2003 04:00:00 GMT");
    atom->SetTopAttr(ns, atomNs);
    add(atom.p, "title", "Feed & more");
    add(atom.p, "id", "urn:uuid:60a76c80-d399-11d9-b93C-0003939e0af6");
    atom->AddElementDateStr(updated, when);
    atom->AddLink(alt, href, title, htmlType);
    atom->AddPerson(author, name, uri, mail);
    X entryXml("<entry></entry>");
    atom->AddEntry(entryXml);
    // The entry is attached while still empty and filled through this handle, so what is set below
    // ends up in the feed's own XML.
    Held<ClsAtom> entry(atom->GetEntry(0));
    ASSERT_TRUE(entry);
    add(entry.p, "title", "First \"entry\"");
    add(entry.p, "id", "urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6a");
    X entryHref("http://example.org/1"), summary("summary"), html("<b>bold</b> &amp; more"), content("content"),
        div("<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>Hi</p></div>"), cat("category"), term("term"), news("news"),
        contributor("contributor"), sam("Sam");
    entry->AddLink(alt, entryHref, empty, empty);
    entry->AddElementDateStr(updated, when);
    EXPECT_EQ(entry->AddElementHtml(summary, html), 0);
    EXPECT_EQ(entry->AddElementXHtml(content, div), 0);
    add(entry.p, "category", "");
    entry->SetElementAttr(cat, 0, term, news);
    entry->AddPerson(contributor, sam, empty, empty);

    TempDir dir;
    auto facts = lintAndRead(dir, xmlOf(atom.p));
    // The date 10 Jun 2003 04:00:00 GMT is 1055217600 in Unix seconds, expected for both the feed
    // and its entry.
    expectFacts(facts, {{"feed.title", "Feed & more"},
                        {"feed.link", "http://example.org/"},
                        {"feed.date", "1055217600"},
                        {"feed.author", "Ann <A>"},
                        {"feed.email", "ann@example.org"},
                        {"items", "1"},
                        {"item.0.title", "First \"entry\""},
                        {"item.0.link", "http://example.org/1"},
                        {"item.0.updated", "1055217600"},
                        {"item.0.category.0", "news"},
                        {"item.0.contributor.0", "Sam"}});
    // This reads the built.xml that lintAndRead wrote, so it has to come after that call and while
    // dir is alive. The summary must match the markup passed to AddElementHtml, escaped ampersand
    // included.
    const std::string values = runPython("import feedparser; e = feedparser.parse('" + dir.file("built.xml") +
                                         "').entries[0]; print(e.summary); print(e.content[0].type)");
    EXPECT_EQ(values, "<b>bold</b> &amp; more\napplication/xhtml+xml\n");
}

// A feed that writes the Atom namespace with a prefix takes what is added
// in that namespace too: feedparser reads the additions.
TEST(Atom, PrefixedFeedTakesAdditionsInItsNamespace) {
    Atom atom;
    X xml(
        "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:title>T</a:title><a:id>urn:x</a:id>"
        "<a:entry><a:title>E</a:title><a:id>urn:e</a:id></a:entry></a:feed>");
    ASSERT_TRUE(atom->LoadXml(xml)) << atom.log();
    X alt("alternate"), href("http://example.org/"), empty(""), author("author"), name("Ann"), updated("updated"),
        when("Tue, 10 Jun 2003 04:00:00 GMT");
    atom->AddLink(alt, href, empty, empty);
    atom->AddPerson(author, name, empty, empty);
    atom->AddElementDateStr(updated, when);
    Held<ClsAtom> entry(atom->GetEntry(0));
    ASSERT_TRUE(entry);
    // A tag given without a prefix still finds the title that the loaded XML wrote with one.
    EXPECT_EQ(element(entry.p, "title"), "E");
    X entryHref("http://example.org/e");
    entry->AddLink(alt, entryHref, empty, empty);
    EXPECT_EQ(add(atom.p, "a:rights", "r"), 0);  // a name with its prefix is taken as given

    TempDir dir;
    auto facts = lintAndRead(dir, xmlOf(atom.p));
    // The link, date and author were added by plain names. Had they landed outside the Atom
    // namespace, feedparser would not report them under these keys.
    expectFacts(facts, {{"feed.title", "T"},
                        {"feed.link", "http://example.org/"},
                        {"feed.date", "1055217600"},
                        {"feed.author", "Ann"},
                        {"items", "1"},
                        {"item.0.link", "http://example.org/e"}});
}
