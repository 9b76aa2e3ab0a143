// Hostile bytes as the reader-state record the PC/SC library fills: its
// state bits and ATR length are the library's to set.
#include <cstdint>
#include <cstring>

#include "core/StringBuffer.h"
#include "pkcs11/PcscLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pcsc::SCARD_READERSTATE state;
    memset(&state, 0, sizeof state);
    const size_t offset = offsetof(pcsc::SCARD_READERSTATE, dwCurrentState);
    const size_t n = size < sizeof state - offset ? size : sizeof state - offset;
    memcpy(reinterpret_cast<unsigned char*>(&state) + offset, data, n);
    StringBuffer text;
    pcsclib::readerStateText(state.dwEventState, text);
    pcsclib::readerStateAtr(state, text);
    return 0;
}
