#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"

namespace {

using lvtest::RecordingLog;

TEST(LogLastJson, UpdatesBuildTheObjectAndLogNothing) {
    RecordingLog log;
    StringBuffer out;
    EXPECT_TRUE(log.emitLastJsonData(out));  // no object yet: nothing
    EXPECT_EQ(out.getSize(), 0u);

    ASSERT_TRUE(log.updateLastJsonData("smtp.lastStatus", "250 OK"));
    ASSERT_TRUE(log.updateLastJsonInt("smtp.code", 250));
    StringBuffer prefix("tls");
    ASSERT_TRUE(log.updateLastJsonBool(prefix, "resumed", true));
    ASSERT_TRUE(log.updateLastJsonData(prefix, "version", "1.3"));
    EXPECT_STREQ(prefix.getString(), "tls");
    log.setLastJsonI(0);
    ASSERT_TRUE(log.updateLastJsonInt("list[i].n", 7));
    log.setLastJsonI(1);
    ASSERT_TRUE(log.updateLastJsonInt("list[i].n", 8));

    ClsJsonObject* json = log.getLastJsonData2();
    ASSERT_NE(json, nullptr);
    json->put_EmitCompact(true);
    ASSERT_TRUE(log.emitLastJsonData(out));
    EXPECT_STREQ(out.getString(),
                 "{\"smtp\":{\"lastStatus\":\"250 OK\",\"code\":250},\"tls\":{\"resumed\":true,"
                 "\"version\":\"1.3\"},\"list\":[{\"n\":7},{\"n\":8}]}");
    EXPECT_TRUE(log.lines.empty());

    ClsJsonObject* copy = log.cloneLastJsonData();
    ASSERT_NE(copy, nullptr);
    copy->put_EmitCompact(true);
    StringBuffer copied;
    ASSERT_TRUE(copy->emitToSb(copied, log));
    EXPECT_STREQ(copied.getString(), out.getString());

    log.clearLastJsonData();
    ASSERT_TRUE(log.cloneLastJsonDataTo(*copy));  // no object: the other is cleared
    StringBuffer cleared;
    ASSERT_TRUE(copy->emitToSb(cleared, log));
    EXPECT_STREQ(cleared.getString(), "{}");
    copy->deleteSelf();
}

}  // namespace
