// The socket sets: membership rules, sliced waits, and what a closed peer
// reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../support/RecordingLog.h"
#include "net/LumvekFdSet.h"
#include "net/NetClock.h"

namespace {

// Covers LumvekFdSet, which pairs descriptors with object ids, and the bounded lvFdSet. Membership
// is tested with made-up descriptor numbers, the waits with one end of a socket pair. A wait marks
// what is ready and isSet reports it; after fdSetSelect times out, descriptors must be added
// again.
TEST(FdSet, MembershipAndEmptySets) {
    LumvekFdSet set;
    lvtest::RecordingLog log;
    int nReady = 0;
    EXPECT_FALSE(set.fdSetSelect(0, 10, true, false, log, nReady, nullptr));
    EXPECT_TRUE(log.hasError("No sockets exists for fdSetSelect.."));
    EXPECT_FALSE(set.fdSetSelect(100, 500, true, false, log, nReady, nullptr));
    EXPECT_TRUE(log.hasError("No sockets exists for fdSetSelect."));

    EXPECT_FALSE(set.fd_Set(-1, 1));
    EXPECT_TRUE(set.fd_Set(5000, 7));
    // Adding a descriptor twice succeeds but keeps one entry with its first id, 7.
    EXPECT_TRUE(set.fd_Set(5000, 8));
    EXPECT_EQ(set.getFdCount(), 1u);
    EXPECT_EQ(set.getNthObjectId(0), 7);
    for (int fd = 5001; set.getFdCount() < LumvekFdSet::kCapacity; ++fd) ASSERT_TRUE(set.fd_Set(fd, fd));
    EXPECT_FALSE(set.fd_Set(9999, 1));
    EXPECT_EQ(set.getNthSocket(LumvekFdSet::kCapacity), -1);

    lvFdSet small;
    // The valid range ends at 1023.
    EXPECT_FALSE(small.Fd_Set(1024, log));
    EXPECT_TRUE(log.hasError("Socket fd out of range."));
    EXPECT_FALSE(small.Fd_IsSet(1024));
}

TEST(FdSet, ReadinessOfAClosedPeerAndTimeouts) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A descriptor above FD_SETSIZE: the wait must not touch a select() set.
    const int high = fcntl(pair[0], F_DUPFD, 1500);
    ASSERT_GE(high, 1500);
    lvtest::RecordingLog log;
    LumvekFdSet set;
    ASSERT_TRUE(set.fd_Set(high, 1));
    int nReady = -1;
    const uint64_t start = lvMonotonicMs();
    ASSERT_TRUE(set.fdSetSelect(60, 250, true, false, log, nReady, nullptr));
    EXPECT_EQ(nReady, 0);
    EXPECT_GE(lvMonotonicMs() - start, 240u);
    EXPECT_EQ(set.getFdCount(), 0u);  // a timeout empties the set

    ASSERT_TRUE(set.fd_Set(high, 1));
    ASSERT_TRUE(set.fdSetSelect(60, 1000, false, false, log, nReady, nullptr));
    EXPECT_EQ(nReady, 1);
    EXPECT_TRUE(set.isSet(high));  // writable

    set.fd_Zero();
    ASSERT_TRUE(set.fd_Set(high, 1));
    // A zero timeout only polls.
    ASSERT_TRUE(set.fdSetSelectSimpleLinux(0, true, false, log, nReady));
    EXPECT_FALSE(set.isSet(high));  // only writable, not readable
    close(pair[1]);
    // No new fd_Set is needed: this call, unlike fdSetSelect, kept the member when nothing was
    // ready.
    ASSERT_TRUE(set.fdSetSelectSimpleLinux(1000, true, false, log, nReady));
    EXPECT_TRUE(set.isSet(high));  // the peer's close reads as ready
    close(high);
    close(pair[0]);
}

}  // namespace
