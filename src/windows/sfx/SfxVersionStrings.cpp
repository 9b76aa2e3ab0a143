#include "windows/sfx/SfxVersionStrings.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/sfx/SfxConfig.h"

// The configuration key of the description is spelled as stubs expect it.
const SfxVersionStrings::Item SfxVersionStrings::kItems[6] = {
    {"CompanyName", "[--CompanyName--1234567890123--]", "Lumvek"},
    {"FileDecription", "[--FileDescription--123456789012345678901234567--]", "Self-extracting archive"},
    {"InternalName", "[--InternalName--123456789012--]", "lvsfx"},
    {"LegalCopyright", "[--LegalCopyright--123456789012345678901234567--]", "Copyright (C) Lumvek"},
    {"OriginalFilename", "[--OriginalFilename--12345678--]", "lvsfx.exe"},
    {"ProductName", "[--ProductName--123456789012345678901234567890--]", "Lumvek self-extractor"},
};

namespace {

void utf16le(const char* utf8, DataBuffer& out) {
    XString x;
    x.setFromUtf8(utf8);
    out.clear();
    x.getUtf16_xe(false, out);
}

// The value in exactly units UTF-16 code units: cut (never inside a
// surrogate pair) or padded with spaces.
void fitTo(DataBuffer& value, unsigned units) {
    if (value.getSize() > 2 * units) {
        unsigned keep = units;
        const unsigned char* p = value.getData2();
        const unsigned last = p[2 * keep - 2] | (p[2 * keep - 1] << 8);
        if (keep && last >= 0xD800 && last <= 0xDBFF) --keep;
        value.shorten(value.getSize() - 2 * keep);
    }
    while (value.getSize() < 2 * units) {
        const unsigned char space[2] = {' ', 0};
        value.append(space, 2);
    }
}

}  // namespace

bool SfxVersionStrings::customize(DataBuffer& stub, const SfxConfig& config, LogBase& log) {
    LogContextExitor ctx(log, "customizeExeVersion");
    for (const Item& item : kItems) {
        StringBuffer value;
        config.getText(item.key, value);
        DataBuffer placeholder, replacement;
        utf16le(item.placeholder, placeholder);
        utf16le(value.getSize() ? value.getString() : item.defaultValue, replacement);
        fitTo(replacement, static_cast<unsigned>(strlen(item.placeholder)));
        if (stub.replaceAllOccurances(placeholder.getData2(), placeholder.getSize(), replacement.getData2(),
                                      replacement.getSize()) == 0) {
            log.LogError("Failed to find version info item in EXE");
            log.LogData("key", item.key);
            return false;
        }
    }
    return true;
}
