// Records from a peer: the first byte picks the protection (none, or a suite
// under fixed keys); the engine reads records from the rest until one fails.
// Reading must stay within the bytes, refuse what it cannot open, and never
// hand out bytes that failed authentication.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/LogBase.h"
#include "tls/TlsProtocol.h"

namespace {

// Replays the input as the byte stream of a TLS peer and drops what the engine sends back. The
// entry point sets version and read keys straight on the engine, with no handshake, then pulls
// application data through this transport until a call fails. Handshake messages queued on the way
// are released at the end.
class BytesTransport : public TlsTransport {
public:
    BytesTransport(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool tlsRecvN(unsigned char* out, unsigned n, unsigned, LogBase&) override {
        // m_pos never passes m_n, so the subtraction cannot wrap. A read is all or nothing: with 5
        // bytes left, a request for 6 fails and consumes none.
        if (m_n - m_pos < n) return false;
        memcpy(out, m_p + m_pos, n);
        m_pos += n;
        return true;
    }
    bool tlsSendBytes(const unsigned char*, unsigned, unsigned, LogBase&) override { return true; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

const unsigned char kKey[64] = {7,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
                                44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
// Entry 0 leaves the engine without read keys. The other ids must be known to findById, whose
// result is dereferenced directly.
const uint16_t kSuites[] = {0, 0xC02F, 0xCCA8, 0xC013, 0xC027, 0x000A, 0x0005, 0x1301, 0x1303};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    LogNull log;
    TlsProtocol engine;
    const unsigned pick = data[0] % (sizeof kSuites / sizeof kSuites[0]);
    const bool tls13 = kSuites[pick] >= 0x1300 && kSuites[pick] < 0x1400;
    engine.m_majorVersion = 3;
    // Below TLS 1.3 the top bit of the first byte lowers the minor version: 0x81 is 129, 129 % 9
    // picks 0xC013, and 3 - 1 gives minor version 2.
    engine.m_minorVersion = tls13 ? 4 : 3 - (data[0] >> 7);
    if (kSuites[pick]) {
        const TlsCipherSuite& s = *TlsCipherSuites::findById(kSuites[pick]);
        engine.m_cipherSuite = s;
        if (tls13) {
            DataBuffer key, iv;
            key.append(kKey, unsigned(s.keyLen));
            iv.append(kKey + 40, 12);
            if (!engine.m_currentIncoming->setTls13Keys(s, false, key, iv, log)) __builtin_trap();
        } else if (!engine.m_currentIncoming->setKeys(s, false, kKey + 16, kKey, kKey + 32, log)) {
            __builtin_trap();
        }
    }
    BytesTransport transport(data + 1, size - 1);
    // The bound caps the work per input; running out of bytes normally ends the loop sooner, as
    // tlsRecvN then fails.
    for (int i = 0; i < 64; ++i) {
        DataBuffer app;
        if (!engine.receiveApplicationData(transport, app, 10, log)) break;
        // The size limit is checked only while no close_notify has been received.
        if (app.getSize() > kTlsMaxPlaintext && !engine.m_closeNotifyReceived) __builtin_trap();
    }
    while (TlsHandshakeMessage* m = engine.dqHandshakeMessage(-1, log)) m->decRefCount();
    return 0;
}
