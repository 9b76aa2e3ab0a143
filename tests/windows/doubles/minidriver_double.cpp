// A card minidriver over a scripted card kept in a directory
// (LV_TEST_CARD_DIR): card files under <dir>/files/<directory>/<name>
// ("root" for the root), PINs in <dir>/pin<role> with their remaining
// tries in <dir>/tries<role>, RSA keys as CryptoAPI private-key blobs in
// <dir>/key<index>_<keyspec>. Signing pads through the caller's padding
// service and exponentiates with the blob's key (Montgomery, 32-bit
// words). LV_TEST_MD_MAXVERSION caps the card data versions it accepts;
// with LV_TEST_MD_ASK set it names that version when it rejects one.
// Every version asked for is appended to <dir>/versions. A P-256
// signature key is a PKCS#8 file <dir>/key<index>_3, signed with by the
// library's own ECDSA.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "keys/PublicKey.h"
#include "pubkey/EccKey.h"
#include "windows/smartcard/MinidriverTypes.h"

#include "DoubleFiles.h"

namespace {

using doubles::env;
using doubles::readAll;

using namespace md;

constexpr DWORD kOk = 0;
constexpr DWORD kRevisionMismatch = 1306;
constexpr DWORD kInvalidParameter = 0x80100004;
constexpr DWORD kInvalidHandle = 0x80100003;
constexpr DWORD kUnsupported = 0x80100022;
constexpr DWORD kNoKeyContainer = 0x80100030;
constexpr unsigned kMaxTries = 3;

std::string cardDir() { return env("LV_TEST_CARD_DIR"); }

bool writeAll(const std::string& path, const void* p, size_t n) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(p, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

std::string filePath(LPSTR dir, LPSTR name) {
    return cardDir() + "\\files\\" + (dir && *dir ? dir : "root") + "\\" + name;
}

// What one context remembers: the roles authenticated so far.
struct Session {
    DWORD authenticated = 0;
};
Session* session(PCARD_DATA cd) { return static_cast<Session*>(cd->pvVendorSpecific); }

PBYTE copyToCaller(PCARD_DATA cd, const void* p, size_t n) {
    PBYTE out = static_cast<PBYTE>(cd->pfnCspAlloc(n ? n : 1));
    if (out && n) memcpy(out, p, n);
    return out;
}

// ---- Big numbers: little-endian 32-bit words ----

using Words = std::vector<uint32_t>;

Words wordsLe(const unsigned char* p, size_t bytes) {
    Words w((bytes + 3) / 4, 0);
    for (size_t i = 0; i < bytes; ++i) w[i / 4] |= uint32_t(p[i]) << (8 * (i % 4));
    return w;
}

bool geq(const Words& a, const Words& b) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

void subInPlace(Words& a, const Words& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t d = uint64_t(a[i]) - b[i] - borrow;
        a[i] = uint32_t(d);
        borrow = (d >> 63) & 1;
    }
}

Words montMul(const Words& a, const Words& b, const Words& n, uint32_t n0inv) {
    const size_t k = n.size();
    std::vector<uint32_t> t(k + 2, 0);
    for (size_t i = 0; i < k; ++i) {
        uint64_t c = 0;
        for (size_t j = 0; j < k; ++j) {
            const uint64_t s = uint64_t(t[j]) + uint64_t(a[j]) * b[i] + c;
            t[j] = uint32_t(s);
            c = s >> 32;
        }
        uint64_t s = uint64_t(t[k]) + c;
        t[k] = uint32_t(s);
        t[k + 1] = uint32_t(s >> 32);
        const uint32_t m = t[0] * n0inv;
        s = uint64_t(t[0]) + uint64_t(m) * n[0];
        c = s >> 32;
        for (size_t j = 1; j < k; ++j) {
            s = uint64_t(t[j]) + uint64_t(m) * n[j] + c;
            t[j - 1] = uint32_t(s);
            c = s >> 32;
        }
        s = uint64_t(t[k]) + c;
        t[k - 1] = uint32_t(s);
        t[k] = t[k + 1] + uint32_t(s >> 32);
    }
    Words r(t.begin(), t.begin() + k);
    if (t[k] != 0 || geq(r, n)) subInPlace(r, n);
    return r;
}

// x^d mod n.
Words modExp(const Words& x, const Words& d, const Words& n) {
    const size_t k = n.size();
    uint32_t inv = 1;
    for (int i = 0; i < 5; ++i) inv *= 2 - n[0] * inv;
    const uint32_t n0inv = 0u - inv;
    // R^2 mod n by doubling 1 for 2 * 32k steps.
    Words r2(k, 0);
    r2[0] = 1;
    for (size_t i = 0; i < 64 * k; ++i) {
        uint32_t carry = 0;
        for (size_t j = 0; j < k; ++j) {
            const uint32_t next = r2[j] >> 31;
            r2[j] = (r2[j] << 1) | carry;
            carry = next;
        }
        if (carry || geq(r2, n)) subInPlace(r2, n);
    }
    Words one(k, 0);
    one[0] = 1;
    const Words xm = montMul(x, r2, n, n0inv);
    Words acc = montMul(one, r2, n, n0inv);
    for (size_t i = d.size() * 32; i-- > 0;) {
        acc = montMul(acc, acc, n, n0inv);
        if ((d[i / 32] >> (i % 32)) & 1) acc = montMul(acc, xm, n, n0inv);
    }
    return montMul(acc, one, n, n0inv);
}

// ---- Keys ----

struct RsaBlob {
    std::string bytes;
    DWORD bits = 0, exponent = 0, n = 0;
    bool load(BYTE index, DWORD keySpec) {
        char name[32];
        snprintf(name, sizeof name, "\\key%u_%lu", unsigned(index), static_cast<unsigned long>(keySpec));
        if (!readAll(cardDir() + name, bytes) || bytes.size() < 20) return false;
        memcpy(&bits, bytes.data() + 12, 4);
        memcpy(&exponent, bytes.data() + 16, 4);
        n = bits / 8;
        return bytes.size() >= 20 + n + 5 * (n / 2) + n;
    }
    const unsigned char* modulus() const { return reinterpret_cast<const unsigned char*>(bytes.data()) + 20; }
    const unsigned char* privateExponent() const { return modulus() + n + 5 * (n / 2); }
};

PBYTE publicBlob(PCARD_DATA cd, const RsaBlob& key, DWORD keySpec, DWORD& size) {
    std::string out("\x06\x02\x00\x00", 4);
    const DWORD alg = keySpec == 1 ? 0xA400 : 0x2400;
    out.append(reinterpret_cast<const char*>(&alg), 4);
    out.append("RSA1");
    out.append(reinterpret_cast<const char*>(&key.bits), 4);
    out.append(reinterpret_cast<const char*>(&key.exponent), 4);
    out.append(reinterpret_cast<const char*>(key.modulus()), key.n);
    size = DWORD(out.size());
    return copyToCaller(cd, out.data(), out.size());
}

// ---- P-256 ----

constexpr DWORD kEcdsaP256 = 3;

class SystemRandom : public _lvPrng {
public:
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override {
        return LumvekRand::randomBytes2(n, out, log);
    }
};

bool loadEccKey(BYTE index, _lvPublicKey& key) {
    char name[32];
    snprintf(name, sizeof name, "\\key%u_%lu", unsigned(index), static_cast<unsigned long>(kEcdsaP256));
    std::string bytes;
    if (!readAll(cardDir() + name, bytes)) return false;
    DataBuffer der;
    der.append(bytes.data(), static_cast<unsigned>(bytes.size()));
    LogNull quiet;
    return key.loadAnyDer(der, quiet) && key.isEcc() && key.getBitLength() == 256;
}

// "ECS1", the coordinate length, then X and Y.
PBYTE eccPublicBlob(PCARD_DATA cd, const _lvPublicKey& key, DWORD& size) {
    DataBuffer point;
    LogNull quiet;
    if (!key.getEccKey_careful()->m_pub.exportEccPoint(32, point, quiet) || point.getSize() != 65) return nullptr;
    std::string out("ECS1\x20\0\0\0", 8);
    out.append(reinterpret_cast<const char*>(point.getData2()) + 1, 64);
    size = DWORD(out.size());
    return copyToCaller(cd, out.data(), out.size());
}

// r then s, given back little-endian as the card's answers are.
DWORD signEcc(PCARD_DATA cd, CARD_SIGNING_INFO* info) {
    _lvPublicKey key;
    if (!loadEccKey(info->bContainerIndex, key)) return kNoKeyContainer;
    SystemRandom rng;
    DataBuffer sig;
    LogNull quiet;
    if (!key.getEccKey_careful()->eccSignHash(info->pbData, info->cbData, rng, false, sig, quiet) ||
        sig.getSize() != 64)
        return kInvalidParameter;
    info->pbSignedData = static_cast<PBYTE>(cd->pfnCspAlloc(sig.getSize()));
    if (!info->pbSignedData) return ERROR_NOT_ENOUGH_MEMORY;
    for (unsigned i = 0; i < sig.getSize(); ++i) info->pbSignedData[i] = sig.getData2()[sig.getSize() - 1 - i];
    info->cbSignedData = sig.getSize();
    return kOk;
}

// ---- PINs ----

unsigned tries(PIN_ID role) {
    std::string t;
    return readAll(cardDir() + "\\tries" + std::to_string(role), t) ? unsigned(atoi(t.c_str())) : kMaxTries;
}

void setTries(PIN_ID role, unsigned n) {
    const std::string t = std::to_string(n);
    writeAll(cardDir() + "\\tries" + std::to_string(role), t.data(), t.size());
}

DWORD checkPin(PCARD_DATA cd, PIN_ID role, PBYTE pin, DWORD cb, PDWORD remaining) {
    std::string want;
    if (!readAll(cardDir() + "\\pin" + std::to_string(role), want)) return kInvalidParameter;
    const unsigned left = tries(role);
    if (left == 0) return kChvBlocked;
    if (want.size() == cb && memcmp(want.data(), pin, cb) == 0) {
        setTries(role, kMaxTries);
        session(cd)->authenticated |= 1u << role;
        return kOk;
    }
    setTries(role, left - 1);
    session(cd)->authenticated &= ~(1u << role);
    if (remaining) *remaining = left - 1;
    // The last wrong try still answers "wrong", with no tries left.
    return kWrongChv;
}

bool userAuthenticated(PCARD_DATA cd) { return (session(cd)->authenticated & 2u) != 0; }

// ---- The card data members ----

DWORD WINAPI deleteContext(PCARD_DATA cd) {
    delete session(cd);
    cd->pvVendorSpecific = nullptr;
    return kOk;
}

DWORD WINAPI authenticatePin(PCARD_DATA cd, LPWSTR user, PBYTE pin, DWORD cb, PDWORD remaining) {
    const PIN_ID role = user && lstrcmpW(user, L"admin") == 0 ? 2 : 1;
    return checkPin(cd, role, pin, cb, remaining);
}

DWORD WINAPI authenticateEx(PCARD_DATA cd, PIN_ID role, DWORD, PBYTE pin, DWORD cb, PBYTE*, PDWORD, PDWORD remaining) {
    return checkPin(cd, role, pin, cb, remaining);
}

DWORD WINAPI changeAuthenticatorEx(PCARD_DATA cd, DWORD flags, PIN_ID role, PBYTE pin, DWORD cb, PIN_ID target,
                                   PBYTE next, DWORD cbNext, DWORD, PDWORD remaining) {
    if (flags != kPinChangeFlagChangePin || role != target) return kInvalidParameter;
    const DWORD rv = checkPin(cd, role, pin, cb, remaining);
    if (rv != kOk) return rv;
    return writeAll(cardDir() + "\\pin" + std::to_string(role), next, cbNext) ? kOk : kInvalidParameter;
}

DWORD WINAPI deauthenticateEx(PCARD_DATA cd, PIN_SET set, DWORD) {
    session(cd)->authenticated &= ~set;
    return kOk;
}

DWORD WINAPI readFile(PCARD_DATA cd, LPSTR dir, LPSTR name, DWORD, PBYTE* data, PDWORD size) {
    if (!name || !data || !size) return kInvalidParameter;
    std::string bytes;
    if (!readAll(filePath(dir, name), bytes)) return kFileNotFound;
    *data = copyToCaller(cd, bytes.data(), bytes.size());
    *size = DWORD(bytes.size());
    return *data ? kOk : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD WINAPI createFile(PCARD_DATA cd, LPSTR dir, LPSTR name, DWORD initialSize, DWORD) {
    if (!name) return kInvalidParameter;
    if (!userAuthenticated(cd)) return kCardNotAuthenticated;
    const std::string path = filePath(dir, name);
    std::string existing;
    if (readAll(path, existing)) return 0x80100065;  // SCARD_E_FILE_EXISTS... as the card says
    CreateDirectoryA((cardDir() + "\\files\\" + (dir && *dir ? dir : "root")).c_str(), nullptr);
    std::string zeros(initialSize, '\0');
    return writeAll(path, zeros.data(), zeros.size()) ? kOk : kInvalidParameter;
}

DWORD WINAPI writeFile(PCARD_DATA cd, LPSTR dir, LPSTR name, DWORD, PBYTE data, DWORD size) {
    if (!name) return kInvalidParameter;
    if (!userAuthenticated(cd)) return kCardNotAuthenticated;
    const std::string path = filePath(dir, name);
    std::string existing;
    if (!readAll(path, existing)) return kFileNotFound;
    return writeAll(path, data, size) ? kOk : kInvalidParameter;
}

DWORD WINAPI deleteFile(PCARD_DATA cd, LPSTR dir, LPSTR name, DWORD) {
    if (!name) return kInvalidParameter;
    if (!userAuthenticated(cd)) return kCardNotAuthenticated;
    return DeleteFileA(filePath(dir, name).c_str()) ? kOk : kFileNotFound;
}

DWORD WINAPI enumFiles(PCARD_DATA cd, LPSTR dir, LPSTR* names, LPDWORD size, DWORD) {
    if (!names || !size) return kInvalidParameter;
    const std::string pattern = cardDir() + "\\files\\" + (dir && *dir ? dir : "root") + "\\*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return kFileNotFound;
    std::string multi;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) multi += std::string(fd.cFileName) + '\0';
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    multi += '\0';
    *names = reinterpret_cast<LPSTR>(copyToCaller(cd, multi.data(), multi.size()));
    *size = DWORD(multi.size());
    return kOk;
}

DWORD WINAPI queryFreeSpace(PCARD_DATA, DWORD, CARD_FREE_SPACE_INFO* info) {
    if (!info || info->dwVersion > 1) return kInvalidParameter;
    info->dwBytesAvailable = 30000;
    info->dwKeyContainersAvailable = 6;
    info->dwMaxKeyContainers = 8;
    return kOk;
}

DWORD WINAPI createContainerEx(PCARD_DATA cd, BYTE index, DWORD flags, DWORD keySpec, DWORD, PBYTE key, PIN_ID role) {
    if (flags != kCreateContainerKeyImport) return kUnsupported;
    if (!(session(cd)->authenticated & (1u << role))) return kCardNotAuthenticated;
    if (!key || key[0] != 7 || (keySpec != 1 && keySpec != 2)) return kInvalidParameter;
    DWORD bits = 0;
    memcpy(&bits, key + 12, 4);
    const size_t n = bits / 8, size = 20 + n + 5 * (n / 2) + n;
    char name[32];
    snprintf(name, sizeof name, "\\key%u_%lu", unsigned(index), static_cast<unsigned long>(keySpec));
    return writeAll(cardDir() + name, key, size) ? kOk : kInvalidParameter;
}

DWORD WINAPI deleteContainer(PCARD_DATA cd, BYTE index, DWORD) {
    if (!userAuthenticated(cd)) return kCardNotAuthenticated;
    bool any = false;
    for (DWORD spec : {1ul, 2ul}) {
        char name[32];
        snprintf(name, sizeof name, "\\key%u_%lu", unsigned(index), static_cast<unsigned long>(spec));
        any |= DeleteFileA((cardDir() + name).c_str()) != 0;
    }
    return any ? kOk : kNoKeyContainer;
}

DWORD WINAPI getContainerInfo(PCARD_DATA cd, BYTE index, DWORD, CONTAINER_INFO* info) {
    if (!info || info->dwVersion > 1) return kInvalidParameter;
    RsaBlob sig, kex;
    _lvPublicKey ecc;
    const bool hasEcc = loadEccKey(index, ecc);
    const bool hasSig = sig.load(index, 2), hasKex = kex.load(index, 1);
    if (!hasSig && !hasKex && !hasEcc) return kNoKeyContainer;
    if (hasEcc) info->pbSigPublicKey = eccPublicBlob(cd, ecc, info->cbSigPublicKey);
    if (hasSig) info->pbSigPublicKey = publicBlob(cd, sig, 2, info->cbSigPublicKey);
    if (hasKex) info->pbKeyExPublicKey = publicBlob(cd, kex, 1, info->cbKeyExPublicKey);
    return kOk;
}

DWORD WINAPI signData(PCARD_DATA cd, CARD_SIGNING_INFO* info) {
    if (!info || !info->pbData) return kInvalidParameter;
    if (!userAuthenticated(cd)) return kCardNotAuthenticated;
    if (info->dwKeySpec == kEcdsaP256) return signEcc(cd, info);
    RsaBlob key;
    if (!key.load(info->bContainerIndex, info->dwKeySpec)) return kNoKeyContainer;
    DWORD paddedSize = 0;
    PBYTE padded = nullptr;
    const DWORD rv = cd->pfnCspPadData(info, key.n, &paddedSize, &padded);
    if (rv != kOk) return rv;
    if (!padded || paddedSize != key.n) {
        if (padded) cd->pfnCspFree(padded);
        return kInvalidParameter;
    }
    // The padded block comes little-endian, as the signature goes back.
    const Words s =
        modExp(wordsLe(padded, key.n), wordsLe(key.privateExponent(), key.n), wordsLe(key.modulus(), key.n));
    cd->pfnCspFree(padded);
    info->pbSignedData = static_cast<PBYTE>(cd->pfnCspAlloc(key.n));
    if (!info->pbSignedData) return ERROR_NOT_ENOUGH_MEMORY;
    for (size_t i = 0; i < key.n; ++i) info->pbSignedData[i] = BYTE(s[i / 4] >> (8 * (i % 4)));
    info->cbSignedData = key.n;
    return kOk;
}

DWORD putWord(PBYTE out, DWORD cb, PDWORD len, DWORD value) {
    if (len) *len = 4;
    if (cb < 4) return ERROR_INSUFFICIENT_BUFFER;
    memcpy(out, &value, 4);
    return kOk;
}

DWORD putBytes(PBYTE out, DWORD cb, PDWORD len, const void* p, DWORD n) {
    if (len) *len = n;
    if (cb < n) return ERROR_INSUFFICIENT_BUFFER;
    memcpy(out, p, n);
    return kOk;
}

DWORD WINAPI getProperty(PCARD_DATA cd, LPCWSTR name, PBYTE out, DWORD cb, PDWORD len, DWORD flags) {
    if (!name || !out) return kInvalidParameter;
    const std::wstring p(name);
    if (p == L"Free Space") return queryFreeSpace(cd, 0, reinterpret_cast<CARD_FREE_SPACE_INFO*>(out));
    if (p == L"Capabilities") {
        const CARD_CAPABILITIES caps = {1, TRUE, FALSE};
        return putBytes(out, cb, len, &caps, sizeof caps);
    }
    if (p == L"Key Sizes") {
        const CARD_KEY_SIZES sizes = {1, 1024, 2048, 4096, 1024};
        return flags == 1 ? putBytes(out, cb, len, &sizes, sizeof sizes) : kInvalidParameter;
    }
    if (p == L"Read Only Mode") return putWord(out, cb, len, 0);
    if (p == L"Cache Mode") return putWord(out, cb, len, 2);
    if (p == L"Supports Windows x.509 Enrollment") return putWord(out, cb, len, 1);
    if (p == L"Card Identifier") {
        const unsigned char guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        return putBytes(out, cb, len, guid, 16);
    }
    if (p == L"Card Serial Number") {
        std::string serial;
        if (!readAll(cardDir() + "\\serial", serial)) return kUnsupported;
        return putBytes(out, cb, len, serial.data(), DWORD(serial.size()));
    }
    if (p == L"PIN List") return putWord(out, cb, len, (1u << 1) | (1u << 2));
    if (p == L"Authenticated State") return putWord(out, cb, len, session(cd)->authenticated);
    if (p == L"Key Import Support") return putWord(out, cb, len, 1);
    if (p == L"Algorithms") {
        static const wchar_t sig[] = L"RSA\0SHA256\0", kex[] = L"RSA\0ECDH_P256\0";
        return flags == 1 ? putBytes(out, cb, len, sig, sizeof sig) : putBytes(out, cb, len, kex, sizeof kex);
    }
    if (p == L"Padding Schemes") return putWord(out, cb, len, flags == 1 ? 1 : (2 | 4));
    if (p == L"Chaining Modes") {
        static const wchar_t modes[] = L"ChainingModeCBC\0";
        return putBytes(out, cb, len, modes, sizeof modes);
    }
    if (p == L"PIN Information") {
        // The user PIN is regular, the administrator's a challenge/response.
        PIN_INFO info = {6, flags == 2 ? 2ul : 0ul, flags == 2 ? 4ul : 0ul, 1u << flags, 1u << 2, 6, 0, 0, 0};
        return putBytes(out, cb, len, &info, sizeof info);
    }
    if (p == L"PIN Strength Verify") return putWord(out, cb, len, 1);
    return kUnsupported;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI CardAcquireContext(PCARD_DATA cd, DWORD flags) {
    if (!cd || flags != 0) return kInvalidParameter;
    const std::string log = std::to_string(cd->dwVersion) + "\n";
    FILE* f = fopen((cardDir() + "\\versions").c_str(), "ab");
    if (f) {
        fwrite(log.data(), 1, log.size(), f);
        fclose(f);
    }
    const std::string cap = env("LV_TEST_MD_MAXVERSION");
    const DWORD maxVersion = cap.empty() ? 7 : DWORD(atoi(cap.c_str()));
    if (cd->dwVersion > maxVersion || cd->dwVersion < 5) {
        if (!env("LV_TEST_MD_ASK").empty()) cd->dwVersion = maxVersion;
        return kRevisionMismatch;
    }
    if (!cd->pfnCspAlloc || !cd->pfnCspFree || !cd->pfnCspPadData || !cd->pbAtr || !cd->cbAtr || !cd->hScard ||
        !cd->hSCardCtx)
        return kInvalidHandle;
    cd->pvVendorSpecific = new Session();
    cd->pfnCardDeleteContext = deleteContext;
    cd->pfnCardDeleteContainer = deleteContainer;
    cd->pfnCardGetContainerInfo = getContainerInfo;
    cd->pfnCardAuthenticatePin = authenticatePin;
    cd->pfnCardCreateFile = createFile;
    cd->pfnCardReadFile = readFile;
    cd->pfnCardWriteFile = writeFile;
    cd->pfnCardDeleteFile = deleteFile;
    cd->pfnCardEnumFiles = enumFiles;
    cd->pfnCardQueryFreeSpace = queryFreeSpace;
    cd->pfnCardSignData = signData;
    if (cd->dwVersion >= 6) {
        cd->pfnCardAuthenticateEx = authenticateEx;
        cd->pfnCardChangeAuthenticatorEx = changeAuthenticatorEx;
        cd->pfnCardDeauthenticateEx = deauthenticateEx;
        cd->pfnCardGetProperty = getProperty;
    }
    if (cd->dwVersion >= 7) cd->pfnCardCreateContainerEx = createContainerEx;
    return kOk;
}
