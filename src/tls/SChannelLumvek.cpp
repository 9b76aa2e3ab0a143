/*
 * Runs a TLS connection as client or server over a lent socket or an SSH tunnel. Settings are read
 * from the connection object and turned into a handshake configuration; the handshake then runs on
 * the engine m_tls over m_endpoint, and its outcome is written back to the settings object and the
 * caller's SocketParams. Reads, writes, renegotiation and closing use the same engine and
 * endpoint, so the endpoint must be given its transport before a handshake starts. The
 * configuration and its key references stay in members because a later renegotiation uses them
 * again. Code that changes or reads the peer's names and certificates after the handshake takes
 * the engine's lock.
 */
#include "core/RcRef.h"
#include "tls/SChannelLumvek.h"

#include "platform/lvInetText.h"
#include "keys/PublicKey.h"
#include "net/NetClock.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/PerformanceMon.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvOutput.h"
#include "pubkey/Asn1.h"
#include "tls/TlsClientHandshake.h"
#include "tls/TlsServerCertCheck.h"
#include "tls/TlsServerHandshake.h"
#include "tls/_clsTls.h"
#include "x509/DistinguishedName.h"
#include "x509/LumvekX509.h"

namespace {

std::unique_ptr<TlsChannel> makeChannel() { return std::unique_ptr<TlsChannel>(new SChannelLumvek); }
std::unique_ptr<TlsSavedSession> makeSession() { return std::unique_ptr<TlsSavedSession>(new TlsSessionInfo); }

// The channel is what connection objects get as soon as the library is
// loaded.
struct AutoRegister {
    // Runs during static initialization, so the factories are in place before main when this
    // object is linked in statically.
    AutoRegister() { SChannelLumvek::registerFactory(); }
} g_autoRegister;

// A peer that never answers close_notify must not hold the caller forever.
constexpr unsigned kConvertFromTlsWaitMs = 30000;
constexpr unsigned kMaxCloseWaitMs = 30000;

// Tries IPv4, then IPv6. The buffer has the 16 bytes an IPv6 address needs, and the parsed bytes
// are thrown away because the caller needs just the yes or no.
bool isIpAddress(const char* host) {
    unsigned char buf[16];
    return lvParseIpAddress(4, host, buf) || lvParseIpAddress(6, host, buf);
}

}  // namespace

void SChannelLumvek::registerFactory() {
    registerTlsChannelFactory(&makeChannel);
    registerTlsSessionFactory(&makeSession);
}

// On return settings points either at tcp itself or at scratch, so scratch must live as long as
// settings is used. An object that is neither kind of settings holder gets scratch with its
// defaults and still answers true; false means a certificate chain could not be set.
bool SChannelLumvek::resolveSettings(_clsTcp& tcp, TlsSettings& scratch, _clsTls*& settings, LogBase& log) {
    settings = dynamic_cast<_clsTls*>(&tcp);
    if (settings) return true;
    settings = &scratch;
    TlsSettingsSource* source = dynamic_cast<TlsSettingsSource*>(&tcp);
    if (!source) return true;
    TlsSettingsValues v;
    source->getTlsSettings(v);
    scratch.m_protocolCode = v.m_protocolCode;
    // Through the setter, so its RSA-size keywords apply.
    scratch.put_SslAllowedCiphers(v.m_allowedCiphers);
    scratch.m_pinSet.copyFromX(v.m_pinSet);
    scratch.m_alpn.copyFromX(v.m_alpn);
    scratch.m_sniHostname.copyFromX(v.m_sniHostname);
    scratch.m_requireCertVerify = v.m_requireCertVerify;
    scratch.m_fallbackScsv = v.m_fallbackScsv;
    // Naming a single acceptable CA is enough to make a client certificate mandatory; an empty
    // list leaves it optional to the point of not being asked for.
    scratch.m_requireClientCert = !v.m_acceptedCaNames.empty();
    for (const StringBuffer& name : v.m_acceptedCaNames) scratch.m_acceptedCaNames.emplace_back(name.getString());
    // A leaf linked to the session that keeps its key comes instead of a key.
    if (!v.m_clientChain.empty() &&
        !(v.m_clientKeyLeaf ? scratch.setClientCertificate(v.m_clientChain, *v.m_clientKeyLeaf, log)
                            : scratch.setClientCertificate(v.m_clientChain, v.m_clientKeyDer, log)))
        return false;
    // An empty chain is no error here. It leaves scratch without a server certificate, which
    // matters just to the server role, where acceptTls refuses it.
    if (!v.m_serverChain.empty() &&
        !(v.m_serverKeyLeaf ? scratch.setServerCertificate(v.m_serverChain, *v.m_serverKeyLeaf, log)
                            : scratch.setServerCertificate(v.m_serverChain, v.m_serverKeyDer, log)))
        return false;
    return true;
}

// When the settings came from a TlsSettingsSource they are a scratch copy that dies with the
// caller, so the version and cipher must also be handed to tcp itself.
void SChannelLumvek::publishNegotiated(_clsTcp& tcp, _clsTls& settings, const TlsProtocol& engine) {
    settings.setNegotiated(engine.getNegotiatedTlsVersionDescrip(), engine.m_cipherSuite.name);
    if (&settings == &tcp) return;
    if (TlsSettingsSource* source = dynamic_cast<TlsSettingsSource*>(&tcp))
        source->setTlsNegotiated(engine.getNegotiatedTlsVersionDescrip(), engine.m_cipherSuite.name);
}

// Gives the caller a settings object of its own, or null when the settings cannot be resolved.
// From a _clsTls the fields copied are those the server role reads, so SNI, ALPN, pins and the
// client certificate are left at their defaults.
std::unique_ptr<_clsTcp> SChannelLumvek::copyServerSettings(_clsTcp& tcp, LogBase& log) {
    std::unique_ptr<TlsSettings> copy(new TlsSettings);
    _clsTls* from = dynamic_cast<_clsTls*>(&tcp);
    // The failed cast means resolveSettings will take its scratch path too, so it fills the new
    // copy directly and resolved ends up pointing at that copy.
    if (!from) {
        _clsTls* resolved = nullptr;
        if (!resolveSettings(tcp, *copy, resolved, log)) return nullptr;
        return std::unique_ptr<_clsTcp>(copy.release());
    }
    copy->m_protocolCode = from->m_protocolCode;
    copy->m_allowedCiphers.copyFromX(from->m_allowedCiphers);
    copy->m_minRsaKeyBits = from->m_minRsaKeyBits;
    copy->m_requireClientCert = from->m_requireClientCert;
    copy->m_acceptedCaNames = from->m_acceptedCaNames;
    tlsCopyDers(from->m_serverCertChain, copy->m_serverCertChain);
    copy->m_serverKey = from->m_serverKey;
    copy->m_serverTokenCert = from->m_serverTokenCert;
    return std::unique_ptr<_clsTcp>(copy.release());
}

// For a caller that has a connection object but no resolved settings: it repeats what
// publishNegotiated does, from the engine's present state.
void SChannelLumvek::reportNegotiated(_clsTcp& tcp) {
    if (_clsTls* settings = dynamic_cast<_clsTls*>(&tcp)) {
        publishNegotiated(tcp, *settings, m_tls);
        return;
    }
    if (TlsSettingsSource* source = dynamic_cast<TlsSettingsSource*>(&tcp))
        source->setTlsNegotiated(m_tls.getNegotiatedTlsVersionDescrip(), m_tls.m_cipherSuite.name);
}

// Serves both roles: on a server the engine's m_serverCertDers holds the client's chain, which
// acceptTls and renegotiate copy there.
void SChannelLumvek::peerCertificates(std::vector<DataBuffer>& out) {
    // A renegotiation on another thread replaces them under the engine lock.
    CritSecExitor lock(&m_tls);
    tlsCopyDers(m_tls.m_serverCertDers, out);
}

// Lets the engine call back into renegotiate(). The pointer is right only while this object stays
// at its address.
SChannelLumvek::SChannelLumvek() { m_tls.m_renegotiator = this; }

// Ends the transport abruptly, with no wait and no close_notify. An orderly end needs closeChannel
// beforehand.
SChannelLumvek::~SChannelLumvek() {
    LogNull log;
    m_endpoint.terminateEndpoint(0, nullptr, log, true);
}

// The key and token certificate go into config as plain pointers, so the caller must hold
// references to them for as long as config is used; clientHandshake does so through m_configKey
// and m_configTokenCert.
void SChannelLumvek::makeClientConfig(const StringBuffer& host, const _clsTls& settings, SocketParams& sp, LogBase& log,
                                      TlsClientConfig& config) const {
    const StringBuffer& opts = log.m_uncommonOptions;
    config.m_host.setString(host);
    config.m_host.trim2();
    XString sni;
    sni.copyFromX(settings.m_sniHostname);
    StringBuffer sniName(sni.getUtf8());
    sniName.trim2();
    // An address is never a server_name (RFC 6066 section 3); "localhost"
    // only when asked for.
    StringBuffer fromHost(config.m_host.getString());
    if (isIpAddress(fromHost.getString()) || fromHost.beginsWith("[") ||
        (fromHost.equalsIgnoreCase("localhost") && !opts.containsSubstringNoCase("TlsAllowSniLocalhost")))
        fromHost.clear();
    if (sniName.getSize()) {
        config.m_sniHost.setString(sniName);
        // The name the caller asked for is the one the certificate must
        // carry.
        config.m_host.setString(sniName);
    } else {
        config.m_sniHost.setString(fromHost);
    }
    // Clears the name that is sent and leaves m_host alone, so the name expected in the
    // certificate does not change.
    if (opts.containsSubstringNoCase("NO_TLS_SNI")) config.m_sniHost.clear();
    config.m_verifyServerCert = settings.m_requireCertVerify;
    config.m_minRsaBits = settings.m_minRsaKeyBits;
    XString text;
    text.copyFromX(settings.m_allowedCiphers);
    config.m_allowedCiphers.setString(text.getUtf8());
    text.copyFromX(settings.m_alpn);
    config.m_alpn.setString(text.getUtf8());
    text.copyFromX(settings.m_pinSet);
    config.m_pinSet.setString(text.getUtf8());
    config.m_fallbackScsv = m_fallbackScsv || settings.m_fallbackScsv;
    config.m_allowDhe = !opts.containsSubstring("TLS_NO_DHE");
    config.m_allowEcdhe = !opts.containsSubstring("TLS_NO_ECDHE");
    config.m_allowGcm = !opts.containsSubstring("TLS_NO_GCM");
    config.m_keyShareP256 = opts.containsSubstring("Tls13KeyShareSecp256r1");
    config.m_middleboxCompat = opts.containsSubstringNoCase("MiddleBoxCompatibilityMode");
    TlsSessionInfo* saved = dynamic_cast<TlsSessionInfo*>(sp.m_tlsSessionInfo);
    // Resumption takes a caller that asks for it, a saved session of this library's own type and
    // no option against it. The session is borrowed for the handshake, not owned by config.
    if (sp.m_reuseTlsSession && saved && !opts.containsSubstringNoCase("TlsNoReuseSession")) config.m_resume = saved;
    tlsCopyDers(settings.m_clientCertChain, config.m_clientChain);
    config.m_clientKey = settings.m_clientKey.get();
    config.m_clientTokenCert = settings.m_clientTokenCert.get();
    config.m_sendLeafOnly = opts.containsSubstring("NoTlsClientCertChain");
    config.m_sessionTicket = opts.containsSubstringNoCase("TlsSessionTicket");
}

// The endpoint must already hold its socket or tunnel. On a failed handshake the transport is
// terminated as well, so the caller cannot go on in plain text on the same connection.
bool SChannelLumvek::clientHandshake(const StringBuffer& host, _clsTcp& tcp, unsigned maxWaitMs, SocketParams& sp,
                                     LogBase& log) {
    TlsSettings scratch;
    _clsTls* resolved = nullptr;
    // Done before anything is cleared, so settings that cannot be resolved leave the engine's
    // present state as it was.
    if (!resolveSettings(tcp, scratch, resolved, log)) return false;
    _clsTls& settings = *resolved;
    m_certVerified = false;
    m_tls.tlsClearAll(true, log);
    // The protocol choice comes before the TLS 1.3 switch below, so that a retry has the last word
    // on whether 1.3 is offered.
    if (!m_tls.setSslProtocol(settings.m_protocolCode, log)) return false;
    // A retry without TLS 1.3 after a failed hello.
    if (m_tls13Off) m_tls.m_tls13Enabled = false;
    // Dropping the server configuration also marks the role: numAcceptedCAs and acceptedCA take a
    // non-null m_serverConfig to mean server.
    m_serverConfig.reset();
    m_clientConfig.reset(new TlsClientConfig);
    TlsClientConfig& config = *m_clientConfig;
    makeClientConfig(host, settings, sp, log, config);
    recordClientParams(config, log);
    // settings may be the local scratch, gone when this method returns, while m_clientConfig keeps
    // plain pointers to the key and token certificate. These two references keep them alive for a
    // renegotiation.
    m_configKey = settings.m_clientKey;
    m_configTokenCert = settings.m_clientTokenCert;
    m_requestedCaNames.clear();
    // Cleared before the attempt, so a failure does not leave the version and cipher of an earlier
    // connection in the settings.
    settings.setNegotiated("", "");
    settings.m_receivedCertRequest = false;

    TlsEndpointCall transport(m_endpoint, sp);
    TlsClientHandshake hs(m_tls, config);
    const bool ok = hs.run(transport, maxWaitMs, log);
    // The saved session is the caller's; a renegotiation never resumes.
    config.m_resume = nullptr;
    // m_clientConfig is used again by renegotiate(), and the fallback signal belongs to this first
    // hello alone.
    config.m_fallbackScsv = false;
    keepCertificateRequest(hs.certificateRequest(), log);
    // Told whatever the outcome: a refused client is the one that asks why.
    if (hs.certificateRequest()) {
        sp.m_certRequested = true;
        settings.m_receivedCertRequest = true;
    }
    if (!ok) {
        // A reason of 0 means the handshake failed without naming a cause; it is reported as
        // kFailBuild so the caller never sees a failure with reason 0.
        sp.m_connectFailReason = hs.m_failReason ? hs.m_failReason : unsigned(kFailBuild);
        log.LogError("Client handshake failed.");
        log.LogDataLong("connectFailReason", long(sp.m_connectFailReason));
        m_endpoint.terminateEndpoint(300, nullptr, log, false);
        return false;
    }
    m_certVerified = hs.m_serverCertVerified;
    // Tests the leaf, which is first in the chain. Without any certificate there is nothing to
    // test and the check is passed over.
    if (!m_tls.m_serverCertDers.empty() &&
        !TlsCertCheck::meetsRequirement(m_tls.m_serverCertDers[0], settings.m_requirementName.getString(),
                                        settings.m_requirementValue.getString(), log)) {
        log.LogError("Server certificate did not have the user-specified requirement.");
        sp.m_connectFailReason = kFailCertRequirement;
        // The handshake is complete by now, so the peer is told with a close_notify instead of
        // just losing the transport.
        closeChannel(true, false, 300, log);
        return false;
    }
    publishNegotiated(tcp, settings, m_tls);
    // The session is kept for the next connect when the caller lends one.
    if (TlsSessionInfo* saved = dynamic_cast<TlsSessionInfo*>(sp.m_tlsSessionInfo)) {
        // A full handshake replaces the caller's saved session. A resumed one keeps it and changes
        // nothing but the ticket, if a new one came.
        if (!hs.m_resumed) {
            m_tls.getSslSessionInfo(*saved);
        } else if (m_tls.m_sessionTicket.getSize()) {
            // A server that resumes from a ticket may issue the next one.
            saved->m_ticket.secureClear();
            // The old ticket was cleared first because append would otherwise join the two into
            // one useless value.
            saved->m_ticket.append(m_tls.m_sessionTicket);
        }
    }
    if (log.m_verboseLogging) log.LogInfo("Secure Channel Established.");
    return true;
}

// The socket decides the role: one marked server side runs the accepting handshake and ignores
// host, any other connects as a client.
bool SChannelLumvek::convertToTls(const StringBuffer& host, _clsTcp& settings, LumvekSocket& socket, unsigned maxWaitMs,
                                  SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "convertToTls", log.m_verboseLogging);
    sp.initFlags();
    if (socket.isServerSide()) {
        TlsSettings scratch;
        _clsTls* tls = nullptr;
        if (!resolveSettings(settings, scratch, tls, log)) return false;
        TlsServerConfig config;
        tlsCopyDers(tls->m_serverCertChain, config.m_chain);
        // Borrowed pointers again: tls outlives the acceptTls call below, which takes its own
        // references for later use.
        config.m_key = tls->m_serverKey.get();
        config.m_tokenCert = tls->m_serverTokenCert.get();
        // Asking and insisting go together on this path, so a client certificate is either
        // mandatory or not requested.
        config.m_requestClientCert = config.m_requireClientCert = tls->m_requireClientCert;
        for (const StringBuffer& name : tls->m_acceptedCaNames) {
            DataBuffer der;
            // One name that cannot be encoded fails the whole call, before the handshake has sent
            // anything.
            if (!DistinguishedName::stringToDer(name.getString(), der, log)) {
                log.LogError("Invalid acceptable client CA name.");
                log.LogDataSb("dn", name);
                return false;
            }
            // The two lists run in parallel: the DER form for the handshake, the text for
            // acceptedCA().
            config.m_acceptedCaDers.push_back(der);
            config.m_acceptedCaNames.push_back(name);
        }
        config.m_minRsaBits = tls->m_minRsaKeyBits;
        XString ciphers;
        ciphers.copyFromX(tls->m_allowedCiphers);
        config.m_allowedCiphers.setString(ciphers.getUtf8());
        return acceptTls(socket, config, settings, *tls, maxWaitMs, sp, log);
    }
    m_endpoint.lendSocket(&socket);
    return clientHandshake(host, settings, maxWaitMs, sp, log);
}

bool SChannelLumvek::establishChannelThroughSsh(const StringBuffer& host, _clsTcp& settings, Socket2* tunnel,
                                                unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "establishChannelThroughSsh");
    sp.initFlags();
    if (!tunnel) {
        log.LogError("No SSH channel to run TLS through.");
        return false;
    }
    // Must come before setSshTunnel, or it would shut down the new tunnel instead of the old
    // connection. No close_notify is sent to the old peer.
    closeChannel(false, false, 0, log);
    m_endpoint.setSshTunnel(tunnel);
    if (!clientHandshake(host, settings, maxWaitMs, sp, log)) return false;
    log.LogInfo("Secure Channel through SSH Established.");
    return true;
}

bool SChannelLumvek::acceptTls(LumvekSocket& accepted, const TlsServerConfig& config, _clsTcp& tcp, _clsTls& settings,
                               unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "scAcceptConnection");
    sp.initFlags();
    // A chain needs either a private key or a token certificate to sign with. Checked before the
    // socket is lent, so a refusal leaves the endpoint untouched.
    if (config.m_chain.empty() || (!config.m_key && !config.m_tokenCert)) {
        log.LogError("No server certificate has been specified.");
        sp.m_connectFailReason = kSvrFailNoCertificate;
        return false;
    }
    m_endpoint.lendSocket(&accepted);
    m_tls.tlsClearAll(true, log);
    if (!m_tls.setSslProtocol(settings.m_protocolCode, log)) return false;
    m_clientConfig.reset();
    // A copy, because the caller's config may be a local variable, as in convertToTls, and
    // renegotiate() needs it long after this call.
    m_serverConfig.reset(new TlsServerConfig(config));
    m_configKey = settings.m_serverKey;
    m_configTokenCert = settings.m_serverTokenCert;
    TlsEndpointCall transport(m_endpoint, sp);
    TlsServerHandshake hs(m_tls, *m_serverConfig);
    const bool ok = hs.run(transport, maxWaitMs, log);
    if (!ok) {
        sp.m_connectFailReason = hs.m_failReason;
        log.LogError("Server handshake failed.");
        m_endpoint.terminateEndpoint(300, nullptr, log, false);
        return false;
    }
    tlsCopyDers(hs.m_clientCertDers, m_tls.m_serverCertDers);
    publishNegotiated(tcp, settings, m_tls);
    return true;
}

// sent is all or nothing: n on success, 0 on failure. After a failure some of the data may still
// have gone out, so 0 does not make it right to send the same bytes again.
bool SChannelLumvek::sendBytes(const unsigned char* data, unsigned n, unsigned waitMs, unsigned& sent, LogBase& log,
                               SocketParams& sp) {
    sent = 0;
    TlsEndpointCall transport(m_endpoint, sp);
    const bool ok = m_tls.sendApplicationData(data, n, transport, waitMs, log);
    if (ok) sent = n;
    return ok;
}

// A renegotiation can happen inside a read, so it is detected by comparing the engine's count
// before and after. Both flags are set even when the read fails, and out may hold data then too.
bool SChannelLumvek::receiveBytes(DataBuffer& out, unsigned waitMs, SocketParams& sp, LogBase& log) {
    TlsEndpointCall transport(m_endpoint, sp);
    const unsigned renegotiations = m_tls.m_renegotiationCount;
    const bool ok = m_tls.receiveApplicationData(transport, out, waitMs, log);
    if (m_tls.m_renegotiationCount != renegotiations) sp.m_tlsRenegotiated = true;
    if (m_tls.m_closeNotifyReceived) sp.m_tlsCloseNotify = true;
    return ok;
}

// There is no return value: the caller learns the outcome from writeFailed and the flags in sp.
// total is added to, not reset, so it can run over several calls. A maxBytes of 0 means no limit;
// otherwise it is tested after a whole piece is written, so with 20000 and pieces of 16384 the
// loop stops at 32768.
void SChannelLumvek::receiveToOutput(_lvOutput& sink, uint64_t maxBytes, unsigned waitMs, PerformanceMon* meter,
                                     bool& writeFailed, unsigned& rate, uint64_t& total, SocketParams& sp,
                                     LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("s2_ReadMax2Output...");
    writeFailed = false;
    rate = 0;
    ProgressMonitor* pm = sp.m_progressMonitor;
    const bool metered = meter && pm;
    if (metered) meter->beginPerformanceChunk(log);
    const uint64_t start = lvMonotonicMs();
    uint64_t thisCall = 0;
    // One buffer for the whole transfer: the engine swaps each opened record
    // into it, so nothing is allocated per record.
    DataBuffer piece;
    for (;;) {
        piece.clear();
        const bool ok = receiveBytes(piece, waitMs, sp, log);
        // Data is written before ok is looked at, so bytes that arrive with a failing read are not
        // lost.
        if (const unsigned n = piece.getSize()) {
            total += n;
            if (metered) meter->updatePerformance32(n, pm, log);
            if (!sink.writeUBytes(piece.getData2(), n, sp, log)) {
                log.LogError("Failed to write to SSL/TLS output.");
                writeFailed = true;
                break;
            }
            thisCall += n;
            const uint64_t elapsed = lvMonotonicMs() - start;
            // Bytes per second over this call: 500000 bytes in 250 ms give 2000000. While no full
            // millisecond has passed the rate stays as it was, which avoids dividing by zero.
            if (elapsed > 0) rate = (unsigned)(thisCall * 1000 / elapsed);
            if (maxBytes && thisCall >= maxBytes) break;
        }
        // Tested before ok, so an orderly end by the peer is not marked as a fatal error.
        if (m_tls.m_closeNotifyReceived) break;
        if (!ok) {
            // A closed connection or the idle wait end the stream as they do
            // on a plain socket; anything else is a failure of TLS itself.
            if (!sp.m_connClosed && !sp.m_timedOut && !sp.m_aborted)
                sp.m_fatalError = true;
            else if (sp.m_connClosed)
                log.LogInfo("The peer closed the connection without a TLS close_notify.");
            break;
        }
        if (sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            log.LogError("SSL/TLS read aborted by application callback.");
            break;
        }
    }
    if (metered) meter->endPerformanceChunk(pm, log);
}

// Runs on the transport it is given, with the configuration kept from the first handshake, and
// fails if there is none for the engine's role. It leaves m_renegotiating and the count alone;
// tlsRenegotiate handles both for its own calls.
bool SChannelLumvek::renegotiate(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "tlsRenegotiate");
    if (m_tls.m_isServer) {
        if (!m_serverConfig) return false;
        TlsServerHandshake hs(m_tls, *m_serverConfig, true);
        if (!hs.run(transport, timeoutMs, log)) {
            log.LogError("Server renegotiation failed.");
            return false;
        }
        // A client that sends no certificate this time keeps the chain recorded earlier.
        if (!hs.m_clientCertDers.empty()) tlsCopyDers(hs.m_clientCertDers, m_tls.m_serverCertDers);
        return true;
    }
    if (!m_clientConfig) return false;
    TlsClientHandshake hs(m_tls, *m_clientConfig, true);
    const bool ok = hs.run(transport, timeoutMs, log);
    // Recorded before the outcome is tested, so the CA names the server asked for are available
    // after a failure too.
    keepCertificateRequest(hs.certificateRequest(), log);
    if (!ok) {
        log.LogError("Client renegotiation failed.");
        return false;
    }
    return true;
}

// Holds the engine's lock for the whole handshake, so other threads asking for certificates or CA
// names wait. keepCertificateRequest takes the same lock again on this thread, so the lock has to
// be re-entrant.
bool SChannelLumvek::tlsRenegotiate(unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "scRenegotiate");
    CritSecExitor lock(&m_tls);
    if (!m_tls.canRenegotiate(log)) return false;
    TlsEndpointCall transport(m_endpoint, sp);
    m_tls.m_renegotiating = true;
    const bool ok = renegotiate(transport, maxWaitMs, log);
    // Reset before the result is tested, so a failure does not leave the engine marked as
    // renegotiating.
    m_tls.m_renegotiating = false;
    if (!ok) return false;
    ++m_tls.m_renegotiationCount;
    sp.m_tlsRenegotiated = true;
    return true;
}

namespace {

std::string indexed(const char* name, size_t i) { return std::string(name) + "[" + std::to_string(i) + "]"; }

// Null for a type not listed; the caller then writes the number itself.
const char* certTypeName(unsigned t) {
    switch (t) {
        case 1: return "RSA Sign";
        case 2: return "DSS Sign";
        case 3: return "RSA Fixed DH";
        case 4: return "DSS Fixed DH";
        case 64: return "ECDSA Sign";
        default: return nullptr;
    }
}

// "rsa,sha256" for the TLS 1.2 pair (hash byte first on the wire).
std::string sigAndHashName(unsigned hash, unsigned sig) {
    // The wire value is the index. Values beyond the tables are written as numbers, so hash 8 with
    // signature 4 gives "4,8".
    static const char* const kSigs[] = {"anonymous", "rsa", "dsa", "ecdsa"};
    static const char* const kHashes[] = {"none", "md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
    return (sig < 4 ? std::string(kSigs[sig]) : std::to_string(sig)) + "," +
           (hash < 7 ? std::string(kHashes[hash]) : std::to_string(hash));
}

}  // namespace

// The list is emptied first, so a null request, meaning the server did not ask, leaves no names
// from an earlier handshake.
void SChannelLumvek::keepCertificateRequest(const TlsCertificateRequestInfo* request, LogBase& log) {
    CritSecExitor lock(&m_tls);
    m_requestedCaNames.clear();
    if (!request) return;
    StringBuffer prefix(m_tls.m_jsonPrefix.getString());
    prefix.append(".certificateRequest");
    for (unsigned i = 0; i < request->m_certTypes.getSize(); ++i) {
        const unsigned t = request->m_certTypes.byteAt(i);
        const char* name = certTypeName(t);
        log.updateLastJsonData(prefix, indexed("allowedCertTypes", i).c_str(), name ? name : std::to_string(t).c_str());
    }
    // TLS 1.3 names its schemes in an extension, not as these pairs.
    if (m_tls.m_minorVersion == 3) {
        // Minor version 3 is TLS 1.2. Each pair takes two bytes, so the pair at bytes 4 and 5
        // becomes entry 2, and an odd last byte is ignored.
        const DataBuffer& pairs = request->m_sigAlgs;
        for (unsigned i = 0; i + 1 < pairs.getSize(); i += 2)
            log.updateLastJsonData(prefix, indexed("serverSupportedSigAlgs", i / 2).c_str(),
                                   sigAndHashName(pairs.byteAt(i), pairs.byteAt(i + 1)).c_str());
    }
    for (const DataBuffer& der : request->m_caNames) {
        uint32_t used = 0;
        Asn1Owner name(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
        std::string text;
        // Bytes left over after the name count as a parse failure. A bad name is skipped and does
        // not fail the handshake.
        if (!name || used != der.getSize() || !DistinguishedName::nameToText(name.get(), true, false, 0, text, log)) {
            log.LogError("The server named a CA whose name does not parse.");
            continue;
        }
        // The index is the list's size before the name is added, so logged numbers match
        // acceptedCA() and skipped names leave no gap: if the second of three is bad, the third
        // becomes 1.
        log.updateLastJsonData(prefix, indexed("acceptableCertAuthDNs", m_requestedCaNames.size()).c_str(),
                               text.c_str());
        m_requestedCaNames.emplace_back(text.c_str());
    }
}

// Purely informative: a certificate that does not load is passed over and the handshake goes on.
// Here the index is the position in the chain, so a skipped one does leave a gap.
void SChannelLumvek::recordClientParams(const TlsClientConfig& config, LogBase& log) {
    StringBuffer prefix(m_tls.m_jsonPrefix.getString());
    prefix.append(".params");
    if (config.m_sniHost.getSize()) log.updateLastJsonData(prefix, "sniHostname", config.m_sniHost.getString());
    LogNull quiet;
    for (size_t i = 0; i < config.m_clientChain.size(); ++i) {
        RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
        if (!cert) return;
        XString cn, serial;
        if (cert->loadX509Der(config.m_clientChain[i], quiet)) {
            cert->get_SubjectCN(cn, quiet);
            cert->get_SerialNumber(serial, quiet);
            const std::string at = indexed("clientCertChain", i);
            log.updateLastJsonData(prefix, (at + ".subject").c_str(), cn.getUtf8());
            log.updateLastJsonData(prefix, (at + ".serial").c_str(), serial.getUtf8());
        }
    }
}

// For a server these are the names it was configured to accept, for a client those of the last
// certificate request.
int SChannelLumvek::numAcceptedCAs() {
    CritSecExitor lock(&m_tls);
    if (m_serverConfig) return int(m_serverConfig->m_acceptedCaNames.size());
    return int(m_requestedCaNames.size());
}

bool SChannelLumvek::acceptedCA(int index, StringBuffer& out) {
    CritSecExitor lock(&m_tls);
    out.clear();
    const std::vector<StringBuffer>& names = m_serverConfig ? m_serverConfig->m_acceptedCaNames : m_requestedCaNames;
    // The list can change between a call to numAcceptedCAs and this one, so the range is tested
    // under the lock. out is already empty when the index is refused.
    if (index < 0 || size_t(index) >= names.size()) return false;
    return out.append(names[size_t(index)]);
}

bool SChannelLumvek::isConnected(LogBase& log) {
    return m_tls.m_handshakeComplete && !m_tls.m_closeNotifyReceived && m_endpoint.tlsIsConnected(log);
}

// Ends TLS and hands the same socket back for plain use. A failure in the close_notify exchange
// returns with the engine and endpoint not reset.
bool SChannelLumvek::convertFromTls(DataBuffer& leftover, unsigned maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "scConvertFromTls");
    if (m_endpoint.isInsideSshTunnel()) {
        log.LogError("TLS inside an SSH tunnel cannot give way to the plain channel.");
        return false;
    }
    if (!m_tls.m_handshakeComplete || m_endpoint.isInvalidSocket()) {
        log.LogError("No TLS connection to end.");
        return false;
    }
    const unsigned waitMs = maxWaitMs ? maxWaitMs : kConvertFromTlsWaitMs;
    TlsEndpointCall transport(m_endpoint, sp);
    // Each step is given the full waitMs, so a maxWaitMs of 0 allows 30000 ms for sending and
    // another 30000 for reading.
    if (!m_tls.sendCloseNotify(transport, waitMs, log) || !m_tls.readCloseNotify(transport, waitMs, log)) return false;
    // Application data read but not yet collected goes to the caller; it must be taken before
    // tlsClearAll resets the engine.
    leftover.append(m_tls.m_pendingAppData);
    m_tls.tlsClearAll(true, log);
    // The connection stays on the socket; only the channel lets go of it.
    m_endpoint.initializeEndpoint();
    return true;
}

// Answers whether the peer can be taken to have received everything. Its close_notify or a closed
// connection counts as yes; on a timeout the socket is asked whether all sent data was
// acknowledged; any other failure is a no.
bool SChannelLumvek::drainUntilPeerCloses(unsigned waitMs, LogBase& log) {
    LogNull quiet(log);
    const bool detailed = log.m_verboseLogging || log.m_verboseTls;
    LogBase& readLog = detailed ? log : quiet;
    LogContextExitor ctx(readLog, "readTlsCloseNotify", detailed);
    if (detailed) log.LogInfo("reading TLS close notify...");
    SocketParams sp(nullptr);
    TlsEndpointCall transport(m_endpoint, sp);
    const uint64_t start = lvMonotonicMs();
    DataBuffer discarded;
    uint64_t discardedBytes = 0;
    while (!m_tls.m_closeNotifyReceived) {
        // The limit covers the whole loop, so a peer that keeps sending cannot extend it: with
        // waitMs 30000 and 12000 gone, the next read gets 18000. Testing elapsed first keeps the
        // subtraction from going below zero.
        const uint64_t elapsed = lvMonotonicMs() - start;
        if (elapsed >= waitMs) {
            sp.m_timedOut = true;
            break;
        }
        // Clears the flags of the round before, so after the loop they describe the last read
        // alone.
        sp.initFlags();
        discarded.clear();
        const bool ok = m_tls.receiveApplicationData(transport, discarded, unsigned(waitMs - elapsed), readLog);
        discardedBytes += discarded.getSize();
        if (!ok) break;
    }
    if (discardedBytes) log.LogDataInt64("discardedAfterClose", int64_t(discardedBytes));
    if (m_tls.m_closeNotifyReceived) return true;
    if (sp.m_connClosed) {
        if (log.m_verboseLogging)
            log.LogInfo("Did not receive SSL/TLS close notify (this is common and not an error).");
        return true;
    }
    if (sp.m_timedOut) {
        LumvekSocket* socket = m_endpoint.heldSocket();
        return socket && socket->allSentAcknowledged(log);
    }
    log.LogError("The connection failed before the peer closed it; the peer may not have received everything sent.");
    return false;
}

// Returns false when delivery is in doubt, yet the endpoint is terminated and the engine cleared
// either way. A channel that has no valid socket answers true at once.
bool SChannelLumvek::closeChannel(bool sendCloseNotify, bool abortive, unsigned maxWaitMs, LogBase& log) {
    LogContextExitor ctx(log, "shutdownChannel", log.m_verboseLogging);
    if (m_endpoint.isInvalidSocket()) return true;
    bool delivered = true;
    // Without a completed handshake there is no session to close in an orderly way. In the wait
    // below, 0 or anything above 30000 becomes 30000.
    if (sendCloseNotify && !abortive && m_tls.m_handshakeComplete) {
        // A TLS 1.3 server's tickets, or data the caller never read, left
        // unread in the receive buffer make the close a reset that loses
        // what the peer has not read yet: the peer's close is awaited, and
        // what comes meanwhile is read and dropped.
        const unsigned waitMs = (maxWaitMs >= 1 && maxWaitMs <= kMaxCloseWaitMs) ? maxWaitMs : kMaxCloseWaitMs;
        SocketParams sp(nullptr);
        TlsEndpointCall transport(m_endpoint, sp);
        if (log.m_verboseLogging) log.LogInfo("sending close notify...");
        if (!m_tls.sendCloseNotify(transport, waitMs, log)) {
            log.LogError("Failed to send SSL/TLS close notify.");
            delivered = false;
        } else {
            // Follows the close_notify, since nothing can be sent after it. Just the sending side
            // is closed; the receiving side is still needed for the drain.
            m_endpoint.sendFinOnly(log);
            delivered = drainUntilPeerCloses(waitMs, log);
        }
    }
    // Takes the caller's own maxWaitMs, not the adjusted one, and ends abruptly when no
    // close_notify was wanted.
    m_endpoint.terminateEndpoint(maxWaitMs, nullptr, log, abortive || !sendCloseNotify);
    m_tls.tlsClearAll(true, log);
    return delivered;
}
