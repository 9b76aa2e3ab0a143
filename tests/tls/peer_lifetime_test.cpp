// A peer started by a test ends with the test process, also when that
// process dies without running its destructors, as under a sanitizer's abort.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../net/NetPeer.h"
#include "TlsPeers.h"

namespace {

// Gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

// Runs `start` in a process that aborts once the peer has written its pid;
// the peer's pid.
template <class Start>
pid_t peerOfAbortedTest(const TempDir& dir, Start start) {
    const pid_t test = fork();
    if (test == 0) {
        start("echo $$ > " + dir.file("pid.tmp") + " && mv " + dir.file("pid.tmp") + " " + dir.file("pid") +
              " && exec sleep 600");
        waitForFile(dir, "pid", 10000);
        std::abort();
    }
    int status = 0;
    waitpid(test, &status, 0);
    return pid_t(std::atoi(dir.read("pid").c_str()));
}

bool endsWithin(pid_t pid, int ms) {
    for (int waited = 0; waited < ms && !ended(pid); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ended(pid);
}

}  // namespace

TEST(PeerLifetime, PeersEndWhenTheTestProcessAborts) {
    for (int launcher = 0; launcher < 2; ++launcher) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const pid_t peer = peerOfAbortedTest(dir, [&](const std::string& command) {
            if (launcher == 0)
                new BackgroundProcess(command);
            else
                new tlstest::Peer("sh -c '" + command + "'", false);
        });
        ASSERT_GT(peer, 0) << "launcher " << launcher;
        EXPECT_TRUE(endsWithin(peer, 10000)) << "launcher " << launcher;
        if (!ended(peer)) kill(peer, SIGKILL);
    }
}
