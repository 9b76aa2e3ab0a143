// The certificate store a CNG key storage provider keeps for the card it
// serves (its "SmartCardUserCertStore" property).
#pragma once
#ifdef _WIN32

#include <memory>

class CertificateStore;
class LogBase;

// The provider's card certificate store, owned by the caller. A provider
// that cannot be opened or has no such store is replaced once by
// Microsoft's smart-card provider (isSmartcard) or software provider. Null
// with the reason logged.
std::unique_ptr<CertificateStore> msCngGetSmartcardCertStore(bool isSmartcard, const char* providerName, LogBase& log);

#endif
