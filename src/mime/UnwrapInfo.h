// What taking the S/MIME layers off a MIME tree found: how many signed and
// encrypted layers, whether every one verified or decrypted, the signers
// (with their signing times) and the certificates whose keys decrypted.
// Filled across one or more unwrap calls; its owner empties it before a
// new verify, decrypt or unwrap.
#pragma once

#include "core/ExtPtrArray.h"
#include "pkcs/LastSignerCerts.h"

class LogBase;

class UnwrapInfo {
public:
    UnwrapInfo() { m_decryptCerts.setOwnsObjects(true); }
    virtual ~UnwrapInfo() {}
    UnwrapInfo(const UnwrapInfo&) = delete;
    UnwrapInfo& operator=(const UnwrapInfo&) = delete;

    // The flags and counts of one walk; the switches and lists stay.
    void resetState() {
        m_foundSecurity = false;
        m_signaturesValid = true;
        m_decrypted = true;
        m_numSigned = 0;
        m_numEncrypted = 0;
    }
    void clearResults(LogBase& log) {
        m_signers.clearLastSigningCertInfo(log);
        m_decryptCerts.removeAllObjects();
    }

    bool m_stopAtMultipartMixed = true;
    bool m_leaveEnveloped = false;
    bool m_leaveSigned = false;
    bool m_foundSecurity = false;
    // Cleared by any layer that failed and never set again by a later one,
    // so a forged layer over a good one still reads as a failure.
    bool m_signaturesValid = true;
    bool m_decrypted = true;
    int m_numSigned = 0;
    int m_numEncrypted = 0;
    // The signer certificates over all layers, in signer order, each with
    // its signing-time text.
    _clsLastSignerCerts m_signers;
    ExtPtrArray m_decryptCerts;  // CertificateHolder items
};
