// The link from a certificate a CryptoAPI card provider gave out to its key
// on the card, answered through the certificate's Windows copy (its key
// record names the provider and container), so the PIN reaches the card
// once per change.
#pragma once
#ifdef _WIN32

#include <memory>

#include "windows/certstore/MsCertificate.h"
#include "windows/smartcard/ProviderKeySession.h"

class MsCertKeySession final : public ProviderKeySession {
public:
    // A session on its own copy of the certificate's context; null when
    // the copy cannot be made.
    static MsCertKeySession* create(const MsCertificate& cert, bool noDialog, LogBase& log);

private:
    MsCertKeySession(std::unique_ptr<MsCertificate> cert, bool noDialog);
    bool signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                     DataBuffer& sig, LogBase& log) override;

    std::unique_ptr<MsCertificate> m_cert;
};

#endif
