/*
 * Checks that appendUuid adds a random version 4 UUID in lower-case text. Each of 200 results is
 * tested for its shape in C++, and the set shows that none repeats. The whole batch then goes
 * through a file to Python's uuid module as an independent reader.
 */
#include "crypto/LumvekUuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"

namespace {

// 8-4-4-4-12 lower-case hex, '4' opening the third group, one of 8, 9, a, b
// the fourth.
bool hasUuid4Shape(const std::string& u) {
    if (u.size() != 36) return false;
    for (size_t i = 0; i < u.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = u[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return u[14] == '4' && std::string("89ab").find(u[19]) != std::string::npos;
}

TEST(LumvekUuid, Version4TextThatPythonAccepts) {
    std::set<std::string> seen;
    std::string all;
    for (int i = 0; i < 200; ++i) {
        // The leading "x" shows that the text is appended: 1 + 36 = 37 characters, and the UUID
        // starts at offset 1.
        StringBuffer sb("x");
        ASSERT_TRUE(LumvekUuid::appendUuid(sb));
        ASSERT_EQ(sb.getSize(), 37u);
        const std::string uuid(sb.getString() + 1);
        EXPECT_TRUE(hasUuid4Shape(uuid)) << uuid;
        seen.insert(uuid);
        all += uuid + "\n";
    }
    EXPECT_EQ(seen.size(), 200u);

    // python's uuid module reads each back as version 4 of the RFC 4122
    // variant, spelled the same way.
    TempDir dir;
    ASSERT_TRUE(dir.write("ids.txt", all));
    // Redirecting stderr puts a failed assert, with the offending line, into r.out and so into the
    // failure message.
    ToolResult r = runTool(
        "/usr/bin/python3 -c \"import sys, uuid\n"
        "for l in open(sys.argv[1]):\n"
        "    u = uuid.UUID(l.strip())\n"
        "    assert u.version == 4 and u.variant == uuid.RFC_4122 and str(u) == l.strip(), l\n"
        "print('ok')\" " +
        dir.file("ids.txt") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
}

}  // namespace
