// Address text forms, host-name helpers and Wake-on-LAN of LumvekSocket.

#include <strings.h>
#include "net/lvSockSys.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/DataBuffer.h"
#include "net/LumvekSocket.h"
#include "net/LumvekUrl.h"
#include "core/LogBase.h"

unsigned short LumvekSocket::m_wakeOnLanPort = 9;
const char* const LumvekSocket::m_keepDefaultPagesSite = "web.archive.org";

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool LumvekSocket::inet_pton4(const char* text, unsigned char out[4]) {
    if (!text) return false;
    unsigned char bytes[4];
    int parts = 0;
    const char* p = text;
    while (parts < 4) {
        if (*p < '0' || *p > '9') return false;
        unsigned v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (unsigned)(*p++ - '0');
            if (++digits > 3 || v > 255) return false;
        }
        bytes[parts++] = (unsigned char)v;
        if (parts < 4) {
            if (*p != '.') return false;
            ++p;
        }
    }
    if (*p) return false;
    std::memcpy(out, bytes, 4);
    return true;
}

namespace {

// Groups of one to four hex digits separated by single ':' into out; a
// dotted IPv4 address may stand in the last place when allowV4 is set.
bool parseGroups6(const char* s, size_t len, bool allowV4, unsigned char* out, int& n) {
    n = 0;
    if (len == 0) return true;
    size_t i = 0;
    for (;;) {
        size_t j = i;
        while (j < len && s[j] != ':') ++j;
        bool dotted = false;
        for (size_t k = i; k < j; ++k) dotted = dotted || s[k] == '.';
        if (dotted) {
            char v4[16];
            if (!allowV4 || j != len || j - i >= sizeof v4 || n + 4 > 16) return false;
            std::memcpy(v4, s + i, j - i);
            v4[j - i] = '\0';
            if (!LumvekSocket::inet_pton4(v4, out + n)) return false;
            n += 4;
            return true;
        }
        if (j == i || j - i > 4 || n + 2 > 16) return false;
        unsigned v = 0;
        for (size_t k = i; k < j; ++k) {
            const int d = hexDigit(s[k]);
            if (d < 0) return false;
            v = v << 4 | (unsigned)d;
        }
        out[n++] = (unsigned char)(v >> 8);
        out[n++] = (unsigned char)v;
        if (j == len) return true;
        i = j + 1;
        if (i == len) return false;  // a trailing single ':'
    }
}

}  // namespace

bool LumvekSocket::inet_pton6(const char* text, unsigned char out[16]) {
    if (!text) return false;
    unsigned char head[16], tail[16];
    int headLen = 0, tailLen = 0;
    const char* gap = std::strstr(text, "::");
    if (!gap) {
        if (!parseGroups6(text, std::strlen(text), true, head, headLen) || headLen != 16) return false;
        std::memcpy(out, head, 16);
        return true;
    }
    if (std::strstr(gap + 2, "::")) return false;
    if (!parseGroups6(text, (size_t)(gap - text), false, head, headLen)) return false;
    if (!parseGroups6(gap + 2, std::strlen(gap + 2), true, tail, tailLen)) return false;
    if (headLen + tailLen > 14) return false;  // "::" stands for one group or more
    std::memset(out, 0, 16);
    std::memcpy(out, head, (size_t)headLen);
    std::memcpy(out + 16 - tailLen, tail, (size_t)tailLen);
    return true;
}

bool LumvekSocket::lvInetPton(const char* text, unsigned char out[16], int& family) {
    if (inet_pton6(text, out)) {
        family = 10;
        return true;
    }
    if (inet_pton4(text, out)) {
        family = 2;
        return true;
    }
    return false;
}

void LumvekSocket::inet_ntop4(const unsigned char addr[4], StringBuffer& out) {
    for (int i = 0; i < 4; ++i) {
        if (i) out.appendChar('.');
        out.append((unsigned)addr[i]);
    }
}

void LumvekSocket::inet_ntop6(const unsigned char addr[16], StringBuffer& out) {
    static const unsigned char zeros[12] = {0};
    if (std::memcmp(addr, zeros, 10) == 0 && addr[10] == 0xFF && addr[11] == 0xFF) {
        out.append("::ffff:");
        inet_ntop4(addr + 12, out);
        return;
    }
    if (std::memcmp(addr, zeros, 12) == 0) {
        const bool low = addr[12] == 0 && addr[13] == 0 && addr[14] == 0 && addr[15] <= 1;
        if (!low) {
            out.append("::");
            inet_ntop4(addr + 12, out);
            return;
        }
    }
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = (unsigned)addr[2 * i] << 8 | addr[2 * i + 1];
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            out.append("::");
            i += bestLen - 1;
            continue;
        }
        if (i > 0 && i != bestStart + bestLen) out.appendChar(':');
        out.appendHex(groups[i], true, 0);
    }
}

bool LumvekSocket::lv_inet_ntop(int family, const void* addr, StringBuffer& out) {
    if (family == 10) {
        inet_ntop6((const unsigned char*)addr, out);
        return true;
    }
    if (family == 2) {
        inet_ntop4((const unsigned char*)addr, out);
        return true;
    }
    return false;
}

bool LumvekSocket::isDottedIpAddress(const StringBuffer& text) {
#ifdef _WIN32
    // inet_addr takes the short forms ("10.1") too; it cannot tell
    // 255.255.255.255 from a failure, which is refused either way.
    return inet_addr(text.getString()) != INADDR_NONE;
#else
    struct in_addr a;
    // inet_aton accepts the short forms ("10.1") as the classic parser did.
    return inet_aton(text.getString(), &a) != 0 && a.s_addr != 0xFFFFFFFFu;
#endif
}

bool LumvekSocket::isNonRoutableAddress(const StringBuffer& text) {
    if (!isDottedIpAddress(text)) return false;
    if (text.equals("127.0.0.1") || text.beginsWith("192.168.") || text.beginsWith("10.")) return true;
    unsigned char b[4];
    if (!inet_pton4(text.getString(), b)) return true;
    return b[0] == 172 && b[1] >= 16 && b[1] <= 31;
}

bool LumvekSocket::GetFirstIpAddress(const char* name, StringBuffer& out) {
    StringBuffer host;
    host.append(name);
    host.trim2();
    if (host.getSize() == 0 || host.equalsIgnoreCase("localhost")) host.setString("127.0.0.1");
    LogNull quiet;
    StringBuffer ip;
    uint32_t address = 0;
    if (!lv_gethostbyname(host.getString(), ip, address, nullptr, quiet)) return false;
    out.append(ip);
    return true;
}

bool LumvekSocket::GetLocalHostName(StringBuffer& out, LogBase& log) {
    // Filled once by the first successful caller; read by any thread.
    static std::mutex s_lock;
    static std::string s_name;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!s_name.empty()) {
            out.setString(s_name.c_str());
            return true;
        }
    }
    LogContextExitor ctx(log, "getLocalHostname", log.m_verboseLogging);
    out.clear();
    char buf[500];
    if (gethostname(buf, sizeof buf - 1) != 0) return false;
    buf[sizeof buf - 1] = '\0';
    out.append(buf);
    StringBuffer ip, official;
    uint32_t address = 0;
    if (!lv_gethostbyname(buf, ip, address, &official, log)) return false;
    if (official.getSize()) {
        out.clear();
        out.appendN(official.getString(), official.getSize() < 499 ? official.getSize() : 499);
    }
    if (out.getSize() < 200) {
        std::lock_guard<std::mutex> guard(s_lock);
        s_name = out.getString();
    }
    return true;
}

bool LumvekSocket::GetMyIp(StringBuffer& out, LogBase& log) {
    StringBuffer name;
    GetLocalHostName(name, log);
    return GetFirstIpAddress(name.getString(), out);
}

bool LumvekSocket::LvGetOfficialHostname(const StringBuffer& host, StringBuffer& out) {
    LogNull quiet;
    StringBuffer ip;
    uint32_t address = 0;
    out.clear();
    return lv_gethostbyname(host.getString(), ip, address, &out, quiet);
}

bool LumvekSocket::SendWakeOnLan(const StringBuffer& macHex, int, const StringBuffer& broadcastIp,
                                 const StringBuffer& passwordHex, LogBase& log) {
    LogContextExitor ctx(log, "sendWakeOnLan");
    DataBuffer mac;
    macHex.hexStringToBinary(mac);
    if (mac.getSize() != 6) {
        log.LogError("MAC address must be 6 bytes in length");
        log.LogDataSb("macAddrHex", macHex);
        return false;
    }
    DataBuffer packet;
    for (int i = 0; i < 6; ++i) packet.appendChar(0xFF);
    for (int i = 0; i < 16; ++i) packet.append(mac);
    DataBuffer password;
    if (passwordHex.getSize()) passwordHex.hexStringToBinary(password);
    const unsigned pwLen = password.getSize();
    if (pwLen != 0 && pwLen != 4 && pwLen != 6) {
        log.LogError("The SecureOn password for the Wake-on-LAN should be 0, 4, or 6 bytes.");
        log.LogDataUint32("passwordLen", pwLen);
        return false;
    }
    packet.append(password);
    struct sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(m_wakeOnLanPort);
    if (!inet_pton4(broadcastIp.getString(), (unsigned char*)&to.sin_addr)) {
        log.LogError("Invalid broadcast IP address");
        log.LogDataSb("broadcastIpAddress", broadcastIp);
        return false;
    }
    const int fd = lvSocket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        reportSocketError(nullptr, log);
        return false;
    }
    bool ok = false;
    const int on = 1;
    struct sockaddr_in any;
    std::memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    if (lvSetSockOpt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        log.LogError("Failed to set SO_BROADCAST socket option.");
        logSocketError(log);
    } else if (lvSockBind(fd, (const struct sockaddr*)&any, sizeof any) != 0) {
        reportSocketError(nullptr, log);
        log.LogError("Failed to bind socket for Wake on Lan");
    } else {
        log.LogDataSb("broadcastIpAddress", broadcastIp);
        ok = lvSockSendTo(fd, packet.getData2(), packet.getSize(), kLvSendFlags, (const struct sockaddr*)&to,
                          sizeof to) == (ssize_t)packet.getSize();
        if (ok) {
            log.LogInfo("Sent Wake on Lan.");
        } else {
            reportSocketError(nullptr, log);
            log.LogError("Failed to send Wake on Lan");
        }
    }
    lvSockClose(fd);
    return ok;
}

bool LumvekSocket::canonicalize(const char* url, StringBuffer& out) {
    out.setString(url ? url : "");
    return true;
}

bool LumvekSocket::canonicalize2(const char* url, StringBuffer& out) {
    out.clear();
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool ipv6 = false;
    if (!LumvekUrl::crackHttpUrl(url, host, port, login, password, path, query, fragment, ipv6, nullptr)) return false;
    StringBuffer lowerPath;
    lowerPath.append(path);
    lowerPath.toLowerCase();
    if ((lowerPath.beginsWith("/default.") || lowerPath.beginsWith("/index.")) &&
        !host.containsSubstringNoCase(m_keepDefaultPagesSite))
        path.setString("/");
    StringBuffer official;
    if (LvGetOfficialHostname(host, official) && official.getSize() && host.endsWith(official.getString()))
        host.setString(official);
    out.append(strncasecmp(url, "https", 5) == 0 ? "https://" : "http://");
    out.append(host);
    if (port != 80 && port != 443) {
        out.appendChar(':');
        out.append(port);
    }
    out.append(path);
    if (query.getSize()) {
        out.appendChar('?');
        out.append(query);
    }
    return true;
}
