// What the component tests share: UTF-8 texts as XString arguments, header
// fields of fetched emails, and a component with the TLS stack and the test
// CA set up.
#pragma once

#include <string>

#include "../tls/TlsPeers.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"
#include "tls/SChannelLumvek.h"

namespace imaptest {

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

inline std::string str(XString& x) { return x.getUtf8(); }

inline std::string field(ClsEmail& e, const char* name) {
    X n(name);
    XString v;
    e.GetHeaderField(n, v);
    return str(v);
}

// A component that owns its ClsImap; readTimeout in seconds.
struct ImapClient {
    explicit ImapClient(int readTimeout) {
        static bool once = [] {
            SChannelLumvek::registerFactory();
            tlstest::Pki::get().trustCa();
            return true;
        }();
        (void)once;
        c = ClsImap::createNewCls();
        c->put_ReadTimeout(readTimeout);
    }
    ~ImapClient() { c->deleteSelf(); }
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;
    // Connect, LOGIN and SELECT.
    bool open(int port, const char* user, const char* password, const std::string& mailbox) {
        c->put_Port(port);
        X host("localhost"), u(user), p(password), m(mailbox);
        return c->Connect(host, nullptr) && c->Login(u, p, nullptr) && c->SelectMailbox(m, nullptr);
    }
    std::string errors() {
        XString t;
        c->get_LastErrorText(t);
        return str(t);
    }
    std::string session() {
        XString t;
        c->get_SessionLog(t);
        return str(t);
    }
    ClsImap* c;
};

}  // namespace imaptest
