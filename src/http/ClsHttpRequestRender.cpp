// The request rendered as the engine sends it, without sending it, and the
// marketplace query signature of its parameters.
#include <cstdio>
#include <ctime>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvParamSet.h"
#include "crypto/Hmac.h"
#include "http/ClsHttpRequest.h"
#include "httpengine/HttpControl.h"
#include "net/SocketParams.h"
#include "net/_clsProxyClients.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputFile.h"

namespace {

// The placeholder host the rendering names; the engine writes it in lower
// case.
const char* kPlaceholderHost = "DOMAIN";

bool isGetOrHead(const StringBuffer& startLine) {
    return startLine.beginsWithIgnoreCase("GET ") || startLine.beginsWithIgnoreCase("HEAD ");
}

}  // namespace

// A fresh settings record adds no cookie and no authorization, as for a
// request on its own.
bool ClsHttpRequest::renderHeader(StringBuffer& startLine, StringBuffer& header, int& kind, LogBase& log) {
    HttpControl control;
    _clsHttpProxyClient proxy;
    StringBuffer host(kPlaceholderHost), target;
    return m_request.generateRequestHeader(false, host, 80, false, nullptr, control, proxy, startLine, target, header,
                                           kind, log, nullptr);
}

bool ClsHttpRequest::GenerateRequestText(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateRequestText");
    out.clear();
    StringBuffer startLine, header;
    int kind = 0;
    DataBuffer body;
    SocketParams sp(nullptr);
    // The engine sends no body with GET or HEAD, whatever the request holds.
    bool ok = renderHeader(startLine, header, kind, m_log) &&
              (isGetOrHead(startLine) || m_request.m_reqData.genRequestBody(kind, body, sp, 0, m_log));
    if (ok) {
        const char* charset = m_request.m_charset.getString();
        DataBuffer headBytes;
        headBytes.append(header);
        unsigned char* p = body.getData2();
        for (unsigned i = 0; i < body.getSize(); ++i)
            if (p[i] == 0) p[i] = ' ';
        ok = out.appendUtf8(startLine.getString()) && dbToXString(charset, headBytes, out, m_log) &&
             dbToXString(charset, body, out, m_log);
        if (!ok) out.clear();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::GenerateRequestFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateRequestFile");
    StringBuffer startLine, header;
    int kind = 0;
    bool ok = renderHeader(startLine, header, kind, m_log);
    if (ok) {
        OutputFile* file = OutputFile::createFileUtf8(path.getUtf8(), m_log);
        SocketParams sp(nullptr);
        ok = file && file->writeSb(startLine, sp, m_log) && file->writeSb(header, sp, m_log) &&
             (isGetOrHead(startLine) || m_request.m_reqData.genRequestBodyOut(kind, *file, sp, 0, m_log));
        delete file;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddMwsSignature(XString& domain, XString& secretKey) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddMwsSignature");
    LumvekSysTime now;
    now.getCurrentGmt();
    const bool ok = addMwsSignatureAt(now.toUnixTime_gmt64(), domain, secretKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::addMwsSignatureAt(int64_t unixTime, XString& domain, XString& secretKey, LogBase& log) {
    CritSecExitor cs(this);
    HttpRequestData& data = m_request.m_reqData;
    data.removeRequestParamUtf8("Signature");
    data.removeRequestParamUtf8("Timestamp");

    LumvekSysTime t;
    t.fromUnixTime64(false, unixTime);
    // Wide enough for any unsigned fields, so no stamp is ever cut.
    char stamp[72];
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02uZ", (unsigned)t.m_year, (unsigned)t.m_month,
             (unsigned)t.m_day, (unsigned)t.m_hour, (unsigned)t.m_minute, (unsigned)t.m_second);
    log.LogData("timestamp", stamp);
    m_request.addRequestDataUtf8("Timestamp", stamp);

    _lvParamSet params;
    if (!data.copyToParamSet(params, log)) return false;
    params.sortParams(true);

    StringBuffer toSign;
    m_request.getRequestVerb(toSign);
    toSign.appendChar('\n');
    toSign.append(domain.getUtf8());
    toSign.appendChar('\n');
    toSign.append(m_request.m_path);
    toSign.appendChar('\n');
    for (int i = 0; i < params.getNumParams(); ++i) {
        StringBuffer name, value;
        params.getParamByIndex(i, name, value);
        if (!name.mwsNormalizeQueryParams() || !value.mwsNormalizeQueryParams()) return false;
        if (i) toSign.appendChar('&');
        toSign.append(name);
        toSign.appendChar('=');
        toSign.append(value);
    }
    log.LogDataSb("stringToSign", toSign);

    unsigned char digest[32];
    StringBuffer& key = secretKey.getUtf8Sb();
    if (!Hmac::sha256_hmac((const unsigned char*)key.getString(), (int)key.getSize(),
                           (const unsigned char*)toSign.getString(), (int)toSign.getSize(), digest, log))
        return false;
    StringBuffer signature;
    signature.appendBase64(digest, sizeof digest);
    log.LogDataSb("signature", signature);
    m_request.addRequestDataUtf8("Signature", signature.getString());
    return true;
}
