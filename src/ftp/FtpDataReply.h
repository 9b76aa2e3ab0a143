// Readers of the control-channel replies that set up and size a data
// transfer: the EPSV and PASV address replies and the byte count a server
// announces in its preliminary reply to RETR. Text in, facts out.
#pragma once

#include <cstdint>

class StringBuffer;

namespace FtpDataReply {

// The port of an EPSV reply such as "229 Entering Extended Passive Mode
// (|||6446|)". False with error set to the reason; the address in the reply
// is never used.
bool parseEpsv(const char* reply, int& port, const char*& error);

// The address and port of a PASV reply: six numbers after "(", after
// "MODE ", or from the first digit after "227 ". Every number must fit its
// byte and the port may not be 0.
bool parsePasv(const char* reply, StringBuffer& ipv4, int& port, const char*& error);

struct RetrSize {
    bool found = false;        // a size expression was recognised
    int64_t size = 0;          // when found
    bool noSizeCheck = false;  // the count is approximate or not the file's bytes
};

// What the reply announces, before any server quirk is applied. A number
// that does not fit 63 bits is not a size.
RetrSize parseRetrSize(const char* reply);

// The PORT argument for an IPv4 address: "a,b,c,d,p1,p2".
void portArgument(const char* ipv4, int port, StringBuffer& out);

}  // namespace FtpDataReply
