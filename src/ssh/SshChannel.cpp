#include "ssh/SshChannel.h"

#include <new>

#include "core/LogBase.h"

SshChannel* SshChannel::createNewObject() { return new (std::nothrow) SshChannel(); }

SshChannel::~SshChannel() {
    m_validWord = 0;
    m_clientChannelNum = m_serverChannelNum = 0xFFFFFFFF;
    m_dataPickup.secureClear();
    m_exDataPickup.secureClear();
}

void SshChannel::logSshChannelInfo(LogBase& log) const {
    LogContextExitor ctx(log, "sshChannelInfo");
    log.LogDataUint32("clientChannelNum", m_clientChannelNum);
    log.LogDataUint32("serverChannelNum", m_serverChannelNum);
    log.LogDataSb("channelType", m_channelType);
    log.LogDataUint32("clientWinSize", m_clientWinSize);
    log.LogDataUint32("serverWinSize", m_serverWinSize);
    log.LogDataUint32("dataPickupSize", m_dataPickup.getSize());
    log.LogDataUint32("exDataPickupSize", m_exDataPickup.getSize());
    log.LogDataBool("receivedEof", m_receivedEof);
    log.LogDataBool("receivedClose", m_receivedClose);
    log.LogDataBool("sentClose", m_sentClose);
    log.LogDataBool("disconnected", m_disconnected);
    log.LogDataBool("receivedExitStatus", m_receivedExitStatus);
    log.LogDataBool("receivedExitSignal", m_receivedExitSignal);
    if (m_receivedExitStatus) log.LogDataUint32("m_exitStatus", m_exitStatus);
}

void SshChannelInfo::loadChannelInfo(const SshChannel& ch) {
    clientChannelNum = ch.m_clientChannelNum;
    clientMaxPacketSize = ch.m_clientMaxPacketSize;
    serverChannelNum = ch.m_serverChannelNum;
    serverMaxPacketSize = ch.m_serverMaxPacketSize;
    serverInitialWindowSize = ch.m_serverInitialWindowSize;
    clientWinSize = ch.m_clientWinSize;
    serverWinSize = ch.m_serverWinSize;
    receivedEof = ch.m_receivedEof;
    receivedClose = ch.m_receivedClose;
    sentEof = ch.m_sentEof;
    sentClose = ch.m_sentClose;
    disconnected = ch.m_disconnected;
    receivedExitStatus = ch.m_receivedExitStatus;
    receivedExitSignal = ch.m_receivedExitSignal;
}
