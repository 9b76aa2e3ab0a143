// What the searches and the context object read from a certificate context:
// the name texts, the serial, key identifiers, the e-mail name, key usages,
// the thumbprint and the validity window. Each works on any context, owned
// or enumerated, and changes nothing.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

class DataBuffer;
class LogBase;
class StringBuffer;

// X509 and PKCS#7 encodings, passed to every call that takes one.
constexpr DWORD kMsCertEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The X.500 text of a name; empty for a result under two characters. The
// first ", S=" becomes ", ST=" so state parts read as everywhere else.
bool msCertNameText(const CERT_NAME_BLOB& name, StringBuffer& out, LogBase& log);
// The serial as big-endian lower-case hex (the context keeps it reversed).
void msCertSerialHex(PCCERT_CONTEXT context, StringBuffer& out);
// Whether a certificate's serial hex matches a searched one: equal ignoring
// case, or equal once one leading "00" byte is dropped.
bool msCertSerialMatches(const StringBuffer& certSerial, const StringBuffer& wanted);
// The first RFC 822 name of the subject alternative name; false when none.
bool msCertRfc822Name(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log);
// The subject key identifier's octets and the authority key identifier's
// key id; false when the extension or field is absent.
bool msCertSubjectKeyId(PCCERT_CONTEXT context, DataBuffer& out, LogBase& log);
bool msCertAuthorityKeyId(PCCERT_CONTEXT context, DataBuffer& out, LogBase& log);

struct MsCertUsages {
    bool digitalSignature = false;
    bool nonRepudiation = false;
    bool keyEncipherment = false;
    bool dataEncipherment = false;
    bool keyCertSign = false;
    bool cRLSign = false;
    bool hasExtKeyUsage = false;
    bool serverAuth = false;
    bool clientAuth = false;
    bool codeSigning = false;
    bool emailProtection = false;
    bool timeStamping = false;

    // A certificate without an extended key usage may serve every purpose.
    bool allowsSecureEmail() const { return !hasExtKeyUsage || emailProtection; }
};
// Reads the key usage and extended key usage extensions.
void msCertReadUsages(PCCERT_CONTEXT context, MsCertUsages& out, LogBase& log);

// The SHA-1 hash property as lower-case hex.
bool msCertThumbprintHex(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log);
// Now outside the validity window (a missing context counts as expired).
bool msCertIsExpired(PCCERT_CONTEXT context);

#endif
