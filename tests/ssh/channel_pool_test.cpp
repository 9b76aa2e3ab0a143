// The channel table: check-outs keep a held record alive through release
// and close, closed channels keep their unread data until the owner lets
// them go, and the state document; the terminal-mode encoding of pty
// requests against the opcodes of RFC 4254 section 8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "ssh/SshChannel.h"
#include "ssh/SshChannelPool.h"
#include "ssh/SshTransport.h"

namespace {

SshChannel* channel(uint32_t num) {
    SshChannel* ch = SshChannel::createNewObject();
    ch->m_clientChannelNum = num;
    return ch;
}

std::string xml(ChannelPool& pool) {
    StringBuffer out;
    pool.appendChannelStateXml(out);
    return out.getString();
}

}  // namespace

TEST(ChannelPool, EmptyStateDocument) {
    ChannelPool pool;
    EXPECT_EQ("<openChannels count=\"0\" /><closedChannels count=\"0\" />", xml(pool));
}

TEST(ChannelPool, StateDocumentOfOneChannel) {
    ChannelPool pool;
    SshChannel* ch = channel(101);
    ch->m_channelType.setString("session");
    ch->m_serverChannelNum = 7;
    ch->m_serverMaxPacketSize = 32768;
    ch->m_serverWinSize = 0xFFFFFFFF;  // printed signed
    ch->m_receivedExitStatus = true;
    ch->m_exitStatus = 3;
    ch->m_dataPickup.append("abc", 3);
    pool.insertNewChannel(ch);
    EXPECT_EQ(
        "<openChannels count=\"1\"><channel num=\"101\" receivedEof=\"0\" receivedClose=\"0\" sentEof=\"0\" "
        "sentClose=\"0\" receivedExitStatus=\"1\" exitStatus=\"3\" channelType=\"session\" svrChannelNum=\"7\" "
        "clientMaxPacketSize=\"32768\" serverMaxPacketSize=\"32768\" clientWinSize=\"2097152\" serverWinSize=\"-1\" "
        "dataPickupSz=\"3\" /></openChannels><closedChannels count=\"0\" />",
        xml(pool));
}

TEST(ChannelPool, LookupsAndCheckOutCounts) {
    ChannelPool pool;
    pool.insertNewChannel(channel(100));
    SshChannel* closed = channel(101);
    closed->m_receivedClose = true;
    pool.insertNewChannel(closed);
    pool.checkMoveClosed();
    EXPECT_EQ(1u, pool.numOpenChannels());
    // The closed one is found by chkoutChannel only.
    EXPECT_EQ(nullptr, pool.chkoutOpenChannel2(101));
    SshChannel* got = pool.chkoutChannel(101);
    ASSERT_EQ(closed, got);
    EXPECT_EQ(1, got->m_numCheckedOut);
    pool.returnSshChannel(got);
    pool.returnSshChannel(got);
    EXPECT_EQ(0, got->m_numCheckedOut);
    EXPECT_EQ(nullptr, pool.chkoutChannel(0xFFFFFFFF));
    EXPECT_EQ(nullptr, pool.chkoutChannel(555));
    SshChannel* lost = pool.chkoutOpenChannel2(100);
    lost->m_disconnected = true;
    pool.returnSshChannel(lost);
    EXPECT_EQ(nullptr, pool.chkoutCurrentChannel(100));
    EXPECT_EQ(0, lost->m_numCheckedOut);
}

// A release while another holder has the channel leaves it in place; it
// goes once the holder returns it and the pool next tidies that list.
TEST(ChannelPool, ReleaseOfAHeldChannelWaitsForItsReturn) {
    ChannelPool pool;
    SshChannel* ch = channel(100);
    ch->m_receivedClose = true;
    pool.insertNewChannel(ch);
    pool.checkMoveClosed();
    SshChannel* held = pool.chkoutChannel(100);
    EXPECT_TRUE(pool.releaseChannel(100));
    EXPECT_TRUE(held->m_pendingDelete);
    EXPECT_TRUE(pool.channelExists(100));
    pool.returnSshChannel(held);
    EXPECT_FALSE(pool.releaseChannel(555));  // tidies the list on the way
    EXPECT_FALSE(pool.channelExists(100));
}

TEST(ChannelPool, ClosedChannelsKeepUnreadDataUntilReleased) {
    struct Case {
        bool markedForRelease, sentClose, unreadData, closeReported;
        bool kept;
    } cases[] = {
        {false, false, false, true, true},  // our CLOSE is still to come
        {false, true, true, true, true},    // the owner has not read what is left
        {false, true, false, false, true},  // another thread read the CLOSE: the owner is still to learn of it
        {false, true, false, true, false},  // both CLOSEs, nothing left, the owner told
        {true, false, true, false, false},  // the owner gave it up
    };
    for (const Case& c : cases) {
        ChannelPool pool;
        SshChannel* ch = channel(100);
        ch->m_receivedClose = true;
        ch->m_markedForRelease = c.markedForRelease;
        ch->m_sentClose = c.sentClose;
        ch->m_closeReported = c.closeReported;
        if (c.unreadData) ch->m_dataPickup.append("x", 1);
        pool.insertNewChannel(ch);
        pool.checkMoveClosed();
        EXPECT_EQ(0u, pool.numOpenChannels());
        EXPECT_EQ(c.kept, pool.channelExists(100))
            << c.markedForRelease << c.sentClose << c.unreadData << c.closeReported;
    }
}

TEST(ChannelPool, ReleasedOpenChannelGoesWhenTheServerCloses) {
    ChannelPool pool;
    SshChannel* ch = channel(100);
    pool.insertNewChannel(ch);
    EXPECT_TRUE(pool.releaseChannel(100));
    EXPECT_TRUE(ch->m_markedForRelease);
    EXPECT_EQ(1u, pool.numOpenChannels());
    ch->m_receivedClose = true;
    pool.checkMoveClosed();
    EXPECT_FALSE(pool.channelExists(100));
}

TEST(ChannelPool, MoveAllToDisconnected) {
    ChannelPool pool;
    pool.insertNewChannel(channel(100));
    SshChannel* closed = channel(101);
    closed->m_receivedClose = true;
    pool.insertNewChannel(closed);
    pool.checkMoveClosed();
    std::vector<SshChannel*> moved;
    pool.moveAllToDisconnected(moved);
    ASSERT_EQ(2u, moved.size());
    for (SshChannel* ch : moved) {
        EXPECT_TRUE(ch->m_disconnected);
        delete ch;
    }
    EXPECT_EQ(0u, pool.numOpenChannels());
    EXPECT_FALSE(pool.channelExists(101));
}

TEST(TerminalModes, EncodesKnownNamesInOrderAndEndsWithZero) {
    ExtPtrArraySb names;
    names.setOwnsObjects(true);
    for (const char* n : {"echo", "ICANON", "NOT_A_MODE", "", "tty_op_ospeed"}) names.appendString(n);
    DataBuffer out;
    SshTransport::encodeTerminalModes(names, {1, 0, 5, 6, 38400}, out);
    const std::string expected("\x35\0\0\0\x01\x33\0\0\0\0\x81\0\0\x96\0\0", 16);
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()));
    EXPECT_TRUE(SshTransport::isValidTtyMode("vintr"));
    EXPECT_FALSE(SshTransport::isValidTtyMode("VINTRX"));
    EXPECT_FALSE(SshTransport::isValidTtyMode(""));
}
