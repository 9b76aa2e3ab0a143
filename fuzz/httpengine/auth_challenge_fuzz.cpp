// WWW-Authenticate and Proxy-Authenticate values: the challenge reader, the
// scheme chooser and the Digest answer over what was read. Never a fault; a
// reported error offset lies inside the input, and an answer never holds a
// line break.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpAuthChallenge.h"
#include "httpengine/HttpDigestMd5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::vector<HttpAuthChallenge> challenges;
    unsigned at = 0;
    const bool ok =
        HttpAuthChallenge::parseField(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), challenges, at);
    if (!ok && at > size) __builtin_trap();
    if (challenges.size() > HttpAuthChallenge::kMaxChallenges) __builtin_trap();
    HttpAuthChallenge::chooseMethod(challenges, true);
    HttpAuthChallenge::chooseMethod(challenges, false);
    if (const HttpAuthChallenge* digest = HttpAuthChallenge::find(challenges, "Digest")) {
        LogNull log;
        StringBuffer value;
        if (HttpDigestMd5::calculateResponseHdr("user", "pass", "GET", "/x", *digest, value, log) &&
            (value.containsChar('\r') || value.containsChar('\n')))
            __builtin_trap();
    }
    return 0;
}
