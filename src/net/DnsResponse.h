// A DNS answer message (RFC 1035 section 4) read into its records: MX
// preference and exchange, TXT data, and type and owner of the others.
// Every length and compression pointer is checked against the bytes
// received; a malformed message fails as a whole.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;
class ScoredStrings;

struct DnsResourceRecord {
    uint32_t m_type = 0;
    StringBuffer m_name;
    int32_t m_mxPreference = 0;
    StringBuffer m_mxHost;
    DataBuffer m_txtData;
};

class DnsResponse {
public:
    // A name longer than this (RFC 1035 section 2.3.4) is malformed.
    static constexpr unsigned kMaxNameLength = 255;
    // Pointers followed within one name; more means a loop.
    static constexpr unsigned kMaxPointerHops = 64;

    virtual ~DnsResponse() {}

    bool loadResponse(const unsigned char* data, unsigned length, LogBase& log);
    void clearResponse();

    unsigned numQuestions() const { return headerCount(4); }
    unsigned numAnswers() const { return headerCount(6); }
    unsigned numNameServerRRs() const { return headerCount(8); }
    unsigned numAdditional() const { return headerCount(10); }
    unsigned answerCount() const { return (unsigned)m_answers.size(); }
    unsigned getAnswerRrType(int index) const;
    bool getMxInfo(int index, unsigned& preference, StringBuffer& host, LogBase& log) const;
    bool getTxtInfo(int index, StringBuffer& text, LogBase& log) const;
    static void logRrType(unsigned type, LogBase& log);

    // Each returns the position after what it read, or null.
    static const unsigned char* parseName(const unsigned char* pos, const unsigned char* start,
                                          const unsigned char* end, StringBuffer& name, LogBase& log);
    static bool parseCharString(const unsigned char* data, unsigned length, DataBuffer& out, LogBase& log);

private:
    unsigned headerCount(unsigned offset) const;
    const unsigned char* parseQuestionRecord(const unsigned char* pos, const unsigned char* start,
                                             const unsigned char* end, LogBase& log);
    const unsigned char* parseRecord(const unsigned char* pos, const unsigned char* start, const unsigned char* end,
                                     std::vector<DnsResourceRecord>& list, LogBase& log);

    DataBuffer m_message;
    std::vector<DnsResourceRecord> m_answers;
    std::vector<DnsResourceRecord> m_authority;
    std::vector<DnsResourceRecord> m_additional;
};

// MX and TXT look-ups through the system resolver library.
class LumvekResolve {
public:
    // The answer buffer: a full DNS message over TCP can be 64 KB.
    static constexpr unsigned kAnswerBufferSize = 65536;

    virtual ~LumvekResolve() {}

    static bool bestMxLookup(const char* emailOrDomain, StringBuffer& host, LogBase& log, bool unused);
    static bool mxLookup(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log, bool unused);
    static bool dkimLookup(const char* name, StringBuffer& text, LogBase& log, bool unused);
    static bool lv_dkimLookup(const StringBuffer& name, StringBuffer& text, LogBase& log, bool unused);
    static void logNsError(int resolverError, const char* domain, LogBase& log);
    static bool _lvEmailAddrToDomain(const char* emailOrDomain, StringBuffer& domain, LogBase& log);

    // The name server asked instead of the system's (address and port);
    // an empty address restores the system's. Tests point it at a server
    // of their own.
    static void setNameServer(const char* ipv4, unsigned short port);

    // The system DNS client a platform layer registers when the library
    // loads (the Windows build's). It answers in place of the library's own
    // queries unless a name server was set.
    struct SystemClient {
        bool (*bestMx)(const char* emailOrDomain, StringBuffer& host, LogBase& log);
        bool (*allMx)(const char* emailOrDomain, ScoredStrings& hosts, LogBase& log);
        bool (*txt)(const char* name, StringBuffer& text, LogBase& log);
    };
    static void registerSystemClient(const SystemClient* client);

private:
    // The registered client, or null when none is or a name server is set.
    static const SystemClient* systemClient();
    // The parsed answer of one query; false (logged) when the resolver
    // failed or the answer is malformed. noData: the name exists but has
    // no record of the type.
    static bool query(const char* domain, int type, DnsResponse& response, bool& noData, LogBase& log);
    // The MX answer for the domain of an address or a bare domain.
    static bool queryMx(const char* emailOrDomain, DnsResponse& response, LogBase& log);
};
