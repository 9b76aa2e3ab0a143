// The certificate, message and chain functions of crypt32.dll and
// CryptSetProvParam of advapi32.dll, bound by name on first use (see
// SystemLibrary.h). Each wrapper takes the system function's arguments in
// its order, then the log, and returns its result; when the function is
// missing it returns the failure value (0, FALSE or null) with the thread's
// last error set to ERROR_INVALID_FUNCTION. Null store handles, contexts
// and PFX blobs are refused with a logged error before the system is asked.
// The base provider functions of advapi32 are linked, not bound here.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

class LogBase;

BOOL crypt32CryptEncodeObject(DWORD encoding, LPCSTR structType, const void* structInfo, BYTE* encoded,
                              DWORD* encodedSize, LogBase& log);
BOOL crypt32CryptDecodeObject(DWORD encoding, LPCSTR structType, const BYTE* encoded, DWORD encodedSize, DWORD flags,
                              void* structInfo, DWORD* structInfoSize, LogBase& log);
HCRYPTMSG crypt32CryptMsgOpenToDecode(DWORD encoding, DWORD flags, DWORD msgType, HCRYPTPROV_LEGACY prov,
                                      PCERT_INFO recipientInfo, PCMSG_STREAM_INFO streamInfo, LogBase& log);
BOOL crypt32CryptMsgUpdate(HCRYPTMSG msg, const BYTE* data, DWORD size, BOOL final, LogBase& log);
BOOL crypt32CryptMsgGetParam(HCRYPTMSG msg, DWORD paramType, DWORD index, void* data, DWORD* size, LogBase& log);
BOOL crypt32CryptMsgControl(HCRYPTMSG msg, DWORD flags, DWORD ctrlType, const void* ctrlPara, LogBase& log);
BOOL crypt32CryptMsgClose(HCRYPTMSG msg, LogBase& log);
BOOL crypt32CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA para, DWORD signerIndex, const BYTE* signedBlob,
                                        DWORD signedSize, BYTE* decoded, DWORD* decodedSize, PCCERT_CONTEXT* signerCert,
                                        LogBase& log);
BOOL crypt32CryptVerifyDetachedMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA para, DWORD signerIndex,
                                                const BYTE* signature, DWORD signatureSize, DWORD count,
                                                const BYTE* toBeSigned[], DWORD toBeSignedSizes[],
                                                PCCERT_CONTEXT* signerCert, LogBase& log);
BOOL crypt32CryptEncryptMessage(PCRYPT_ENCRYPT_MESSAGE_PARA para, DWORD recipientCount, PCCERT_CONTEXT recipients[],
                                const BYTE* plain, DWORD plainSize, BYTE* encrypted, DWORD* encryptedSize,
                                LogBase& log);
BOOL crypt32CryptDecryptMessage(PCRYPT_DECRYPT_MESSAGE_PARA para, const BYTE* encrypted, DWORD encryptedSize,
                                BYTE* decrypted, DWORD* decryptedSize, PCCERT_CONTEXT* exchangeCert, LogBase& log);
HCERTSTORE crypt32CertOpenStore(LPCSTR provider, DWORD encoding, HCRYPTPROV_LEGACY prov, DWORD flags, const void* para,
                                LogBase& log);
BOOL crypt32CertCloseStore(HCERTSTORE store, DWORD flags, LogBase& log);
BOOL crypt32CertSaveStore(HCERTSTORE store, DWORD encoding, DWORD saveAs, DWORD saveTo, void* saveToPara, DWORD flags,
                          LogBase& log);
PCCERT_CONTEXT crypt32CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous, LogBase& log);
PCCERT_CONTEXT crypt32CertFindCertificateInStore(HCERTSTORE store, DWORD encoding, DWORD findFlags, DWORD findType,
                                                 const void* findPara, PCCERT_CONTEXT previous, LogBase& log);
PCCERT_CONTEXT crypt32CertGetSubjectCertificateFromStore(HCERTSTORE store, DWORD encoding, PCERT_INFO certId,
                                                         LogBase& log);
BOOL crypt32CertAddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT context, DWORD disposition,
                                             PCCERT_CONTEXT* storeContext, LogBase& log);
BOOL crypt32CertDeleteCertificateFromStore(PCCERT_CONTEXT context, LogBase& log);
PCCERT_CONTEXT crypt32CertCreateCertificateContext(DWORD encoding, const BYTE* encoded, DWORD encodedSize,
                                                   LogBase& log);
PCCERT_CONTEXT crypt32CertDuplicateCertificateContext(PCCERT_CONTEXT context, LogBase& log);
BOOL crypt32CertFreeCertificateContext(PCCERT_CONTEXT context, LogBase& log);
BOOL crypt32CertGetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, void* data, DWORD* size,
                                              LogBase& log);
BOOL crypt32CertSetCertificateContextProperty(PCCERT_CONTEXT context, DWORD propId, DWORD flags, const void* data,
                                              LogBase& log);
BOOL crypt32CertVerifyRevocation(DWORD encoding, DWORD revType, DWORD count, PVOID contexts[], DWORD flags,
                                 PCERT_REVOCATION_PARA para, PCERT_REVOCATION_STATUS status, LogBase& log);
DWORD crypt32CertNameToStr(DWORD encoding, PCERT_NAME_BLOB name, DWORD strType, LPWSTR out, DWORD outSize,
                           LogBase& log);
HCERTSTORE crypt32PFXImportCertStore(CRYPT_DATA_BLOB* pfx, LPCWSTR password, DWORD flags, LogBase& log);
BOOL advapi32CryptSetProvParam(HCRYPTPROV prov, DWORD param, const BYTE* data, DWORD flags, LogBase& log);
BOOL crypt32CertGetCertificateChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT context, LPFILETIME time,
                                    HCERTSTORE additionalStore, PCERT_CHAIN_PARA para, DWORD flags, LPVOID reserved,
                                    PCCERT_CHAIN_CONTEXT* chain, LogBase& log);
void crypt32CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain, LogBase& log);
BOOL crypt32CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT context, DWORD flags, void* parameters,
                                              HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* keySpec, BOOL* callerFrees,
                                              LogBase& log);

// Whether crypt32 and advapi32 load (false with the failure logged).
bool loadCrypt32Dll(LogBase& log);
bool loadAdvapi32Dll(LogBase& log);
// The four chain functions, found together or not at all (the two engine
// functions are looked up though no wrapper calls them).
bool loadCrypt32ChainFunctions(LogBase& log);
bool loadCryptAcquireCertificatePrivateKey(LogBase& log);
// Whether the binding has a function of this exported name and it resolves
// (false with the failure logged; unknown names log "Not a bound function").
bool crypt32FunctionBound(const char* name, LogBase& log);

#endif
