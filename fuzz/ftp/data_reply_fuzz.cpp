// The replies that set up and size a data transfer: EPSV, PASV and the
// byte count of a preliminary reply to RETR.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/StringBuffer.h"
#include "ftp/FtpDataReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // The replies reach the readers as text without NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* reply = text.c_str();
    int port = 0;
    const char* error = nullptr;
    if (FtpDataReply::parseEpsv(reply, port, error)) {
        if (port < 1 || port > 65535) __builtin_trap();
    } else if (!error) {
        __builtin_trap();
    }
    StringBuffer address;
    if (FtpDataReply::parsePasv(reply, address, port, error)) {
        if (port < 1 || port > 65535 || address.countCharOccurances('.') != 3 || address.getSize() > 15)
            __builtin_trap();
    } else if (!error) {
        __builtin_trap();
    }
    const FtpDataReply::RetrSize r = FtpDataReply::parseRetrSize(reply);
    if (r.size < 0 || (!r.found && r.size != 0)) __builtin_trap();
    return 0;
}
