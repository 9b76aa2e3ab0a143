#include "windows/bind/Crypt32Binding.h"

#include <cstring>

#include "core/LogBase.h"
#include "windows/bind/SystemLibrary.h"

namespace {

SystemLibrary g_crypt32("crypt32.dll");
SystemLibrary g_advapi32("advapi32.dll");

SystemFunction g_encodeObject(g_crypt32, "CryptEncodeObject");
SystemFunction g_decodeObject(g_crypt32, "CryptDecodeObject");
SystemFunction g_msgOpenToDecode(g_crypt32, "CryptMsgOpenToDecode");
SystemFunction g_msgUpdate(g_crypt32, "CryptMsgUpdate");
SystemFunction g_msgGetParam(g_crypt32, "CryptMsgGetParam");
SystemFunction g_msgControl(g_crypt32, "CryptMsgControl");
SystemFunction g_msgClose(g_crypt32, "CryptMsgClose");
SystemFunction g_verifyMessageSignature(g_crypt32, "CryptVerifyMessageSignature");
SystemFunction g_verifyDetachedSignature(g_crypt32, "CryptVerifyDetachedMessageSignature");
SystemFunction g_encryptMessage(g_crypt32, "CryptEncryptMessage");
SystemFunction g_decryptMessage(g_crypt32, "CryptDecryptMessage");
SystemFunction g_openStore(g_crypt32, "CertOpenStore");
SystemFunction g_closeStore(g_crypt32, "CertCloseStore");
SystemFunction g_saveStore(g_crypt32, "CertSaveStore");
SystemFunction g_enumCertificates(g_crypt32, "CertEnumCertificatesInStore");
SystemFunction g_findCertificate(g_crypt32, "CertFindCertificateInStore");
SystemFunction g_subjectFromStore(g_crypt32, "CertGetSubjectCertificateFromStore");
SystemFunction g_addContext(g_crypt32, "CertAddCertificateContextToStore");
SystemFunction g_deleteFromStore(g_crypt32, "CertDeleteCertificateFromStore");
SystemFunction g_createContext(g_crypt32, "CertCreateCertificateContext");
SystemFunction g_duplicateContext(g_crypt32, "CertDuplicateCertificateContext");
SystemFunction g_freeContext(g_crypt32, "CertFreeCertificateContext");
SystemFunction g_getProperty(g_crypt32, "CertGetCertificateContextProperty");
SystemFunction g_setProperty(g_crypt32, "CertSetCertificateContextProperty");
SystemFunction g_verifyRevocation(g_crypt32, "CertVerifyRevocation");
SystemFunction g_nameToStr(g_crypt32, "CertNameToStrW");
SystemFunction g_pfxImport(g_crypt32, "PFXImportCertStore");
SystemFunction g_setProvParam(g_advapi32, "CryptSetProvParam");
SystemFunction g_freeChain(g_crypt32, "CertFreeCertificateChain");
SystemFunction g_freeChainEngine(g_crypt32, "CertFreeCertificateChainEngine");
SystemFunction g_getChain(g_crypt32, "CertGetCertificateChain");
SystemFunction g_createChainEngine(g_crypt32, "CertCreateCertificateChainEngine");
SystemFunction g_acquirePrivateKey(g_crypt32, "CryptAcquireCertificatePrivateKey");

SystemFunction* const g_all[] = {&g_encodeObject,
                                 &g_decodeObject,
                                 &g_msgOpenToDecode,
                                 &g_msgUpdate,
                                 &g_msgGetParam,
                                 &g_msgControl,
                                 &g_msgClose,
                                 &g_verifyMessageSignature,
                                 &g_verifyDetachedSignature,
                                 &g_encryptMessage,
                                 &g_decryptMessage,
                                 &g_openStore,
                                 &g_closeStore,
                                 &g_saveStore,
                                 &g_enumCertificates,
                                 &g_findCertificate,
                                 &g_subjectFromStore,
                                 &g_addContext,
                                 &g_deleteFromStore,
                                 &g_createContext,
                                 &g_duplicateContext,
                                 &g_freeContext,
                                 &g_getProperty,
                                 &g_setProperty,
                                 &g_verifyRevocation,
                                 &g_nameToStr,
                                 &g_pfxImport,
                                 &g_setProvParam,
                                 &g_freeChain,
                                 &g_freeChainEngine,
                                 &g_getChain,
                                 &g_createChainEngine,
                                 &g_acquirePrivateKey};

// The bound function, or null with the thread's last error set as the
// system sets it for a function that does not exist.
template <typename Fn>
Fn bound(SystemFunction& function, LogBase& log) {
    Fn fn = function.get<Fn>(log);
    if (!fn) SetLastError(ERROR_INVALID_FUNCTION);
    return fn;
}

bool storeGiven(HCERTSTORE store, LogBase& log) {
    if (!store) log.LogError("hCertStore is null");
    return store != nullptr;
}

bool contextGiven(PCCERT_CONTEXT context, LogBase& log) {
    if (!context) log.LogError("pCertContext is null");
    return context != nullptr;
}

}  // namespace

bool loadCrypt32Dll(LogBase& log) { return g_crypt32.module(log) != nullptr; }

bool loadAdvapi32Dll(LogBase& log) { return g_advapi32.module(log) != nullptr; }

bool loadCrypt32ChainFunctions(LogBase& log) {
    for (SystemFunction* f : {&g_freeChain, &g_freeChainEngine, &g_getChain, &g_createChainEngine}) {
        if (!f->get<void (*)()>(log)) return false;
    }
    return true;
}

bool loadCryptAcquireCertificatePrivateKey(LogBase& log) { return g_acquirePrivateKey.get<void (*)()>(log); }

bool crypt32FunctionBound(const char* name, LogBase& log) {
    for (SystemFunction* f : g_all) {
        if (name && std::strcmp(f->name(), name) == 0) return f->get<void (*)()>(log) != nullptr;
    }
    log.LogError("Not a bound function");
    log.LogData("name", name ? name : "");
    return false;
}

BOOL crypt32CryptEncodeObject(DWORD encoding, LPCSTR structType, const void* structInfo, BYTE* encoded,
                              DWORD* encodedSize, LogBase& log) {
    auto fn = bound<decltype(&::CryptEncodeObject)>(g_encodeObject, log);
    return fn ? fn(encoding, structType, structInfo, encoded, encodedSize) : FALSE;
}

BOOL crypt32CryptDecodeObject(DWORD encoding, LPCSTR structType, const BYTE* encoded, DWORD encodedSize, DWORD flags,
                              void* structInfo, DWORD* structInfoSize, LogBase& log) {
    auto fn = bound<decltype(&::CryptDecodeObject)>(g_decodeObject, log);
    return fn ? fn(encoding, structType, encoded, encodedSize, flags, structInfo, structInfoSize) : FALSE;
}

HCRYPTMSG crypt32CryptMsgOpenToDecode(DWORD encoding, DWORD flags, DWORD msgType, HCRYPTPROV_LEGACY prov,
                                      PCERT_INFO recipientInfo, PCMSG_STREAM_INFO streamInfo, LogBase& log) {
    auto fn = bound<decltype(&::CryptMsgOpenToDecode)>(g_msgOpenToDecode, log);
    return fn ? fn(encoding, flags, msgType, prov, recipientInfo, streamInfo) : nullptr;
}

BOOL crypt32CryptMsgUpdate(HCRYPTMSG msg, const BYTE* data, DWORD size, BOOL final, LogBase& log) {
    auto fn = bound<decltype(&::CryptMsgUpdate)>(g_msgUpdate, log);
    return fn ? fn(msg, data, size, final) : FALSE;
}

BOOL crypt32CryptMsgGetParam(HCRYPTMSG msg, DWORD paramType, DWORD index, void* data, DWORD* size, LogBase& log) {
    auto fn = bound<decltype(&::CryptMsgGetParam)>(g_msgGetParam, log);
    return fn ? fn(msg, paramType, index, data, size) : FALSE;
}

BOOL crypt32CryptMsgControl(HCRYPTMSG msg, DWORD flags, DWORD ctrlType, const void* ctrlPara, LogBase& log) {
    auto fn = bound<decltype(&::CryptMsgControl)>(g_msgControl, log);
    return fn ? fn(msg, flags, ctrlType, ctrlPara) : FALSE;
}

BOOL crypt32CryptMsgClose(HCRYPTMSG msg, LogBase& log) {
    auto fn = bound<decltype(&::CryptMsgClose)>(g_msgClose, log);
    return fn ? fn(msg) : FALSE;
}

BOOL crypt32CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA para, DWORD signerIndex, const BYTE* signedBlob,
                                        DWORD signedSize, BYTE* decoded, DWORD* decodedSize, PCCERT_CONTEXT* signerCert,
                                        LogBase& log) {
    auto fn = bound<decltype(&::CryptVerifyMessageSignature)>(g_verifyMessageSignature, log);
    return fn ? fn(para, signerIndex, signedBlob, signedSize, decoded, decodedSize, signerCert) : FALSE;
}

BOOL crypt32CryptVerifyDetachedMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA para, DWORD signerIndex,
                                                const BYTE* signature, DWORD signatureSize, DWORD count,
                                                const BYTE* toBeSigned[], DWORD toBeSignedSizes[],
                                                PCCERT_CONTEXT* signerCert, LogBase& log) {
    auto fn = bound<decltype(&::CryptVerifyDetachedMessageSignature)>(g_verifyDetachedSignature, log);
    return fn ? fn(para, signerIndex, signature, signatureSize, count, toBeSigned, toBeSignedSizes, signerCert) : FALSE;
}

BOOL crypt32CryptEncryptMessage(PCRYPT_ENCRYPT_MESSAGE_PARA para, DWORD recipientCount, PCCERT_CONTEXT recipients[],
                                const BYTE* plain, DWORD plainSize, BYTE* encrypted, DWORD* encryptedSize,
                                LogBase& log) {
    auto fn = bound<decltype(&::CryptEncryptMessage)>(g_encryptMessage, log);
    return fn ? fn(para, recipientCount, recipients, plain, plainSize, encrypted, encryptedSize) : FALSE;
}

BOOL crypt32CryptDecryptMessage(PCRYPT_DECRYPT_MESSAGE_PARA para, const BYTE* encrypted, DWORD encryptedSize,
                                BYTE* decrypted, DWORD* decryptedSize, PCCERT_CONTEXT* exchangeCert, LogBase& log) {
    auto fn = bound<decltype(&::CryptDecryptMessage)>(g_decryptMessage, log);
    return fn ? fn(para, encrypted, encryptedSize, decrypted, decryptedSize, exchangeCert) : FALSE;
}

HCERTSTORE crypt32CertOpenStore(LPCSTR provider, DWORD encoding, HCRYPTPROV_LEGACY prov, DWORD flags, const void* para,
                                LogBase& log) {
    auto fn = bound<decltype(&::CertOpenStore)>(g_openStore, log);
    return fn ? fn(provider, encoding, prov, flags, para) : nullptr;
}

BOOL crypt32CertCloseStore(HCERTSTORE store, DWORD flags, LogBase& log) {
    auto fn = bound<decltype(&::CertCloseStore)>(g_closeStore, log);
    return fn && storeGiven(store, log) ? fn(store, flags) : FALSE;
}

BOOL crypt32CertSaveStore(HCERTSTORE store, DWORD encoding, DWORD saveAs, DWORD saveTo, void* saveToPara, DWORD flags,
                          LogBase& log) {
    auto fn = bound<decltype(&::CertSaveStore)>(g_saveStore, log);
    return fn && storeGiven(store, log) ? fn(store, encoding, saveAs, saveTo, saveToPara, flags) : FALSE;
}

PCCERT_CONTEXT crypt32CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous, LogBase& log) {
    auto fn = bound<decltype(&::CertEnumCertificatesInStore)>(g_enumCertificates, log);
    return fn && storeGiven(store, log) ? fn(store, previous) : nullptr;
}

PCCERT_CONTEXT crypt32CertFindCertificateInStore(HCERTSTORE store, DWORD encoding, DWORD findFlags, DWORD findType,
                                                 const void* findPara, PCCERT_CONTEXT previous, LogBase& log) {
    auto fn = bound<decltype(&::CertFindCertificateInStore)>(g_findCertificate, log);
    return fn && storeGiven(store, log) ? fn(store, encoding, findFlags, findType, findPara, previous) : nullptr;
}

PCCERT_CONTEXT crypt32CertGetSubjectCertificateFromStore(HCERTSTORE store, DWORD encoding, PCERT_INFO certId,
                                                         LogBase& log) {
    auto fn = bound<decltype(&::CertGetSubjectCertificateFromStore)>(g_subjectFromStore, log);
    return fn && storeGiven(store, log) ? fn(store, encoding, certId) : nullptr;
}

BOOL crypt32CertAddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT context, DWORD disposition,
                                             PCCERT_CONTEXT* storeContext, LogBase& log) {
    auto fn = bound<decltype(&::CertAddCertificateContextToStore)>(g_addContext, log);
    // The store is checked first: with both null only its error is logged.
    return fn && storeGiven(store, log) && contextGiven(context, log) ? fn(store, context, disposition, storeContext)
                                                                      : FALSE;
}

BOOL crypt32CertDeleteCertificateFromStore(PCCERT_CONTEXT context, LogBase& log) {
    auto fn = bound<decltype(&::CertDeleteCertificateFromStore)>(g_deleteFromStore, log);
    return fn ? fn(context) : FALSE;
}

PCCERT_CONTEXT crypt32CertCreateCertificateContext(DWORD encoding, const BYTE* encoded, DWORD encodedSize,
                                                   LogBase& log) {
    auto fn = bound<decltype(&::CertCreateCertificateContext)>(g_createContext, log);
    return fn ? fn(encoding, encoded, encodedSize) : nullptr;
}

PCCERT_CONTEXT crypt32CertDuplicateCertificateContext(PCCERT_CONTEXT context, LogBase& log) {
    auto fn = bound<decltype(&::CertDuplicateCertificateContext)>(g_duplicateContext, log);
    return fn && contextGiven(context, log) ? fn(context) : nullptr;
}

BOOL crypt32CertFreeCertificateContext(PCCERT_CONTEXT context, LogBase& log) {
    auto fn = bound<decltype(&::CertFreeCertificateContext)>(g_freeContext, log);
    return fn && contextGiven(context, log) ? fn(context) : FALSE;
}

BOOL crypt32CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size,
                                              LogBase& log) {
    auto fn = bound<decltype(&::CertGetCertificateContextProperty)>(g_getProperty, log);
    return fn && contextGiven(context, log) ? fn(context, propId, data, size) : FALSE;
}

BOOL crypt32CertSetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, DWORD flags, const void* data,
                                              LogBase& log) {
    auto fn = bound<decltype(&::CertSetCertificateContextProperty)>(g_setProperty, log);
    return fn && contextGiven(context, log) ? fn(context, propId, flags, data) : FALSE;
}

BOOL crypt32CertVerifyRevocation(DWORD encoding, DWORD revType, DWORD count, PVOID contexts[], DWORD flags,
                                 PCERT_REVOCATION_PARA para, PCERT_REVOCATION_STATUS status, LogBase& log) {
    auto fn = bound<decltype(&::CertVerifyRevocation)>(g_verifyRevocation, log);
    return fn ? fn(encoding, revType, count, contexts, flags, para, status) : FALSE;
}

DWORD crypt32CertNameToStr(DWORD encoding, PCERT_NAME_BLOB name, DWORD strType, LPWSTR out, DWORD outSize,
                           LogBase& log) {
    auto fn = bound<decltype(&::CertNameToStrW)>(g_nameToStr, log);
    return fn ? fn(encoding, name, strType, out, outSize) : 0;
}

HCERTSTORE crypt32PFXImportCertStore(CRYPT_DATA_BLOB* pfx, LPCWSTR password, DWORD flags, LogBase& log) {
    auto fn = bound<decltype(&::PFXImportCertStore)>(g_pfxImport, log);
    if (!fn) return nullptr;
    if (!pfx) {
        log.LogError("pPFX is null");
        return nullptr;
    }
    return fn(pfx, password, flags);
}

BOOL advapi32CryptSetProvParam(HCRYPTPROV prov, DWORD param, const BYTE* data, DWORD flags, LogBase& log) {
    auto fn = g_setProvParam.get<decltype(&::CryptSetProvParam)>(log);
    if (!fn) {
        log.LogError("No CryptSetProvParam function!");
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return fn(prov, param, data, flags);
}

BOOL crypt32CertGetCertificateChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT context, LPFILETIME time,
                                    HCERTSTORE additionalStore, PCERT_CHAIN_PARA para, DWORD flags, LPVOID reserved,
                                    PCCERT_CHAIN_CONTEXT* chain, LogBase& log) {
    if (!loadCrypt32ChainFunctions(log)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    auto fn = bound<decltype(&::CertGetCertificateChain)>(g_getChain, log);
    return fn(engine, context, time, additionalStore, para, flags, reserved, chain);
}

void crypt32CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain, LogBase& log) {
    if (!loadCrypt32ChainFunctions(log)) return;
    bound<decltype(&::CertFreeCertificateChain)>(g_freeChain, log)(chain);
}

BOOL crypt32CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT context, DWORD flags, void* parameters,
                                              HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec, BOOL* callerFrees,
                                              LogBase& log) {
    auto fn = bound<decltype(&::CryptAcquireCertificatePrivateKey)>(g_acquirePrivateKey, log);
    return fn ? fn(context, flags, parameters, key, keySpec, callerFrees) : FALSE;
}
