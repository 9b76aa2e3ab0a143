#include "pkcs11/PcscLibrary.h"

#include <cstring>
#include <mutex>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvStringTable.h"
#include "platform/FileSys.h"
#include "platform/lvModule.h"

namespace pcsclib {

namespace {

std::mutex g_openLock;
void* g_library = nullptr;  // written once under g_openLock, never closed

// Debian ships only the versioned name; the multiarch directory is the
// one of this build's word size.
#if defined(__x86_64__) || (defined(__LP64__) && !defined(__i386__))
#define LV_MULTIARCH "x86_64-linux-gnu"
#else
#define LV_MULTIARCH "i386-linux-gnu"
#endif
#ifdef _WIN32
const char* const kLoadFailed = "Failed to load winscard.dll";
const char* const kDefaultPaths[] = {"winscard.dll"};
#else
const char* const kLoadFailed = "Failed to load PCSC-lite shared library.";
const char* const kDefaultPaths[] = {
    "/usr/lib/" LV_MULTIARCH "/libpcsclite.so.1",
    "/lib/" LV_MULTIARCH "/libpcsclite.so.1",
    "/usr/lib/" LV_MULTIARCH "/libpcsclite.so",
    "/lib/" LV_MULTIARCH "/libpcsclite.so",
    "/usr/lib/libpcsclite.so.1",
    "/usr/lib/libpcsclite.so",
    "/lib/libpcsclite.so",
};
#endif

// A path with a directory must name an existing file (nothing is logged
// for one that does not); a bare name is the loader's to find.
bool tryPath(const char* path, LogBase& log) {
    if (!path || !*path) return false;
    if (strchr(path, '/') && !FileSys::fileExistsUtf8(path, nullptr, nullptr)) return false;
    LogNull quiet;
    void* h = lvModuleLoad(path, quiet);
    if (!h) {
        // A second attempt puts the loader's reason after the error line.
        log.LogError(kLoadFailed);
        log.LogData("path", path);
        lvModuleLoad(path, log);
        return false;
    }
    g_library = h;
    return true;
}

struct CodeName {
    uint32_t first;
    const char* const* names;
    unsigned count;
};

const char* const kErrors1[] = {
    "SCARD_F_INTERNAL_ERROR",      "SCARD_E_CANCELLED",
    "SCARD_E_INVALID_HANDLE",      "SCARD_E_INVALID_PARAMETER",
    "SCARD_E_INVALID_TARGET",      "SCARD_E_NO_MEMORY",
    "SCARD_F_WAITED_TOO_LONG",     "SCARD_E_INSUFFICIENT_BUFFER",
    "SCARD_E_UNKNOWN_READER",      "SCARD_E_TIMEOUT",
    "SCARD_E_SHARING_VIOLATION",   "SCARD_E_NO_SMARTCARD",
    "SCARD_E_UNKNOWN_CARD",        "SCARD_E_CANT_DISPOSE",
    "SCARD_E_PROTO_MISMATCH",      "SCARD_E_NOT_READY",
    "SCARD_E_INVALID_VALUE",       "SCARD_E_SYSTEM_CANCELLED",
    "SCARD_F_COMM_ERROR",          "SCARD_F_UNKNOWN_ERROR",
    "SCARD_E_INVALID_ATR",         "SCARD_E_NOT_TRANSACTED",
    "SCARD_E_READER_UNAVAILABLE",  "SCARD_P_SHUTDOWN",
    "SCARD_E_PCI_TOO_SMALL",       "SCARD_E_READER_UNSUPPORTED",
    "SCARD_E_DUPLICATE_READER",    "SCARD_E_CARD_UNSUPPORTED",
    "SCARD_E_NO_SERVICE",          "SCARD_E_SERVICE_STOPPED",
    "SCARD_E_UNSUPPORTED_FEATURE", "SCARD_E_ICC_INSTALLATION",
    "SCARD_E_ICC_CREATEORDER",
};
const char* const kErrors2[] = {
    "SCARD_E_DIR_NOT_FOUND",
    "SCARD_E_FILE_NOT_FOUND",
    "SCARD_E_NO_DIR",
    "SCARD_E_NO_FILE",
    "SCARD_E_NO_ACCESS",
    "SCARD_E_WRITE_TOO_MANY",
    "SCARD_E_BAD_SEEK",
    "SCARD_E_INVALID_CHV",
    "SCARD_E_UNKNOWN_RES_MNG",
    "SCARD_E_NO_SUCH_CERTIFICATE",
    "SCARD_E_CERTIFICATE_UNAVAILABLE",
    "SCARD_E_NO_READERS_AVAILABLE",
    "SCARD_E_COMM_DATA_LOST",
    "SCARD_E_NO_KEY_CONTAINER",
    "SCARD_E_SERVER_TOO_BUSY",
    "SCARD_E_PIN_CACHE_EXPIRED",
    "SCARD_E_NO_PIN_CACHE",
    "SCARD_E_READ_ONLY_CARD",
};
const char* const kWarnings[] = {
    "SCARD_W_UNSUPPORTED_CARD",
    "SCARD_W_UNRESPONSIVE_CARD",
    "SCARD_W_UNPOWERED_CARD",
    "SCARD_W_RESET_CARD",
    "SCARD_W_REMOVED_CARD",
    "SCARD_W_SECURITY_VIOLATION",
    "SCARD_W_WRONG_CHV",
    "SCARD_W_CHV_BLOCKED",
    "SCARD_W_EOF",
    "SCARD_W_CANCELLED_BY_USER",
    "SCARD_W_CARD_NOT_AUTHENTICATED",
    "SCARD_W_CACHE_ITEM_NOT_FOUND",
    "SCARD_W_CACHE_ITEM_STALE",
    "SCARD_W_CACHE_ITEM_TOO_BIG",
};
const CodeName kCodeRanges[] = {
    {0x80100001, kErrors1, sizeof(kErrors1) / sizeof(kErrors1[0])},
    {0x80100023, kErrors2, sizeof(kErrors2) / sizeof(kErrors2[0])},
    {0x80100065, kWarnings, sizeof(kWarnings) / sizeof(kWarnings[0])},
};

struct Explanation {
    uint32_t code;
    const char* text;
};
const Explanation kExplanations[] = {
    {0x80100002, "The action was cancelled by an SCardCancel request. (SCARD_E_CANCELLED)"},
    {0x80100003, "Invalid hCard handle (SCARD_E_INVALID_HANDLE)"},
    {0x80100004,
     "pbSendBuffer is NULL or cbSendLength is null and the IFDHandler is version 2.0 (without dwControlCode) "
     "(SCARD_E_INVALID_PARAMETER)"},
    {0x80100008,
     "cbRecvLength was not large enough for the reader response. The expected size is now in lpBytesReturned "
     "(SCARD_E_INSUFFICIENT_BUFFER)"},
    {0x80100009, "The specified reader name is not recognized. (SCARD_E_UNKNOWN_READER)"},
    {0x8010000C,
     "The operation requires a Smart Card, but no Smart Card is currently in the device. (SCARD_E_NO_SMARTCARD)"},
    {0x80100011, "Invalid value was presented (SCARD_E_INVALID_VALUE)"},
    {0x80100013, "An internal communications error has been detected (SCARD_F_COMM_ERROR)"},
    {0x80100016, "Data exchange not successful (SCARD_E_NOT_TRANSACTED)"},
    {0x80100017, "The reader has been removed(SCARD_E_READER_UNAVAILABLE)"},
    {0x8010001D, "The server is not running (SCARD_E_NO_SERVICE)"},
    {0x8010001F, "Driver does not support (SCARD_E_UNSUPPORTED_FEATURE)"},
    {0x8010002E, "Cannot find a smart card reader. (SCARD_E_NO_READERS_AVAILABLE)"},
    {0x80100067,
     "Power has been removed from the smart card, so that further communication is not possible. "
     "(SCARD_W_UNPOWERED_CARD)"},
    {0x80100068, "The card has been reset by another application (SCARD_W_RESET_CARD)"},
    {0x80100069,
     "The smart card has been removed, so that further communication is not possible (SCARD_W_REMOVED_CARD)"},
};

// Reader-state bits in the order their names are written.
struct StateName {
    pcsc::DWORD bit;
    const char* name;
};
const StateName kStateNames[] = {
    {0x0001, "ignore"},    {0x0004, "unknown"}, {0x0008, "unavailable"}, {0x0010, "empty"},    {0x0020, "present"},
    {0x0080, "exclusive"}, {0x0100, "inuse"},   {0x0200, "mute"},        {0x0040, "atrMatch"},
};

}  // namespace

bool openLibrary(const char* configuredPath, LogBase& log) {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (g_library) return true;
    if (tryPath(configuredPath, log)) return true;
    for (const char* path : kDefaultPaths)
        if (tryPath(path, log)) return true;
    log.LogError("Failed to load the PCSC shared library.");
    log.LogError("Your system does not seem to have libpcsclite.so installed.");
    log.LogError("Try installing libpcsclite-dev");
    log.LogError("For example, on Ubuntu: sudo apt install libpcsclite-dev");
    log.LogError("Failed to load SCard PCSC DLL/shared lib.");
    return false;
}

bool isOpen() {
    std::lock_guard<std::mutex> lock(g_openLock);
    return g_library != nullptr;
}

void* findFunction(const char* name, bool alsoA) {
    void* library;
    {
        std::lock_guard<std::mutex> lock(g_openLock);
        library = g_library;
    }
    if (!library) return nullptr;
    void* fn = lvModuleSymbol(library, name);
    if (fn || !alsoA) return fn;
    StringBuffer withA;
    withA.append(name);
    withA.appendChar('A');
    return lvModuleSymbol(library, withA.getString());
}

void resultName(uint32_t code, StringBuffer& out) {
    out.clear();
    if (code == 0) {
        out.append("SCARD_S_SUCCESS");
        return;
    }
    for (const CodeName& range : kCodeRanges) {
        if (code >= range.first && code - range.first < range.count) {
            out.append(range.names[code - range.first]);
            return;
        }
    }
    // At least four digits.
    out.appendHex(code, false, code > 0xFFFF ? 1 : 4);
}

void logResultCode(uint32_t code, LogBase& log) {
    StringBuffer hex;
    hex.append("0x");
    hex.appendHex(code, true, 1);
    log.LogDataSb("PcscErrorCode", hex);
}

void logResult(uint32_t code, LogBase& log) {
    logResultCode(code, log);
    for (const Explanation& e : kExplanations) {
        if (e.code == code) {
            log.LogError(e.text);
            return;
        }
    }
}

bool splitMultiString(const char* buf, size_t n, _lvStringTable& out) {
    if (!buf) return true;
    size_t pos = 0;
    while (pos < n && buf[pos] != '\0') {
        const void* end = memchr(buf + pos, 0, n - pos);
        if (!end) return false;
        const size_t len = static_cast<const char*>(end) - (buf + pos);
        StringBuffer name;
        if (!name.appendN(buf + pos, static_cast<unsigned>(len)) || !out.appendToTable(false, name)) return false;
        pos += len + 1;
    }
    return true;
}

void readerStateText(pcsc::DWORD state, StringBuffer& out) {
    out.clear();
    for (const StateName& s : kStateNames) {
        if (!(state & s.bit)) continue;
        if (out.getSize()) out.appendChar(',');
        out.append(s.name);
    }
    if (!out.getSize()) out.append("unaware");
}

void readerStateAtr(const pcsc::SCARD_READERSTATE& state, StringBuffer& out) {
    out.clear();
    const unsigned n = state.cbAtr < pcsc::kMaxAtrSize ? static_cast<unsigned>(state.cbAtr) : pcsc::kMaxAtrSize;
    out.appendHexDataNoWS(state.rgbAtr, n, false);
}

}  // namespace pcsclib
