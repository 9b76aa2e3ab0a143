// The ClientHello: version, random, session id, suites and extensions, with
// the TLS 1.3 key shares it carries.
#include <cstring>
#include <string>

#include "core/ExtIntArray.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "tls/TlsClientHandshake.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSignatureScheme.h"
#include "tls/TlsWire.h"

// Writes the ClientHello into a local body and hands it to the caller framed as a handshake
// message, so a failure part way leaves the caller's buffer alone. buildClientHello picks the
// version, random and session id for a first hello and reuses them for a second, then calls
// appendCipherSuites and, when TLS 1.3 is offered, genKeyShares. The first hello has to be built
// first on the same object, because it leaves m_offeredSuites, m_offeredTls13 and m_sessionIdSent
// for the second. The private halves of the key shares stay in members until the ServerHello
// arrives and computeSharedSecret13 needs them.
bool TlsClientHandshake::genKeyShares(unsigned group, DataBuffer& ext, LogBase& log) {
    // A second hello replaces the share of the first. Clearing both kinds here means that a server
    // answering with the old group finds no matching private key.
    m_x25519Private.secureClear();
    m_x25519Public.clear();
    m_ecShare.reset();
    m_ecShareGroup = 0;
    TlsExtensionField share(ext, kExtKeyShare);
    TlsField entries(ext, 2);
    tlsPut16(ext, group);
    TlsField entry(ext, 2);
    if (group == kGroupX25519) {
        unsigned char seed[32], pub[32], priv[32];
        if (!LumvekRand::randomBytes(32, seed) || !_lvCurve25519b::genKeyAgreePair(seed, pub, priv, log)) {
            log.LogError("Failed to generate 32 random bytes.");
            lvhash::secureZero(seed, sizeof seed);
            return false;
        }
        m_x25519Private.append(priv, 32);
        m_x25519Public.append(pub, 32);
        lvhash::secureZero(seed, sizeof seed);
        lvhash::secureZero(priv, sizeof priv);
        ext.append(pub, 32);
    } else {
        const char* curve = tlsGroupCurveName(group);
        if (!curve) {
            log.LogError("Unexpected key_share group");
            return false;
        }
        // The key moves to m_ecShare only after its point has been exported, so a failed
        // generation leaves no share and a group of 0.
        std::unique_ptr<_lvEccKey> key(new _lvEccKey);
        _lvPrngR250 prng;
        DataBuffer point;
        if (!key->generateNewKey(StringBuffer(curve), prng, log) || !key->exportEccPoint(point, log)) {
            log.LogError("Failed to generate new ECC key.");
            return false;
        }
        ext.append(point);
        m_ecShare = std::move(key);
        m_ecShareGroup = group;
    }
    // Lengths are closed from the inside out. An x25519 share gives 32 for the key, 36 for the
    // entry list (group, length and key) and 38 for the extension.
    return entry.close() && entries.close() && share.close();
}

bool TlsClientHandshake::appendCipherSuites(bool second, DataBuffer& out, LogBase& log) {
    TlsSuiteFilter filter;
    filter.reqMinor = m_helloMinor;
    filter.allowTls13 = m_offeredTls13;
    filter.allowDhe = m_config.m_allowDhe;
    filter.allowEcdhe = m_config.m_allowEcdhe;
    filter.allowGcm = m_config.m_allowGcm;
    ExtIntArray offered;
    DataBuffer list;
    StringBuffer text;
    text.append(m_config.m_allowedCiphers);
    text.trim2();
    if (second) {
        // After a HelloRetryRequest only TLS 1.3 suites matter.
        filter.allowLegacy = false;
        // Suites are two bytes each. The second hello repeats the TLS 1.3 ones of the first in
        // their old order, so it offers nothing new.
        for (unsigned i = 0; i < m_offeredSuites.getSize(); i += 2) {
            const TlsCipherSuite* s = TlsCipherSuites::findCipherSuite(m_offeredSuites.getData2() + i);
            if (s && s->isTls13()) list.append(m_offeredSuites.getData2() + i, 2);
        }
    } else if (text.getSize() == 0 || text.equalsIgnoreCase("all") || text.equalsIgnoreCase("best-practices")) {
        TlsCipherSuites::defaultCipherList(filter, offered, list);
    } else {
        filter.allowLegacy = true;
        if (log.m_verboseTls) log.LogDataSb("allowedTlsCiphers", text);
        text.toUpperCase();
        size_t start = 0;
        const std::string all(text.getString());
        // The bound is <= so that the last item, which has no comma after it, ends the loop. With
        // "AES256,GCM" (10 characters) start goes 0, 7, 11 and stops. A trailing comma gives one
        // empty item, which matches no keyword and is skipped without a log entry.
        while (start <= all.size()) {
            size_t comma = all.find(',', start);
            if (comma == std::string::npos) comma = all.size();
            StringBuffer item(all.substr(start, comma - start).c_str());
            item.trim2();
            start = comma + 1;
            const char* s = item.getString();
            // Items add suites in the order they are written, so the caller's list is also the
            // preference order. The second number is the key length in bytes: 16 for AES128, 32
            // for AES256, 24 for 3DES. Plain AES adds the 256-bit suites before the 128-bit ones.
            // An unknown keyword is logged and passed over, not treated as an error.
            if (item.beginsWith("TLS_"))
                TlsCipherSuites::addClientHelloCiphers(0, 0, s, filter, offered, list);
            else if (item.equals("AES128") || item.equals("AES128-CBC"))
                TlsCipherSuites::addClientHelloCiphers(2, 16, nullptr, filter, offered, list);
            else if (item.equals("AES256") || item.equals("AES256-CBC"))
                TlsCipherSuites::addClientHelloCiphers(2, 32, nullptr, filter, offered, list);
            else if (item.equals("AES")) {
                TlsCipherSuites::addClientHelloCiphers(2, 32, nullptr, filter, offered, list);
                TlsCipherSuites::addClientHelloCiphers(2, 16, nullptr, filter, offered, list);
            } else if (item.equals("GCM"))
                TlsCipherSuites::addClientHelloCiphersByMode(TlsCipherSuite::kModeGcm, filter, offered, list);
            else if (item.equals("3DES") || item.equals("3DES-CBC"))
                TlsCipherSuites::addClientHelloCiphers(777, 24, nullptr, filter, offered, list);
            else if (item.equals("RC4") || item.equals("ARC4") || item.equals("ARCFOUR"))
                TlsCipherSuites::addClientHelloCiphers(9, 16, nullptr, filter, offered, list);
            else if (item.getSize() && !item.beginsWith("RSA") && !item.equals("SECURE-RENEGOTIATION"))
                log.LogDataSb("unrecognizedAllowedCipher", item);
        }
    }
    // The filter or a list of unknown names can leave nothing. A ClientHello must name at least
    // one suite, so this ends the attempt.
    if (list.getSize() == 0) {
        log.LogError("No cipher suites to offer.");
        return false;
    }
    // Saved before the fallback marker is added below: 0x5600 is a signal and not a suite, so it
    // must not count as one that was offered.
    if (!second) {
        m_offeredSuites.clear();
        m_offeredSuites.append(list);
    }
    // RFC 7507: a retry at a lower version says so.
    if (m_config.m_fallbackScsv && !second && !m_renegotiation) list.appendChar2(0x56, 0x00);
    // The length is in bytes, not suites: three suites give 6.
    tlsPut16(out, list.getSize());
    return out.append(list);
}

bool TlsClientHandshake::buildClientHello(bool second, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildClientHello", log.m_verboseTls);
    // After a HelloRetryRequest the random, session id and legacy version have to stay as they
    // were, so they are chosen for the first hello alone.
    if (!second) {
        // The legacy version stops at 3 (TLS 1.2) even when 4 is requested. TLS 1.3 is announced
        // in supported_versions instead.
        m_helloMinor = m_tls.m_reqMinorVersion > 3 ? 3 : m_tls.m_reqMinorVersion;
        // TLS 1.3 has no renegotiation, so a renegotiating hello does not offer it.
        m_offeredTls13 = !m_renegotiation && m_tls.m_tls13Enabled && m_tls.m_maxMinorVersion >= 4;
        if (!TlsProtocol::createRandom(m_tls.m_clientRandom, log)) return false;
        m_sessionIdSent.clear();
        if (!m_renegotiation && m_config.m_resume && m_config.m_resume->containsValidSessionInfo()) {
            if (log.m_verboseTls) log.LogInfo("Attempting to re-use SSL/TLS session.");
            m_sessionIdSent.append(m_config.m_resume->m_sessionId);
            // RFC 5077 section 3.4: with a ticket the client makes up an id,
            // which the server echoes when it accepts the ticket.
            if (!m_sessionIdSent.getSize() && m_config.m_resume->m_ticket.getSize())
                LumvekRand::randomBytes(32, m_sessionIdSent);
        } else if (m_offeredTls13 && m_config.m_middleboxCompat) {
            // A session id that is not empty makes the TLS 1.3 handshake look like a TLS 1.2
            // resumption to devices on the path.
            LumvekRand::randomBytes(32, m_sessionIdSent);
        }
    } else if (!m_retryGroup) {
        log.LogError("No previous ServerHello when trying to build 2nd TLS 1.3 ClientHello");
        return false;
    }
    m_tls.m_clientHelloMajor = 3;
    m_tls.m_clientHelloMinor = m_helloMinor;

    DataBuffer body;
    body.appendChar2(3, (unsigned char)m_helloMinor);
    body.append(m_tls.m_clientRandom);
    body.appendChar((unsigned char)m_sessionIdSent.getSize());
    body.append(m_sessionIdSent);
    if (!appendCipherSuites(second, body, log)) return false;
    body.appendChar2(1, 0);  // null compression only

    // The groups are needed with TLS 1.3 even when ECDHE suites are turned off, because a key
    // share must belong to a listed group.
    const bool ecc = m_config.m_allowEcdhe || m_offeredTls13;
    TlsField exts(body, 2);
    if (m_offeredTls13) {
        TlsExtensionField versions(body, kExtSupportedVersions);
        TlsField list(body, 1);
        const unsigned top = 4;
        // A second hello lists TLS 1.3 alone. A first one runs downwards from 4 to the configured
        // minimum, and not below TLS 1.0: a minimum of 3 writes 03 04 03 03.
        const unsigned lowest = second ? 4 : unsigned(m_tls.m_minMinorVersion < 1 ? 1 : m_tls.m_minMinorVersion);
        for (unsigned v = top; v >= lowest && v <= top; --v) body.appendChar2(3, (unsigned char)v);
    }
    // signature_algorithms is defined from TLS 1.2 on, so hellos with a lower legacy version leave
    // it out.
    if (m_helloMinor >= 3) {
        // SHA-1 only in a first hello, for TLS 1.2 servers that need it.
        TlsExtensionField sigAlgs(body, kExtSignatureAlgorithms);
        TlsField list(body, 2);
        TlsSignatureSchemes::offeredList(!second, false, body);
    }
    if (m_offeredTls13) {
        // One share is sent although four groups are listed below. A server that wants another
        // group names it in a HelloRetryRequest, and m_retryGroup then decides.
        const unsigned group = second ? m_retryGroup : (m_config.m_keyShareP256 ? kGroupP256 : kGroupX25519);
        if (!genKeyShares(group, body, log)) return false;
        if (second && m_retryCookie.getSize()) {
            // The server's cookie has to come back unchanged in the second hello.
            TlsExtensionField cookie(body, kExtCookie);
            TlsField value(body, 2);
            body.append(m_retryCookie);
        }
    }
    if (ecc) {
        TlsExtensionField groups(body, kExtSupportedGroups);
        TlsField list(body, 2);
        for (unsigned g : {kGroupX25519, kGroupP256, kGroupP384, kGroupP521}) tlsPut16(body, g);
    }
    if (m_config.m_sniHost.getSize()) {
        TlsExtensionField sni(body, kExtServerName);
        TlsField list(body, 2);
        body.appendChar(0);  // host_name
        TlsField name(body, 2);
        body.append(m_config.m_sniHost.getString(), m_config.m_sniHost.getSize());
    }
    if (!second) TlsExtensionField(body, kExtEms).close();
    if (m_helloMinor == 3 && m_config.m_sessionTicket) {
        // Empty asks for a ticket; a saved ticket asks to resume with it.
        TlsExtensionField ticket(body, kExtSessionTicket);
        const unsigned start = body.getSize();
        if (!m_renegotiation && m_config.m_resume) body.append(m_config.m_resume->m_ticket);
        if (log.m_verboseTls && body.getSize() == start) log.LogInfo("Adding zero-length session_ticket...");
    }
    if (!second) {
        // RFC 5746: empty on an initial handshake, the last client verify
        // data on a renegotiation.
        TlsExtensionField reneg(body, kExtRenegotiationInfo);
        TlsField verify(body, 1);
        // The length byte in front is 0 on an initial handshake, and the size of the stored verify
        // data otherwise.
        if (m_renegotiation) body.append(m_tls.m_clientVerifyData);
    }
    if (!second && m_config.m_allowEcdhe) {
        TlsExtensionField formats(body, kExtEcPointFormats);
        body.appendChar2(1, 0);  // uncompressed only
    }
    // RFC 7301 section 3.1: a ProtocolNameList, one length-prefixed name
    // per protocol.
    const std::vector<std::string> alpn = m_config.alpnNames();
    if (!alpn.empty()) {
        DataBuffer list;
        for (const std::string& name : alpn) {
            // The one-byte length cannot overflow because alpnNames drops names above 255 bytes.
            // "h2,http/1.1" becomes 2, "h2", 8, "http/1.1": 12 bytes.
            list.appendChar((unsigned char)name.size());
            list.append(name.data(), unsigned(name.size()));
        }
        // A list too long for its two-byte length is left out, and the hello goes without ALPN.
        if (list.getSize() <= 0xFFFF) {
            TlsExtensionField protocols(body, kExtAlpn);
            tlsPut16(body, list.getSize());
            body.append(list);
        }
    }
    if (m_offeredTls13) {
        TlsExtensionField modes(body, kExtPskKeyExchangeModes);
        body.appendChar2(1, 1);  // psk_dhe_ke
    }
    {
        TlsExtensionField limit(body, kExtRecordSizeLimit);
        // 16385 is the full 16384 bytes of plaintext plus the content type byte that TLS 1.3
        // counts in the limit.
        tlsPut16(body, 0x4001);
    }
    // Pad a short hello to 512 bytes (RFC 7685): some servers mishandle
    // hellos of 256 to 511 bytes.
    const unsigned n = body.getSize();
    if (n <= 504) {
        TlsExtensionField padding(body, kExtPadding);
        // The padding extension and the handshake message each add a 4-byte header. With n = 300
        // there are 204 zeros: 300 + 4 + 204 + 4 = 512. This has to be the last extension, since n
        // is measured just before it.
        body.appendCharN(0, 504 - n);
    }
    // The length of the whole extension block can be filled in only now, after the extensions
    // inside it have ended.
    if (!exts.close()) return false;
    return tlsAppendHandshake(out, kHsClientHello, body);
}
