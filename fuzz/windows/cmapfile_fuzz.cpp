// The container map of a minidriver card: whatever parses must write back
// the same whole records, and every name must stay within its record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "windows/smartcard/CardFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    cardfiles::ContainerMap map;
    map.parse(data, static_cast<uint32_t>(size));
    if (map.count() != size / cardfiles::kRecordSize) __builtin_trap();
    DataBuffer out;
    map.serialize(out);
    const size_t whole = map.count() * cardfiles::kRecordSize;
    if (out.getSize() != whole || (whole && memcmp(out.getData2(), data, whole) != 0)) __builtin_trap();
    StringBuffer name;
    for (unsigned i = 0; i < map.count(); ++i) {
        map.at(i).guidText(name);
        if (name.getSize() > cardfiles::kGuidBytes / 2) __builtin_trap();
    }
    return 0;
}
