// What the token helpers share: one form POST over the connection of a
// socket component the application opened, and the token of its answer.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/StringBuffer.h"

class ClsBase;
class ClsJsonObject;
class ClsSocket;
class LogBase;
class ProgressEvent;

namespace tokenexchange {

struct Request {
    const char* host = "";
    const char* path = "";
    // Names and values, sent in this order; the caller keeps them.
    std::vector<std::pair<const char*, const char*>> form;
    const char* sendFailed = "";
    const char* readFailed = "";
};

// The top-level string member of a JSON object; false when absent or not a
// string.
bool stringMember(ClsJsonObject& json, const char* name, StringBuffer& out);

// The "access_token" string of a JSON answer, and its "expires_in" seconds
// (a number or a text of digits; 0 when absent or not that).
bool readAccessToken(const char* body, unsigned n, StringBuffer& token, int& expiresIn, LogBase& log);

// Sends the request over the socket's connection with owner's settings and
// reads the token of a 200 answer with its lifetime. requestTime is the Unix time the request
// went out, 0 again when the answer does not give a token.
bool post(ClsBase& owner, ClsSocket& socket, const Request& req, ProgressEvent* progress, int64_t& requestTime,
          StringBuffer& token, int& expiresIn, LogBase& log);

// Seconds left of a lifetime counted from the request time; 0 once spent.
int secondsRemaining(int64_t requestTime, int64_t lifetime);

}  // namespace tokenexchange
