// The server-sent event component on a table of event texts: the field
// rules of the text/event-stream format (comments, several data lines, id,
// retry, unknown and wrongly cased fields, the three line ends, a BOM) and
// the clearing of a previous event.
#include <gtest/gtest.h>

#include <string>

#include "core/XString.h"
#include "rest/ClsServerSentEvent.h"

namespace {

struct Loaded {
    std::string name, data, id;
    int retry;
};

Loaded load(ClsServerSentEvent& e, const std::string& text) {
    XString t;
    t.setFromUtf8(text.c_str());
    EXPECT_TRUE(e.LoadEvent(t));
    XString name, data, id;
    e.get_EventName(name);
    e.get_Data(data);
    e.get_LastEventId(id);
    return {name.getUtf8(), data.getUtf8(), id.getUtf8(), e.get_Retry()};
}

TEST(ServerSentEvent, FieldsOfOneEvent) {
    struct Case {
        const char* text;
        Loaded expected;
    } cases[] = {
        {"event: update\r\ndata: a\r\ndata: b\r\n\r\n", {"update", "a\r\nb\r\n", "", 0}},
        {"data:x\n\n", {"", "x\r\n", "", 0}},
        {"data: \t x\n", {"", "x\r\n", "", 0}},
        {": a comment\ndata: kept\n", {"", "kept\r\n", "", 0}},
        {"Data: x\nDATA: y\n", {"", "", "", 0}},
        {"retry: 3000ms\n", {"", "", "", 3000}},
        {"retry: abc\n", {"", "", "", 0}},
        {"retry: -5\n", {"", "", "", -5}},
        {"retry: 99999999999999\n", {"", "", "", 2147483647}},
        {"data\n", {"", "\r\n", "", 0}},
        {"data: one\rdata: two\rid: 7\r", {"", "one\r\ntwo\r\n", "7", 0}},
        {"\xEF\xBB\xBF"
         "data: bom\n",
         {"", "bom\r\n", "", 0}},
        {"id: 1\nid: 2\nevent: a\nevent: b\nfoo: bar\n", {"b", "", "2", 0}},
        {"data: a:b: c\n", {"", "a:b: c\r\n", "", 0}},
        {"", {"", "", "", 0}},
    };
    for (const Case& c : cases) {
        ClsServerSentEvent* e = ClsServerSentEvent::createNewCls();
        const Loaded got = load(*e, c.text);
        EXPECT_EQ(got.name, c.expected.name) << c.text;
        EXPECT_EQ(got.data, c.expected.data) << c.text;
        EXPECT_EQ(got.id, c.expected.id) << c.text;
        EXPECT_EQ(got.retry, c.expected.retry) << c.text;
        e->decRefCount();
    }
}

// A NUL inside a value is kept visible, not an end of the text (a fuzz
// finding, kept as a seed).
TEST(ServerSentEvent, NulInAValue) {
    ClsServerSentEvent* e = ClsServerSentEvent::createNewCls();
    const char text[] = "data: 1\0 2\n\n";
    e->loadEventUtf8(text, sizeof text - 1);
    XString data;
    e->get_Data(data);
    EXPECT_STREQ(data.getUtf8(), "1\xEF\xBF\xBD 2\r\n");
    e->decRefCount();
}

TEST(ServerSentEvent, ASecondEventClearsTheFirst) {
    ClsServerSentEvent* e = ClsServerSentEvent::createNewCls();
    load(*e, "event: a\ndata: 1\nid: 9\nretry: 10\n\n");
    const Loaded second = load(*e, "data: 2\n\n");
    EXPECT_EQ(second.name, "");
    EXPECT_EQ(second.data, "2\r\n");
    EXPECT_EQ(second.id, "");
    EXPECT_EQ(second.retry, 0);
    e->decRefCount();
}

}  // namespace
