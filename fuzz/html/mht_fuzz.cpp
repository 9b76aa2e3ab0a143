// The MHT unpacker on arbitrary MIME text, in rewrite and direct mode, with
// its files kept in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "html/MhtmlUnpack.h"

// Unpacks the input twice, each time with a fresh unpacker and file list: first rewriting the HTML
// without keeping its header, then keeping the header without rewriting.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    LogNull log;
    for (int direct = 0; direct < 2; ++direct) {
        std::vector<std::pair<std::string, std::string>> files;
        MhtmlUnpack u;
        // files is declared before u, so it outlives the unpacker that holds this pointer.
        u.m_memoryFiles = &files;
        u.m_rewriteHtml = direct == 0;
        u.m_keepHtmlHeader = direct != 0;
        u.m_unpackDir.appendUtf8("/unpack");
        u.m_partsDir.appendUtf8("parts");
        u.m_partsUrlDir.appendUtf8("parts");
        u.m_htmlFilename.appendUtf8("page.html");
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        DataBuffer html;
        u.unpackMhtStrUtf8(text, &html, log);
        // Each name must begin with the 8 characters "/unpack/"; a shorter one such as "/unpack"
        // compares unequal and traps.
        for (const auto& f : files)
            if (f.first.compare(0, 8, "/unpack/") != 0) __builtin_trap();
    }
    return 0;
}
