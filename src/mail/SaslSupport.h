// Small pieces the SASL exchanges of the mail clients share: a text that
// holds a secret, the base64 line of a client response, and ownership of
// an NTLM component and its setup.
#pragma once

#include <memory>

#include "core/StringBuffer.h"
#include "httpengine/ClsNtlm.h"
#include "text/ContentCoding.h"

namespace sasl {

// A text holding a secret: marked for wiping, wiped when it goes.
class SecretText {
public:
    SecretText() { m_sb.setSecureBuf(true); }
    ~SecretText() { m_sb.secureClear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    StringBuffer& sb() { return m_sb; }

private:
    StringBuffer m_sb;
};

// The prefix, then one base64 line (no inner breaks) of the bytes, CRLF.
inline void base64Line(const char* prefix, const void* data, unsigned n, StringBuffer& out) {
    out.setString(prefix);
    ContentCoding::encodeBase64_noCrLf(data, n, out);
    out.append("\r\n");
}

struct NtlmDeleter {
    void operator()(ClsNtlm* p) const {
        if (p) p->deleteSelf();
    }
};
using NtlmPtr = std::unique_ptr<ClsNtlm, NtlmDeleter>;

// An NTLM client for the login: user, password, domain, the process's NTLM
// version and this computer as the workstation (logged as
// "computerName"). Null when memory runs out.
NtlmPtr newNtlmClient(XString& login, XString& password, XString& domain, StringBuffer& computer, LogBase& log);

}  // namespace sasl
