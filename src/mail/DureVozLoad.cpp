// The mail manager's local loads: mailbox files, EML files, MIME text and
// the email and bundle XML forms, with its Filter, ResetDateOnLoad and
// AutoUnwrapSecurity settings and its certificate pool.
#include <memory>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "mail/ClsDureVoz.h"
#include "mail/MboxReader.h"

namespace {

struct CommonRef {
    CommonRef() : p(_lvEmailCommon::createNewObject()) {
        if (p) p->incRefCount();
    }
    ~CommonRef() {
        if (p) p->decRefCount();
    }
    _lvEmailCommon* p;
};

}  // namespace

bool ClsDureVoz::passesFilter(Email2& email) {
    if (m_filter.getSize() == 0) return true;
    _lvExpression expression(m_filter.getString());
    return expression.evaluate(email, m_log);
}

ClsEmailBundle* ClsDureVoz::LoadMbx(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMbx");
    m_log.clearLastJsonData();
    m_log.LogDataX("mbxPath", path);
    if (m_filter.getSize())
        m_log.LogDataSb("filter", m_filter);
    else
        m_log.LogInfo("No filter.");
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return nullptr;
    bool outOfMemory = false;
    auto each = [&](const char* text, size_t n) {
        if (m_filter.getSize() == 0) {
            // Stored as text, parsed when the bundle first needs it.
            if (bundle->injectMboxMimeBytes(text, static_cast<unsigned>(n), m_log)) return true;
            outOfMemory = true;
            return false;
        }
        StringBuffer mime;
        if (!mime.appendN(text, static_cast<unsigned>(n))) return !(outOfMemory = true);
        mime.replaceAllOccurances("\n>From", "\nFrom");
        CommonRef common;
        if (!common.p) return !(outOfMemory = true);
        Email2* email = Email2::createFromMimeText2(common.p, mime, true, true, getSystemCertsPtr(), m_log, false);
        if (!email) return true;
        if (!passesFilter(*email)) {
            delete email;
            return true;
        }
        if (m_resetDateOnLoad) email->resetDate(m_log);
        email->safeguardBodies(m_log);
        if (ClsEmail* component = ClsEmail::createNewClsEm(email)) bundle->injectEmail(component, m_log);
        return true;
    };
    size_t messages = 0;
    const bool read = MboxReader::readFile(path, each, messages, m_log);
    m_log.LogDataInt64("numMessages", static_cast<int64_t>(messages));
    if (outOfMemory) m_log.LogError("Out of memory");
    const bool ok = read && !outOfMemory;
    if (!ok) {
        bundle->deleteSelf();
        bundle = nullptr;
    }
    logSuccessFailure(ok);
    return bundle;
}

ClsEmail* ClsDureVoz::LoadEml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadEml");
    m_log.clearLastJsonData();
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return nullptr;
    email->setSystemCerts(getSystemCertsPtr());
    if (email->loadEml2(path, m_autoUnwrapSecurity, m_log)) return email;
    m_log.LogError("Failed to load EML file to create email object.");
    m_log.LogDataX("filename", path);
    email->deleteSelf();
    return nullptr;
}

ClsEmail* ClsDureVoz::LoadMime(XString& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMime");
    m_log.clearLastJsonData();
    LogContextExitor inner(m_log, "loadMime2");
    StringBuffer text(mime.getUtf8());
    CommonRef common;
    // Always unwrapped, whatever AutoUnwrapSecurity says.
    Email2* email =
        common.p ? Email2::createFromMimeText2(common.p, text, false, true, getSystemCertsPtr(), m_log, true) : nullptr;
    if (!email) {
        m_log.LogError("Failed to create email object from MIME string");
        return nullptr;
    }
    if (m_resetDateOnLoad) email->resetDate(m_log);
    ClsEmail* out = ClsEmail::createNewClsEm(email);
    if (!out) delete email;
    return out;
}

ClsEmail* ClsDureVoz::loadXmlEmail(const char* name, XString& pathOrXml, bool isPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    m_log.clearLastJsonData();
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return nullptr;
    if (isPath ? email->loadXml(pathOrXml, m_log) : email->setFromXmlText(pathOrXml, m_log)) {
        logSuccessFailure(true);
        return email;
    }
    m_log.LogError("Failed to load XML email");
    if (isPath) m_log.LogDataX("path", pathOrXml);
    email->deleteSelf();
    return nullptr;
}

ClsEmail* ClsDureVoz::LoadXmlEmail(XString& path) { return loadXmlEmail("LoadXmlEmail", path, true); }

ClsEmail* ClsDureVoz::LoadXmlEmailString(XString& xml) { return loadXmlEmail("LoadXmlEmailString", xml, false); }

ClsEmailBundle* ClsDureVoz::loadXmlBundle(const char* name, XString& pathOrXml, bool isPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    m_log.clearLastJsonData();
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return nullptr;
    const bool ok =
        isPath
            ? bundle->loadXmlFileUtf8(pathOrXml.getUtf8(), m_filter.getString(), m_resetDateOnLoad, m_log)
            : bundle->loadXmlEmail(StringBuffer(pathOrXml.getUtf8()), m_filter.getString(), m_resetDateOnLoad, m_log);
    if (ok) return bundle;
    bundle->deleteSelf();
    return nullptr;
}

ClsEmailBundle* ClsDureVoz::LoadXmlFile(XString& path) { return loadXmlBundle("LoadXmlFile", path, true); }

ClsEmailBundle* ClsDureVoz::LoadXmlString(XString& xml) { return loadXmlBundle("LoadXmlString", xml, false); }
