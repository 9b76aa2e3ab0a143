/*
 * Helpers for walking directory trees: they bring local paths into one form, pack fields into
 * comma-separated lines and back, screen listed names and round times for comparison. Apart from
 * Walk, which asks the event sink about skipping, they keep no state.
 */
#include "ftp/FtpTreePaths.h"

#include <cstring>

#include "platform/LumvekFileTime.h"
#include "platform/ProgressEvent.h"

namespace ftptree {

bool Walk::skips(void (ProgressEvent::*event)(const char*, bool&), const char* path) const {
    // Without a sink, or when the sink leaves the flag alone, nothing is skipped.
    bool skip = false;
    if (progress) (progress->*event)(path, skip);
    return skip;
}

std::string normalisedDir(const std::string& path) {
    size_t begin = 0, end = path.size();
    while (begin < end && (path[begin] == ' ' || path[begin] == '\t')) ++begin;
    while (end > begin &&
           (path[end - 1] == ' ' || path[end - 1] == '\t' || path[end - 1] == '\r' || path[end - 1] == '\n'))
        --end;
    std::string out = path.substr(begin, end - begin);
    for (char& c : out)
        if (c == '\\') c = '/';
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    // "C:\data\\" becomes "C:/data/", the root stays "/", and an empty path also becomes "/".
    if (out != "/") out += '/';
    return out;
}

std::string finalName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string escapeCommas(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ',') out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string> splitPlanLine(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        // The line a\,b,c splits into "a,b" and "c". A backslash before anything else is kept as
        // text.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == ',') {
            fields.back() += ',';
            ++i;
        } else if (line[i] == ',') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

bool isPlainEntryName(const char* name, unsigned byteCount) {
    // A length mismatch reveals a NUL inside the name, which the string functions below would stop
    // at.
    if (!name || byteCount == 0 || strlen(name) != byteCount) return false;
    if (!strcmp(name, ".") || !strcmp(name, "..")) return false;
    if (strchr(name, '/') || strchr(name, '\\')) return false;
    const char c = name[0];
    return !(((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && name[1] == ':');
}

void truncateLike(const LumvekFileTime& listed, LumvekFileTime& t) {
    const int64_t unit = !listed.m_hasTime ? 86400 : (!listed.m_hasSeconds ? 60 : 1);
    int64_t rest = t.m_seconds % unit;
    // In C++ the remainder of a negative number is not positive, so times before 1970 need this to
    // round down: -1 with unit 60 gives 59 and ends at -60.
    if (rest < 0) rest += unit;
    t.m_seconds -= rest;
}

}  // namespace ftptree
