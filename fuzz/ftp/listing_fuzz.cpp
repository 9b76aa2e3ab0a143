// A LIST, MLSD or NLST listing as a server sent it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/LogBase.h"
#include "ftp/FtpListParse.h"
#include "ftp/FtpMlsdNlst.h"

// Reads the same bytes three times, as MLSD, NLST and LIST text, each into a fresh entry list, and
// puts every list through the same checks on names, sizes and count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    LogNull log;
    const char* text = reinterpret_cast<const char*>(data);
    const FtpListContext ctx;
    for (int kind = 0; kind < 3; ++kind) {
        FtpEntryList entries;
        if (kind == 0) {
            FtpMlsdNlst::parseMlsdEntries(text, unsigned(size), entries, log);
        } else if (kind == 1) {
            FtpMlsdNlst::parseNlstEntries(text, unsigned(size), entries, log);
        } else {
            FtpListParse::populate(text, unsigned(size), ctx, true, entries, log);
        }
        for (const auto& e : entries) {
            const StringBuffer& name = e->m_path;
            if (FtpMlsdNlst::isUnusableName(name.getString(), name.getSize())) __builtin_trap();
            // The comparison is unsigned, so a size past INT64_MAX, which would turn negative as
            // int64_t, traps.
            if (e->m_size > uint64_t(INT64_MAX)) __builtin_trap();
        }
        // No more entries than lines.
        size_t lines = 1;
        // Starting at 1 counts a last line without LF: "a\nb" has one LF and allows two entries.
        for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
        if (entries.size() > lines) __builtin_trap();
    }
    return 0;
}
