// The feed tests' shared pieces: text in and out of the components, and
// what python3-feedparser reads from a file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "feeds/ClsAtom.h"
#include "feeds/ClsRss.h"
#include "platform/LumvekSysTime.h"
#include "TestPaths.h"

namespace feedtest {

struct X : XString {
    X(const std::string& s = "") { setFromUtf8N(s.data(), (int)s.size()); }
    std::string str() { return getUtf8(); }
};

template <class Cls>
struct Held {
    Cls* p;
    explicit Held(Cls* c = Cls::createNewCls()) : p(c) {}
    ~Held() {
        if (p) p->deleteSelf();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Cls* operator->() { return p; }
    explicit operator bool() const { return p != nullptr; }
    std::string log() {
        X out;
        p->get_LastErrorText(out);
        return out.str();
    }
};
using Rss = Held<ClsRss>;
using Atom = Held<ClsAtom>;

// The XML text of either component's current node.
template <class Feed>
std::string xmlOf(Feed* feed) {
    X out;
    EXPECT_TRUE(feed->ToXmlString(out));
    return out.str();
}

// A record in local time as UTC Unix seconds.
inline long long unixOfLocal(const SYSTEMTIME& st) {
    LumvekSysTime t;
    t.fromSYSTEMTIME(st, true);
    return (long long)t.toUnixTime_gmt64();
}

// feedparser's reading of a file, by key (tests/data/feeds/feed_facts.py).
inline std::map<std::string, std::string> feedparserFacts(const std::string& path) {
    std::map<std::string, std::string> facts;
    const ToolResult r =
        runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/feeds/feed_facts.py '" + path + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) facts[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return facts;
}

// Writes a built document to dir/built.xml, which xmllint must find
// well-formed; what feedparser reads from it.
inline std::map<std::string, std::string> lintAndRead(const TempDir& dir, const std::string& xml) {
    dir.write("built.xml", xml);
    const ToolResult lint = runTool("xmllint --noout " + dir.file("built.xml") + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out;
    auto facts = feedparserFacts(dir.file("built.xml"));
    EXPECT_EQ(facts["bozo"], "0");
    return facts;
}

inline void expectFacts(std::map<std::string, std::string>& facts, const std::map<std::string, std::string>& expected) {
    for (auto& e : expected) EXPECT_EQ(facts[e.first], e.second) << e.first;
}

inline std::string fixture(const std::string& name) { return std::string(LV_TEST_DATA_DIR) + "/feeds/" + name; }

}  // namespace feedtest
