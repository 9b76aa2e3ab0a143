// The cipher suites this engine knows, in its order of preference, and the
// protocol-range codes of the TLS settings.
#pragma once

#include <cstdint>

class DataBuffer;
class ExtIntArray;
class StringBuffer;
class LogBase;
struct TlsCipherSuite;

// Which rows a ClientHello may offer.
struct TlsSuiteFilter {
    int reqMinor = 3;  // version of the ClientHello; AEAD needs TLS 1.2
    bool allowTls13 = true;
    bool allowDhe = true;
    bool allowEcdhe = true;
    bool allowGcm = true;
    bool allowLegacy = false;  // RC4, DES, 3DES: only when named by the caller

    bool admits(const TlsCipherSuite& s, bool namedByCaller) const;
};

struct TlsCipherSuite {
    enum KeyExchange { kKxNone = 0, kKxRsa = 1, kKxDheRsa = 3, kKxEcdheRsa = 8, kKxEcdheEcdsa = 10, kKxTls13 = 20 };
    enum Mode { kModeCbc = 0, kModeGcm = 6, kModeAead = 7, kModeStream = 99 };

    uint16_t id;
    const char* name;
    int keyExchange;
    int cipher;  // _lvCrypt cipher id
    int mode;
    int macHash;  // hash id of the record MAC, 0 for AEAD
    int prfHash;  // 2 (SHA-384), anything else SHA-256
    int macLen;
    int keyLen;
    int fixedIvLen;
    int recordIvLen;
    int tagLen;
    int verifyLen;
    // Offered or accepted only when the caller names the suite explicitly:
    // RC4, single and triple DES.
    bool legacy;

    bool isAead() const { return mode == kModeGcm || mode == kModeAead; }
    bool isTls13() const { return keyExchange == kKxTls13; }
    // Hash id of the PRF, session hash and Finished: 2 SHA-384 or 7 SHA-256.
    int prfHashId() const { return prfHash == 2 ? 2 : 7; }
};

class TlsCipherSuites {
public:
    // The engine's initial suite: id 0, "NULL", cipher 5 (none).
    static void initCipherSuite(TlsCipherSuite& suite);
    // The row for the two identifier bytes (first byte high), or null.
    static const TlsCipherSuite* findCipherSuite(const unsigned char* id);
    static const TlsCipherSuite* findById(uint16_t id);
    // Row i in preference order (0 based), null past the end.
    static const TlsCipherSuite* row(unsigned i);
    static unsigned count();
    // The RFC 4492 name of NamedCurve 1 to 25; false and empty otherwise.
    static bool curveIdToName(unsigned id, StringBuffer& out);

    // Appends to a ClientHello's cipher list (2-byte ids) the rows of the
    // table, in order, selected by name (upper-cased and trimmed), or by
    // cipher and key length when name is null; rows the filter refuses or
    // already offered are skipped. Returns how many were added.
    static unsigned addClientHelloCiphers(int cipher, int keyLen, const char* name, const TlsSuiteFilter& filter,
                                          ExtIntArray& offered, DataBuffer& cipherList);
    static unsigned addClientHelloCiphersByMode(int mode, const TlsSuiteFilter& filter, ExtIntArray& offered,
                                                DataBuffer& cipherList);
    // The list offered when the caller names no ciphers: every row the
    // filter admits, in order, except that among the TLS 1.3 suites and
    // among the forward-secret AEAD suites of TLS 1.2 the faster cipher on
    // this processor comes first (AES-GCM with AES instructions, else
    // ChaCha20-Poly1305).
    static unsigned defaultCipherList(const TlsSuiteFilter& filter, ExtIntArray& offered, DataBuffer& cipherList);
    // The server's pick: the first row of the cipher and key length that
    // the client's list holds, or null. TLS 1.3 rows are never picked here.
    static const TlsCipherSuite* pickCipherSuite(int cipher, int keyLen, const DataBuffer& clientList,
                                                 bool allowLegacy);
};

// What a protocol-range code of the settings means to the engine. Minor
// versions: 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2, 4 TLS 1.3 (SSL 3.0 is never
// spoken).
struct TlsVersionRange {
    int reqMinor;  // version put into a ClientHello
    int minMinor;
    int maxMinor;
    bool exact;
    bool tls13;  // TLS 1.3 may be negotiated
    const char* text;
};

class TlsProtocolRange {
public:
    // False for a range that cannot be spoken (SSL 3.0 exact); the range is
    // then left unchanged.
    static bool fromCode(int code, TlsVersionRange& range);
    // "SSL 3.0", "TLS 1.0" ... "TLS 1.3" for major 3, else "NONE".
    static const char* versionText(int major, int minor);
};
