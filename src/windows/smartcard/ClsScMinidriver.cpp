#include "windows/smartcard/ClsScMinidriver.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "pkcs11/ClsSCard.h"
#include "platform/lvWin32.h"
#include "util/ClsBinData.h"
#include "util/ClsStringTable.h"
#include "windows/smartcard/KnownCards.h"
#include "windows/smartcard/SmartcardCalais.h"
#include "x509/CertPool.h"

namespace {

constexpr const char* kMustAcquire = "Must first AcquireContext.";

LPVOID WINAPI cspAlloc(SIZE_T n) { return n ? malloc(n) : nullptr; }

LPVOID WINAPI cspReAlloc(LPVOID p, SIZE_T n) { return n ? realloc(p, n) : nullptr; }

void WINAPI cspFree(LPVOID p) { free(p); }

DWORD WINAPI cspUnpadData(PVOID, DWORD, DWORD*, PBYTE*) { return md::kErrBadCommand; }

// The system directory, 8-bit; false with the reason logged.
bool systemDirectory(StringBuffer& out, LogBase& log) {
    char dir[256];
    const UINT n = GetSystemDirectoryA(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir) {
        log.LogError("Unable to get Win system directory path");
        return false;
    }
    out.setString(dir);
    return true;
}

bool fileExists(const char* path) {
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file name without a directory part: the DLLs of a card live in the
// system directory alone.
bool bareFileName(const char* name) { return name && *name && !strpbrk(name, "\\/:"); }

// The vendor drivers of three tokens the card database often lacks. Like
// every minidriver they are looked for in the system directory alone.
constexpr const char* kEpass2003Dll = "eps2003csp11.dll";
constexpr const char* kHyperSecuDll = "HyperPKICsp11_2003.dll";
constexpr const char* kDnieDll = "DNIeCMx64.dll";

// True when the driver is in the system directory; path gets its full path.
bool driverExists(const char* dll, StringBuffer& path, LogBase& log) {
    if (!systemDirectory(path, log)) return false;
    path.append("\\");
    path.append(dll);
    return fileExists(path.getString());
}

// The ATR of a Spanish electronic identity card: "DNIe" in the historical bytes.
bool dnieAtr(const char* atr) {
    return strncmp(atr, "3B7F", 4) == 0 && strlen(atr) >= 22 && strncmp(atr + 12, "6A444E4965", 10) == 0;
}

const char* dirOrNull(const char* dir) { return dir && *dir ? dir : nullptr; }

void logDirAndFile(const char* dir, const char* name, LogBase& log) {
    log.LogData("dirName", dir && *dir ? dir : "(root)");
    log.LogData("fileName", name);
}

}  // namespace

ClsScMinidriver* ClsScMinidriver::createNewCls() { return new (std::nothrow) ClsScMinidriver(); }

ClsScMinidriver::ClsScMinidriver() {
    setClassNumber(kClassNumber);
    memset(&m_cardData, 0, sizeof m_cardData);
    memset(m_atrBytes, 0, sizeof m_atrBytes);
    memset(m_cardNameBuf, 0, sizeof m_cardNameBuf);
    m_freeSpace = {1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    m_rsaPaddingScheme.setFromUtf8("PSS");
    m_rsaPaddingHash.setFromUtf8("SHA256");
}

ClsScMinidriver::~ClsScMinidriver() {
    LogNull quiet;
    if (m_cardData.pfnCardDeleteContext) deleteContext(true, true, quiet);
    if (m_module) FreeLibrary(m_module);
    releaseReader(quiet);
    memset(&m_cardData, 0, sizeof m_cardData);
}

// ---- Properties ----

void ClsScMinidriver::get_Atr(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_atr);
}

void ClsScMinidriver::get_CardName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_cardName);
}

int ClsScMinidriver::get_MaxContainers() {
    CritSecExitor cs(this);
    return static_cast<int>(m_freeSpace.dwMaxKeyContainers);
}

void ClsScMinidriver::get_RsaPaddingHash(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_rsaPaddingHash);
}

void ClsScMinidriver::put_RsaPaddingHash(XString& name) {
    CritSecExitor cs(this);
    m_rsaPaddingHash.copyFromX(name);
}

void ClsScMinidriver::get_RsaPaddingScheme(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_rsaPaddingScheme);
}

void ClsScMinidriver::put_RsaPaddingScheme(XString& name) {
    CritSecExitor cs(this);
    m_rsaPaddingScheme.copyFromX(name);
}

// ---- Shared helpers ----

bool ClsScMinidriver::need(const void* member, LogBase& log) {
    if (member) return true;
    log.LogError(kMustAcquire);
    return false;
}

bool ClsScMinidriver::checkCode(DWORD code, LogBase& log) {
    m_lastCardError = code;
    if (code == 0) return true;
    lvLogWindowsError(code, log);
    log.LogHex("scardError", static_cast<uint32_t>(code));
    return false;
}

void ClsScMinidriver::logCard(LogBase& log, bool withAtr) {
    log.LogDataX("cardName", m_cardName);
    if (withAtr) log.LogDataX("atr", m_atr);
}

// ---- Choosing and loading the minidriver ----

bool ClsScMinidriver::checkKnownAtrs(StringBuffer& cardName, StringBuffer& dll, StringBuffer& csp, StringBuffer& ksp,
                                     LogBase& log) {
    LogContextExitor ctx(log, "checkKnownAtrs");
    log.LogDataX("ATR", m_atr);
    StringBuffer sysDir;
    if (!systemDirectory(sysDir, log)) return false;
    const knowncards::KnownCard* row = knowncards::findByAtr(m_atr.getUtf8());
    if (!row) return false;
    log.LogData("cardName", row->cardName);
    StringBuffer name(row->dll);
    for (int i = 0; i < 10; ++i) {
        StringBuffer path(sysDir);
        path.append("\\");
        path.append(name);
        log.LogDataSb("checkingDllPath", path);
        if (fileExists(path.getString())) {
            dll.setString(name);
            cardName.setString(row->cardName);
            csp.setString(row->cryptoProvider ? row->cryptoProvider : "");
            ksp.setString(knowncards::kSmartCardKsp);
            return true;
        }
        log.LogInfo("DLL does not exist.");
        if (name.equals("pteidmdrv64.dll")) {
            name.setString("pteidmdrv32.dll");
            log.LogInfo("Checking pteidmdrv32.dll...");
        } else if (name.equals("pteidmdrv32.dll")) {
            name.setString("pteidmdrv.dll");
            log.LogInfo("Checking pteidmdrv.dll...");
        } else {
            return false;
        }
    }
    return false;
}

bool ClsScMinidriver::loadMinidriverDll(const char* fileName, LogBase& log) {
    LogContextExitor ctx(log, "loadMinidriverDll");
    if (m_module && m_moduleName.equals(fileName)) return true;
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    m_moduleName.clear();
    m_acquire = nullptr;
    // The full path in the system directory: a DLL of that name beside the
    // application or on the search path is never loaded in its place.
    StringBuffer path;
    if (!bareFileName(fileName)) {
        log.LogError("The minidriver must be named by its file name alone.");
        log.LogData("dllFilename", fileName);
        return false;
    }
    if (!systemDirectory(path, log)) return false;
    path.append("\\");
    path.append(fileName);
    std::wstring wide;
    HMODULE h = nullptr;
    if (fileExists(path.getString()) && lvToWide(path.getString(), wide))
        h = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        const DWORD err = GetLastError();
        log.LogError("LoadLibraryW failed.");
        lvLogWindowsError(err, log);
        log.LogData("dllFilename", fileName);
        return false;
    }
    m_acquire =
        reinterpret_cast<md::FnAcquireContext>(reinterpret_cast<void*>(GetProcAddress(h, "CardAcquireContext")));
    if (!m_acquire) {
        log.LogError("CardAcquireContext function not found.");
        FreeLibrary(h);
        return false;
    }
    m_module = h;
    m_moduleName.setString(fileName);
    return true;
}

bool ClsScMinidriver::specialTokenDriver(const char* readerName, StringBuffer& cardName, StringBuffer& dll,
                                         LogBase& log) {
    StringBuffer path;
    const char* found = nullptr;
    if (strcmp(readerName, "FS USB Token 0") == 0) {
        if (driverExists(kEpass2003Dll, path, log)) found = kEpass2003Dll;
    } else if (strcmp(readerName, "HYPERSECU USB Token 0") == 0) {
        log.LogInfo("Checking HYPERSECU USB Token 0...");
        const bool hyperSecu = driverExists(kHyperSecuDll, path, log);
        log.LogDataSb("checkDllExists", path);
        if (hyperSecu) {
            log.LogInfo("Found HyperSECU driver...");
            dll.setString(kHyperSecuDll);
            cardName.setString("ePass2003");
            return true;
        }
        log.LogInfo("DLL does not exist.");
        path.clear();
        const bool epass = driverExists(kEpass2003Dll, path, log);
        log.LogDataSb("checkDllExists", path);
        if (epass)
            found = kEpass2003Dll;
        else
            log.LogInfo("DLL does not exist.");
    } else if (dnieAtr(m_atr.getUtf8()) && driverExists(kDnieDll, path, log)) {
        log.LogInfo("Found HID Global OMNIKEY 3x21 driver...");
        dll.setString(kDnieDll);
        cardName.setString("DNIeCM");
        return true;
    }
    if (!found) return false;
    log.LogInfo("Found ePass2003 driver...");
    dll.setString(found);
    cardName.setString("ePass2003");
    return true;
}

void ClsScMinidriver::releaseReader(LogBase& log) {
    if (m_reader) {
        if (m_connected) {
            if (m_reader->disconnectFromReader("leave", log)) m_reader->releaseContext(log);
        } else if (m_contextEstablished) {
            m_reader->releaseContext(log);
        }
        m_reader->deleteSelf();
        m_reader = nullptr;
    }
    m_connected = false;
    m_contextEstablished = false;
}

bool ClsScMinidriver::cacheFreeSpace(LogBase& log) {
    LogContextExitor ctx(log, "cacheFreeSpace");
    m_freeSpace = {1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardQueryFreeSpace), log)) return false;
    const DWORD rv = m_cardData.pfnCardQueryFreeSpace(&m_cardData, 0, &m_freeSpace);
    log.LogDataLong("bytesAvailable", static_cast<int32_t>(m_freeSpace.dwBytesAvailable));
    log.LogDataLong("keyContainersAvailable", static_cast<int32_t>(m_freeSpace.dwKeyContainersAvailable));
    log.LogDataLong("maxKeyContainers", static_cast<int32_t>(m_freeSpace.dwMaxKeyContainers));
    return checkCode(rv, log);
}

// ---- The context ----

bool ClsScMinidriver::acquireContext(const char* readerName, LogBase& log) {
    LogContextExitor ctx(log, "acquireContext");
    if (m_reader) {
        log.LogError("A context is already established. Call DeleteContext before trying to establish a new context.");
        return false;
    }
    // A new context never sees the container map of an earlier card.
    m_cmap.clear();
    m_reader = ClsSCard::createNewCls();
    if (!m_reader) {
        log.LogError("Failed to create internal SCard object.");
        return false;
    }
    m_connected = m_contextEstablished = false;
    auto fail = [&]() {
        releaseReader(log);
        m_atr.clear();
        m_cardName.clear();
        memset(&m_cardData, 0, sizeof m_cardData);
        return false;
    };
    if (!m_reader->establishContext("user", log)) return fail();
    m_contextEstablished = true;
    log.LogData("readerName", readerName);
    if (!m_reader->connectToCardInReader(readerName, "shared", "no_preference", log)) return fail();
    m_connected = true;
    XString status, atr;
    m_reader->get_ReaderStatus(status);
    if (!status.getUtf8Sb().equals("specific")) {
        log.LogError("No card is in the reader.");
        log.LogDataX("readerStatus", status);
        return fail();
    }
    m_reader->get_CardAtr(atr);
    m_atr.copyFromX(atr);
    log.LogDataX("ATR", m_atr);

    StringBuffer cardName, dll, csp, ksp;
    bool known = checkKnownAtrs(cardName, dll, csp, ksp, log);
    if (!known) {
        SmartcardCalais calais;
        known = calais.calaisRegLookup(m_atr.getUtf8(), log);
        if (known) {
            cardName.setString(calais.cardName());
            dll.setString(calais.minidriver());
            csp.setString(calais.cryptoProvider());
            ksp.setString(calais.keyStorageProvider());
        }
    }
    if (!known && !specialTokenDriver(readerName, cardName, dll, log)) return fail();
    log.LogDataSb("cardName", cardName);
    log.LogDataSb("dllFilename", dll);
    log.LogDataSb("cryptoProv", csp);
    log.LogDataSb("keyStorageProv", ksp);
    if (dll.equals("lasermd.dll")) {
        ksp.setString(knowncards::kSmartCardKsp);
        log.LogInfo("Using Microsoft Smart Card Key Storage Provider with lasermd.dll");
    }
    if (cardName.equals("Giesecke & Devrient Sm@rtCafe 3.2") ||
        cardName.equals("Giesecke and Devrient Sm@rtCafe Expert 3.2")) {
        log.LogError("This card does not support the ScMinidriver API.");
        log.LogError("It supports CNG or PKCS11.");
        return fail();
    }
    dll.trim2();
    if (dll.getSize() == 0) {
        log.LogError("This card may not not support the ScMinidriver API.");
        log.LogError("It may support CNG and/or PKCS11..");
        log.LogInfo("Using the default Windows minidriver msclmd.dll");
        dll.setString("msclmd.dll");
    }
    m_cardName.setFromUtf8(cardName.getString());
    if (!loadMinidriverDll(dll.getString(), log)) return fail();
    log.LogInfo("Loaded minidriver DLL.");

    memset(&m_cardData, 0, sizeof m_cardData);
    m_cardData.dwVersion = md::kCardDataVersion;
    DataBuffer atrBytes;
    atrBytes.appendEncoded(m_atr.getUtf8(), "hex");
    if (atrBytes.getSize() > 511) {
        log.LogError("Card ATR is too long");
        return fail();
    }
    log.LogDataHexDb("cardData_atr", atrBytes);
    memset(m_atrBytes, 0, sizeof m_atrBytes);
    memcpy(m_atrBytes, atrBytes.getData2(), atrBytes.getSize());
    m_cardData.pbAtr = m_atrBytes;
    m_cardData.cbAtr = atrBytes.getSize();
    std::wstring wideName;
    lvToWide(cardName.getString(), wideName);
    if (wideName.size() >= 512) {
        log.LogError("Card name is too long");
        return fail();
    }
    log.LogDataSb("cardData_cardName", cardName);
    memset(m_cardNameBuf, 0, sizeof m_cardNameBuf);
    memcpy(m_cardNameBuf, wideName.c_str(), wideName.size() * sizeof(wchar_t));
    m_cardData.pwszCardName = m_cardNameBuf;
    m_cardData.pfnCspAlloc = cspAlloc;
    m_cardData.pfnCspReAlloc = cspReAlloc;
    m_cardData.pfnCspFree = cspFree;
    m_cardData.pfnCspPadData = padData;
    m_cardData.pfnCspUnpadData = cspUnpadData;
    m_cardData.hSCardCtx = static_cast<md::SCARDCONTEXT>(m_reader->contextHandle());
    m_cardData.hScard = static_cast<md::SCARDHANDLE>(m_reader->cardHandle());

    log.LogInfo("Calling CardAcquireContext with CARD_DATA version=7");
    DWORD rv = m_acquire(&m_cardData, 0);
    if (rv != 0) {
        checkCode(rv, log);
        const DWORD asked = m_cardData.dwVersion;
        if (asked != md::kCardDataVersion) log.LogDataLong("requested_card_data_version", static_cast<int32_t>(asked));
        if (asked != md::kCardDataVersion && asked != 0) {
            log.LogInfo("Retry CardAcquireContext with requested CARD_DATA version");
            rv = m_acquire(&m_cardData, 0);
        } else {
            log.LogInfo("Retry CardAcquireContext with CARD_DATA version=6");
            m_cardData.dwVersion = 6;
            rv = m_acquire(&m_cardData, 0);
            if (rv != 0) {
                checkCode(rv, log);
                log.LogInfo("Retry CardAcquireContext with CARD_DATA version=5");
                m_cardData.dwVersion = 5;
                rv = m_acquire(&m_cardData, 0);
            }
        }
        if (!checkCode(rv, log)) return false;
    }
    m_cardData.pvCacheContext = this;
    m_cardData.pfnCspCacheAddFile = cacheAddFile;
    m_cardData.pfnCspCacheLookupFile = cacheLookupFile;
    m_cardData.pfnCspCacheDeleteFile = cacheDeleteFile;
    if (!cacheFreeSpace(log)) return false;
    m_certCache.clear();
    return true;
}

bool ClsScMinidriver::AcquireContext(XString& readerName) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AcquireContext");
    put_VerboseLogging(true);
    const bool ok = acquireContext(readerName.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::deleteContext(bool releaseReaderToo, bool clearNames, LogBase& log) {
    LogContextExitor ctx(log, "deleteContext");
    bool ok = false;
    if (m_cardData.pfnCardDeleteContext) {
        ok = checkCode(m_cardData.pfnCardDeleteContext(&m_cardData), log);
    } else {
        log.LogError("No context was acquired.");
    }
    if (m_reader && releaseReaderToo) {
        if (m_connected && m_reader->disconnectFromReader("leave", log)) {
            log.LogInfo("Releasing SCard context...");
            m_reader->releaseContext(log);
        }
        m_connected = false;
        m_contextEstablished = false;
        m_reader->deleteSelf();
        m_reader = nullptr;
    }
    if (clearNames) {
        m_atr.clear();
        m_cardName.clear();
        memset(m_atrBytes, 0, sizeof m_atrBytes);
        memset(m_cardNameBuf, 0, sizeof m_cardNameBuf);
    }
    memset(&m_cardData, 0, sizeof m_cardData);
    m_fileCache.clear();
    m_certCache.clear();
    // The map belonged to this card; the next one reads its own.
    m_cmap.clear();
    m_pinAuthenticated = false;
    m_freeSpace = {1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    return ok;
}

bool ClsScMinidriver::DeleteContext() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteContext");
    const bool ok = deleteContext(true, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- The file cache offered to the minidriver ----

DWORD WINAPI ClsScMinidriver::cacheAddFile(PVOID ctx, LPWSTR tag, DWORD, PBYTE data, DWORD size) {
    ClsScMinidriver* self = static_cast<ClsScMinidriver*>(ctx);
    if (!self || !tag) return 1;
    DataBuffer copy;
    if (size && (!data || !copy.append(data, size))) return 1;
    self->m_fileCache[std::wstring(tag)].takeData(copy);
    return 0;
}

DWORD WINAPI ClsScMinidriver::cacheLookupFile(PVOID ctx, LPWSTR tag, DWORD, PBYTE* data, PDWORD size) {
    ClsScMinidriver* self = static_cast<ClsScMinidriver*>(ctx);
    if (!self || !tag || !data || !size) return 1;
    auto it = self->m_fileCache.find(std::wstring(tag));
    if (it == self->m_fileCache.end()) return 1;
    const DWORD n = it->second.getSize();
    PBYTE p = static_cast<PBYTE>(cspAlloc(n ? n : 1));
    if (!p) return 1;
    if (n) memcpy(p, it->second.getData2(), n);
    *data = p;
    *size = n;
    return 0;
}

DWORD WINAPI ClsScMinidriver::cacheDeleteFile(PVOID ctx, LPWSTR tag, DWORD) {
    ClsScMinidriver* self = static_cast<ClsScMinidriver*>(ctx);
    if (!self) return 1;
    if (tag) self->m_fileCache.erase(std::wstring(tag));
    return 0;
}

// ---- Card files ----

bool ClsScMinidriver::cardReadFile(const char* dir, const char* name, DWORD& error, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "cardReadFile");
    out.clear();
    error = 0;
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardReadFile), log) || !name) return false;
    logDirAndFile(dir, name, log);
    PBYTE data = nullptr;
    DWORD size = 0;
    DWORD rv;
    try {
        rv = m_cardData.pfnCardReadFile(&m_cardData, const_cast<LPSTR>(dirOrNull(dir)), const_cast<LPSTR>(name), 0,
                                        &data, &size);
    } catch (...) {
        rv = 1;
    }
    error = rv;
    if (rv != 0) {
        checkCode(rv, log);
        if (data) log.LogDataUint32("pcbData", size);
        return false;
    }
    const bool ok = !data || !size || out.append(data, size);
    if (!ok) log.LogError("Failed to copy received data.");
    if (data) cspFree(data);
    return ok;
}

bool ClsScMinidriver::cardWriteFile(const char* dir, const char* name, const DataBuffer& data, LogBase& log) {
    LogContextExitor ctx(log, "cardWriteFile");
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardWriteFile), log) || !name) return false;
    logDirAndFile(dir, name, log);
    LPSTR d = const_cast<LPSTR>(dirOrNull(dir));
    LPSTR f = const_cast<LPSTR>(name);
    PBYTE p = const_cast<PBYTE>(data.getData2());
    DWORD rv = m_cardData.pfnCardWriteFile(&m_cardData, d, f, 0, p, data.getSize());
    if (rv == md::kFileNotFound && m_cardData.pfnCardCreateFile) {
        // Everyone reads, the user writes.
        rv = m_cardData.pfnCardCreateFile(&m_cardData, d, f, data.getSize(), 1);
        if (rv == 0) rv = m_cardData.pfnCardWriteFile(&m_cardData, d, f, 0, p, data.getSize());
    }
    if (!checkCode(rv, log)) {
        log.LogDataUint32("pcbData", data.getSize());
        return false;
    }
    if (dir && strcmp(dir, "mscp") == 0 && strcmp(name, "cmapfile") == 0 && &data != &m_cmap) m_cmap.copy(data);
    return true;
}

bool ClsScMinidriver::cardDeleteFile(const char* dir, const char* name, LogBase& log) {
    LogContextExitor ctx(log, "cardDeleteFile");
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardDeleteFile), log) || !name) return false;
    logDirAndFile(dir, name, log);
    return checkCode(
        m_cardData.pfnCardDeleteFile(&m_cardData, const_cast<LPSTR>(dirOrNull(dir)), const_cast<LPSTR>(name), 0), log);
}

bool ClsScMinidriver::ReadFile(XString& dirName, XString& fileName, ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFile");
    logCard(m_log);
    DWORD error = 0;
    DataBuffer bytes;
    const bool ok = cardReadFile(dirName.getUtf8(), fileName.getUtf8(), error, bytes, m_log);
    if (ok) out.m_data.takeData(bytes);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::WriteFile(XString& dirName, XString& fileName, ClsBinData& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteFile");
    logCard(m_log, false);
    const bool ok = cardWriteFile(dirName.getUtf8(), fileName.getUtf8(), data.m_data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::CardDeleteFile(XString& dirName, XString& fileName) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CardDeleteFile");
    logCard(m_log);
    const bool ok = cardDeleteFile(dirName.getUtf8(), fileName.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::enumCardFiles(const char* dir, std::vector<std::string>& out, LogBase& log) {
    out.clear();
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardEnumFiles), log)) return false;
    LPSTR names = nullptr;
    DWORD size = 0;
    const bool ok =
        checkCode(m_cardData.pfnCardEnumFiles(&m_cardData, const_cast<LPSTR>(dirOrNull(dir)), &names, &size, 0), log);
    // Zero-terminated names, ended by an empty one or the end of the list.
    for (DWORD i = 0; ok && names && i < size && names[i];) {
        const size_t n = strnlen(names + i, size - i);
        out.emplace_back(names + i, n);
        if (log.m_verboseLogging) log.LogData("filename", out.back().c_str());
        i += static_cast<DWORD>(n) + 1;
    }
    if (names) cspFree(names);
    return ok;
}

bool ClsScMinidriver::EnumFiles(XString& dirName, ClsStringTable& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EnumFiles");
    logCard(m_log);
    out.Clear();
    std::vector<std::string> names;
    const bool ok = enumCardFiles(dirName.getUtf8(), names, m_log);
    for (const std::string& name : names) out.appendUtf8(name.c_str(), m_log);
    logSuccessFailure(ok);
    return ok;
}
