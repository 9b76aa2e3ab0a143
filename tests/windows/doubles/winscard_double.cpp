// A stand-in for the system's smart-card library with scripted readers:
// LV_TEST_READERS lists "name=ATR-hex" pairs separated by ';' (an empty
// ATR is an empty reader). The card answers every APDU with 90 00.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SCARDCONTEXT = ULONG_PTR;
using SCARDHANDLE = ULONG_PTR;

constexpr LONG kOk = 0;
constexpr LONG kInvalidHandle = static_cast<LONG>(0x80100003);
constexpr LONG kInsufficientBuffer = static_cast<LONG>(0x80100008);
constexpr LONG kUnknownReader = static_cast<LONG>(0x80100009);
constexpr LONG kNoSmartcard = static_cast<LONG>(0x8010000C);
constexpr LONG kNoReaders = static_cast<LONG>(0x8010002E);
constexpr DWORD kAutoAllocate = 0xFFFFFFFF;
constexpr SIZE_T kContextMagic = 0x5C0C7700;
constexpr DWORD kSpecific = 6;  // card powered, protocol chosen
constexpr DWORD kAbsent = 1;

struct Reader {
    std::string name;
    std::vector<unsigned char> atr;
};

std::vector<Reader> readers() {
    std::vector<Reader> out;
    char buf[4096];
    const DWORD n = GetEnvironmentVariableA("LV_TEST_READERS", buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return out;
    std::string all(buf, n);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        Reader r;
        r.name = item.substr(0, eq);
        const std::string hex = item.substr(eq + 1);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            unsigned v = 0;
            sscanf(hex.c_str() + i, "%2x", &v);
            r.atr.push_back(static_cast<unsigned char>(v));
        }
        out.push_back(r);
    }
    return out;
}

struct Card {
    SIZE_T magic;
    Reader reader;
};

bool validContext(SCARDCONTEXT c) { return c == kContextMagic; }

Card* card(SCARDHANDLE h) {
    Card* c = reinterpret_cast<Card*>(h);
    return c && c->magic == kContextMagic + 1 ? c : nullptr;
}

LONG copyOut(const void* src, DWORD n, void* dst, DWORD* len) {
    if (!len) return kInsufficientBuffer;
    if (*len == kAutoAllocate) {
        void* p = HeapAlloc(GetProcessHeap(), 0, n ? n : 1);
        memcpy(p, src, n);
        *static_cast<void**>(dst) = p;
        *len = n;
        return kOk;
    }
    if (!dst) {
        *len = n;
        return kOk;
    }
    if (*len < n) {
        *len = n;
        return kInsufficientBuffer;
    }
    memcpy(dst, src, n);
    *len = n;
    return kOk;
}

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI SCardEstablishContext(DWORD, LPCVOID, LPCVOID, SCARDCONTEXT* out) {
    if (!out) return static_cast<LONG>(0x80100004);
    *out = kContextMagic;
    return kOk;
}

__declspec(dllexport) LONG WINAPI SCardReleaseContext(SCARDCONTEXT c) { return validContext(c) ? kOk : kInvalidHandle; }

__declspec(dllexport) LONG WINAPI SCardIsValidContext(SCARDCONTEXT c) { return validContext(c) ? kOk : kInvalidHandle; }

__declspec(dllexport) LONG WINAPI SCardListReadersA(SCARDCONTEXT c, LPCSTR, LPSTR out, LPDWORD len) {
    if (!validContext(c)) return kInvalidHandle;
    std::string multi;
    for (const Reader& r : readers()) multi += r.name + '\0';
    if (multi.empty()) return kNoReaders;
    multi += '\0';
    return copyOut(multi.data(), static_cast<DWORD>(multi.size()), out, len);
}

__declspec(dllexport) LONG WINAPI SCardListReaderGroupsA(SCARDCONTEXT c, LPSTR out, LPDWORD len) {
    if (!validContext(c)) return kInvalidHandle;
    static const char groups[] = "SCard$DefaultReaders\0";
    return copyOut(groups, sizeof groups, out, len);
}

__declspec(dllexport) LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID p) {
    if (p) HeapFree(GetProcessHeap(), 0, const_cast<LPVOID>(p));
    return kOk;
}

__declspec(dllexport) LONG WINAPI
    SCardConnectA(SCARDCONTEXT c, LPCSTR name, DWORD, DWORD, SCARDHANDLE* h, LPDWORD active) {
    if (!validContext(c) || !h) return kInvalidHandle;
    for (const Reader& r : readers()) {
        if (!name || r.name != name) continue;
        if (r.atr.empty()) return kNoSmartcard;
        Card* k = new Card{kContextMagic + 1, r};
        *h = reinterpret_cast<SCARDHANDLE>(k);
        if (active) *active = 2;  // T1
        return kOk;
    }
    return kUnknownReader;
}

__declspec(dllexport) LONG WINAPI SCardReconnect(SCARDHANDLE h, DWORD, DWORD, DWORD, LPDWORD active) {
    if (!card(h)) return kInvalidHandle;
    if (active) *active = 2;
    return kOk;
}

__declspec(dllexport) LONG WINAPI SCardDisconnect(SCARDHANDLE h, DWORD) {
    Card* c = card(h);
    if (!c) return kInvalidHandle;
    c->magic = 0;
    delete c;
    return kOk;
}

__declspec(dllexport) LONG WINAPI SCardStatusA(SCARDHANDLE h, LPSTR name, LPDWORD nameLen, LPDWORD state,
                                               LPDWORD protocol, LPBYTE atr, LPDWORD atrLen) {
    Card* c = card(h);
    if (!c) return kInvalidHandle;
    if (state) *state = c->reader.atr.empty() ? kAbsent : kSpecific;
    if (protocol) *protocol = 2;
    const std::string multi = c->reader.name + '\0' + '\0';
    LONG rv = copyOut(multi.data(), static_cast<DWORD>(multi.size()), name, nameLen);
    if (rv == kOk) rv = copyOut(c->reader.atr.data(), static_cast<DWORD>(c->reader.atr.size()), atr, atrLen);
    return rv;
}

__declspec(dllexport) LONG WINAPI
    SCardTransmit(SCARDHANDLE h, LPCVOID, const BYTE*, DWORD, LPVOID, LPBYTE recv, LPDWORD recvLen) {
    if (!card(h)) return kInvalidHandle;
    static const unsigned char ok[] = {0x90, 0x00};
    return copyOut(ok, 2, recv, recvLen);
}

__declspec(dllexport) LONG WINAPI SCardBeginTransaction(SCARDHANDLE h) { return card(h) ? kOk : kInvalidHandle; }

__declspec(dllexport) LONG WINAPI SCardEndTransaction(SCARDHANDLE h, DWORD) { return card(h) ? kOk : kInvalidHandle; }

__declspec(dllexport) LONG WINAPI SCardGetAttrib(SCARDHANDLE h, DWORD id, LPBYTE out, LPDWORD len) {
    Card* c = card(h);
    if (!c) return kInvalidHandle;
    if (id == 0x00090303) return copyOut(c->reader.atr.data(), static_cast<DWORD>(c->reader.atr.size()), out, len);
    return static_cast<LONG>(0x80100022);  // not supported
}

__declspec(dllexport) LONG WINAPI SCardControl(SCARDHANDLE h, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD got) {
    if (!card(h)) return kInvalidHandle;
    if (got) *got = 0;
    return kOk;
}

struct ReaderStateA {
    LPCSTR szReader;
    LPVOID pvUserData;
    DWORD dwCurrentState;
    DWORD dwEventState;
    DWORD cbAtr;
    BYTE rgbAtr[36];
};

__declspec(dllexport) LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT c, DWORD, ReaderStateA* states, DWORD n) {
    if (!validContext(c) || (n && !states)) return kInvalidHandle;
    const std::vector<Reader> all = readers();
    for (DWORD i = 0; i < n; ++i) {
        ReaderStateA& st = states[i];
        const Reader* r = nullptr;
        for (const Reader& each : all)
            if (st.szReader && each.name == st.szReader) r = &each;
        if (!r) return kUnknownReader;
        const DWORD now = r->atr.empty() ? 0x10 : 0x20;  // empty or present
        st.dwEventState = now | (now != (st.dwCurrentState & 0x30) ? 0x2 : 0);
        st.cbAtr = static_cast<DWORD>(r->atr.size() < 36 ? r->atr.size() : 36);
        memcpy(st.rgbAtr, r->atr.data(), st.cbAtr);
    }
    return kOk;
}

__declspec(dllexport) LONG WINAPI SCardCancel(SCARDCONTEXT c) { return validContext(c) ? kOk : kInvalidHandle; }

}  // extern "C"
