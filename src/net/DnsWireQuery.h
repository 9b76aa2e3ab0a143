// One DNS question sent by the library itself over UDP (TCP when the
// answer is cut short), for systems whose resolver library hands back no
// raw answer (Windows).
#pragma once
#ifdef _WIN32

class DataBuffer;
class LogBase;

enum class DnsWireOutcome { Answer, NoSuchName, NoData, NoAnswer, Failed };

// server: a numeric IPv4 address, or empty for the system's first name
// server. answer receives the whole reply message.
DnsWireOutcome lvDnsWireQuery(const char* server, unsigned short port, const char* domain, int type, DataBuffer& answer,
                              LogBase& log);

#endif
