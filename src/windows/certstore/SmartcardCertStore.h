// The certificate store of a smart card, as the certificate-store component
// opens it: the card's CNG key storage provider or its CryptoAPI provider,
// the one that failed last in the process asked second.
#pragma once
#ifdef _WIN32

#include <memory>

class CertificateStore;
class LogBase;
class XString;

// preferredCsp: a provider name or empty; pin: given to the CryptoAPI
// provider before it opens its store (empty: none). Null with the reasons
// logged.
std::unique_ptr<CertificateStore> openSmartcardCertStore(XString& preferredCsp, XString& pin, LogBase& log);

#endif
