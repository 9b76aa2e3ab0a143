// SCP control lines: the record of one entry and the strict reading of
// what a remote scp announces.
#include "sftp/ScpFileInfo.h"

#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/LogBase.h"

namespace {

// Decimal digits only, at most 63 bits; false for anything else.
bool readDecimal(const char* p, const char* end, int64_t& out) {
    if (p == end) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        const unsigned d = unsigned(*p - '0');
        if (v > (uint64_t(INT64_MAX) - d) / 10) return false;
        v = v * 10 + d;
    }
    out = int64_t(v);
    return true;
}

}  // namespace

ScpFileInfo* ScpFileInfo::cloneScpFi() const {
    ScpFileInfo* c = new (std::nothrow) ScpFileInfo;
    if (!c) return nullptr;
    c->m_isDirectory = m_isDirectory;
    c->m_endOfDir = m_endOfDir;
    c->m_permissions = m_permissions;
    c->m_lastModTime = m_lastModTime;
    c->m_lastAccessTime = m_lastAccessTime;
    c->m_timesKnown = m_timesKnown;
    c->m_size = m_size;
    if (!c->m_name.append(m_name) || !c->m_relativePath.append(m_relativePath)) {
        delete c;
        return nullptr;
    }
    return c;
}

void ScpFileInfo::contructRPath(const std::vector<std::string>& dirStack, LogBase& log) {
    LogContextExitor ctx(log, "constructRPath");
    m_relativePath.clear();
    for (size_t i = 1; i < dirStack.size(); ++i) {
        m_relativePath.append(dirStack[i].c_str());
        m_relativePath.appendChar('/');
    }
    if (!m_isDirectory)
        m_relativePath.append(m_name);
    else if (m_relativePath.getSize())
        m_relativePath.shorten(1);
}

bool scpNameIsSafe(const StringBuffer& name) {
    const char* s = name.getString();
    const unsigned n = name.getSize();
    if (n == 0 || strlen(s) != n) return false;
    if (name.equals(".") || name.equals("..")) return false;
#ifdef _WIN32
    if (strchr(s, '\\') || strchr(s, ':')) return false;
#endif
    return strchr(s, '/') == nullptr;
}

bool scpParseEntryLine(const StringBuffer& line, ScpFileInfo& info, LogBase& log) {
    const char* p = line.getString();
    const char* end = p + line.getSize();
    if (end > p && end[-1] == '\n') --end;
    if (p == end || (*p != 'C' && *p != 'D')) {
        log.LogError("Unrecognized response");
        return false;
    }
    info.m_isDirectory = *p == 'D';
    const char* sp1 = static_cast<const char*>(memchr(p, ' ', size_t(end - p)));
    if (!sp1) {
        log.LogError("Error parsing response line (1)");
        return false;
    }
    uint32_t mode = 0;
    const char* q = p + 1;
    for (; q < sp1 && *q >= '0' && *q <= '7' && mode < 010000000; ++q) mode = mode * 8 + unsigned(*q - '0');
    if (q != sp1 || q == p + 1) {
        log.LogError("The mode field of the SCP control line is not an octal number.");
        return false;
    }
    if (mode & 07000) log.LogInfo("Dropping the setuid, setgid and sticky bits the server sent.");
    info.m_permissions = mode & 0777;
    const char* sizeStart = sp1 + 1;
    const char* sp2 = static_cast<const char*>(memchr(sizeStart, ' ', size_t(end - sizeStart)));
    if (!sp2) {
        log.LogError("Error parsing response line (2)");
        return false;
    }
    if (!readDecimal(sizeStart, sp2, info.m_size)) {
        log.LogError("The size field of the SCP control line is not a decimal number within 63 bits.");
        return false;
    }
    info.m_name.clear();
    if (!info.m_name.appendN(sp2 + 1, unsigned(end - sp2 - 1))) return false;
    if (!scpNameIsSafe(info.m_name)) {
        log.LogError("The server sent a name that is not a single path element.");
        log.LogDataQP("name", info.m_name.getString());
        return false;
    }
    return true;
}

bool scpParseTimesLine(const StringBuffer& line, ScpFileInfo& info) {
    const char* p = line.getString();
    const char* end = p + line.getSize();
    if (end > p && end[-1] == '\n') --end;
    if (p == end || *p != 'T') return false;
    ++p;
    int64_t fields[4];
    for (int i = 0; i < 4; ++i) {
        const char* stop = static_cast<const char*>(memchr(p, ' ', size_t(end - p)));
        if (!stop || i == 3) stop = end;
        if (!readDecimal(p, stop, fields[i])) return false;
        p = stop < end ? stop + 1 : end;
    }
    info.m_lastModTime.fromUnixTime64(fields[0]);
    info.m_lastAccessTime.fromUnixTime64(fields[2]);
    info.m_timesKnown = true;
    return true;
}

bool scpQuoteRemotePath(const char* path, StringBuffer& out) {
    out.clear();
    if (strpbrk(path, "\n\r")) return false;
    out.appendChar('\'');
    for (const char* c = path; *c; ++c) {
        if (*c == '\'')
            out.append("'\\''");
        else
            out.appendChar(*c);
    }
    out.appendChar('\'');
    return true;
}

unsigned scpLocalMode(uint32_t serverBits) {
#ifdef _WIN32
    return serverBits & 0777;
#else
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return serverBits & 0777 & ~unsigned(mask);
#endif
}
