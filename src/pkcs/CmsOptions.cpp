#include "pkcs/CmsOptions.h"

#include "crypto/Hash.h"
#include "json/ClsJsonObject.h"
#include "platform/LogBase.h"

_clsCades::_clsCades()
    : m_cadesEnabled(false),
      m_verifyTrust(false),
      m_icpBrasil(false),
      m_signerHashAlg(_lvHash::kSha256),
      m_tsa(nullptr),
      m_cmsOptions(nullptr)
{
    m_signingAttributes.append("{\"contentType\":1,\"signingTime\":1,\"messageDigest\":1}");
}

_clsCades::~_clsCades()
{
    if (m_cmsOptions) m_cmsOptions->decRefCount();
}

void _clsCades::put_CmsOptions(const char* json)
{
    if (m_cmsOptions) m_cmsOptions->decRefCount();
    m_cmsOptions = nullptr;
    StringBuffer text;
    text.append(json);
    text.trim2();
    if (text.getSize() == 0) return;
    m_cmsOptions = ClsJsonObject::createNewCls();
    if (!m_cmsOptions) return;
    LogNull quiet;
    m_cmsOptions->load(text.getString(), text.getSize(), quiet);
}

void _clsCades::get_CmsOptions(StringBuffer& out)
{
    out.clear();
    if (!m_cmsOptions) return;
    LogNull quiet;
    m_cmsOptions->put_EmitCompact(false);
    m_cmsOptions->emitToSb(out, quiet);
}

void _clsCades::put_SigningAttributes(const char* json)
{
    m_signingAttributes.clear();
    m_signingAttributes.append(json);
}

void _clsCades::put_CadesSigPolicyUri(const char* uri)
{
    m_sigPolicyUri.clear();
    m_sigPolicyUri.append(uri);
    m_icpBrasil = m_sigPolicyUri.containsSubstring("icpbrasil");
}

bool _clsCades::get_CadesEpesEnabled() const
{
    return m_cadesEnabled && m_sigPolicyUri.getSize() != 0 && m_sigPolicyId.getSize() != 0;
}

bool _clsCades::emitAlgorithmIdNull(LogBase& log) const
{
    if (log.m_uncommonOptions.containsSubstringNoCase("OmitAlgorithmIdNull")) return false;
    return !cmsSwitch("OmitAlgorithmIdNull");
}

bool _clsCades::cmsSwitch(const char* name) const
{
    if (!m_cmsOptions) return false;
    StringBuffer v;
    LogNull quiet;
    return m_cmsOptions->sbOfPathUtf8(name, v, quiet) && v.equalsIgnoreCase("true");
}
