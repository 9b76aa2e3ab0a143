// The link from a certificate to the key Windows keeps for it (on a card a
// CryptoAPI provider serves, or in a provider that will not export it),
// answered through the certificate's Windows copy: its key record names
// the provider and container, CNG is asked first, then CryptoAPI. The PIN
// reaches the provider once per change.
#pragma once
#ifdef _WIN32

#include <atomic>
#include <memory>

#include "windows/certstore/MsCertificate.h"
#include "windows/certstore/ProviderKeySession.h"

class Certificate;

class MsCertKeySession final : public ProviderKeySession {
public:
    // A session on its own copy of the certificate's context; null when
    // the copy cannot be made.
    static MsCertKeySession* create(const MsCertificate& cert, bool noDialog, LogBase& log);

    // Links cert, whose Windows copy is ms, to a session on that copy
    // unless it has a token session already: the signers that take keys
    // not in memory then sign through Windows, with the certificate's PIN
    // and its no-dialog setting as they stand at each signature.
    static bool linkKeptKey(Certificate& cert, const MsCertificate& ms, LogBase& log);

    // Legacy until a signature went through CNG.
    Keeper tokenKeeper() override { return m_cng ? Keeper::SystemProvider : Keeper::LegacySystemProvider; }

private:
    // MD5 then SHA-1: what TLS 1.0 and 1.1 sign with an RSA key.
    static constexpr unsigned kTls10DigestPair = 36;

    MsCertKeySession(std::unique_ptr<MsCertificate> cert, bool noDialog);
    bool signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                     DataBuffer& sig, LogBase& log) override;
    // A key CryptoAPI holds (no CNG handle) pads with PKCS#1 v1.5 only.
    bool providerLacksPss() override;
    bool isCryptoApiKey(LogBase& log);

    std::unique_ptr<MsCertificate> m_cert;
    // Whether the last signature used the key through CNG (a CryptoAPI
    // container's key signs through CryptoAPI).
    std::atomic<bool> m_cng{false};
};

#endif
