#include "windows/mail/MsSspi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "windows/bind/SystemLibrary.h"

namespace {

SystemLibrary g_secur32("secur32.dll");
SystemLibrary g_security("security.dll");
SystemFunction g_init32(g_secur32, "InitSecurityInterfaceA");
SystemFunction g_initSecurity(g_security, "InitSecurityInterfaceA");

using InitFn = PSecurityFunctionTableA(WINAPI*)();

// The function table of the first library that offers one; null when
// neither does (silently: the packages are then simply missing).
PSecurityFunctionTableA functionTable() {
    LogNull quiet;
    for (SystemFunction* init : {&g_init32, &g_initSecurity}) {
        if (InitFn fn = init->get<InitFn>(quiet)) {
            if (PSecurityFunctionTableA table = fn()) return table;
        }
    }
    return nullptr;
}

const char* credentialStatusName(SECURITY_STATUS status) {
    switch (status) {
        case SEC_E_INSUFFICIENT_MEMORY: return "SEC_E_INSUFFICIENT_MEMORY";
        case SEC_E_INTERNAL_ERROR: return "SEC_E_INTERNAL_ERROR";
        case SEC_E_SECPKG_NOT_FOUND: return "SEC_E_SECPKG_NOT_FOUND";
        case SEC_E_NOT_OWNER: return "SEC_E_NOT_OWNER";
        case SEC_E_UNKNOWN_CREDENTIALS: return "SEC_E_UNKNOWN_CREDENTIALS";
        case SEC_E_NO_CREDENTIALS: return "SEC_E_NO_CREDENTIALS";
        default: return nullptr;
    }
}

// A text in the ANSI code page, wiped when it goes.
class AnsiSecret {
public:
    explicit AnsiSecret(XString& text) : m_text(text.getAnsi()) {}
    ~AnsiSecret() {
        if (!m_text.empty()) lvhash::secureZero(&m_text[0], m_text.size());
    }
    AnsiSecret(const AnsiSecret&) = delete;
    AnsiSecret& operator=(const AnsiSecret&) = delete;
    unsigned char* data() { return m_text.empty() ? nullptr : reinterpret_cast<unsigned char*>(&m_text[0]); }
    unsigned long size() const { return static_cast<unsigned long>(m_text.size()); }

private:
    std::string m_text;
};

SspiSession* newMsSspi() { return new MsSspi(); }

const bool g_registered = (SspiSession::registerFactory(&newMsSspi), true);

}  // namespace

MsSspi::MsSspi() : m_table(functionTable()) {
    if (m_table && m_table->EnumerateSecurityPackagesA &&
        m_table->EnumerateSecurityPackagesA(&m_numPackages, &m_packages) != SEC_E_OK) {
        m_packages = nullptr;
        m_numPackages = 0;
    }
}

MsSspi::~MsSspi() {
    if (m_packages) m_table->FreeContextBuffer(m_packages);
    if (m_contextValid) m_table->DeleteSecurityContext(&m_context);
    releaseCredentials();
}

void MsSspi::releaseCredentials() {
    if (m_haveCredentials) m_table->FreeCredentialsHandle(&m_credentials);
    m_haveCredentials = false;
}

int MsSspi::getPackageIndex(const char* name) {
    for (unsigned long i = 0; i < m_numPackages; ++i)
        if (m_packages[i].Name && _stricmp(m_packages[i].Name, name) == 0) return static_cast<int>(i);
    return -1;
}

bool MsSspi::acquireSspiCredentials(int package, XString& domain, XString& user, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "acquireSspiCredentials");
    if (log.m_verboseLogging) {
        log.LogDataX("sspi_username", user);
        log.LogDataX("sspi_domain", domain);
        if (password.isEmpty()) log.LogInfo("password is empty");
        if (password.equalsUtf8("default")) log.LogInfo("password is default");
    }
    if (package < 0 || static_cast<unsigned long>(package) >= m_numPackages) {
        log.LogError("Failed to acquire alternate credentials: package index out of range");
        log.LogDataLong("PackageIndex", package);
        log.LogDataLong("NumPackages", static_cast<int32_t>(m_numPackages));
        return false;
    }
    const bool loggedOnUser =
        (user.isEmpty() || user.equalsUtf8("default")) && (password.isEmpty() || password.equalsUtf8("default"));
    if (loggedOnUser) log.LogInfo("Using default NTLM credentials.");
    releaseCredentials();

    AnsiSecret ansiUser(user), ansiDomain(domain), ansiPassword(password);
    SEC_WINNT_AUTH_IDENTITY_A identity{};
    identity.User = ansiUser.data();
    identity.UserLength = ansiUser.size();
    identity.Domain = ansiDomain.data();
    identity.DomainLength = ansiDomain.size();
    identity.Password = ansiPassword.data();
    identity.PasswordLength = ansiPassword.size();
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
    TimeStamp expiry;
    const SECURITY_STATUS status = m_table->AcquireCredentialsHandleA(
        nullptr, m_packages[package].Name, SECPKG_CRED_OUTBOUND, nullptr, loggedOnUser ? nullptr : &identity, nullptr,
        nullptr, &m_credentials, &expiry);
    lvhash::secureZero(&identity, sizeof identity);
    if (status == SEC_E_OK) {
        m_haveCredentials = true;
        return true;
    }
    log.LogError("Failed to acquire credentials handle");
    if (!log.m_verboseLogging) {
        log.LogDataX("sspi_domain", domain);
        log.LogDataX("sspi_username", user);
    }
    if (const char* name = credentialStatusName(status))
        log.LogData("status_code", name);
    else
        log.LogDataLong("status_code", static_cast<int32_t>(status));
    return false;
}

bool MsSspi::prepareOutboundPackage(int package, DataBuffer& out, const DataBuffer& in, bool& finished,
                                    bool& authenticated, LogBase& log) {
    LogContextExitor ctx(log, "prepareOutboundPackage");
    finished = true;
    authenticated = false;
    if (package < 0 || static_cast<unsigned long>(package) >= m_numPackages) {
        log.LogError("LumvekSSPI.prepareOutboundPackage: package index out of range");
        log.LogDataLong("packageIndex", package);
        return false;
    }
    const unsigned long maxToken = m_packages[package].cbMaxToken;
    std::unique_ptr<unsigned char[]> token(new (std::nothrow) unsigned char[maxToken ? maxToken : 1]);
    if (!token) {
        log.LogError("Failed to prepare outbound buffer.");
        return false;
    }
    SecBuffer outBuffer{maxToken, SECBUFFER_TOKEN, token.get()};
    SecBufferDesc outList{SECBUFFER_VERSION, 1, &outBuffer};
    SecBuffer inBuffer{in.getSize(), SECBUFFER_TOKEN, const_cast<unsigned char*>(in.getData2())};
    SecBufferDesc inList{SECBUFFER_VERSION, 1, &inBuffer};
    TimeStamp expiry;
    const SECURITY_STATUS status = m_table->InitializeSecurityContextA(
        &m_credentials, m_contextValid ? &m_context : nullptr,
        m_target.empty() ? nullptr : const_cast<char*>(m_target.c_str()), m_contextFlags, 0, SECURITY_NATIVE_DREP,
        in.getSize() ? &inList : nullptr, 0, &m_context, &outList, &m_contextFlags, &expiry);
    bool ok = true;
    const char* named = nullptr;
    switch (status) {
        case SEC_E_OK:
            log.LogInfo("SSPI finished.");
            authenticated = true;
            break;
        case SEC_I_CONTINUE_NEEDED:
            log.LogInfo("SSPI will continue...");
            finished = false;
            break;
        case SEC_I_COMPLETE_NEEDED:
        case SEC_I_COMPLETE_AND_CONTINUE: {
            const bool more = status == SEC_I_COMPLETE_AND_CONTINUE;
            log.LogError(more ? "LumvekSSPI.prepareOutboundPackage: SEC_I_COMPLETE_AND_CONTINUE"
                              : "LumvekSSPI.prepareOutboundPackage: SEC_I_COMPLETE_NEEDED");
            m_table->CompleteAuthToken(&m_context, &outList);
            log.LogInfo(more ? "SSPI will continue..." : "SSPI finished.");
            finished = !more;
            authenticated = !more;
            break;
        }
        case SEC_E_LOGON_DENIED:
            log.LogError("LOGON_DENIED");
            log.LogError("SEC_E_LOGON_DENIED");
            break;
        case SEC_E_INVALID_TOKEN:
            log.LogError("MS SSPI authentication failed.");
            ok = false;
            break;
        case SEC_E_INVALID_HANDLE: named = "LumvekSSPI.prepareOutboundPackage: SEC_E_INVALID_HANDLE"; break;
        case SEC_E_TARGET_UNKNOWN: named = "LumvekSSPI.prepareOutboundPackage: SEC_E_TARGET_UNKNOWN"; break;
        case SEC_E_INTERNAL_ERROR: named = "LumvekSSPI.prepareOutboundPackage: SEC_E_INTERNAL_ERROR"; break;
        case SEC_E_NO_CREDENTIALS: named = "LumvekSSPI.prepareOutboundPackage: SEC_E_NO_CREDENTIALS"; break;
        case SEC_E_NO_AUTHENTICATING_AUTHORITY:
            named = "LumvekSSPI.prepareOutboundPackage: SEC_E_NO_AUTHENTICATING_AUTHORITY";
            break;
        default: named = ""; break;
    }
    if (named) {
        if (*named) log.LogError(named);
        char code[16];
        snprintf(code, sizeof code, "0x%lx", static_cast<unsigned long>(status));
        log.LogData("statusCode", code);
        log.LogError("Finished and NOT authenticated");
        ok = false;
    }
    if (ok) {
        m_contextValid = true;
        out.clear();
        out.append(token.get(), outBuffer.cbBuffer);
    }
    lvhash::secureZero(token.get(), maxToken);
    return ok;
}

bool MsSspi::authenticate(int package, XString& domain, XString& user, XString& password, int reserved,
                          SocketParams& sp, LogBase& log) {
    if (!m_exchange) {
        log.LogError("LumvekSSPI.authenticate: no package exchange object");
        return false;
    }
    if (!acquireSspiCredentials(package, domain, user, password, log)) {
        log.LogError("LumvekSSPI.authenticate: cannot acquire alternate credentials");
        return false;
    }
    bool finished = false, authenticated = false;
    DataBuffer token, challenge;
    const DataBuffer none;
    if (!prepareOutboundPackage(package, token, none, finished, authenticated, log)) {
        log.LogError("LumvekSSPI.authenticate: failed to prepare 1st outbound package");
        return false;
    }
    // The first token always goes out, whatever the package says.
    if (!m_exchange->exchangePackage(challenge, token, reserved, sp, log)) {
        log.LogError("LumvekSSPI.authenticate: exchange failed");
        return false;
    }
    for (;;) {
        token.clear();
        if (!prepareOutboundPackage(package, token, challenge, finished, authenticated, log)) {
            log.LogError("LumvekSSPI.authenticate: failed to prepare next package");
            return false;
        }
        // The server's verdict on the last token decides, not the package's.
        if (finished) return m_exchange->sendFinal(token, reserved, sp, log);
        challenge.clear();
        if (!m_exchange->exchangePackage(challenge, token, reserved, sp, log)) {
            log.LogError("LumvekSSPI.authenticate: exchange failed");
            return false;
        }
    }
}

bool MsSspi::sspiBegin(const char* package, XString& domain, XString& user, XString& password, DataBuffer& out,
                       LogBase& log) {
    LogContextExitor ctx(log, "sspiBegin");
    out.clear();
    m_selected = getPackageIndex(package);
    if (m_selected < 0) {
        log.LogError("Failed to get SSPI package index by name");
        log.LogData("packageName", package);
        return false;
    }
    if (!acquireSspiCredentials(m_selected, domain, user, password, log)) {
        log.LogError("LumvekSSPI.sspiBegin: cannot acquire alternate credentials");
        return false;
    }
    bool finished = false, authenticated = false;
    const DataBuffer none;
    return prepareOutboundPackage(m_selected, out, none, finished, authenticated, log);
}

bool MsSspi::sspiNext(const DataBuffer& in, DataBuffer& out, bool& finished, bool& authenticated, LogBase& log) {
    LogContextExitor ctx(log, "sspiNext");
    if (m_selected < 0) {
        log.LogError("No SSPI package is selected.");
        return false;
    }
    out.clear();
    finished = true;
    authenticated = false;
    return prepareOutboundPackage(m_selected, out, in, finished, authenticated, log);
}
