/*
 * Names handshake types, and parses or builds the bodies of Finished and Certificate messages.
 * Parsing starts after the 4-byte handshake header, and a length read from the body is checked
 * against the bytes left before it is used. A failed check is logged and returned as false;
 * sending the alert is left to the caller. TlsCertificates adds to its members without resetting
 * them, so one object serves one parse.
 */
#include "tls/TlsHandshakeMessage.h"

#include "core/LogBase.h"

namespace {

uint32_t get24(const unsigned char* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

}  // namespace

const char* TlsHandshakeMessage::typeName(int type) {
    switch (type) {
        case 0: return "HelloRequest";
        case 1: return "ClientHello";
        case 2: return "ServerHello";
        case 3: return "HelloVerifyRequest";
        case 4: return "NewSessionTicket";
        case 5: return "EndOfEarlyData";
        case 8: return "EncryptedExtensions";
        case 11: return "Certificate";
        case 12: return "ServerKeyExchange";
        case 13: return "CertificateRequest";
        case 14: return "ServerHelloDone";
        case 15: return "CertificateVerify";
        case 16: return "ClientKeyExchange";
        case 20: return "Finished";
        case 21: return "CertificateUrl";
        case 22: return "CertificateStatus";
        case 24: return "KeyUpdate";
        default: return nullptr;
    }
}

bool TlsFinished::parse(const unsigned char* body, unsigned n, LogBase& log) {
    if (n == 0 || n > 64) {
        log.LogError("Finished message data is too long");
        log.LogDataUint32("finishedLen", n);
        return false;
    }
    // Clearing first makes a second parse replace the verify data instead of extending it.
    m_verifyData.secureClear();
    return m_verifyData.append(body, n);
}

bool TlsFinished::buildFinishedMessage(DataBuffer& out) const {
    const unsigned n = m_verifyData.getSize();
    // The top length byte is fixed at 0, so the size must fit 16 bits: 12 bytes of verify data
    // give the header 20, 0, 0, 12.
    unsigned char head[4] = {kHsFinished, 0, (unsigned char)(n >> 8), (unsigned char)n};
    return out.append(head, 4) && out.append(m_verifyData);
}

bool TlsCertificates::parse(const unsigned char* body, unsigned n, bool tls13, LogBase& log) {
    unsigned pos = 0;
    if (tls13) {
        if (n < 1 || 1u + body[0] > n) {
            log.LogError("Certificate request context past the end.");
            return false;
        }
        m_requestContext.append(body + 1, body[0]);
        pos = 1u + body[0];
    }
    // The first test keeps get24 inside the body and the subtraction from wrapping. The list must
    // fill the message exactly: with pos 0 and n 10, only a length of 7 passes.
    if (n - pos < 3 || get24(body + pos) != n - pos - 3) {
        log.LogError("Certificate list length does not match the message.");
        return false;
    }
    pos += 3;
    while (pos < n) {
        if (n - pos < 3) {
            log.LogError("Truncated certificate entry.");
            return false;
        }
        const uint32_t len = get24(body + pos);
        pos += 3;
        if (len == 0 || len > n - pos) {
            log.LogError("Certificate entry length past the end.");
            return false;
        }
        // Tested before m_count is used as an index, so the 64th certificate is stored and a 65th
        // fails the parse.
        if (m_count == kTlsMaxCertificates) {
            log.LogError("Too many certificates in the chain.");
            return false;
        }
        m_der[m_count++].append(body + pos, len);
        pos += len;
        if (tls13) {
            if (n - pos < 2) {
                log.LogError("Truncated certificate entry extensions.");
                return false;
            }
            // Entry extensions are measured only to step over them; their content is not kept.
            const unsigned extLen = (unsigned(body[pos]) << 8) | body[pos + 1];
            if (extLen > n - pos - 2) {
                log.LogError("Certificate entry extensions past the end.");
                return false;
            }
            pos += 2 + extLen;
        }
    }
    return true;
}
