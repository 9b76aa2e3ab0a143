// The channel table of one SSH connection: open channels, channels the
// server closed whose data and exit facts are still wanted, and check-out
// counts so that no record is deleted while some code holds it.
#pragma once

#include <vector>

#include "core/LumvekCritSec.h"

class LogBase;
class SshChannel;
class SshChannelInfo;
class StringBuffer;

class ChannelPool : public LumvekCritSec {
public:
    ChannelPool() = default;
    ~ChannelPool() override { disposeAll(); }

    // Takes ownership; null is ignored.
    void insertNewChannel(SshChannel* ch);
    // A counted check-out from the open list, then the closed one; null
    // when the number is unknown (0xFFFFFFFF never matches).
    SshChannel* chkoutChannel(uint32_t num);
    // The same, in the open list only.
    SshChannel* chkoutOpenChannel2(uint32_t num);
    // As chkoutChannel, but not a channel whose connection was lost.
    SshChannel* chkoutCurrentChannel(uint32_t num);
    // The index-th entry of the open list, counted out; null past its end.
    SshChannel* chkoutNthOpenChannel(unsigned index);
    // Never deletes; a count already at 0 stays there.
    void returnSshChannel(SshChannel* ch);
    bool getOpenChannelInfo2(uint32_t num, SshChannelInfo& info);
    bool channelExists(uint32_t num);
    unsigned numOpenChannels();
    // The owner no longer needs the channel: a closed one goes (once no one
    // holds it), an open one is marked and goes when the server closes it.
    bool releaseChannel(uint32_t num);
    // Moves channels the server closed to the closed list, and deletes the
    // closed ones whose CLOSE we sent too.
    void checkMoveClosed();
    // A channel that received CLOSE and whose number is in the set, the
    // closed list first.
    bool findClosedInSet(const std::vector<uint32_t>& set, uint32_t& num);
    // Every channel is marked disconnected and handed to target.
    void moveAllToDisconnected(std::vector<SshChannel*>& target);
    void disposeAll();
    // <openChannels count="N">...</openChannels><closedChannels .../>
    void appendChannelStateXml(StringBuffer& out);
    void logChannels(LogBase& log);

private:
    static SshChannel* findChannel2(std::vector<SshChannel*>& list, uint32_t num);
    static bool deleteChannel(std::vector<SshChannel*>& list, uint32_t num);
    SshChannel* checkOut(uint32_t num, bool openOnly, bool currentOnly);

    std::vector<SshChannel*> m_openChannels;
    std::vector<SshChannel*> m_closedChannels;
};

// Returns a checked-out channel to its pool when it goes out of scope.
class SshChannelReturn {
public:
    SshChannelReturn() = default;
    SshChannelReturn(ChannelPool* pool, SshChannel* ch) : m_pool(pool), m_channel(ch) {}
    virtual ~SshChannelReturn() {
        if (m_pool && m_channel) m_pool->returnSshChannel(m_channel);
    }
    SshChannelReturn(const SshChannelReturn&) = delete;
    SshChannelReturn& operator=(const SshChannelReturn&) = delete;

private:
    ChannelPool* m_pool = nullptr;
    SshChannel* m_channel = nullptr;
};

// A channel checked out for the scope: ch is null when it was not found.
class CheckedOutChannel {
public:
    CheckedOutChannel(ChannelPool& pool, SshChannel* channel) : ch(channel), m_return(&pool, channel) {}
    SshChannel* const ch;

private:
    SshChannelReturn m_return;
};
