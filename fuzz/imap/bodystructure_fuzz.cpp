// BODYSTRUCTURE text and summary FETCH replies from a server: never a fault,
// a returned position never lies outside the text, and every part and
// attachment the parse keeps is whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    {
        ImapMsgSummary summary;
        ExtIntArray path;
        ExtPtrArray siblings;
        const char* p = ImapResultSet::parseBodyStructure(text.c_str(), path, 0, summary, siblings, log);
        if (p && (p < text.c_str() || p > text.c_str() + text.size())) __builtin_trap();
        if (path.getSize() != 0) __builtin_trap();
        for (int i = 0; i < summary.m_parts.getSize(); ++i)
            if (!summary.partAt(i)) __builtin_trap();
        StringBuffer best;
        summary.findBestMsgPart(best);
    }
    // The same bytes as the lines of a summary response.
    ImapResultSet rs;
    rs.setTag("a1");
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        nl = nl == std::string::npos ? text.size() : nl + 1;
        rs.getArray2().appendString(text.substr(start, nl - start).c_str());
        start = nl;
    }
    ImapMsgSummary one;
    rs.parseSummary(one, "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])", log);
    ExtPtrArray many;
    many.setOwnsObjects(true);
    rs.parseMultipleSummaries(many, log);
    return 0;
}
