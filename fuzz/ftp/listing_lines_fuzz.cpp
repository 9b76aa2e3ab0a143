// A listing's bytes through the line filter in pieces whose sizes the first
// byte picks, with a line limit the second byte picks. What comes out must
// be the input without the lines (line end included) longer than the limit,
// and the count of lines dropped must match.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "ftp/FtpListingLineSink.h"
#include "net/SocketParams.h"
#include "platform/OutputDataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    const size_t step = 1 + data[0];
    const unsigned limit = 1 + data[1];
    const std::string in(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string expected;
    unsigned dropped = 0;
    for (size_t at = 0; at < in.size();) {
        const size_t lf = in.find('\n', at);
        const size_t end = lf == std::string::npos ? in.size() : lf + 1;
        if (end - at > limit)
            ++dropped;
        else
            expected.append(in, at, end - at);
        at = end;
    }
    DataBuffer out;
    OutputDataBuffer buffer(&out);
    FtpListingLineSink sink(buffer, limit);
    SocketParams sp(nullptr);
    LogNull log;
    for (size_t at = 0; at < in.size(); at += step) {
        const size_t n = in.size() - at < step ? in.size() - at : step;
        if (!sink.writeBytes(in.data() + at, unsigned(n), sp, log)) __builtin_trap();
    }
    if (!sink.finish(sp, log)) __builtin_trap();
    const std::string got(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    if (got != expected || sink.droppedLines() != dropped) __builtin_trap();
    return 0;
}
