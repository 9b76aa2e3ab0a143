// Handshake bytes from a peer, cut into records at the lengths the input
// names: reassembly must keep within its cap, parse each message at most
// once, and leave the queue holding only whole messages.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "tls/TlsProtocol.h"

namespace {

class NullTransport : public TlsTransport {
public:
    bool tlsRecvN(unsigned char*, unsigned, unsigned, LogBase&) override { return false; }
    bool tlsSendBytes(const unsigned char*, unsigned, unsigned, LogBase&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 300000) return 0;
    LogNull log;
    TlsProtocol engine;
    engine.m_majorVersion = 3;
    engine.m_minorVersion = (data[0] & 1) ? 4 : 3;
    if (data[0] & 2) {
        // After a TLS 1.3 handshake: post-handshake messages such as
        // KeyUpdate move real traffic secrets on.
        if (const TlsCipherSuite* suite = TlsCipherSuites::findById(0x1301)) engine.m_cipherSuite = *suite;
        engine.m_clientTrafficSecret.appendCharN('c', 32);
        engine.m_serverTrafficSecret.appendCharN('s', 32);
        engine.m_handshakeComplete = true;
    }
    const unsigned cut = 1 + data[1] * 97u;  // record size
    NullTransport transport;
    size_t pos = 2;
    while (pos < size) {
        const size_t n = size - pos < cut ? size - pos : cut;
        if (!engine.processHandshakeRecord(data + pos, unsigned(n), transport, log)) break;
        if (engine.m_partialHandshake.getSize() > kTlsMaxHandshakeMessage + 4) __builtin_trap();
        pos += n;
    }
    if (engine.m_handshakeTranscript.getSize() > size) __builtin_trap();
    while (TlsHandshakeMessage* m = engine.dqHandshakeMessage(-1, log)) {
        if (m->m_msgType == kHsCertificate) {
            auto* certs = static_cast<TlsCertificates*>(m);
            for (unsigned i = 0; i < certs->getNumCertificates(); ++i)
                if (certs->getCertificateDer(i)->getSize() == 0) __builtin_trap();
        }
        m->decRefCount();
    }
    return 0;
}
