#include "rest/ClsAuthAzureSAS.h"

#include <new>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/TextServices.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "text/lvUrlEncode.h"

namespace {

void rfc3986(const std::string& text, StringBuffer& out) {
    _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<unsigned>(text.size()), out);
}

// The bytes of a base64 text, or false when it is not base64: a key that
// does not decode must not sign with whatever a lenient decoder makes.
bool decodeStrictBase64(const StringBuffer& text, DataBuffer& out) {
    StringBuffer compact(text.getString());
    compact.removeCharOccurances(' ');
    compact.removeCharOccurances('\t');
    compact.removeCharOccurances('\r');
    compact.removeCharOccurances('\n');
    if (compact.getSize() == 0 || compact.getSize() % 4 != 0 || !compact.isBase64()) return false;
    const lvTextServices* s = lvtext::services();
    return s && s->decodeBase64(compact.getString(), compact.getSize(), out) && out.getSize() > 0;
}

}  // namespace

ClsAuthAzureSAS::ClsAuthAzureSAS() {
    setClassNumber(kClassNumber);
    m_accessKey.setSecureX(true);
}

ClsAuthAzureSAS* ClsAuthAzureSAS::createNewCls() { return new (std::nothrow) ClsAuthAzureSAS(); }

ClsAuthAzureSAS::~ClsAuthAzureSAS() {}

void ClsAuthAzureSAS::get_AccessKey(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_accessKey);
}

void ClsAuthAzureSAS::put_AccessKey(XString& v) {
    CritSecExitor cs(this);
    v.setSecureX(true);
    m_accessKey.copyFromX(v);
}

void ClsAuthAzureSAS::get_StringToSign(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_stringToSign);
}

void ClsAuthAzureSAS::put_StringToSign(XString& v) {
    CritSecExitor cs(this);
    m_stringToSign.copyFromX(v);
}

ClsAuthAzureSAS::Param& ClsAuthAzureSAS::param(const char* name) {
    for (Param& p : m_params)
        if (p.name == name) return p;
    m_params.emplace_back();
    m_params.back().name = name;
    return m_params.back();
}

const ClsAuthAzureSAS::Param* ClsAuthAzureSAS::find(const char* name) const {
    for (const Param& p : m_params)
        if (p.name == name) return &p;
    return nullptr;
}

bool ClsAuthAzureSAS::SetTokenParam(XString& name, XString& paramName, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetTokenParam");
    Param& p = param(name.getUtf8());
    p.isToken = true;
    p.tokenName = paramName.getUtf8();
    p.value = value.getUtf8();
    return true;
}

bool ClsAuthAzureSAS::SetNonTokenParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetNonTokenParam");
    param(name.getUtf8()).value = value.getUtf8();
    return true;
}

bool ClsAuthAzureSAS::Clear() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Clear");
    m_params.clear();
    return true;
}

bool ClsAuthAzureSAS::buildStringToSign(StringBuffer& toSign, StringBuffer& tokenParams, LogBase& log) {
    LogContextExitor ctx(log, "buildStringToSign");
    StringBuffer tmpl(m_stringToSign.getUtf8());
    tmpl.trim2();
    unsigned trailingCommas = 0;
    while (tmpl.endsWith(",")) {
        tmpl.shorten(1);
        tmpl.trim2();
        ++trailingCommas;
    }
    StringBuffer skeleton("{");
    StringBuffer body(tmpl.getString());
    body.replaceAllOccurances(",", "},{");
    skeleton.append(body);
    skeleton.appendChar('}');
    skeleton.removeCharOccurances(' ');
    skeleton.replaceAllOccurances(",", "\n");
    if (log.m_verboseLogging) log.LogDataLong("numNames", static_cast<int>(m_params.size()));

    for (const Param& p : m_params) {
        LogContextExitor pctx(log, "param");
        StringBuffer name(p.name.c_str());
        name.trim2();
        log.LogDataSb("name", name);
        StringBuffer encoded;
        rfc3986(p.value, encoded);
        if (p.isToken) {
            log.LogData("paramName", p.tokenName.c_str());
            if (tokenParams.getSize()) tokenParams.appendChar('&');
            tokenParams.append(p.tokenName.c_str());
            tokenParams.appendChar('=');
            // A value already encoded goes in as it is.
            const bool preEncoded =
                p.value.find("%3A") != std::string::npos || p.value.find("%2F") != std::string::npos;
            if (preEncoded) {
                if (log.m_verboseLogging) log.LogInfo("including the already URL-encoded SAS token...");
                tokenParams.append(p.value.c_str());
            } else {
                if (log.m_verboseLogging) log.LogInfo("including the URL encoded SAS token...");
                tokenParams.append(encoded);
            }
        }
        StringBuffer braced("{");
        braced.append(name);
        braced.appendChar('}');
        skeleton.replaceFirstOccurance(braced.getString(), p.value.c_str(), false);
    }
    ExtPtrArraySb pieces;
    pieces.setOwnsObjects(true);
    if (!m_stringToSign.getUtf8Sb().split(pieces, ',', true, true)) {
        log.LogError("Failed to build string-to-sign.");
        return false;
    }
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer braced("{");
        StringBuffer piece(pieces.strAt(i));
        piece.trim2();
        braced.append(piece);
        braced.appendChar('}');
        skeleton.replaceAllOccurances(braced.getString(), "");
    }
    for (unsigned i = 0; i < trailingCommas; ++i) skeleton.appendChar('\n');
    toSign.setString(skeleton);
    log.LogBracketed("finalStringToSign", toSign.getString());
    log.LogDataSb("intermediateSasToken", tokenParams);
    return true;
}

bool ClsAuthAzureSAS::generateSasToken(XString& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "generateSasToken");
    out.clear();
    StringBuffer toSign, token;
    if (!buildStringToSign(toSign, token, log)) return false;
    const Param* resource = find("resourceURI");
    const bool serviceBus = resource && StringBuffer(resource->value.c_str()).containsSubstringNoCase("servicebus");
    DataBuffer key;
    key.setSecure(true);
    if (serviceBus) {
        key.append(m_accessKey.getUtf8(), m_accessKey.getSizeUtf8());
    } else if (!decodeStrictBase64(m_accessKey.getUtf8Sb(), key)) {
        log.LogError("The access key is not valid base64.");
        return false;
    }
    log.LogDataQP("stringToSign_in_qp_encoding", toSign.getString());
    DataBuffer mac;
    if (!Hmac::doHMAC(reinterpret_cast<const unsigned char*>(toSign.getString()), static_cast<int>(toSign.getSize()),
                      key.getData2(), static_cast<int>(key.getSize()), _lvHash::kSha256, mac, log)) {
        log.LogError("HMAC-SHA256 failed.");
        return false;
    }
    key.secureClear();
    StringBuffer b64;
    b64.appendBase64(mac.getData2(), mac.getSize());
    if (token.getSize()) token.appendChar('&');
    token.append("sig=");
    rfc3986(b64.getString(), token);
    out.setFromUtf8(token.getString());
    return true;
}

bool ClsAuthAzureSAS::GenerateToken(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateToken");
    const bool ok = generateSasToken(out, m_log);
    logSuccessFailure(ok);
    return ok;
}
