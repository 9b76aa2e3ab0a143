#include "rest/TokenExchange.h"

#include "core/LogBase.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "net/ClsSocket.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "rest/ClsRest.h"

namespace tokenexchange {

bool stringMember(ClsJsonObject& json, const char* name, StringBuffer& out) {
    XString n;
    n.setFromUtf8(name);
    const int i = json.IndexOf(n);
    if (i < 0 || json.TypeAt(i) != JSON_TYPE_STRING) return false;
    XString v;
    v.setSecureX(true);
    if (!json.StringAt(i, v)) return false;
    out.append(v.getUtf8());
    return true;
}

namespace {

int expiresInOf(ClsJsonObject& json) {
    XString name;
    name.setFromUtf8("expires_in");
    const int i = json.IndexOf(name);
    StringBuffer n, v;
    if (i < 0 || !json.nameValueAtUtf8(i, n, v)) return 0;
    v.trim2();
    if (v.getSize() == 0 || v.getSize() > 9) return 0;
    for (unsigned k = 0; k < v.getSize(); ++k)
        if (v.getString()[k] < '0' || v.getString()[k] > '9') return 0;
    return static_cast<int>(v.int64Value());
}

}  // namespace

bool readAccessToken(const char* body, unsigned n, StringBuffer& token, int& expiresIn, LogBase& log) {
    token.clear();
    expiresIn = 0;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return false;
    _clsBaseHolder held;
    held.setClsBasePtr(json);
    XString name;
    name.setFromUtf8("access_token");
    if (!json->load(body, n, log) || json->IndexOf(name) < 0) {
        log.LogError("access_token not found.");
        return false;
    }
    if (!stringMember(*json, "access_token", token)) {
        log.LogError("access_token not found..");
        return false;
    }
    expiresIn = expiresInOf(*json);
    return true;
}

bool post(ClsBase& owner, ClsSocket& socket, const Request& req, ProgressEvent* progress, int64_t& requestTime,
          StringBuffer& token, int& expiresIn, LogBase& log) {
    requestTime = 0;
    expiresIn = 0;
    ClsRest* rest = ClsRest::createNewCls();
    if (!rest) return false;
    _clsBaseHolder held;
    held.setClsBasePtr(rest);
    rest->put_VerboseLogging(owner.get_VerboseLogging());
    XString options;
    owner.get_UncommonOptions(options);
    rest->put_UncommonOptions(options);
    if (!rest->useConnection(socket, false, log)) {
        log.LogError("Unable to use the connection.");
        return false;
    }
    // The rule of Basic credentials: secrets go over TLS or to this host.
    if (!rest->credentialsMayTravel()) {
        log.LogError("Lumvek disallows sending credentials over a non-secure connection.");
        return false;
    }
    for (const auto& f : req.form) rest->addQueryParam(f.first, f.second, false, log);
    XString host;
    host.setFromUtf8(req.host);
    rest->put_Host(host);

    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(owner.get_HeartbeatMs()),
                           static_cast<uint32_t>(owner.get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    const bool sent = rest->sendReqFormUrlEncoded("POST", req.path, sp, log);
    if (!sent) {
        log.LogError(req.sendFailed);
        return false;
    }
    requestTime = Psdk::getCurrentUnixTime();
    const int status = rest->readResponseHeader(sp, log);
    log.LogDataLong("responseCode", status);
    XString body;
    bool ok = rest->readRespBodyString(body, pmp.getPm(), log);
    if (!ok) {
        log.LogError(req.readFailed);
    } else if (status != 200) {
        if (log.m_verboseLogging) log.LogDataX("responseBody", body);
        log.LogError("non-success response status code.");
        ok = false;
    } else {
        ok = readAccessToken(body.getUtf8(), body.getSizeUtf8(), token, expiresIn, log);
    }
    if (!ok) requestTime = 0;
    return ok;
}

int secondsRemaining(int64_t requestTime, int64_t lifetime) {
    if (requestTime == 0) return 0;
    const int64_t elapsed = Psdk::getCurrentUnixTime() - requestTime;
    if (elapsed < 0 || elapsed >= lifetime) return 0;
    return static_cast<int>(lifetime - elapsed);
}

}  // namespace tokenexchange
