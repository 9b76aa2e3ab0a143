// Bytes from a remote scp source read as one T, C or D control line: what
// is accepted must be a single safe path element with a mode within 0777,
// a non-negative size, and a relative path that stays below the root.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "sftp/ScpFileInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > ScpFileInfo::kMaxLineLength) return 0;
    StringBuffer line;
    line.appendN(reinterpret_cast<const char*>(data), unsigned(size));
    LogNull log;
    ScpFileInfo info;
    scpParseTimesLine(line, info);
    if (scpParseEntryLine(line, info, log)) {
        if (info.m_permissions > 0777 || info.m_size < 0 || !scpNameIsSafe(info.m_name)) __builtin_trap();
        info.contructRPath({"root", "sub"}, log);
        StringBuffer expected(info.m_isDirectory ? "sub" : "sub/");
        if (!info.m_isDirectory) expected.append(info.m_name);
        if (!info.m_relativePath.equals(expected.getString())) __builtin_trap();
    }
    StringBuffer quoted;
    if (scpQuoteRemotePath(line.getString(), quoted) && quoted.getSize() < 2) __builtin_trap();
    return 0;
}
