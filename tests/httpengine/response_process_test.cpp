// What happens to a response after its exchange: the required content type,
// the body as UTF-8 text (checked against python3's codecs), and how long a
// stored answer stays fresh.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/LogBase.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpResult.h"
#include "platform/LumvekSysTime.h"

namespace {

void load(HttpResult& r, const std::string& fields) {
    LogNull log;
    ASSERT_TRUE(r.m_responseHeader.setRhFromStr(("HTTP/1.1 200 OK\r\n" + fields + "\r\n").c_str(), log));
}

struct Conn {
    HttpConnectionRc* p = HttpConnectionRc::createNewObject();
    Conn() { p->incRefCount(); }
    ~Conn() { p->decRefCount(); }
};

TEST(ResponseProcess, RequiredContentType) {
    struct Case {
        const char* required;
        const char* received;
        bool pass;
    } cases[] = {
        {"application/xml", "text/xml; charset=utf-8", true},
        {"application/json", "application/json", true},
        {"application/json", "application/problem+json", false},
        {"text/html", "TEXT/HTML;charset=x", true},
        {"text/html", "text/plain", false},
        {"", "anything/at-all", true},
    };
    for (const Case& c : cases) {
        HttpControl control;
        control.m_requiredContentType.setString(c.required);
        HttpResult r;
        load(r, std::string("Content-Type: ") + c.received + "\r\n");
        Conn conn;
        LogNull log;
        EXPECT_EQ(conn.p->checkRequiredContentType(control, r, nullptr, log), c.pass)
            << c.required << " " << c.received;
    }
}

TEST(ResponseProcess, BodiesBecomeUtf8) {
    const std::string latin = "caf\xe9 \x80 na\xefve";
    const std::string expected =
        runPython("import sys; sys.stdout.write(b'caf\\xe9 \\x80 na\\xefve'.decode('cp1252'))");
    struct Case {
        const char* fields;
        std::string body;
        std::string text;
    } cases[] = {
        {"Content-Type: text/plain\r\n", latin, expected},  // no charset: windows-1252
        {"Content-Type: text/plain; charset=iso-8859-1\r\n", "caf\xe9", "caf\xc3\xa9"},
        {"Content-Type: application/json\r\n", "{\"a\":\"\xc3\xa9\"}", "{\"a\":\"\xc3\xa9\"}"},
        {"Content-Type: text/html\r\n", "<meta charset=\"iso-8859-1\"><p>\xe9</p>",
         "<meta charset=\"iso-8859-1\"><p>\xc3\xa9</p>"},
        {"",
         std::string("\xff\xfe"
                     "h\0i\0",
                     6),
         "hi"},
    };
    for (const Case& c : cases) {
        HttpResult r;
        load(r, c.fields);
        DataBuffer body;
        body.append(c.body.data(), (unsigned)c.body.size());
        StringBuffer text;
        lvtest::RecordingLog log;
        HttpConnectionRc::cvRespBodyToUf8_careful(body, r, text, log);
        EXPECT_EQ(std::string(text.getString()), c.text) << c.fields;
    }
    HttpResult png;
    load(png, "Content-Type: image/png\r\n");
    DataBuffer body;
    body.append("\x89PNG\r\n\x1a\n\0\0", 10);
    StringBuffer text;
    lvtest::RecordingLog log;
    HttpConnectionRc::cvRespBodyToUf8_careful(body, png, text, log);
    EXPECT_NE(log.all().find("HTTP response body was binary (not text)"), std::string::npos);
    EXPECT_EQ(text.getSize(), 10u);
}

int64_t secondsAhead(const char* fields, uint32_t defaultPeriod = 10080) {
    HttpResult r;
    load(r, fields);
    HttpControl control;
    control.m_cacheControl.m_defaultFreshPeriod = defaultPeriod;
    LumvekSysTime expiry;
    LogNull log;
    HttpConnectionRc::calcExpireDateTime(control, r, expiry, log);
    expiry.toGmtSysTime();
    return expiry.toUnixTime_gmt64() - (int64_t)time(nullptr);
}

std::string httpDate(int64_t offset) {
    char buf[64];
    const time_t t = time(nullptr) + offset;
    struct tm g;
    gmtime_r(&t, &g);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
    return buf;
}

TEST(ResponseProcess, FreshnessOfStoredAnswers) {
    // Bounds leave room for a slow machine between the two clock reads.
    const int64_t day = 86400;
    EXPECT_NEAR(secondsAhead("Cache-Control: max-age=60\r\n"), 60, 30);
    EXPECT_NEAR(secondsAhead(("Expires: " + httpDate(3 * day) + "\r\n").c_str()), 3 * day, 30);
    EXPECT_NEAR(secondsAhead(""), 7 * day, 30);
    EXPECT_NEAR(secondsAhead("", 1), 600, 30);
    EXPECT_NEAR(secondsAhead(("Last-Modified: " + httpDate(-10 * day) + "\r\n").c_str()), 10 * day / 4, 30);
}

}  // namespace
