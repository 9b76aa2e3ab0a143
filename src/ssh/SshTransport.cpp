/*
 * Runs the client side of an SSH connection, from the TCP or tunnelled connect through the version
 * exchange and key exchanges to the reading and writing of packets. Sending goes through
 * sendPayload, which compresses, seals and writes; receiving goes through readPacket, on which
 * nextMessage and readKexMessage build. Either side can start a key exchange in mid-traffic, and
 * m_inKex and m_kexCount tell the shared paths which phase they are in. Packet order, zlib streams
 * and sequence numbers are connection-wide state, so calls must not interleave: many entry points
 * take the object's lock, while the inner ones rely on their caller.
 */
#include "ssh/SshTransport.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "core/LumvekCritSec.h"
#include "crypto/LumvekRand.h"
#include "net/HttpProxyClient.h"
#include "net/LumvekSocket.h"
#include "net/NetClock.h"
#include "net/SocksClient.h"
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

// Sent as the first line with CR LF added, and hashed without them into every key exchange.
// Changing m_clientVersion during a connection would make the two sides hash different strings at
// the next re-key.
const char kDefaultClientVersion[] = "SSH-2.0-PuTTY_Release_0.70";
// RFC 4253 section 4.2: an identification line is at most 255 bytes; a
// server may send other lines first, which are bounded here too.
constexpr unsigned kMaxIdentLine = 255;
constexpr unsigned kMaxPreIdentLines = 50;
// Inflated payloads are no larger than the largest packet; the inflater
// gets the compressed bytes in slices so it cannot run far past that.
constexpr unsigned kMaxInflated = kSshMaxPacketLength;
constexpr unsigned kInflateSlice = 64;
// Compression that saves less than an eighth sends stored blocks for this
// many packets.
constexpr int kStoredRun = 16;
// Answers held back during a re-key.
constexpr size_t kMaxDeferred = 1024;

const char* const kFtpGreetingLines[] = {
    "It appears you are trying to connect to an FTP server and not an SSH/SFTP server.",
    ("FTP servers communicate via TLS and the FTP protocol, whereas SSH/SFTP servers communicate via SSH using the "
     "Secure File Transfer over SSH protocol"),
    "You should instead use Lumvek.Ftp2 for FTP servers."};

}  // namespace

SshTransport* SshTransport::createNewSshTransport() {
    SshTransport* t = new (std::nothrow) SshTransport();
    if (t) t->incRefCount();
    return t;
}

SshTransport::SshTransport() : m_lastSendTickMs(lvMonotonicMs()), m_endpoint(new LumvekSocket()) {
    m_clientVersion.setString(kDefaultClientVersion);
}

// The order matters: the endpoint may run over a channel of m_outer, so initializeEndpoint comes
// before giving up the reference that keeps the outer transport alive.
SshTransport::~SshTransport() {
    m_channelPool.disposeAll();
    m_endpoint.initializeEndpoint();
    if (m_outer) m_outer->decRefCount();
}

// Takes a reference of its own. The new one is counted before the old one is released, so that
// passing the transport already held cannot drop its last reference. Null ends the tunnelling;
// either change takes effect at the next sshConnect.
void SshTransport::useTransportTunnel(SshTransport* outer) {
    CritSecExitor lock(this);
    if (outer) outer->incRefCount();
    if (m_outer) m_outer->decRefCount();
    m_outer = outer;
}

// Zero means different things on the two sides: in the transport it stands for kDefaultIdleMs, in
// the read parameters it makes each packet read a poll. So 0 becomes kDefaultIdleMs, 5000 stays
// 5000, and the marker value becomes 0.
void SshTransport::setDefaultSshReadParamsTimeouts(SshReadParams& rp) const {
    // 0xABCD0123 asks for polls; 0 is the long default.
    rp.m_idleTimeoutMs = m_idleTimeoutMs == 0xABCD0123u ? 0 : m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    rp.m_totalTimeoutMs_wf = m_readTimeoutMs;
}

bool SshTransport::isConnected(LogBase& log) {
    CritSecExitor lock(this);
    // The flag says that set-up finished and no loss has been noticed since; the endpoint says
    // that the link beneath is still up. Neither alone is enough.
    return m_connected && m_endpoint.tlsIsConnected(log);
}

void SshTransport::forcefulClose(LogBase& log) {
    CritSecExitor lock(this);
    m_connected = false;
    m_endpoint.terminateEndpoint(0, nullptr, log, true);
}

bool SshTransport::initialTcpConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sshConnect");
    sp.initFlags();
    m_lostDuringKex = false;
    m_isRekey = false;
    m_connected = false;
    m_endpoint.terminateEndpoint(0, nullptr, log, true);
    sp.m_viaProxy = false;
    sp.m_proxiedHost.clear();
    bool ok = false;
    {
        // The reference to the socket lives only in this block and is gone before the endpoint is
        // used again below. SOCKS version 4 or 5 takes precedence over an HTTP proxy; with neither
        // configured the socket connects directly.
        TlsEndpointSocketRef socket(m_endpoint);
        const int socksVersion = tcp.get_SocksVersion();
        if (!socket) {
            log.LogError("No socket.");
        } else if (socksVersion == 4 || socksVersion == 5) {
            StringBuffer address;
            int boundPort = m_port;
            ok = socksVersion == 4 ? SocksClient::socks4Connect(*socket.get(), m_hostname, m_port, m_idleTimeoutMs, tcp,
                                                                address, sp, log)
                                   : SocksClient::socks5Connect(*socket.get(), m_hostname, m_port, m_idleTimeoutMs, tcp,
                                                                address, boundPort, sp, log);
            if (ok) {
                sp.m_viaProxy = true;
                sp.m_proxiedHost.setString(address);
                sp.m_proxiedPort = uint32_t(boundPort);
            }
        } else if (tcp.hasHttpProxy()) {
            ok = HttpProxyClient::httpProxyConnect(false, *socket.get(), m_hostname, m_port, m_idleTimeoutMs, tcp, sp,
                                                   log);
            if (ok) {
                sp.m_viaProxy = true;
                sp.m_proxiedHost.setString(m_hostname);
                sp.m_proxiedPort = uint32_t(m_port);
            }
        } else {
            ok = socket->connectSocket(m_hostname, m_port, tcp, sp, log);
        }
    }
    if (!ok) {
        log.LogError("Failed to establish initial TCP/IP connection");
        log.LogDataSb("hostname", m_hostname);
        log.LogDataLong("port", m_port);
        return false;
    }
    log.LogInfo("Established TCP/IP connection with SSH server");
    // Cleared only once TCP is up, so a connect that fails earlier leaves the previous session's
    // log readable. A retry starts the log again.
    m_sessionLog.clear();
    m_endpoint.setNoDelay(true, log);
    toSessionLog("TRAN* ", "Established TCP/IP connection with SSH server", "\r\n");
    return true;
}

// m_allowCompression and m_useOldGexRequest are not touched: sshConnect changes them between
// attempts and the next set-up must see the change. A zero m_kexCount marks the next exchange as
// the first, which fixes the session id and is exempt from deferral and the key-wear test.
void SshTransport::resetConnectionState() {
    // Every TCP connection is a new SSH connection: numbering from zero,
    // no protection until a key exchange completes.
    SshDirectionKeys none;
    LogNull quiet;
    m_writer.setKeys(none, quiet);
    m_writer.resetSequence();
    m_reader.reset();
    m_alg = SshNegotiated();
    m_kexCount = 0;
    m_inKex = false;
    m_deferred.clear();
    m_serviceAccepted = false;
    m_authenticated = false;
    m_inCompression = m_outCompression = 0;
    m_delayedCompression = false;
    m_newInZlibStream = m_newOutZlibStream = true;
    m_storedPacketsLeft = 0;
    m_hostKeyBlob.clear();
    m_sessionId.clear();
    m_serverHostKeyAlgs.clear();
    m_serverSigAlgs.clear();
}

// Makes up to three attempts, each on a new TCP connection: the plain one, one with compression
// allowed, and one with the group request form switched. Each set-up clears both retry flags on
// entry, so the flags looked at are those of the latest attempt. The settings changed for a retry
// stay in the object for later connects.
bool SshTransport::sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshConnect");
    log.LogDataSb("hostname", m_hostname);
    log.LogDataLong("port", m_port);
    m_connected = false;
    m_lostDuringKex = false;
    bool retryKex = false, retryCompression = false;
    if (m_outer) {
        // Inside another connection: its channel is the endpoint, and there
        // is no TCP connection of our own to make again.
        m_endpoint.setSshTransport(m_outer);
        resetConnectionState();
        if (!m_endpoint.sshOpenChannel(m_hostname, m_port, sp, log)) return false;
        return sshSetupConnection(tcp, retryKex, retryCompression, sp, log);
    }
    if (!initialTcpConnect(tcp, sp, log)) return false;
    if (sshSetupConnection(tcp, retryKex, retryCompression, sp, log)) return true;
    if (retryCompression) {
        closeTcpConnection(sp, log);
        if (initialTcpConnect(tcp, sp, log)) {
            log.LogInfo("Retrying with compression allowed...");
            m_allowCompression = true;
            if (sshSetupConnection(tcp, retryKex, retryCompression, sp, log)) return true;
        } else {
            return false;
        }
    }
    if (!retryKex) return false;
    closeTcpConnection(sp, log);
    if (!initialTcpConnect(tcp, sp, log)) return false;
    log.LogInfo("Retrying with the other group exchange request form...");
    m_useOldGexRequest = !m_useOldGexRequest;
    return sshSetupConnection(tcp, retryKex, retryCompression, sp, log);
}

bool SshTransport::sshSetupConnection(_clsTcp&, bool& retryKex, bool& retryCompression, SocketParams& sp,
                                      LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshSetupConnection");
    retryKex = false;
    retryCompression = false;
    sp.initFlags();
    resetConnectionState();
    if (setupOnConnectedEndpoint(retryKex, retryCompression, sp, log)) {
        // Set only after the whole key exchange, so isConnected is false throughout set-up and
        // checkSendIgnore sends nothing during it.
        m_connected = true;
        return true;
    }
    // A failed set-up leaves no half-open connection behind.
    m_endpoint.terminateEndpoint(0, nullptr, log, true);
    return false;
}

// The client sends its line without waiting for the server's, as RFC 4253 section 4.2 allows. The
// key exchange must come last: both version strings are hashed into it, and the quirks read from
// the server's string affect how it runs.
bool SshTransport::setupOnConnectedEndpoint(bool& retryKex, bool& retryCompression, SocketParams& sp, LogBase& log) {
    StringBuffer line(m_clientVersion);
    line.append("\r\n");
    log.LogDataSb("clientIdentifier", m_clientVersion);
    log.LogInfo("Sending client identifier...");
    unsigned sent = 0;
    if (!m_endpoint.tlsSendBytes2(reinterpret_cast<const unsigned char*>(line.getString()), line.getSize(), 0, false,
                                  m_idleTimeoutMs, sent, log, sp)) {
        log.LogError("Failed to send initial protocol version string ");
        return false;
    }
    log.LogInfo("Done sending client identifier.");
    toSessionLog("TRAN> ", m_clientVersion.getString(), "\r\n");
    log.LogInfo("Reading server version...");
    if (!readServerVersion(sp, log)) {
        if (m_serverVersion.beginsWith("220 ")) {
            log.LogDataSb("received", m_serverVersion);
            log.LogError("You are trying to connect to an FTP server.");
            log.LogError("An FTP server expects to communicate using the FTP protocol.");
            log.LogError("However, this is trying to establish a connection to an SSH server using the SSH protocol.");
            log.LogError(
                "(The SFTP protocol is the Secure File Transfer over SSH, whereas FTPS is the FTP protocol over "
                "SSL/TLS)");
            log.LogError("You should instead use Lumvek FTP2 to connect to an FTP server.");
        }
        return false;
    }
    log.updateLastJsonData("serverVersion", m_serverVersion.getString());
    // SSH-1.99 is the way a server says that it speaks both version 1 and version 2, so it passes,
    // while SSH-1.5 is refused.
    if (m_serverVersion.beginsWith("SSH-1") && !m_serverVersion.beginsWith("SSH-1.99")) {
        log.LogError("The older SSH v1.* protocol is not supported.");
        log.LogError("Lumvek only implements the SSH v2.0 (or greater) protocol.");
        return false;
    }
    applyVersionQuirks(log);
    toSessionLog("TRAN< ", m_serverVersion.getString(), "\r\n");
    log.LogDataSb("serverVersion", m_serverVersion);
    return keyExchange(DataBuffer(), sp, log, &retryKex, &retryCompression);
}

void SshTransport::applyVersionQuirks(LogBase& log) {
    const StringBuffer& v = m_serverVersion;
    if (v.containsSubstring("F-SECURE") &&
        (v.containsSubstring("2.1.0") || v.containsSubstring("2.2.0") || v.containsSubstring("2.3.0") ||
         v.containsSubstring("2.0.") || v.containsSubstring("2.1 "))) {
        log.LogInfo("Server has SSH-2 HMAC bug.");
        m_serverHmacBug = true;
    }
    // These are substring matches: SSH-2.0-OpenSSH_3. covers every 3.x release, and below
    // OpenSSH_8 matches OpenSSH_8.9. Each test moves its setting in one direction only, so a
    // server that matches nothing keeps the values already in place.
    for (const char* old : {"SSH-2.0-OpenSSH_4.0", "SSH-2.0-OpenSSH_4.1", "SSH-2.0-OpenSSH_4.2", "SSH-2.0-OpenSSH_3."})
        if (v.containsSubstring(old)) m_ctrCiphersFirst = false;
    for (const char* modern :
         {"OpenSSH_7", "OpenSSH_6", "OpenSSH_8", "OpenSSH_9", "OpenSSH_10", "Erlang", "WS_FTP-SSH_8", "WS_FTP-SSH_9",
          "WS_FTP-SSH_1", "SSH-2.0-Cisco-1.2", "SSH-1.99-Cisco-1", "Devart-6.0"})
        if (v.containsSubstring(modern)) m_useOldGexRequest = false;
}

// Classifies one line and, for all but other lines, stores it without its line ending. The
// exchange hash is taken over the string without CR and LF, so a leftover CR would make every host
// key signature fail.
SshTransport::ServerLine SshTransport::takeServerLine(const StringBuffer& line, LogBase& log) {
    StringBuffer s(line);
    log.LogDataSb("initialDataFromSshServer", s);
    while (s.lastChar() == '\n' || s.lastChar() == '\r') s.shorten(1);
    if (s.beginsWith("530 ") || s.beginsWith("220 ")) {
        for (const char* l : kFtpGreetingLines) log.LogError(l);
        m_serverVersion.setString(s);
        return kFtpGreeting;
    }
    // Servers may send other lines first.
    if (!s.beginsWith("SSH-")) return kOtherLine;
    m_serverVersion.setString(s);
    if (s.containsSubstring("FlowSsh") || s.containsSubstring("XFB.Gateway") ||
        s.containsSubstring("RemotelyAnywhere")) {
        log.LogInfo("Preference automatically given to RSA host key algorithm for some servers...");
        m_preferRsaHostKeyAlgorithm = true;
    }
    return kIdentification;
}

bool SshTransport::readServerVersion(SocketParams& sp, LogBase& log) {
    for (unsigned lines = 0; lines <= kMaxPreIdentLines; ++lines) {
        DataBuffer text;
        for (;;) {
            unsigned count = 0;
            // One byte at a time, so that nothing after the newline is consumed. The server's
            // KEXINIT may follow at once, and those bytes have to be read through m_reader.
            if (!m_endpoint.tlsRecvN(1, text, m_idleTimeoutMs, sp, log, count) || count != 1) {
                log.LogError("Failed to read initial server version string");
                if (text.getSize()) log.LogDataQP2("bytesReceived", text.getData2(), text.getSize());
                log.LogError(
                    "Hint: One possible cause for this error is if the SSH/SFTP server has banned (or temporarily "
                    "banned) your IP address.  Perhaps a login failed too many times in a brief time period.");
                return false;
            }
            if (text.lastByte() == '\n') break;
            if (text.getSize() > kMaxIdentLine) {
                log.LogError("The server's identification line is longer than 255 bytes.");
                return false;
            }
        }
        StringBuffer line;
        line.append(text);
        switch (takeServerLine(line, log)) {
            case kOtherLine: continue;
            case kFtpGreeting: return false;
            case kIdentification: return true;
        }
    }
    log.LogError("Too many lines before the server's SSH identification.");
    return false;
}

void SshTransport::toSessionLog(const char* prefix, const char* text, const char* suffix) {
    if (!m_keepSessionLog) return;
    CritSecExitor lock(this);
    // A run of channel data is one line, so bulk transfers do not flood
    // the log.
    if (strncasecmp(text, "CHANNEL_DATA", 12) == 0) {
        // The first CHANNEL_DATA is logged in full, the second turns its line ending into "...",
        // and from the third on nothing is added. Sent and received data share the run, so the
        // prefix shown is that of the first message.
        if (m_sessionLog.endsWith("CHANNEL_DATA...\r\n")) return;
        if (m_sessionLog.endsWith("CHANNEL_DATA\r\n")) {
            m_sessionLog.shorten(2);
            m_sessionLog.append("...\r\n");
            return;
        }
    }
    m_sessionLog.append(prefix);
    m_sessionLog.append(text);
    m_sessionLog.append(suffix);
}

bool SshTransport::compressPayload(const DataBuffer& payload, DataBuffer& out, LogBase& log) {
    out.clear();
    if (m_newOutZlibStream) {
        if (!m_deflater.zlibStartCompress(out)) return false;
        m_newOutZlibStream = false;
    }
    const unsigned start = out.getSize();
    // Small payloads and runs after compression did not pay go stored.
    bool stored = payload.getSize() <= 63;
    // The countdown overrides compression for any size. Even stored payloads go through the
    // deflater, because the server's inflater expects one unbroken stream.
    if (m_storedPacketsLeft > 0) {
        --m_storedPacketsLeft;
        stored = true;
    }
    if (!m_deflater.zlibMoreCompress(payload, stored, out, log, nullptr)) {
        log.LogError("Failed to compress the SSH payload.");
        return false;
    }
    const unsigned n = payload.getSize();
    // With n = 800 the saving must reach 100 bytes: output of 701 bytes or more starts a run of 16
    // stored packets, 700 does not. Payloads of exactly 64 bytes are compressed but never judged.
    if (!stored && n > 64 && n < (out.getSize() - start) + n / 8) m_storedPacketsLeft = kStoredRun;
    return true;
}

bool SshTransport::decompressPayload(DataBuffer& payload, LogBase& log) {
    DataBuffer out;
    const unsigned char* p = payload.getData2();
    const unsigned n = payload.getSize();
    for (unsigned off = 0; off < n; off += kInflateSlice) {
        const unsigned len = n - off < kInflateSlice ? n - off : kInflateSlice;
        bool ok;
        // Only the first slice of a stream takes this path; later slices and later packets
        // continue the same stream until startCompression or a new connection sets the flag again.
        if (m_newInZlibStream) {
            ok = m_inflater.beginDecompress2(true, p + off, len, out, log, nullptr);
            if (!ok) log.LogError("Failed to begin zlib decompression.");
            m_newInZlibStream = false;
        } else {
            ok = m_inflater.moreDecompress2(p + off, len, out, log, nullptr);
            if (!ok) log.LogError("Failed to continue zlib decompression.");
        }
        if (!ok) return false;
        if (out.getSize() > kMaxInflated) {
            log.LogError("Decompressed SSH payload is larger than the largest packet.");
            return false;
        }
    }
    // Each SSH message has at least its type byte, and the callers read that byte as soon as they
    // have the payload.
    if (out.empty()) {
        log.LogError("Compressed SSH packet with an empty payload.");
        return false;
    }
    payload.takeData(out);
    return true;
}

// Resets one direction, because each side changes over at its own NEWKEYS. A new key exchange
// restarts the zlib stream even when the method stays the same. A method of 0 turns compression
// off.
void SshTransport::startCompression(bool outgoing, int method) {
    if (outgoing) {
        m_outCompression = method;
        m_newOutZlibStream = true;
        m_storedPacketsLeft = 0;
    } else {
        m_inCompression = method;
        m_newInZlibStream = true;
    }
}

bool SshTransport::keysWornOut() const {
    // RFC 4344 section 3: new keys before the sequence numbers can wrap,
    // and after 2^32 bytes under a cipher of 8-byte blocks.
    const uint64_t kMaxPackets = uint64_t(1) << 31;
    const uint64_t kMaxBytes64BitBlock = uint64_t(1) << 32;
    // Half of the 2^32 sequence numbers are still free at this point, which leaves the new key
    // exchange ample room to finish. Either direction alone is enough to ask for it.
    if (m_writer.packetsSinceKeys() >= kMaxPackets || m_reader.packetsSinceKeys() >= kMaxPackets) return true;
    const auto smallBlocks = [](const SshCipherInfo* c) {
        return c && c->kind == SshCipherKind::kBlockCbc && c->blockSize == 8;
    };
    return (smallBlocks(m_alg.cipherC2S) && m_writer.bytesSinceKeys() >= kMaxBytes64BitBlock) ||
           (smallBlocks(m_alg.cipherS2C) && m_reader.bytesSinceKeys() >= kMaxBytes64BitBlock);
}

bool SshTransport::sendPayload(const DataBuffer& payload, SocketParams& sp, LogBase& log, const char* detail) {
    // keyExchange sends its own messages through this method, so the m_inKex test is what keeps it
    // from starting itself again. Before the first exchange there are no keys to wear out.
    if (!m_inKex && m_kexCount && keysWornOut()) {
        log.LogInfo("Starting a new key exchange: the keys have protected enough traffic.");
        if (!keyExchange(DataBuffer(), sp, log)) return false;
    }
    // RFC 4253 section 7.1: between our KEXINIT and our NEWKEYS only
    // transport messages go out; answers to channel traffic wait.
    if (m_inKex && m_kexCount && msgType(payload) >= sshmsg::kUserauthRequest) {
        if (m_deferred.size() >= kMaxDeferred) {
            log.LogError("Too many messages to answer during a key exchange.");
            return false;
        }
        // True here means queued, not sent: keyExchange sends the queue in its original order once
        // both directions have new keys.
        m_deferred.emplace_back();
        return m_deferred.back().append(payload);
    }
    if (m_keepSessionLog) {
        StringBuffer line(msgTypeName(msgType(payload)));
        if (detail) {
            line.append(": ");
            line.append(detail);
        }
        toSessionLog("TRAN> ", line.getString(), "\r\n");
    }
    m_lastSendTickMs = lvMonotonicMs();
    // Passwords and key material are wiped from every copy.
    DataBuffer compressed, wire;
    compressed.setSecure(payload.getSecure());
    wire.setSecure(payload.getSecure());
    const DataBuffer* body = &payload;
    if (m_outCompression) {
        // Compression changes the deflater's stream, so payloads have to be sealed and sent in
        // exactly the order they are compressed. It comes before sealing, since the MAC and the
        // encryption cover the compressed bytes.
        if (!compressPayload(payload, compressed, log)) return false;
        body = &compressed;
    }
    if (!m_writer.seal(*body, wire, log)) {
        log.LogError("Failed to build an SSH packet.");
        toSessionLog("TRAN* ", "Failed to encrypt.", "\r\n");
        return false;
    }
    unsigned sent = 0;
    unsigned wait = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    if (wait < 3000) wait = 3000;
    if (!m_endpoint.tlsSendBytes2(wire.getData2(), wire.getSize(), 0, false, wait, sent, log, sp) ||
        sent != wire.getSize()) {
        if (sent) {
            log.LogDataUint32("packetSize", wire.getSize());
            log.LogDataUint32("numBytesSent", sent);
            log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
            log.LogError("Failed to send entire SSH packet.");
        } else {
            log.LogError("SSH SendBytes failed.");
        }
        toSessionLog("TRAN* ", "Failed to send.", "\r\n");
        if (!sp.m_timedOut) lostConnection(sp);
        return false;
    }
    return true;
}

bool SshTransport::sendMessage(const SshMessage& msg, SocketParams& sp, LogBase& log, const char* detail) {
    return msg.ok() && sendPayload(msg.payload(), sp, log, detail);
}

void SshTransport::lostConnection(SocketParams& sp) {
    m_connected = false;
    sp.m_connClosed = true;
}

// Returns false so that callers can write return fatal(...). DISCONNECT is a courtesy whose result
// is ignored; its type lies below the deferral limit, so it is not held back during a re-key.
// Setting m_fatalError keeps kexReadFailed from taking this for a connection the server dropped.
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

// True also when nothing was due: keep-alives off, not connected, in a key exchange, or a send
// within the interval. False means that a needed message could not be sent.
bool SshTransport::checkSendIgnore(SocketParams& sp, LogBase& log) {
    if (!m_ignoreIntervalMs || !m_connected || m_inKex) return true;
    if (lvMonotonicMs() - m_lastSendTickMs <= m_ignoreIntervalMs) return true;
    DataBuffer none;
    return sendIgnoreMsg(none, sp, log);
}

// Alternates between the reader, which says how many bytes it needs next, and the endpoint, which
// is asked for exactly that many, until a packet is whole. On false, sp.m_timedOut separates a
// wait that ran out from a failed or lost connection.
bool SshTransport::readPacket(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log) {
    const unsigned idle = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (;;) {
        unsigned need = 0;
        switch (m_reader.next(payload, need, log)) {
            case SshPacketReader::kPacket:
                // Has to happen before anyone looks at the type, and for every packet, since a
                // skipped one would break the inflater's stream.
                if (m_inCompression && !decompressPayload(payload, log))
                    return fatal(sshmsg::kReasonCompressionError, "Bad compressed SSH packet from the server.", sp,
                                 log);
                toSessionLog("TRAN< ", msgTypeName(msgType(payload)), "\r\n");
                return true;
            case SshPacketReader::kFailed:
                return fatal(m_reader.fault() == SshPacketReader::kBadMac ? sshmsg::kReasonMacError
                                                                          : sshmsg::kReasonProtocolError,
                             "Malformed SSH packet from the server.", sp, log);
            case SshPacketReader::kNeedMore: break;
        }
        // A wait of 0 is a poll: it ends at once when no packet has begun.
        if (waitMs == 0 && !m_reader.hasPending() && !m_endpoint.pollDataAvailable(sp, log)) {
            if (!sp.hasNonTimeoutError()) {
                sp.m_timedOut = true;
                return false;
            }
            lostConnection(sp);
            return false;
        }
        // Once part of a packet is in, even a poll waits the full idle time for the rest: waitMs 0
        // becomes idle, while 2000 with nothing pending stays 2000.
        unsigned wait = m_reader.hasPending() || waitMs == 0 ? idle : waitMs;
        // While nothing is under way, wait in slices so that an idle
        // connection gets its keep-alive messages.
        while (m_ignoreIntervalMs && !m_reader.hasPending() && wait > m_ignoreIntervalMs) {
            // With a wait of 30000 and an interval of 10000 the loop runs twice, and the last
            // 10000 are left to the receive below. Arriving data ends it early, keeping what is
            // left of the wait.
            checkSendIgnore(sp, log);
            sp.initFlags();
            if (m_endpoint.waitForDataHB(m_ignoreIntervalMs, sp, log)) break;
            if (sp.hasNonTimeoutError()) {
                lostConnection(sp);
                return false;
            }
            wait -= m_ignoreIntervalMs;
        }
        sp.initFlags();
        DataBuffer got;
        unsigned count = 0;
        const bool ok = m_endpoint.tlsRecvN(need, got, wait, sp, log, count);
        // Fed even when the receive failed, so a packet cut off by a timeout keeps its first part
        // and is completed by a later call.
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

// A message too short for its fields still counts as a disconnect, with reason 0 or an empty text.
// The reason is kept for getStringPropUtf8; closing the endpoint is left to the callers. The
// result is always false.
bool SshTransport::handleDisconnectMsg(const DataBuffer& payload, LogBase& log) {
    SshMessageReader r(payload);
    unsigned char type;
    uint32_t reason = 0;
    StringBuffer text;
    r.byte(type) && r.u32(reason) && r.text(text);
    log.LogError("The SSH server disconnected.");
    log.LogDataUint32("reasonCode", reason);
    if (text.getSize()) log.LogDataSb("reason", text);
    m_disconnectCode = reason;
    m_disconnectReason.setString(text);
    toSessionLog("TRAN* Reason: ", text.getString(), "\r\n");
    m_connected = false;
    return false;
}

// Callers never see transport housekeeping: ignore, debug and unimplemented messages, extension
// info and a whole server-started re-key are dealt with in the loop. Each turn waits afresh for
// waitMs, so a run of such messages can make one call last longer than that.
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
            case sshmsg::kExtInfo: takeExtInfo(payload, log); continue;
            default: break;
        }
        const unsigned char type = payload.firstByte();
        // Connection messages go through applyConnectionMessage before the caller gets them,
        // whoever is reading; the payload is returned all the same.
        if (type >= sshmsg::kGlobalRequest && type <= sshmsg::kChannelFailure &&
            !applyConnectionMessage(payload, nullptr, sp, log))
            return false;
        return true;
    }
}

// Returns only the message the exchange needs next. A type that is neither skipped nor handled
// here ends the connection through fatal. readFailure and unexpected are extra log lines; null
// leaves that one to the caller.
bool SshTransport::readKexMessage(unsigned char expected, DataBuffer& payload, SocketParams& sp, LogBase& log,
                                  const char* readFailure, const char* unexpected) {
    const unsigned idle = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (;;) {
        if (!readPacket(payload, idle, sp, log)) {
            if (readFailure) log.LogError(readFailure);
            return false;
        }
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
        if (!strictFirst && (type == sshmsg::kIgnore || type == sshmsg::kDebug || type == sshmsg::kUnimplemented)) {
            if (log.m_verboseLogging && type != sshmsg::kUnimplemented)
                log.LogInfo(type == sshmsg::kIgnore ? "Received SSH2_MSG_IGNORE" : "Received SSH2_MSG_DEBUG");
            continue;
        }
        // The server's EXT_INFO follows its first NEWKEYS (RFC 8308 section
        // 2.4); a re-key started before anything else was read meets it.
        if (type == sshmsg::kExtInfo && m_kexCount > 0) {
            takeExtInfo(payload, log);
            continue;
        }
        // A re-key we started meets the connection's traffic until the
        // server's KEXINIT (RFC 4253 section 7.1).
        if (m_kexCount > 0 && expected == sshmsg::kKexInit && type >= sshmsg::kGlobalRequest &&
            type <= sshmsg::kChannelFailure) {
            if (!applyConnectionMessage(payload, nullptr, sp, log)) return false;
            continue;
        }
        if (unexpected) log.LogError(unexpected);
        log.LogDataLong("messageType", type);
        return fatal(sshmsg::kReasonProtocolError, "Unexpected message during the SSH key exchange.", sp, log);
    }
}

// Runs one complete exchange. An empty serverKexInit means this side starts and must read the
// server's KEXINIT; otherwise the buffer is the one nextMessage has read. The retry pointers are
// given only by connection set-up, and null ones are skipped, so a re-key is never retried.
bool SshTransport::keyExchange(const DataBuffer& serverKexInit, SocketParams& sp, LogBase& log, bool* retryKex,
                               bool* retryCompression) {
    LogContextExitor ctx(log, "keyExchange");
    if (m_inKex) return fatal(sshmsg::kReasonProtocolError, "A second KEXINIT during a key exchange.", sp, log);
    // The destructor clears m_inKex on every early return; a flag left set would hold back channel
    // messages for good.
    struct InKex {
        bool& flag;
        explicit InKex(bool& f) : flag(f) { flag = true; }
        ~InKex() { flag = false; }
    } inKex(m_inKex);
    m_isRekey = m_kexCount > 0;

    DataBuffer init;
    if (!build_kexInit(init, log)) return false;
    m_clientKexInit.clear();
    if (!m_clientKexInit.append(init) || !sendPayload(init, sp, log)) {
        log.LogError("Error sending KEXINIT message to server");
        return false;
    }
    DataBuffer received;
    if (serverKexInit.empty()) {
        if (!readKexMessage(sshmsg::kKexInit, received, sp, log,
                            m_isRekey ? nullptr : "Failed to read 1st key exchange packet"))
            return false;
    } else {
        received.append(serverKexInit);
    }
    int failed = 0;
    if (!parseKexInit(received, failed, log)) {
        // A code of 1 is the one failure that allowing compression may cure; sshConnect then tries
        // again on a new connection.
        if (retryCompression && failed == 1) *retryCompression = true;
        return fatal(sshmsg::kReasonKexFailed, "Key exchange negotiation failed.", sp, log);
    }
    // Strict mode (the defence against prefix truncation): the server's
    // KEXINIT must have been its very first packet.
    if (!m_isRekey && m_alg.strictKex && m_reader.sequence() != 1)
        return fatal(sshmsg::kReasonProtocolError, "Messages before KEXINIT in a strict key exchange.", sp, log);
    // The server may have sent a first key exchange packet for a guessed method that was not
    // chosen. RFC 4253 section 7 has the receiver discard it, so its type is not even looked at.
    if (m_alg.dropGuessedPacket) {
        DataBuffer dropped;
        if (!readPacket(dropped, m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs, sp, log)) return false;
    }

    const SshKexSizes sizes = SshKeyExchange::calcKeyExchangeNumBits(m_newOutCipher, m_kexHashAlg);
    if (log.m_verboseLogging) {
        log.LogDataUint32("numBits", sizes.numBits);
        log.LogDataUint32("pbits", sizes.pbits);
    }
    SshKeyExchange kex(*m_alg.kex, sizes, m_useOldGexRequest);
    kex.logMethod(log);
    log.updateLastJsonData("keyExchangeAlg", m_alg.kex->name);
    DataBuffer payload;
    if (!kex.makeInit(payload, log)) return false;
    if (kex.isGroupExchange() && log.m_verboseLogging) log.LogInfo("Sending KEX_DH_GEX_REQUEST...");
    if (!sendPayload(payload, sp, log)) {
        if (kex.isGroupExchange()) log.LogError("Error sending KEX_DH_GEX_REQUEST message to server");
        return false;
    }
    // A lost connection or an unusable group may go better with the other
    // group request form.
    const auto kexReadFailed = [&]() {
        // Only flags are set here. A loss counts as m_lostDuringKex when the connection dropped by
        // itself, not when fatal closed it, which m_fatalError shows.
        if (retryKex) *retryKex = true;
        if (sp.m_connClosed && !sp.m_fatalError) m_lostDuringKex = true;
        return false;
    };
    if (kex.isGroupExchange()) {
        if (!readKexMessage(sshmsg::kKexDhGexGroup, payload, sp, log)) {
            log.LogError("Failed to read KEX_DH_GEX_REQUEST response");
            return kexReadFailed();
        }
        DataBuffer init;
        if (!kex.processGroup(payload, init, log)) {
            kexReadFailed();
            return fatal(sshmsg::kReasonKexFailed, "Unusable group exchange group.", sp, log);
        }
        if (!sendPayload(init, sp, log)) return false;
    }
    if (!readKexMessage(kex.replyType(), payload, sp, log, "Failed to read KEX init response",
                        "Unexpected message received.  Expected KEX_DH_GEX_GROUP/KEXDH_REPLY."))
        return kexReadFailed();
    // Borrows the four members, so they must not change until processReply is done with the hash.
    // Both sides hash the same four strings, and one byte of difference makes the signature check
    // fail.
    const SshHashContext hc{&m_clientVersion, &m_serverVersion, &m_clientKexInit, &m_serverKexInit};
    if (!kex.processReply(payload, hc, log))
        return fatal(sshmsg::kReasonProtocolError, "Key exchange failed.", sp, log);
    // The key family names the session-log line and the JSON fact.
    const char* family = m_hostKeyAlg == 2                                             ? "DSS"
                         : m_hostKeyAlg == 3 || m_hostKeyAlg == 7 || m_hostKeyAlg == 8 ? "ECDSA"
                         : m_hostKeyAlg == 4                                           ? "ED25519"
                                                                                       : "RSA";
    log.updateLastJsonData("hostKeyAlg", m_hostKeyAlg == 1 || m_hostKeyAlg == 5 || m_hostKeyAlg == 6
                                             ? "ssh-rsa"
                                             : m_alg.hostKeyAlg.getString());
    // RSA's texts end in a full stop, the others' do not.
    const char* stop =
        m_hostKeyAlg == 2 || m_hostKeyAlg == 3 || m_hostKeyAlg == 4 || m_hostKeyAlg == 7 || m_hostKeyAlg == 8 ? ""
                                                                                                              : ".";
    StringBuffer verified(family);
    {
        LogContextExitor verifyCtx(log, "verifyHostKey");
        if (m_hostKeyAlg == 4) {
            log.LogInfo("SSH_HOSTKEY_ED25519 ...");
            log.LogDataHexDb("m_hostKey", kex.hostKeyBlob());
            log.LogDataHexDb("m_sigH", kex.signature());
        }
        // This check ties the key agreement to the server's host key: a valid signature over this
        // very hash shows that the holder of the key took part. m_sessionId and m_hostKeyBlob are
        // stored only after it passes.
        if (!sshsig::verify(m_alg.hostKeyAlg.getString(), kex.hostKeyBlob(), kex.signature(), kex.exchangeHash(),
                            log)) {
            verified.append(" host key signature verification failure");
            verified.append(stop);
            log.LogError(verified.getString());
            if (retryKex) *retryKex = true;
            return fatal(sshmsg::kReasonKexFailed, "The server's host key signature did not verify.", sp, log);
        }
        if (log.m_verboseLogging) {
            StringBuffer success(family);
            success.append(" host key signature verification success");
            success.append(stop);
            log.LogInfo(success.getString());
        }
    }
    verified.append(" host key signature verified");
    toSessionLog("TRAN* ", verified.getString(), "\r\n");
    // RFC 4253 section 7.2 makes the first exchange hash the session id for the life of the
    // connection. Later exchanges have new hashes but derive their keys with this id.
    if (!m_isRekey) {
        m_sessionId.clear();
        m_sessionId.append(kex.exchangeHash());
        m_hostKeyBlob.clear();
        m_hostKeyBlob.append(kex.hostKeyBlob());
        if (!setHostKeyFingerprints(log))
            return fatal(sshmsg::kReasonKexFailed, "Cannot read the server's host key.", sp, log);
        log.LogDataSb("hostKeyFingerprint", m_hostKeySha256);
        log.LogDataSb("fingerprint", m_hostKeyFingerprint);
    } else if (!m_hostKeyBlob.equals(kex.hostKeyBlob())) {
        return fatal(sshmsg::kReasonProtocolError, "The server changed its host key in a re-exchange.", sp, log);
    }
    // Tested before NEWKEYS goes out, because after that message this side would be bound to use
    // the cipher.
    if (m_unknownOutCipher || m_unknownInCipher) {
        log.LogError("The chosen cipher is not one this client can run.");
        return fatal(sshmsg::kReasonKexFailed, "Unable to install the negotiated cipher.", sp, log);
    }
    SshDirectionKeys c2s, s2c;
    if (!kex.deriveKeys(m_sessionId, m_alg, m_serverHmacBug, c2s, s2c, log)) return false;

    SshMessage newKeys(sshmsg::kNewKeys);
    log.LogInfo(m_isRekey ? "[SSH] Sending newkeys to server..." : "Sending newkeys to server...");
    // NEWKEYS is the last packet under the old outgoing keys, so the writer changes over right
    // after it; the reader changes over only when the server's own NEWKEYS is in. Between the two,
    // the directions run on different keys.
    if (!sendMessage(newKeys, sp, log)) {
        log.LogError("Error sending newkeys to server");
        return false;
    }
    if (!m_writer.setKeys(c2s, log)) return false;
    if (m_alg.strictKex) m_writer.resetSequence();
    // Delayed compression waits for the login, but in a re-key after it the method starts with the
    // new keys. When this is false both directions stay as they are until startDelayedCompression.
    const bool compressNow = !m_delayedCompression || m_authenticated;
    if (!compressNow) log.LogInfo("Delay compression until after USERAUTH_SUCCESS");
    if (compressNow) startCompression(true, m_alg.compC2S);
    log.LogInfo("Expecting newkeys from server...");
    if (!readKexMessage(sshmsg::kNewKeys, payload, sp, log, "Failed to read newkeys response",
                        "Expected newkeys message"))
        return false;
    // readPacket asks the endpoint only for the bytes the reader needs, so nothing of the next
    // packet has been handled under the old keys when they are replaced.
    if (!m_reader.setKeys(s2c, log)) return false;
    if (m_alg.strictKex) m_reader.resetSequence();
    if (compressNow) startCompression(false, m_alg.compS2C);
    logInstalledAlgs(compressNow, log);
    ++m_kexCount;
    log.LogDataUint32("keyExchanges", m_kexCount);
    recordInstalledAlgs(log);
    // Cleared by hand before the queue goes out; otherwise sendPayload would put each message back
    // in the queue. The destructor clears it again to no effect.
    inKex.flag = false;
    std::vector<DataBuffer> deferred;
    // Moved to a local list first, since sendPayload may itself start an exchange and add to
    // m_deferred while the loop runs. A failed send drops the rest of the list.
    deferred.swap(m_deferred);
    for (const DataBuffer& msg : deferred)
        if (!sendPayload(msg, sp, log)) return false;
    toSessionLog("TRAN* ", "SSH Key Exchange Success.", "\r\n");
    return true;
}

// The words the log uses for the ciphers that have them.
static const char* cipherShownName(const SshCipherInfo* cipher) {
    // Indexed by the cipher's id, with no name at 0. Of the 14 entries id 1 gives "AES 256 CBC";
    // an id outside 1 to 13 falls back to the cipher's own name.
    static const char* const kShown[] = {nullptr,       "AES 256 CBC",
                                         "AES 128 CBC", "Twofish 256",
                                         "Twofish 128", "Blowfish 128",
                                         "3DES",        "arcfour128",
                                         "arcfour256",  "AES 256 CTR",
                                         "AES 128 CTR", "AES 192 CTR",
                                         "AES 192 CBC", "chacha20-poly1305@openssh.com"};
    if (!cipher) return "none";
    const int id = cipher->id;
    return id > 0 && id < int(sizeof kShown / sizeof kShown[0]) ? kShown[id] : cipher->name;
}

void SshTransport::logInstalledAlgs(bool compressNow, LogBase& log) {
    StringBuffer line("Outgoing encryption is now ");
    line.append(cipherShownName(m_alg.cipherC2S));
    log.LogInfo(line.getString());
    if (m_alg.cipherS2C && m_alg.cipherS2C->kind == SshCipherKind::kChaChaPoly)
        log.LogInfo("Incoming encryption is now chacha20-poly1305@openssh.com");
    if (!compressNow) return;
    log.LogInfo(m_outCompression ? "Outgoing compression is now zlib." : "No outgoing compression.");
    log.LogInfo(m_inCompression ? "Incoming compression is now zlib." : "No incoming compression.");
}

void SshTransport::recordInstalledAlgs(LogBase& log) {
    log.updateLastJsonData("outgoingCryptAlg", m_alg.cipherC2S ? m_alg.cipherC2S->name : "none");
    log.updateLastJsonData("incomingCryptAlg", m_alg.cipherS2C ? m_alg.cipherS2C->name : "none");
    // An AEAD cipher's tag is its MAC: no MAC of its own to name.
    if (m_alg.macC2S) log.updateLastJsonData("outgoingMacAlg", m_alg.macC2S->name);
    if (m_alg.macS2C) log.updateLastJsonData("incomingMacAlg", m_alg.macS2C->name);
    log.updateLastJsonData("outgoingCompression", m_outCompression ? "zlib" : "none");
    log.updateLastJsonData("incomingCompression", m_inCompression ? "zlib" : "none");
    log.LogInfo("SSH Key Exchange Success.");
}

// Needs a finished first exchange, as a re-key keeps its session id and host key. Channel messages
// that arrive before the server's KEXINIT are applied on the way.
bool SshTransport::reKey(SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "reKey");
    if (!m_connected || m_kexCount == 0) {
        log.LogError("Not connected.");
        return false;
    }
    return keyExchange(DataBuffer(), sp, log);
}

// Both directions start together, each with a new zlib stream. It must run after the server's
// USERAUTH_SUCCESS and before the next packet in either direction, or the two sides disagree on
// where the stream begins.
void SshTransport::startDelayedCompression() {
    if (!m_delayedCompression) return;
    startCompression(true, m_alg.compC2S);
    startCompression(false, m_alg.compS2C);
}

bool SshTransport::sendIgnoreMsg(DataBuffer& data, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    SshMessage msg(sshmsg::kIgnore);
    msg.string(data);
    if (sendMessage(msg, sp, log)) return true;
    log.LogError("Error sending IGNORE message");
    return false;
}

bool SshTransport::sendDisconnect(SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendDisconnect");
    SshMessage msg(sshmsg::kDisconnect);
    msg.u32(sshmsg::kReasonByApplication).string("disconnect by application").string("en");
    const bool ok = m_connected && sendMessage(msg, sp, log);
    log.LogInfo(ok ? "Sent disconnect" : "Error sending disconnect");
    m_endpoint.terminateEndpoint(300, sp.m_progressMonitor, log, false);
    m_connected = false;
    return ok;
}

void SshTransport::closeTcpConnection(SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    m_connected = false;
    m_endpoint.terminateEndpoint(m_idleTimeoutMs, sp.m_progressMonitor, log, false);
}

// Reports the server-to-client direction only; the other may differ. Before the first exchange
// completes, cipher and MAC read "none" and compression "no".
void SshTransport::getCurrentAlgs(StringBuffer& cipher, StringBuffer& mac, StringBuffer& compression) {
    CritSecExitor lock(this);
    const SshCipherInfo* c = m_kexCount ? m_alg.cipherS2C : nullptr;
    const SshMacInfo* m = m_kexCount ? m_alg.macS2C : nullptr;
    const bool chacha = c && c->kind == SshCipherKind::kChaChaPoly;
    cipher.setString(c ? c->name : "none");
    // The order decides: chacha20-poly1305 is named poly1305 first, then a negotiated MAC, and an
    // AES-GCM cipher without one gives gcm, since the tag of these ciphers does the work of a MAC.
    mac.setString(chacha ? "poly1305" : m ? m->name : c && c->kind == SshCipherKind::kAesGcm ? "gcm" : "none");
    compression.setString(m_inCompression ? "yes" : "no");
}

namespace {

// The names of the text properties, matched in this order.
enum class Prop { kNone, kServerVersion, kFingerprint, kHostname, kForceCipher, kClientVersion, kAuthBanner, kReason };

// Trimmed and lower-cased, so " HostName " finds hostname. Three names match as substrings:
// HostKeyFingerprint and any other name containing fingerprint give the same property.
Prop propByName(const char* name) {
    StringBuffer n(name);
    n.trim2();
    n.toLowerCase();
    if (n.equals("serverversion")) return Prop::kServerVersion;
    if (n.containsSubstring("fingerprint")) return Prop::kFingerprint;
    if (n.equals("hostname")) return Prop::kHostname;
    if (n.equals("forcecipher")) return Prop::kForceCipher;
    if (n.equals("clientversion")) return Prop::kClientVersion;
    if (n.containsSubstring("authbanner")) return Prop::kAuthBanner;
    if (n.containsSubstring("disconnectreason")) return Prop::kReason;
    return Prop::kNone;
}

}  // namespace

// Points into the object, so the result is to be used only while the caller holds the lock; the
// three callers below take it first.
StringBuffer* SshTransport::stringProp(const char* name) {
    switch (propByName(name)) {
        case Prop::kServerVersion: return &m_serverVersion;
        case Prop::kFingerprint: return &m_hostKeyFingerprint;
        case Prop::kHostname: return &m_hostname;
        case Prop::kForceCipher: return &m_forceCipher;
        case Prop::kClientVersion: return &m_clientVersion;
        case Prop::kAuthBanner: return &m_authBanner;
        case Prop::kReason: return &m_disconnectReason;
        case Prop::kNone: break;
    }
    return nullptr;
}

void SshTransport::setStringPropUtf8(const char* name, const char* value) {
    CritSecExitor lock(this);
    if (StringBuffer* p = stringProp(name)) p->setString(value ? value : "");
}

// out is cleared first, so an unknown name gives false and an empty string rather than old text.
bool SshTransport::getStringPropUtf8(const char* name, StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    StringBuffer* p = stringProp(name);
    return p && out.append(*p);
}

bool SshTransport::stringPropContainsUtf8(const char* name, const char* text) {
    CritSecExitor lock(this);
    StringBuffer* p = stringProp(name);
    if (!p || !text) return false;
    return propByName(name) == Prop::kServerVersion ? p->containsSubstringNoCase(text) : p->containsSubstring(text);
}
