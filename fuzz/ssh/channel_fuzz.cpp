// Connection-layer messages from an SSH server, in sequence, into a channel
// table: an open channel with small windows, one being opened and one its
// owner released. Each message is a two-byte length and that many bytes.
// Nothing may read past a message, a channel's buffered data may never
// pass the window it was granted, and the table must stay consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "net/SocketParams.h"
#include "ssh/SshChannel.h"
#include "ssh/SshChannelPool.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

namespace {

SshChannel* makeChannel(uint32_t num, bool confirmed) {
    SshChannel* ch = SshChannel::createNewObject();
    ch->m_channelType.setString("session");
    ch->m_clientChannelNum = num;
    ch->m_clientInitialWindowSize = ch->m_clientWinSize = 4096;
    ch->m_clientMaxPacketSize = 1024;
    ch->m_confirmed = confirmed;
    ch->m_serverWinSize = 100;
    ch->m_serverMaxPacketSize = 64;
    return ch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SshTransport* t = SshTransport::createNewSshTransport();
    if (!t) return 0;
    ChannelPool& pool = t->channelPool();
    pool.insertNewChannel(makeChannel(100, true));
    SshChannel* released = makeChannel(102, true);
    pool.insertNewChannel(released);
    pool.releaseChannel(102);
    SshChannel* opening = makeChannel(101, false);
    LogNull log;
    SshReadParams rp;
    rp.m_channel = opening;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t n = (size_t(data[at]) << 8 | data[at + 1]) % 40000;
        at += 2;
        if (n > size - at) break;
        DataBuffer payload;
        payload.append(data + at, unsigned(n));
        at += n;
        SocketParams sp(nullptr);
        t->processChannelMsg(payload, rp, sp, log);
        SshChannel* ch = pool.chkoutChannel(100);
        if (ch) {
            if (ch->m_dataPickup.getSize() + ch->m_exDataPickup.getSize() + ch->m_clientWinSize > 4096) abort();
            pool.returnSshChannel(ch);
        }
        StringBuffer xml;
        pool.appendChannelStateXml(xml);
    }
    rp.m_channel = nullptr;
    delete opening;
    t->decRefCount();
    return 0;
}
