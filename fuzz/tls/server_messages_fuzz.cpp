// The hello and key-exchange messages parsed from a peer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LogBase.h"
#include "tls/TlsServerCertCheck.h"
#include "tls/TlsServerMessages.h"

// The two low bits of the first byte are flags for the parsers and the bits above choose the
// message: 7 sets both flags and, as 7 >> 2 is 1, picks the key exchange. Accessors run only after
// a successful parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) return 0;
    LogNull log;
    const unsigned char* p = data + 1;
    const unsigned n = unsigned(size - 1);
    const bool tls12 = data[0] & 1, other = data[0] & 2;
    switch ((data[0] >> 2) % 5) {
        case 0: {
            TlsServerHelloInfo sh;
            if (sh.parse(p, n, log)) (void)sh.downgradeMarker();
            break;
        }
        case 1: {
            TlsServerKeyExchangeInfo ske;
            ske.parse(p, n, other, tls12, log);
            break;
        }
        case 2: (void)TlsCertCheck::dnsNameMatches(reinterpret_cast<const char*>(p), n, "www.example.com"); break;
        case 3: {
            TlsClientHelloInfo ch;
            if (ch.parse(p, n, log)) (void)ch.maxMinor();
            break;
        }
        default: {
            TlsCertificateRequestInfo cr;
            // The flags go in the opposite order to the key exchange parser's, where other comes
            // before tls12.
            if (cr.parse(p, n, tls12, other, log)) (void)cr.offersScheme(0x0401);
            break;
        }
    }
    return 0;
}
