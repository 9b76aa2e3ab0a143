#include "core/LogBase.h"
#include "core/XString.h"
#include "frame/LvSettings.h"
#include "mail/SaslSupport.h"
#include "platform/Psdk.h"

namespace sasl {

NtlmPtr newNtlmClient(XString& login, XString& password, XString& domain, StringBuffer& computer, LogBase& log) {
    NtlmPtr ntlm(ClsNtlm::createNewCls());
    if (!ntlm) return ntlm;
    ntlm->put_UserName(login);
    ntlm->put_Password(password);
    ntlm->put_Domain(domain);
    ntlm->put_NtlmVersion(LvSettings::m_defaultNtlmVersion);
    computer.clear();
    Psdk::getComputerName(computer);
    log.LogDataSb("computerName", computer);
    if (computer.getSize()) {
        XString ws;
        ws.setFromSbUtf8(computer);
        ntlm->put_Workstation(ws);
    }
    return ntlm;
}

}  // namespace sasl
