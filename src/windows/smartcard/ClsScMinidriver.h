// The smart-card minidriver component of the Windows build: a card in a
// named reader reached through its vendor's minidriver DLL (the
// CardAcquireContext entry point and the version 7 card data table).
//
// ClsScMinidriver.cpp: the context, the DLL and the card files;
// ScMinidriverPins.cpp: PINs and card properties;
// ScMinidriverKeys.cpp: key containers, key blobs and signing;
// ScMinidriverCerts.cpp: the certificates kept on the card.
#pragma once
#ifdef _WIN32

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "windows/smartcard/CardFiles.h"
#include "windows/smartcard/MinidriverTypes.h"

class ClsBinData;
class ClsCert;
class ClsJsonObject;
class ClsPrivateKey;
class ClsPublicKey;
class ClsSCard;
class ClsStringTable;
class Certificate;
class CertificateHolder;
class _lvPublicKey;

class ClsScMinidriver : public ClsBase {
public:
    static constexpr int kClassNumber = 162;

    static ClsScMinidriver* createNewCls();
    ~ClsScMinidriver() override;

    // ---- Properties ----
    void get_Atr(XString& out);
    void get_CardName(XString& out);
    int get_MaxContainers();
    void get_RsaPaddingHash(XString& out);
    void put_RsaPaddingHash(XString& name);
    void get_RsaPaddingScheme(XString& out);
    void put_RsaPaddingScheme(XString& name);

    // ---- Context and card files (ClsScMinidriver.cpp) ----
    bool AcquireContext(XString& readerName);
    bool DeleteContext();
    bool ReadFile(XString& dirName, XString& fileName, ClsBinData& out);
    bool WriteFile(XString& dirName, XString& fileName, ClsBinData& data);
    bool CardDeleteFile(XString& dirName, XString& fileName);
    bool EnumFiles(XString& dirName, ClsStringTable& out);

    // ---- PINs and properties (ScMinidriverPins.cpp) ----
    // 0 authenticated; n > 0 wrong, n tries left; -1 blocked; -2 other
    // failures. A wrong PIN with no tries left is blocked: -1.
    int PinAuthenticate(XString& pinId, XString& pin);
    int PinAuthenticateHex(XString& pinId, XString& pinHex);
    int PinChange(XString& pinId, XString& currentPin, XString& newPin);
    bool PinDeauthenticate(XString& pinId);
    bool GetCardProperties(ClsJsonObject& json);

    // ---- Key containers and signing (ScMinidriverKeys.cpp) ----
    bool GenerateKey(int containerIndex, XString& keySpec, XString& keyType, int keySize, XString& pinId);
    bool ImportKey(int containerIndex, XString& keySpec, ClsPrivateKey& key, XString& pinId);
    bool DeleteKeyContainer(int containerIndex);
    bool GetContainerKeys(int containerIndex, ClsPublicKey& sigKey, ClsPublicKey& kexKey);
    bool SignData(int containerIndex, XString& keySpec, XString& hashAlg, ClsBinData& data, ClsBinData& sig);

    // ---- Certificates (ScMinidriverCerts.cpp) ----
    bool GetCspContainerMap(ClsJsonObject& json);
    bool ListCerts(XString& certPart, ClsStringTable& out);
    bool GetCert(int containerIndex, XString& keySpec, ClsCert& cert);
    bool FindCert(XString& certPart, XString& partValue, ClsCert& cert);
    bool ImportCert(ClsCert& cert, int containerIndex, XString& keySpec, XString& pinId);
    bool DeleteCert(ClsCert& cert, bool deleteKeyContainer);

    // ---- For other components (under their caller's lock) ----
    bool acquireContext(const char* readerName, LogBase& log);
    bool deleteContext(bool releaseReader, bool clearNames, LogBase& log);
    bool cardReadFile(const char* dir, const char* name, DWORD& error, DataBuffer& out, LogBase& log);
    bool cardWriteFile(const char* dir, const char* name, const DataBuffer& data, LogBase& log);
    bool cardDeleteFile(const char* dir, const char* name, LogBase& log);
    int pinAuthenticate(DWORD role, const unsigned char* pin, DWORD n, LogBase& log);
    bool multiPinAuthenticate(XString& pinText, LogBase& log);
    bool needsLoginEveryTime();
    bool pinAuthenticated() const { return m_pinAuthenticated; }
    void forgetPinAuthentication() { m_pinAuthenticated = false; }
    // The code of the last minidriver call that failed, 0 after a success.
    DWORD lastCardError() const { return m_lastCardError; }
    bool scSignData(int containerIndex, const char* keySpec, const char* hashAlg, const DataBuffer& data,
                    DataBuffer& sig, LogBase& log);
    bool getCert(int containerIndex, const char* keySpec, ClsCert& cert, LogBase& log);
    bool findCert(const char* part, const char* value, ClsCert& cert, LogBase& log);

    // The services handed to the minidriver.
    static DWORD WINAPI cacheAddFile(PVOID ctx, LPWSTR tag, DWORD flags, PBYTE data, DWORD size);
    static DWORD WINAPI cacheLookupFile(PVOID ctx, LPWSTR tag, DWORD flags, PBYTE* data, PDWORD size);
    static DWORD WINAPI cacheDeleteFile(PVOID ctx, LPWSTR tag, DWORD flags);
    static DWORD WINAPI padData(md::CARD_SIGNING_INFO* info, DWORD maxWidth, DWORD* size, PBYTE* out);

private:
    ClsScMinidriver();

    // ---- ClsScMinidriver.cpp ----
    bool checkKnownAtrs(StringBuffer& cardName, StringBuffer& dll, StringBuffer& csp, StringBuffer& ksp, LogBase& log);
    // Three tokens by reader name or ATR, when neither the table nor the
    // card database knows the card: their vendor's driver when installed.
    bool specialTokenDriver(const char* readerName, StringBuffer& cardName, StringBuffer& dll, LogBase& log);
    bool loadMinidriverDll(const char* fileName, LogBase& log);
    void releaseReader(LogBase& log);
    bool cacheFreeSpace(LogBase& log);
    // The names in a card directory (null or empty: the root).
    bool enumCardFiles(const char* dir, std::vector<std::string>& out, LogBase& log);
    void logCard(LogBase& log, bool withAtr = true);
    // Logs "Must first AcquireContext." when the member is empty.
    bool need(const void* member, LogBase& log);
    // The code of a call into the minidriver: 0, or logged as a failure.
    bool checkCode(DWORD code, LogBase& log);

    // ---- ScMinidriverPins.cpp ----
    static DWORD pinRole(XString& pinId);
    int pinResult(DWORD code, DWORD remaining, LogBase& log);
    bool getPinInfo(DWORD role, const char* roleName, ClsJsonObject& json, LogBase& log);
    void finishIntMethod(int result);

    // ---- ScMinidriverKeys.cpp ----
    bool readCmapFile(DWORD& error, LogBase& log);
    bool cmap(LogBase& log);
    bool getContainerKeys(int index, _lvPublicKey& sig, _lvPublicKey& kex, LogBase& log);
    bool importKeyBlob(int index, const _lvPublicKey& key, const char* keySpec, XString& pinId, DWORD& keySpecOut,
                       DWORD& keySizeOut, LogBase& log);
    bool deleteKeyContainer(int index, LogBase& log);

    // ---- ScMinidriverCerts.cpp ----
    Certificate* cardCertificate(const char* fileName, LogBase& log);
    bool cacheCertFile(const char* fileName, const DataBuffer& der, LogBase& log);
    // A copy of the card certificate, linked to the key of its container.
    bool handOut(Certificate* cert, unsigned index, bool keyExchange, ClsCert& out, LogBase& log);
    bool certMatches(Certificate* cert, const char* part, const char* value, LogBase& log);
    bool certFileMatches(ClsCert& cert, const char* fileName, LogBase& log);

    HMODULE m_module = nullptr;
    StringBuffer m_moduleName;
    md::FnAcquireContext m_acquire = nullptr;
    md::CARD_DATA m_cardData;
    unsigned char m_atrBytes[512];
    wchar_t m_cardNameBuf[512];
    md::CARD_FREE_SPACE_INFO m_freeSpace;
    XString m_cardName;
    XString m_atr;
    bool m_contextEstablished = false;
    bool m_connected = false;
    ClsSCard* m_reader = nullptr;
    std::map<std::wstring, DataBuffer> m_fileCache;
    DataBuffer m_cmap;
    std::map<std::string, std::unique_ptr<CertificateHolder>> m_certCache;
    XString m_rsaPaddingScheme;
    XString m_rsaPaddingHash;
    bool m_pinAuthenticated = false;
    DWORD m_lastCardError = 0;
};

#endif
