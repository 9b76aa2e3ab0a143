// One request's state on its way to an answer: where it goes, the rendered
// header and the body to send, the settings it runs under and where the
// answer lands. A connection carries it; run() drives one exchange (open,
// send, the final response and its body) and the request loops drive it
// from pass to pass, changing its target on a redirect.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class HttpConnectionRc;
class HttpControl;
class HttpRequestData;
class HttpResult;
class LogBase;
class ProgressMonitor;
class SocketParams;
class UrlObject;
class _clsTcp;
class _lvOutput;

class HttpExchange {
    // The answer's body when it goes only to a caller's output.
    DataBuffer m_noBody;

public:
    HttpExchange(HttpControl& control, _clsTcp& settings, HttpResult& result, DataBuffer& responseBody,
                 SocketParams& sp)
        : control(control), settings(settings), result(result), responseBody(responseBody), sp(sp) {
        // The header may carry credentials.
        headerLines.setSecureBuf(true);
    }
    HttpExchange(HttpControl& control, _clsTcp& settings, HttpResult& result, SocketParams& sp)
        : HttpExchange(control, settings, result, m_noBody, sp) {}
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    void setTarget(const StringBuffer& h, int p, bool t, bool v6) {
        host.setString(h);
        port = p;
        tls = t;
        ipv6Literal = v6;
    }

    // One complete exchange on conn: connect if needed, send, receive.
    bool run(HttpConnectionRc& conn, LogBase& log);
    // A verb and a URL, no body, with the web cache before and after and
    // one retry with the method a 407 names. The body goes to out;
    // memoryBody is the buffer behind out when that is memory (the cache
    // stores only such bodies), else null.
    bool runQuick(HttpConnectionRc& conn, UrlObject& url, const char* verb, _lvOutput& out, DataBuffer* memoryBody,
                  LogBase& log);

    HttpControl& control;
    _clsTcp& settings;
    HttpResult& result;
    DataBuffer& responseBody;
    SocketParams& sp;

    StringBuffer host;
    int port = 80;
    bool tls = false;
    bool ipv6Literal = false;

    // startLine ends with CRLF; headerLines holds the rest of the block with
    // its empty line. requestData may be null (no body); bodyKind says how it
    // is rendered.
    StringBuffer startLine;
    StringBuffer target;
    StringBuffer headerLines;
    HttpRequestData* requestData = nullptr;
    int bodyKind = 0;

private:
    struct CachedCopy;

    bool open(HttpConnectionRc& conn, int connectPort, LogBase& log);
    // The whole header to send, announced to the monitor and the log.
    void announce(const StringBuffer& verb, StringBuffer& header, LogBase& log);
    // Waits for 100 Continue; a final answer instead means no body goes.
    bool awaitContinue(HttpConnectionRc& conn, bool& sendBody, bool& finalHeaderRead, LogBase& log);
    // finished: the body could not go out and the exchange ends here, with
    // the answer the server sent meanwhile when there is one.
    bool sendBody(HttpConnectionRc& conn, bool head, bool& finished, LogBase& log);
    bool finishEarlyAnswer(HttpConnectionRc& conn, bool head, LogBase& log);
    bool sendHeader(HttpConnectionRc& conn, const StringBuffer& header, LogBase& log);
    // The final response's header, once the request has gone out.
    bool receiveHeader(HttpConnectionRc& conn, bool& cookiesSaved, LogBase& log);
    bool receiveBody(HttpConnectionRc& conn, bool head, int status, LogBase& log);
    // The quick request's tries: rendered only, or sent and answered.
    bool quickPasses(HttpConnectionRc& conn, UrlObject& url, const char* verb, const CachedCopy& cached, _lvOutput& out,
                     DataBuffer* memoryBody, StringBuffer& header, bool& cookiesSaved, bool& rendered, LogBase& log);
    ProgressMonitor* monitor() const;
};
