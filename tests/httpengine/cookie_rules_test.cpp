// The parsing, matching and expiry rules of single cookies, and the cookie
// file format with its name escapes and atomic replacement.
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/lvHashMap.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieJar.h"
#include "httpengine/CookieMgr.h"
#include "mime/MimeHeader.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"

namespace {

// The caller owns the returned cookie: the tests wrap it in a unique_ptr or hand it to a jar with
// TakeCookie. The parse result is not checked here, so a test judges it by the fields. The version
// comes from the caller, since the header's name decides it and not the value text.
_lvCookie* parse(const char* value, int version = 0) {
    LogNull log;
    _lvCookie* c = _lvCookie::createNewObject();
    c->loadFromFieldValue(value, version, log);
    return c;
}

// Gives the RFC 822 text of a moment in Unix seconds, so that tests can place an expiry an hour or
// a day from the present instead of using fixed dates that would pass.
std::string gmtDate(int64_t unixSeconds) {
    LumvekSysTime t;
    t.fromUnixTime64(false, unixSeconds);
    StringBuffer out;
    _lvDateParser::generateDateRFC822(t, out);
    return out.getString();
}

TEST(CookieRules, FieldParsing) {
    // The mixed-case domain must come back in lower case with its leading dot kept.
    std::unique_ptr<_lvCookie> c(parse("SID=31d4d96e407aad42; Path=/; Domain=.EXAMPLE.com; Secure; HttpOnly"));
    EXPECT_STREQ(c->m_name.getString(), "SID");
    EXPECT_STREQ(c->m_value.getString(), "31d4d96e407aad42");
    EXPECT_STREQ(c->m_domain.getString(), ".example.com");
    EXPECT_STREQ(c->m_path.getString(), "/");
    EXPECT_TRUE(c->m_secure && c->m_httpOnly);

    // A comma does not end a cookie, so everything up to the semicolon belongs to the value of a.
    c.reset(parse("a=1, b=2; Path=/x"));
    EXPECT_STREQ(c->m_value.getString(), "1, b=2");
    // A pair with an unrecognised name is taken as the cookie itself and overwrites the earlier
    // one, so a=1 is lost and Unknown=zz remains.
    c.reset(parse("a=1; Unknown=zz"));
    EXPECT_STREQ(c->m_name.getString(), "Unknown");
    EXPECT_STREQ(c->m_value.getString(), "zz");
    // Text without an equals sign becomes the name, and the value stays empty.
    c.reset(parse("lonely"));
    EXPECT_STREQ(c->m_name.getString(), "lonely");
    EXPECT_EQ(c->m_value.getSize(), 0u);
    // The semicolon inside quotes does not end the value, and the quotes stay part of it.
    // Version=7 leaves the caller's 0 in place, and the domain loses its port and gains a leading
    // dot.
    c.reset(parse("a=\"x;y\"; Version=7; Domain=example.com:8080"));
    EXPECT_STREQ(c->m_value.getString(), "\"x;y\"");
    EXPECT_EQ(c->m_version, 0);
    EXPECT_STREQ(c->m_domain.getString(), ".example.com");
    c.reset(parse("a=1; Domain=.www.example.com"));
    EXPECT_STREQ(c->m_domain.getString(), ".www.example.com");
    // An empty Domain counts as none given, which leaves the cookie without a domain of its own.
    c.reset(parse("a=1; Domain="));
    EXPECT_EQ(c->m_domain.getSize(), 0u);
}

TEST(CookieRules, DomainMustMatchTheRespondingHost) {
    MimeHeader h;
    LogNull log;
    // The refused lines each fail for another reason: evil.com is a foreign domain, com is a
    // public suffix, and ample.com matches the host's last letters but not at a dot.
    const char* lines[] = {"a=1",
                           "b=2; Domain=example.com",
                           "c=3; Domain=evil.com",
                           "d=4; Domain=com",
                           "e=5; Domain=ample.com",
                           "f=6; Domain=www.example.com"};
    for (const char* l : lines) h.addMimeField("Set-Cookie", l, false, log);
    // The only difference a Set-Cookie2 field makes here is the version: g ends up with 1 where
    // the others have 0.
    h.addMimeField("Set-Cookie2", "g=7", false, log);
    ExtPtrArray out;
    // The array must own its elements, because getCookies fills it with newly made cookies that
    // nothing else deletes.
    out.setOwnsObjects(true);
    _lvCookie::getCookies(h, out, "WWW.Example.com:443", log);
    std::string got;
    for (int i = 0; i < out.getSize(); ++i) {
        _lvCookie* c = static_cast<_lvCookie*>(out.elementAt(i));
        got += std::string(c->m_name.getString()) + "@" + c->m_domain.getString() + "/" + std::to_string(c->m_version) +
               " ";
    }
    // Each entry reads name@domain/version. A cookie sent without Domain takes the responding
    // host, lower-cased and without its port, and no leading dot; that missing dot is what marks
    // it host-only in the checks below.
    EXPECT_EQ(got, "a@www.example.com/0 b@.example.com/0 f@.www.example.com/0 g@www.example.com/1 ");

    // A response listing its cookies passes its whole base domain.
    ExtPtrArray listed;
    listed.setOwnsObjects(true);
    _lvCookie::getCookies(h, listed, ".example.com", log);
    EXPECT_EQ(listed.getSize(), 4);

    // Host-only matches its host alone; a domain cookie the hosts below it,
    // never a host that merely ends in the same letters.
    _lvCookie* hostOnly = static_cast<_lvCookie*>(out.elementAt(0));
    // Positions 0 and 1 are a and b by the order checked above. Both pointers are borrowed from
    // the array and last only as long as it does.
    _lvCookie* domain = static_cast<_lvCookie*>(out.elementAt(1));
    const struct {
        const char* host;
        bool hostOnly, domain;
    } hosts[] = {{"www.example.com", true, true},
                 {"a.www.example.com", false, true},
                 {"example.com", false, true},
                 {"badexample.com", false, false},
                 {"WWW.EXAMPLE.COM", true, true}};
    for (const auto& x : hosts) {
        EXPECT_EQ(hostOnly->cookieMatches(StringBuffer(x.host), "/", log), x.hostOnly) << x.host;
        EXPECT_EQ(domain->cookieMatches(StringBuffer(x.host), "/", log), x.domain) << x.host;
    }
}

TEST(CookieRules, PathsMatchOnSegments) {
    LogNull log;
    // A cookie path matches itself and what lies below it at a slash: /docs covers /docs/a but not
    // /docsx, while /docs/ does not cover /docs. An empty path covers everything, and a query is
    // no part of the request path.
    const struct {
        const char* cookiePath;
        const char* requestPath;
        bool matches;
    } cases[] = {{"/docs", "/docs", true},    {"/docs", "/docs/a", true}, {"/docs", "/docsx", false},
                 {"/docs/", "/docs/a", true}, {"/docs/", "/docs", false}, {"", "/anything", true},
                 {"/", "/x", true},           {"/a/b", "/", false},       {"/docs", "/docs?q=/x", true},
                 {"/docs", "/doc", false}};
    StringBuffer host("h.test");
    for (const auto& c : cases) {
        std::unique_ptr<_lvCookie> k(parse("a=1"));
        // The cookie's domain equals the host asked for, so the path alone decides each case.
        k->put_CookieDomain("h.test");
        k->m_path.setString(c.cookiePath);
        EXPECT_EQ(k->cookieMatches(host, c.requestPath, log), c.matches) << c.cookiePath << " " << c.requestPath;
    }
}

TEST(CookieRules, LifetimeIgnoresTheTimeZone) {
    LogNull log;
    // The hour of margin is smaller than the offset of each zone below except UTC, so a date
    // misread as local time changes the answer. Under JST-9 a date one hour ahead would land eight
    // hours in the past; under PST8PDT one an hour gone would land in the future.
    const int64_t now = time(nullptr);
    const std::string soon = gmtDate(now + 3600), gone = gmtDate(now - 3600);
    const char* saved = getenv("TZ");
    // The text is copied because setenv may invalidate the pointer getenv returned.
    const std::string oldTz = saved ? saved : "";
    for (const char* tz : {"UTC0", "PST8PDT", "JST-9", "NZST-12"}) {
        setenv("TZ", tz, 1);
        // The C library takes up the changed TZ for its local time functions at this call.
        tzset();
        std::unique_ptr<_lvCookie> c(parse(("a=1; Expires=" + soon).c_str()));
        EXPECT_FALSE(c->isExpired(log)) << tz;
        c.reset(parse(("a=1; Expires=" + gone).c_str()));
        EXPECT_TRUE(c->isExpired(log)) << tz;
        c.reset(parse("a=1; Expires=Wed, 21-Oct-2015 07:28:00 GMT"));
        EXPECT_TRUE(c->isExpired(log)) << tz;
        // This is the asctime form, which names no zone and pads the day with a space; it must be
        // read as GMT like the others.
        c.reset(parse("a=1; Expires=Sun Nov  6 08:49:37 2094"));
        EXPECT_FALSE(c->isExpired(log)) << tz;
        // A date that cannot be read is dropped, and a cookie without an expiry never counts as
        // expired.
        c.reset(parse("a=1; Expires=tomorrow, probably"));
        EXPECT_EQ(c->m_expire.getSize(), 0u);
        EXPECT_FALSE(c->isExpired(log)) << tz;
        // Max-Age wins over Expires, and 0 or less deletes.
        c.reset(parse(("a=1; Max-Age=3600; Expires=" + gone).c_str()));
        EXPECT_FALSE(c->isExpired(log)) << tz;
        EXPECT_EQ(c->m_maxAge, 3600);
        // Here Max-Age comes after an Expires that is still ahead, the reverse of the case above,
        // so the result does not hang on the order of the two attributes.
        for (const char* age : {"0", "-1"}) {
            c.reset(parse(("a=1; Expires=" + soon + "; Max-Age=" + age).c_str()));
            EXPECT_TRUE(c->isExpired(log)) << tz << age;
        }
        c.reset(parse(("a=1; Max-Age=1x; Expires=" + soon).c_str()));
        EXPECT_FALSE(c->isExpired(log)) << tz;
    }
    // The zone belongs to the whole process, so it is put back for later tests. An unset TZ is
    // removed again, since an empty one would mean UTC and not the system's zone. The loop uses
    // only EXPECT checks, so a failure still reaches this point.
    if (saved)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CookieRules, HeaderValueOfAJar) {
    LogNull log;
    _lvCookieJar jar;
    const char* lines[] = {"a=1; Path=/", "a=2; Path=/x", "s=3; Secure", "b=4"};
    for (const char* l : lines) {
        // The jar takes ownership of this cookie in TakeCookie, so it is not deleted here.
        _lvCookie* c = parse(l);
        c->put_CookieDomain(".h.test");
        jar.TakeCookie(c);
    }
    StringBuffer host("www.h.test"), out;
    // Both a cookies match /x/y, but a name is sent once and the first in the jar wins, so a=2 is
    // left out. The flag says whether the request is secure; without it s is held back.
    jar.GetCookieHeaderValue(host, false, "/x/y", out, log);
    EXPECT_STREQ(out.getString(), "a=1; b=4");
    jar.GetCookieHeaderValue(host, true, "/x/y", out, log);
    EXPECT_STREQ(out.getString(), "a=1; s=3; b=4");
    // Name and domain are compared without regard to case, so B=5 replaces b=4 in its old place,
    // index 3, and the count stays 4.
    std::unique_ptr<_lvCookie> update(parse("B=5"));
    update->put_CookieDomain(".H.TEST");
    jar.AddReplaceCookie(*update);
    EXPECT_EQ(jar.get_NumCookies(), 4);
    EXPECT_STREQ(jar.GetCookie(3)->m_value.getString(), "5");
}

TEST(CookieFiles, NamesDirectoriesAndEscapes) {
    StringBuffer out;
    // Spaces, the leading dot and the port are removed, then the host is lower-cased and cut to
    // its base domain. Because co.uk is a public suffix, three labels remain: example_co_uk. Hosts
    // under one base domain thus share a file.
    ASSERT_TRUE(CookieMgr::GetCookieFilename(StringBuffer(" .WWW.Shop.Example.co.uk:443 "), out));
    EXPECT_STREQ(out.getString(), "example_co_uk.xml");
    EXPECT_FALSE(CookieMgr::GetCookieFilename(StringBuffer("  "), out));
    // A slash is added only where the directory does not already end in a slash or a backslash.
    for (const char* dir : {"/tmp/c/", "/tmp/c\\", "/tmp/c"}) {
        StringBuffer full;
        ASSERT_TRUE(CookieMgr::GetFullCookieFilename(dir, StringBuffer("a.b.com"), full));
        EXPECT_EQ(std::string(full.getString()),
                  std::string(dir) + (std::string(dir) == "/tmp/c" ? "/" : "") + "b_com.xml");
    }
    // Names that are awkward as XML tags: leading digits or dashes, spaces, bytes outside ASCII,
    // and names that already look like escapes, such as __x41__. Each must survive the round trip
    // unchanged.
    const char* names[] = {"plain",   "a[1]",        "*|%", "1st",     "-x",  "has space",
                           "__x41__", "caf\xC3\xA9", "a:b", "__PCT__", "x__y"};
    for (const char* n : names) {
        StringBuffer tag, back;
        CookieMgr::cookieNameToTag(n, tag);
        CookieMgr::tagToCookieName(tag.getString(), back);
        EXPECT_STREQ(back.getString(), n) << tag.getString();
    }
    StringBuffer tag;
    CookieMgr::cookieNameToTag("a[1]", tag);
    EXPECT_STREQ(tag.getString(), "a__LBRACK__1__RBRACK__");
}

// Saving in place, deleting with a past expiry, odd names that stay
// readable, and a file that is replaced whole through a renamed copy.
TEST(CookieFiles, SaveUpdateDeleteAndAtomicReplace) {
    LogNull log;
    TempDir dir;
    CookieMgr mgr;
    StringBuffer host("www.example.com");
    const std::string future = gmtDate(time(nullptr) + 86400);
    // The second a replaces the first, so four saves leave three cookies.
    for (const char* l : {"a=1", "a=2", "odd name[1]=v", "1x=y"}) {
        std::unique_ptr<_lvCookie> c(parse(l));
        c->put_CookieDomain("www.example.com");
        c->m_expire.setString(future.c_str());
        ASSERT_TRUE(mgr.SaveCookie(dir.path().c_str(), nullptr, host, *c, log, nullptr));
    }
    const std::string text = dir.read("example_com.xml");
    EXPECT_EQ(text.find("a=1"), std::string::npos);
    size_t n = 0;
    // Stepping one character past each hit keeps the search from finding the same key again.
    for (size_t at = 0; (at = text.find("key=\"www.example.com,,a\"", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 1u) << text;
    std::unique_ptr<_lvCookieJar> jar(mgr.LoadCookieJar(dir.path().c_str(), nullptr, host, "/", log));
    ASSERT_TRUE(jar);
    StringBuffer value;
    jar->GetCookieHeaderValue(host, false, "/", value, log);
    // The updated a keeps its first place, and the escaped names come back in their original form.
    EXPECT_STREQ(value.getString(), "a=2; odd name[1]=v; 1x=y");

    // Saving a cookie that has already expired removes the stored one of the same name, which
    // takes the three cookies down to two, and still reports success.
    std::unique_ptr<_lvCookie> del(parse("a=x; Max-Age=0"));
    del->put_CookieDomain("www.example.com");
    ASSERT_TRUE(mgr.SaveCookie(dir.path().c_str(), nullptr, host, *del, log, nullptr));
    jar.reset(mgr.LoadCookieJar(dir.path().c_str(), nullptr, host, "/", log));
    ASSERT_TRUE(jar);
    EXPECT_EQ(jar->get_NumCookies(), 2);

    // Only the cookie file is left behind: no temporary copies.
    DIR* d = opendir(dir.path().c_str());
    int files = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++files;
    closedir(d);
    EXPECT_EQ(files, 1);

    // A damaged file is replaced by a document holding the new cookie.
    ASSERT_TRUE(dir.write("example_com.xml", "<cookies><cookie key="));
    std::unique_ptr<_lvCookie> fresh(parse("z=9"));
    fresh->put_CookieDomain("www.example.com");
    ASSERT_TRUE(mgr.SaveCookie(dir.path().c_str(), nullptr, host, *fresh, log, nullptr));
    jar.reset(mgr.LoadCookieJar(dir.path().c_str(), nullptr, host, "/", log));
    ASSERT_TRUE(jar);
    // Nothing of the two earlier cookies is left, as the damaged text had already taken their
    // place.
    EXPECT_EQ(jar->get_NumCookies(), 1);

    lvtest::RecordingLog rec;
    // A missing directory is not created, so the save fails.
    EXPECT_FALSE(mgr.SaveCookie((dir.path() + "/missing").c_str(), nullptr, host, *fresh, rec, nullptr));
    EXPECT_TRUE(rec.hasError("Failed to save cookie jar XML")) << rec.all();
    // A file that is not there gives a null jar and a message, which callers can treat as having
    // no cookies.
    EXPECT_FALSE(mgr.LoadCookieJar((dir.path() + "/missing").c_str(), nullptr, host, "/", rec));
    EXPECT_TRUE(rec.hasError("Cookie file does not yet exist. (this is not an error)"));
    _lvHashMap map;
    // The upper-case keyword selects the map as well, and an empty map also gives a null jar.
    EXPECT_FALSE(mgr.LoadCookieJar("MEMORY", &map, host, "/", rec));
    EXPECT_TRUE(rec.hasError("No cookies exist yet."));
}

}  // namespace
