// Encoding names as callers pass them. Whatever the name, the id it reads
// as has a name of its own that reads back as that id, and encoding by the
// name gives what an object set to that name gives.
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/clsEncode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    const std::string name(reinterpret_cast<const char*>(data), size);
    const int id = _clsEncode::parseEncodingName(name.c_str());
    if (id < 0 || id > 29) __builtin_trap();
    if (id != 0 && _clsEncode::parseEncodingName(_clsEncode::encodingIdToName(id)) != id) __builtin_trap();

    LogNull log;
    DataBuffer bytes;
    bytes.append(
        "\x00\xfb\xff"
        "foo bar=",
        11);
    XString xname;
    xname.appendUtf8(name.c_str());
    XString byName;
    const bool okByName = _clsEncode::encodeBinary(xname, bytes, byName, false, log);
    _clsEncode enc;
    enc.put_EncodingMode(xname);
    XString byObject;
    const bool okByObject = enc.encodeBinary(bytes, byObject, false, log);
    if (okByName != okByObject || !byName.equalsX(byObject)) __builtin_trap();
    return 0;
}
