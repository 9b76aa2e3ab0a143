// Gives the HTTP proxy client of the socket layer its NTLM messages.
#include <memory>

#include "frame/LvSettings.h"
#include "httpengine/ClsNtlm.h"
#include "net/ProxyNtlm.h"

namespace {

// Adapts a ClsNtlm to the interface the proxy client calls. It owns the object and releases it
// through deleteSelf.
class ProxyNtlm : public ProxyNtlmMessages {
public:
    explicit ProxyNtlm(ClsNtlm* ntlm) : m_ntlm(ntlm) {}
    ~ProxyNtlm() override { m_ntlm->deleteSelf(); }
    bool genType1(XString& out, LogBase& log) override { return m_ntlm->genType1(out, log); }
    bool genType3(XString& type2, XString& out, LogBase& log) override { return m_ntlm->genType3(type2, out, log); }

private:
    ClsNtlm* m_ntlm;
};

// Returns null when either allocation fails. The default NTLM version is read on each call, so a
// changed setting reaches only adapters made later.
std::unique_ptr<ProxyNtlmMessages> makeProxyNtlm(XString& user, XString& password, XString& domain,
                                                 XString& workstation) {
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm) return nullptr;
    ntlm->put_UserName(user);
    ntlm->put_Password(password);
    ntlm->put_Domain(domain);
    ntlm->put_Workstation(workstation);
    ntlm->put_NtlmVersion(LvSettings::m_defaultNtlmVersion);
    std::unique_ptr<ProxyNtlmMessages> messages(new (std::nothrow) ProxyNtlm(ntlm));
    // Without an adapter no destructor will release the object, so it is released here.
    if (!messages) ntlm->deleteSelf();
    return messages;
}

// The comma expression registers the factory during static initialisation; the bool exists only to
// make that happen.
const bool g_registered = (registerProxyNtlmFactory(makeProxyNtlm), true);

}  // namespace
