// gnutls-serv as an HTTP peer for the client tests: TLS 1.2 only (session
// resumption of TLS 1.3 tickets is not kept), answering each request in
// HTTP/1.0 without a length, then closing. Its page shows the session ID,
// the same again only when a new connection resumed the session.
#pragma once

#include <string>

#include "../tls/TlsPeers.h"

inline std::string gnutlsHttpCommand(const tlstest::Pki& p) {
    return "gnutls-serv --port PORT --http --x509certfile " + p.file("srv.pem") + " --x509keyfile " +
           p.file("srv.key") + " --priority NORMAL:-VERS-ALL:+VERS-TLS1.2 >/dev/null 2>&1";
}

// The session ID line of a gnutls-serv page, empty when there is none.
inline std::string gnutlsSessionId(const std::string& page) {
    const size_t at = page.find("Session ID:");
    return at == std::string::npos ? std::string() : page.substr(at, page.find("</", at) - at);
}
