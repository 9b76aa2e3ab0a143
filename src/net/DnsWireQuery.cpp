#ifdef _WIN32
#include "net/DnsWireQuery.h"

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/LumvekRand.h"
#include "net/lvSockSys.h"

#include <iphlpapi.h>

namespace {

constexpr unsigned kWaitMs = 5000;
constexpr int kTries = 2;

// The question: a 12-byte header (recursion desired) and one entry.
bool buildQuery(const char* domain, int type, unsigned id, DataBuffer& out) {
    const unsigned char header[12] = {(unsigned char)(id >> 8), (unsigned char)id, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    out.clear();
    out.append(header, sizeof header);
    const char* p = domain;
    while (*p) {
        const char* dot = std::strchr(p, '.');
        const size_t n = dot ? size_t(dot - p) : std::strlen(p);
        if (n == 0 || n > 63) return false;
        out.appendChar((unsigned char)n);
        out.append(p, (unsigned)n);
        p += n;
        if (*p == '.') ++p;
    }
    out.appendChar(0);
    const unsigned char tail[4] = {(unsigned char)(type >> 8), (unsigned char)type, 0, 1};
    return out.append(tail, sizeof tail) && out.getSize() <= 512;
}

bool systemNameServer(std::string& out) {
    ULONG size = 0;
    if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return false;
    std::string buf(size, '\0');
    auto* info = reinterpret_cast<FIXED_INFO*>(&buf[0]);
    if (GetNetworkParams(info, &size) != NO_ERROR) return false;
    out = info->DnsServerList.IpAddress.String;
    return !out.empty();
}

bool waitReadable(int fd, unsigned ms) {
    pollfd p;
    p.fd = static_cast<decltype(p.fd)>(fd);
    p.events = POLLIN;
    p.revents = 0;
    return lvSockPoll(&p, 1, (int)ms) > 0;
}

// The reply over a connection: a 2-byte length, then the message.
bool askOverTcp(const sockaddr_in& to, const DataBuffer& query, DataBuffer& answer) {
    const int fd = lvSocket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool ok = lvSockConnect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (ok) {
        const unsigned char len[2] = {(unsigned char)(query.getSize() >> 8), (unsigned char)query.getSize()};
        ok = lvSockSend(fd, len, 2, kLvSendFlags) == 2 &&
             lvSockSend(fd, query.getData2(), query.getSize(), kLvSendFlags) == (lv_ssize_t)query.getSize();
    }
    DataBuffer got;
    unsigned want = 0;
    while (ok && (want == 0 || got.getSize() < want + 2)) {
        if (!waitReadable(fd, kWaitMs)) {
            ok = false;
            break;
        }
        unsigned char chunk[4096];
        const lv_ssize_t n = lvSockRecv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ok = false;
            break;
        }
        got.append(chunk, (unsigned)n);
        if (want == 0 && got.getSize() >= 2) want = (unsigned)got.getData2()[0] << 8 | got.getData2()[1];
    }
    lvSockClose(fd);
    if (!ok) return false;
    answer.clear();
    return answer.append(got.getData2() + 2, want);
}

}  // namespace

DnsWireOutcome lvDnsWireQuery(const char* server, unsigned short port, const char* domain, int type, DataBuffer& answer,
                              LogBase& log) {
    answer.clear();
    std::string ns = server ? server : "";
    if (ns.empty() && !systemNameServer(ns)) {
        log.LogError("No DNS server is configured on this system.");
        return DnsWireOutcome::Failed;
    }
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port ? port : 53);
    if (inet_pton(AF_INET, ns.c_str(), &to.sin_addr) != 1) {
        log.LogError("The DNS server address is not a numeric IPv4 address.");
        log.LogData("dnsServer", ns.c_str());
        return DnsWireOutcome::Failed;
    }
    unsigned char idBytes[2] = {0, 0};
    LumvekRand::randomBytes(2, idBytes);
    const unsigned id = (unsigned)idBytes[0] << 8 | idBytes[1];
    DataBuffer query;
    if (!domain || !buildQuery(domain, type, id, query)) {
        log.LogError("The domain cannot be asked for.");
        return DnsWireOutcome::Failed;
    }
    const int fd = lvSocket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return DnsWireOutcome::Failed;
    bool got = false;
    if (lvSockConnect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        for (int attempt = 0; attempt < kTries && !got; ++attempt) {
            if (lvSockSend(fd, query.getData2(), query.getSize(), kLvSendFlags) != (lv_ssize_t)query.getSize()) break;
            while (!got && waitReadable(fd, kWaitMs)) {
                unsigned char reply[4096];
                const lv_ssize_t n = lvSockRecv(fd, reply, sizeof reply, 0);
                if (n < 12) break;
                // Only the reply to this question counts.
                if (((unsigned)reply[0] << 8 | reply[1]) != id || !(reply[2] & 0x80)) continue;
                answer.append(reply, (unsigned)n);
                got = true;
            }
        }
    }
    lvSockClose(fd);
    if (!got) return DnsWireOutcome::NoAnswer;
    // A reply cut short is asked for again over TCP.
    if ((answer.getData2()[2] & 0x02) && !askOverTcp(to, query, answer)) return DnsWireOutcome::NoAnswer;
    if (answer.getSize() < 12) return DnsWireOutcome::Failed;
    const unsigned rcode = answer.getData2()[3] & 0x0F;
    if (rcode == 3) return DnsWireOutcome::NoSuchName;
    if (rcode != 0) return DnsWireOutcome::Failed;
    const unsigned answers = (unsigned)answer.getData2()[6] << 8 | answer.getData2()[7];
    return answers == 0 ? DnsWireOutcome::NoData : DnsWireOutcome::Answer;
}

#endif
