// The system account the loopback servers (sshd, vsftpd, danted) log in.
#pragma once

#include <string>

#include "ToolRunner.h"
#include "TestPaths.h"

namespace lvtest {

inline bool ensureTestAccount() {
    return runTool("sh " + std::string(LV_TEST_DATA_DIR) + "/support/test_account.sh").status == 0;
}

}  // namespace lvtest
