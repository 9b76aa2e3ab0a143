// The JSON subsystem's part in the component frame: the process teardown
// frees its globals, and every component hands out its last-JSON record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "JsonTestUtil.h"
#include "json/PredefinedJson.h"
#include "json/_lvJsonArena.h"
#include "lumvek/LvSettings.h"
#include "core/LogBase.h"

using namespace jsontest;

namespace {

// Large enough that its tree takes full-size chunks, which are kept for
// the next document when it is dropped.
std::string largeDocument() {
    std::string doc = "{";
    for (int i = 0; i < 20000; ++i)
        doc += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[\"v" + std::to_string(i) + "\"]";
    return doc + "}";
}

}  // namespace

// The teardown is final for the registry, so it runs in a child process.
TEST(JsonFrameTest, ProcessCleanupFreesTheRegistryAndTheSpareChunks) {
    EXPECT_EXIT(
        {
            int failed = 0;
            Obj o = parse(R"({"a":1})");
            if (!o->Predefine(X("jsonframe.t"))) failed |= 1;
            const std::string doc = largeDocument();
            parse(doc).reset();
            if (_lvJsonArena::numSpareChunks() == 0) failed |= 2;

            LvSettings::cleanupMemory();
            if (_lvJsonArena::numSpareChunks() != 0) failed |= 4;
            LogNull log;
            StringBuffer text;
            if (PredefinedJson::getPredefinedJson("jsonframe.t", text, log) || text.getSize()) failed |= 8;
            Obj loaded = newObject();
            if (loaded->LoadPredefined(X("jsonframe.t")) || o->Predefine(X("jsonframe.u"))) failed |= 16;
            // Documents are still made, parsed and emitted.
            Obj again = parse(doc);
            if (stringOf(*again, "m19999[0]") != "v19999" || emit(*o) != R"({"a":1})") failed |= 32;
            std::exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(JsonFrameTest, LastJsonDataIsAnOwnedCopyOfTheRecord) {
    Arr component = newArray();
    Obj empty(component->LastJsonData());
    ASSERT_TRUE(empty);
    EXPECT_EQ(emit(*empty), "{}");

    LogBase& log = component->getLogBase();
    ASSERT_TRUE(log.updateLastJsonData("tls.version", "1.3"));
    ASSERT_TRUE(log.updateLastJsonInt("tls.cipher", 4865));
    Obj first(component->LastJsonData());
    ASSERT_TRUE(first);
    EXPECT_EQ(emit(*first), R"({"tls":{"version":"1.3","cipher":4865}})");
    // The copy is the caller's: changing it leaves the record.
    ASSERT_TRUE(first->UpdateString(X("tls.version"), X("changed")));
    Obj second(component->LastJsonData());
    ASSERT_TRUE(second);
    EXPECT_EQ(stringOf(*second, "tls.version"), "1.3");
    first.reset();
    EXPECT_EQ(stringOf(*second, "tls.cipher"), "4865");
}
