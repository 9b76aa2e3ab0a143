#include "ssh/SshTransport.h"

#include <cstring>
#include <new>

#include "core/LumvekCritSec.h"
#include "crypto/LumvekRand.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "ssh/SshChannel.h"
#include "ssh/SshKeyExchange.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshSignatures.h"
#include "ssh/SshWire.h"

namespace {

const char kClientIdent[] = "SSH-2.0-Lumvek_9.5.0";
// RFC 4253 section 4.2: an identification line is at most 255 bytes; a
// server may send other lines first, which are bounded here too.
constexpr unsigned kMaxIdentLine = 255;
constexpr unsigned kMaxPreIdentLines = 50;

}  // namespace

SshTransport* SshTransport::createNewSshTransport() {
    SshTransport* t = new (std::nothrow) SshTransport();
    if (t) t->incRefCount();
    return t;
}

SshTransport::SshTransport() : m_endpoint(new LumvekSocket()) {}

SshTransport::~SshTransport() {
    for (SshChannel* ch : m_channels) delete ch;
    m_channels.clear();
    m_endpoint.initializeEndpoint();
    if (m_outer) m_outer->decRefCount();
}

void SshTransport::useTransportTunnel(SshTransport* outer) {
    CritSecExitor lock(this);
    if (outer) outer->incRefCount();
    if (m_outer) m_outer->decRefCount();
    m_outer = outer;
}

void SshTransport::setDefaultSshReadParamsTimeouts(SshReadParams& rp) const {
    const unsigned idle = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    rp.m_maxWaitMs = idle;
    rp.m_effectiveWaitMs = idle;
}

bool SshTransport::isConnected(LogBase& log) {
    CritSecExitor lock(this);
    return m_connected && m_endpoint.tlsIsConnected(log);
}

void SshTransport::forcefulClose(LogBase& log) {
    CritSecExitor lock(this);
    m_connected = false;
    m_endpoint.terminateEndpoint(0, nullptr, log, true);
}

bool SshTransport::sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshConnect");
    log.LogDataSb("hostname", m_host);
    log.LogDataLong("port", m_port);
    m_connected = false;
    if (m_outer) {
        m_endpoint.setSshTransport(m_outer);
        if (!m_endpoint.sshOpenChannel(m_host, m_port, sp, log)) return false;
    } else {
        TlsEndpointSocketRef socket(m_endpoint);
        if (!socket || !socket->connectSocket(m_host, m_port, tcp, sp, log)) {
            log.LogError("Failed to connect to the SSH server.");
            return false;
        }
    }
    if (!exchangeIdentification(sp, log) || !keyExchange(DataBuffer(), sp, log)) {
        m_endpoint.terminateEndpoint(0, nullptr, log, true);
        return false;
    }
    m_connected = true;
    return true;
}

bool SshTransport::exchangeIdentification(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "identification");
    m_clientIdent.setString(kClientIdent);
    StringBuffer line(kClientIdent);
    line.append("\r\n");
    unsigned sent = 0;
    if (!m_endpoint.tlsSendBytes2(reinterpret_cast<const unsigned char*>(line.getString()), line.getSize(), 0, false,
                                  m_idleTimeoutMs, sent, log, sp)) {
        log.LogError("Failed to send the identification string.");
        return false;
    }
    const unsigned wait = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (unsigned lines = 0; lines <= kMaxPreIdentLines; ++lines) {
        DataBuffer text;
        for (;;) {
            unsigned count = 0;
            if (!m_endpoint.tlsRecvN(1, text, wait, sp, log, count) || count != 1) {
                log.LogError("Failed to read the server's identification.");
                return false;
            }
            if (text.lastByte() == '\n') break;
            if (text.getSize() > kMaxIdentLine) {
                log.LogError("The server's identification line is too long.");
                return false;
            }
        }
        text.shorten(1);
        if (text.lastByte() == '\r') text.shorten(1);
        StringBuffer s;
        s.append(text);
        if (!s.beginsWith("SSH-")) continue;
        log.LogDataSb("serverIdentification", s);
        if (!s.beginsWith("SSH-2.0-") && !s.beginsWith("SSH-1.99-")) {
            log.LogError("The server does not speak SSH protocol 2.0.");
            return false;
        }
        return m_serverIdent.setString(s);
    }
    log.LogError("No SSH identification from the server.");
    return false;
}

void SshTransport::logMessage(const char* dir, const DataBuffer& payload, LogBase& log) {
    if (!m_sessionLog) return;
    StringBuffer s(dir);
    s.append(" message ");
    s.append(unsigned(payload.firstByte()));
    s.append(", ");
    s.append(payload.getSize());
    s.append(" bytes");
    log.LogInfo(s.getString());
}

bool SshTransport::sendPayload(const DataBuffer& payload, SocketParams& sp, LogBase& log) {
    DataBuffer wire;
    if (!m_writer.seal(payload, wire, log)) {
        log.LogError("Failed to build an SSH packet.");
        return false;
    }
    logMessage("sent", payload, log);
    unsigned sent = 0;
    const unsigned wait = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    if (!m_endpoint.tlsSendBytes2(wire.getData2(), wire.getSize(), 0, false, wait, sent, log, sp) ||
        sent != wire.getSize()) {
        log.LogError("Failed to send an SSH packet.");
        if (!sp.m_timedOut) lostConnection(sp);
        return false;
    }
    m_lastSendTick = Psdk::getTickCount();
    return true;
}

bool SshTransport::sendMessage(const SshMessage& msg, SocketParams& sp, LogBase& log) {
    return msg.ok() && sendPayload(msg.payload(), sp, log);
}

void SshTransport::lostConnection(SocketParams& sp) {
    m_connected = false;
    sp.m_connClosed = true;
}

bool SshTransport::fatal(uint32_t reason, const char* text, SocketParams& sp, LogBase& log) {
    log.LogError(text);
    if (m_endpoint.tlsIsConnected(log)) {
        LogNull quiet;
        SshMessage msg(sshmsg::kDisconnect);
        msg.u32(reason).string(text).string("");
        sendMessage(msg, sp, quiet);
    }
    m_endpoint.terminateEndpoint(0, nullptr, log, true);
    m_connected = false;
    sp.m_fatalError = true;
    sp.m_connClosed = true;
    return false;
}

void SshTransport::sendKeepAliveIfIdle(SocketParams& sp, LogBase& log) {
    if (!m_keepAliveMs || !m_connected || m_inKex) return;
    if (Psdk::getTickCount() - m_lastSendTick < m_keepAliveMs) return;
    DataBuffer none;
    SshMessage msg(sshmsg::kIgnore);
    msg.string(none);
    sendMessage(msg, sp, log);
}

bool SshTransport::readPacket(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log) {
    const unsigned idle = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (;;) {
        unsigned need = 0;
        switch (m_reader.next(payload, need, log)) {
            case SshPacketReader::kPacket: logMessage("received", payload, log); return true;
            case SshPacketReader::kFailed:
                return fatal(m_reader.fault() == SshPacketReader::kBadMac ? sshmsg::kReasonMacError
                                                                          : sshmsg::kReasonProtocolError,
                             "Malformed SSH packet from the server.", sp, log);
            case SshPacketReader::kNeedMore: break;
        }
        unsigned wait = m_reader.hasPending() ? idle : waitMs;
        // While nothing is under way, wait in slices so that an idle
        // connection gets its keep-alive messages.
        while (m_keepAliveMs && !m_reader.hasPending() && wait > m_keepAliveMs) {
            sendKeepAliveIfIdle(sp, log);
            sp.initFlags();
            if (m_endpoint.waitForDataHB(m_keepAliveMs, sp, log)) break;
            if (sp.hasNonTimeoutError()) {
                lostConnection(sp);
                return false;
            }
            wait -= m_keepAliveMs;
        }
        sp.initFlags();
        DataBuffer got;
        unsigned count = 0;
        const bool ok = m_endpoint.tlsRecvN(need, got, wait, sp, log, count);
        if (count && !m_reader.feed(got.getData2(), count)) return false;
        if (!ok || count != need) {
            if (!sp.m_timedOut) {
                log.LogError("The SSH connection was closed by the server.");
                lostConnection(sp);
            }
            return false;
        }
    }
}

bool SshTransport::handleDisconnectMsg(const DataBuffer& payload, LogBase& log) {
    SshMessageReader r(payload);
    unsigned char type;
    uint32_t reason = 0;
    StringBuffer text;
    r.byte(type) && r.u32(reason) && r.text(text);
    log.LogError("The SSH server disconnected.");
    log.LogDataUint32("reasonCode", reason);
    if (text.getSize()) log.LogDataSb("reason", text);
    m_connected = false;
    return false;
}

bool SshTransport::nextMessage(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log) {
    for (;;) {
        if (!readPacket(payload, waitMs, sp, log)) return false;
        switch (payload.firstByte()) {
            case sshmsg::kIgnore: continue;
            case sshmsg::kDebug: {
                SshMessageReader r(payload);
                unsigned char type;
                bool display;
                StringBuffer text;
                if (r.byte(type) && r.boolean(display) && r.text(text)) log.LogDataSb("serverDebug", text);
                continue;
            }
            case sshmsg::kUnimplemented:
                log.LogInfo("The server did not implement a message this client sent.");
                continue;
            case sshmsg::kDisconnect:
                handleDisconnectMsg(payload, log);
                m_endpoint.terminateEndpoint(0, nullptr, log, true);
                lostConnection(sp);
                return false;
            case sshmsg::kKexInit:
                // The server asks for new keys.
                if (!keyExchange(payload, sp, log)) return false;
                continue;
            default: break;
        }
        const unsigned char type = payload.firstByte();
        if (type >= sshmsg::kGlobalRequest && type <= sshmsg::kChannelFailure &&
            !applyConnectionMessage(payload, sp, log))
            return false;
        return true;
    }
}

bool SshTransport::readKexMessage(unsigned char expected, DataBuffer& payload, SocketParams& sp, LogBase& log) {
    const unsigned idle = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (;;) {
        if (!readPacket(payload, idle, sp, log)) return false;
        const unsigned char type = payload.firstByte();
        if (type == expected) return true;
        if (type == sshmsg::kDisconnect) {
            handleDisconnectMsg(payload, log);
            m_endpoint.terminateEndpoint(0, nullptr, log, true);
            lostConnection(sp);
            return false;
        }
        // Strict key exchange allows nothing else in the first exchange.
        const bool strictFirst = m_kexCount == 0 && m_alg.strictKex;
        if (!strictFirst && (type == sshmsg::kIgnore || type == sshmsg::kDebug || type == sshmsg::kUnimplemented))
            continue;
        log.LogDataLong("messageType", type);
        return fatal(sshmsg::kReasonProtocolError, "Unexpected message during the SSH key exchange.", sp, log);
    }
}

bool SshTransport::keyExchange(const DataBuffer& serverKexInit, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "keyExchange");
    if (m_inKex) return fatal(sshmsg::kReasonProtocolError, "A second KEXINIT during a key exchange.", sp, log);
    struct InKex {
        bool& flag;
        explicit InKex(bool& f) : flag(f) { flag = true; }
        ~InKex() { flag = false; }
    } inKex(m_inKex);

    unsigned char cookie[16];
    if (!LumvekRand::randomBytes(16, cookie)) return false;
    SshMessage init(sshmsg::kKexInit);
    for (unsigned char c : cookie) init.byte(c);
    init.string(sshalg::kexList())
        .string(sshalg::hostKeyList())
        .string(sshalg::cipherList())
        .string(sshalg::cipherList())
        .string(sshalg::macList())
        .string(sshalg::macList())
        .string("none")
        .string("none")
        .string("")
        .string("")
        .boolean(false)
        .u32(0);
    m_clientKexInit.clear();
    if (!init.ok() || !m_clientKexInit.append(init.payload()) || !sendMessage(init, sp, log)) return false;

    if (serverKexInit.empty()) {
        if (!readKexMessage(sshmsg::kKexInit, m_serverKexInit, sp, log)) return false;
    } else {
        m_serverKexInit.clear();
        m_serverKexInit.append(serverKexInit);
    }
    SshKexInitLists server;
    const bool wasStrict = m_alg.strictKex;
    if (!server.parse(m_serverKexInit, log) || !m_alg.negotiate(server, log))
        return fatal(sshmsg::kReasonProtocolError, "Key exchange negotiation failed.", sp, log);
    if (m_kexCount > 0) m_alg.strictKex = wasStrict;
    // Strict mode (the defence against prefix truncation): the server's
    // KEXINIT must have been its very first packet.
    if (m_kexCount == 0 && m_alg.strictKex && m_reader.sequence() != 1)
        return fatal(sshmsg::kReasonProtocolError, "Messages before KEXINIT in a strict key exchange.", sp, log);
    if (server.firstKexPacketFollows) {
        // The server guessed; a wrong guess's packet is dropped.
        StringBuffer firstKex, firstHostKey;
        sshalg::chooseFirstCommon(server.kex.getString(), server.kex, firstKex);
        sshalg::chooseFirstCommon(server.hostKey.getString(), server.hostKey, firstHostKey);
        if (!firstKex.equals(m_alg.kex->name) || !firstHostKey.equals(m_alg.hostKeyAlg)) {
            DataBuffer dropped;
            if (!readPacket(dropped, m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs, sp, log)) return false;
        }
    }

    SshKeyExchange kex(m_alg.kex->kind);
    DataBuffer payload;
    if (!kex.makeInit(payload, log) || !sendPayload(payload, sp, log)) return false;
    if (!readKexMessage(sshmsg::kKexDhReply, payload, sp, log)) return false;
    const SshHashContext hc{&m_clientIdent, &m_serverIdent, &m_clientKexInit, &m_serverKexInit};
    if (!kex.processReply(payload, hc, log))
        return fatal(sshmsg::kReasonProtocolError, "Key exchange failed.", sp, log);
    if (!sshsig::verify(m_alg.hostKeyAlg.getString(), kex.hostKeyBlob(), kex.signature(), kex.exchangeHash(), log))
        return fatal(sshmsg::kReasonProtocolError, "The server's host key signature did not verify.", sp, log);
    if (m_kexCount == 0) {
        m_sessionId.clear();
        m_sessionId.append(kex.exchangeHash());
        m_hostKeyBlob.clear();
        m_hostKeyBlob.append(kex.hostKeyBlob());
        sshsig::fingerprintSha256(m_hostKeyBlob, m_fingerprint);
        log.LogDataSb("hostKeyFingerprint", m_fingerprint);
    } else if (!m_hostKeyBlob.equals(kex.hostKeyBlob())) {
        return fatal(sshmsg::kReasonProtocolError, "The server changed its host key in a re-exchange.", sp, log);
    }
    SshDirectionKeys c2s, s2c;
    if (!kex.deriveKeys(m_sessionId, m_alg, c2s, s2c, log)) return false;

    SshMessage newKeys(sshmsg::kNewKeys);
    if (!sendMessage(newKeys, sp, log) || !m_writer.setKeys(c2s, log)) return false;
    if (m_alg.strictKex) m_writer.resetSequence();
    if (!readKexMessage(sshmsg::kNewKeys, payload, sp, log) || !m_reader.setKeys(s2c, log)) return false;
    if (m_alg.strictKex) m_reader.resetSequence();
    ++m_kexCount;
    log.LogDataUint32("keyExchanges", m_kexCount);
    return true;
}

bool SshTransport::sendIgnoreMsg(DataBuffer& data, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    SshMessage msg(sshmsg::kIgnore);
    msg.string(data);
    return sendMessage(msg, sp, log);
}

bool SshTransport::sendDisconnect(SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendDisconnect");
    SshMessage msg(sshmsg::kDisconnect);
    msg.u32(sshmsg::kReasonByApplication).string("Closed by the application.").string("");
    const bool ok = m_connected && sendMessage(msg, sp, log);
    m_endpoint.terminateEndpoint(300, sp.m_progressMonitor, log, false);
    m_connected = false;
    return ok;
}
