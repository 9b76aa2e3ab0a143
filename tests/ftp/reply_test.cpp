// The reply grammar and the FEAT reader on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "ftp/FtpDataReply.h"
#include "ftp/FtpFeatures.h"
#include "ftp/FtpReply.h"

namespace {

// Feeds the lines; the step of the last one, the code, and the log.
FtpReplyParser::Step feed(const std::vector<std::string>& lines, int& code, lvtest::RecordingLog& log) {
    FtpReplyParser p;
    FtpReplyParser::Step step = FtpReplyParser::kMore;
    for (const std::string& l : lines) {
        step = p.addLine(reinterpret_cast<const unsigned char*>(l.data()), unsigned(l.size()), log);
        if (step != FtpReplyParser::kMore) break;
    }
    code = p.statusCode();
    return step;
}

}  // namespace

TEST(FtpReply, Grammar) {
    const struct {
        std::vector<std::string> lines;
        FtpReplyParser::Step step;
        int code;
        const char* error;
    } cases[] = {
        {{"220 Ready\r\n"}, FtpReplyParser::kFinal, 220, ""},
        {{"230-Welcome\r\n", "  230 inside\r\n", "230-more\r\n", "230 Done\r\n"}, FtpReplyParser::kFinal, 230, ""},
        {{"230-Welcome\r\n", "text\r\n", "\r\n", "230-\r\n", "230 \r\n"}, FtpReplyParser::kFinal, 230, ""},
        {{"230-Welcome\r\n", "220 other\r\n"}, FtpReplyParser::kError, 230, "does not match the 1st"},
        {{"220\r\n"}, FtpReplyParser::kError, 0, "no status code"},
        {{"\r\n"}, FtpReplyParser::kError, 0, "too short"},
        {{"2x0 Ready\r\n"}, FtpReplyParser::kError, 0, "no status code"},
        {{"SSH-2.0-OpenSSH_9.2\r\n"}, FtpReplyParser::kError, 0, "no status code"},
        {{"220+Ready\r\n"}, FtpReplyParser::kError, 0, "no status code"},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        int code = -1;
        EXPECT_EQ(feed(c.lines, code, log), c.step) << c.lines[0];
        EXPECT_EQ(code, c.code) << c.lines[0];
        if (*c.error) {
            EXPECT_TRUE(log.hasError(c.error)) << log.all();
        }
    }
}

TEST(FtpReply, EndlessMultiLineReplyIsCut) {
    FtpReplyParser p;
    lvtest::RecordingLog log;
    const std::string first = "211-Status\r\n", inner = "211-x\r\n";
    EXPECT_EQ(p.addLine((const unsigned char*)first.data(), unsigned(first.size()), log), FtpReplyParser::kMore);
    FtpReplyParser::Step step = FtpReplyParser::kMore;
    unsigned n = 0;
    while (step == FtpReplyParser::kMore && n < 2 * FtpReplyParser::kMaxLines)
        step = p.addLine((const unsigned char*)inner.data(), unsigned(inner.size()), log), ++n;
    EXPECT_EQ(step, FtpReplyParser::kError);
    EXPECT_LT(n, FtpReplyParser::kMaxLines);
    EXPECT_TRUE(log.hasError("too many lines"));
}

TEST(FtpFeatures, LayoutsOfRealServers) {
    const struct {
        const char* reply;
        bool utf8, epsv, mlst, mlsd, size, mdtm, mfmt, restStream, modeZ, xcrc;
    } cases[] = {
        {"211-Features:\r\n UTF8\r\n EPSV\r\n MLST type*;size*;modify*;\r\n SIZE\r\n211 End", true, true, true, true,
         true, false, false, false, false, false},
        // No indent, several features a line, lower-case utf8.
        {"211-Extensions supported\r\nMDTM MFMT REST STREAM\r\nMODE Z\r\nXCRC \"filename\"\r\nutf8\r\n211 END", true,
         false, false, false, false, true, true, true, true, true},
        {"211 No features", false, false, false, false, false, false, false, false, false, false},
        {"211-x\r\n MLSD\r\n211 x", false, false, false, true, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const FtpFeatures f = FtpFeatures::fromReply(StringBuffer(c.reply));
        EXPECT_EQ(f.utf8, c.utf8) << c.reply;
        EXPECT_EQ(f.epsv, c.epsv) << c.reply;
        EXPECT_EQ(f.mlst, c.mlst) << c.reply;
        EXPECT_EQ(f.mlsd, c.mlsd) << c.reply;
        EXPECT_EQ(f.size, c.size) << c.reply;
        EXPECT_EQ(f.mdtm, c.mdtm) << c.reply;
        EXPECT_EQ(f.mfmt, c.mfmt) << c.reply;
        EXPECT_EQ(f.restStream, c.restStream) << c.reply;
        EXPECT_EQ(f.modeZ, c.modeZ) << c.reply;
        EXPECT_EQ(f.xcrc, c.xcrc) << c.reply;
    }
}

TEST(FtpDataReply, EpsvAndPasvForms) {
    const struct {
        const char* reply;
        bool epsv, ok;
        const char* address;
        int port;
        const char* error;
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", true, true, "", 6446, ""},
        {"229 Entering Extended Passive Mode (!!!6446!)", true, true, "", 6446, ""},
        {"229 Entering Extended Passive Mode (|||)", true, false, "", 0, "Unrecognized EPSV reply.."},
        {"229 Entering Extended Passive Mode |||6446|", true, false, "", 0, "Unrecognized EPSV reply."},
        {"229 Extended (|||0|)", true, false, "", 0, "Unrecognized EPSV reply..."},
        {"229 Extended (|||70000|)", true, false, "", 0, "Unrecognized EPSV reply..."},
        {"229 Extended (|||x12|)", true, false, "", 0, "Unrecognized EPSV reply..."},
        {"229 Extended (1||12|)", true, false, "", 0, "Unrecognized EPSV reply.."},
        {"229 Extended (|1|2345)", true, false, "", 0, "Unrecognized EPSV reply...."},
        {"227 Entering Passive Mode (192,168,0,5,195,80)", false, true, "192.168.0.5", 50000, ""},
        {"227 =10,0,0,1,4,1", false, true, "10.0.0.1", 1025, ""},
        {"227 ENTERING PASSIVE MODE 127,0,0,1,4,2", false, true, "127.0.0.1", 1026, ""},
        {"227 Entering Passive Mode (1,2,3,4,5)", false, false, "", 0, "Malformed PASV reply (4)"},
        {"227 Entering Passive Mode (1,2,3,256,5,6)", false, false, "", 0, "Malformed PASV reply (4)"},
        {"227 Entering Passive Mode (1,2,3,4,0,0)", false, false, "", 0, "Malformed PASV reply (4)"},
        {"227 Entering Passive Mode (1,2,3,4,99999999999999999999,1)", false, false, "", 0, "Malformed PASV reply (4)"},
        {"200 whatever", false, false, "", 0, "Malformed PASV reply (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        int port = -1;
        const char* error = nullptr;
        StringBuffer address;
        const bool ok = c.epsv ? FtpDataReply::parseEpsv(c.reply, port, error)
                               : FtpDataReply::parsePasv(c.reply, address, port, error);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(port, c.port);
            EXPECT_STREQ(address.getString(), c.address);
        } else {
            EXPECT_STREQ(error, c.error);
        }
    }
    StringBuffer arg;
    FtpDataReply::portArgument("192.168.1.20", 50000, arg);
    EXPECT_STREQ(arg.getString(), "192,168,1,20,195,80");
    FtpDataReply::portArgument("10.0.0.7", 40000, arg);
    EXPECT_STREQ(arg.getString(), "10,0,0,7,156,64");
}

TEST(FtpDataReply, AnnouncedSizes) {
    const struct {
        const char* reply;
        bool found;
        int64_t size;
        bool noSizeCheck;
    } cases[] = {
        {"150 Opening BINARY mode data connection for a.bin (1048576 bytes)", true, 1048576, false},
        {"150 Opening BINARY mode data connection for a.bin (1048576 Bytes)", true, 1048576, false},
        {"150 Opening data connection for FILE.TXT;3 (512 bytes)", false, 0, true},
        {"150 Opening data connection for a.txt (0 bytes)", true, 0, false},
        {"150 Sending 1.5 kbytes to you", true, 1500, true},
        {"150 Opening (4096)", true, 4096, false},
        {"150 Opening (4.096)", false, 0, false},
        {"150 Opening file (_ bytes)", false, 0, true},
        {"150 Here ( 0 : 12 )", false, 0, true},
        {"150 Opening data connection", false, 0, false},
        {"150 Opening (bytes)", false, 0, false},
        {"150 Huge (99999999999999999999999 bytes)", false, 0, false},
        {"150 Big (10000000000 bytes)", true, 10000000000LL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const FtpDataReply::RetrSize r = FtpDataReply::parseRetrSize(c.reply);
        EXPECT_EQ(r.found, c.found);
        if (c.found) {
            EXPECT_EQ(r.size, c.size);
        }
        EXPECT_EQ(r.noSizeCheck, c.noSizeCheck);
    }
}
