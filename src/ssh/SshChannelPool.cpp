#include "ssh/SshChannelPool.h"

#include <cstdio>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "ssh/SshChannel.h"

namespace {
constexpr uint32_t kNoChannel = 0xFFFFFFFF;

// A closed channel is done with once its owner gave it up, or once both
// CLOSEs crossed, nothing is left unread and the owner was told: the read
// layer (on any thread) answers the server's CLOSE at once, and the data and
// exit facts that came before it must stay for the owner.
bool finished(const SshChannel& ch) {
    return ch.m_markedForRelease ||
           (ch.m_sentClose && ch.m_closeReported && ch.m_dataPickup.empty() && ch.m_exDataPickup.empty());
}
}  // namespace

SshChannel* ChannelPool::findChannel2(std::vector<SshChannel*>& list, uint32_t num) {
    if (num == kNoChannel) return nullptr;
    for (size_t i = list.size(); i-- > 0;) {
        SshChannel* ch = list[i];
        if (ch && ch->assertValid() && ch->m_clientChannelNum == num) return ch;
    }
    return nullptr;
}

bool ChannelPool::deleteChannel(std::vector<SshChannel*>& list, uint32_t num) {
    bool found = false;
    for (size_t i = list.size(); i-- > 0;) {
        SshChannel* ch = list[i];
        const bool wanted = ch && ch->m_clientChannelNum == num && num != kNoChannel;
        found = found || wanted;
        if (!ch || ((wanted || ch->m_pendingDelete) && ch->m_numCheckedOut == 0)) {
            delete ch;
            list.erase(list.begin() + long(i));
        } else if (wanted) {
            ch->m_pendingDelete = true;
        }
    }
    return found;
}

void ChannelPool::insertNewChannel(SshChannel* ch) {
    if (!ch) return;
    CritSecExitor lock(this);
    m_openChannels.push_back(ch);
}

SshChannel* ChannelPool::checkOut(uint32_t num, bool openOnly, bool currentOnly) {
    CritSecExitor lock(this);
    SshChannel* ch = findChannel2(m_openChannels, num);
    if (!ch && !openOnly) ch = findChannel2(m_closedChannels, num);
    if (!ch || (currentOnly && ch->m_disconnected)) return nullptr;
    ++ch->m_numCheckedOut;
    return ch;
}

SshChannel* ChannelPool::chkoutChannel(uint32_t num) { return checkOut(num, false, false); }
SshChannel* ChannelPool::chkoutOpenChannel2(uint32_t num) { return checkOut(num, true, false); }
SshChannel* ChannelPool::chkoutCurrentChannel(uint32_t num) { return checkOut(num, false, true); }

SshChannel* ChannelPool::chkoutNthOpenChannel(unsigned index) {
    CritSecExitor lock(this);
    if (index >= m_openChannels.size() || !m_openChannels[index]) return nullptr;
    ++m_openChannels[index]->m_numCheckedOut;
    return m_openChannels[index];
}

bool ChannelPool::findClosedInSet(const std::vector<uint32_t>& set, uint32_t& num) {
    CritSecExitor lock(this);
    for (const std::vector<SshChannel*>* list : {&m_closedChannels, &m_openChannels})
        for (const SshChannel* ch : *list)
            if (ch && ch->m_receivedClose)
                for (uint32_t n : set)
                    if (n == ch->m_clientChannelNum) {
                        num = n;
                        return true;
                    }
    return false;
}

void ChannelPool::returnSshChannel(SshChannel* ch) {
    if (!ch) return;
    CritSecExitor lock(this);
    if (ch->m_numCheckedOut > 0) --ch->m_numCheckedOut;
}

bool ChannelPool::getOpenChannelInfo2(uint32_t num, SshChannelInfo& info) {
    CritSecExitor lock(this);
    SshChannel* ch = findChannel2(m_openChannels, num);
    if (ch) info.loadChannelInfo(*ch);
    return ch != nullptr;
}

bool ChannelPool::channelExists(uint32_t num) {
    CritSecExitor lock(this);
    return findChannel2(m_openChannels, num) || findChannel2(m_closedChannels, num);
}

unsigned ChannelPool::numOpenChannels() {
    CritSecExitor lock(this);
    return unsigned(m_openChannels.size());
}

bool ChannelPool::releaseChannel(uint32_t num) {
    CritSecExitor lock(this);
    bool found = false;
    for (SshChannel* ch : m_openChannels)
        if (ch && ch->m_clientChannelNum == num && num != kNoChannel) {
            ch->m_markedForRelease = true;
            found = true;
        }
    return deleteChannel(m_closedChannels, num) || found;
}

void ChannelPool::checkMoveClosed() {
    CritSecExitor lock(this);
    for (size_t i = m_openChannels.size(); i-- > 0;) {
        SshChannel* ch = m_openChannels[i];
        if (ch && !ch->m_receivedClose) continue;
        m_openChannels.erase(m_openChannels.begin() + long(i));
        if (!ch) continue;
        if (ch->m_numCheckedOut > 0 || !finished(*ch))
            m_closedChannels.push_back(ch);
        else
            delete ch;
    }
    for (size_t i = m_closedChannels.size(); i-- > 0;) {
        SshChannel* ch = m_closedChannels[i];
        if (ch && !(ch->m_receivedClose && finished(*ch))) continue;
        if (ch && ch->m_numCheckedOut > 0) {
            ch->m_pendingDelete = true;
            continue;
        }
        delete ch;
        m_closedChannels.erase(m_closedChannels.begin() + long(i));
    }
}

void ChannelPool::moveAllToDisconnected(std::vector<SshChannel*>& target) {
    CritSecExitor lock(this);
    for (std::vector<SshChannel*>* list : {&m_openChannels, &m_closedChannels}) {
        for (size_t i = list->size(); i-- > 0;) {
            SshChannel* ch = (*list)[i];
            if (!ch) continue;
            ch->m_disconnected = true;
            target.push_back(ch);
        }
        list->clear();
    }
}

void ChannelPool::disposeAll() {
    CritSecExitor lock(this);
    for (SshChannel* ch : m_openChannels) delete ch;
    for (SshChannel* ch : m_closedChannels) delete ch;
    m_openChannels.clear();
    m_closedChannels.clear();
}

void ChannelPool::appendChannelStateXml(StringBuffer& out) {
    CritSecExitor lock(this);
    const auto one = [&out](const char* name, const std::vector<SshChannel*>& list) {
        char buf[200];
        snprintf(buf, sizeof buf, "<%s count=\"%u\"", name, unsigned(list.size()));
        out.append(buf);
        if (list.empty()) {
            out.append(" />");
            return;
        }
        out.append(">");
        for (const SshChannel* ch : list) {
            if (!ch) continue;
            snprintf(buf, sizeof buf,
                     "<channel num=\"%d\" receivedEof=\"%d\" receivedClose=\"%d\" sentEof=\"%d\" sentClose=\"%d\" "
                     "receivedExitStatus=\"%d\" exitStatus=\"%d\"",
                     int(ch->m_clientChannelNum), ch->m_receivedEof, ch->m_receivedClose, ch->m_sentEof,
                     ch->m_sentClose, ch->m_receivedExitStatus, int(ch->m_exitStatus));
            out.append(buf);
            snprintf(buf, sizeof buf,
                     " channelType=\"%s\" svrChannelNum=\"%d\" clientMaxPacketSize=\"%d\" serverMaxPacketSize=\"%d\" "
                     "clientWinSize=\"%d\" serverWinSize=\"%d\"",
                     ch->m_channelType.getString(), int(ch->m_serverChannelNum), int(ch->m_clientMaxPacketSize),
                     int(ch->m_serverMaxPacketSize), int(ch->m_clientWinSize), int(ch->m_serverWinSize));
            out.append(buf);
            if (ch->m_dataPickup.getSize()) {
                snprintf(buf, sizeof buf, " dataPickupSz=\"%u\"", ch->m_dataPickup.getSize());
                out.append(buf);
            }
            if (ch->m_exDataPickup.getSize()) {
                snprintf(buf, sizeof buf, " exDataPickupSz=\"%u\"", ch->m_exDataPickup.getSize());
                out.append(buf);
            }
            out.append(" />");
        }
        out.append("</");
        out.append(name);
        out.append(">");
    };
    one("openChannels", m_openChannels);
    one("closedChannels", m_closedChannels);
}

void ChannelPool::logChannels(LogBase& log) {
    CritSecExitor lock(this);
    const auto one = [&log](const char* name, const std::vector<SshChannel*>& list) {
        LogContextExitor ctx(log, name);
        log.LogDataUint32("numChannels", unsigned(list.size()));
        for (const SshChannel* ch : list) {
            if (!ch) continue;
            char buf[160];
            snprintf(buf, sizeof buf, "%d, eof=%d, closed=%d, sentClose=%d, discon=%d, markedForRelease=%d",
                     int(ch->m_clientChannelNum), ch->m_receivedEof, ch->m_receivedClose, ch->m_sentClose,
                     ch->m_disconnected, ch->m_markedForRelease);
            log.LogData("SshChannel", buf);
        }
    };
    one("openChannels", m_openChannels);
    one("closedChannels", m_closedChannels);
}
