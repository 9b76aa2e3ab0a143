// A peer process started by a test ends with the test, also when the test
// dies under a sanitizer: a peer left running holds CTest's output pipe and
// CTest then waits for it until the time-out.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace lvtest {

// Called in the child between fork and exec; `parent` is the test's pid,
// read before the fork.
inline void endWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the test ended before prctl
}

}  // namespace lvtest
#endif
