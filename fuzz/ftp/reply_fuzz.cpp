// A control-connection reply as the server sent it: the line grammar, the
// FEAT reader, the one-time-password challenge in it and a reply value read
// as a size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "ftp/FtpFeatures.h"
#include "ftp/FtpReply.h"
#include "ftp/OneTimePassword.h"

// Feeds the input to the reply parser line by line, then hands the whole input, including whatever
// follows the line where the parser stopped, to the feature, number and challenge readers. Only a
// valid challenge goes on to the password calculation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    LogNull log;
    FtpReplyParser parser;
    size_t at = 0;
    while (at < size) {
        const void* lf = memchr(data + at, '\n', size - at);
        // The LF stays with its line, and a last line without one runs to the end: "220 a\r\nx"
        // gives a line of 7 bytes, then one of 1.
        const size_t end = lf ? size_t(static_cast<const uint8_t*>(lf) - data) + 1 : size;
        const FtpReplyParser::Step step = parser.addLine(data + at, unsigned(end - at), log);
        if (parser.statusCode() < 0 || parser.statusCode() > 999) __builtin_trap();
        if (step != FtpReplyParser::kMore) break;
        at = end;
    }
    StringBuffer reply;
    reply.appendN(reinterpret_cast<const char*>(data), unsigned(size));
    const FtpFeatures features = FtpFeatures::fromReply(reply);
    if (features.mlst && !features.mlsd) __builtin_trap();
    int64_t number = -1;
    // number starts at -1, so a reader that reports success without setting it traps as well.
    if (parseFtpDecimal64(reply.getString(), number) && number < 0) __builtin_trap();
    OtpChallenge challenge;
    if (challenge.parse(reply, log) == OtpChallenge::kValid) {
        if (challenge.count < 0 || challenge.count > OneTimePassword::kMaxCount) __builtin_trap();
        if (!OneTimePassword::isValidSeed(challenge.seed.getString())) __builtin_trap();
        DataBuffer phrase;
        phrase.append("pass phrase", 11);
        StringBuffer otp;
        // A challenge accepted as valid must also be computable, so a failed calculation traps, as
        // does any length but 20.
        if (!OneTimePassword::calculateOtp(phrase, challenge.seed.getString(), challenge.count, challenge.hashName(),
                                           otp, log) ||
            otp.getSize() != 20)
            __builtin_trap();
    }
    return 0;
}
