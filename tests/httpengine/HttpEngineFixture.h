// The engine as a component drives it, for tests: a pool, the settings,
// the TCP settings and the source of connections, with a recording log.
#pragma once

#include <string>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpResult.h"
#include "net/SocketParams.h"
#include "tls/_clsTls.h"

struct HttpEngine {
    HttpConnPool pool;
    HttpControl control;
    TlsSettings tcp;
    PooledConnectionSource source{pool, control, tcp};
    lvtest::RecordingLog log;
    HttpResult result;
    DataBuffer body;
    // What the last request left as the reason for a failed connect, and
    // whether the server asked for a client certificate.
    uint32_t connectFailReason = 0;
    bool certRequested = false;

    HttpEngine() {
        control.m_readTimeoutMs = 20000;
        control.m_cacheControl.m_fetchFromCache = false;
        control.m_cacheControl.m_updateCache = false;
    }

    bool get(const std::string& url, const char* verb = "GET") {
        SocketParams sp(nullptr);
        body.clear();
        const bool ok = HttpConnectionRc::a_quickReq(source, url.c_str(), verb, control, tcp, body, result, sp, log);
        connectFailReason = sp.m_connectFailReason;
        certRequested = sp.m_certRequested;
        return ok;
    }
    bool download(const std::string& url, const std::string& path, bool append, bool resume, DataBuffer& errorBody) {
        SocketParams sp(nullptr);
        int64_t got = 0;
        return HttpConnectionRc::a_httpDownload(source, url.c_str(), control, tcp, path.c_str(), append, resume, result,
                                                errorBody, got, sp, log);
    }
    bool full(_lvHttpRequest& req, const char* host, int port, bool tls = false) {
        SocketParams sp(nullptr);
        StringBuffer h(host);
        return HttpConnectionRc::a_synchronousRequest(pool, control, tcp, h, port, tls, false, req, result, body, sp,
                                                      log);
    }
    int status() { return result.m_responseHeader.get_StatusCode(); }
    std::string text() const { return std::string((const char*)body.getData2(), body.getSize()); }
    std::string field(const char* name) {
        StringBuffer v;
        result.m_responseHeader.getHeaderFieldUtf8(name, v);
        return v.getString();
    }
};
