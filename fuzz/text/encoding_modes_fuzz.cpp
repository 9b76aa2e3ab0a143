// The decoders of the encoding modes (base64 and its variants, base32,
// base58, ascii85, hex, quoted-printable, Q and B words, URL forms, uu,
// EDA and the rest). The first byte picks the mode; for the modes that keep
// every byte, whatever decodes must encode and decode back to itself.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/clsEncode.h"

namespace {

struct Mode {
    int id;
    bool roundTrip;
};

// Mode ids as _clsEncode numbers them. RFC 1738 (11) keeps "+", which the
// one URL decoder reads as a space, so its text need not come back.
constexpr Mode kModes[] = {
    {1, true},  {2, true},   {3, true},   {4, true},   {6, false},  {7, true},  {8, true},   {10, true},  {11, false},
    {12, true}, {13, true},  {14, true},  {15, false}, {16, false}, {17, true}, {18, false}, {19, false}, {20, true},
    {21, true}, {22, false}, {23, false}, {24, true},  {25, true},  {26, true}, {27, false}, {28, false},
};

class Encoder : public _clsEncode {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const Mode& mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    LogNull log;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data + 1), static_cast<unsigned>(size - 1));
    DataBuffer bytes;
    if (!_clsEncode::decodeBinary(mode.id, text, bytes, false, log) || !mode.roundTrip) return 0;

    Encoder enc;
    enc.put_EncodingModeInt(mode.id);
    XString encoded;
    if (!enc.encodeBinary(bytes, encoded, false, log)) __builtin_trap();
    StringBuffer again;
    again.append(encoded.getUtf8());
    DataBuffer back;
    // Some decoders refuse empty text, which is what no bytes encode to.
    if (!_clsEncode::decodeBinary(mode.id, again, back, false, log) && bytes.getSize()) __builtin_trap();
    if (!back.equals(bytes)) __builtin_trap();
    return 0;
}
