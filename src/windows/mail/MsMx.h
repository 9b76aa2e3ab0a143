// MX and TXT look-ups through the system DNS client (dnsapi.dll, bound on
// first use), registered as the socket layer's system DNS client when the
// library loads: the mail manager's MxLookup and MxLookupAll and the DKIM
// key look-ups then ask the system's configured servers and cache.
#pragma once
#ifdef _WIN32

class LogBase;
class ScoredStrings;
class StringBuffer;

class MsMx {
public:
    virtual ~MsMx() {}

    // The exchanger with the lowest preference (the first of equals); true
    // with an empty host when the answer holds no MX record.
    bool getBestMx(const char* emailOrDomain, StringBuffer& host, LogBase& log);
    // Every exchanger with its preference, in the answer's order.
    bool getAllMx(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log);

    // Longest text kept from one answer, and one name.
    static constexpr unsigned kMaxAnswerText = 65536;
    static constexpr unsigned kMaxNameLength = 255;
};

// Every TXT string of the name, joined without separators; false when
// there is none.
bool domainKeyDnsLookup(const char* name, StringBuffer& text, LogBase& log);

#endif
