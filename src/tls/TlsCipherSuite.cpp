/*
 * Holds the constant table of cipher suites and answers questions about it: lookup by id, building
 * the suite list of a client hello, and picking a suite from a client's list. Row order is
 * preference order for nearly every scan, so moving a row changes what gets offered or picked. The
 * list builders pass rows through TlsSuiteFilter::admits and then offer, which writes to two
 * containers owned by the caller; passing the same pair through several calls builds one list
 * without duplicates. The end of the code maps protocol setting codes to version ranges and
 * version numbers to text. Returned rows and texts are static, so callers never free them.
 */
#include "tls/TlsCipherSuite.h"

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"

namespace {

// These values are compared with the cipher argument of addClientHelloCiphers and pickCipherSuite,
// so renumbering one changes which rows a caller's number selects.
constexpr int AES = 2, CHACHA = 12, DES = 7, TDES = 777, RC4 = 9;
// Hash numbers are a separate space from the cipher numbers: 7 is DES above and SHA256 here, so
// the two must not be mixed in a row.
constexpr int SHA1 = 1, SHA256 = 7, SHA384 = 2, MD5 = 5;
using S = TlsCipherSuite;

// Preference order: TLS 1.3, then every AEAD suite of TLS 1.2 (forward
// secret first), then CBC with HMAC, then the legacy ciphers that are only
// used when a caller names them.
const TlsCipherSuite kSuites[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256", S::kKxTls13, AES, S::kModeGcm, 0, SHA256, 0, 16, 4, 8, 16, 12, false},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256", S::kKxTls13, CHACHA, S::kModeAead, 0, SHA256, 0, 32, 12, 0, 16, 12, false},
    {0x1302, "TLS_AES_256_GCM_SHA384", S::kKxTls13, AES, S::kModeGcm, 0, SHA384, 0, 32, 4, 8, 16, 12, false},
    {0xC02B, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", S::kKxEcdheEcdsa, AES, S::kModeGcm, 0, SHA256, 0, 16, 4, 8, 16,
     12, false},
    {0xCCA8, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", S::kKxEcdheRsa, CHACHA, S::kModeAead, 0, SHA256, 0, 32, 12,
     0, 16, 12, false},
    {0xCCA9, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", S::kKxEcdheEcdsa, CHACHA, S::kModeAead, 0, SHA256, 0, 32,
     12, 0, 16, 12, false},
    {0xCCAA, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", S::kKxDheRsa, CHACHA, S::kModeAead, 0, SHA256, 0, 32, 12, 0,
     16, 12, false},
    {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", S::kKxEcdheRsa, AES, S::kModeGcm, 0, SHA256, 0, 16, 4, 8, 16, 12,
     false},
    {0x009E, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", S::kKxDheRsa, AES, S::kModeGcm, 0, SHA256, 0, 16, 4, 8, 16, 12,
     false},
    {0xC030, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", S::kKxEcdheRsa, AES, S::kModeGcm, 0, SHA384, 0, 32, 4, 8, 16, 12,
     false},
    {0x009F, "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", S::kKxDheRsa, AES, S::kModeGcm, 0, SHA384, 0, 32, 4, 8, 16, 12,
     false},
    {0xC02C, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", S::kKxEcdheEcdsa, AES, S::kModeGcm, 0, SHA384, 0, 32, 4, 8, 16,
     12, false},
    {0x009C, "TLS_RSA_WITH_AES_128_GCM_SHA256", S::kKxRsa, AES, S::kModeGcm, 0, SHA256, 0, 16, 4, 8, 16, 12, false},
    {0x009D, "TLS_RSA_WITH_AES_256_GCM_SHA384", S::kKxRsa, AES, S::kModeGcm, 0, SHA384, 0, 32, 4, 8, 16, 12, false},
    {0xC013, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", S::kKxEcdheRsa, AES, S::kModeCbc, SHA1, SHA256, 20, 16, 16, 16, 0,
     12, false},
    {0x0033, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", S::kKxDheRsa, AES, S::kModeCbc, SHA1, SHA256, 20, 16, 16, 16, 0, 12,
     false},
    {0x002F, "TLS_RSA_WITH_AES_128_CBC_SHA", S::kKxRsa, AES, S::kModeCbc, SHA1, SHA256, 20, 16, 16, 16, 0, 12, false},
    {0xC014, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", S::kKxEcdheRsa, AES, S::kModeCbc, SHA1, SHA256, 20, 32, 16, 16, 0,
     12, false},
    {0x0039, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA", S::kKxDheRsa, AES, S::kModeCbc, SHA1, SHA256, 20, 32, 16, 16, 0, 12,
     false},
    {0x0035, "TLS_RSA_WITH_AES_256_CBC_SHA", S::kKxRsa, AES, S::kModeCbc, SHA1, SHA256, 20, 32, 16, 16, 0, 12, false},
    {0xC027, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", S::kKxEcdheRsa, AES, S::kModeCbc, SHA256, SHA256, 32, 16, 16, 16,
     0, 12, false},
    {0x0067, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", S::kKxDheRsa, AES, S::kModeCbc, SHA256, SHA256, 32, 16, 16, 16, 0,
     12, false},
    {0x003C, "TLS_RSA_WITH_AES_128_CBC_SHA256", S::kKxRsa, AES, S::kModeCbc, SHA256, SHA256, 32, 16, 16, 16, 0, 12,
     false},
    {0x006B, "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", S::kKxDheRsa, AES, S::kModeCbc, SHA256, SHA256, 32, 32, 16, 16, 0,
     12, false},
    {0x003D, "TLS_RSA_WITH_AES_256_CBC_SHA256", S::kKxRsa, AES, S::kModeCbc, SHA256, SHA256, 32, 32, 16, 16, 0, 12,
     false},
    {0xC028, "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", S::kKxEcdheRsa, AES, S::kModeCbc, SHA384, SHA384, 48, 32, 16, 16,
     0, 12, false},
    {0xC009, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", S::kKxEcdheEcdsa, AES, S::kModeCbc, SHA1, SHA256, 20, 16, 16, 16,
     0, 12, false},
    {0xC023, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", S::kKxEcdheEcdsa, AES, S::kModeCbc, SHA256, SHA256, 32, 16, 16,
     16, 0, 12, false},
    {0xC00A, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", S::kKxEcdheEcdsa, AES, S::kModeCbc, SHA1, SHA256, 20, 32, 16, 16,
     0, 12, false},
    {0xC024, "TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", S::kKxEcdheEcdsa, AES, S::kModeCbc, SHA384, SHA384, 48, 32, 16,
     16, 0, 12, false},
    {0xC012, "TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", S::kKxEcdheRsa, TDES, S::kModeCbc, SHA1, SHA256, 20, 24, 8, 8, 0,
     12, true},
    {0x0016, "TLS_DHE_RSA_WITH_3DES_EDE_CBC_SHA", S::kKxDheRsa, TDES, S::kModeCbc, SHA1, SHA256, 20, 24, 8, 8, 0, 12,
     true},
    {0x000A, "TLS_RSA_WITH_3DES_EDE_CBC_SHA", S::kKxRsa, TDES, S::kModeCbc, SHA1, SHA256, 20, 24, 8, 8, 0, 12, true},
    {0xC011, "TLS_ECDHE_RSA_WITH_RC4_128_SHA", S::kKxEcdheRsa, RC4, S::kModeStream, SHA1, SHA256, 20, 16, 0, 0, 0, 12,
     true},
    {0x0005, "TLS_RSA_WITH_RC4_128_SHA", S::kKxRsa, RC4, S::kModeStream, SHA1, SHA256, 20, 16, 0, 0, 0, 12, true},
    {0x0004, "TLS_RSA_WITH_RC4_128_MD5", S::kKxRsa, RC4, S::kModeStream, MD5, SHA256, 16, 16, 0, 0, 0, 12, true},
    {0x0015, "TLS_DHE_RSA_WITH_DES_CBC_SHA", S::kKxDheRsa, DES, S::kModeCbc, SHA1, SHA256, 20, 8, 8, 8, 0, 12, true},
    {0x0009, "TLS_RSA_WITH_DES_CBC_SHA", S::kKxRsa, DES, S::kModeCbc, SHA1, SHA256, 20, 8, 8, 8, 0, 12, true},
};
// Derived from the table, so adding a row needs no second edit.
constexpr unsigned kSuiteCount = sizeof kSuites / sizeof kSuites[0];

// The index is the curve id on the wire, so entries can't be reordered or dropped. Slot 0 is null
// because ids start at 1.
const char* const kCurveNames[26] = {
    nullptr,     "sect163k1", "sect163r1", "sect163r2", "sect193r1", "sect193r2", "sect233k1", "sect233r1", "sect239k1",
    "sect283k1", "sect283r1", "sect409k1", "sect409r1", "sect571k1", "sect571r1", "secp160k1", "secp160r1", "secp160r2",
    "secp192k1", "secp192r1", "secp224k1", "secp224r1", "secp256k1", "secp256r1", "secp384r1", "secp521r1"};

}  // namespace

// Puts the suite into a "no cipher" state with id 0 and legacy off. No table row has id 0, so this
// state can't be confused with a real suite.
void TlsCipherSuites::initCipherSuite(TlsCipherSuite& suite) {
    suite = TlsCipherSuite{0, "NULL", 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, false};
}

// The pointer refers to the static table and stays valid for the life of the program.
const TlsCipherSuite* TlsCipherSuites::findById(uint16_t id) {
    for (const TlsCipherSuite& s : kSuites)
        if (s.id == id) return &s;
    // Ids outside the table end here, including signalling values such as 0x00FF, which name no
    // cipher.
    return nullptr;
}

const TlsCipherSuite* TlsCipherSuites::findCipherSuite(const unsigned char* id) {
    if (!id) return nullptr;
    // The id is read high byte first, as TLS sends it: C0 2F becomes 0xC02F. The caller must
    // supply two readable bytes.
    return findById(uint16_t((id[0] << 8) | id[1]));
}

// Lets callers walk the table by index together with count(); an index at or past the end gives
// null.
const TlsCipherSuite* TlsCipherSuites::row(unsigned i) { return i < kSuiteCount ? &kSuites[i] : nullptr; }

unsigned TlsCipherSuites::count() { return kSuiteCount; }

bool TlsCipherSuites::curveIdToName(unsigned id, StringBuffer& out) {
    // Cleared before the range check, so a failed lookup leaves no earlier name behind.
    out.clear();
    // This bound keeps the index inside the 26 entries and off the null slot. For example, 23
    // gives secp256r1, while 29 returns false.
    if (id < 1 || id > 25) return false;
    return out.append(kCurveNames[id]);
}

// Decides whether a row may be offered. Each test can only reject, so a row must pass them all.
bool TlsSuiteFilter::admits(const TlsCipherSuite& s, bool namedByCaller) const {
    // AEAD records and TLS 1.3 exist from TLS 1.2 on (RFC 5246, RFC 8446).
    if ((s.isAead() || s.isTls13()) && reqMinor <= 2) return false;
    // TLS 1.3 has its own switch because its hello can carry the same minor number, 3, as a TLS
    // 1.2 one, so the version test above can't tell them apart.
    if (s.isTls13() && !allowTls13) return false;
    // TLS 1.3 rows carry their own key exchange value, so neither this switch nor the ECDHE one
    // affects them.
    if (s.keyExchange == TlsCipherSuite::kKxDheRsa && !allowDhe) return false;
    if ((s.keyExchange == TlsCipherSuite::kKxEcdheRsa || s.keyExchange == TlsCipherSuite::kKxEcdheEcdsa) && !allowEcdhe)
        return false;
    // Covers GCM rows of TLS 1.3 too; ChaCha20 rows have a different mode and stay.
    if (s.mode == TlsCipherSuite::kModeGcm && !allowGcm) return false;
    // A legacy suite needs both the filter's permission and an explicit request, so allowLegacy
    // alone never brings one into the default list.
    if (s.legacy && !(allowLegacy && namedByCaller)) return false;
    return true;
}

namespace {

// Appends the suite unless its id is already in offered, and returns how many were added (0 or 1)
// so callers can sum the results. Both containers must be updated together, or the duplicate check
// no longer reflects the bytes in cipherList.
unsigned offer(const TlsCipherSuite& s, ExtIntArray& offered, DataBuffer& cipherList) {
    if (offered.firstOccurance(s.id) >= 0) return 0;
    offered.append(s.id);
    cipherList.appendChar((unsigned char)(s.id >> 8));
    cipherList.appendChar((unsigned char)s.id);
    return 1;
}

}  // namespace

// Selects by name when one is given, ignoring cipher and keyLen; otherwise takes every row with
// that cipher and key length, whatever its mode or key exchange. For AES and 16 that spans TLS
// 1.3, GCM and CBC rows. A result of 0 means nothing matched, the filter refused it, or it was
// already offered.
unsigned TlsCipherSuites::addClientHelloCiphers(int cipher, int keyLen, const char* name, const TlsSuiteFilter& filter,
                                                ExtIntArray& offered, DataBuffer& cipherList) {
    StringBuffer wanted;
    if (name) {
        wanted.append(name);
        wanted.trim2();
        // The table's names are all upper case, so this makes the exact comparison below ignore
        // the caller's case.
        wanted.toUpperCase();
    }
    unsigned added = 0;
    for (const TlsCipherSuite& s : kSuites) {
        const bool selected = name ? wanted.equals(s.name) : (s.cipher == cipher && s.keyLen == keyLen);
        // Selection by cipher and key length also counts as naming, so 3DES (24-byte key) gets
        // through when allowLegacy is set.
        if (selected && filter.admits(s, true)) added += offer(s, offered, cipherList);
    }
    return added;
}

// Asking for a mode counts as naming its suites, so CBC also brings in the 3DES and DES rows when
// allowLegacy is set.
unsigned TlsCipherSuites::addClientHelloCiphersByMode(int mode, const TlsSuiteFilter& filter, ExtIntArray& offered,
                                                      DataBuffer& cipherList) {
    unsigned added = 0;
    for (const TlsCipherSuite& s : kSuites)
        if (s.mode == mode && filter.admits(s, true)) added += offer(s, offered, cipherList);
    return added;
}

namespace {

// The rows whose ciphers are ordered by speed: TLS 1.3 (group 0) and the
// forward-secret AEAD suites of TLS 1.2 (group 1); group 2 keeps the
// table's order.
int speedGroup(const TlsCipherSuite& s) {
    // Tested first because TLS 1.3 rows would otherwise satisfy the AEAD test below and land in
    // group 1.
    if (s.isTls13()) return 0;
    return s.isAead() && s.keyExchange != TlsCipherSuite::kKxRsa ? 1 : 2;
}

}  // namespace

// Builds the list used when the caller names nothing. With AES instructions it starts 1301, 1302,
// 1303; without them 1303, 1301, 1302. Group 1 is split the same way, and within each pass the
// table's order holds.
unsigned TlsCipherSuites::defaultCipherList(const TlsSuiteFilter& filter, ExtIntArray& offered,
                                            DataBuffer& cipherList) {
    // AES-GCM is the faster AEAD where the processor has AES and carry-less
    // multiply instructions, ChaCha20-Poly1305 everywhere else; a server
    // that takes the client's order then picks the faster one.
    const int faster = CpuFeatures::has(CpuFeatures::kAesNi | CpuFeatures::kPclmul) ? AES : CHACHA;
    unsigned added = 0;
    for (int group = 0; group < 3; ++group)
        for (bool fasterPass : {true, false})
            for (const TlsCipherSuite& s : kSuites) {
                // Groups 0 and 1 take the faster cipher in the first pass and the rest in the
                // second. Group 2 is handled entirely in the first pass, which keeps its table
                // order. Passing false to admits keeps legacy suites out.
                if (speedGroup(s) != group || (group < 2 && (s.cipher == faster) != fasterPass) ||
                    (group == 2 && !fasterPass) || !filter.admits(s, false))
                    continue;
                added += offer(s, offered, cipherList);
            }
    return added;
}

// Returns the first table row with this cipher and key length that the client also lists, so the
// table's preference wins over the client's order. For AES and 16, a client sending 002F then C02F
// gets C02F. TLS 1.3 rows are skipped, and null means there is no common suite.
const TlsCipherSuite* TlsCipherSuites::pickCipherSuite(int cipher, int keyLen, const DataBuffer& clientList,
                                                       bool allowLegacy) {
    const unsigned char* p = clientList.getData2();
    // Drops an odd trailing byte so that reading p[i + 1] stays inside the list.
    const unsigned n = clientList.getSize() & ~1u;
    for (const TlsCipherSuite& s : kSuites) {
        if (s.cipher != cipher || s.keyLen != keyLen || s.isTls13() || (s.legacy && !allowLegacy)) continue;
        for (unsigned i = 0; i < n; i += 2)
            if (((unsigned(p[i]) << 8) | p[i + 1]) == s.id) return &s;
    }
    return nullptr;
}

// The second and third numbers are the lowest and highest minor version, and the last flag is true
// exactly where the highest is 4. The first number stays at 3 even then, since a TLS 1.3 hello
// carries 3.3 in its old version field. False comes back only for code 30 and leaves range
// untouched; unknown codes get the default range.
bool TlsProtocolRange::fromCode(int code, TlsVersionRange& range) {
    switch (code) {
        case 30:  // SSL 3.0 is broken beyond repair and never spoken
            return false;
        case 31: range = {1, 1, 1, true, false, "TLS 1.0 exact"}; return true;
        case 32: range = {2, 2, 2, true, false, "TLS 1.1 exact"}; return true;
        case 33: range = {3, 3, 3, true, false, "TLS 1.2 exact"}; return true;
        case 34: range = {3, 4, 4, true, true, "TLS 1.3 exact"}; return true;
        case 100: range = {1, 1, 1, false, false, "TLS 1.0 or lower"}; return true;
        case 111: range = {2, 1, 2, false, false, "TLS 1.1 or lower"}; return true;
        case 112: range = {3, 1, 3, false, false, "TLS 1.2 or lower"}; return true;
        case 331: range = {3, 1, 4, false, true, "TLS 1.0 or higher"}; return true;
        case 332: range = {3, 2, 4, false, true, "TLS 1.1 or higher"}; return true;
        case 333: range = {3, 3, 4, false, true, "TLS 1.2 or higher"}; return true;
        case 334: range = {3, 4, 4, true, true, "TLS 1.3 or higher"}; return true;
        default:
            // The default range: TLS 1.2 and 1.3; older versions only on request.
            range = {3, 3, 4, false, true, "TLS 1.2 or higher"};
            return true;
    }
}

// The minor number indexes the names, so 3 and 4 give "TLS 1.3". Anything outside major 3 and
// minors 0 to 4 gives "NONE" rather than null, so the result can be used as text unchecked.
const char* TlsProtocolRange::versionText(int major, int minor) {
    static const char* const kNames[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2", "TLS 1.3"};
    if (major == 3 && minor >= 0 && minor <= 4) return kNames[minor];
    return "NONE";
}
