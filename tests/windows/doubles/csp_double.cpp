// A CryptoAPI card provider over a scripted card kept in a directory
// (LV_TEST_CSP_DIR): the card's certificate in <dir>/cert.der, its key as
// a CryptoAPI private-key blob in <dir>/key.blob, its PIN in <dir>/pin.
// Every context, verify contexts too, opens the card's one container
// ("card container"); the key lives in a container of wine's AES provider
// named after the directory, which does the hashing and signing. A
// signature needs the card's PIN first (PP_SIGNATURE_PIN); the key hands
// out the certificate (KP_CERTIFICATE) and the provider a store of it with
// its key record (PP_USER_CERTSTORE).
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "DoubleFiles.h"

namespace {

using doubles::readAll;

constexpr const char* kContainer = "card container";
constexpr const wchar_t* kProviderName = L"LvTest Card CSP";

std::string cardDir() { return doubles::env("LV_TEST_CSP_DIR"); }

struct Prov {
    HCRYPTPROV inner = 0;
    bool pinGiven = false;
};

Prov* prov(HCRYPTPROV h) { return reinterpret_cast<Prov*>(h); }

// The card's key in the inner provider, imported on first use.
bool openInner(Prov& p) {
    std::string inner = "lvtest-csp-" + cardDir();
    for (char& c : inner)
        if (c == '\\' || c == '/' || c == ':') c = '-';
    if (CryptAcquireContextA(&p.inner, inner.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0)) return true;
    std::string blob;
    HCRYPTKEY key = 0;
    if (!readAll(cardDir() + "\\key.blob", blob) ||
        !CryptAcquireContextA(&p.inner, inner.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, CRYPT_NEWKEYSET))
        return false;
    if (!CryptImportKey(p.inner, reinterpret_cast<const BYTE*>(blob.data()), DWORD(blob.size()), 0, 0, &key))
        return false;
    CryptDestroyKey(key);
    return true;
}

BOOL copyOut(const void* data, DWORD n, BYTE* out, DWORD* len) {
    if (out && *len < n) {
        *len = n;
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    if (out) memcpy(out, data, n);
    *len = n;
    return TRUE;
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI CPAcquireContext(HCRYPTPROV* phProv, LPSTR, DWORD flags, void*) {
    if (flags & CRYPT_DELETEKEYSET) {
        SetLastError(NTE_BAD_FLAGS);
        return FALSE;
    }
    Prov* p = new Prov();
    if (!openInner(*p)) {
        delete p;
        SetLastError(NTE_BAD_KEYSET);
        return FALSE;
    }
    *phProv = reinterpret_cast<HCRYPTPROV>(p);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI CPReleaseContext(HCRYPTPROV h, DWORD) {
    CryptReleaseContext(prov(h)->inner, 0);
    delete prov(h);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI CPGetProvParam(HCRYPTPROV h, DWORD param, BYTE* data, DWORD* len, DWORD flags) {
    if (param == PP_CONTAINER || param == PP_UNIQUE_CONTAINER)
        return copyOut(kContainer, DWORD(strlen(kContainer) + 1), data, len);
    if (param == PP_NAME) return copyOut("LvTest Card CSP", 16, data, len);
    if (param == PP_USER_CERTSTORE) {
        std::string der;
        HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        PCCERT_CONTEXT cert = nullptr;
        if (!store || !readAll(cardDir() + "\\cert.der", der) ||
            !CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                              DWORD(der.size()), CERT_STORE_ADD_ALWAYS, &cert)) {
            if (store) CertCloseStore(store, 0);
            SetLastError(NTE_NOT_FOUND);
            return FALSE;
        }
        wchar_t container[] = L"card container";
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = container;
        info.pwszProvName = const_cast<wchar_t*>(kProviderName);
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = AT_KEYEXCHANGE;
        CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
        CertFreeCertificateContext(cert);
        return copyOut(&store, sizeof store, data, len);
    }
    return CryptGetProvParam(prov(h)->inner, param, data, len, flags);
}

__declspec(dllexport) BOOL WINAPI CPSetProvParam(HCRYPTPROV h, DWORD param, const BYTE* data, DWORD flags) {
    if (param != PP_SIGNATURE_PIN && param != PP_KEYEXCHANGE_PIN)
        return CryptSetProvParam(prov(h)->inner, param, data, flags);
    std::string pin;
    const bool ok = data && readAll(cardDir() + "\\pin", pin) && pin == reinterpret_cast<const char*>(data);
    prov(h)->pinGiven = ok;
    if (!ok) SetLastError(SCARD_W_WRONG_CHV);
    return ok;
}

__declspec(dllexport) BOOL WINAPI CPGetUserKey(HCRYPTPROV h, DWORD spec, HCRYPTKEY* key) {
    return CryptGetUserKey(prov(h)->inner, spec, key);
}

__declspec(dllexport) BOOL WINAPI
    CPGetKeyParam(HCRYPTPROV, HCRYPTKEY key, DWORD param, BYTE* data, DWORD* len, DWORD flags) {
    if (param != KP_CERTIFICATE) return CryptGetKeyParam(key, param, data, len, flags);
    std::string der;
    if (!readAll(cardDir() + "\\cert.der", der)) {
        SetLastError(SCARD_E_NO_SUCH_CERTIFICATE);
        return FALSE;
    }
    return copyOut(der.data(), DWORD(der.size()), data, len);
}

__declspec(dllexport) BOOL WINAPI CPDestroyKey(HCRYPTPROV, HCRYPTKEY key) { return CryptDestroyKey(key); }

__declspec(dllexport) BOOL WINAPI CPCreateHash(HCRYPTPROV h, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
    return CryptCreateHash(prov(h)->inner, alg, key, flags, hash);
}

__declspec(dllexport) BOOL WINAPI CPDestroyHash(HCRYPTPROV, HCRYPTHASH hash) { return CryptDestroyHash(hash); }

__declspec(dllexport) BOOL WINAPI CPHashData(HCRYPTPROV, HCRYPTHASH hash, const BYTE* data, DWORD n, DWORD flags) {
    return CryptHashData(hash, data, n, flags);
}

__declspec(dllexport) BOOL WINAPI
    CPGetHashParam(HCRYPTPROV, HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* len, DWORD flags) {
    return CryptGetHashParam(hash, param, data, len, flags);
}

__declspec(dllexport) BOOL WINAPI
    CPSetHashParam(HCRYPTPROV, HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD flags) {
    return CryptSetHashParam(hash, param, data, flags);
}

__declspec(dllexport) BOOL WINAPI
    CPSignHash(HCRYPTPROV h, HCRYPTHASH hash, DWORD spec, LPCWSTR, DWORD flags, BYTE* sig, DWORD* len) {
    if (!prov(h)->pinGiven) {
        SetLastError(SCARD_W_CARD_NOT_AUTHENTICATED);
        return FALSE;
    }
    return CryptSignHashW(hash, spec, nullptr, flags, sig, len);
}

__declspec(dllexport) BOOL WINAPI
    CPVerifySignature(HCRYPTPROV, HCRYPTHASH hash, const BYTE* sig, DWORD n, HCRYPTKEY key, LPCWSTR, DWORD flags) {
    return CryptVerifySignatureW(hash, sig, n, key, nullptr, flags);
}

// What a card does not do.
#define LV_REFUSED(name, ...)                             \
    __declspec(dllexport) BOOL WINAPI name(__VA_ARGS__) { \
        SetLastError(E_NOTIMPL);                          \
        return FALSE;                                     \
    }
LV_REFUSED(CPDecrypt, HCRYPTPROV, HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*)
LV_REFUSED(CPEncrypt, HCRYPTPROV, HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD)
LV_REFUSED(CPDeriveKey, HCRYPTPROV, ALG_ID, HCRYPTHASH, DWORD, HCRYPTKEY*)
LV_REFUSED(CPExportKey, HCRYPTPROV, HCRYPTKEY, HCRYPTKEY, DWORD, DWORD, BYTE*, DWORD*)
LV_REFUSED(CPGenKey, HCRYPTPROV, ALG_ID, DWORD, HCRYPTKEY*)
LV_REFUSED(CPGenRandom, HCRYPTPROV, DWORD, BYTE*)
LV_REFUSED(CPHashSessionKey, HCRYPTPROV, HCRYPTHASH, HCRYPTKEY, DWORD)
LV_REFUSED(CPImportKey, HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*)
LV_REFUSED(CPSetKeyParam, HCRYPTPROV, HCRYPTKEY, DWORD, const BYTE*, DWORD)
LV_REFUSED(CPDuplicateHash, HCRYPTPROV, HCRYPTHASH, DWORD*, DWORD, HCRYPTHASH*)
LV_REFUSED(CPDuplicateKey, HCRYPTPROV, HCRYPTKEY, DWORD*, DWORD, HCRYPTKEY*)
#undef LV_REFUSED
}
