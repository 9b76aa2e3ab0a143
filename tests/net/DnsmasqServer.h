// dnsmasq on a free loopback port with the MX, TXT and host records of the
// lvtest.example zone, set as the library's name server while it lives.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "../support/LoopbackPort.h"
#include "NetPeer.h"
#include "net/DnsResponse.h"

namespace {

// A UDP port nothing uses now (dnsmasq takes the same TCP port).
int freeUdpPort() { return lvtest::freeLoopbackPort(SOCK_DGRAM); }

// Whether the server on the port is the one started with this token.
bool answersOn(int port, const std::string& token) {
    return toolOutput("dig @127.0.0.1 -p " + std::to_string(port) +
                      " +time=1 +tries=1 +short whoami.lvtest.example TXT")
               .find(token) != std::string::npos;
}

class DnsmasqServer {
public:
    // Another program may take the port between the probe and dnsmasq's
    // bind, and start-up is slow on a loaded machine: a few tries, each
    // given time.
    DnsmasqServer() {
        for (int attempt = 0; attempt < 3 && !m_answering; ++attempt) {
            delete m_process;
            start();
            // Another test's dnsmasq may hold the port (ours then exits and
            // theirs answers): only an answer with our own token counts.
            for (int i = 0; i < 200 && !(m_answering = answersOn(m_port, m_token)); ++i) {
                if (m_process->waitExit(0)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        LumvekResolve::setNameServer("127.0.0.1", (unsigned short)m_port);
    }
    bool answering() const { return m_answering; }
    ~DnsmasqServer() {
        LumvekResolve::setNameServer("", 0);
        delete m_process;
    }
    std::string dig(const std::string& args) const {
        return toolOutput("dig @127.0.0.1 -p " + std::to_string(m_port) + " +short " + args);
    }

private:
    void start() {
        m_port = freeUdpPort();
        m_token = "lv-" + std::to_string(getpid()) + "-" + std::to_string(m_port);
        const std::string p = std::to_string(m_port);
        m_process = new BackgroundProcess(
            "exec dnsmasq -k --no-resolv --no-hosts --port=" + p +
            " --listen-address=127.0.0.1 --bind-interfaces --user=root --pid-file= --local=/lvtest.example/"
            " --mx-host=lvtest.example,mx20.lvtest.example,20 --mx-host=lvtest.example,mx10a.lvtest.example,10"
            " --mx-host=lvtest.example,mx10b.lvtest.example,10"
            " '--txt-record=sel._domainkey.lvtest.example,v=DKIM1; k=rsa,p=ABC'"
            " --txt-record=whoami.lvtest.example," +
            m_token + " --host-record=nomx.lvtest.example,127.0.0.1 >/dev/null 2>&1");
    }

    int m_port = 0;
    std::string m_token;
    bool m_answering = false;
    BackgroundProcess* m_process = nullptr;
};

}  // namespace
