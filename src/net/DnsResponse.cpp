#include "net/DnsResponse.h"

#ifdef _WIN32
#include "net/DnsWireQuery.h"
#include "net/lvSockSys.h"
#else
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#endif

#include <cstring>
#include <mutex>
#include <string>

#include "core/ScoredStrings.h"
#include "core/LogBase.h"

namespace {

constexpr unsigned kTypeMx = 15;
constexpr unsigned kTypeTxt = 16;

unsigned readU16(const unsigned char* p) { return (unsigned)p[0] << 8 | p[1]; }

}  // namespace

void DnsResponse::clearResponse() {
    m_message.clear();
    m_answers.clear();
    m_authority.clear();
    m_additional.clear();
}

unsigned DnsResponse::headerCount(unsigned offset) const {
    if (m_message.getSize() < 12) return 0;
    return readU16(m_message.getData2() + offset);
}

unsigned DnsResponse::getAnswerRrType(int index) const {
    if (index < 0 || (unsigned)index >= m_answers.size()) return 0;
    return m_answers[(size_t)index].m_type;
}

bool DnsResponse::getMxInfo(int index, unsigned& preference, StringBuffer& host, LogBase&) const {
    preference = 0;
    host.clear();
    if (index < 0 || (unsigned)index >= m_answers.size()) return false;
    const DnsResourceRecord& r = m_answers[(size_t)index];
    if (r.m_type != kTypeMx) return false;
    preference = (unsigned)r.m_mxPreference;
    host.append(r.m_mxHost);
    return host.getSize() != 0;
}

bool DnsResponse::getTxtInfo(int index, StringBuffer& text, LogBase&) const {
    if (index < 0 || (unsigned)index >= m_answers.size()) return false;
    const DnsResourceRecord& r = m_answers[(size_t)index];
    if (r.m_type != kTypeTxt) return false;
    text.append(r.m_txtData);
    return true;
}

void DnsResponse::logRrType(unsigned type, LogBase& log) {
    const char* text = nullptr;
    switch (type) {
        case 1: text = "A (host address)"; break;
        case 2: text = "NS (authoritative name server)"; break;
        case 3: text = "MD (mail destination (Obsolete - use MX))"; break;
        case 4: text = "MF (mail forwarder (Obsolete - use MX))"; break;
        case 5: text = "CNAME (canonical name for an alias)"; break;
        case 6: text = "SOA (start of a zone of authority)"; break;
        case 15: text = "MX (mail exchange)"; break;
        case 16: text = "TXT (text strings)"; break;
        default: break;
    }
    if (text)
        log.LogData("RR_Type", text);
    else
        log.LogDataUint32("RR_Type", type);
}

const unsigned char* DnsResponse::parseName(const unsigned char* pos, const unsigned char* start,
                                            const unsigned char* end, StringBuffer& name, LogBase& log) {
    LogContextExitor ctx(log, "parseName", log.m_verboseLogging);
    auto fail = [&](int code) -> const unsigned char* {
        log.LogDataLong("parseNameError", code);
        return nullptr;
    };
    if (!pos) return fail(1);
    if (pos < start) return fail(2);
    if (pos >= end) return fail(3);
    name.clear();
    const unsigned char* after = nullptr;  // past the first pointer followed
    unsigned hops = 0;
    for (;;) {
        if (pos >= end) return fail(3);
        const unsigned len = *pos;
        if (len == 0) return after ? after : pos + 1;
        if (len >= 0xC0) {
            if (pos + 1 >= end) return fail(4);
            if (++hops > kMaxPointerHops) return fail(7);
            const unsigned offset = (len & 0x3F) << 8 | pos[1];
            if (log.m_verboseLogging) log.LogDataUint32("pointerOffset", offset);
            if (!after) after = pos + 2;
            if (offset >= (unsigned)(end - start)) return fail(8);
            pos = start + offset;
            continue;
        }
        // 0x40 and 0x80 are reserved label types (RFC 1035 section 4.1.4).
        if (len >= 64) return fail(9);
        if (pos + 1 >= end) return fail(5);
        if ((unsigned)(end - pos - 1) < len) return fail(6);
        if (name.getSize() + len + 1 > kMaxNameLength) return fail(10);
        if (name.getSize()) name.appendChar('.');
        name.appendN((const char*)pos + 1, len);
        if (log.m_verboseLogging) log.LogTextN("label", (const char*)pos + 1, len);
        pos += 1 + len;
    }
}

bool DnsResponse::parseCharString(const unsigned char* data, unsigned length, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "parseCharString", log.m_verboseLogging);
    if (!data || length == 0) {
        log.LogError("Cannot parse DNS response character string.");
        return false;
    }
    unsigned i = 0;
    while (i < length) {
        const unsigned n = data[i++];
        if (n > length - i) {
            log.LogError("Invalid DNS character string (1)");
            return false;
        }
        // An empty string is a string too (RFC 1035 section 3.3.14): the
        // strings after it still belong to the record.
        out.append(data + i, n);
        i += n;
    }
    return true;
}

const unsigned char* DnsResponse::parseQuestionRecord(const unsigned char* pos, const unsigned char* start,
                                                      const unsigned char* end, LogBase& log) {
    StringBuffer name;
    pos = parseName(pos, start, end, name, log);
    if (!pos || end - pos < 4) return nullptr;
    return pos + 4;
}

const unsigned char* DnsResponse::parseRecord(const unsigned char* pos, const unsigned char* start,
                                              const unsigned char* end, std::vector<DnsResourceRecord>& list,
                                              LogBase& log) {
    DnsResourceRecord r;
    pos = parseName(pos, start, end, r.m_name, log);
    if (!pos) return nullptr;
    // type, class, TTL and data length: 10 bytes.
    if (end - pos < 10) {
        log.LogError("Truncated resource record.");
        return nullptr;
    }
    r.m_type = readU16(pos);
    if (log.m_verboseLogging) {
        logRrType(r.m_type, log);
        log.LogDataSb("name", r.m_name);
    }
    const unsigned dataLen = readU16(pos + 8);
    const unsigned char* data = pos + 10;
    if ((unsigned)(end - data) < dataLen) {
        log.LogError("Resource record data extends past the message.");
        return nullptr;
    }
    if (r.m_type == kTypeMx && dataLen > 3) {
        r.m_mxPreference = (int32_t)readU16(data);
        if (!parseName(data + 2, start, end, r.m_mxHost, log)) return nullptr;
    } else if (r.m_type == kTypeTxt && dataLen > 1) {
        if (!parseCharString(data, dataLen, r.m_txtData, log)) return nullptr;
    }
    list.push_back(std::move(r));
    return data + dataLen;
}

bool DnsResponse::loadResponse(const unsigned char* data, unsigned length, LogBase& log) {
    LogContextExitor ctx(log, "ParseDnsResponse", log.m_verboseLogging);
    clearResponse();
    if (!data) return false;
    if (!m_message.append(data, length)) return false;
    if (length <= 12) return true;
    const unsigned char* start = m_message.getData2();
    const unsigned char* end = start + length;
    const unsigned char* pos = start + 12;
    if (log.m_verboseLogging) log.LogDataUint32("numQuestions", numQuestions());
    for (unsigned i = 0, n = numQuestions(); i < n; ++i) {
        if (pos >= end) return false;
        if (!(pos = parseQuestionRecord(pos, start, end, log))) return false;
    }
    struct Section {
        const char* logName;
        unsigned count;
        std::vector<DnsResourceRecord>* list;
    } sections[] = {{"numAnswers", numAnswers(), &m_answers},
                    {"numRRs", numNameServerRRs(), &m_authority},
                    {"numAdditional", numAdditional(), &m_additional}};
    for (const Section& s : sections) {
        if (pos == end) return true;
        if (log.m_verboseLogging) log.LogDataUint32(s.logName, s.count);
        for (unsigned i = 0; i < s.count; ++i) {
            if (pos >= end) {
                log.LogError("DNS response ends before its records.");
                return false;
            }
            if (!(pos = parseRecord(pos, start, end, *s.list, log))) return false;
        }
    }
    return true;
}

namespace {

std::mutex g_nameServerLock;
char g_nameServerIp[64] = {0};
unsigned short g_nameServerPort = 53;
// Registered once at load time, read by any thread afterwards.
const LumvekResolve::SystemClient* g_systemClient = nullptr;

}  // namespace

void LumvekResolve::registerSystemClient(const SystemClient* client) { g_systemClient = client; }

const LumvekResolve::SystemClient* LumvekResolve::systemClient() {
    std::lock_guard<std::mutex> guard(g_nameServerLock);
    return g_nameServerIp[0] ? nullptr : g_systemClient;
}

void LumvekResolve::setNameServer(const char* ipv4, unsigned short port) {
    std::lock_guard<std::mutex> guard(g_nameServerLock);
    snprintf(g_nameServerIp, sizeof g_nameServerIp, "%s", ipv4 ? ipv4 : "");
    g_nameServerPort = port ? port : 53;
}

bool LumvekResolve::_lvEmailAddrToDomain(const char* emailOrDomain, StringBuffer& domain, LogBase&) {
    domain.clear();
    if (!emailOrDomain) return false;
    const char* at = std::strchr(emailOrDomain, '@');
    domain.append(at ? at + 1 : emailOrDomain);
    domain.trim2();
    return domain.getSize() != 0;
}

void LumvekResolve::logNsError(int resolverError, const char* domain, LogBase& log) {
    LogContextExitor ctx(log, "DNS_error");
    log.LogData("domain", domain);
    switch (resolverError) {
        case HOST_NOT_FOUND: log.LogError("Domain not found"); break;
        case TRY_AGAIN: log.LogError("No response for NS query"); break;
        case NO_DATA: log.LogError("No NS records"); break;
        default:
            log.LogError("Unexpected error");
            log.LogDataLong("h_errno", resolverError);
            break;
    }
}

#ifdef _WIN32
// The Windows resolver library hands back no raw answer: the question goes
// out from here, to the name server set or the system's first one.
bool LumvekResolve::query(const char* domain, int type, DnsResponse& response, bool& noData, LogBase& log) {
    noData = false;
    std::string server;
    unsigned short port;
    {
        std::lock_guard<std::mutex> guard(g_nameServerLock);
        server = g_nameServerIp;
        port = g_nameServerPort;
    }
    DataBuffer answer;
    switch (lvDnsWireQuery(server.c_str(), port, domain, type, answer, log)) {
        case DnsWireOutcome::Answer: break;
        case DnsWireOutcome::NoData: noData = true; return true;
        case DnsWireOutcome::NoSuchName: logNsError(HOST_NOT_FOUND, domain, log); return false;
        case DnsWireOutcome::NoAnswer: logNsError(TRY_AGAIN, domain, log); return false;
        case DnsWireOutcome::Failed: logNsError(NO_RECOVERY, domain, log); return false;
    }
    if (!response.loadResponse(answer.getData2(), answer.getSize(), log)) {
        log.LogError("Malformed DNS response.");
        log.LogData("domain", domain);
        return false;
    }
    return true;
}
#else
bool LumvekResolve::query(const char* domain, int type, DnsResponse& response, bool& noData, LogBase& log) {
    noData = false;
    // A private resolver state per call: res_nquery is safe from several
    // threads, where res_query shares one state.
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0) {
        log.LogError("Failed to initialize the resolver.");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(g_nameServerLock);
        if (g_nameServerIp[0]) {
            struct sockaddr_in sa;
            std::memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_port = htons(g_nameServerPort);
            if (inet_pton(AF_INET, g_nameServerIp, &sa.sin_addr) == 1) {
                state.nsaddr_list[0] = sa;
                state.nscount = 1;
            }
        }
    }
    DataBuffer answer;
    if (!answer.ensureBuffer(kAnswerBufferSize)) {
        res_nclose(&state);
        return false;
    }
    const int rc = res_nquery(&state, domain, C_IN, type, answer.getData2(), (int)kAnswerBufferSize);
    const int herr = state.res_h_errno;
    res_nclose(&state);
    if (rc < 0) {
        if (herr == NO_DATA) {
            noData = true;
            return true;
        }
        logNsError(herr, domain, log);
        return false;
    }
    // The resolver reports the full length of an answer that did not fit.
    const unsigned length = (unsigned)rc < kAnswerBufferSize ? (unsigned)rc : kAnswerBufferSize;
    if (!response.loadResponse(answer.getData2(), length, log)) {
        log.LogError("Malformed DNS response.");
        log.LogData("domain", domain);
        return false;
    }
    return true;
}
#endif

bool LumvekResolve::queryMx(const char* emailOrDomain, DnsResponse& response, LogBase& log) {
    StringBuffer domain;
    if (!_lvEmailAddrToDomain(emailOrDomain, domain, log)) {
        log.LogError("Invalid email address, cannot parse domain.");
        log.LogData("emailAddr", emailOrDomain ? emailOrDomain : "");
        return false;
    }
    bool noData = false;
    return query(domain.getString(), kTypeMx, response, noData, log);
}

bool LumvekResolve::mxLookup(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log, bool) {
    if (const SystemClient* client = systemClient()) return client->allMx(emailOrDomain, hosts, log);
    DnsResponse response;
    if (!queryMx(emailOrDomain, response, log)) return false;
    for (unsigned i = 0; i < response.answerCount(); ++i) {
        unsigned preference = 0;
        StringBuffer host;
        if (response.getMxInfo((int)i, preference, host, log)) hosts.SetScore((int)preference, host.getString());
    }
    return true;
}

bool LumvekResolve::bestMxLookup(const char* emailOrDomain, StringBuffer& host, LogBase& log, bool) {
    host.clear();
    if (const SystemClient* client = systemClient()) return client->bestMx(emailOrDomain, host, log);
    DnsResponse response;
    if (!queryMx(emailOrDomain, response, log)) return false;
    bool taken = false;
    unsigned best = 0;
    for (unsigned i = 0; i < response.answerCount(); ++i) {
        unsigned preference = 0;
        StringBuffer candidate;
        if (!response.getMxInfo((int)i, preference, candidate, log)) continue;
        if (!taken || preference < best) {
            host.setString(candidate);
            best = preference;
            taken = true;
        }
    }
    return true;
}

bool LumvekResolve::dkimLookup(const char* name, StringBuffer& text, LogBase& log, bool) {
    text.clear();
    if (!name || !*name) return false;
    if (const SystemClient* client = systemClient()) return client->txt(name, text, log);
    DnsResponse response;
    bool noData = false;
    if (!query(name, kTypeTxt, response, noData, log)) return false;
    if (noData) {
        logNsError(NO_DATA, name, log);
        return false;
    }
    for (unsigned i = 0; i < response.answerCount(); ++i) response.getTxtInfo((int)i, text, log);
    return true;
}

bool LumvekResolve::lv_dkimLookup(const StringBuffer& name, StringBuffer& text, LogBase& log, bool unused) {
    return dkimLookup(name.getString(), text, log, unused);
}
