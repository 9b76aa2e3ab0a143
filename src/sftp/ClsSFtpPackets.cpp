// The packet layer: requests framed into channel data, channel data cut
// into whole packets (the surplus kept for the next read), status replies
// recorded, and failed reads turned into the right state change.
#include "core/LogBase.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

void ClsSFtp::toSessionLog(const char* prefix, const char* text) {
    if (m_transport) m_transport->toSessionLog(prefix, text, "\r\n");
}

void ClsSFtp::initReadParams(SshReadParams& rp) const {
    rp.m_idleTimeoutMs = m_idleTimeoutMs ? m_idleTimeoutMs : SshTransport::kDefaultIdleMs;
    rp.m_totalTimeoutMs_wf = m_idleTimeoutMs;
}

bool ClsSFtp::sendFxpPacket(bool plainSend, unsigned char type, const DataBuffer& payload, uint32_t& requestId,
                            SocketParams& sp, LogBase& log) {
    requestId = 0;
    if (!haveOpenChannel() || alreadyTimedOut(sp, log)) return false;
    LogContextExitor ctx(log, "sendPacket", log.m_verboseLogging);
    m_sendBuf.clear();
    if (type != sftp::kRead) toSessionLog("SFTP> Sending ", sftp::fxpMsgName(type));
    if (type == sftp::kInit) {
        SshMessage::pack_uint32(payload.getSize() + 1, m_sendBuf);
        m_sendBuf.appendChar(type);
    } else {
        SshMessage::pack_uint32(payload.getSize() + 5, m_sendBuf);
        m_sendBuf.appendChar(type);
        requestId = m_nextRequestId++;
        SshMessage::pack_uint32(requestId, m_sendBuf);
    }
    if (!m_sendBuf.append(payload)) return false;
    SshReadParams rp;
    initReadParams(rp);
    rp.m_totalTimeoutMs_wf = m_idleTimeoutMs;
    const bool ok =
        plainSend ? m_transport->sendChannelData(m_channelNum, m_sendBuf.getData2(), m_sendBuf.getSize(), rp, sp, log)
                  : m_transport->channelSendData2(m_channelNum, m_sendBuf.getData2(), m_sendBuf.getSize(),
                                                  m_serverMaxSendPacket, rp, sp, log);
    if (!ok) toSessionLog("SFTP! ", "Send Failed.");
    if (!ok && sp.m_timedOut) sp.m_callTimedOut = true;
    return ok;
}

bool ClsSFtp::alreadyTimedOut(SocketParams& sp, LogBase& log) {
    if (!sp.m_callTimedOut) return false;
    log.LogError("Not waiting again: the server did not answer within IdleTimeoutMs earlier in this call.");
    sp.m_timedOut = true;
    return true;
}

bool ClsSFtp::readSftpPacket(DataBuffer& packet, bool& disconnected, bool& eof, bool& closed, SocketParams& sp,
                             LogBase& log) {
    packet.clear();
    disconnected = eof = closed = false;
    LogContextExitor ctx(log, "readSftpPacket", log.m_verboseLogging);
    if (!m_leftover.empty() && log.m_verboseLogging) log.LogDataUint32("szExtra", m_leftover.getSize());
    // Surplus of the last read comes first; channel reads append to it
    // until it holds a whole packet.
    int cut = sftp::cutPacket(m_leftover, packet, log);
    if (cut > 0) return true;
    if (cut < 0) {
        sftp_disconnect(log);
        return false;
    }
    if (!haveOpenChannel()) {
        log.LogError("Cannot read SFTP packets, no connection.");
        return false;
    }
    if (alreadyTimedOut(sp, log)) return false;
    DataBuffer stderrData;
    for (;;) {
        SshReadParams rp;
        initReadParams(rp);
        rp.m_totalTimeoutMs_wf = 0;
        rp.m_dataOut = &m_leftover;
        rp.m_extDataOut = &stderrData;
        const bool ok = m_transport->readChannelData2(m_channelNum, false, rp, sp, log);
        disconnected = rp.m_disconnected;
        eof = rp.m_receivedEof;
        closed = rp.m_receivedClose;
        if (!ok) {
            handleReadFailure(disconnected, sp, log);
            return false;
        }
        cut = sftp::cutPacket(m_leftover, packet, log);
        if (cut > 0) return true;
        if (cut < 0) {
            sftp_disconnect(log);
            return false;
        }
        if (rp.m_channelGone) {
            log.LogError("Channel no longer exists.");
            return false;
        }
        if (eof || closed) {
            log.LogInfo(eof ? "Received EOF.." : "Received Close");
            if (eof && closed) log.LogInfo("Received Close");
            if (!m_transport->channelPool().channelExists(m_channelNum)) log.LogError("Channel no longer exists.");
            return false;
        }
        if (rp.m_receivedExitStatus && !m_initialised) {
            log.LogInfo("Received exit-status before SFTP initialization.  Very strange.");
            if (rp.m_exitStatus) log.LogDataUint32("exitStatus", rp.m_exitStatus);
            return false;
        }
        if (m_leftover.getSize() < 4) log.LogError("Received less than 4 bytes!");
    }
}

bool ClsSFtp::parsePacket(const DataBuffer& packet, unsigned char& type, uint32_t& requestId, LogBase& log) {
    if (packet.getSize() > 8) {
        sftp::parsePacketHeader(packet, type, requestId);
        toSessionLog("SFTP< Received ", sftp::fxpMsgName(type));
        return true;
    }
    log.LogDataUint32("msgSize", packet.getSize());
    if (!packet.empty()) log.LogDataHexDb("msgBytes", packet);
    log.LogError("Incoming message size is too small.");
    toSessionLog("SFTP! ", "Incoming message size is too small.");
    if (packet.getSize() > 4) {
        type = packet.byteAt(4);
        log.LogData("fxpMsgType", sftp::fxpMsgName(type));
    }
    return false;
}

bool ClsSFtp::readPacket2a(DataBuffer& packet, unsigned char& type, bool& disconnected, bool& eof, bool& closed,
                           uint32_t& requestId, SocketParams& sp, LogBase& log) {
    type = 0;
    requestId = 0;
    if (!readSftpPacket(packet, disconnected, eof, closed, sp, log)) {
        log.LogError("Failed to read expected SFTP packet.");
        toSessionLog("SFTP! ", "Failed to read expected SFTP packet.");
        return false;
    }
    return parsePacket(packet, type, requestId, log);
}

bool ClsSFtp::readPacket2(DataBuffer& packet, unsigned char& type, uint32_t& requestId, SocketParams& sp,
                          LogBase& log) {
    bool disconnected = false, eof = false, closed = false;
    return readPacket2a(packet, type, disconnected, eof, closed, requestId, sp, log);
}

bool ClsSFtp::setLastStatusProps(const DataBuffer& packet) {
    uint32_t code = 0;
    StringBuffer message;
    if (!sftp::parseStatus(packet, code, message)) return false;
    m_lastStatusCode = code;
    m_lastStatusMessage.setString(message);
    return true;
}

void ClsSFtp::logStatusResponse2(const char* requestName, const DataBuffer& packet, LogBase& log) {
    LogContextExitor ctx(log, "statusResponseFromServer");
    log.LogData("request", requestName);
    if (!setLastStatusProps(packet)) {
        log.LogError("Malformed FXP_STATUS reply.");
        return;
    }
    if (const char* name = sftp::fxStatusName(m_lastStatusCode))
        log.LogData("statusCode", name);
    else
        log.LogDataUint32("statusCode", m_lastStatusCode);
    if (m_lastStatusCode == sftp::kFxNoSuchFile && !m_lastStatusMessage.containsSubstring("is not extractable"))
        log.LogInfo(
            "Note: If the SSH/SFTP server is NOT Windows, then the remote filesystem is most likely case-sensitive.  "
            "If there is a difference in case, you will get this error.");
    log.LogDataSb("statusMessage", m_lastStatusMessage);
}

bool ClsSFtp::readStatusResponse2(const char* requestName, uint32_t& code, StringBuffer& message, SocketParams& sp,
                                  LogBase& log) {
    code = 0;
    message.clear();
    DataBuffer packet;
    unsigned char type = 0;
    uint32_t reqId = 0;
    if (!readPacket2(packet, type, reqId, sp, log)) {
        log.LogError("Failed to read expected status response, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    if (type != sftp::kStatus) {
        log.LogError("Expected status response.");
        log.LogData("fxpMsgType", sftp::fxpMsgName(type));
        return false;
    }
    if (!sftp::parseStatus(packet, code, message)) {
        log.LogError("Malformed FXP_STATUS reply.");
        return false;
    }
    m_lastStatusCode = code;
    m_lastStatusMessage.setString(message);
    if (code != sftp::kFxOk) logStatusResponse2(requestName, packet, log);
    return code == sftp::kFxOk;
}

bool ClsSFtp::readStatusResponse(const char* requestName, bool quiet, SocketParams& sp, LogBase& log) {
    DataBuffer packet;
    unsigned char type = 0;
    uint32_t reqId = 0;
    if (!readPacket2(packet, type, reqId, sp, log)) {
        log.LogError("Failed to read expected status response, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    if (type != sftp::kStatus) {
        log.LogError("Expected status response.");
        log.LogData("fxpMsgType", sftp::fxpMsgName(type));
        return false;
    }
    if (!setLastStatusProps(packet)) {
        log.LogError("Malformed FXP_STATUS reply.");
        return false;
    }
    if (m_lastStatusCode == sftp::kFxOk) return true;
    if (!quiet || log.m_verboseLogging) logStatusResponse2(requestName, packet, log);
    return false;
}

void ClsSFtp::discardReplies(unsigned count, SocketParams& sp, LogBase& log) {
    if (count == 0 || !m_transport || sp.m_timedOut || sp.m_connClosed || sp.m_aborted || sp.m_fatalError) return;
    LogNull quiet(log);
    DataBuffer packet;
    for (; count > 0; --count) {
        unsigned char type = 0;
        uint32_t id = 0;
        if (!readPacket2(packet, type, id, sp, quiet)) return;
    }
}

void ClsSFtp::handleReadFailure(bool disconnected, SocketParams& sp, LogBase& log) {
    if (!m_transport) {
        log.LogError("No SSH connection...");
        return;
    }
    if (disconnected) {
        m_disconnectCode = m_transport->disconnectCode();
        m_transport->getStringPropUtf8("disconnectreason", m_disconnectReason);
        releaseTransport(true);
        m_authenticated = m_initialised = false;
        log.LogInfo("Received SSH disconnect.");
        log.LogDataUint32("disconnectCode", m_disconnectCode);
        log.LogDataSb("disconnectReason", m_disconnectReason);
        return;
    }
    LogNull quiet;
    if (sp.m_connClosed || sp.m_fatalError || !m_transport->isConnected(quiet)) {
        log.LogError("Socket connection lost, channel closed.");
        releaseTransport(true);
        m_authenticated = m_initialised = false;
        return;
    }
    if (sp.m_aborted)
        log.LogError("SSH read aborted by app.");
    else if (sp.m_timedOut) {
        log.LogError("SSH read timed out (IdleTimeoutMs).");
        sp.m_callTimedOut = true;
    } else
        log.LogError("SSH read failed...");
}
