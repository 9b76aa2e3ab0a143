#include "windows/mail/MsMx.h"

#include <windows.h>
#include <windns.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "net/DnsResponse.h"
#include "windows/bind/SystemLibrary.h"

namespace {

constexpr WORD kTypeMx = 15;
constexpr WORD kTypeTxt = 16;
constexpr DNS_STATUS kNoRecords = 9501;

using DnsQueryFn = DNS_STATUS(WINAPI*)(PCSTR, WORD, DWORD, PVOID, PDNS_RECORDA*, PVOID*);
using DnsRecordListFreeFn = VOID(WINAPI*)(PDNS_RECORDA, DNS_FREE_TYPE);

SystemLibrary g_dnsapi("dnsapi.dll");
SystemFunction g_query(g_dnsapi, "DnsQuery_A", "DnsQuery");
SystemFunction g_free(g_dnsapi, "DnsRecordListFree");

// The record list of one answer, always freed with the system's call.
struct RecordListFree {
    DnsRecordListFreeFn free;
    void operator()(PDNS_RECORDA list) const { free(list, DnsFreeRecordList); }
};
using RecordList = std::unique_ptr<DNS_RECORDA, RecordListFree>;

bool bindDnsapi(LogBase& log) { return g_query.get<DnsQueryFn>(log) && g_free.get<DnsRecordListFreeFn>(log); }

RecordList query(const char* name, WORD type, const char* failure, LogBase& log) {
    if (!bindDnsapi(log)) return RecordList(nullptr, RecordListFree{nullptr});
    const DnsRecordListFreeFn freeFn = g_free.get<DnsRecordListFreeFn>(log);
    PDNS_RECORDA records = nullptr;
    const DNS_STATUS status = g_query.get<DnsQueryFn>(log)(name, type, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
    RecordList list(records, RecordListFree{freeFn});
    if (status != 0) {
        log.LogError(failure);
        log.LogData("domain", name);
        log.LogDataLong("dnsQueryError", (int32_t)status);
        if (type == kTypeTxt && status == kNoRecords) log.LogError("No records found for DNS query.");
        return RecordList(nullptr, RecordListFree{freeFn});
    }
    return list;
}

// A text of at most max bytes at p, or false: the system's records are
// read only as far as their lengths allow.
bool boundedText(const char* p, size_t max, StringBuffer& out) {
    if (!p) return false;
    const size_t length = strnlen(p, max + 1);
    if (length > max) return false;
    out.appendN(p, (unsigned)length);
    return true;
}

// The exchanger and preference of an MX record; false for any other record
// or one whose data is not all there.
bool mxOf(const DNS_RECORDA& r, StringBuffer& host, unsigned& preference) {
    host.clear();
    if (r.wType != kTypeMx || r.wDataLength < sizeof(DNS_MX_DATAA)) return false;
    preference = r.Data.MX.wPreference;
    return boundedText(r.Data.MX.pNameExchange, MsMx::kMaxNameLength, host) && host.getSize() != 0;
}

bool domainOf(const char* emailOrDomain, StringBuffer& domain) {
    LogNull quiet;
    return LumvekResolve::_lvEmailAddrToDomain(emailOrDomain, domain, quiet);
}

RecordList mxQuery(const char* emailOrDomain, LogBase& log) {
    StringBuffer domain;
    domainOf(emailOrDomain, domain);
    RecordList list = query(domain.getString(), kTypeMx, "Failed to lookup MX record", log);
    if (!list) log.LogData("emailOrDomain", emailOrDomain);
    return list;
}

bool systemBestMx(const char* emailOrDomain, StringBuffer& host, LogBase& log) {
    return MsMx().getBestMx(emailOrDomain, host, log);
}

bool systemAllMx(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log) {
    return MsMx().getAllMx(emailOrDomain, hosts, log);
}

const LumvekResolve::SystemClient g_systemClient = {systemBestMx, systemAllMx, domainKeyDnsLookup};
const bool g_registered = (LumvekResolve::registerSystemClient(&g_systemClient), true);

}  // namespace

bool MsMx::getBestMx(const char* emailOrDomain, StringBuffer& host, LogBase& log) {
    host.clear();
    StringBuffer domain;
    if (!domainOf(emailOrDomain, domain)) {
        log.LogError("Invalid email address, cannot parse domain.");
        return false;
    }
    RecordList list = mxQuery(emailOrDomain, log);
    if (!list) return false;
    bool taken = false;
    unsigned best = 0;
    StringBuffer candidate;
    for (const DNS_RECORDA* r = list.get(); r; r = r->pNext) {
        unsigned preference = 0;
        if (!mxOf(*r, candidate, preference)) continue;
        // Among equal preferences the first in the answer stays.
        if (!taken || preference < best) {
            host.setString(candidate);
            best = preference;
            taken = true;
        }
    }
    return true;
}

bool MsMx::getAllMx(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log) {
    StringBuffer domain;
    if (!domainOf(emailOrDomain, domain)) return false;
    RecordList list = mxQuery(emailOrDomain, log);
    if (!list) return false;
    StringBuffer host;
    for (const DNS_RECORDA* r = list.get(); r; r = r->pNext) {
        unsigned preference = 0;
        if (mxOf(*r, host, preference)) hosts.SetScore((int)preference, host.getString());
    }
    return true;
}

bool domainKeyDnsLookup(const char* name, StringBuffer& text, LogBase& log) {
    text.clear();
    if (!bindDnsapi(log)) return false;
    LogContextExitor ctx(log, "domainKeyDnsLookup");
    log.LogData("domain", name);
    RecordList list = query(name ? name : "", kTypeTxt, "Failed to lookup DKIM record", log);
    if (!list) return false;
    const size_t header = offsetof(DNS_TXT_DATAA, pStringArray);
    for (const DNS_RECORDA* r = list.get(); r; r = r->pNext) {
        if (r->wType != kTypeTxt || r->wDataLength < header) continue;
        // The count is checked against the data the record holds.
        const DWORD count = r->Data.TXT.dwStringCount;
        if (count > (r->wDataLength - header) / sizeof(PSTR)) continue;
        const PSTR* strings = r->Data.TXT.pStringArray;
        for (DWORD i = 0; i < count; ++i) {
            StringBuffer piece;
            // One character-string of an answer is at most 255 bytes.
            if (!boundedText(strings[i], 255, piece)) continue;
            if (text.getSize() + piece.getSize() > MsMx::kMaxAnswerText) {
                log.LogError("The TXT answer is too long.");
                text.clear();
                return false;
            }
            text.append(piece);
        }
    }
    if (text.getSize() == 0) return false;
    log.LogDataSb_copyTrim("DnsText", text);
    return true;
}
