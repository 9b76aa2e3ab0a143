// Closing one connection from two threads at once.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../support/RecordingLog.h"
#include "net/LumvekSocket.h"

namespace {

using Closer = bool (*)(LumvekSocket&, LogBase&);

bool passive(LumvekSocket& s, LogBase& log) { return s.passiveClose(log); }
bool terminate(LumvekSocket& s, LogBase& log) { return s.terminateConnection(true, 0, nullptr, log); }
bool ensureClosed(LumvekSocket& s, LogBase&) {
    s.ensureSocketClosed();
    return true;
}

}  // namespace

// One closer closes the descriptor; the other finds the close taken and
// returns. A second close of the descriptor would fail (or close a
// descriptor reused by then), and show as a failed, logged close.
TEST(SocketClose, TwoThreadsCloseOneConnectionAtOnce) {
    const struct {
        const char* name;
        Closer first, second;
    } cases[] = {{"passive+passive", passive, passive},
                 {"passive+terminate", passive, terminate},
                 {"terminate+ensureClosed", terminate, ensureClosed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 100; ++round) {
            int fds[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            LumvekSocket socket(fds[0], AF_UNIX);
            std::atomic<int> ready{0};
            lvtest::RecordingLog logs[2];
            bool ok[2] = {false, false};
            // Both threads start closing once both are running.
            const auto race = [&](int i, Closer closer) {
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                ok[i] = closer(socket, logs[i]);
            };
            std::thread a(race, 0, c.first);
            std::thread b(race, 1, c.second);
            a.join();
            b.join();
            ASSERT_TRUE(ok[0] && ok[1]) << logs[0].all() << logs[1].all();
            ASSERT_FALSE(logs[0].hasError("") || logs[1].hasError("")) << logs[0].all() << logs[1].all();
            EXPECT_TRUE(socket.isInvalidSocket());
            EXPECT_FALSE(socket.isConnectedFlag());
            // The peer sees the connection end.
            char byte;
            EXPECT_EQ(recv(fds[1], &byte, 1, 0), 0);
            close(fds[1]);
        }
    }
}
