#include "ssh/SshChannelPool2.h"

#include "ssh/SshChannel.h"
#include "ssh/SshTransport.h"

void ChannelPool2::initWithSshTranport(SshTransport* t) {
    if (!t) return;
    CritSecExitor lock(this);
    t->incRefCount();
    if (m_transport) m_transport->decRefCount();
    m_transport = t;
}

SshChannel* ChannelPool2::chkoutChannel(uint32_t num) {
    CritSecExitor lock(this);
    if (m_transport)
        if (SshChannel* ch = m_transport->channelPool().chkoutChannel(num)) return ch;
    for (SshChannel* ch : m_disconnected)
        if (ch->m_clientChannelNum == num) {
            ch->m_disconnected = true;
            ++ch->m_numCheckedOut;
            return ch;
        }
    return nullptr;
}

SshChannel* ChannelPool2::chkoutOpenChannel2(uint32_t num) {
    CritSecExitor lock(this);
    return m_transport ? m_transport->channelPool().chkoutOpenChannel2(num) : nullptr;
}

SshChannel* ChannelPool2::chkoutNthOpenChannel(unsigned index) {
    CritSecExitor lock(this);
    return m_transport ? m_transport->channelPool().chkoutNthOpenChannel(index) : nullptr;
}

void ChannelPool2::returnSshChannel(SshChannel* ch) {
    if (!ch) return;
    CritSecExitor lock(this);
    for (SshChannel* d : m_disconnected)
        if (d == ch) {
            if (ch->m_numCheckedOut > 0) --ch->m_numCheckedOut;
            return;
        }
    if (m_transport) m_transport->channelPool().returnSshChannel(ch);
}

bool ChannelPool2::channelExists(uint32_t num) {
    CritSecExitor lock(this);
    for (SshChannel* ch : m_disconnected)
        if (ch->m_clientChannelNum == num) return true;
    return m_transport && m_transport->channelPool().channelExists(num);
}

bool ChannelPool2::isChannelOpen(uint32_t num) {
    CritSecExitor lock(this);
    if (!m_transport) return false;
    ChannelPool& pool = m_transport->channelPool();
    CheckedOutChannel held(pool, pool.chkoutOpenChannel2(num));
    return held.ch && !held.ch->m_receivedClose && !held.ch->m_sentClose && !held.ch->m_disconnected;
}

bool ChannelPool2::getOpenChannelInfo2(uint32_t num, SshChannelInfo& info) {
    CritSecExitor lock(this);
    return m_transport && m_transport->channelPool().getOpenChannelInfo2(num, info);
}

unsigned ChannelPool2::numOpenChannels() {
    CritSecExitor lock(this);
    return m_transport ? m_transport->channelPool().numOpenChannels() : 0;
}

unsigned ChannelPool2::numDisconnectedChannels() {
    CritSecExitor lock(this);
    return unsigned(m_disconnected.size());
}

void ChannelPool2::checkMoveClosed() {
    CritSecExitor lock(this);
    if (m_transport) m_transport->channelPool().checkMoveClosed();
}

void ChannelPool2::moveAllToDisconnected() {
    CritSecExitor lock(this);
    if (!m_transport) return;
    m_transport->channelPool().moveAllToDisconnected(m_disconnected);
    m_transport->decRefCount();
    m_transport = nullptr;
}

bool ChannelPool2::findClosedOrDisonnectedInSet(const std::vector<uint32_t>& set, uint32_t& num) {
    CritSecExitor lock(this);
    if (m_transport && m_transport->channelPool().findClosedInSet(set, num)) return true;
    for (SshChannel* ch : m_disconnected)
        for (uint32_t n : set)
            if (n == ch->m_clientChannelNum) {
                num = n;
                return true;
            }
    return false;
}

bool ChannelPool2::releaseChannel(uint32_t num) {
    CritSecExitor lock(this);
    if (m_transport && m_transport->channelPool().releaseChannel(num)) return true;
    bool found = false;
    for (size_t i = m_disconnected.size(); i-- > 0;) {
        SshChannel* ch = m_disconnected[i];
        if (ch->m_clientChannelNum != num) continue;
        found = true;
        // A holder still counts on it: it goes when the component does.
        if (ch->m_numCheckedOut > 0) continue;
        delete ch;
        m_disconnected.erase(m_disconnected.begin() + long(i));
    }
    return found;
}

void ChannelPool2::disposeAll() {
    CritSecExitor lock(this);
    // The connection's own table goes with the connection: other
    // components may tunnel through it still.
    if (m_transport) {
        m_transport->decRefCount();
        m_transport = nullptr;
    }
    for (SshChannel* ch : m_disconnected) delete ch;
    m_disconnected.clear();
}
