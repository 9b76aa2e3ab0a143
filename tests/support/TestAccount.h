// The system account the loopback servers (sshd, vsftpd, danted) log in.
#pragma once

#include <string>

#include "ToolRunner.h"
#include "TestPaths.h"

namespace lvtest {

constexpr const char* kTestAccountScript = LV_TEST_DATA_DIR "/support/test_account.sh";

inline bool ensureTestAccount() { return runTool(std::string("sh ") + kTestAccountScript).status == 0; }

}  // namespace lvtest
