#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/Psdk.h"

namespace {

using lvtest::RecordingLog;

TEST(LogText, UnicodeAnsiAndBase64) {
    RecordingLog log;
    XString x("caf\xC3\xA9 \xF0\x9F\x98\x80");
    log.LogDataX("x", x);
    log.LogStringMax("max", x, 100);
    XString ten("0123456789");
    log.LogStringMax("ten", ten, 10);  // exactly max bytes: kept whole
    log.LogStringMax("cut", ten, 4);
    log.LogStringMax("char", x, 4);  // inside the two-byte e: cut before it
    const int saved = Psdk::getAnsiCodePage();
    Psdk::setAnsiCodePage(1252);
    log.LogDataAnsi("ansi", "caf\xE9 \x80");
    Psdk::setAnsiCodePage(saved);
    const unsigned char bytes[] = {0xFB, 0xFF, 0x00};
    log.LogDataBase64("b64", bytes, 3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"x=caf\xC3\xA9 \xF0\x9F\x98\x80", "max=caf\xC3\xA9 \xF0\x9F\x98\x80",
                                                   "ten=0123456789", "cut=0123...", "char=caf...",
                                                   "ansi=caf\xC3\xA9 \xE2\x82\xAC", "b64=+/8A"}));
}

TEST(LogText, EncodedBytes) {
    RecordingLog log;
    DataBuffer db;
    db.append("\xFB\xFF", 2);
    log.LogEncodedDb("url64", "base64url", db);
    log.LogEncodedDb("dec", "decimal", db);
    log.LogEncodedDb("bad", "no such", db);
    log.LogDataQP2("qp2", reinterpret_cast<const unsigned char*>("a=b\xE9"), 4);
    log.LogDataQP("qp", "caf\xC3\xA9 ");
    log.LogDataQP_sb("qpsb", StringBuffer(".x"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"url64=-_8", "dec=64511", "bad=", "qp2=[a=3Db=E9]",
                                                   "qp=caf=C3=A9=20", "qpsb==2Ex"}));
}

}  // namespace
