// Lets the signing code reach a time-stamp authority through an HTTP
// component the application configured (proxy, TLS, header fields).
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "http/ClsHttp.h"
#include "httpengine/HttpRequest.h"
#include "net/LumvekUrl.h"
#include "pkcs/Timestamp.h"
#include "util/HttpPostHook.h"

namespace {

bool postThroughComponent(ClsBase& object, const char* url, const char* contentType, const DataBuffer& body,
                          const HttpPostLogin* login, unsigned, uint64_t maxReplyBytes, HttpPostReply& reply,
                          LogBase& log) {
    LogContextExitor ctx(log, "postThroughHttpObject");
    // The component's own timeouts hold: the application chose them.
    ClsHttp* http = dynamic_cast<ClsHttp*>(&object);
    if (!http) {
        log.LogError("The object given for HTTP requests is not an HTTP object.");
        return false;
    }
    CritSecExitor cs(http);
    UrlObject parsed;
    if (!url || !parsed.loadUrlUtf8(url, log) || parsed.m_host.getSize() == 0) {
        log.LogError("Not a valid HTTP URL.");
        return false;
    }
    _lvHttpRequest request;
    XString type;
    type.setFromUtf8(contentType);
    DataBuffer bytes;
    bytes.append(body);
    if (!request.buildBinaryRequest("POST", parsed, nullptr, bytes, type, false, false, log)) return false;
    if (login && login->user) {
        StringBuffer pair, value("Basic ");
        pair.setSecureBuf(true);
        value.setSecureBuf(true);
        pair.append(login->user);
        pair.appendChar(':');
        pair.append(login->password ? login->password : "");
        value.appendBase64(reinterpret_cast<const unsigned char*>(pair.getString()), pair.getSize());
        if (pair.containsChar('\r') || pair.containsChar('\n') ||
            !request.setHeaderFieldUtf8("Authorization", value.getString(), true)) {
            log.LogError("The HTTP login cannot be sent.");
            return false;
        }
    }
    http->finalizeRequestHeader(request, parsed.m_host, parsed.m_port, log);
    HttpResult result;
    if (!http->fullRequest(parsed.m_host, parsed.m_port, parsed.m_tls, parsed.m_ipv6, request, result, reply.body,
                           nullptr, log))
        return false;
    if (reply.body.getSize() > maxReplyBytes) {
        log.LogError("The reply is larger than allowed.");
        reply.body.clear();
        return false;
    }
    reply.status = result.m_responseHeader.get_StatusCode();
    result.m_responseHeader.getHeaderFieldUtf8("Content-Type", reply.contentType);
    return true;
}

[[maybe_unused]] const bool g_registered = (TsaHttpObjectHook::registerPoster(postThroughComponent), true);

}  // namespace
