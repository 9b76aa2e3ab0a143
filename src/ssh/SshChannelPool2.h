// The SSH component's view of its channels: the current connection's
// channel table, and the channels of connections that went away, kept with
// their unread data until the application releases them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LumvekCritSec.h"

class SshChannel;
class SshChannelInfo;
class SshTransport;

class ChannelPool2 : public LumvekCritSec {
public:
    ChannelPool2() = default;
    ~ChannelPool2() override { disposeAll(); }
    ChannelPool2(const ChannelPool2&) = delete;
    ChannelPool2& operator=(const ChannelPool2&) = delete;

    // Uses the transport's table, holding a reference; null does nothing.
    void initWithSshTranport(SshTransport* t);
    // The current table's open list, then its closed list, then the
    // disconnected list; null when unknown. Return it with returnSshChannel.
    SshChannel* chkoutChannel(uint32_t num);
    SshChannel* chkoutOpenChannel2(uint32_t num);
    SshChannel* chkoutNthOpenChannel(unsigned index);
    void returnSshChannel(SshChannel* ch);
    bool channelExists(uint32_t num);
    // In the open list and closed by neither side nor disconnected.
    bool isChannelOpen(uint32_t num);
    bool getOpenChannelInfo2(uint32_t num, SshChannelInfo& info);
    unsigned numOpenChannels();
    unsigned numDisconnectedChannels();
    void checkMoveClosed();
    // Every channel of the current table moves here, marked disconnected;
    // the table and its transport are let go.
    void moveAllToDisconnected();
    // A finished command of the set: one that received CLOSE, else one in
    // the disconnected list.
    bool findClosedOrDisonnectedInSet(const std::vector<uint32_t>& set, uint32_t& num);
    bool releaseChannel(uint32_t num);
    void disposeAll();

private:
    SshTransport* m_transport = nullptr;  // one reference
    std::vector<SshChannel*> m_disconnected;
};

// Returns a channel checked out of a ChannelPool2 when the scope ends.
class SshChannelReturn2 {
public:
    SshChannelReturn2(ChannelPool2& pool, SshChannel* ch) : m_pool(&pool), ch(ch) {}
    // The channel of a caller's number; none for a negative one.
    SshChannelReturn2(ChannelPool2& pool, int channel)
        : SshChannelReturn2(pool, channel < 0 ? nullptr : pool.chkoutChannel(uint32_t(channel))) {}
    virtual ~SshChannelReturn2() {
        if (m_pool && ch) m_pool->returnSshChannel(ch);
    }
    SshChannelReturn2(const SshChannelReturn2&) = delete;
    SshChannelReturn2& operator=(const SshChannelReturn2&) = delete;

private:
    ChannelPool2* m_pool;

public:
    SshChannel* const ch;
};
