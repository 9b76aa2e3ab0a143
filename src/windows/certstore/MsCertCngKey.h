// Signing, decryption and smart-card PINs with the CNG key of a certificate
// Windows holds. A key that is not a CNG key signs through CryptoAPI
// instead; a PIN is sent to the card only when it differs from the one last
// set on the key context (or always with the "AlwaysSetCardPin" option),
// and never reaches the log. An empty PIN means none.
#pragma once
#ifdef _WIN32

#include <cstdint>

#include "windows/keys/CngKeyPin.h"

class Certificate;
class DataBuffer;
class LogBase;
class MsCertificate;
class XString;

using MsCardPin = CngCardPin;

// Signs a ready hash: RSA with PKCS#1 v1.5 or PSS, ECDSA or DSA when not
// isRsa; hash id 0 signs prepared digest data. A card that answers
// SCARD_E_UNEXPECTED is tried once more with the key opened anew. The
// declared scheme is never changed.
bool msCngSignWithMsCert(MsCertificate& cert, MsCardPin pin, bool isRsa, bool usePss, int hashId, int modulusBits,
                         const unsigned char* hash, uint32_t hashLen, DataBuffer& out, LogBase& log);
// One attempt; releaseFirst opens the key anew, cardUnexpected tells that
// the card asked for it.
bool msCngSignWithCert_inner(MsCertificate& cert, MsCardPin pin, bool isRsa, bool usePss, int hashId, int modulusBits,
                             const unsigned char* hash, uint32_t hashLen, bool releaseFirst, bool& cardUnexpected,
                             DataBuffer& out, LogBase& log);

// Decrypts one RSA block with the certificate's CNG key: padding 1 is
// PKCS#1 v1.5, any other OAEP with the hash id and label.
bool msCngDecryptWithMsCert(MsCertificate* cert, const unsigned char* in, uint32_t n, const unsigned char* label,
                            uint32_t labelLen, int hashId, int padding, MsCardPin pin, DataBuffer& out, LogBase& log);

// Sets the PIN on the certificate's CNG key ahead of a decryption, when
// there is one to set; never fails the caller.
void msCngSetSmartCardPinIfPossible(MsCertificate* cert, XString& pin, LogBase& log);
// 1 the card accepted the PIN now, 0 it refused it, -1 nothing could be
// checked (no CNG key, no PIN, or the PIN last set).
int msCngCheckSmartCardPin(MsCertificate* cert, XString& pin, LogBase& log);

// ---- the same with a library certificate whose key Windows holds: it is
// linked to its Windows copy first, and its smart-card PIN and no-dialog
// setting go with the key ----
bool msCngSignWithCert(Certificate& cert, bool isRsa, bool usePss, int hashId, int modulusBits,
                       const unsigned char* hash, uint32_t hashLen, DataBuffer& out, LogBase& log);
bool msCngDecryptWithCert(Certificate& cert, const unsigned char* in, uint32_t n, const unsigned char* label,
                          uint32_t labelLen, int hashId, int padding, DataBuffer& out, LogBase& log);
void msCngSetSmartCardPinIfPossible(Certificate& cert, LogBase& log);
int msCngCheckSmartCardPin(Certificate& cert, LogBase& log);

#endif
